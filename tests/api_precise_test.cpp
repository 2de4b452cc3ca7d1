/*
 * Checks the measuring calls against synthetic scenes whose mark positions and reference points
 * are known. A scene is rendered from a shape pair, blur, noise and seed, its pictures are
 * converted to library images, and the results are compared with the positions stored in that same
 * scene. The tests cover centres, displacement and uncertainties, a mark the standard search
 * loses, refusal by minimum score, and template reference points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/RenderedMarks.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Packs the separate colour planes into B, G, R triples with no row padding, so the stride is
// width * 3. In a picture 240 wide, pixel (2, 1) starts at byte (240 + 2) * 3 = 726. The size_t
// casts keep the size and index products out of int arithmetic.
Image toImage(const Picture& p) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int k = p.at(x, y);
            std::uint8_t* px = &bgr[(static_cast<std::size_t>(y) * p.width + x) * 3];
            px[0] = static_cast<std::uint8_t>(p.B[k]);
            px[1] = static_cast<std::uint8_t>(p.G[k]);
            px[2] = static_cast<std::uint8_t>(p.R[k]);
        }
    return Image::fromBgr(p.width, p.height, bgr.data(), p.width * 3, true);
}

// Keeps the scene beside its images because the tests read the expected positions from it.
struct Rendered {
    Scene scene;
    Image image, t1, t2;
};

Rendered rendered(bool onWhite, Shape s1, Shape s2, double blur, double noise, unsigned seed) {
    SceneConfig c;
    c.onWhite = onWhite;
    c.shapes[0] = s1;
    c.shapes[1] = s2;
    c.blur = blur;
    c.noise = noise;
    c.width = 240;
    c.height = 140;
    c.seed = seed;
    c.posPhase[0][0] = 0.25;
    c.posPhase[0][1] = 0.625;
    c.posPhase[1][0] = 0.875;
    c.posPhase[1][1] = 0.5;
    c.markPhase[0][0] = 0.25;
    c.markPhase[1][1] = -0.5;
    // The scene has to exist first: the three images start empty and are then converted from its
    // pictures.
    Rendered r{makeScene(c), {}, {}, {}};
    r.image = toImage(r.scene.image);
    r.t1 = toImage(r.scene.t[0].picture);
    r.t2 = toImage(r.scene.t[1].picture);
    return r;
}

TEST(ApiPrecise, CentresDisplacementAndUncertainties) {
    for (bool onWhite : {true, false}) {
        const Rendered r = rendered(onWhite, Shape::Ring, Shape::Letter, 1.0, 2, 3);
        Parameters p;
        // Unequal offsets, scale and shift make a swapped axis or a missed term show up. Template
        // 2 keeps the default offsets, so its centre is expected at the scene position itself.
        p.Tx1 = 3;
        p.Ty1 = -2;
        p.Kx = 2;
        p.Oy = 1;
        Workspace ws;
        MeasureOptions o;
        o.precise = true;
        o.threads = 1;
        const Measurement m = ws.measure(r.image, r.t1, r.t2, p, o);
        const SceneTemplate* t = r.scene.t;
        EXPECT_NEAR(m.Xc1, t[0].posX + 3, 0.02);
        EXPECT_NEAR(m.Yc1, t[0].posY - 2, 0.02);
        EXPECT_NEAR(m.Xc2, t[1].posX, 0.02);
        EXPECT_NEAR(m.Yc2, t[1].posY, 0.02);
        EXPECT_EQ(m.X, m.Xc2 - m.Xc1);
        EXPECT_EQ(m.DX2, m.X * 2);
        EXPECT_EQ(m.DY2, m.Y + 1);
        ASSERT_TRUE(m.uncertainty.has_value());
        EXPECT_GT(m.uncertainty->Xc1, 0);
        // The two centre uncertainties combine as a root sum of squares, then scale with Kx: 0.03
        // and 0.04 would give 0.05 for X and 0.1 for DX2.
        EXPECT_EQ(m.uncertainty->X, std::hypot(m.uncertainty->Xc1, m.uncertainty->Xc2));
        EXPECT_EQ(m.uncertainty->DX2, 2 * m.uncertainty->X);
        EXPECT_GT(m.score1, 0.5);

        // The standard measurement of the same images (where its search finds both marks)
        // has no uncertainty, and the same passes.
        o.precise = false;
        const auto s = ws.tryMeasure(r.image, r.t1, r.t2, p, o);
        if (s) {
            EXPECT_FALSE(s->uncertainty.has_value());
            EXPECT_EQ(s->Mxmax1_3, m.Mxmax1_3);
        }
    }
}

// A ring on white that the pitch-4 lattice misses: the search reports template 1 far from its
// mark, with a low score, which --min-score refuses; the precise mode finds the mark.
TEST(ApiPrecise, ALostMarkScoresLowAndIsFoundAgain) {
    const Rendered r = rendered(true, Shape::Ring, Shape::Box, 0.0, 0, 4);
    Workspace ws;
    MeasureOptions o;
    o.threads = 1;
    const Measurement lost = ws.measure(r.image, r.t1, r.t2, Parameters{}, o);
    // Guards the premise: unless the two axis errors add up to more than 5 pixels, the mark was
    // not lost and the remaining checks would prove nothing.
    ASSERT_GT(std::fabs(lost.Xc1 - r.scene.t[0].posX) + std::fabs(lost.Yc1 - r.scene.t[0].posY), 5)
        << "the case should make the search lose the mark";
    EXPECT_LT(lost.score1, 0.3);
    o.minScore = 0.5;
    const auto refused = ws.tryMeasure(r.image, r.t1, r.t2, Parameters{}, o);
    ASSERT_FALSE(refused);
    // rfind with position 0 tests for a prefix, so any score printed as 0.1 followed by further
    // digits matches.
    EXPECT_EQ(refused.error.rfind("template 1 scores 0.1", 0), 0u) << refused.error;

    // minScore is still 0.5 here, so the precise result has to pass the threshold that refused the
    // standard search.
    o.precise = true;
    const Measurement m = ws.measure(r.image, r.t1, r.t2, Parameters{}, o);
    EXPECT_NEAR(m.Xc1, r.scene.t[0].posX, 0.02);
    EXPECT_NEAR(m.Yc1, r.scene.t[0].posY, 0.02);
    EXPECT_GT(m.score1, 0.8);
}

TEST(ApiPrecise, MinScoreRefusesAWeakMatch) {
    const Rendered r = rendered(true, Shape::Disc, Shape::Box, 1.5, 2, 5);
    Workspace ws;
    MeasureOptions o;
    o.precise = true;
    // A threshold this close to 1 turns down even a correct match on a blurred, noisy scene.
    o.minScore = 0.9999;
    const auto m = ws.tryMeasure(r.image, r.t1, r.t2, Parameters{}, o);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error.rfind("template 1 scores ", 0), 0u) << m.error;
}

TEST(ApiPrecise, ReferencePoints) {
    const Rendered r = rendered(true, Shape::Disc, Shape::L, 0.0, 0, 6);
    Workspace ws;
    const TemplateOffset o1 = ws.templateOffset(r.t1, 1, {}, true);
    EXPECT_TRUE(o1.clearX && o1.clearY);
    EXPECT_NEAR(o1.Tx, r.scene.t[0].refX, 0.02);
    EXPECT_NEAR(o1.Ty, r.scene.t[0].refY, 0.02);
    const TemplateOffset o2 = ws.templateOffset(r.t2, 2, {}, true);
    // Passes as soon as one axis is reported as not clear; the other may still be clear.
    EXPECT_FALSE(o2.clearX && o2.clearY) << "an L has no centre";
    // Without the precise mode, the symmetry method's whole-pixel candidates.
    const TemplateOffset s1 = ws.templateOffset(r.t1, 1);
    EXPECT_EQ(s1.uTx, 0);
}

}  // namespace
}  // namespace zeprin::test
