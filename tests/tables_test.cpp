/*
 * Compares the text tables written during a measurement with the numbers the record holds
 * afterwards. The fixture cuts two templates out of a generated texture, queues the whole texture
 * as the image and runs the processing. Each test then reads the coarse, medium or fine tables
 * back from the temporary folder. Later passes change cells of the score grids, so tests that
 * compare coarse scores run the coarse pass again first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "record/Search.h"
#include "platform/TextCodec.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Lets the expected titles stay readable as UTF-8 in this source while the comparison uses the
// code page of the tables.
std::string sjis(const std::string& utf8) { return *utf8ToCp932(utf8); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        // Without this break the loop would not end: npos + 2 wraps round to 1, and the search
        // would start again near the beginning.
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

class TablesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rec = makeRecord(&prompts);
        rec->m_strDiagDir = dir.path();
    }

    // Measures an image holding both templates, cut from it at the given positions.
    void measure(int imgW, int imgH, int t1x, int t1y, int t2x, int t2y, int tw, int th) {
        // The templates and the image share one texture function, so each template equals the
        // image exactly at its given position. For that the whole rectangle must lie inside the
        // image: position plus template size may not exceed the image size.
        auto px = [](int x, int y) { return texture(x, y, 2); };
        rec->m_strTemp1Path = writeBitmap24(dir, "t1.bmp", tw, th, [&](int x, int y) { return px(t1x + x, t1y + y); });
        rec->m_strTemp2Path = writeBitmap24(dir, "t2.bmp", tw, th, [&](int x, int y) { return px(t2x + x, t2y + y); });
        // The image is not set on the record but queued as the answer to the file dialog, so it
        // has to be there before ProcessImage runs.
        prompts.files.push_back(writeBitmap24(dir, "img.bmp", imgW, imgH, px));
        rec->ProcessImage();
    }

    TempDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec;
};

TEST_F(TablesFixture, CoarseTableByteForByte) {
    // 12 × 10 image, 4 × 4 template, Sp 4: NX = 2, NY = 1.
    measure(12, 10, 4, 4, 8, 4, 4, 4);
    ASSERT_EQ(rec->m_nDispMode, 3);
    // The later passes rewrote some coarse cells; scoring again restores what the table saw.
    ASSERT_TRUE(rec->CoarseMatch1());
    std::string expected = sjis("テンプレート１粗マッチング") + "\r\n";
    // The record keeps the best coarse position as a grid index, and the table shows pixels, hence
    // the factor 4.
    expected += "Mxmax1=\t" + std::to_string(rec->Mxmax1 * 4) + "\tMymax1=\t" + std::to_string(rec->Mymax1 * 4) + "\r\n";
    expected += "\t0\t4\t8\t\r\n";
    for (int j = 0; j <= 1; ++j) {
        expected += std::to_string(j * 4) + "\t";
        // A column of the grid takes 600 entries, so the cell for column i and row j is at i * 600
        // + j, while the file goes row by row.
        for (int i = 0; i <= 2; ++i) expected += printfString("%e", rec->M1[i * 600 + j]) + "\t";
        expected += "\r\n";
    }
    EXPECT_EQ(readText(dir.file("OUT1_1.txt")), expected);
}

TEST_F(TablesFixture, ExponentCellsAreWhatPrintfGives) {
    // The coarse table is written before any later pass touches the grid: check its cells
    // against the grid right after the coarse pass.
    measure(40, 30, 8, 12, 24, 4, 6, 6);
    ASSERT_EQ(rec->m_nDispMode, 3);
    auto rows = lines(readText(dir.file("OUT2_1.txt")));
    ASSERT_EQ(rows.size(), 3u + 7u);  // title, best, labels, rows 0 to 24 step 4
    // Brings the coarse scores back into the grid. The image gives (40 − 6) / 4 = 8 and (30 − 6) /
    // 4 = 6 as last indexes, so there are nine cells in each of seven rows.
    rec->CoarseMatch2();
    for (int j = 0; j < 7; ++j) {
        std::istringstream cells(rows[3 + j]);
        std::string label, cell;
        std::getline(cells, label, '\t');
        EXPECT_EQ(label, std::to_string(j * 4));
        for (int i = 0; i < 9; ++i) {
            std::getline(cells, cell, '\t');
            EXPECT_EQ(cell, printfString("%e", rec->M2[i * 600 + j])) << i << ", " << j;
        }
    }
}

TEST_F(TablesFixture, MediumAndFineTablesListTheirCandidates) {
    measure(64, 48, 20, 16, 40, 24, 8, 8);
    ASSERT_EQ(rec->m_nDispMode, 3);

    auto m1 = lines(readText(dir.file("OUT1_2.txt")));
    EXPECT_EQ(m1[0], sjis("テンプレート１中マッチング"));
    EXPECT_EQ(m1[1], "Mxmax1_2=\t" + std::to_string(rec->Mxmax1_2) + "\tMymax1_2=\t" + std::to_string(rec->Mymax1_2));
    // The medium pass covers one coarse step on either side of the coarse best, in steps of 2. A
    // best index of 5 gives 16, 18, 20, 22 and 24.
    const int x0 = (rec->Mxmax1 - 1) * 4;
    EXPECT_EQ(m1[2], "\t" + std::to_string(x0) + "\t" + std::to_string(x0 + 2) + "\t" + std::to_string(x0 + 4) + "\t" +
                         std::to_string(x0 + 6) + "\t" + std::to_string(x0 + 8) + "\t");
    EXPECT_EQ(m1.size(), 3u + 5u);

    auto m2 = lines(readText(dir.file("OUT2_2.txt")));
    // In this table the best position comes before the title, the reverse of template 1's medium
    // table.
    EXPECT_EQ(m2[0], "Mxmax2_2=\t" + std::to_string(rec->Mxmax2_2) + "\tMymax2_2=\t" + std::to_string(rec->Mymax2_2));
    EXPECT_EQ(m2[1], sjis("テンプレート２中マッチング"));

    auto f1 = lines(readText(dir.file("OUT1_3.txt")));
    EXPECT_EQ(f1[0], sjis("テンプレート１精マッチング"));
    EXPECT_EQ(f1[2], "Xc1=\t" + printfString("%f", rec->Xc1) + "\tYc1=\t" + printfString("%f", rec->Yc1));
    // The label line begins with a tab, so the search starts at 1 to find the tab that closes the
    // first label. The fine pass starts 2 pixels before the medium best.
    EXPECT_EQ(f1[3].substr(0, f1[3].find('\t', 1) + 1), "\t" + std::to_string(rec->Mxmax1_2 - 2) + "\t");

    auto f2 = lines(readText(dir.file("OUT2_3.txt")));
    EXPECT_EQ(f2[0], sjis("テンプレート２精マッチング"));
    EXPECT_EQ(f2[1], "Mxmax2_3=\t" + std::to_string(rec->Mxmax2_3) + "\tMymax2_3=\t" + std::to_string(rec->Mymax2_3));
    EXPECT_EQ(f2[2], "Xc1=\t" + printfString("%f", rec->Xc1) + "\tYc1=\t" + printfString("%f", rec->Yc1));
    EXPECT_EQ(f2[3], "Xc2=\t" + printfString("%f", rec->Xc2) + "\tYc2=\t" + printfString("%f", rec->Yc2));
    EXPECT_EQ(f2[4], "X=\t" + printfString("%f", rec->X) + "\tY=\t" + printfString("%f", rec->Y));
    EXPECT_EQ(f2.size(), 5u + 1u + 5u);
    // A fine row: its label and five cells, each followed by a tab.
    const std::string& row = f2[6];
    EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 6);
    EXPECT_EQ(row.substr(0, row.find('\t')), std::to_string(rec->Mymax2_2 - 2));
}

TEST_F(TablesFixture, ConfinedRangesListOnlyTheScoredPositions) {
    // Template 1 at the image's left edge: the medium columns below 0 are not listed.
    measure(40, 40, 0, 8, 20, 20, 8, 8);
    ASSERT_EQ(rec->m_nDispMode, 3);
    ASSERT_EQ(rec->Mxmax1, 0);
    auto m1 = lines(readText(dir.file("OUT1_2.txt")));
    // The best coarse index 0 would start the columns at −4. Since −4 and −2 lie outside the
    // image, 0, 2 and 4 remain.
    EXPECT_EQ(m1[2], "\t0\t2\t4\t");
    auto f1 = lines(readText(dir.file("OUT1_3.txt")));
    EXPECT_EQ(f1[3].substr(0, 3), "\t0\t");
}

}  // namespace
}  // namespace zeprin::test
