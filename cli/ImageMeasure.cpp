#include "cli/ImageMeasure.h"

#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <new>
#include <ostream>

#include "cli/CliPrompts.h"
#include "cli/Overlay.h"
#include "measure/Search.h"
#include "record/ImageProc.h"
#include "record/Texts.h"
#include "zeprin/zeprin.h"

namespace zeprin {

double ImageResult::value(std::string_view key) const {
    for (const ResultValue& v : values)
        if (key == v.key) return v.value;
    return std::nan("");
}

const std::vector<const char*>& resultKeys() {
    static const std::vector<const char*> keys = {
        "Mxmax1", "Mymax1", "Mxmax1_2", "Mymax1_2", "Mxmax1_3", "Mymax1_3", "Mxmax2", "Mymax2", "Mxmax2_2", "Mymax2_2",
        "Mxmax2_3", "Mymax2_3", "Xc1", "Yc1", "Xc2", "Yc2", "X", "Y", "DX2", "DY2", "score1", "score2"};
    return keys;
}

const std::vector<const char*>& uncertaintyKeys() {
    static const std::vector<const char*> keys = {"Xc1", "Yc1", "Xc2", "Yc2", "X", "Y", "DX2", "DY2"};
    return keys;
}

bool setUpDiagnostics(CImageProc& rec, const std::string& diag, std::ostream& err) {
    if (diag.empty()) {
        rec.m_bDiagOut = 0;
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(diag, ec);
    if (!std::filesystem::is_directory(diag)) {
        err << "zeprin-cli: cannot use " << diag << " for the diagnostic tables" << (ec ? ": " + ec.message() : "")
            << "\n";
        return false;
    }
    rec.m_bDiagOut = 1;
    rec.m_strDiagDir = diag;
    return true;
}

bool recordTakes(const std::string& path, int maxWidth, int maxHeight) {
    // A file that cannot be opened, or a bitmap cut short in its headers, is the record's to
    // report, in the words it has always used.
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::uint8_t h[54] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    const bool bitmap = in.gcount() >= 2 && h[0] == 'B' && h[1] == 'M';
    if (in.gcount() < static_cast<std::streamsize>(sizeof h)) return bitmap;
    if (!bitmap) return false;
    auto u16 = [&](int at) { return h[at] | (h[at + 1] << 8); };
    auto s32 = [&](int at) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(h[at]) | (static_cast<std::uint32_t>(h[at + 1]) << 8) |
                                         (static_cast<std::uint32_t>(h[at + 2]) << 16) |
                                         (static_cast<std::uint32_t>(h[at + 3]) << 24));
    };
    if (s32(14) == 12) return false;  // a core header: the picture reader converts it
    const std::int32_t w = s32(18), ht = s32(22);
    const std::int32_t compression = s32(30);
    // The picture reader takes the depths and sizes the record refuses; what neither can use
    // (compressed, no pixels) stays with the record's messages.
    if (compression != static_cast<std::int32_t>(BI_RGB) && compression != static_cast<std::int32_t>(BI_BITFIELDS))
        return true;
    if (w < 1 || ht == 0) return true;
    return u16(28) == 24 && compression == static_cast<std::int32_t>(BI_RGB) && ht > 0 && w <= maxWidth &&
           ht <= maxHeight;
}

std::string scoreBelow(int n, double score, double minScore) {
    return "template " + std::to_string(n) + " scores " + std::to_string(score) + " at its best position, below " +
           std::to_string(minScore);
}

namespace {

// The best positions, centres and displacement under their keys, from the record or from the
// engine's measurement, which name them alike.
template <typename Source>
void appendResultValues(ImageResult& result, const Source& r) {
    const std::pair<const char*, int> ints[] = {
        {"Mxmax1", r.Mxmax1},     {"Mymax1", r.Mymax1},     {"Mxmax1_2", r.Mxmax1_2}, {"Mymax1_2", r.Mymax1_2},
        {"Mxmax1_3", r.Mxmax1_3}, {"Mymax1_3", r.Mymax1_3}, {"Mxmax2", r.Mxmax2},     {"Mymax2", r.Mymax2},
        {"Mxmax2_2", r.Mxmax2_2}, {"Mymax2_2", r.Mymax2_2}, {"Mxmax2_3", r.Mxmax2_3}, {"Mymax2_3", r.Mymax2_3}};
    for (const auto& [k, v] : ints) result.values.push_back({k, static_cast<double>(v), true});
    const std::pair<const char*, double> reals[] = {{"Xc1", r.Xc1}, {"Yc1", r.Yc1}, {"Xc2", r.Xc2}, {"Yc2", r.Yc2},
                                                    {"X", r.X},     {"Y", r.Y},     {"DX2", r.DX2}, {"DY2", r.DY2}};
    for (const auto& [k, v] : reals) result.values.push_back({k, v, false});
}

// The standard uncertainties of Xc1, Yc1, Xc2, Yc2, X, Y, DX2, DY2 under their keys.
void appendUncertainty(ImageResult& result, const std::array<double, 8>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) result.uncertainty.push_back({uncertaintyKeys()[i], values[i], false});
}

// Offsets through the engine library, for templates the record cannot hold; the record keeps
// the offsets as the template setting stores them.
bool computeOffsetsWithEngine(CImageProc& rec, const std::string& t1, const std::string& t2, bool precise) {
    rec.m_strTemp1Path = t1;
    rec.m_strTemp2Path = t2;
    Workspace ws;
    double* targets[2][2] = {{&rec.Tx1, &rec.Ty1}, {&rec.Tx2, &rec.Ty2}};
    bool ok = true;
    const std::string* paths[2] = {&t1, &t2};
    for (int n = 1; n <= 2; ++n) {
        const std::string& path = *paths[n - 1];
        const auto image = Image::tryLoad(path);
        if (!image) {
            rec.prompts().message(msg::cannotMeasure(msg::whatTemplate(n), path, image.error));
            return false;
        }
        const std::string diag = rec.m_bDiagOut == 1 ? rec.m_strDiagDir : std::string();
        const auto offset = ws.tryTemplateOffset(*image, n, diag.empty() ? std::string() : diag, precise);
        if (!offset) {
            rec.prompts().message(msg::cannotMeasure(msg::whatTemplate(n), path, offset.error));
            ok = false;
            continue;
        }
        *targets[n - 1][0] = offset->Tx;
        *targets[n - 1][1] = offset->Ty;
        if (!offset->clearX)
            rec.prompts().message(msg::noSymmetryAxis(n, "X", n == 1 ? "Tx1" : "Tx2", static_cast<int>(offset->Tx)));
        if (!offset->clearY)
            rec.prompts().message(msg::noSymmetryAxis(n, "Y", n == 1 ? "Ty1" : "Ty2", static_cast<int>(offset->Ty)));
        if (!offset->tablesNotWritten.empty()) {
            std::string list;
            for (const std::string& t : offset->tablesNotWritten) list += t + "\n";
            rec.prompts().message(msg::tablesNotWritten(list));
        }
    }
    return ok;
}

}  // namespace

bool computeOffsets(CImageProc& rec, const std::string& t1, const std::string& t2, bool precise) {
    if (!recordTakes(t1, kTemplateMaxWidth, kTemplateMaxHeight) || !recordTakes(t2, kTemplateMaxWidth, kTemplateMaxHeight))
        return computeOffsetsWithEngine(rec, t1, t2, precise);
    rec.m_strTemp1Path = t1;
    rec.m_strTemp2Path = t2;
    rec.ReadTemplate1();
    if (rec.m_bLoadOK != 1) return false;
    rec.ReadTemplate2();
    if (rec.m_bLoadOK != 1) return false;
    const bool ok1 = precise ? rec.CalcPreciseTemplateOffset(1) : rec.CalcTemplate1Offset();
    const bool ok2 = precise ? rec.CalcPreciseTemplateOffset(2) : rec.CalcTemplate2Offset();
    return ok1 && ok2;
}

struct ImageMeasurer::Engine {
    Workspace workspace;
    // The templates, read once per path.
    std::string path1, path2;
    std::optional<Image> template1, template2;
};

ImageMeasurer::ImageMeasurer()
    : m_prompts(std::make_unique<CliPrompts>()), m_rec(std::make_unique<CImageProc>()), m_engine(std::make_unique<Engine>()) {
    m_rec->m_pPrompts = m_prompts.get();
}

ImageMeasurer::~ImageMeasurer() = default;

ImageMeasurer::Prepared ImageMeasurer::prepare(const MeasureSetup& setup, std::ostream& err) {
    Prepared p;
    CliPrompts& prompts = *m_prompts;
    m_precise = setup.precise;
    m_minScore = setup.minScore;
    if (!setUpDiagnostics(*m_rec, setup.diag, err)) return p;

    if (!setup.params.empty()) {
        prompts.files.push_back(setup.params);
        m_rec->ReadParameterFile();
        if (!prompts.messages.empty()) {
            err << "zeprin-cli: " << setup.params << ": " << prompts.joinedMessages() << "\n";
            return p;
        }
    }
    if (!setup.templates.empty()) {
        // As "テンプレート設定" after "パラメータ入力": the paths and offsets are replaced, the
        // other parameters kept.
        const bool ok = computeOffsets(*m_rec, setup.templates[0], setup.templates[1], setup.precise);
        if (!prompts.messages.empty()) {
            p.reported = true;
            err << "zeprin-cli: templates: " << prompts.joinedMessages() << "\n";
        }
        if (!ok) {
            p.imageError = prompts.messages.empty() ? "no template offsets" : prompts.joinedMessages();
            return p;
        }
    }
    p.ready = true;
    return p;
}

ImageResult ImageMeasurer::measure(const std::string& path) {
    CliPrompts& prompts = *m_prompts;
    CImageProc& rec = *m_rec;
    m_lastByRecord = recordTakes(path, kImageMaxWidth, kImageMaxHeight) &&
                     recordTakes(rec.m_strTemp1Path, kTemplateMaxWidth, kTemplateMaxHeight) &&
                     recordTakes(rec.m_strTemp2Path, kTemplateMaxWidth, kTemplateMaxHeight);
    if (!m_lastByRecord) return measureWithEngine(path);
    ImageResult result;
    result.image = path;
    prompts.messages.clear();
    prompts.files.assign({path});
    rec.m_nDispMode = 0;
    rec.m_bPrecise = m_precise;
    try {
        rec.ProcessImage();
    } catch (const std::bad_alloc&) {
        result.error = msg::kOutOfMemory;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    if (result.error.empty() && rec.m_nDispMode != 3)
        result.error = prompts.messages.empty() ? "not measured" : prompts.joinedMessages();
    if (!result.measured()) return result;
    if (!prompts.messages.empty()) result.note = prompts.joinedMessages();

    appendResultValues(result, rec);
    // Each template's correlation with the image at its fine best (in the precise mode at the
    // whole-pixel position the refinement started from), as the engine gives it.
    for (int n : {1, 2}) {
        const TemplateRefs t = templateRefs(rec, n);
        const double score =
            rec.m_precise ? (n == 1 ? rec.m_precise->score1 : rec.m_precise->score2)
                          : correlationAt(rec.searchWork(), recordImage(rec), recordTemplate(t), t.Mxmax_3, t.Mymax_3);
        result.values.push_back({n == 1 ? "score1" : "score2", score, false});
        if (m_minScore && score < *m_minScore) {
            result.error = scoreBelow(n, score, *m_minScore);
            result.values.clear();
            return result;
        }
    }
    if (rec.m_precise) {
        const CImageProc::PreciseResult& u = *rec.m_precise;
        appendUncertainty(result, {u.uXc1, u.uYc1, u.uXc2, u.uYc2, u.uX, u.uY, u.uDX2, u.uDY2});
    }
    return result;
}

ImageResult ImageMeasurer::measureWithEngine(const std::string& path) {
    CImageProc& rec = *m_rec;
    Engine& e = *m_engine;
    ImageResult result;
    result.image = path;
    // The record's own checks come first, in the record's words.
    if (rec.Sp < 1) {
        result.error = msg::invalidPitch("Sp", "粗検出ピッチ", rec.Sp);
        return result;
    }
    if (rec.Sp2 < 1) {
        result.error = msg::invalidPitch("Sp2", "中検出ピッチ", rec.Sp2);
        return result;
    }
    const auto image = Image::tryLoad(path);
    if (!image) {
        result.error = msg::cannotMeasure(msg::kWhatImage, path, image.error);
        return result;
    }
    const std::string* paths[2] = {&rec.m_strTemp1Path, &rec.m_strTemp2Path};
    std::string* cachedPaths[2] = {&e.path1, &e.path2};
    std::optional<Image>* cached[2] = {&e.template1, &e.template2};
    for (int n = 1; n <= 2; ++n) {
        const std::string& tpath = *paths[n - 1];
        if (tpath.empty()) {
            result.error = msg::noTemplatePath(n);
            return result;
        }
        if (*cachedPaths[n - 1] == tpath && cached[n - 1]->has_value()) continue;
        auto t = Image::tryLoad(tpath);
        if (!t) {
            result.error = msg::cannotMeasure(msg::whatTemplate(n), tpath, t.error);
            return result;
        }
        *cached[n - 1] = std::move(*t.value);
        *cachedPaths[n - 1] = tpath;
    }
    for (int n = 1; n <= 2; ++n) {
        const Image& t = **cached[n - 1];
        if (t.width() > image->width() || t.height() > image->height()) {
            result.error = msg::templateLargerThanImage(n, t.width(), t.height(), image->width(), image->height());
            return result;
        }
    }
    Parameters p;
    p.Tx1 = rec.Tx1;
    p.Ty1 = rec.Ty1;
    p.Tx2 = rec.Tx2;
    p.Ty2 = rec.Ty2;
    p.Kx = rec.Kx;
    p.Ky = rec.Ky;
    p.Ox = rec.Ox;
    p.Oy = rec.Oy;
    p.Sp = rec.Sp;
    p.Sp2 = rec.Sp2;
    p.MR = rec.MR;
    p.DM = rec.DM;
    MeasureOptions options;
    if (rec.m_bDiagOut == 1) options.diagnosticFolder = rec.m_strDiagDir.empty() ? "." : rec.m_strDiagDir;
    options.precise = m_precise;
    if (m_minScore) options.minScore = *m_minScore;
    const auto m = e.workspace.tryMeasure(*image, **cached[0], **cached[1], p, options);
    if (!m) {
        result.error = m.error;
        return result;
    }
    if (!m->tablesNotWritten.empty()) {
        std::string list;
        for (const std::string& t : m->tablesNotWritten) list += t + "\n";
        result.note = msg::tablesNotWritten(list);
    }
    appendResultValues(result, *m);
    result.values.push_back({"score1", m->score1, false});
    result.values.push_back({"score2", m->score2, false});
    if (m->uncertainty) {
        const Measurement::Uncertainty& u = *m->uncertainty;
        appendUncertainty(result, {u.Xc1, u.Yc1, u.Xc2, u.Yc2, u.X, u.Y, u.DX2, u.DY2});
    }
    return result;
}

bool ImageMeasurer::writeOverlay(const std::string& path, std::string& why) {
    if (!m_lastByRecord) {
        why = "the overlay draws 24-bit bitmaps within 800 × 600 pixels only";
        return false;
    }
    return zeprin::writeOverlay(*m_rec, path, why);
}

}  // namespace zeprin
