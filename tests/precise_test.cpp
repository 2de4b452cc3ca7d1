#include "engine/Precise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Passes.h"
#include "engine/PreciseFit.h"
#include "engine/PreciseSymmetry.h"
#include "engine/SearchWorkspace.h"
#include "engine/WeightedSum.h"
#include "support/RenderedMarks.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Rendered scenes small enough for a test: both templates in a 240 × 140 image.
Scene scene(bool onWhite, Shape shape, double blur, double noise, double phaseX, double phaseY, double markX,
            double markY, unsigned seed) {
    SceneConfig c;
    c.onWhite = onWhite;
    c.shapes[0] = shape;
    c.shapes[1] = shape == Shape::Disc ? Shape::Cross : Shape::Disc;
    c.blur = blur;
    c.noise = noise;
    c.width = 240;
    c.height = 140;
    c.seed = seed;
    for (int n = 0; n < 2; ++n) {
        c.posPhase[n][0] = phaseX;
        c.posPhase[n][1] = phaseY;
        c.markPhase[n][0] = markX;
        c.markPhase[n][1] = markY;
    }
    return makeScene(c);
}

struct CentreCase {
    bool onWhite;
    Shape shape;
    double blur, noise;
    double phaseX, phaseY;  // sub-pixel part of the template's position in the image
    double markX, markY;    // of the mark's centre in the template
};

std::string name(const CentreCase& c) {
    return std::string(c.onWhite ? "on white, " : "cut, ") + shapeName(c.shape) + ", blur " + std::to_string(c.blur) +
           ", noise " + std::to_string(c.noise) + ", phase " + std::to_string(c.phaseX) + " " +
           std::to_string(c.phaseY);
}

// Phases across the pixel, every shape, both kinds. The benchmark's figures are 0.006 px RMS on
// white and 0.009 cut (targets 0.040 and 0.010); here each case must stay within 0.02 px and
// the table's RMS within 0.01.
const CentreCase kCentreCases[] = {
    {true, Shape::Cross, 0.0, 0, 0.0, 0.0, 0.0, 0.0},         {true, Shape::Cross, 1.0, 2, 0.25, 0.75, -0.25, 0.0},
    {true, Shape::Disc, 0.5, 2, 0.5, 0.125, 0.25, -0.5},      {true, Shape::Ring, 1.5, 1, 0.875, 0.5, -0.5, 0.25},
    {true, Shape::Box, 0.0, 2, 0.375, 0.625, 0.0, -0.25},     {true, Shape::L, 1.0, 0, 0.625, 0.25, 0.25, 0.25},
    {true, Shape::Letter, 0.5, 1, 0.125, 0.875, -0.25, -0.5}, {false, Shape::Cross, 0.5, 1, 0.75, 0.375, 0.0, 0.0},
    {false, Shape::Disc, 0.0, 2, 0.25, 0.5, -0.25, 0.25},     {false, Shape::Ring, 1.0, 0, 0.5, 0.75, 0.25, -0.25},
    {false, Shape::Box, 1.5, 1, 0.125, 0.0, -0.5, 0.0},       {false, Shape::L, 0.5, 2, 0.875, 0.625, 0.0, 0.25},
    {false, Shape::Letter, 0.0, 1, 0.375, 0.25, 0.25, -0.5},
};

TEST(PreciseCentre, RenderedMarksWithinAHundredthOfAPixel) {
    SearchWorkspace ws;
    ws.options.threads = 1;
    double sumSq = 0;
    int n = 0;
    unsigned seed = 11;
    for (const CentreCase& c : kCentreCases) {
        const Scene sc = scene(c.onWhite, c.shape, c.blur, c.noise, c.phaseX, c.phaseY, c.markX, c.markY, seed++);
        const SceneTemplate& t = sc.t[0];
        // The search's fine best may lie a pixel off the nearest one.
        const auto x = static_cast<std::int32_t>(std::lround(t.posX)) + 1;
        const auto y = static_cast<std::int32_t>(std::lround(t.posY)) - 1;
        const PreciseCentre p = preciseCentre(ws, sc.image.view(), t.picture.view(), x, y);
        ASSERT_TRUE(p.found) << name(c) << ": " << p.reason;
        EXPECT_FALSE(p.searchedAgain) << name(c);
        EXPECT_EQ(p.onWhite, c.onWhite) << name(c);
        EXPECT_NEAR(p.posX, t.posX, 0.02) << name(c);
        EXPECT_NEAR(p.posY, t.posY, 0.02) << name(c);
        EXPECT_GT(p.uX, 0) << name(c);
        EXPECT_GT(p.uY, 0) << name(c);
        sumSq += (p.posX - t.posX) * (p.posX - t.posX) + (p.posY - t.posY) * (p.posY - t.posY);
        n += 2;
    }
    EXPECT_LT(std::sqrt(sumSq / n), 0.01);
}

// Marks drawn on white found where their ink hides a textured, printed or shaded surface that
// the template does not hold (the benchmark's figures by surface: 0.010 to 0.021 px RMS; its
// worst single marks, blurred 1-1.5 px on the strongest texture, reach 0.07): each of these
// within 0.02 px, the table's RMS within 0.015.
struct SurfaceCase {
    Surface surface;
    double contrast;
    Shape shape;
    double blur, noise;
};

const SurfaceCase kSurfaceCases[] = {
    {Surface::Texture, 11, Shape::Ring, 0.5, 2},   {Surface::Texture, 22, Shape::Disc, 1.0, 2},
    {Surface::Printed, 11, Shape::Box, 0.0, 1},    {Surface::Gradient, 44, Shape::Cross, 1.5, 2},
    {Surface::Gradient, 22, Shape::Letter, 1.0, 0},
};

TEST(PreciseCentre, MarksOnWhiteFoundOnSurfacesTheirInkHides) {
    SearchWorkspace ws;
    ws.options.threads = 1;
    unsigned seed = 40;
    double sumSq = 0;
    int n = 0;
    for (const SurfaceCase& c : kSurfaceCases) {
        SceneConfig cfg;
        cfg.surface = c.surface;
        cfg.surfaceContrast = c.contrast;
        cfg.shapes[0] = c.shape;
        cfg.blur = c.blur;
        cfg.noise = c.noise;
        cfg.width = 240;
        cfg.height = 140;
        cfg.seed = seed++;
        cfg.posPhase[0][0] = 0.3;
        cfg.posPhase[0][1] = 0.7;
        cfg.markPhase[0][0] = 0.25;
        const Scene sc = makeScene(cfg);
        const SceneTemplate& t = sc.t[0];
        const std::string what = std::string(surfaceName(c.surface)) + " " + std::to_string(c.contrast) + ", " +
                                 shapeName(c.shape) + ", blur " + std::to_string(c.blur);
        const PreciseCentre p = preciseCentre(ws, sc.image.view(), t.picture.view(),
                                              static_cast<std::int32_t>(std::lround(t.posX)),
                                              static_cast<std::int32_t>(std::lround(t.posY)));
        ASSERT_TRUE(p.found) << what << ": " << p.reason;
        EXPECT_NEAR(p.posX, t.posX, 0.02) << what;
        EXPECT_NEAR(p.posY, t.posY, 0.02) << what;
        EXPECT_GT(p.uX, 0) << what;
        sumSq += (p.posX - t.posX) * (p.posX - t.posX) + (p.posY - t.posY) * (p.posY - t.posY);
        n += 2;
    }
    EXPECT_LT(std::sqrt(sumSq / n), 0.015);
}

// A template cut from a noise-free picture fits it exactly: the figure still is not 0.
TEST(PreciseCentre, ATemplateCutFromItsOwnPictureHasAnUncertainty) {
    SearchWorkspace ws;
    ws.options.threads = 1;
    const Scene sc = scene(false, Shape::Ring, 0.0, 0, 0.0, 0.0, 0.0, 0.0, 9);
    const SceneTemplate& t = sc.t[0];
    const auto x = static_cast<int>(std::lround(t.posX)), y = static_cast<int>(std::lround(t.posY));
    const Picture own = sc.image.crop(x, y, t.picture.width, t.picture.height);
    const PreciseCentre p = preciseCentre(ws, sc.image.view(), own.view(), x, y);
    ASSERT_TRUE(p.found) << p.reason;
    EXPECT_NEAR(p.posX, x, 1e-3);
    EXPECT_NEAR(p.posY, y, 1e-3);
    EXPECT_GT(p.uX, 1e-4);
    EXPECT_GT(p.uY, 1e-4);
}

TEST(PreciseCentre, ALostMarkIsFoundAgainAndItsScoreWasLow) {
    SearchWorkspace ws;
    ws.options.threads = 1;
    const Scene sc = scene(true, Shape::Cross, 1.0, 2, 0.3, 0.6, 0.0, 0.0, 5);
    const SceneTemplate& t = sc.t[0];
    // A fine best where only white lies under the template (the image's bottom right corner).
    const std::int32_t lostX = sc.image.width - t.picture.width, lostY = 0;
    SearchWorkspace check;
    EXPECT_LT(correlationAt(check, sc.image.view(), t.picture.view(), lostX, lostY), 0.5);
    const PreciseCentre p = preciseCentre(ws, sc.image.view(), t.picture.view(), lostX, lostY);
    ASSERT_TRUE(p.found) << p.reason;
    EXPECT_TRUE(p.searchedAgain);
    EXPECT_NEAR(p.posX, t.posX, 0.02);
    EXPECT_NEAR(p.posY, t.posY, 0.02);
    EXPECT_GT(p.score, 0.5);
}

TEST(PreciseCentre, AMarkThatIsNotThereIsNotFound) {
    SearchWorkspace ws;
    ws.options.threads = 1;
    const Scene sc = scene(true, Shape::Ring, 0.5, 2, 0.0, 0.0, 0.0, 0.0, 6);
    Picture blank(sc.image.width, sc.image.height);
    for (int x = 0; x < blank.width; ++x)
        for (int y = 0; y < blank.height; ++y) blank.set(x, y, 200 + (x * 7 + y * 3) % 11, 201, 199);
    const PreciseCentre p = preciseCentre(ws, blank.view(), sc.t[0].picture.view(), 10, 10);
    EXPECT_FALSE(p.found);
    EXPECT_FALSE(p.reason.empty());
}

TEST(PreciseMeasure, DisplacementAndItsUncertaintyFromBothCentres) {
    SearchWorkspace ws;
    ws.options.threads = 1;
    const Scene sc = scene(false, Shape::Box, 1.0, 2, 0.2, 0.7, 0.0, 0.0, 7);
    PreciseParameters p;
    p.Tx1 = 10;
    p.Ty1 = 11;
    p.Tx2 = 12.5;
    p.Ty2 = 13;
    p.Kx = 2;
    p.Ky = -0.5;
    p.Ox = 1;
    p.Oy = 3;
    const auto at = [](double v) { return static_cast<std::int32_t>(std::lround(v)); };
    const PreciseMeasurement m =
        preciseMeasure(ws, sc.image.view(), sc.t[0].picture.view(), sc.t[1].picture.view(), at(sc.t[0].posX),
                       at(sc.t[0].posY), at(sc.t[1].posX), at(sc.t[1].posY), p);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.Xc1, m.c1.posX + 10);
    EXPECT_EQ(m.Yc2, m.c2.posY + 13);
    EXPECT_EQ(m.X, m.Xc2 - m.Xc1);
    EXPECT_EQ(m.DX2, m.X * 2 + 1);
    EXPECT_EQ(m.DY2, m.Y * -0.5 + 3);
    EXPECT_NEAR(m.X, (sc.t[1].posX + 12.5) - (sc.t[0].posX + 10), 0.03);
    EXPECT_EQ(m.uX, std::hypot(m.c1.uX, m.c2.uX));
    EXPECT_EQ(m.uDY2, 0.5 * m.uY);
}

// With two threads the templates are fitted side by side, the second in a workspace of its own:
// the numbers are one thread's, where both marks are found in place and where the second is
// lost and searched for again (twice, the second time in the kept workspace), and the caller's
// thread setting is left as it was.
TEST(PreciseMeasure, TwoThreadsGiveOneThreadsNumbers) {
    SceneConfig c;
    c.onWhite = true;
    c.surface = Surface::Texture;
    c.surfaceContrast = 22;
    c.shapes[0] = Shape::Ring;
    c.shapes[1] = Shape::Cross;
    c.blur = 1.0;
    c.noise = 2;
    c.width = 240;
    c.height = 140;
    c.seed = 41;
    c.posPhase[0][0] = 0.3;
    c.posPhase[1][1] = 0.6;
    const Scene sc = makeScene(c);
    const auto at = [](double v) { return static_cast<std::int32_t>(std::lround(v)); };
    const std::int32_t lostX = sc.image.width - sc.t[1].picture.width;
    struct Start {
        const char* what;
        std::int32_t x2, y2;
    };
    const Start starts[] = {{"found in place", at(sc.t[1].posX), at(sc.t[1].posY)}, {"second lost", lostX, 0}};
    SearchWorkspace one, two;
    one.options.threads = 1;
    two.options.threads = 2;
    for (int pass = 0; pass < 2; ++pass)
        for (const Start& s : starts) {
            auto measure = [&](SearchWorkspace& ws) {
                return preciseMeasure(ws, sc.image.view(), sc.t[0].picture.view(), sc.t[1].picture.view(),
                                      at(sc.t[0].posX), at(sc.t[0].posY), s.x2, s.y2, {});
            };
            const PreciseMeasurement a = measure(one), b = measure(two);
            ASSERT_TRUE(a.ok) << s.what;
            ASSERT_TRUE(b.ok) << s.what;
            EXPECT_EQ(a.c2.searchedAgain, s.x2 == lostX) << s.what;
            EXPECT_EQ(b.c2.searchedAgain, a.c2.searchedAgain) << s.what;
            EXPECT_EQ(b.Xc1, a.Xc1) << s.what;
            EXPECT_EQ(b.Yc1, a.Yc1) << s.what;
            EXPECT_EQ(b.Xc2, a.Xc2) << s.what;
            EXPECT_EQ(b.Yc2, a.Yc2) << s.what;
            EXPECT_EQ(b.uX, a.uX) << s.what;
            EXPECT_EQ(b.uY, a.uY) << s.what;
            EXPECT_EQ(b.c2.score, a.c2.score) << s.what;
            EXPECT_EQ(two.options.threads, 2) << s.what;
        }
}

// The reported uncertainty follows the noise: more noise, a larger one, and never nothing.
TEST(PreciseFit, UncertaintyGrowsWithTheNoise) {
    double u[2];
    const double noises[2] = {1, 5};
    for (int i = 0; i < 2; ++i) {
        const Scene sc = scene(false, Shape::Ring, 1.0, noises[i], 0.4, 0.1, 0.0, 0.0, 8);
        FitRequest rq;
        rq.picture = sc.image.view();
        rq.tmpl = sc.t[0].picture.view();
        rq.x = std::lround(sc.t[0].posX);
        rq.y = std::lround(sc.t[0].posY);
        const FitResult f = fitTemplate(rq);
        ASSERT_TRUE(f.ok);
        u[i] = std::hypot(f.ux, f.uy);
        EXPECT_GT(f.uxNoise, 0);
        EXPECT_GT(f.explained, 0.9);
    }
    EXPECT_GT(u[1], 2 * u[0]);
    EXPECT_LT(u[1], 0.05);
}

TEST(PreciseFit, AFlatTemplateFixesNoPosition) {
    Picture flat(30, 30), image(80, 80);
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 30; ++y) flat.set(x, y, 90, 100, 110);
    for (int x = 0; x < 80; ++x)
        for (int y = 0; y < 80; ++y) image.set(x, y, (x * 13) % 200, (y * 7) % 200, 50);
    FitRequest rq;
    rq.picture = image.view();
    rq.tmpl = flat.view();
    rq.x = 20;
    rq.y = 20;
    EXPECT_FALSE(fitTemplate(rq).ok);
}

// A thread's fits work in the memory of its last one: a fit after others, larger and smaller,
// on other templates and pictures, gives to the bit what the same fit gives on a thread of its
// own.
struct SequenceCase {
    bool onWhite;
    Surface surface;
    Shape shape;
    int margin;  // template border around the mark
    bool fitBlur;
    double highPass;
    unsigned seed;
};

const SequenceCase kSequenceCases[] = {
    {true, Surface::Texture, Shape::Ring, 14, true, 0, 71},  {false, Surface::White, Shape::Letter, 24, false, 0, 72},
    {true, Surface::Printed, Shape::Box, 8, true, 0, 73},    {false, Surface::White, Shape::Cross, 6, false, 4, 74},
    {true, Surface::White, Shape::Disc, 3, false, 0, 75},    {false, Surface::White, Shape::Disc, 3, true, 0, 76},
};

TEST(PreciseFit, FitsInSequenceOnOneThreadGiveTheNumbersOfFitsOnTheirOwn) {
    struct Fitted {
        Scene scene;
        FitRequest rq;
    };
    std::vector<Fitted> cases;
    for (const SequenceCase& c : kSequenceCases) {
        SceneConfig cfg;
        cfg.onWhite = c.onWhite;
        cfg.surface = c.surface;
        cfg.shapes[0] = c.shape;
        cfg.whiteMargin = cfg.cutMargin = c.margin;
        cfg.blur = 0.7;
        cfg.noise = 2;
        cfg.width = 240;
        cfg.height = 140;
        cfg.seed = c.seed;
        cfg.posPhase[0][0] = 0.35;
        cfg.posPhase[0][1] = 0.6;
        cases.push_back({makeScene(cfg), {}});
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        FitRequest& rq = cases[k].rq;
        const SceneTemplate& t = cases[k].scene.t[0];
        rq.picture = cases[k].scene.image.view();
        rq.tmpl = t.picture.view();
        rq.x = std::lround(t.posX);
        rq.y = std::lround(t.posY);
        rq.onWhite = kSequenceCases[k].onWhite;
        rq.fitBlur = kSequenceCases[k].fitBlur;
        rq.highPass = kSequenceCases[k].highPass;
    }
    auto onThread = [](const std::function<void()>& work) { std::thread(work).join(); };
    std::vector<FitResult> alone(cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) onThread([&] { alone[k] = fitTemplate(cases[k].rq); });
    // Largest first, then the smaller ones in the larger's memory, then all once more after the
    // smallest.
    std::vector<FitResult> after(2 * cases.size());
    onThread([&] {
        for (std::size_t k = 0; k < after.size(); ++k) after[k] = fitTemplate(cases[k % cases.size()].rq);
    });
    for (std::size_t k = 0; k < after.size(); ++k) {
        const FitResult &a = alone[k % cases.size()], &b = after[k];
        const std::string what = "case " + std::to_string(k % cases.size()) + (k < cases.size() ? "" : ", again");
        EXPECT_TRUE(a.ok) << what;
        EXPECT_EQ(a.ok, b.ok) << what;
        EXPECT_EQ(a.samples, b.samples) << what;
        EXPECT_EQ(a.iterations, b.iterations) << what;
        for (double FitResult::*f : {&FitResult::dx, &FitResult::dy, &FitResult::ux, &FitResult::uy, &FitResult::uxNoise,
                                     &FitResult::uyNoise, &FitResult::uxModel, &FitResult::uyModel, &FitResult::blur,
                                     &FitResult::gain, &FitResult::offset, &FitResult::rms, &FitResult::explained})
            EXPECT_EQ(std::memcmp(&(a.*f), &(b.*f), sizeof(double)), 0) << what << ": " << a.*f << " against " << b.*f;
    }
}

struct ReferenceCase {
    Shape shape;
    double markX, markY;
    double blur;  // of the picture the cut template comes from
    bool onWhite;
};

// Marks centred anywhere within a pixel: on white within 0.02 px, cut from a texture of a
// fifth of the mark's contrast within 0.05 px (the texture under the mark has no symmetry;
// these two come within 0.02, the benchmark shows the spread over many textures).
const ReferenceCase kReferenceCases[] = {
    {Shape::Cross, 0.0, 0.0, 0, true},    {Shape::Disc, 0.25, -0.5, 0, true},  {Shape::Ring, -0.5, 0.25, 0, true},
    {Shape::Box, -0.25, 0.0, 0, true},    {Shape::Letter, 0.5, 0.25, 0, true}, {Shape::Ring, 0.25, 0.0, 1.0, false},
    {Shape::Box, -0.5, 0.25, 0.5, false},
};

TEST(PreciseReference, CentresOfSymmetricMarksAtAnyPhase) {
    unsigned seed = 31;
    for (const ReferenceCase& c : kReferenceCases) {
        const Scene sc = scene(c.onWhite, c.shape, c.blur, c.onWhite ? 0 : 1, 0, 0, c.markX, c.markY, seed++);
        const SceneTemplate& t = sc.t[0];
        const PreciseReference r = preciseReferencePoint(t.picture.view());
        const std::string what = std::string(shapeName(c.shape)) + (c.onWhite ? " on white" : " cut");
        ASSERT_TRUE(r.clearX && r.clearY) << what << ": " << r.reason;
        const double bound = c.onWhite ? 0.02 : 0.05;
        EXPECT_NEAR(r.Tx, t.refX, bound) << what;
        EXPECT_NEAR(r.Ty, t.refY, bound) << what;
        // A mark drawn on white at a whole or half pixel is its own reflection exactly.
        if (!c.onWhite) {
            EXPECT_GT(r.uTx, 0) << what;
        }
    }
}

// A hollow box of thin, blurred strokes cut from a texture of a fifth of its contrast: within
// the mark's neighbourhood the texture's lumps draw its reflection 2.6 px aside (the centre
// then 1.3 px off, with an uncertainty of 0.66); over the whole template they average out.
TEST(PreciseReference, ThinStrokesOnStrongTextureKeepTheirCentre) {
    SceneConfig c;
    c.onWhite = false;
    c.shapes[0] = Shape::Box;
    c.shapes[1] = Shape::Cross;
    c.blur = 1.5;
    c.noise = 2;
    c.texture = 22;
    c.width = 320;
    c.height = 240;
    c.seed = 5033;
    c.markPhase[0][0] = 0.25;
    c.markPhase[0][1] = 0;
    const Scene sc = makeScene(c);
    const SceneTemplate& t = sc.t[0];
    const PreciseReference r = preciseReferencePoint(t.picture.view());
    ASSERT_TRUE(r.clearX && r.clearY) << r.reason;
    EXPECT_NEAR(r.Tx, t.refX, 0.2);
    EXPECT_NEAR(r.Ty, t.refY, 0.2);
}

TEST(PreciseReference, AnLHasNoCentre) {
    const Scene sc = scene(true, Shape::L, 0, 0, 0, 0, 0.25, 0, 41);
    const PreciseReference r = preciseReferencePoint(sc.t[0].picture.view());
    EXPECT_FALSE(r.clearX && r.clearY);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_LT(r.pointSymmetry, 0.6);
}

// A template of one colour all over has no centre to find.
TEST(PreciseReference, AFlatTemplateIsRefused) {
    Picture flat(21, 17);
    for (int x = 0; x < 21; ++x)
        for (int y = 0; y < 17; ++y) flat.set(x, y, 40, 40, 40);
    const PreciseReference r = preciseReferencePoint(flat.view());
    EXPECT_FALSE(r.clearX);
    EXPECT_FALSE(r.clearY);
    EXPECT_EQ(r.Tx, 10);
    EXPECT_EQ(r.Ty, 8);
}

// The filters' sums give the same numbers at every vector width, ragged lengths included.
TEST(PreciseFit, WeightedSumsAreTheSameAtEveryWidth) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-300, 300);
    for (const int n : {1, 4, 5, 8, 13, 37}) {
        for (const int shift : {0, 1}) {
            const int taps = 9;
            std::vector<std::vector<float>> columns(taps, std::vector<float>(64));
            std::vector<const float*> in;
            for (auto& c : columns) {
                for (float& v : c) v = value(rng);
                in.push_back(c.data());
            }
            std::vector<float> w(taps);
            for (float& v : w) v = value(rng) / 1000;
            std::vector<float> four(48, 0), eight(48, 0);
            weightedSum4(four.data(), in.data(), w.data(), taps, shift, n);
            weightedSum8(eight.data(), in.data(), w.data(), taps, shift, n);
            EXPECT_EQ(four, eight) << "n " << n << ", shift " << shift;
        }
    }
}

}  // namespace
}  // namespace zeprin::test
