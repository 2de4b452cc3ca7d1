// The measurement sequence of the desktop's image processing command on images of any size,
// with the engine's own grids: the coarse lattice kept only for its table, the medium and fine
// windows compact.
#include <filesystem>
#include <new>
#include <string>

#include "api/ImagePlanes.h"
#include "measure/PassTables.h"
#include "measure/Passes.h"
#include "measure/Precise.h"
#include "measure/PreciseSymmetry.h"
#include "measure/SearchWorkspace.h"
#include "measure/SymmetryAxis.h"
#include "platform/AtomicFile.h"

namespace zeprin {
namespace {

std::string sizeText(long long w, long long h) { return std::to_string(w) + " × " + std::to_string(h); }

std::string templateName(int n) { return "template " + std::to_string(n); }

void checkPicture(const Image& image, const std::string& what) {
    if (image.empty()) throw Error(what + " is empty");
}

// Makes sure the folder exists; an empty name writes nothing.
void prepareFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder))
        throw Error("cannot use " + folder + " for the diagnostic tables" + (ec ? ": " + ec.message() : ""));
}

template <typename T, typename Fn>
Outcome<T> attempt(Fn fn) noexcept {
    Outcome<T> o;
    try {
        o.value = fn();
    } catch (const std::bad_alloc&) {
        o.error = "not enough memory";
    } catch (const std::exception& e) {
        o.error = e.what();
    }
    return o;
}

}  // namespace

struct Workspace::State {
    SearchWorkspace search;
    std::vector<double> coarse, medium, fine;  // the passes' grids, by candidate index

    // A grid of nx × ny cells, with a border of one cell around it when bordered.
    GridView grid(std::vector<double>& cells, std::int64_t nx, std::int64_t ny, bool bordered) {
        const std::int64_t border = bordered ? 1 : 0;
        const std::int64_t rows = ny + 2 * border;
        cells.assign(static_cast<std::size_t>((nx + 2 * border) * rows), 0.0);
        return GridView{cells.data() + border * rows + border, rows, 1};
    }
};

Workspace::Workspace() : m_state(std::make_unique<State>()) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

Measurement Workspace::measure(const Image& image, const Image& template1, const Image& template2,
                               const Parameters& p, const MeasureOptions& options) {
    checkPicture(image, "the image");
    checkPicture(template1, templateName(1));
    checkPicture(template2, templateName(2));
    const Image* templates[] = {&template1, &template2};
    for (int n : {1, 2})
        if (templates[n - 1]->width() > image.width() || templates[n - 1]->height() > image.height())
            throw Error(templateName(n) + " (" + sizeText(templates[n - 1]->width(), templates[n - 1]->height()) +
                        " pixels) is larger than the image (" + sizeText(image.width(), image.height()) + ")");
    if (p.Sp < 1) throw Error("the coarse pitch Sp is " + std::to_string(p.Sp) + "; it must be at least 1");
    if (p.Sp2 < 1) throw Error("the medium pitch Sp2 is " + std::to_string(p.Sp2) + "; it must be at least 1");
    const std::string& folder = options.diagnosticFolder;
    prepareFolder(folder);

    try {
        State& st = *m_state;
        SearchWorkspace& ws = st.search;
        ws.options.threads = options.threads;
        const PlaneView img = image.m_planes->view();
        const bool tables = !folder.empty();
        Measurement m;
        auto table = [&](bool written, const char* name) {
            if (!written) m.tablesNotWritten.push_back(joinPath(folder, name));
        };
        auto checkScore = [&](int n, double score) {
            if (score < options.minScore)
                throw Error(templateName(n) + " scores " + std::to_string(score) + " at its best position, below " +
                            std::to_string(options.minScore));
        };
        // The precise mode goes on where a pass finds nothing, and searches again.
        bool passed[2] = {false, false};

        for (int n : {1, 2}) {
            const PlaneView tp = templates[n - 1]->m_planes->view();
            const double Tx = n == 1 ? p.Tx1 : p.Tx2, Ty = n == 1 ? p.Ty1 : p.Ty2;
            int& Mxmax = n == 1 ? m.Mxmax1 : m.Mxmax2;
            int& Mymax = n == 1 ? m.Mymax1 : m.Mymax2;
            int& Mxmax_2 = n == 1 ? m.Mxmax1_2 : m.Mxmax2_2;
            int& Mymax_2 = n == 1 ? m.Mymax1_2 : m.Mymax2_2;
            int& Mxmax_3 = n == 1 ? m.Mxmax1_3 : m.Mxmax2_3;
            int& Mymax_3 = n == 1 ? m.Mymax1_3 : m.Mymax2_3;
            auto notFound = [&](const char* pass) {
                return Error(templateName(n) + " was not found: no position of the " + pass +
                             " pass scored above 0");
            };

            // The coarse lattice is as large as the image at pitch 1; it is kept only for
            // its table.
            const AxisRange cx = coarseAxis(img.width, tp.width, p.Sp), cy = coarseAxis(img.height, tp.height, p.Sp);
            const GridView coarseGrid = tables ? st.grid(st.coarse, cx.count, cy.count, false) : GridView{};
            const PassBest coarse = coarsePass(ws, img, tp, p.Sp, coarseGrid);
            if (!coarse.found) {
                if (!options.precise) throw notFound("coarse");
                st.coarse = {};
                continue;
            }
            Mxmax = coarse.x;
            Mymax = coarse.y;
            if (tables)
                table(writeCoarseTable(joinPath(folder, n == 1 ? "OUT1_1.txt" : "OUT2_1.txt"), n, p.Sp, Mxmax,
                                       Mymax, cx, cy, coarseGrid),
                      n == 1 ? "OUT1_1.txt" : "OUT2_1.txt");
            st.coarse = {};

            const AxisRange mx = mediumAxis(Mxmax, p.Sp, p.Sp2, img.width, tp.width);
            const AxisRange my = mediumAxis(Mymax, p.Sp, p.Sp2, img.height, tp.height);
            const GridView mediumGrid = st.grid(st.medium, mx.count, my.count, false);
            const PassBest medium = mediumPass(ws, img, tp, p.Sp, p.Sp2, Mxmax, Mymax, mediumGrid);
            if (!medium.found) {
                if (!options.precise) throw notFound("medium");
                continue;
            }
            Mxmax_2 = medium.x;
            Mymax_2 = medium.y;
            if (tables)
                table(writeMediumTable(joinPath(folder, n == 1 ? "OUT1_2.txt" : "OUT2_2.txt"), n, Mxmax_2, Mymax_2,
                                       mx, my, mediumGrid),
                      n == 1 ? "OUT1_2.txt" : "OUT2_2.txt");

            const AxisRange fx = fineAxis(Mxmax_2, p.Sp2, img.width, tp.width);
            const AxisRange fy = fineAxis(Mymax_2, p.Sp2, img.height, tp.height);
            const GridView fineGrid = st.grid(st.fine, fx.count, fy.count, true);
            const FineResult fine = finePass(ws, img, tp, p.Sp2, Mxmax_2, Mymax_2, Tx, Ty, fineGrid);
            if (!fine.best.found) {
                if (!options.precise) throw notFound("fine");
                continue;
            }
            passed[n - 1] = true;
            Mxmax_3 = fine.best.x;
            Mymax_3 = fine.best.y;
            (n == 1 ? m.Xc1 : m.Xc2) = fine.Xc;
            (n == 1 ? m.Yc1 : m.Yc2) = fine.Yc;
            if (n == 2) {
                const Displacement d = displacement(m.Xc1, m.Yc1, m.Xc2, m.Yc2, p.Kx, p.Ky, p.Ox, p.Oy);
                m.X = d.X;
                m.Y = d.Y;
                m.DX2 = d.DX2;
                m.DY2 = d.DY2;
            }
            if (tables)
                table(writeFineTable(joinPath(folder, n == 1 ? "OUT1_3.txt" : "OUT2_3.txt"), n, Mxmax_3, Mymax_3,
                                     Centres{m.Xc1, m.Yc1, m.Xc2, m.Yc2}, fx, fy, fineGrid),
                      n == 1 ? "OUT1_3.txt" : "OUT2_3.txt");

            if (options.precise) continue;
            const double score = correlationAt(ws, img, tp, Mxmax_3, Mymax_3);
            (n == 1 ? m.score1 : m.score2) = score;
            checkScore(n, score);
        }
        if (options.precise) {
            const PreciseParameters pp{p.Tx1, p.Ty1, p.Tx2, p.Ty2, p.Kx, p.Ky, p.Ox, p.Oy};
            const PreciseMeasurement pm =
                preciseMeasure(ws, img, template1.m_planes->view(), template2.m_planes->view(),
                               passed[0] ? m.Mxmax1_3 : -1, passed[0] ? m.Mymax1_3 : -1, passed[1] ? m.Mxmax2_3 : -1,
                               passed[1] ? m.Mymax2_3 : -1, pp);
            const PreciseCentre* centres[2] = {&pm.c1, &pm.c2};
            for (int n : {1, 2})
                if (!centres[n - 1]->found) throw Error(templateName(n) + " was not found: " + centres[n - 1]->reason);
            m.Xc1 = pm.Xc1;
            m.Yc1 = pm.Yc1;
            m.Xc2 = pm.Xc2;
            m.Yc2 = pm.Yc2;
            m.X = pm.X;
            m.Y = pm.Y;
            m.DX2 = pm.DX2;
            m.DY2 = pm.DY2;
            m.score1 = pm.c1.score;
            m.score2 = pm.c2.score;
            m.uncertainty = Measurement::Uncertainty{pm.uXc1, pm.uYc1, pm.uXc2, pm.uYc2, pm.uX, pm.uY, pm.uDX2, pm.uDY2};
            checkScore(1, m.score1);
            checkScore(2, m.score2);
        }
        return m;
    } catch (const std::bad_alloc&) {
        m_state->coarse = {};
        throw Error("not enough memory to measure an image of " + sizeText(image.width(), image.height()) +
                    " pixels with templates of " + sizeText(template1.width(), template1.height()) + " and " +
                    sizeText(template2.width(), template2.height()));
    }
}

Outcome<Measurement> Workspace::tryMeasure(const Image& image, const Image& template1, const Image& template2,
                                           const Parameters& p, const MeasureOptions& options) noexcept {
    return attempt<Measurement>([&] { return measure(image, template1, template2, p, options); });
}

TemplateOffset Workspace::templateOffset(const Image& templ, int n, const std::string& diagnosticFolder,
                                         bool precise) {
    if (n != 1 && n != 2) throw Error("a template is numbered 1 or 2, not " + std::to_string(n));
    checkPicture(templ, templateName(n));
    if (!precise) prepareFolder(diagnosticFolder);
    try {
        if (precise) {
            const PreciseReference r = preciseReferencePoint(templ.m_planes->view());
            TemplateOffset o{r.Tx, r.Ty, r.clearX, r.clearY, {}};
            o.uTx = r.uTx;
            o.uTy = r.uTy;
            return o;
        }
        TemplateSymmetry s;
        if (!templateSymmetry(templ.m_planes->view(), n, s))
            throw Error(templateName(n) + " has no usable row or column: every pixel is near-white or black");
        TemplateOffset o{s.x.offset, s.y.offset, s.x.clear, s.y.clear, {}};
        if (!diagnosticFolder.empty()) {
            const std::string signals = joinPath(diagnosticFolder, n == 1 ? "OUTm4_1.txt" : "OUTm4_21.txt");
            const std::string symmetry = joinPath(diagnosticFolder, n == 1 ? "OUTm4_2.txt" : "OUTm4_22.txt");
            if (!writeSignalTable(s, n, signals)) o.tablesNotWritten.push_back(signals);
            if (!writeSymmetryTable(s, n, o.Tx, o.Ty, symmetry)) o.tablesNotWritten.push_back(symmetry);
        }
        return o;
    } catch (const std::bad_alloc&) {
        throw Error("not enough memory for the symmetry of " + templateName(n) + " (" +
                    sizeText(templ.width(), templ.height()) + " pixels)");
    }
}

Outcome<TemplateOffset> Workspace::tryTemplateOffset(const Image& templ, int n, const std::string& diagnosticFolder,
                                                     bool precise) noexcept {
    return attempt<TemplateOffset>([&] { return templateOffset(templ, n, diagnosticFolder, precise); });
}

}  // namespace zeprin
