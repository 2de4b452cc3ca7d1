/*
 * Drives a measuring record from the image dialog to the diagnostic tables and checks what each
 * kind of run leaves behind. The fixture draws the image and cuts both templates with the same
 * pixel function, so the matches are known in advance as kT1X, kT1Y, kT2X and kT2Y. Prompts are
 * scripted: measure() queues the image path, ProcessImage() runs against it, and the log shows
 * which messages and dialogs appeared. Two of the stopping tests first put marker values in the
 * record and look for them afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

const char* const kTables[] = {"OUT1_1.txt", "OUT1_2.txt", "OUT1_3.txt", "OUT2_1.txt", "OUT2_2.txt", "OUT2_3.txt"};

// An image with two textured marks, and templates cut around them.
class SequenceFixture : public ::testing::Test {
public:
    void SetUp() override {
        rec = makeRecord(&prompts);
        rec->m_strDiagDir = dir.path();
        image = writeBitmap24(dir, "image.bmp", kW, kH, px);
        rec->m_strTemp1Path = cut("t1.bmp", kT1X, kT1Y);
        rec->m_strTemp2Path = cut("t2.bmp", kT2X, kT2Y);
    }

    // Two smooth coloured blobs on a grainy background: the coarse lattice lands next to
    // them, and the grain makes the exact position unique.
    static Bgr px(int x, int y) {
        const Bgr g = texture(x, y, 8);
        // Each blob sits in the middle of its 24 × 20 template: blob 1 at (114, 80), blob 2 at
        // (42, 51).
        const double d1 = std::hypot(x - (kT1X + 12.0), y - (kT1Y + 10.0));
        const double d2 = std::hypot(x - (kT2X + 12.0), y - (kT2Y + 10.0));
        // Ten pixels from the centre, at the template's nearest edge, a blob has faded to exp(-100
        // / 40), about 0.08.
        const double b1 = std::exp(-d1 * d1 / 40), b2 = std::exp(-d2 * d2 / 40);
        // Clamped before the cast, because converting an out-of-range double to a byte is
        // undefined. Red can reach 120 + 31 + 110 = 261 at blob 1.
        auto v = [](double a) { return static_cast<std::uint8_t>(std::fmin(255, std::fmax(0, a))); };
        return Bgr{v(100 + g.b / 8 - 60 * b1 + 80 * b2), v(110 + g.g / 8 + 20 * b1 + 90 * b2),
                   v(120 + g.r / 8 + 110 * b1 - 70 * b2)};
    }

    std::string cut(const std::string& name, int x0, int y0) {
        return writeBitmap24(dir, name, kTW, kTH, [&](int x, int y) { return px(x0 + x, y0 + y); });
    }

    void measure() {
        // Queued first, since ProcessImage asks for the file while it runs.
        prompts.files.push_back(image);
        rec->ProcessImage();
    }

    int tablesPresent() const {
        int n = 0;
        for (auto t : kTables) n += fileExists(dir.file(t));
        return n;
    }

    static constexpr int kW = 160, kH = 120, kTW = 24, kTH = 20;
    static constexpr int kT1X = 102, kT1Y = 70, kT2X = 30, kT2Y = 41;

    TempDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec;
    std::string image;
};

TEST_F(SequenceFixture, MeasuresBothTemplatesAndSwitchesToTheResult) {
    rec->Tx1 = rec->Ty1 = rec->Tx2 = rec->Ty2 = 0.5;
    rec->Kx = 2.5;
    rec->Ox = -3;
    measure();
    // The whole log is compared, so a good run may show nothing beyond this message and the file
    // dialog.
    EXPECT_EQ(prompts.log, (std::vector<std::string>{"message: " + msg::kChooseImage, "open: ビットマップ(*.BMP)|*.BMP||"}));
    ASSERT_EQ(rec->m_nDispMode, 3);
    EXPECT_EQ(rec->Mxmax1_3, kT1X);
    EXPECT_EQ(rec->Mymax1_3, kT1Y);
    EXPECT_EQ(rec->Mxmax2_3, kT2X);
    EXPECT_EQ(rec->Mymax2_3, kT2Y);
    // 102 plus the 0.5 set in Tx1, with half a pixel left for the sub-pixel part of the match.
    EXPECT_NEAR(rec->Xc1, kT1X + 0.5, 0.5);
    EXPECT_NEAR(rec->Yc2, kT2Y + 0.5, 0.5);
    // Template 2 lies to the left of template 1.
    EXPECT_EQ(rec->X, rec->Xc2 - rec->Xc1);
    EXPECT_LT(rec->X, 0);
    // With X near 30 - 102 = -72, this is about -72 × 2.5 - 3 = -183.
    EXPECT_EQ(rec->DX2, rec->X * 2.5 + -3.0);
    EXPECT_EQ(rec->DY2, rec->Y);
    EXPECT_EQ(tablesPresent(), 6);
}

TEST_F(SequenceFixture, StopsWithoutTouchingTheResultOrTheTables) {
    struct Case {
        const char* name;
        std::function<void(SequenceFixture&)> arrange;
        const char* message;  // the last message shown, or empty
    } cases[] = {
        {"image dialog cancelled", [](SequenceFixture& f) { f.prompts.files.clear(); }, ""},
        {"template 2 path empty", [](SequenceFixture& f) { f.rec->m_strTemp2Path.clear(); }, "テンプレート2のパスが設定されていません。"},
        {"template 1 missing", [](SequenceFixture& f) { f.rec->m_strTemp1Path = f.dir.file("none.bmp"); }, "テンプレート1のファイルを開けません"},
        {"template larger than the image",
         [](SequenceFixture& f) { f.rec->m_strTemp2Path = writeBitmap24(f.dir, "big.bmp", 161, 10, px); },
         "テンプレート2（161 × 10）が処理画像（160 × 120）より大きい"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a new record. dir and prompts stay the same objects, so a table written
        // by one case would also fail the cases after it.
        SetUp();
        prompts.files.push_back(image);
        // Runs after the image is queued, so that a case can take it away again.
        c.arrange(*this);
        // Marker values that a stopped run must leave alone.
        rec->m_nDispMode = 1;
        rec->Xc1 = 7.0;
        rec->ProcessImage();
        EXPECT_EQ(rec->m_nDispMode, 1);
        EXPECT_EQ(rec->Xc1, 7.0);
        EXPECT_EQ(tablesPresent(), 0);
        auto messages = prompts.messages();
        if (*c.message) {
            // Stops the test before back() could be called on an empty list.
            ASSERT_GE(messages.size(), 2u);
            EXPECT_NE(messages.back().find(c.message), std::string::npos) << messages.back();
        } else {
            // The loop itself does not clear the log, so a count of one suits a case that stands
            // first in the table.
            EXPECT_EQ(messages.size(), 1u);
        }
    }
}

TEST_F(SequenceFixture, PitchBelowOneIsRefusedBeforeAskingForTheImage) {
    // One value is below 1 in each round and the other is not, so the message must name the right
    // one.
    for (auto [sp, sp2, name] : {std::tuple{0, 2, "Sp"}, std::tuple{4, -1, "Sp2"}}) {
        prompts.log.clear();
        rec->Sp = sp;
        rec->Sp2 = sp2;
        measure();
        ASSERT_EQ(prompts.log.size(), 1u);
        // The spaces around the name keep Sp from matching a message about Sp2.
        EXPECT_NE(prompts.log[0].find(std::string(" ") + name + " は 1 以上"), std::string::npos) << prompts.log[0];
        EXPECT_EQ(rec->m_nDispMode, 0);
        // The refused run never opened the dialog, so its queued image would carry over into the
        // next round.
        prompts.files.clear();
    }
}

TEST_F(SequenceFixture, TemplateNotFoundStopsAfterTheTablesOfTheCompletedPasses) {
    // No image pixel is white, since blue peaks at 100 + 31 + 80 = 211.
    rec->m_strTemp2Path = writeBitmap24(dir, "white.bmp", 8, 8, [](int, int) { return Bgr{255, 255, 255}; });
    rec->Mxmax2 = 5;
    measure();
    EXPECT_EQ(rec->m_nDispMode, 0);
    EXPECT_EQ(prompts.messages().back(), msg::templateNotFound(2, "粗マッチング"));
    EXPECT_TRUE(fileExists(dir.file("OUT1_3.txt")));
    EXPECT_FALSE(fileExists(dir.file("OUT2_1.txt")));
    EXPECT_EQ(rec->Mxmax2, 5);
}

TEST_F(SequenceFixture, DiagnosticFlagAndRewrites) {
    rec->m_bDiagOut = 0;
    measure();
    ASSERT_EQ(rec->m_nDispMode, 3);
    EXPECT_EQ(tablesPresent(), 0);
    const double xc2 = rec->Xc2;

    writeFile(dir.file("OUT1_1.txt"), std::string("old content that is longer than nothing\r\n"));
    rec->m_bDiagOut = 1;
    measure();
    // Exact equality: neither writing the tables nor running twice on one record may change the
    // result.
    EXPECT_EQ(rec->Xc2, xc2);
    EXPECT_EQ(tablesPresent(), 6);
    EXPECT_EQ(readText(dir.file("OUT1_1.txt")).find("old content"), std::string::npos);
}

TEST_F(SequenceFixture, UnwritableTablesAreReportedOnceAndTheResultStands) {
    rec->m_strDiagDir = dir.file("no/such/folder");
    measure();
    EXPECT_EQ(rec->m_nDispMode, 3);
    auto messages = prompts.messages();
    // The request to choose an image, then a single report that names all six tables.
    ASSERT_EQ(messages.size(), 2u);
    for (auto t : kTables) EXPECT_NE(messages[1].find(t), std::string::npos) << t;
}

}  // namespace
}  // namespace zeprin::test
