// The public workspace: the engine's measurement sequence and template offsets on images of
// any size, with the engine's own grids (the coarse lattice kept only for its table, the
// medium and fine windows compact) and the diagnostic tables of the formats.
#include <filesystem>
#include <new>
#include <string>

#include "api/Errors.h"
#include "api/ImagePlanes.h"
#include "engine/SearchWorkspace.h"
#include "engine/Sequence.h"
#include "engine/TemplateOffset.h"
#include "formats/PassTables.h"
#include "formats/SymmetryTables.h"
#include "platform/AtomicFile.h"

namespace zeprin {

using namespace internal;
namespace {

std::string sizeText(long long w, long long h) { return std::to_string(w) + " × " + std::to_string(h); }

// Makes sure the folder exists; an empty name writes nothing.
void prepareFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (std::filesystem::is_directory(folder)) return;
    Failure f = Failure::of(FailureKind::DiagnosticFolder);
    f.path = folder;
    if (ec) f.detail = ec.message();
    throw errorOf(f);
}

// Memory made for one measurement is kept for the next, unless it was for a picture much
// larger than a camera's frame (a picture of 16384 × 16384 pixels takes 805 MB in colour).
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

template <typename T>
void releaseLarge(std::vector<T>& v) {
    if (v.capacity() * sizeof(T) > kKeptBytes) v = {};
}

Error outOfMemory(const std::string& doing) {
    Failure f = Failure::of(FailureKind::OutOfMemory);
    f.detail = doing;
    return errorOf(f);
}

}  // namespace

struct Workspace::State {
    SearchWorkspace search;
    std::vector<double> coarse, medium, fine;  // the passes' grids, by candidate index
    std::vector<std::int16_t> templatePlanes[2];  // the templates as planes
    std::vector<std::int16_t> imagePlanes;        // the image as planes, for the precise mode
    // The memory of the pictures read from files (the file buffer, the pixels), kept from one
    // measurement to the next: the next picture of a line is read into the same pages, and
    // the allocator is never asked to map (and clear) them again.
    ReadBuffers read;

    // A grid of nx × ny cells, with a border of one cell around it when bordered.
    GridView grid(std::vector<double>& cells, std::int64_t nx, std::int64_t ny, bool bordered) {
        const std::int64_t border = bordered ? 1 : 0;
        const std::int64_t rows = ny + 2 * border;
        cells.assign(static_cast<std::size_t>((nx + 2 * border) * rows), 0.0);
        return GridView{cells.data() + border * rows + border, rows, 1};
    }
};

namespace {

// The workspace's grids and, with a folder, the six tables.
class TableSink final : public SequenceSink {
public:
    TableSink(Workspace::State& st, const std::string& folder, int Sp, Measurement& m)
        : m_st(st), m_folder(folder), m_Sp(Sp), m_m(m) {}

    GridView grid(int, Pass pass, const AxisRange& xs, const AxisRange& ys) override {
        switch (pass) {
            case Pass::Coarse:
                // As large as the image at pitch 1: only for its table.
                return m_folder.empty() ? GridView{} : m_st.grid(m_st.coarse, xs.count, ys.count, false);
            case Pass::Medium: m_st.coarse = {}; return m_st.grid(m_st.medium, xs.count, ys.count, false);
            case Pass::Fine: return m_st.grid(m_st.fine, xs.count, ys.count, true);
        }
        return {};
    }

    void passed(int n, Pass pass, const SequenceResult& r, const AxisRange& xs, const AxisRange& ys,
                const GridView& g) override {
        if (m_folder.empty()) return;
        static constexpr const char* kNames[2][3] = {{"OUT1_1.txt", "OUT1_2.txt", "OUT1_3.txt"},
                                                     {"OUT2_1.txt", "OUT2_2.txt", "OUT2_3.txt"}};
        const std::string path = joinPath(m_folder, kNames[n - 1][static_cast<int>(pass)]);
        const TemplateBests& b = r.t[n - 1];
        bool written = false;
        switch (pass) {
            case Pass::Coarse:
                written = writeCoarseTable(path, n, m_Sp, b.Mxmax, b.Mymax, xs, ys, g);
                m_st.coarse = {};
                break;
            case Pass::Medium: written = writeMediumTable(path, n, b.Mxmax_2, b.Mymax_2, xs, ys, g); break;
            case Pass::Fine:
                written = writeFineTable(path, n, b.Mxmax_3, b.Mymax_3, Centres{r.t[0].Xc, r.t[0].Yc, r.t[1].Xc, r.t[1].Yc},
                                         xs, ys, g);
                break;
        }
        if (!written) m_m.tablesNotWritten.push_back(path);
    }

private:
    Workspace::State& m_st;
    const std::string& m_folder;
    int m_Sp;
    Measurement& m_m;
};

}  // namespace

void checkParameters(const Parameters& p) {
    if (auto f = checkPitches(p.Sp, p.Sp2)) throw errorOf(*f);
}

Workspace::Workspace() : m_state(std::make_unique<State>()) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

Measurement Workspace::measure(const Image& image, const Image& template1, const Image& template2,
                               const Parameters& p, const MeasureOptions& options) {
    const PlaneView empty{};
    const PlaneView img0 = image.empty() ? empty : image.m_planes->view();
    const PlaneView t1size = template1.empty() ? empty : template1.m_planes->view();
    const PlaneView t2size = template2.empty() ? empty : template2.m_planes->view();
    if (auto f = checkPitches(p.Sp, p.Sp2)) throw errorOf(*f);
    if (auto f = checkPictures(img0, t1size, t2size)) throw errorOf(*f);
    const std::optional<Window>* rois[2] = {&options.roi1, &options.roi2};
    SequenceOptions so;
    for (int n : {1, 2}) {
        if (!*rois[n - 1]) continue;
        const Window& w = **rois[n - 1];
        so.window[n - 1] = SearchWindow{w.x, w.y, w.width, w.height};
        AxisRange xs, ys;
        const PlaneView& tp = n == 1 ? t1size : t2size;
        if (auto f = coarseRanges(n, img0.width, img0.height, tp.width, tp.height, p.Sp, so.window[n - 1], xs, ys))
            throw errorOf(*f);
    }
    const std::string& folder = options.diagnosticFolder;
    prepareFolder(folder);

    State& st = *m_state;
    try {
        // Templates as planes (a grey one as its one plane); the image as it is held, but as
        // planes for the precise mode, which reads them.
        const PlaneView t1 = template1.m_planes->planes(st.templatePlanes[0]);
        const PlaneView t2 = template2.m_planes->planes(st.templatePlanes[1]);
        const PlaneView img = options.precise ? image.m_planes->planes(st.imagePlanes) : img0;
        st.search.options.threads = options.threads;
        Measurement m;
        TableSink sink(st, folder, p.Sp, m);
        so.precise = options.precise;
        so.scores = true;
        so.minScore = options.minScore;
        SequenceResult r;
        const auto failure = measureSequence(st.search, img, t1, t2,
                                             SequenceParameters{p.Tx1, p.Ty1, p.Tx2, p.Ty2, p.Kx, p.Ky, p.Ox, p.Oy, p.Sp, p.Sp2,
                                                                                p.uTx1, p.uTy1, p.uTx2, p.uTy2},
                                             so, sink, r);
        st.coarse = {};
        releaseLarge(st.imagePlanes);
        if (failure) throw errorOf(*failure);
        const TemplateBests& b1 = r.t[0];
        const TemplateBests& b2 = r.t[1];
        m.Mxmax1 = b1.Mxmax, m.Mymax1 = b1.Mymax, m.Mxmax1_2 = b1.Mxmax_2, m.Mymax1_2 = b1.Mymax_2;
        m.Mxmax1_3 = b1.Mxmax_3, m.Mymax1_3 = b1.Mymax_3;
        m.Mxmax2 = b2.Mxmax, m.Mymax2 = b2.Mymax, m.Mxmax2_2 = b2.Mxmax_2, m.Mymax2_2 = b2.Mymax_2;
        m.Mxmax2_3 = b2.Mxmax_3, m.Mymax2_3 = b2.Mymax_3;
        m.Xc1 = b1.Xc, m.Yc1 = b1.Yc, m.Xc2 = b2.Xc, m.Yc2 = b2.Yc;
        m.X = r.X, m.Y = r.Y, m.DX2 = r.DX2, m.DY2 = r.DY2;
        m.score1 = b1.score, m.score2 = b2.score;
        m.lowScore1 = msg::lowScore(m.score1, options.warnScore);
        m.lowScore2 = msg::lowScore(m.score2, options.warnScore);
        m.warning = msg::lowScoreWarning(m.score1, m.score2, options.warnScore);
        if (r.uncertainty) {
            const Uncertainties& u = *r.uncertainty;
            m.uncertainty = Measurement::Uncertainty{u.Xc1, u.Yc1, u.Xc2, u.Yc2, u.X, u.Y, u.DX2, u.DY2};
        }
        return m;
    } catch (const std::bad_alloc&) {
        st.coarse = {};
        throw outOfMemory("to measure an image of " + sizeText(image.width(), image.height()) +
                          " pixels with templates of " + sizeText(template1.width(), template1.height()) + " and " +
                          sizeText(template2.width(), template2.height()));
    }
}

Outcome<Measurement> Workspace::tryMeasure(const Image& image, const Image& template1, const Image& template2,
                                           const Parameters& p, const MeasureOptions& options) noexcept {
    return attempt<Measurement>([&] { return measure(image, template1, template2, p, options); });
}

Measurement Workspace::measure(const std::string& imagePath, const Image& template1, const Image& template2,
                               const Parameters& p, const MeasureOptions& options) {
    // What can be checked without the picture, before it is read: a wrong template or pitch is
    // told at once, not after reading a large picture.
    checkParameters(p);
    if (template1.empty() || template2.empty())
        throw errorOf(Failure::of(FailureKind::EmptyPicture, template1.empty() ? 1 : 2));
    prepareFolder(options.diagnosticFolder);
    // The rows the passes can reach from each window: the medium pass one coarse pitch beyond
    // the coarse best, the fine pass one medium pitch beyond that, its neighbours one more.
    std::vector<RowSpan> rows;
    if (options.roi1 && options.roi2 && !options.precise && p.Sp >= 1 && p.Sp2 >= 1) {
        const std::int64_t reach = std::int64_t{p.Sp} + p.Sp2 + 1;
        for (const Window& w : {*options.roi1, *options.roi2})
            rows.push_back(RowSpan{std::int64_t{w.y} - reach, std::int64_t{w.y} + w.height + reach});
    }
    State& st = *m_state;
    std::shared_ptr<Image::Planes> planes = loadPlanes(imagePath, Image::Role::Image, rows, &st.read);
    // The pixels' block goes back to the workspace for the next picture, whatever the outcome:
    // nothing else holds this image.
    struct GiveBack {
        Image::Planes& planes;
        std::vector<std::uint8_t>& to;
        ~GiveBack() {
            to = std::move(planes.pixels);
            releaseLarge(to);
        }
    } giveBack{*planes, st.read.pixels};
    return measure(Image(planes), template1, template2, p, options);
}

Outcome<Measurement> Workspace::tryMeasure(const std::string& imagePath, const Image& template1,
                                           const Image& template2, const Parameters& p,
                                           const MeasureOptions& options) noexcept {
    return attempt<Measurement>([&] { return measure(imagePath, template1, template2, p, options); });
}

TemplateOffset Workspace::templateOffset(const Image& templ, int n, const std::string& diagnosticFolder,
                                         bool precise) {
    if (n != 1 && n != 2) throw errorOf(Failure::of(FailureKind::TemplateNumber, n));
    if (templ.empty()) throw errorOf(Failure::of(FailureKind::EmptyPicture, n));
    if (!precise) prepareFolder(diagnosticFolder);
    try {
        TemplateOffsetResult r;
        std::vector<std::int16_t> plane;
        if (auto f = internal::templateOffset(templ.m_planes->planes(plane), n, precise, r)) throw errorOf(*f);
        TemplateOffset o{r.Tx, r.Ty, r.clearX, r.clearY, {}};
        o.uTx = r.uTx;
        o.uTy = r.uTy;
        if (!precise && !diagnosticFolder.empty()) {
            const std::string signals = joinPath(diagnosticFolder, n == 1 ? "OUTm4_1.txt" : "OUTm4_21.txt");
            const std::string symmetry = joinPath(diagnosticFolder, n == 1 ? "OUTm4_2.txt" : "OUTm4_22.txt");
            if (!writeSignalTable(r.symmetry, n, signals)) o.tablesNotWritten.push_back(signals);
            if (!writeSymmetryTable(r.symmetry, n, o.Tx, o.Ty, symmetry)) o.tablesNotWritten.push_back(symmetry);
        }
        return o;
    } catch (const std::bad_alloc&) {
        throw outOfMemory("for the symmetry of template " + std::to_string(n) + " (" +
                          sizeText(templ.width(), templ.height()) + " pixels)");
    }
}

Outcome<TemplateOffset> Workspace::tryTemplateOffset(const Image& templ, int n, const std::string& diagnosticFolder,
                                                     bool precise) noexcept {
    return attempt<TemplateOffset>([&] { return templateOffset(templ, n, diagnosticFolder, precise); });
}

}  // namespace zeprin
