#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/Messages.h"
#include "record/Drawing.h"
#include "support/RecordingCanvas.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// A record whose image slot holds a width × height bitmap read the way "bitmap入力" reads it;
// its results stand for a measurement of that picture.
std::unique_ptr<CImageProc> recordWithImage(ScriptedPrompts& prompts, const TempDir& dir, int width, int height) {
    auto rec = makeRecord(&prompts);
    prompts.files.push_back(writeBitmap24(dir, "image.bmp", width, height, [](int x, int y) { return texture(x, y); }));
    rec->ReadDisplayBitmap();
    EXPECT_NE(rec->m_pbiImg, nullptr);
    rec->m_bResultOfImage = true;
    return rec;
}

class DrawResultTest : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec = recordWithImage(prompts, dir, 640, 480);
    static constexpr int cx = 232, cy = 339;  // Xc1 232.67, Yc1 141.5 on a 640 × 480 image

    void SetUp() override {
        rec->Xc1 = 232.67;
        rec->Yc1 = 141.5;
    }

    std::vector<std::string> draw() {
        RecordingCanvas dc;
        rec->DrawResult(dc);
        return dc.log;
    }
};

TEST_F(DrawResultTest, DrawsImageTextCrossAndRedLineInOrder) {
    rec->X = 3.0;
    rec->Y = 4.0;
    rec->DX2 = 3.5;
    rec->DY2 = -12.25;
    const std::vector<std::string> expected = {
        "bitmap 640 x 480 (921600 bytes)",
        "text 10,30 DX2=3.500000μm  DY2=-12.250000μm",
        "move 0,339",
        "line 700,339",
        "move 232,0",
        "line 232,500",
        "move 232,339",
        "pen 5 255,0,0",
        "line 235,335",
        "pop",
    };
    EXPECT_EQ(draw(), expected);
}

TEST_F(DrawResultTest, PreciseResultAddsItsLineUnderTheResultLine) {
    rec->DX2 = 3.5;
    rec->DY2 = -12.25;
    rec->m_precise = CImageProc::PreciseResult{0.99871, 0.5, 0, 0, 0, 0, 0, 0, 0.01234, 0.00056};
    const std::vector<std::string> log = draw();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], "text 10,30 DX2=3.500000μm  DY2=-12.250000μm");
    EXPECT_EQ(log[2], "text 10,50 一致度1=0.9987  一致度2=0.5000  σDX2=0.0123μm  σDY2=0.0006μm");
    EXPECT_EQ(log[3], "move 0,339");
}

TEST_F(DrawResultTest, AWarningGoesInRedUnderTheResultAndThePreciseLine) {
    rec->DX2 = 3.5;
    rec->DY2 = -12.25;
    const std::string result = "text 10,30 DX2=3.500000μm  DY2=-12.250000μm";
    const std::string precise = "text 10,50 一致度1=0.9987  一致度2=0.2900  σDX2=0.0123μm  σDY2=0.0006μm";
    struct Case {
        bool precise;
        std::string warning;
        std::vector<std::string> lines;  // what follows the picture, up to the cross
    } cases[] = {
        {false, "", {result}},
        {false, "警告: 一", {result, "text colour 255,0,0", "text 10,50 警告: 一", "text colour 0,0,0"}},
        {true, "警告: 一", {result, precise, "text colour 255,0,0", "text 10,70 警告: 一", "text colour 0,0,0"}},
        {true, "警告: 一\n警告: 二",
         {result, precise, "text colour 255,0,0", "text 10,70 警告: 一", "text 10,90 警告: 二", "text colour 0,0,0"}},
    };
    for (const Case& c : cases) {
        rec->m_precise.reset();
        if (c.precise) rec->m_precise = CImageProc::PreciseResult{0.99871, 0.29, 0, 0, 0, 0, 0, 0, 0.01234, 0.00056};
        rec->m_strWarning = c.warning;
        std::vector<std::string> log = draw();
        ASSERT_GT(log.size(), c.lines.size() + 1);
        EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 1 + static_cast<std::ptrdiff_t>(c.lines.size())),
                  c.lines)
            << c.warning;
        EXPECT_EQ(log[c.lines.size() + 1], "move 0,339") << c.warning;
    }
}

// A picture read after the last result (shown, or read by a measurement that then stopped)
// is drawn alone: its result is not that one.
TEST_F(DrawResultTest, AResultIsNeverDrawnOverAnotherPicture) {
    rec->DX2 = 3.5;
    prompts.files.push_back(writeBitmap24(dir, "other.bmp", 320, 240, [](int x, int y) { return texture(y, x); }));
    rec->ReadDisplayBitmap();
    EXPECT_EQ(rec->m_strImagePath, dir.file("other.bmp"));
    EXPECT_EQ(draw(), std::vector<std::string>{"bitmap 320 x 240 (230400 bytes)"});
    // A picture that cannot be shown leaves the slot, and the result with it, as they were.
    rec->m_bResultOfImage = true;
    prompts.files.push_back(dir.file("missing.bmp"));
    rec->ReadDisplayBitmap();
    EXPECT_EQ(draw().size(), 10u);
}

TEST_F(DrawResultTest, EndPointFollowsTheEnlargementRule) {
    const struct {
        double X, Y, MR, DM;
        int dx, dy;  // end point relative to (cx, cy), y upwards
    } cases[] = {
        {3.0, 4.0, 5.0, 40.0, 3, 4},             // 25 > 25 is false: true size
        {3.0, 3.75, 5.0, 40.0, 120, 150},        // 25 > 23.0625: enlarged
        {-0.3125, 0.125, 5.0, 40.0, -12, 5},     // trunc(-12.5) is -12, towards zero
        {0.0, 0.0, 5.0, 40.0, 0, 0},             // the end point is the centre itself
        {0.9, -0.9, 0.0, 40.0, 0, 0},            // MR 0: always true size
        {1.0, 0.5, 5.0, -40.0, -40, -20},        // negative DM points away
        {-7.9, 8.9, 5.0, 40.0, -7, 8},           // true size truncates towards zero too
    };
    for (const auto& c : cases) {
        rec->X = c.X;
        rec->Y = c.Y;
        rec->MR = c.MR;
        rec->DM = c.DM;
        const auto log = draw();
        ASSERT_EQ(log.size(), 10u);
        EXPECT_EQ(log[8], "line " + RecordingCanvas::xy(cx + c.dx, cy - c.dy))
            << "X " << c.X << " Y " << c.Y << " MR " << c.MR << " DM " << c.DM;
    }
}

TEST_F(DrawResultTest, LeavesOutWhatAValueOutOfRangeWouldPlace) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Centre not drawable: the image and the text only.
    for (double bad : {nan, inf, 3e9, -3e9}) {
        rec->Xc1 = bad;
        EXPECT_EQ(draw().size(), 2u) << bad;
        rec->Xc1 = 232.67;
        rec->Yc1 = bad;
        EXPECT_EQ(draw().size(), 2u) << bad;
        rec->Yc1 = 141.5;
    }
    // End point not drawable: the cross, but the red pen draws no line.
    rec->MR = 5.0;
    for (auto [x, dm] : {std::pair{nan, 40.0}, std::pair{1.0, 1e300}, std::pair{2147483600.0, 40.0}}) {
        rec->X = x;
        rec->Y = 0.0;
        rec->DM = dm;
        const auto log = draw();
        ASSERT_EQ(log.size(), 9u) << x << " " << dm;
        EXPECT_EQ(log[7], "pen 5 255,0,0");
        EXPECT_EQ(log[8], "pop");
    }
}

TEST(DrawDisplay, ChoosesByDisplayMode) {
    TempDir dir;
    ScriptedPrompts prompts;
    auto rec = recordWithImage(prompts, dir, 3, 2);
    const struct {
        int mode;
        std::size_t calls;
    } cases[] = {{0, 0}, {1, 1}, {3, 10}, {4, 0}, {-1, 0}};
    for (const auto& c : cases) {
        rec->m_nDispMode = c.mode;
        RecordingCanvas dc;
        rec->DrawDisplay(dc);
        EXPECT_EQ(dc.log.size(), c.calls) << "mode " << c.mode;
        if (c.calls > 0) {
            EXPECT_EQ(dc.log[0], "bitmap 3 x 2 (24 bytes)");
        }
    }
}

TEST(DrawDisplay, EmptyImageSlotDrawsNothingInAnyMode) {
    auto rec = makeRecord();
    rec->X = 3.0;
    for (int mode : {1, 3}) {
        rec->m_nDispMode = mode;
        RecordingCanvas dc;
        rec->DrawDisplay(dc);
        EXPECT_TRUE(dc.log.empty()) << "mode " << mode;
    }
}

TEST(DrawingTexts, DateTimeAndResultLines) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    EXPECT_EQ(formatDateTimeLine(t), "2024年03月05日  09 : 05 : 03");
    EXPECT_EQ(formatResultLine(0.0, -1.0 / 3.0), "DX2=0.000000μm  DY2=-0.333333μm");
}

TEST(DrawingTexts, LowScoreWarningNamesEachTemplateBelowTheFloor) {
    const std::string tail = "、誤った位置に一致しているおそれがあります";
    const struct {
        double score1, score2, floor;
        std::string text;
    } cases[] = {
        {0.84, 0.29, 0.5, "警告: テンプレート2の一致度が低い (0.29 < 0.5)" + tail},
        {0.2149, 0.84, 0.5, "警告: テンプレート1の一致度が低い (0.21 < 0.5)" + tail},
        {0.1, -0.3, 0.55,
         "警告: テンプレート1の一致度が低い (0.10 < 0.55)" + tail + "\n警告: テンプレート2の一致度が低い (-0.30 < 0.55)" + tail},
        // Never a score shown equal to its floor.
        {0.84, 0.4996, 0.5, "警告: テンプレート2の一致度が低い (0.4996 < 0.5)" + tail},
        {0.84, std::nan(""), 0.5, "警告: テンプレート2の一致度が低い (nan < 0.5)" + tail},
        {0.5, 0.84, 0.5, ""},  // at the floor is not below it
        {0.29, -1.0, 0.0, ""},  // 0 flags nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(msg::lowScoreWarning(c.score1, c.score2, c.floor), c.text) << c.score1 << " " << c.score2 << " " << c.floor;
        EXPECT_EQ(msg::lowScore(c.score2, c.floor), c.text.find("テンプレート2") != std::string::npos);
    }
}

}  // namespace
}  // namespace zeprin::test
