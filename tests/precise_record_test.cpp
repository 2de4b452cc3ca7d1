// The record in the precise mode: "画像処理" and "テンプレート設定" with the precise centres and
// reference points, and the record back to its own numbers when the mode is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "formats/Messages.h"
#include "support/RenderedMarks.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

std::string writePicture(const TempDir& dir, const std::string& name, const Picture& p) {
    auto u8 = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    return writeBitmap24(dir, name, p.width, p.height, [&](int x, int y) {
        const int k = p.at(x, y);
        return Bgr{u8(p.B[k]), u8(p.G[k]), u8(p.R[k])};
    });
}

struct RecordCase {
    const char* name;
    bool onWhite;
    Shape shape;
    double blur, noise, phaseX, phaseY, markX, markY;
    bool standardFinds;  // the thin cross on white is lost by the passes at pitches 4/2
};

// A rendered scene written as bitmaps, and a record whose parameters hold the marks' true
// reference points.
class PreciseRecord : public ::testing::Test {
protected:
    void load(const RecordCase& c, unsigned seed) {
        SceneConfig sc;
        sc.onWhite = c.onWhite;
        sc.shapes[0] = c.shape;
        sc.shapes[1] = c.shape == Shape::Disc ? Shape::Cross : Shape::Disc;
        sc.blur = c.blur;
        sc.noise = c.noise;
        sc.width = 240;
        sc.height = 140;
        sc.seed = seed;
        for (int n = 0; n < 2; ++n) {
            sc.posPhase[n][0] = c.phaseX;
            sc.posPhase[n][1] = c.phaseY;
            sc.markPhase[n][0] = c.markX;
            sc.markPhase[n][1] = c.markY;
        }
        scene = makeScene(sc);
        image = writePicture(dir, "image.bmp", scene.image);
        t1 = writePicture(dir, "t1.bmp", scene.t[0].picture);
        t2 = writePicture(dir, "t2.bmp", scene.t[1].picture);
    }

    std::unique_ptr<CImageProc> record(bool precise) {
        auto rec = makeRecord(&prompts);
        rec->m_bDiagOut = 0;
        rec->m_bPrecise = precise;
        rec->m_strTemp1Path = t1;
        rec->m_strTemp2Path = t2;
        rec->Tx1 = scene.t[0].refX;
        rec->Ty1 = scene.t[0].refY;
        rec->Tx2 = scene.t[1].refX;
        rec->Ty2 = scene.t[1].refY;
        rec->Kx = 2.5;
        rec->Ky = -1.5;
        rec->Ox = rec->Oy = 0;
        rec->Sp = 4;
        rec->Sp2 = 2;
        return rec;
    }

    void measure(CImageProc& rec) {
        prompts.files.push_back(image);
        rec.ProcessImage();
    }

    double trueXc(int n) const { return scene.t[n].posX + scene.t[n].refX; }
    double trueYc(int n) const { return scene.t[n].posY + scene.t[n].refY; }

    TempDir dir;
    ScriptedPrompts prompts;
    Scene scene;
    std::string image, t1, t2;
};

const RecordCase kCases[] = {
    {"cross on white", true, Shape::Cross, 1.0, 2, 0.25, 0.75, 0.25, -0.5, false},
    {"ring on white", true, Shape::Ring, 0.5, 1, 0.5, 0.125, 0.0, 0.25, true},
    {"box cut", false, Shape::Box, 1.0, 2, 0.875, 0.375, 0.0, 0.0, true},
    {"letter cut", false, Shape::Letter, 0.5, 1, 0.125, 0.5, 0.0, 0.0, true},
};

TEST_F(PreciseRecord, MeasuresToAHundredthAndOffGivesTheRecordsOwnNumbers) {
    unsigned seed = 21;
    for (const RecordCase& c : kCases) {
        SCOPED_TRACE(c.name);
        load(c, seed++);
        auto standard = record(false);
        measure(*standard);
        EXPECT_FALSE(standard->m_precise.has_value());
        if (c.standardFinds) {
            ASSERT_EQ(standard->m_nDispMode, 3) << prompts.log.back();
        } else {
            EXPECT_EQ(standard->m_nDispMode, 0);
            EXPECT_EQ(prompts.messages().back(), msg::templateNotFound(1, "中マッチング"));
        }

        // The same record measures precisely (a mark the passes lost is searched for again),
        // then once more with the mode off: that measurement is the standard one to the last
        // bit.
        auto rec = record(true);
        measure(*rec);
        ASSERT_EQ(rec->m_nDispMode, 3) << (prompts.messages().empty() ? "" : prompts.messages().back());
        ASSERT_TRUE(rec->m_precise.has_value());
        const CImageProc::PreciseResult p = *rec->m_precise;
        EXPECT_NEAR(rec->Xc1, trueXc(0), 0.02);
        EXPECT_NEAR(rec->Yc1, trueYc(0), 0.02);
        EXPECT_NEAR(rec->Xc2, trueXc(1), 0.02);
        EXPECT_NEAR(rec->Yc2, trueYc(1), 0.02);
        EXPECT_EQ(rec->X, rec->Xc2 - rec->Xc1);
        EXPECT_EQ(rec->DX2, rec->X * 2.5 + 0.0);
        EXPECT_EQ(rec->DY2, rec->Y * -1.5 + 0.0);
        // A sharp template against a blurred image correlates less than perfectly.
        EXPECT_GT(p.score1, 0.7);
        EXPECT_GT(p.score2, 0.7);
        EXPECT_GT(p.uDX2, 0);
        EXPECT_NEAR(p.uDX2, 2.5 * p.uX, 1e-12);
        EXPECT_NEAR(p.uDY2, 1.5 * p.uY, 1e-12);
        rec->m_bPrecise = false;
        measure(*rec);
        EXPECT_FALSE(rec->m_precise.has_value());
        if (!c.standardFinds) continue;
        EXPECT_EQ(rec->Mxmax1_3, standard->Mxmax1_3);
        EXPECT_EQ(rec->Mymax2_3, standard->Mymax2_3);
        const double CImageProc::*fields[] = {&CImageProc::Xc1, &CImageProc::Yc1, &CImageProc::Xc2, &CImageProc::Yc2,
                                              &CImageProc::X,   &CImageProc::Y,   &CImageProc::DX2, &CImageProc::DY2};
        for (auto f : fields) EXPECT_EQ((*rec).*f, (*standard).*f);
    }
}

// The image dialog cancelled: the view keeps showing the last result, its precise line too.
TEST_F(PreciseRecord, ACancelledMeasurementKeepsThePreciseResult) {
    load(kCases[1], 25);
    auto rec = record(true);
    measure(*rec);
    ASSERT_TRUE(rec->m_precise.has_value());
    const double dx2 = rec->DX2, u = rec->m_precise->uDX2;
    rec->ProcessImage();  // no file for the dialog: cancelled
    EXPECT_EQ(rec->m_nDispMode, 3);
    EXPECT_EQ(rec->DX2, dx2);
    ASSERT_TRUE(rec->m_precise.has_value());
    EXPECT_EQ(rec->m_precise->uDX2, u);
}

TEST_F(PreciseRecord, AMarkThatIsNotThereStopsWithAMessageAndNoResult) {
    load(kCases[0], 31);
    // Template 2 is a mark the image does not hold.
    SceneConfig other;
    other.shapes[0] = Shape::L;
    other.width = 240;
    other.height = 140;
    t2 = writePicture(dir, "absent.bmp", makeScene(other).t[0].picture);
    auto rec = record(true);
    rec->Xc1 = 7.0;
    rec->m_nDispMode = 1;
    measure(*rec);
    EXPECT_EQ(rec->m_nDispMode, 1);
    EXPECT_FALSE(rec->m_precise.has_value());
    ASSERT_FALSE(prompts.messages().empty());
    EXPECT_EQ(prompts.messages().back(), msg::templateNotFoundPrecise(2));
}

TEST_F(PreciseRecord, TemplateSettingFindsSubPixelCentresAndSaysWhereThereIsNone) {
    load(kCases[0], 41);
    auto rec = record(true);
    prompts.files = {t1, t2};
    rec->SetTemplates();
    EXPECT_NEAR(rec->Tx1, scene.t[0].refX, 0.05);
    EXPECT_NEAR(rec->Ty1, scene.t[0].refY, 0.05);
    EXPECT_NEAR(rec->Tx2, scene.t[1].refX, 0.05);
    EXPECT_NEAR(rec->Ty2, scene.t[1].refY, 0.05);
    EXPECT_EQ(prompts.messages(), (std::vector<std::string>{msg::kChooseTemplate1, msg::kChooseTemplate2}));
    EXPECT_EQ(prompts.log.back(), "edit");

    // An L has no centre: a direction without a clear axis gets the record's message.
    SceneConfig l;
    l.shapes[0] = Shape::L;
    l.width = 240;
    l.height = 140;
    const std::string lPath = writePicture(dir, "l.bmp", makeScene(l).t[0].picture);
    prompts.log.clear();
    prompts.files = {lPath, t2};
    rec->SetTemplates();
    const std::vector<std::string> m = prompts.messages();
    ASSERT_GE(m.size(), 3u);
    for (std::size_t i = 2; i < m.size(); ++i)
        EXPECT_EQ(m[i].rfind("テンプレート1には", 0), 0u) << m[i];
    EXPECT_NE(m[2].find("方向の明確な対称軸がありません。T"), std::string::npos) << m[2];
}

// A reference point's own uncertainty counts in its centre's while the offsets are the ones
// the precise template setting found; an offset typed in afterwards has none known.
TEST_F(PreciseRecord, TheReferencePointsUncertaintyCountsWhileItsOffsetsStand) {
    load(kCases[2], 43);
    auto rec = record(true);
    prompts.files = {t1, t2};
    rec->SetTemplates();
    const CImageProc::PreciseOffset o = rec->m_preciseOffset[0];
    ASSERT_TRUE(o.set);
    ASSERT_GT(o.uTx, 0);
    ASSERT_GT(o.uTy, 0);
    measure(*rec);
    ASSERT_TRUE(rec->m_precise.has_value());
    const CImageProc::PreciseResult withOffsets = *rec->m_precise;

    rec->Tx1 = o.Tx + 0.5;
    measure(*rec);
    ASSERT_TRUE(rec->m_precise.has_value());
    const CImageProc::PreciseResult typed = *rec->m_precise;
    EXPECT_NEAR(withOffsets.uXc1, std::hypot(typed.uXc1, o.uTx), 1e-12);
    EXPECT_NEAR(withOffsets.uYc1, std::hypot(typed.uYc1, o.uTy), 1e-12);
    EXPECT_LT(typed.uXc1, withOffsets.uXc1);
    // Template 2's offsets stand, and so does their part.
    EXPECT_EQ(typed.uXc2, withOffsets.uXc2);
}

}  // namespace
}  // namespace zeprin::test
