// Accuracy of the standard measurement and of the precise mode, side by side, on scenes
// rendered at known sub-pixel centres (tests/support/RenderedMarks.h): marks of six shapes on
// white and cut from textured pictures, blur, noise and a gain change, with a fixed seed. It
// prints the errors of the centres, the displacement and the reference points by template
// kind, shape, blur, noise and sub-pixel phase, the wrong matches, and how the observed errors
// compare with the reported uncertainties; then the cost of both measurements (Google
// Benchmark, one thread each). With OpenCV, its masked matchTemplate with a parabola through
// the peak stands beside them.
//
//   accuracy_bench [--quick] [--surfaces] [--seed-offset N] [--no-accuracy] [--benchmark_...]
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Passes.h"
#include "engine/Precise.h"
#include "engine/PreciseSymmetry.h"
#include "engine/SearchWorkspace.h"
#include "record/ImageProc.h"
#include "tests/support/RenderedMarks.h"

#ifdef ZEPRIN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace zeprin::internal::bench {
namespace {

using test::Picture;
using test::Scene;
using test::SceneConfig;
using test::Shape;

// Both accuracy loops run through these values, and the group names are made from them ("blur
// 0.5"). The displacement table in runAccuracy spells the same names out by hand, so a new value
// must be added there too: Table::print passes over a group without data and gives no message.
constexpr double kBlurs[] = {0.0, 0.5, 1.0, 1.5};
// runSurfaces picks from this array with index % 3, so its length must stay three. The names
// "noise 0", "noise 2" and "noise 5" are also written out in the loops over the reported
// uncertainties.
constexpr double kNoises[] = {0.0, 2.0, 5.0};
// A position more than this far from the truth is a wrong match.
constexpr double kWrongMatch = 1.0;
// Added to every scene's seed (--seed-offset N): scenes the figures were not tuned on.
unsigned g_seedOffset = 0;

// ---------------------------------------------------------------------------------------
// The standard measurement through the record, as the desktop runs it.

void setSize(BITMAPINFO*& bi, int w, int h) {
    // The header is allocated below as an array of bytes, so it is released as one too. The
    // pointer comes in by reference because the record's own member has to point at the new block
    // afterwards; a null pointer is harmless to delete[].
    delete[] reinterpret_cast<std::uint8_t*>(bi);
    // The empty parentheses zero the whole block, so every header field not set below is 0.
    auto* block = new std::uint8_t[sizeof(BITMAPINFO)]();
    bi = reinterpret_cast<BITMAPINFO*>(block);
    // 40 is the byte size of a BITMAPINFOHEADER, the part of the block that holds these fields.
    bi->bmiHeader.biSize = 40;
    bi->bmiHeader.biWidth = w;
    bi->bmiHeader.biHeight = h;
    bi->bmiHeader.biBitCount = 24;
}

// Copies a picture into the record's four planes. The planes run column by column with a fixed
// stride: pixel (2, 3) goes to 2 * kPlaneStride + 3, whatever the picture's height. A picture
// taller than kPlaneStride would run into the next column, and the planes must hold width *
// kPlaneStride values.
void fillPlanes(const Picture& p, std::int16_t* S, std::int16_t* B, std::int16_t* G, std::int16_t* R) {
    for (int x = 0; x < p.width; ++x)
        for (int y = 0; y < p.height; ++y) {
            const int k = p.at(x, y), d = x * kPlaneStride + y;
            S[d] = p.S[k];
            B[d] = p.B[k];
            G[d] = p.G[k];
            R[d] = p.R[k];
        }
}

// Puts a scene into the record in place of whatever it held. With the template offsets at zero and
// the remaining settings neutral, the centres that the passes leave in the record can be compared
// directly with the true positions of the scene's templates.
void loadRecord(CImageProc& rec, const Scene& sc, int Sp, int Sp2) {
    setSize(rec.m_pbiImg, sc.image.width, sc.image.height);
    fillPlanes(sc.image, rec.ImgS, rec.ImgB, rec.ImgG, rec.ImgR);
    setSize(rec.m_pbiTp1, sc.t[0].picture.width, sc.t[0].picture.height);
    fillPlanes(sc.t[0].picture, rec.Tp1S, rec.Tp1B, rec.Tp1G, rec.Tp1R);
    setSize(rec.m_pbiTp2, sc.t[1].picture.width, sc.t[1].picture.height);
    fillPlanes(sc.t[1].picture, rec.Tp2S, rec.Tp2B, rec.Tp2G, rec.Tp2R);
    rec.Sp = Sp;
    rec.Sp2 = Sp2;
    rec.m_bDiagOut = 0;
    rec.Tx1 = rec.Ty1 = rec.Tx2 = rec.Ty2 = 0;
    rec.Kx = rec.Ky = 1;
    rec.Ox = rec.Oy = 0;
}

// The chain stops at the first pass that fails, so template 2 is not sought at all when template 1
// is lost. This suits the timing; standard() runs the two chains apart because it needs an outcome
// for each template.
bool runPasses(CImageProc& rec) {
    return rec.CoarseMatch1() && rec.MediumMatch1() && rec.FineMatch1() && rec.CoarseMatch2() && rec.MediumMatch2() &&
           rec.FineMatch2();
}

// One template's outcome: the position of its pixel (0, 0), and the reported uncertainty.
struct Found {
    // While ok is false the position stays 0, 0 and means nothing, so callers test ok first.
    // Methods that report no uncertainty leave ux and uy at 0, and MethodOutcome::hasUncertainty
    // keeps those zeros out of the honesty figures.
    bool ok = false;
    double x = 0, y = 0, ux = 0, uy = 0;
};

// The standard measurement stops at the first pass that finds nothing; the precise mode goes
// on with each template's fine best where its passes found one (and searches again where not).
struct StandardRun {
    // ok and t describe the measurement as a whole and need both templates; passed, the fine bests
    // and score are kept for each template. A fine best of -1 stands for a template whose passes
    // found nothing, and precise() hands it on as it is.
    bool ok = false;
    Found t[2];
    bool passed[2] = {};
    std::int32_t fineX[2] = {-1, -1}, fineY[2] = {-1, -1};
    double score[2] = {};  // the match score at each fine best
};

// The standard search's match scores where it found the mark, and where the mark was not in
// the image at all (the template's best place is then a wrong match): where a floor for a
// doubtful match belongs.
struct ScoreHistogram {
    static constexpr int kBins = 10;
    long right[kBins] = {}, wrong[kBins] = {};
    // The starting values are the opposite ends of a correlation's range, so the first score added
    // replaces them. If no score of a kind is added, the start value is what gets printed.
    double minRight = 1, maxWrong = -1;
    void add(bool isRight, double score) {
        // Ten bins of width 0.1: a score of 0.87 gives floor(8.7) = 8, the bin 0.8 to 0.9. The
        // clamp puts a score of exactly 1, which would give 10, into the last bin, and negative
        // scores into the first.
        const int b = std::clamp(static_cast<int>(std::floor(score * kBins)), 0, kBins - 1);
        (isRight ? right : wrong)[b]++;
        if (isRight) minRight = std::min(minRight, score);
        else maxWrong = std::max(maxWrong, score);
    }
    // The heading names the pitches 4/2, so callers must add scores from runs at those pitches
    // alone; runScene tests Sp for this reason.
    void print() const {
        std::printf("\nMatch scores of the standard search (4/2): found marks, and best places of absent marks\n");
        std::printf("  %-11s %8s %8s\n", "score", "found", "absent");
        for (int b = 0; b < kBins; ++b)
            std::printf("  %4.1f - %3.1f %8ld %8ld\n", double(b) / kBins, double(b + 1) / kBins, right[b], wrong[b]);
        std::printf("  lowest score of a found mark %.3f, highest of an absent one %.3f\n", minRight, maxWrong);
    }
};
// Filled by runSurfaces and runScene and printed once at the end of runAccuracy. The scores of
// absent marks come from runSurfaces alone, so that has to run before the histogram is printed.
ScoreHistogram g_scores;

// The targets the figures are held against, printed together at the end.
struct Target {
    std::string what, goal;
    double figure;
    bool met;
};
// Targets are printed in the order in which target() was called. A missed one shows in the printed
// text and does not change the exit code.
std::vector<Target> g_targets;

// A figure that must lie within [low, high] (low 0 for an upper bound).
void target(const std::string& what, double figure, double low, double high) {
    // The bounds double as the wording: 0 and 0.015 give "at most 0.015", while 0.5 and 2 give
    // "0.5 to 2".
    char goal[64];
    if (low == 0)
        std::snprintf(goal, sizeof goal, "at most %g", high);
    else
        std::snprintf(goal, sizeof goal, "%g to %g", low, high);
    // Both ends are included, so bounds of 0 and 0 ask for a count of exactly zero. A figure that
    // is not a number fails both comparisons and counts as not met.
    g_targets.push_back({what, goal, figure, figure >= low && figure <= high});
}

void printTargets() {
    std::printf("\nTargets of the precise mode\n");
    for (const Target& t : g_targets)
        std::printf("  %-64s %9.4f  (%s)  %s\n", t.what.c_str(), t.figure, t.goal.c_str(), t.met ? "met" : "NOT MET");
}

// Runs the six passes as two separate chains, so that template 2 still gets a fine best, and with
// it a start for the precise mode, when template 1 is lost.
StandardRun standard(CImageProc& rec, const Scene& sc, int Sp, int Sp2) {
    loadRecord(rec, sc, Sp, Sp2);
    StandardRun r;
    r.passed[0] = rec.CoarseMatch1() && rec.MediumMatch1() && rec.FineMatch1();
    r.passed[1] = rec.CoarseMatch2() && rec.MediumMatch2() && rec.FineMatch2();
    // The record's fine best is read only after its chain has passed; otherwise the -1 stays in
    // place.
    if (r.passed[0]) {
        r.fineX[0] = rec.Mxmax1_3;
        r.fineY[0] = rec.Mymax1_3;
    }
    if (r.passed[1]) {
        r.fineX[1] = rec.Mxmax2_3;
        r.fineY[1] = rec.Mymax2_3;
    }
    // The score is worked out afresh at the fine best, from the scene's pictures rather than the
    // record's planes, using the record's own search workspace.
    for (int n = 0; n < 2; ++n)
        if (r.passed[n])
            r.score[n] = correlationAt(rec.searchWork(), sc.image.view(), sc.t[n].picture.view(), r.fineX[n], r.fineY[n]);
    r.ok = r.passed[0] && r.passed[1];
    // With one template lost, both entries of t stay not ok, so runScene counts two failures for
    // the standard method. The fine best, passed and score of the template that was found are
    // still returned.
    if (!r.ok) return r;
    r.t[0] = {true, rec.Xc1, rec.Yc1};
    r.t[1] = {true, rec.Xc2, rec.Yc2};
    return r;
}

// Runs the precise mode from the fine bests of a standard run on the same scene; s must come from
// that scene, or the starts belong to another picture. The empty braces leave the last argument at
// its defaults.
std::array<Found, 2> precise(SearchWorkspace& ws, const Scene& sc, const StandardRun& s) {
    std::array<Found, 2> out;
    const PreciseMeasurement m = preciseMeasure(ws, sc.image.view(), sc.t[0].picture.view(), sc.t[1].picture.view(),
                                                s.fineX[0], s.fineY[0], s.fineX[1], s.fineY[1], {});
    const PreciseCentre* c[2] = {&m.c1, &m.c2};
    for (int n = 0; n < 2; ++n) {
        if (c[n]->found) out[n] = {true, c[n]->posX, c[n]->posY, c[n]->uX, c[n]->uY};
        // With this environment variable set, a line is printed for each template that was not
        // found or that lies more than kWrongMatch off in x or y. Good matches stay silent, which
        // keeps the output short enough to read.
        if (std::getenv("ZEPRIN_ACCURACY_DEBUG")) {
            const auto& t = sc.t[n];
            if (!c[n]->found || std::fabs(c[n]->posX - t.posX) > kWrongMatch ||
                std::fabs(c[n]->posY - t.posY) > kWrongMatch)
                std::printf(
                    "precise: template %d (%s): true %.3f %.3f, fine %d %d, found %d at %.3f %.3f, "
                    "score %.3f, explained %.3f, searched again %d, start %d %d: %s\n",
                    n + 1, test::shapeName(t.shape), t.posX, t.posY, s.fineX[n], s.fineY[n], c[n]->found, c[n]->posX,
                    c[n]->posY, c[n]->score, c[n]->explained, c[n]->searchedAgain, c[n]->x, c[n]->y,
                    c[n]->reason.c_str());
        }
    }
    return out;
}

#ifdef ZEPRIN_HAVE_OPENCV
// The peer an engineer would reach for: the masked normalised correlation over the whole image
// and a parabola through the peak and its neighbours in each direction.
std::array<Found, 2> opencvPeer(const Scene& sc) {
    // Builds an 8-bit picture with the channels in the order B, G, R. Image and template go
    // through the same conversion, row y to row y, so the peak that matchTemplate finds is already
    // in the coordinates of posX and posY.
    auto toMat = [](const Picture& p) {
        cv::Mat m(p.height, p.width, CV_8UC3);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const int k = p.at(x, y);
                m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<std::uint8_t>(p.B[k]), static_cast<std::uint8_t>(p.G[k]),
                                                  static_cast<std::uint8_t>(p.R[k]));
            }
        return m;
    };
    const cv::Mat image = toMat(sc.image);
    std::array<Found, 2> out;
    for (int n = 0; n < 2; ++n) {
        const Picture& t = sc.t[n].picture;
        const cv::Mat templ = toMat(t);
        cv::Mat mask(t.height, t.width, CV_8UC1);
        // 765 is 3 × 255, the value for a pixel with all three channels full. Such pure white
        // template pixels get mask 0 and take no part in the correlation; the others get 255.
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) mask.at<std::uint8_t>(y, x) = t.S[t.at(x, y)] >= 765 ? 0 : 255;
        cv::Mat score;
        cv::matchTemplate(image, templ, score, cv::TM_CCOEFF_NORMED, mask);
        // Where the normalisation divides zero by zero, as over a flat piece of the image, the
        // score is not a number. It becomes -1, the lowest correlation, so that it cannot be taken
        // for the peak.
        cv::patchNaNs(score, -1.0);
        cv::Point best;
        cv::minMaxLoc(score, nullptr, nullptr, nullptr, &best);
        // Offset of the top of the parabola through the scores at -1, 0 and +1. For 0.80, 0.90 and
        // 0.86, den is -0.14 and the offset 0.5 * -0.06 / -0.14 = 0.21, towards the higher
        // neighbour. If den is not negative the curve has no top, and the offset is 0.
        auto vertex = [](double l, double c, double r) {
            const double den = l - 2 * c + r;
            return den < 0 ? 0.5 * (l - r) / den : 0.0;
        };
        double fx = 0, fy = 0;
        // A peak on the border of the score map lacks a neighbour on one side, so it keeps its
        // whole-pixel position in that direction.
        if (best.x > 0 && best.x + 1 < score.cols)
            fx = vertex(score.at<float>(best.y, best.x - 1), score.at<float>(best.y, best.x),
                        score.at<float>(best.y, best.x + 1));
        if (best.y > 0 && best.y + 1 < score.rows)
            fy = vertex(score.at<float>(best.y - 1, best.x), score.at<float>(best.y, best.x),
                        score.at<float>(best.y + 1, best.x));
        // The peak is reported whatever its score, so a mark this method misses is counted as a
        // wrong match and not as a failure.
        out[n] = {true, best.x + fx, best.y + fy};
    }
    return out;
}
#endif

// ---------------------------------------------------------------------------------------
// Statistics.

struct Stat {
    // max holds the largest absolute error. The RMS is taken about zero and not about the mean, so
    // a constant offset counts as error in full.
    double sumSq = 0, max = 0;
    long n = 0;
    void add(double e) {
        sumSq += e * e;
        max = std::max(max, std::fabs(e));
        ++n;
    }
    double rms() const { return n ? std::sqrt(sumSq / static_cast<double>(n)) : 0.0; }
};

// method → group → errors.
class Table {
public:
    void add(const std::string& method, const std::string& group, double e) { m_stats[method][group].add(e); }
    // Files one error under several groups at once. The names in the list must differ, or the
    // error would count twice in one group.
    void addGroups(const std::string& method, const std::vector<std::string>& groups, double e) {
        for (const auto& g : groups) add(method, g, e);
    }
    // Looks up with find, because operator[] would create empty entries and cannot be used on a
    // const map. A null result means that nothing was recorded for this pair, and callers must
    // test for it.
    const Stat* get(const std::string& method, const std::string& group) const {
        const auto m = m_stats.find(method);
        if (m == m_stats.end()) return nullptr;
        const auto g = m->second.find(group);
        return g == m->second.end() ? nullptr : &g->second;
    }

    void print(const char* title, const std::vector<std::string>& methods,
               const std::vector<std::string>& groups) const {
        std::printf("\n%s\n%-16s", title, "");
        // Every column is 21 characters wide, counting the two leading spaces: the method name,
        // the three headings, the three figures and the lone dash all add up to this. A change to
        // one of these formats needs the same change in the others.
        for (const auto& m : methods) std::printf("  %-19s", m.c_str());
        std::printf("\n%-16s", "group");
        for (std::size_t i = 0; i < methods.size(); ++i) std::printf("  %6s %5s %6s", "n", "RMS", "max");
        std::printf("\n");
        for (const auto& g : groups) {
            // A row is left out when none of the methods has data for it, so callers may pass
            // groups that did not occur in this run.
            bool any = false;
            for (const auto& m : methods) any = any || get(m, g);
            if (!any) continue;
            std::printf("%-16s", g.c_str());
            for (const auto& m : methods) {
                const Stat* s = get(m, g);
                if (s)
                    std::printf("  %6ld %6.4f %5.3f", s->n, s->rms(), s->max);
                else
                    std::printf("  %19s", "-");
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<std::string, Stat>> m_stats;
};

// The format must hold exactly one conversion, and it must be one for a double; whole-number
// labels therefore use %.0f. Text beyond 63 characters is cut off.
std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// Rounds the fractional part to the nearest eighth. A position of 12.37 gives floor(2.96 + 0.5) /
// 8 = 0.375. One of 12.95 gives 8 / 8 = 1, which is the next whole pixel, and so goes to phase
// 0.000. The names must match those that runAccuracy makes from p / 8.0.
std::string phaseGroup(double pos) {
    const double f = pos - std::floor(pos);
    return fmt("phase %.3f", std::floor(f * 8 + 0.5) / 8 >= 1 ? 0.0 : std::floor(f * 8 + 0.5) / 8);
}

// Everything runScene gathers for runAccuracy to print. wrong and failed are keyed by method name,
// refused by a description of the outcome, and the two honesty maps by method and group joined
// with a bar, as in "precise 4/2|noise 2".
struct Accuracy {
    Table centres, displacement, references;
    std::map<std::string, long> wrong, failed;
    // Per noise level: sum of squared errors, sum of reported uncertainties, count.
    struct Honesty {
        double sumSq = 0, sumU = 0;
        // Counts coordinates, not templates: x and y each add one, to match the two squares and
        // the two uncertainties added with them.
        long n = 0;
    };
    std::map<std::string, Honesty> honesty, honestyDisplacement;
    std::map<std::string, long> refused;
    long scenes = 0;
};

// The methods compared: name → outcome per template for a scene.
struct MethodOutcome {
    // The name is the key into every table and map of Accuracy. runAccuracy looks the results up
    // by the same spelling, so a renamed method has to be renamed there as well.
    std::string name;
    std::array<Found, 2> found;
    bool hasUncertainty = false;
};

// Renders one scene and measures it with each method, then files the errors of the centres and of
// the displacement, and last those of the reference points. ws is the workspace inside rec, so the
// passes and the precise mode work with the same one.
void runScene(CImageProc& rec, SearchWorkspace& ws, const SceneConfig& cfg, Accuracy& acc) {
    const Scene sc = test::makeScene(cfg);
    ++acc.scenes;
    std::vector<MethodOutcome> outcomes;
    for (auto [Sp, Sp2] : {std::pair{4, 2}, std::pair{1, 1}}) {
        const std::string pitch = " " + std::to_string(Sp) + "/" + std::to_string(Sp2);
        const StandardRun s = standard(rec, sc, Sp, Sp2);
        // A mark counts as found when the fine best lies within one pixel of the rounded true
        // position in both directions: for a true x of 100.6, rounded to 101, the values 100 to
        // 102 are accepted.
        if (Sp == 4)
            for (int n = 0; n < 2; ++n)
                if (s.passed[n] && std::abs(s.fineX[n] - std::lround(sc.t[n].posX)) <= 1 &&
                    std::abs(s.fineY[n] - std::lround(sc.t[n].posY)) <= 1)
                    g_scores.add(true, s.score[n]);
        outcomes.push_back({"standard" + pitch, {s.t[0], s.t[1]}, false});
        // Must follow the standard run at the same pitches, since the precise mode starts from the
        // fine bests in s.
        outcomes.push_back({"precise" + pitch, precise(ws, sc, s), true});
    }
#ifdef ZEPRIN_HAVE_OPENCV
    outcomes.push_back({"OpenCV+parabola", opencvPeer(sc), false});
#endif
    const std::string kind = cfg.onWhite ? "on white" : "cut";
    const std::string blur = fmt("blur %.1f", cfg.blur), noise = fmt("noise %.0f", cfg.noise);
    if (std::getenv("ZEPRIN_ACCURACY_DEBUG"))
        std::printf("scene %ld: %s, %s + %s, blur %.1f, noise %.0f\n", acc.scenes, cfg.onWhite ? "on white" : "cut",
                    test::shapeName(cfg.shapes[0]), test::shapeName(cfg.shapes[1]), cfg.blur, cfg.noise);
    for (const MethodOutcome& m : outcomes) {
        bool bothRight = true;
        for (int n = 0; n < 2; ++n) {
            const test::SceneTemplate& t = sc.t[n];
            const Found& f = m.found[n];
            if (!f.ok) {
                ++acc.failed[m.name];
                bothRight = false;
                continue;
            }
            const double ex = f.x - t.posX, ey = f.y - t.posY;
            // Wrong matches are counted apart and kept out of the RMS, where a single one, many
            // pixels off, would hide the sub-pixel errors that the table is meant to show.
            if (std::fabs(ex) > kWrongMatch || std::fabs(ey) > kWrongMatch) {
                ++acc.wrong[m.name];
                bothRight = false;
                continue;
            }
            const std::vector<std::string> common = {"all", kind, test::shapeName(t.shape), blur, noise};
            acc.centres.addGroups(m.name, common, ex);
            acc.centres.addGroups(m.name, common, ey);
            // The phase goes by axis: an x error is filed under the phase of x and a y error under
            // that of y. One template can thus feed two different phase rows.
            acc.centres.add(m.name, phaseGroup(t.posX), ex);
            acc.centres.add(m.name, phaseGroup(t.posY), ey);
            if (m.hasUncertainty) {
                for (const std::string& g : {std::string("all"), noise}) {
                    auto& h = acc.honesty[m.name + "|" + g];
                    h.sumSq += ex * ex + ey * ey;
                    h.sumU += f.ux + f.uy;
                    h.n += 2;
                }
            }
        }
        // The displacement needs both centres, so a scene with a lost or wrong template adds
        // nothing here, though the centre of its other template was already recorded above.
        if (!bothRight) continue;
        // Measured displacement minus the true one, which is the difference of the two centre
        // errors: errors of 0.01 and -0.02 give -0.03. An offset common to both templates cancels
        // out.
        const double X = (m.found[1].x - m.found[0].x) - (sc.t[1].posX - sc.t[0].posX);
        const double Y = (m.found[1].y - m.found[0].y) - (sc.t[1].posY - sc.t[0].posY);
        for (const std::string& g : {std::string("all"), kind, blur, noise}) {
            acc.displacement.add(m.name, g, X);
            acc.displacement.add(m.name, g, Y);
        }
        if (m.hasUncertainty) {
            for (const std::string& g : {std::string("all"), noise}) {
                auto& h = acc.honestyDisplacement[m.name + "|" + g];
                h.sumSq += X * X + Y * Y;
                // The uncertainties of the two centres are combined as those of independent
                // errors, by the root of the sum of squares: 0.003 and 0.004 give 0.005.
                h.sumU += std::hypot(m.found[0].ux, m.found[1].ux) + std::hypot(m.found[0].uy, m.found[1].uy);
                h.n += 2;
            }
        }
    }

    // Reference points of both templates: the symmetry method through the record, and the
    // precise one. Their errors against the mark's true centre in the template.
    loadRecord(rec, sc, 4, 2);
    // These calls leave their results in the record's template offsets. The next standard() goes
    // through loadRecord, which sets them back to zero; without that they would shift the centres
    // of the next scene.
    rec.CalcTemplate1Offset();
    rec.CalcTemplate2Offset();
    const double symmetryTx[2] = {rec.Tx1, rec.Tx2}, symmetryTy[2] = {rec.Ty1, rec.Ty2};
    for (int n = 0; n < 2; ++n) {
        const test::SceneTemplate& t = sc.t[n];
        const PreciseReference p = preciseReferencePoint(t.picture.view());
        // A shape without a centre has no true reference point to compare with, so all that is
        // recorded is whether the precise method gave it one or refused.
        if (!test::hasCentre(t.shape)) {
            ++acc.refused[std::string(p.clearX && p.clearY ? "no centre, yet given one" : "no centre, refused")];
            continue;
        }
        // A refusal is counted, but the error of the symmetry method is still recorded below. The
        // two columns of the table can therefore rest on different numbers of marks.
        if (!(p.clearX && p.clearY)) ++acc.refused["centred mark refused"];
        // The group goes by the fractional part of the mark's x position alone; the y errors are
        // filed under it too.
        const std::string markPhase = fmt("mark at +%.2f", t.refX - std::floor(t.refX));
        std::vector<std::string> groups = {"all", kind, test::shapeName(t.shape), markPhase};
        if (!cfg.onWhite) groups.push_back(blur);
        if (!cfg.onWhite) groups.push_back(noise);
        acc.references.addGroups("symmetry method", groups, symmetryTx[n] - t.refX);
        acc.references.addGroups("symmetry method", groups, symmetryTy[n] - t.refY);
        if (p.clearX && p.clearY) {
            acc.references.addGroups("precise", groups, p.Tx - t.refX);
            acc.references.addGroups("precise", groups, p.Ty - t.refY);
        }
    }
}

// Marks on white found on textured, printed and shaded surfaces: the ink hides the surface,
// which the template does not hold. Standard and precise mode at pitches 4/2.
void runSurfaces(CImageProc& rec, SearchWorkspace& ws, bool quick) {
    struct Kind {
        test::Surface surface;
        double contrast;
    };
    // The contrast is the surface's standard deviation in grey levels. It appears in the group
    // name rounded to a whole number, so two entries for the same surface must differ by more than
    // rounding hides.
    const Kind kinds[] = {{test::Surface::Texture, 11}, {test::Surface::Texture, 22}, {test::Surface::Texture, 33},
                          {test::Surface::Printed, 11}, {test::Surface::Printed, 22}, {test::Surface::Gradient, 22},
                          {test::Surface::Gradient, 44}};
    constexpr double grid8[] = {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875};
    constexpr double grid4[] = {-0.5, -0.25, 0, 0.25};
    const std::vector<std::string> methods = {"standard 4/2", "precise 4/2"};
    Table centres;
    std::map<std::string, long> wrong, failed, refusedFound, scenesOf;
    std::map<std::string, Accuracy::Honesty> honesty;
    // Numbers the scenes and sets their noise, phases and seed. It advances in the loop header, so
    // scenes that the quick run skips use up a number too.
    unsigned index = 0;
    for (const Kind& kind : kinds)
        for (int s = 0; s < 6; ++s)
            for (double blur : kBlurs)
                for (int r = 0; r < (quick ? 1 : 2); ++r, ++index) {
                    // The quick run keeps half of the combinations, like the squares of one colour
                    // on a chessboard: shape 0 gets blur 0 and 1, shape 1 gets blur 0.5 and 1.5.
                    // Each shape and each blur still occurs, in 84 scenes instead of 336.
                    if (quick && (s + static_cast<int>(blur * 2)) % 2) continue;
                    SceneConfig c;
                    c.onWhite = true;
                    c.surface = kind.surface;
                    c.surfaceContrast = kind.contrast;
                    c.shapes[0] = test::kShapes[s];
                    c.shapes[1] = test::kShapes[(s + 1 + r) % 6];
                    c.blur = blur;
                    c.noise = kNoises[index % 3];
                    c.width = 320;
                    c.height = 240;
                    // The seeds start at 20000 here, at 1000 for the main scenes and at 5000 for
                    // the texture series, and the scenes of other marks below add 7777. These
                    // ranges do not overlap, and they move together when an offset is given.
                    c.seed = 20000 + index + g_seedOffset;
                    for (int n = 0; n < 2; ++n) {
                        // The factors 3 and 5 share no divisor with 8, so eight scenes in a row go
                        // through all eight phases, x and y in different orders. Scene 1 gives
                        // template 1 the x phase grid8[3] = 0.375 and template 2 grid8[8 % 8] = 0.
                        c.posPhase[n][0] = grid8[(index * 3 + n * 5) % 8];
                        c.posPhase[n][1] = grid8[(index * 5 + n * 3 + 1) % 8];
                        c.markPhase[n][0] = grid4[(index + n) % 4];
                        c.markPhase[n][1] = grid4[(index * 3 + n + 2) % 4];
                    }
                    const Scene sc = test::makeScene(c);
                    // The surface's name becomes part of the format string, so it must not contain
                    // a percent sign. The list of groups after the loops builds its names in the
                    // same way and has to stay in step.
                    const std::string group = fmt(std::string(test::surfaceName(kind.surface)).append(" %.0f").c_str(),
                                                  kind.contrast);
                    const std::string noise = fmt("noise %.0f", c.noise), blurGroup = fmt("blur %.1f", blur);
                    ++scenesOf[group];
                    const StandardRun st = standard(rec, sc, 4, 2);
                    const std::array<Found, 2> pr = precise(ws, sc, st);
                    for (int n = 0; n < 2; ++n)
                        if (st.passed[n] && std::abs(st.fineX[n] - std::lround(sc.t[n].posX)) <= 1 &&
                            std::abs(st.fineY[n] - std::lround(sc.t[n].posY)) <= 1)
                            g_scores.add(true, st.score[n]);
                    {
                        // Template 1 sought in a scene of other marks on the same kind of surface.
                        SceneConfig o = c;
                        // Steps of 2 and 4 in a cycle of six never lead back to s, so neither mark
                        // in this scene comes from the entry of kShapes that template 1 uses.
                        o.shapes[0] = test::kShapes[(s + 2) % 6];
                        o.shapes[1] = test::kShapes[(s + 4) % 6];
                        o.seed = c.seed + 7777;
                        Scene other = test::makeScene(o);
                        // Both templates of the other scene are replaced by the one that is absent
                        // from it. Only the outcome of the first chain is used.
                        other.t[0] = sc.t[0];
                        other.t[1] = sc.t[0];
                        const StandardRun a = standard(rec, other, 4, 2);
                        if (a.passed[0]) g_scores.add(false, a.score[0]);
                    }
                    // The standard measurement's centres are its fine bests plus the template
                    // offsets (0 here): the passes' own positions.
                    for (int m = 0; m < 2; ++m)
                        for (int n = 0; n < 2; ++n) {
                            const test::SceneTemplate& t = sc.t[n];
                            Found f;
                            if (m == 0) {
                                if (st.passed[n]) f = {true, static_cast<double>(n == 0 ? rec.Xc1 : rec.Xc2),
                                                       static_cast<double>(n == 0 ? rec.Yc1 : rec.Yc2)};
                            } else {
                                f = pr[n];
                            }
                            const std::string& name = methods[static_cast<std::size_t>(m)];
                            const bool standardNear = st.passed[n] &&
                                                      std::fabs((n == 0 ? rec.Xc1 : rec.Xc2) - t.posX) <= kWrongMatch &&
                                                      std::fabs((n == 0 ? rec.Yc1 : rec.Yc2) - t.posY) <= kWrongMatch;
                            if (!f.ok) {
                                ++failed[name];
                                if (m == 1 && standardNear) ++refusedFound[group];
                                continue;
                            }
                            const double ex = f.x - t.posX, ey = f.y - t.posY;
                            if (std::fabs(ex) > kWrongMatch || std::fabs(ey) > kWrongMatch) {
                                ++wrong[name];
                                continue;
                            }
                            for (const std::string& g : {std::string("all"), group, std::string(test::shapeName(t.shape)),
                                                         blurGroup, noise}) {
                                centres.add(name, g, ex);
                                centres.add(name, g, ey);
                            }
                            if (m == 1)
                                for (const std::string& g : {std::string("all"), noise}) {
                                    auto& h = honesty[g];
                                    h.sumSq += ex * ex + ey * ey;
                                    h.sumU += f.ux + f.uy;
                                    h.n += 2;
                                }
                        }
                }
    std::vector<std::string> groups = {"all"};
    for (const Kind& k : kinds) groups.push_back(fmt(std::string(test::surfaceName(k.surface)).append(" %.0f").c_str(), k.contrast));
    for (Shape s : test::kShapes) groups.push_back(test::shapeName(s));
    for (double b : kBlurs) groups.push_back(fmt("blur %.1f", b));
    for (double n : kNoises) groups.push_back(fmt("noise %.0f", n));
    long scenes = 0;
    for (const auto& [g, n] : scenesOf) scenes += n;
    std::printf("\nMarks on white found on surfaces that the ink hides (%ld scenes of 320 x 240; surface and\n"
                "its standard deviation in grey levels)", scenes);
    centres.print("", methods, groups);
    std::printf("\n  %-18s wrong %4ld   failed %4ld\n", methods[0].c_str(), wrong[methods[0]], failed[methods[0]]);
    std::printf("  %-18s wrong %4ld   failed %4ld\n", methods[1].c_str(), wrong[methods[1]], failed[methods[1]]);
    long refused = 0;
    for (const auto& [g, n] : refusedFound) refused += n;
    std::printf("  precise refusals where the standard search found the mark within 1 px: %ld\n", refused);
    std::printf("  uncertainty, observed RMS / mean reported:");
    for (const std::string g : {"all", "noise 0", "noise 2", "noise 5"}) {
        const auto& h = honesty[g];
        // The root mean square of the observed errors over the mean reported uncertainty: 0.012 px
        // observed against 0.010 px reported gives 1.20. Above 1 the mode claims to be better than
        // it is, below 1 worse.
        if (h.n) std::printf("  %s %.2f", g.c_str(), std::sqrt(h.sumSq / h.n) / (h.sumU / h.n));
    }
    std::printf("\n");
    std::fflush(stdout);
    // Without a single accepted precise centre there is no entry to read, and this target is then
    // missing from the list instead of being shown with a figure of 0.
    if (const Stat* all = centres.get(methods[1], "all")) target("marks on white on surfaces: centre RMS, px", all->rms(), 0, 0.015);
    target("marks on white on surfaces: refused where the search found them", static_cast<double>(refused), 0, 0);
    target("marks on white on surfaces: wrong matches", static_cast<double>(wrong[methods[1]]), 0, 0);
    for (const std::string g : {"noise 0", "noise 2", "noise 5"}) {
        const auto& h = honesty[g];
        if (h.n)
            target("marks on white on surfaces: observed / reported uncertainty, " + g,
                   std::sqrt(h.sumSq / h.n) / (h.sumU / h.n), 0.5, 2);
    }
}

// Runs the surfaces first and then, unless they alone were asked for, the main scenes and the
// texture series. Tables are printed as the parts finish; the scores and the targets are gathered
// on the way and printed at the end.
void runAccuracy(bool quick, bool surfacesOnly) {
    auto rec = std::make_unique<CImageProc>();
    rec->searchWork().options.threads = 1;
    // A reference into the record, so rec has to live as long as ws is used. The thread count set
    // above therefore holds for the precise mode as well as for the passes.
    SearchWorkspace& ws = rec->searchWork();
    runSurfaces(*rec, ws, quick);
    if (surfacesOnly) {
        g_scores.print();
        printTargets();
        return;
    }
    Accuracy acc;
    constexpr double grid8[] = {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875};
    constexpr double grid4[] = {-0.5, -0.25, 0, 0.25};
    const int repeats = quick ? 1 : 2;
    // Two template kinds, six shapes, four blurs and three noises make 144 scenes, or 288 with the
    // repeat of the full run. A repeat differs from its twin in the seed and the phases, since
    // both follow from index.
    unsigned index = 0;
    for (bool onWhite : {true, false})
        for (int s = 0; s < 6; ++s)
            for (double blur : kBlurs)
                for (double noise : kNoises)
                    for (int r = 0; r < repeats; ++r, ++index) {
                        SceneConfig c;
                        c.onWhite = onWhite;
                        c.shapes[0] = test::kShapes[s];
                        c.shapes[1] = test::kShapes[(s + 1) % 6];
                        c.blur = blur;
                        c.noise = noise;
                        c.seed = 1000 + index + g_seedOffset;
                        for (int n = 0; n < 2; ++n) {
                            c.posPhase[n][0] = grid8[(index * 3 + n * 5) % 8];
                            c.posPhase[n][1] = grid8[(index * 5 + n * 3 + 1) % 8];
                            c.markPhase[n][0] = grid4[(index + n) % 4];
                            c.markPhase[n][1] = grid4[(index * 3 + n + 2) % 4];
                        }
                        runScene(*rec, ws, c, acc);
                    }

    std::vector<std::string> methods = {"standard 4/2", "precise 4/2", "standard 1/1", "precise 1/1"};
#ifdef ZEPRIN_HAVE_OPENCV
    methods.push_back("OpenCV+parabola");
#endif
    std::vector<std::string> groups = {"all", "on white", "cut"};
    for (Shape s : test::kShapes) groups.push_back(test::shapeName(s));
    for (double b : kBlurs) groups.push_back(fmt("blur %.1f", b));
    for (double n : kNoises) groups.push_back(fmt("noise %.0f", n));
    for (int p = 0; p < 8; ++p) groups.push_back(fmt("phase %.3f", p / 8.0));

    std::printf(
        "Accuracy on %ld rendered scenes of 640 x 480 (two templates each; errors in pixels, x and y\n"
        "pooled; wrong matches, more than %.0f px off, left out of the RMS and counted below)\n",
        acc.scenes, kWrongMatch);
    acc.centres.print("Centres: template position", methods, groups);
    // The groups are written out here and must be spelled exactly as runScene makes them, "blur
    // 1.0" and not "blur 1".
    acc.displacement.print(
        "Displacement X, Y", methods,
        {"all", "on white", "cut", "blur 0.0", "blur 0.5", "blur 1.0", "blur 1.5", "noise 0", "noise 2", "noise 5"});
    std::vector<std::string> refGroups = {"all", "on white", "cut"};
    for (Shape s : test::kShapes)
        if (test::hasCentre(s)) refGroups.push_back(test::shapeName(s));
    for (double p : {0.0, 0.25, 0.5, 0.75}) refGroups.push_back(fmt("mark at +%.2f", p));
    for (double b : kBlurs) refGroups.push_back(fmt("blur %.1f", b));
    for (double n : kNoises) refGroups.push_back(fmt("noise %.0f", n));
    acc.references.print("Reference points (marks with a centre; blur and noise: cut templates only)",
                         {"symmetry method", "precise"}, refGroups);

    // The texture under a cut mark has no symmetry: how the reference points follow its contrast
    // (the marks' own contrast is about 110 grey levels).
    Table byTexture;
    for (double texture : {0.0, 5.5, 11.0, 22.0})
        for (int s = 0; s < 6; ++s)
            for (double blur : kBlurs) {
                SceneConfig c;
                c.onWhite = false;
                c.shapes[0] = test::kShapes[s];
                c.shapes[1] = test::kShapes[(s + 3) % 6];
                c.blur = blur;
                c.noise = 2;
                c.texture = texture;
                c.width = 320;
                c.height = 240;
                // The texture's contrast is left out of the seed, so the four contrasts use the
                // same seed for the same shape and blur, and the rows of the table differ by the
                // contrast. Shape 2 with blur 1.5 gives 5000 + 20 + 3 = 5023 before the offset.
                c.seed = 5000 + static_cast<unsigned>(s * 10 + blur * 2) + g_seedOffset;
                for (int n = 0; n < 2; ++n) {
                    c.markPhase[n][0] = grid4[(s + n) % 4];
                    c.markPhase[n][1] = grid4[(s * 3 + n + 1) % 4];
                }
                const Scene sc = test::makeScene(c);
                for (int n = 0; n < 2; ++n) {
                    const test::SceneTemplate& t = sc.t[n];
                    if (!test::hasCentre(t.shape)) continue;
                    const PreciseReference p = preciseReferencePoint(t.picture.view());
                    const std::string g = fmt("texture %4.1f", texture);
                    if (!(p.clearX && p.clearY)) {
                        // The zero is there to be counted: for the refused column the number n is
                        // the result, and its RMS and maximum carry no meaning.
                        byTexture.add("refused", g, 0);
                        continue;
                    }
                    byTexture.add("precise", g, p.Tx - t.refX);
                    byTexture.add("precise", g, p.Ty - t.refY);
                }
            }
    {
        Stat pooled;
        long refusedTexture = 0, marks = 0;
        for (double texture : {0.0, 5.5, 11.0, 22.0}) {
            const std::string g = fmt("texture %4.1f", texture);
            if (const Stat* st = byTexture.get("precise", g)) {
                // Adding up squares and counts gives the RMS over all the errors, with each
                // contrast weighted by its number of marks. An average of the four separate RMS
                // values would not do this.
                pooled.sumSq += st->sumSq;
                pooled.n += st->n;
                // An accepted mark added two errors, x and y, so it is half of n; a refused mark
                // added one entry. 40 errors and 1 refusal make 21 marks, a refused share of
                // 0.048.
                marks += st->n / 2;
            }
            if (const Stat* r = byTexture.get("refused", g)) {
                refusedTexture += r->n;
                marks += r->n;
            }
        }
        target("reference points cut from texture (contrast up to 22): RMS, px", pooled.rms(), 0, 0.05);
        target("reference points cut from texture: share refused", marks ? double(refusedTexture) / marks : 0, 0, 0.05);
    }
    // The width of 4 in the format pads small numbers, so the name for 5.5 has two spaces before
    // the number. Making the names with the same format as above keeps them equal.
    byTexture.print(
        "Reference points of cut templates by the texture's contrast (noise 2; refused: count)", {"precise", "refused"},
        {fmt("texture %4.1f", 0.0), fmt("texture %4.1f", 5.5), fmt("texture %4.1f", 11.0), fmt("texture %4.1f", 22.0)});

    std::printf("\nWrong matches (more than %.0f px off) and failed measurements, of %ld templates\n", kWrongMatch,
                2 * acc.scenes);
    for (const auto& m : methods)
        std::printf("  %-18s wrong %4ld   failed %4ld\n", m.c_str(), acc.wrong[m], acc.failed[m]);
    std::printf("\nReference points of the precise mode, refusals\n");
    for (const auto& [what, n] : acc.refused) std::printf("  %-28s %4ld\n", what.c_str(), n);

    g_scores.print();
    std::printf("\nUncertainty: observed RMS error / mean reported uncertainty (1 is honest)\n");
    std::printf("  %-14s %-10s %8s %8s %8s %10s\n", "method", "noise", "centres", "RMS", "mean u", "X, Y");
    for (const std::string m : {"precise 4/2", "precise 1/1"})
        for (const std::string g : {"all", "noise 0", "noise 2", "noise 5"}) {
            const auto& h = acc.honesty[m + "|" + g];
            const auto& d = acc.honestyDisplacement[m + "|" + g];
            if (h.n == 0) continue;
            const double rms = std::sqrt(h.sumSq / h.n), mu = h.sumU / h.n;
            // The displacement can lack data where the centres have some, because it needs both
            // templates right. The 1 then serves as a divisor, so that the column shows 0 and
            // nothing is divided by zero.
            const double drms = d.n ? std::sqrt(d.sumSq / d.n) : 0, dmu = d.n ? d.sumU / d.n : 1;
            std::printf("  %-14s %-10s %8.2f %8.4f %8.4f %10.2f\n", m.c_str(), g.c_str(), rms / mu, rms, mu,
                        drms / dmu);
        }
    // The targets for centres, displacement, wrong matches and uncertainty are judged at pitches
    // 4/2; the results at 1/1 are printed but have no target.
    if (const Stat* st = acc.centres.get("precise 4/2", "cut")) target("cut templates: centre RMS, px", st->rms(), 0, 0.010);
    if (const Stat* st = acc.centres.get("precise 4/2", "on white"))
        target("marks on white on plain white: centre RMS, px", st->rms(), 0, 0.040);
    if (const Stat* st = acc.displacement.get("precise 4/2", "all")) target("displacement X, Y: RMS, px", st->rms(), 0, 0.020);
    target("wrong matches", static_cast<double>(acc.wrong["precise 4/2"]), 0, 0);
    for (const std::string g : {"noise 0", "noise 2", "noise 5"}) {
        const auto& h = acc.honesty["precise 4/2|" + g];
        if (h.n) target("observed / reported uncertainty, " + g, std::sqrt(h.sumSq / h.n) / (h.sumU / h.n), 0.5, 2);
    }
    // Looking up a key that was never counted yields 0, so the target is met when no such mark
    // occurred.
    target("marks without a centre given one", static_cast<double>(acc.refused["no centre, yet given one"]), 0, 0);
    printTargets();
    std::printf("\n");
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------
// Cost: the standard measurement (six passes) and the precise one (the same passes, then the
// precise centres), one thread each. Cut templates at pitches 4/2; marks on white at 2/1, since
// at 4/2 the search loses this benchmark's small marks on white (the precise mode then searches
// again, first on pictures reduced four times: the fifth pair of cases shows what that costs).
// The texture case once more with two threads, in elapsed time: the precise mode then fits the
// two templates side by side.

struct CostCase {
    bool onWhite;
    int width, height, Sp, Sp2;
    // For marks on white: what the image shows them on (a textured surface fills in under the
    // mark at every step of the fit).
    test::Surface surface = test::Surface::White;
    int threads = 1;
    // The name identifies the case when benchmarks are registered and again when RatioReporter
    // looks up their times, so it must differ for every case. The last entry of kCostCases gives
    // "on-white-on-texture/640x480/pitch2-1/threads:2".
    std::string name() const {
        const std::string kind = !onWhite                              ? "cut/"
                                 : surface == test::Surface::Texture ? "on-white-on-texture/"
                                                                       : "on-white/";
        return kind + std::to_string(width) + "x" + std::to_string(height) + "/pitch" + std::to_string(Sp) + "-" +
               std::to_string(Sp2) + (threads > 1 ? "/threads:" + std::to_string(threads) : "");
    }
};

const CostCase kCostCases[] = {{false, 640, 480, 4, 2},
                               {false, 800, 600, 4, 2},
                               {true, 640, 480, 2, 1},
                               {true, 800, 600, 2, 1},
                               {true, 640, 480, 4, 2},
                               {true, 640, 480, 2, 1, test::Surface::Texture},
                               {true, 640, 480, 2, 1, test::Surface::Texture, 2}};

// Holds the scene and a loaded record for one cost case. All of it is made before the timed loop,
// so neither rendering nor loading enters the measured time.
struct CostFixture {
    std::unique_ptr<CImageProc> rec;
    Scene scene;
    explicit CostFixture(const CostCase& cc) : rec(std::make_unique<CImageProc>()) {
        SceneConfig c;
        c.onWhite = cc.onWhite;
        c.surface = cc.surface;
        c.shapes[0] = Shape::Ring;
        c.shapes[1] = Shape::Cross;
        c.blur = 1.0;
        c.noise = 2;
        c.width = cc.width;
        c.height = cc.height;
        c.posPhase[0][0] = 0.3;
        c.posPhase[0][1] = 0.6;
        c.posPhase[1][0] = 0.8;
        c.posPhase[1][1] = 0.1;
        scene = test::makeScene(c);
        rec->searchWork().options.threads = cc.threads;
        loadRecord(*rec, scene, cc.Sp, cc.Sp2);
        runPasses(*rec);  // plans and buffers made once, before the timing
    }
};

void costStandard(benchmark::State& state, const CostCase& cc) {
    CostFixture f(cc);
    // The passes run again and again on the same loaded record. DoNotOptimize keeps the compiler
    // from dropping a result that nothing reads.
    for (auto _ : state) benchmark::DoNotOptimize(runPasses(*f.rec));
}

void costPrecise(benchmark::State& state, const CostCase& cc) {
    CostFixture f(cc);
    CImageProc& rec = *f.rec;
    bool searchedAgain = false;
    for (auto _ : state) {
        // The passes are part of the timed loop, because the precise measurement is compared as a
        // whole with the standard one, and they supply its starting points.
        runPasses(rec);
        const PreciseMeasurement m =
            preciseMeasure(rec.searchWork(), f.scene.image.view(), f.scene.t[0].picture.view(),
                           f.scene.t[1].picture.view(), rec.Mxmax1_3, rec.Mymax1_3, rec.Mxmax2_3, rec.Mymax2_3, {});
        // A run marked with an error is passed over by RatioReporter, so a failed measurement does
        // not lead to a ratio.
        if (!m.ok) state.SkipWithError("the precise measurement failed");
        searchedAgain = m.c1.searchedAgain || m.c2.searchedAgain;
        benchmark::DoNotOptimize(m.X);
    }
    // The label is more than display: RatioReporter takes any label that is not empty as the sign
    // of a second search and allows a ratio of 3 instead of 2. Do not use it for other notes.
    state.SetLabel(searchedAgain ? "searched again" : "");
}

void costReference(benchmark::State& state, bool onWhite) {
    // The reference point is computed from the template picture alone; the pitches matter just for
    // the passes that the fixture runs once.
    CostFixture f({onWhite, 640, 480, 4, 2});
    for (auto _ : state) benchmark::DoNotOptimize(preciseReferencePoint(f.scene.t[0].picture.view()).Tx);
}

// Prints the usual console table and collects the times on the way. When all benchmarks are done,
// it pairs the precise and the standard run of each cost case and prints their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            // With repetitions, the first single run fills the entry and the median replaces it
            // later. Without repetitions there is no median, and the single run stands.
            if (median || (r.run_type == Run::RT_Iteration && !m_cpu.count(r.run_name.function_name))) {
                m_cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
                m_real[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
            if (!r.report_label.empty()) m_searchedAgain.insert(r.run_name.function_name);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        out << "\nPrecise / standard measurement, CPU time of the measuring thread (target: at most 2 where the\n"
               "search finds the marks, at most 3 where the precise mode searches again; with two threads, the\n"
               "elapsed time):\n";
        for (const CostCase& c : kCostCases) {
            const std::string a = "measure/precise/" + c.name(), b = "measure/standard/" + c.name();
            // A name filter on the command line can leave out one benchmark of a pair, and a
            // failed run leaves no time; such cases get no line.
            if (!m_cpu.count(a) || !m_cpu.count(b)) continue;
            // With more threads than the measuring one, the elapsed time.
            const auto& time = c.threads > 1 ? m_real : m_cpu;
            // Both times must be in the same unit for the ratio: 30 ms against 18 ms gives 1.67,
            // within the limit of 2 but needing no second search to be allowed more.
            const double ratio = time.at(a) / time.at(b), most = m_searchedAgain.count(a) ? 3 : 2;
            char line[160];
            if (c.threads > 1)
                std::snprintf(line, sizeof line, "  %-48s %6.2f  (elapsed; %.1f ms against %.1f)\n", c.name().c_str(),
                              ratio, time.at(a), time.at(b));
            else
                std::snprintf(line, sizeof line, "  %-48s %6.2f  (at most %.0f)  %s\n", c.name().c_str(), ratio, most,
                              ratio <= most ? "met" : "NOT MET");
            out << line;
        }
        out << "\n";
    }

private:
    std::map<std::string, double> m_cpu, m_real;
    std::set<std::string> m_searchedAgain;
};

void registerCost() {
    using benchmark::RegisterBenchmark;
    for (const CostCase& c : kCostCases) {
        // The lambda captures by value and so keeps its own copy of the case; it is called long
        // after this loop has ended. The prefixes before the name are the ones that Finalize looks
        // for.
        auto* standard = RegisterBenchmark(("measure/standard/" + c.name()).c_str(), [=](benchmark::State& s) {
            costStandard(s, c);
        });
        auto* precise = RegisterBenchmark(("measure/precise/" + c.name()).c_str(), [=](benchmark::State& s) {
            costPrecise(s, c);
        });
        for (auto* b : {standard, precise}) {
            // RatioReporter prints the elapsed times as milliseconds, so this unit and that text
            // belong together.
            b->Unit(benchmark::kMillisecond);
            // Makes the library choose the number of iterations by elapsed time, the same time
            // from which the ratio of these cases is taken.
            if (c.threads > 1) b->UseRealTime();
        }
    }
    for (bool onWhite : {true, false})
        RegisterBenchmark((std::string("reference-point/precise/") + (onWhite ? "on-white" : "cut")).c_str(),
                          [=](benchmark::State& s) { costReference(s, onWhite); })
            ->Unit(benchmark::kMillisecond);
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    // A line such as "model name : X" yields X: the search finds the colon, and 2 skips it and the
    // space after it. On systems without this file the stream does not open, the loop does not run
    // and the result is "unknown".
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

}  // namespace
}  // namespace zeprin::internal::bench

int main(int argc, char** argv) {
    bool quick = false, accuracy = true, surfacesOnly = false;
    std::vector<char*> rest;
    // Takes out this program's own options and leaves the rest, the program name included, to the
    // benchmark library. A --seed-offset without a number after it also lands in the rest and is
    // then rejected as unrecognised; one followed by text that is not a number counts as 0.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--no-accuracy") == 0)
            accuracy = false;
        else if (std::strcmp(argv[i], "--surfaces") == 0)
            surfacesOnly = true;
        else if (std::strcmp(argv[i], "--seed-offset") == 0 && i + 1 < argc)
            zeprin::internal::bench::g_seedOffset = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    // Initialize removes the options it knows and lowers n, so whatever is left after the program
    // name is unknown to both sides and ends the program before any long computation.
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    std::printf("CPU: %s\n", zeprin::internal::bench::cpuModel().c_str());
    if (accuracy) zeprin::internal::bench::runAccuracy(quick, surfacesOnly);
    // The cost benchmarks are registered and run in any case; --no-accuracy and --surfaces affect
    // the accuracy part alone.
    zeprin::internal::bench::registerCost();
    zeprin::internal::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
