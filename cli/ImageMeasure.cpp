#include "cli/ImageMeasure.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <new>
#include <ostream>

#include "cli/CliPrompts.h"
#include "cli/Overlay.h"
#include "record/ImageProc.h"
#include "record/Texts.h"

namespace zeprin {

double ImageResult::value(std::string_view key) const {
    for (const ResultValue& v : values)
        if (key == v.key) return v.value;
    return std::nan("");
}

const std::vector<const char*>& resultKeys() {
    static const std::vector<const char*> keys = {
        "Mxmax1", "Mymax1", "Mxmax1_2", "Mymax1_2", "Mxmax1_3", "Mymax1_3", "Mxmax2", "Mymax2", "Mxmax2_2", "Mymax2_2",
        "Mxmax2_3", "Mymax2_3", "Xc1", "Yc1", "Xc2", "Yc2", "X", "Y", "DX2", "DY2"};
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

bool computeOffsets(CImageProc& rec, const std::string& t1, const std::string& t2) {
    rec.m_strTemp1Path = t1;
    rec.m_strTemp2Path = t2;
    rec.ReadTemplate1();
    if (rec.m_bLoadOK != 1) return false;
    rec.ReadTemplate2();
    if (rec.m_bLoadOK != 1) return false;
    const bool ok1 = rec.CalcTemplate1Offset();
    const bool ok2 = rec.CalcTemplate2Offset();
    return ok1 && ok2;
}

ImageMeasurer::ImageMeasurer() : m_prompts(std::make_unique<CliPrompts>()), m_rec(std::make_unique<CImageProc>()) {
    m_rec->m_pPrompts = m_prompts.get();
}

ImageMeasurer::~ImageMeasurer() = default;

ImageMeasurer::Prepared ImageMeasurer::prepare(const MeasureSetup& setup, std::ostream& err) {
    Prepared p;
    CliPrompts& prompts = *m_prompts;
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
        const bool ok = computeOffsets(*m_rec, setup.templates[0], setup.templates[1]);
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
    ImageResult result;
    result.image = path;
    prompts.messages.clear();
    prompts.files.assign({path});
    rec.m_nDispMode = 0;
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

    const CImageProc& r = rec;
    const std::pair<const char*, int> ints[] = {
        {"Mxmax1", r.Mxmax1},     {"Mymax1", r.Mymax1},     {"Mxmax1_2", r.Mxmax1_2}, {"Mymax1_2", r.Mymax1_2},
        {"Mxmax1_3", r.Mxmax1_3}, {"Mymax1_3", r.Mymax1_3}, {"Mxmax2", r.Mxmax2},     {"Mymax2", r.Mymax2},
        {"Mxmax2_2", r.Mxmax2_2}, {"Mymax2_2", r.Mymax2_2}, {"Mxmax2_3", r.Mxmax2_3}, {"Mymax2_3", r.Mymax2_3}};
    for (const auto& [k, v] : ints) result.values.push_back({k, static_cast<double>(v), true});
    const std::pair<const char*, double> reals[] = {{"Xc1", r.Xc1}, {"Yc1", r.Yc1}, {"Xc2", r.Xc2}, {"Yc2", r.Yc2},
                                                    {"X", r.X},     {"Y", r.Y},     {"DX2", r.DX2}, {"DY2", r.DY2}};
    for (const auto& [k, v] : reals) result.values.push_back({k, v, false});
    return result;
}

bool ImageMeasurer::writeOverlay(const std::string& path, std::string& why) {
    return zeprin::writeOverlay(*m_rec, path, why);
}

}  // namespace zeprin
