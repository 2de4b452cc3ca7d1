/*
 * Turns a parameter list, two templates and one picture into an ImageResult in which a failure is
 * carried as text, not thrown on. prepare() comes first and fills the state that measureImage()
 * works from: options, template paths and parameters. Both measure() overloads pass through
 * measureImage(), which loads the templates at need, lets the workspace measure the picture and
 * copies the outcome into the record. writeOverlay() then draws from the last measurement and
 * picture, which measureImage() clears at its start and sets again on success. The free functions
 * word messages, compute template offsets and parse search windows.
 */
#include "cli/ImageMeasure.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>

#include "cli/Pictures.h"
#include "formats/Messages.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {

// The separator depends on whether the text so far is empty, so empty messages at the front leave
// no blank line: "" and "a" give "a", while "a", "" and "b" keep the blank line between them.
std::string joinLines(const std::vector<std::string>& messages) {
    std::string s;
    for (const std::string& m : messages) s += (s.empty() ? "" : "\n") + m;
    return s;
}

// The image counts as named when the message has it on a line of its own, between two newlines. A
// path that merely occurs within a sentence still gets the prefix.
std::string failureLine(const ImageResult& r) {
    if (r.error.find("\n" + r.image + "\n") != std::string::npos) return r.error;
    return r.image + ": " + r.error;
}

// A newline at the end adds no empty line: for "a\n" the position becomes 2, the size of the text,
// and the loop ends after one line.
std::string warningLines(const ImageResult& r) {
    std::string s;
    for (std::size_t at = 0; at < r.warning.size();) {
        std::size_t end = r.warning.find('\n', at);
        // Without this the last line would set the position to npos + 1, which wraps to 0, and the
        // loop would begin again for ever.
        if (end == std::string::npos) end = r.warning.size();
        s += "zeprin-cli: " + r.image + ": " + r.warning.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return s;
}

bool prepareDiagnosticFolder(const std::string& diag, std::ostream& err) {
    if (diag.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(diag, ec);
    // The folder's presence decides, not what create_directories returns, which is false also for
    // a folder that was already there. The error code serves the message alone.
    if (std::filesystem::is_directory(diag)) return true;
    err << "zeprin-cli: cannot use " << diag << " for the diagnostic tables" << (ec ? ": " + ec.message() : "") << "\n";
    return false;
}

namespace {

Image::Role roleOf(int n) { return n == 1 ? Image::Role::Template1 : Image::Role::Template2; }

// The readers' words for a file that ends before its picture does.
bool readsAsCutShort(const std::string& why) {
    // Looked for anywhere in the message. A reader's text worded differently counts as not cut
    // short, so these words have to change together with the readers'.
    for (const char* words : {"ファイルが途中で切れています", "ファイルが空です", "ファイルが短すぎます"})
        if (why.find(words) != std::string::npos) return true;
    return false;
}

std::string tablesNote(const std::vector<std::string>& tables) {
    std::string list;
    for (const std::string& t : tables) list += t + "\n";
    return msg::tablesNotWritten(list);
}

}  // namespace

// A template that cannot be read ends the work with ok still false and no offset computed. An
// offset that fails lets the other template be tried, so one call can tell about both; the failed
// one's numbers stay 0.
Offsets computeOffsets(const std::string& t1, const std::string& t2, const std::string& diag, bool precise) {
    Offsets o;
    const std::string* paths[2] = {&t1, &t2};
    std::optional<Image> templates[2];
    for (int n : {1, 2}) {
        auto t = Image::tryLoad(*paths[n - 1], roleOf(n));
        if (!t) {
            o.messages.push_back(t.japanese);
            return o;
        }
        templates[n - 1] = std::move(*t.value);
    }
    Workspace ws;
    // The two tables let one loop body fill the fields of either template: for n = 2,
    // targets[1][0] is Tx2.
    double* targets[2][2] = {{&o.Tx1, &o.Ty1}, {&o.Tx2, &o.Ty2}};
    double* uncertainties[2][2] = {{&o.uTx1, &o.uTy1}, {&o.uTx2, &o.uTy2}};
    o.ok = true;
    for (int n : {1, 2}) {
        const Image& t = *templates[n - 1];
        const auto offset = ws.tryTemplateOffset(t, n, diag, precise);
        if (!offset) {
            o.messages.push_back(offset.japanese);
            o.ok = false;
            continue;
        }
        *targets[n - 1][0] = offset->Tx;
        *targets[n - 1][1] = offset->Ty;
        *uncertainties[n - 1][0] = offset->uTx;
        *uncertainties[n - 1][1] = offset->uTy;
        // The symmetry method takes the middle where no axis stands out.
        if (!offset->clearX)
            o.messages.push_back(msg::noSymmetryAxis(n, "X", n == 1 ? "Tx1" : "Tx2",
                                                     precise ? static_cast<int>(offset->Tx) : t.width() / 2));
        // The message names the middle that was taken: half the height in whole pixels, 50 for a
        // height of 101. In precise mode it is the offset itself cut to a whole number, so 50.5 is
        // told as 50.
        if (!offset->clearY)
            o.messages.push_back(msg::noSymmetryAxis(n, "Y", n == 1 ? "Ty1" : "Ty2",
                                                     precise ? static_cast<int>(offset->Ty) : t.height() / 2));
        // Tables that were not written leave ok as it is: the offset is still usable, and the
        // message is all that tells of them.
        if (!offset->tablesNotWritten.empty()) o.messages.push_back(tablesNote(offset->tablesNotWritten));
    }
    return o;
}

// What lasts from one call to the next. The header only declares this type, which keeps the
// library's classes out of it.
struct ImageMeasurer::State {
    Workspace workspace;
    std::string templatePaths[2];
    Parameters parameters;
    MeasureOptions options;
    // The templates, read once per path.
    std::string cachedPaths[2];
    // An entry goes with the path at the same index in cachedPaths; measureImage() asks for both a
    // matching path and a loaded template.
    std::optional<Image> templates[2];
    // The last image measured and its result, for the overlay (when the images are kept).
    bool keepImage = false;
    // Empty unless the last measurement succeeded with keepImage set; writeOverlay() needs it
    // together with the measurement.
    std::optional<Image> lastImage;
    std::optional<Measurement> last;
};

ImageMeasurer::ImageMeasurer() : m_state(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr must see the whole type to delete it.
ImageMeasurer::~ImageMeasurer() = default;

// The order matters: the diagnostic folder is handed to the offset computation, and the templates
// come after the parameter file because they override part of it. An early return leaves ready
// false.
ImageMeasurer::Prepared ImageMeasurer::prepare(const MeasureSetup& setup, std::ostream& err) {
    Prepared p;
    State& s = *m_state;
    s.options.precise = setup.precise;
    // A score that is not given leaves the value the options already hold.
    if (setup.minScore) s.options.minScore = *setup.minScore;
    if (setup.warnScore) s.options.warnScore = *setup.warnScore;
    for (auto [from, to] : {std::pair{&setup.roi1, &s.options.roi1}, std::pair{&setup.roi2, &s.options.roi2}})
        if (*from) *to = Window{(*from)->x, (*from)->y, (*from)->width, (*from)->height};
    s.keepImage = setup.keepImage;
    if (!prepareDiagnosticFolder(setup.diag, err)) return p;
    s.options.diagnosticFolder = setup.diag;

    if (!setup.params.empty()) {
        const auto file = tryReadParameterFile(setup.params);
        if (!file) {
            err << "zeprin-cli: " << setup.params << ": " << file.japanese << "\n";
            // imageError stays empty here, unlike for a template failure below, so the run ends
            // without a row for each image.
            return p;
        }
        s.parameters = file->parameters;
        s.templatePaths[0] = file->template1;
        s.templatePaths[1] = file->template2;
    }
    if (!setup.templates.empty()) {
        // As "テンプレート設定" after "パラメータ入力": the paths and offsets are replaced, the
        // other parameters kept.
        s.templatePaths[0] = setup.templates[0];
        s.templatePaths[1] = setup.templates[1];
        const Offsets o = computeOffsets(setup.templates[0], setup.templates[1], setup.diag, setup.precise);
        const std::string told = joinLines(o.messages);
        if (!o.messages.empty()) {
            // Set even when both offsets were found: a missing symmetry axis, for instance, is
            // told while the run goes on, with ready and reported both true.
            p.reported = true;
            err << "zeprin-cli: templates: " << told << "\n";
        }
        if (!o.ok) {
            // An empty imageError would mean a run without rows, so there is a text even when no
            // message came.
            p.imageError = told.empty() ? "no template offsets" : told;
            return p;
        }
        s.parameters.Tx1 = o.Tx1;
        s.parameters.Ty1 = o.Ty1;
        s.parameters.Tx2 = o.Tx2;
        s.parameters.Ty2 = o.Ty2;
        s.parameters.uTx1 = o.uTx1;
        s.parameters.uTy1 = o.uTy1;
        s.parameters.uTx2 = o.uTx2;
        s.parameters.uTy2 = o.uTy2;
    }
    p.ready = true;
    return p;
}

// The time is set here and not in measureImage(), so the early return for a missing template path
// gets one too.
ImageResult ImageMeasurer::measure(const std::string& path) {
    ImageResult result = measureImage(path, nullptr);
    result.time = std::chrono::system_clock::now();
    return result;
}

ImageResult ImageMeasurer::measure(const std::string& name, const Image& image) {
    ImageResult result = measureImage(name, &image);
    result.time = std::chrono::system_clock::now();
    return result;
}

// With given null, path is the file to read; otherwise it is just the name for the result. A
// library Error or lack of memory ends up in result.error.
ImageResult ImageMeasurer::measureImage(const std::string& path, const Image* given) {
    State& s = *m_state;
    ImageResult result;
    result.image = path;
    // Cleared before anything can fail, so that after a failed image writeOverlay() refuses
    // instead of drawing the one before.
    s.last.reset();
    s.lastImage.reset();
    // Tells the handler below whose file was being read: a template that is cut short must not
    // mark the picture as such.
    bool loadingImage = false;
    try {
        // The pitches and the templates before the image: a parameter list that names a wrong
        // template is told at once, not after reading a large picture.
        checkParameters(s.parameters);
        for (int n : {1, 2}) {
            const std::string& tpath = s.templatePaths[n - 1];
            if (tpath.empty()) {
                result.error = msg::noTemplatePath(n);
                return result;
            }
            if (s.cachedPaths[n - 1] == tpath && s.templates[n - 1]) continue;
            // Emptied before loading, which may throw. The slot then holds no template while the
            // old path remains, and the next call loads again because the second half of the test
            // above fails.
            s.templates[n - 1].reset();
            s.templates[n - 1] = Image::load(tpath, roleOf(n));
            s.cachedPaths[n - 1] = tpath;
        }
        // A picture handed over (a camera's frame) is measured where it lies; a file is read by
        // the workspace, into the memory it keeps from one picture to the next (with both
        // search windows, only where they need it), unless the image is kept for the overlay.
        const Image* subject = given;
        // Declared outside the branch because subject points into it until the measurement is
        // done.
        std::optional<Image> loaded;
        loadingImage = !given;
        if (!given && s.keepImage) {
            loaded = Image::load(path);
            subject = &*loaded;
        }
        Measurement m = subject ? s.workspace.measure(*subject, *s.templates[0], *s.templates[1], s.parameters, s.options)
                                : s.workspace.measure(path, *s.templates[0], *s.templates[1], s.parameters, s.options);
        loadingImage = false;
        // A note is no error: the values are still filled in below.
        if (!m.tablesNotWritten.empty()) result.note = tablesNote(m.tablesNotWritten);
        result.warning = m.warning;
        for (const auto& f : kMeasurementFields) result.values.push_back({f.name, fieldValue(m, f), f.whole != nullptr});
        if (m.uncertainty)
            for (const auto& f : kUncertaintyFields) result.uncertainty.push_back({f.name, fieldValue(*m.uncertainty, f), false});
        if (s.keepImage) {
            // The caller's picture is copied because it stays the caller's. One loaded here can be
            // moved, as subject is not used any more.
            if (given) s.lastImage = *given;
            else s.lastImage = std::move(loaded);
        }
        // Moved last, since the values, uncertainties and warning above are read from m.
        s.last = std::move(m);
    } catch (const Error& e) {
        result.error = e.japanese();
        // All three must hold: the picture was being read, the library refused it as a picture,
        // and the words say that it ended early.
        result.cutShort = loadingImage && e.kind() == ErrorKind::PictureRefused && readsAsCutShort(e.japanese());
    } catch (const std::bad_alloc&) {
        result.error = msg::kOutOfMemory;
    }
    return result;
}

// Takes MR and DM from the parameters in force now, not from the measurement, so it belongs before
// any further prepare().
bool ImageMeasurer::writeOverlay(const std::string& path, std::string& why) {
    const State& s = *m_state;
    if (!s.last || !s.lastImage) {
        why = "no image was measured";
        return false;
    }
    const Image& image = *s.lastImage;
    const Measurement& m = *s.last;
    OverlayPicture o;
    o.width = image.width();
    o.height = image.height();
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16, a width of 4
    // takes exactly 12. The padding keeps the 0 it is filled with.
    const std::ptrdiff_t rowBytes = ((3 * static_cast<std::ptrdiff_t>(o.width) + 3) / 4) * 4;
    o.bgr.assign(static_cast<std::size_t>(rowBytes) * o.height, 0);
    image.copyBgr(o.bgr.data(), rowBytes, true);
    o.DX2 = m.DX2;
    o.DY2 = m.DY2;
    o.Xc1 = m.Xc1;
    o.Yc1 = m.Yc1;
    o.X = m.X;
    o.Y = m.Y;
    o.MR = s.parameters.MR;
    o.DM = s.parameters.DM;
    if (m.uncertainty) o.precise = PreciseLine{m.score1, m.score2, m.uncertainty->DX2, m.uncertainty->DY2};
    o.warning = m.warning;
    // Qualified because the member of the same name would hide the free function.
    return zeprin::internal::writeOverlay(o, path, why);
}

// Strict: no spaces and no plus sign, and a number too large for int is refused. X and Y may be
// negative: "-5,0,10,10" gives a window from (-5, 0), while "1,2,3" fails at the third comma.
std::optional<RoiWindow> parseWindow(const std::string& v) {
    int n[4] = {};
    const char* at = v.data();
    const char* end = v.data() + v.size();
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (at == end || *at != ',') return std::nullopt;
            ++at;
        }
        const auto [next, ec] = std::from_chars(at, end, n[k]);
        if (ec != std::errc()) return std::nullopt;
        at = next;
    }
    // Text left after the fourth number, as in "1,2,3,4,", is refused too.
    if (at != end || n[2] < 1 || n[3] < 1) return std::nullopt;
    return RoiWindow{n[0], n[1], n[2], n[3]};
}

}  // namespace zeprin::internal
