/*
 * Checks the template search on small images whose right answer is known beforehand: exact copies,
 * changed contrast, white masks, ties and image borders. The fixture writes pixels and sizes
 * straight into a record, runs the coarse, medium and fine passes in that order and reads scores
 * back from the shared grid M1. Each later pass starts from the best position the one before it
 * left in the record, so the tests of the fine pass alone set the medium best by hand. Two tests
 * need no record and check the candidate ranges and the sub-pixel formula against worked numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "record/Search.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Fills the record's image planes and template-1 planes directly, with the slot headers the
// passes take the sizes from.
class SearchFixture : public ::testing::Test {
protected:
    void SetUp() override { rec = makeRecord(); }

    // Writes the w × h area and leaves the rest of the planes as it was; the slot size is what
    // tells the passes where the image ends. Can be called again within a test to repaint the
    // image.
    void image(int w, int h, const std::function<Bgr(int, int)>& px) {
        setSlotSize(rec->m_pbiImg, w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const Bgr c = px(x, y);
                const int i = x * kPlaneStride + y;
                rec->ImgB[i] = c.b;
                rec->ImgG[i] = c.g;
                rec->ImgR[i] = c.r;
                rec->ImgS[i] = static_cast<std::int16_t>(c.b + c.g + c.r);
            }
    }

    // A pixel of 255, 255, 255 gets the sum 765 in Tp1S, which takes it out of the scores.
    void template1(int w, int h, const std::function<Bgr(int, int)>& px) {
        setSlotSize(rec->m_pbiTp1, w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const Bgr c = px(x, y);
                const int i = x * kPlaneStride + y;
                rec->Tp1B[i] = c.b;
                rec->Tp1G[i] = c.g;
                rec->Tp1R[i] = c.r;
                rec->Tp1S[i] = static_cast<std::int16_t>(c.b + c.g + c.r);
            }
    }

    // Template 1 cut from the image at (x0, y0).
    void cutTemplate1(int x0, int y0, int w, int h) {
        // Reads the image planes back, so image() has to be called first. They hold values from 0
        // to 255 here, so the casts lose nothing.
        template1(w, h, [&](int x, int y) {
            const int i = (x0 + x) * kPlaneStride + (y0 + y);
            return Bgr{static_cast<std::uint8_t>(rec->ImgB[i]), static_cast<std::uint8_t>(rec->ImgG[i]),
                       static_cast<std::uint8_t>(rec->ImgR[i])};
        });
    }

    // Takes lattice indices, not pixels: at pitch 4, cell (10, 6) is the window at pixel (40, 24).
    // Read it before the medium pass, which writes to the same grid by pixel position.
    double coarseCell(int i, int j) const { return rec->M1[i * kPlaneStride + j]; }

    std::unique_ptr<CImageProc> rec;
};

TEST_F(SearchFixture, ExactCopyScoresOneAtItsLatticeCell) {
    image(96, 80, [](int x, int y) { return texture(x, y); });
    cutTemplate1(40, 24, 16, 12);
    ASSERT_TRUE(rec->CoarseMatch1());
    // The copy at (40, 24) lies on the lattice of pitch 4. The small tolerance allows for rounding
    // in the square root and the division.
    EXPECT_NEAR(coarseCell(10, 6), 1.0, 1e-12);
    EXPECT_EQ(rec->Mxmax1, 10);
    EXPECT_EQ(rec->Mymax1, 6);
    ASSERT_TRUE(rec->MediumMatch1());
    EXPECT_EQ(rec->Mxmax1_2, 40);
    EXPECT_EQ(rec->Mymax1_2, 24);
    ASSERT_TRUE(rec->FineMatch1());
    EXPECT_EQ(rec->Mxmax1_3, 40);
    EXPECT_EQ(rec->Mymax1_3, 24);
    // The neighbours of an exact copy rarely score alike, so the vertex moves off the whole pixel.
    // It cannot move further than half a pixel while the centre is the highest of the three.
    EXPECT_LT(std::fabs(rec->Xc1 - 40), 0.5);
    EXPECT_LT(std::fabs(rec->Yc1 - 24), 0.5);
}

TEST_F(SearchFixture, ContrastAndBrightnessChangesScoreOneInvertedContrastMinusOne) {
    // Window (8, 8): 2 × t + 10, window (24, 8): 255 − t; elsewhere texture.
    auto t = [](int x, int y) { return texture(x, y, 7); };
    // Dividing by 3 first caps the value at 85, so 2 × 85 + 10 = 180 still fits a byte. The
    // template holds the same v / 3, which makes the relation exactly linear: 200 becomes 66 in
    // the template and 142 in the image.
    auto scale = [](std::uint8_t v) { return static_cast<std::uint8_t>(2 * (v / 3) + 10); };
    image(40, 24, [&](int x, int y) {
        if (x >= 8 && x < 16 && y >= 8 && y < 16) {
            Bgr c = t(x - 8, y - 8);
            return Bgr{scale(c.b), scale(c.g), scale(c.r)};
        }
        if (x >= 24 && x < 32 && y >= 8 && y < 16) {
            Bgr c = t(x - 24, y - 8);
            return Bgr{static_cast<std::uint8_t>(255 - c.b / 3), static_cast<std::uint8_t>(255 - c.g / 3),
                       static_cast<std::uint8_t>(255 - c.r / 3)};
        }
        return texture(x, y, 99);
    });
    template1(8, 8, [&](int x, int y) {
        Bgr c = t(x, y);
        return Bgr{static_cast<std::uint8_t>(c.b / 3), static_cast<std::uint8_t>(c.g / 3), static_cast<std::uint8_t>(c.r / 3)};
    });
    ASSERT_TRUE(rec->CoarseMatch1());
    EXPECT_NEAR(coarseCell(2, 2), 1.0, 1e-12);
    // A negative score is stored in its cell but cannot become the best, which starts from zero.
    EXPECT_NEAR(coarseCell(6, 2), -1.0, 1e-12);
    EXPECT_EQ(rec->Mxmax1, 2);
    EXPECT_EQ(rec->Mymax1, 2);
}

TEST_F(SearchFixture, WhiteTemplatePixelsAreMaskedOut) {
    auto base = [](int x, int y) { return texture(x, y, 3); };
    image(48, 40, base);
    // A ring of pure white around the template's middle.
    template1(12, 10, [&](int x, int y) {
        // Leaves the middle 8 × 6 pixels, 48 of 120, to be counted.
        if (x < 2 || y < 2 || x > 9 || y > 7) return Bgr{255, 255, 255};
        return base(20 + x, 12 + y);
    });
    // At pitch 1 the lattice index equals the pixel position and no template pixel is passed over,
    // so the ring is tested in full.
    rec->Sp = 1;
    ASSERT_TRUE(rec->CoarseMatch1());
    const double before = coarseCell(20, 12);
    // Paint over what lies under the white ring at the best position: its score stays.
    image(48, 40, [&](int x, int y) {
        const int tx = x - 20, ty = y - 12;
        const bool underWhite = tx >= 0 && tx < 12 && ty >= 0 && ty < 10 && (tx < 2 || ty < 2 || tx > 9 || ty > 7);
        return underWhite ? Bgr{0, 0, 0} : base(x, y);
    });
    // Clears the first run's scores, so that the comparison below cannot succeed on a leftover
    // value.
    std::memset(rec->M1, 0, sizeof rec->M1);
    ASSERT_TRUE(rec->CoarseMatch1());
    // Exact equality is right here: masked pixels add nothing to the sums, so both runs compute
    // with the same numbers.
    EXPECT_EQ(coarseCell(20, 12), before) << "scores must not depend on masked pixels";
    EXPECT_EQ(rec->Mxmax1, 20);
    EXPECT_EQ(rec->Mymax1, 12);
}

TEST_F(SearchFixture, TemplateAsLargeAsTheImageHasOneCandidate) {
    image(10, 7, [](int x, int y) { return texture(x, y); });
    cutTemplate1(0, 0, 10, 7);
    // Column 0, row 1 of the grid. With image and template of equal size the one candidate is (0,
    // 0), so this cell has to survive the coarse pass.
    rec->M1[1] = 123.0;  // a neighbouring cell that no candidate owns
    ASSERT_TRUE(rec->CoarseMatch1());
    EXPECT_NEAR(coarseCell(0, 0), 1.0, 1e-12);
    EXPECT_EQ(rec->M1[1], 123.0);
    EXPECT_EQ(rec->Mxmax1, 0);
    EXPECT_EQ(rec->Mymax1, 0);
    ASSERT_TRUE(rec->MediumMatch1());
    ASSERT_TRUE(rec->FineMatch1());
    // No neighbour can be scored inside the image: no sub-pixel shift.
    EXPECT_EQ(rec->Xc1, 0.0);
    EXPECT_EQ(rec->Yc1, 0.0);
}

TEST_F(SearchFixture, TiesGoToTheSmallestRowThenTheSmallestColumn) {
    auto t = [](int x, int y) { return texture(x, y, 5); };
    // At pitch 8 these are cells (3, 2), (1, 2) and (2, 3). The first two share the smallest row
    // and (1, 2) has the smaller column, so it must win although it is not listed first.
    const std::pair<int, int> copies[] = {{24, 16}, {8, 16}, {16, 24}};
    image(40, 40, [&](int x, int y) {
        for (auto [cx, cy] : copies)
            if (x >= cx && x < cx + 6 && y >= cy && y < cy + 6) return t(x - cx, y - cy);
        return Bgr{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 6), 40};
    });
    template1(6, 6, t);
    rec->Sp = 8;
    ASSERT_TRUE(rec->CoarseMatch1());
    // Identical pixels give identical sums, so the tied scores are equal to the last bit and the
    // tie rule really decides.
    EXPECT_EQ(coarseCell(1, 2), coarseCell(3, 2));
    EXPECT_EQ(rec->Mxmax1, 1);
    EXPECT_EQ(rec->Mymax1, 2);
}

TEST_F(SearchFixture, NothingAboveZeroLeavesTheBestPositionsAlone) {
    image(20, 20, [](int x, int y) { return texture(x, y); });
    // Arbitrary marks that no candidate of this small image could produce, so any write to the
    // best position shows.
    rec->Mxmax1 = 77;
    rec->Mymax1 = 66;
    // All white: nothing counted. Uniform grey: the template has no variance.
    for (auto colour : {Bgr{255, 255, 255}, Bgr{90, 90, 90}}) {
        template1(5, 5, [&](int, int) { return colour; });
        EXPECT_FALSE(rec->CoarseMatch1());
        EXPECT_EQ(coarseCell(0, 0), 0.0);
        EXPECT_EQ(rec->Mxmax1, 77);
        EXPECT_EQ(rec->Mymax1, 66);
    }
}

TEST_F(SearchFixture, OneColourTemplateWithDifferentChannelsStillHasVariance) {
    image(20, 20, [](int x, int y) { return texture(x, y); });
    // The channels count as separate values: 10, 120 and 230 lie around a mean of 120, so the
    // variance is not zero even though the pixels are all the same.
    template1(4, 4, [](int, int) { return Bgr{10, 120, 230}; });
    EXPECT_TRUE(rec->CoarseMatch1());
}

TEST(SearchRanges, MediumAndFineCandidatesFollowThePitches) {
    struct Case {
        // A coarse lattice index, which mediumAxis multiplies by Sp; fineAxis below takes a pixel
        // position instead.
        std::int32_t best;
        int Sp, Sp2, img, tp;
        std::int64_t first, step, count;
    } cases[] = {
        {50, 4, 2, 640, 64, 196, 2, 5},    // 196, 198, 200, 202, 204
        {10, 5, 2, 640, 64, 45, 2, 6},     // lower end plus 0, 2, ..., 10
        {10, 5, 3, 640, 64, 45, 3, 4},     // lower end plus 0, 3, 6, 9: the upper end is not tried
        {0, 4, 2, 640, 64, 0, 2, 3},       // -4, -2 lie outside the image
        {144, 4, 2, 640, 64, 572, 2, 3},   // 578, 580 would leave the image (576 is the last)
        {0, 5, 3, 64, 64, 0, 3, 0},        // -5, -2, 1, 4: only 0 fits, and it is not a candidate
        {2, 2147483647, 1, 640, 64, 0, 1, 0},  // far beyond the image, without overflow
    };
    for (const auto& c : cases) {
        AxisRange r = mediumAxis(c.best, c.Sp, c.Sp2, c.img, c.tp);
        EXPECT_EQ(r.count, c.count) << "best " << c.best << " Sp " << c.Sp << " Sp2 " << c.Sp2;
        // An empty range is recognised by its count alone, so its first and step are not checked.
        if (c.count > 0) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.step, c.step);
        }
    }
    AxisRange fine = fineAxis(202, 2, 640, 64);
    EXPECT_EQ(fine.first, 200);
    EXPECT_EQ(fine.count, 5);
    // 1 - 2 = -1 falls outside the image, which leaves 0, 1, 2, 3.
    fine = fineAxis(1, 2, 640, 64);
    EXPECT_EQ(fine.first, 0);
    EXPECT_EQ(fine.count, 4);
    // (640 - 64) / 4 + 1 = 145 and (480 - 48) / 4 + 1 = 109; a template longer than the image
    // gives 0, not a negative count.
    EXPECT_EQ(coarseAxis(640, 64, 4).count, 145);
    EXPECT_EQ(coarseAxis(480, 48, 4).count, 109);
    EXPECT_EQ(coarseAxis(10, 11, 4).count, 0);
}

TEST(SubPixel, ParabolaVertexOrWholePixel) {
    // The position is 10 throughout. In the third row the half slope is 2 and the second
    // difference 3 - 14 + 7 = -4, hence +0.5. The fourth row is the second one shifted and scaled
    // to the size of real covariances, and the shift stays 1/6.
    struct Case {
        double L, C, R;
        bool have;
        double expected;
    } cases[] = {
        {5, 9, 5, true, 10.0},                  // L = R: no shift
        {0, 1, 0.5, true, 10.0 + 1.0 / 6.0},    // (0.5 × 0.5) / −1.5 = −1/6
        {3, 7, 7, true, 10.5},                  // R = C > L: halfway to the right neighbour
        {8e9, 9e9, 8.5e9, true, 10.0 + 1.0 / 6.0},
        {9, 9, 9, true, 10.0},                  // flat: no peak
        {9, 1, 9, true, 10.0},                  // a valley: no peak
        {0, 1, 0.5, false, 10.0},               // a neighbour could not be scored
    };
    for (const auto& c : cases)
        EXPECT_EQ(subPixel(10, c.L, c.C, c.R, c.have), c.expected) << c.L << " " << c.C << " " << c.R;
}

TEST_F(SearchFixture, FineBestOnTheWindowBorderScoresItsOutsideNeighbour) {
    image(60, 50, [](int x, int y) { return texture(x, y, 11); });
    cutTemplate1(20, 20, 10, 8);
    rec->Tx1 = 4.5;
    rec->Ty1 = 3.5;
    // A medium best two pixels off puts the true position on the fine window's right border.
    rec->Mxmax1_2 = 18;
    rec->Mymax1_2 = 20;
    rec->M1[21 * kPlaneStride + 20] = 1e30;  // stale: must be replaced, not read
    ASSERT_TRUE(rec->FineMatch1());
    ASSERT_EQ(rec->Mxmax1_3, 20);
    const TemplateRefs t = templateRefs(*rec, 1);
    const double R = fineScoreAt(*rec, t, 21, 20);
    EXPECT_EQ(rec->M1[21 * kPlaneStride + 20], R);
    // Column 19 comes from the fine window and 21 from the extra scoring. The offset is added
    // after the refinement, as in the pass, so the results can be compared exactly.
    const double expected =
        subPixel(20, rec->M1[19 * kPlaneStride + 20], rec->M1[20 * kPlaneStride + 20], R, true) + 4.5;
    EXPECT_EQ(rec->Xc1, expected);
    EXPECT_LT(std::fabs(rec->Xc1 - 24.5), 0.5);
}

TEST_F(SearchFixture, NeighbourOutsideTheImageGivesNoShift) {
    image(30, 30, [](int x, int y) { return texture(x, y, 4); });
    // Cut at column 0, so the best has no left neighbour at -1. Xc1 must then be the whole
    // position 0 plus the offset of 0.25.
    cutTemplate1(0, 5, 8, 8);
    rec->Tx1 = 0.25;
    rec->Mxmax1_2 = 0;
    rec->Mymax1_2 = 5;
    ASSERT_TRUE(rec->FineMatch1());
    ASSERT_EQ(rec->Mxmax1_3, 0);
    EXPECT_EQ(rec->Xc1, 0.25);
}

}  // namespace
}  // namespace zeprin::test
