/*
 * Checks how a record finds the mirror axis of a template bitmap along x and y, from the stored
 * offsets and logged messages down to the bytes of the two diagnostic files. The fixture ties a
 * record to scripted prompts and a temporary folder. A test loads a generated bitmap, runs the
 * offset calculation for that template and compares what the record, the log and the folder then
 * hold. The last test leaves the record out and hands score arrays straight to the function that
 * picks and refines the axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "record/Symmetry.h"
#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The channels sum to 765, above the near-white bound, so a line of these pixels alone has no
// signal of its own and gets the fill value.
constexpr Bgr kWhite{255, 255, 255};

// A plus sign with a square in its middle, mirror-symmetric about the pixel (cx, cy), on white.
std::function<Bgr(int, int)> markAt(int cx, int cy) {
    // Absolute distances make the shape mirror itself in both directions. The square comes first
    // because the arms cross it; tested later, its middle rows and columns would take the arm
    // colour. The arms reach 9 pixels, so a centre needs that much room on each side: at (20, 10)
    // the mark covers columns 11 to 29 and rows 1 to 19.
    return [=](int x, int y) {
        const int ax = std::abs(x - cx), ay = std::abs(y - cy);
        if (ax <= 2 && ay <= 2) return Bgr{40, 40, 210};
        if ((ax <= 1 && ay <= 9) || (ay <= 1 && ax <= 9)) return Bgr{150, 50, 20};
        return kWhite;
    };
}

class Symmetry : public ::testing::Test {
protected:
    // GoogleTest runs this on a new fixture object for each test, so templates, offsets and
    // messages do not carry over.
    void SetUp() override {
        rec = makeRecord(&prompts);
        rec->m_strDiagDir = dir.path();
    }

    // Reads a generated bitmap as template n; the reader must accept it.
    void loadTemplate(int n, int w, int h, const std::function<Bgr(int, int)>& pixel) {
        // The running number gives each load a file of its own, such as t1_1.bmp and then
        // t1_2.bmp, so tests that load in a loop do not overwrite an earlier bitmap.
        const std::string path = writeBitmap24(dir, "t" + std::to_string(n) + "_" + std::to_string(++files) + ".bmp", w, h, pixel);
        if (n == 1) {
            rec->m_strTemp1Path = path;
            rec->ReadTemplate1();
        } else {
            rec->m_strTemp2Path = path;
            rec->ReadTemplate2();
        }
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_EQ(rec->m_bLoadOK, 1);
    }

    // Splits at LF, so the CR of a proper line is still at its end and can be checked before it is
    // removed. It uses EXPECT because ASSERT works only in functions that return void.
    std::vector<std::string> lines(const std::string& name) const {
        std::vector<std::string> out;
        std::istringstream in(readText(dir.file(name)));
        for (std::string l; std::getline(in, l);) {
            EXPECT_TRUE(!l.empty() && l.back() == '\r') << name << ": line without CR LF: " << l;
            if (!l.empty() && l.back() == '\r') l.pop_back();
            out.push_back(l);
        }
        return out;
    }

    // Members are destroyed in reverse order: the record goes before the prompts it was given a
    // pointer to, and the folder goes last.
    TempDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec;
    int files = 0;
};

// Three columns (white; two pixels of one colour; one red pixel over white) and two rows: every
// value of both files can be worked out by hand.
Bgr tiny(int x, int y) {
    // White pixels are left out of a line's mean. Column 2 therefore divides by its one coloured
    // pixel, 200 × 90 / 1 = 18000, while column 1 divides by two, 200 × 120 / 2 = 12000.
    if (x == 1) return Bgr{10, 20, 30};
    if (x == 2 && y == 0) return Bgr{0, 0, 90};
    return kWhite;
}

// The signal has ten extra entries at each end, so index i stands for column or row i − 10: three
// columns give 23 rows, with column 1 at index 11. Indexes not in special get the fill, the mean
// of the lines that have a signal: (12000 + 18000) / 2 = 15000 along x.
std::string signalRows(int count, const std::map<int, std::string>& special, const std::string& fill) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        auto it = special.find(i);
        s += std::to_string(i) + "\t" + (it != special.end() ? it->second : fill) + "\r\n";
    }
    return s;
}

// Lists 19 of the 20 candidates, since k = h has no row in the file. Labels are positions in the
// template, k − 10, and special is keyed by the label, not by k: h = 1 gives labels −8 to 10.
std::string symmetryRows(int h, const std::map<int, std::string>& special, const std::string& fill) {
    std::string s;
    for (int k = h + 1; k <= h + 19; ++k) {
        auto it = special.find(k - 10);
        s += std::to_string(k - 10) + "\t" + (it != special.end() ? it->second : fill) + "\r\n";
    }
    return s;
}

TEST_F(Symmetry, TinyTemplateGivesTheHandWorkedFilesByteForByte) {
    loadTemplate(1, 3, 2, tiny);
    ASSERT_TRUE(rec->CalcTemplate1Offset());
    EXPECT_TRUE(prompts.log.empty());

    // Columns: 0 white (filled), 1 = 200 × (120, 20, 40, 60) / 2, 2 = 200 × (90, 0, 0, 90) / 1;
    // rows: 0 = 200 × (150, 10, 20, 120) / 2, 1 = 200 × (60, 10, 20, 30) / 1.
    const std::string signals =
        "\x83\x65\x83\x93\x83\x76\x83\x8C\x81\x5B\x83\x67\x82\x50-1\x8E\x9F\x8C\xB3\x90\x4D\x8D\x86\r\n"
        "i\tGx[i]\tGxb[i]\tGxg[i]\tGxr[i]\r\n" +
        signalRows(23, {{11, "12000\t2000\t4000\t6000"}, {12, "18000\t0\t0\t18000"}}, "15000\t1000\t2000\t12000") +
        "i\tGy[i]\tGyb[i]\tGyg[i]\tGyr[i]\r\n" +
        signalRows(22, {{10, "15000\t1000\t2000\t12000"}, {11, "12000\t2000\t4000\t6000"}}, "13500\t1500\t3000\t9000");
    EXPECT_EQ(readText(dir.file("OUTm4_1.txt")), signals);

    // h = 1: each value is 3 × (b² + g² + r²) − (b + g + r)² of one entry. Along x the best is
    // column 2 (648e6) between 24e6 and 222e6: r = 99e6 / −1050e6. Along y row 0 (222e6)
    // between 94.5e6 and 24e6: r = 35.25e6 / 325.5e6.
    EXPECT_EQ(rec->Tx1, (12 - (0.5 * (222e6 - 24e6)) / ((24e6 - 2 * 648e6) + 222e6)) - 10);
    // EXPECT_EQ compares doubles exactly, so the expected value repeats the parabola formula with
    // its order of operations instead of a rounded decimal. The shift pulls the axis from row 0
    // towards the higher neighbour, to −0.108295.
    EXPECT_EQ(rec->Ty1, (10 - (0.5 * (24e6 - 94.5e6)) / ((94.5e6 - 2 * 222e6) + 24e6)) - 10);
    const std::string symmetry =
        "\x83\x65\x83\x93\x83\x76\x83\x8C\x81\x5B\x83\x67\x82\x50-\x91\xCE\x8F\xCC\x90\xAB\x89\x89\x8E\x5A\r\n"
        "Tx1=\t2.094286\tTy1=-0.108295\r\n"
        "k\tMTx[k]\r\n" +
        symmetryRows(1, {{1, "24000000.000000"}, {2, "648000000.000000"}}, "222000000.000000") +
        "k\tMTy[k]\r\n" + symmetryRows(1, {{0, "222000000.000000"}, {1, "24000000.000000"}}, "94500000.000000");
    EXPECT_EQ(readText(dir.file("OUTm4_2.txt")), symmetry);
}

// Both templates get the same bitmap, so a difference between their results comes from the
// calculation. Along x they agree; along y template 2 scores zero throughout and falls back to h =
// 2 / 2 = 1.
TEST_F(Symmetry, TemplateTwoUsesTheSummedSignalAlongY) {
    loadTemplate(1, 3, 2, tiny);
    loadTemplate(2, 3, 2, tiny);
    ASSERT_TRUE(rec->CalcTemplate1Offset());
    ASSERT_TRUE(rec->CalcTemplate2Offset());
    EXPECT_EQ(rec->Tx2, rec->Tx1);
    // With h = 1 and one signal, N × P − Rs × Ls is S² − S² = 0 everywhere: no axis.
    EXPECT_EQ(rec->Ty2, 1.0);
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{msg::noSymmetryAxis(2, "Y", "Ty2", 1)});

    const std::string t1 = readText(dir.file("OUTm4_1.txt"));
    const std::string t2 = readText(dir.file("OUTm4_21.txt"));
    // The literal is split because a hex escape takes in every hex digit after it: without the
    // break, the 2 would become part of \x67.
    const std::string title2 = "\x83\x65\x83\x93\x83\x76\x83\x8C\x81\x5B\x83\x67" "2-1\x8E\x9F\x8C\xB3\x90\x4D\x8D\x86\r\n";
    EXPECT_EQ(t2, title2 + t1.substr(t1.find("\r\n") + 2));
    const auto sym = lines("OUTm4_22.txt");
    ASSERT_EQ(sym.size(), 42u);
    EXPECT_EQ(sym[0], "\x83\x65\x83\x93\x83\x76\x83\x8C\x81\x5B\x83\x67" "2-\x91\xCE\x8F\xCC\x90\xAB\x89\x89\x8E\x5A");
    EXPECT_EQ(sym[1], "Tx2=\t2.094286\tTy2=1.000000");
    for (int i = 23; i < 42; ++i) EXPECT_EQ(sym[i], std::to_string(i - 31) + "\t0.000000");
}

TEST_F(Symmetry, TemplateOf61By41ListsItsCandidatesAndFindsAWholePixelAxis) {
    // A mark mirror-symmetric about a pixel: M− = M+ at the best axis, so r = 0 exactly.
    loadTemplate(1, 61, 41, markAt(27, 16));
    ASSERT_TRUE(rec->CalcTemplate1Offset());
    EXPECT_EQ(rec->Tx1, 27.0);
    EXPECT_EQ(rec->Ty1, 16.0);
    EXPECT_TRUE(prompts.log.empty());

    const auto sig = lines("OUTm4_1.txt");
    ASSERT_EQ(sig.size(), 1u + 1 + 81 + 1 + 61);
    EXPECT_EQ(sig[1], "i\tGx[i]\tGxb[i]\tGxg[i]\tGxr[i]");
    EXPECT_EQ(sig[2].substr(0, 2), "0\t");
    EXPECT_EQ(sig[82].substr(0, 3), "80\t");
    EXPECT_EQ(sig[83], "i\tGy[i]\tGyb[i]\tGyg[i]\tGyr[i]");
    EXPECT_EQ(sig[144].substr(0, 3), "60\t");

    const auto sym = lines("OUTm4_2.txt");
    ASSERT_EQ(sym.size(), 1u + 1 + 1 + 19 + 1 + 19);
    EXPECT_EQ(sym[1], "Tx1=\t27.000000\tTy1=16.000000");
    EXPECT_EQ(sym[2], "k\tMTx[k]");
    // h is 61 / 2 = 30 along x, so the first listed candidate is k = 31 with label 21; along y h
    // is 20 and the labels start at 11.
    for (int i = 0; i < 19; ++i) EXPECT_EQ(sym[3 + i].substr(0, 3), std::to_string(21 + i) + "\t");
    EXPECT_EQ(sym[22], "k\tMTy[k]");
    for (int i = 0; i < 19; ++i) EXPECT_EQ(sym[23 + i].substr(0, 3), std::to_string(11 + i) + "\t");
}

TEST_F(Symmetry, BestAxisAtEitherEndIsRefinedWithTheNeighbourOutside) {
    // 61 × 41: candidates are columns 20 to 39 and rows 10 to 29. An axis at the end of the
    // range is refined by the one value outside it, which mirrors the one inside.
    const struct {
        int cx, cy;
    } cases[] = {{20, 10}, {39, 29}};
    for (const auto& c : cases) {
        loadTemplate(1, 61, 41, markAt(c.cx, c.cy));
        ASSERT_TRUE(rec->CalcTemplate1Offset());
        EXPECT_EQ(rec->Tx1, c.cx);
        EXPECT_EQ(rec->Ty1, c.cy);
    }
    EXPECT_TRUE(prompts.log.empty());
}

TEST_F(Symmetry, TemplatesAsLargeAsThePlanesWork) {
    // Switches the tables off, so this test checks the offsets alone. With h = 300 the candidates
    // are positions 290 to 309, and both 305 and 296 lie among them.
    rec->m_bDiagOut = 0;
    loadTemplate(1, 600, 600, markAt(305, 296));
    ASSERT_TRUE(rec->CalcTemplate1Offset());
    EXPECT_EQ(rec->Tx1, 305.0);
    EXPECT_EQ(rec->Ty1, 296.0);
}

TEST_F(Symmetry, SameBitmapAsBothTemplatesGivesTheSameXOffset) {
    auto pixel = [](int x, int y) { return texture(x, y, 7); };
    loadTemplate(1, 50, 40, pixel);
    loadTemplate(2, 50, 40, pixel);
    ASSERT_TRUE(rec->CalcTemplate1Offset());
    ASSERT_TRUE(rec->CalcTemplate2Offset());
    EXPECT_EQ(rec->Tx2, rec->Tx1);
    // Along y template 2 is scored from the summed signal, so its offset need not equal Ty1; the
    // test asks just for a finite number.
    EXPECT_TRUE(std::isfinite(rec->Ty2));
    // Identical inputs write identical files; only the titles and the offset names differ.
    const std::string a = readText(dir.file("OUTm4_1.txt")), b = readText(dir.file("OUTm4_21.txt"));
    EXPECT_EQ(a.substr(a.find("\r\n")), b.substr(b.find("\r\n")));
}

TEST_F(Symmetry, NoClearAxisTakesTheMiddleAndSaysSo) {
    const struct {
        const char* what;
        int w, h;
        Bgr colour;
        bool noX, noY;
    } cases[] = {
        {"flat grey: every value 0", 40, 30, {100, 100, 100}, true, true},
        // Flat in each colour but different colours: twenty equal positive values.
        {"flat colour", 40, 30, {10, 60, 200}, true, true},
        {"one pixel wide: h = 0", 1, 30, {10, 60, 200}, true, true},
        // S = 761 is below the near-white bound: the pixels count, unlike 762 (refused below).
        {"just below near-white", 40, 30, {253, 254, 254}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.log.clear();
        loadTemplate(1, c.w, c.h, [&](int, int) { return c.colour; });
        // No case expects −1, so a calculation that left the offsets untouched would be noticed.
        // The expected fallback is half the size rounded down: 40 gives 20, and a width of 1 gives
        // 0.
        rec->Tx1 = rec->Ty1 = -1;
        ASSERT_TRUE(rec->CalcTemplate1Offset());
        EXPECT_EQ(rec->Tx1, c.w / 2);
        EXPECT_EQ(rec->Ty1, c.h / 2);
        EXPECT_EQ(prompts.messages(), (std::vector<std::string>{msg::noSymmetryAxis(1, "X", "Tx1", c.w / 2),
                                                                msg::noSymmetryAxis(1, "Y", "Ty1", c.h / 2)}));
    }
}

TEST_F(Symmetry, TemplateWithoutUsableLinesIsRefusedAndKeepsItsOffsets) {
    const struct {
        const char* what;
        Bgr colour;
    } cases[] = {{"near-white", {254, 254, 254}}, {"black", {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.log.clear();
        loadTemplate(2, 30, 20, [&](int, int) { return c.colour; });
        // Values the calculation would not produce by chance, to show that a refusal returns
        // before it stores an offset or writes a table.
        rec->Tx2 = 7.25;
        rec->Ty2 = -3.5;
        EXPECT_FALSE(rec->CalcTemplate2Offset());
        EXPECT_EQ(rec->Tx2, 7.25);
        EXPECT_EQ(rec->Ty2, -3.5);
        EXPECT_EQ(prompts.messages(), std::vector<std::string>{msg::noValidTemplateLines(2)});
        EXPECT_FALSE(fileExists(dir.file("OUTm4_21.txt")));
        EXPECT_FALSE(fileExists(dir.file("OUTm4_22.txt")));
    }
    // No template read at all.
    prompts.log.clear();
    // The loop loaded template 2 alone, so template 1 is still unread here and gets the message
    // for that, not the one about unusable lines.
    EXPECT_FALSE(rec->CalcTemplate1Offset());
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{msg::templateNotLoaded(1)});
}

TEST_F(Symmetry, DiagnosticFilesOnlyWhenTheFlagIsOne) {
    // The value 2 shows that the flag is compared with 1 and not merely tested for being nonzero.
    for (int flag : {0, 2}) {
        rec->m_bDiagOut = flag;
        loadTemplate(1, 61, 41, markAt(27, 16));
        ASSERT_TRUE(rec->CalcTemplate1Offset());
        EXPECT_EQ(rec->Tx1, 27.0);
        EXPECT_EQ(rec->Ty1, 16.0);
        EXPECT_FALSE(fileExists(dir.file("OUTm4_1.txt")));
        EXPECT_FALSE(fileExists(dir.file("OUTm4_2.txt")));
    }
}

TEST_F(Symmetry, UnwritableDiagnosticFilesAreSkippedAndTheOffsetsStillStored) {
    loadTemplate(1, 61, 41, markAt(27, 16));
    // This subfolder is not created, so neither table can be opened. The calculation still returns
    // true, and one message names both paths, each followed by a line feed.
    rec->m_strDiagDir = dir.file("missing");
    ASSERT_TRUE(rec->CalcTemplate1Offset());
    EXPECT_EQ(rec->Tx1, 27.0);
    EXPECT_EQ(rec->Ty1, 16.0);
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{msg::tablesNotWritten(
                                      dir.file("missing/OUTm4_1.txt") + "\n" + dir.file("missing/OUTm4_2.txt") + "\n")});
}

// The shift is half the difference of the two neighbours over the parabola's curvature. For 4, 10,
// 8 around k = 12 that is 2 / −8, so the axis is 12.25 and the offset 2.25. A curvature of zero or
// above has no peak, so the candidate is kept as it is: k = 5 gives −5. Two equal maxima at 12 and
// 13 give 2.5 from either one.
TEST(SymmetryAxis, ChoiceAndRefinement) {
    // MT indexed like the signals, h = 5: candidates 5 to 24, outer neighbours 4 and 25.
    const int h = 5;
    const struct {
        const char* what;
        std::map<int, double> values;  // everything else 1.0
        double offset;
        bool clear;
    } cases[] = {
        {"interior peak", {{12, 10.0}, {11, 4.0}, {13, 8.0}}, (12 - (0.5 * (8.0 - 4.0)) / ((4.0 - 20.0) + 8.0)) - 10, true},
        {"equal neighbouring maxima", {{12, 10.0}, {13, 10.0}, {11, 3.0}, {14, 2.0}}, 2.5, true},
        {"equal side values", {{12, 10.0}, {11, 6.0}, {13, 6.0}}, 2.0, true},
        {"first candidate, outer neighbour higher", {{5, 10.0}, {4, 30.0}, {6, 0.0}}, -5.0, true},
        {"first candidate, flat parabola", {{5, 10.0}, {4, 20.0}, {6, 0.0}}, -5.0, true},
        {"last candidate refined from outside", {{24, 10.0}, {23, 4.0}, {25, 8.0}}, (24 - (0.5 * (8.0 - 4.0)) / ((4.0 - 20.0) + 8.0)) - 10, true},
        {"twenty equal values", {}, 5.0, false},
        {"nothing positive", {{4, -1}, {5, -1}, {6, -2}, {7, 0}, {8, -3}, {9, -1}, {10, -1}, {11, -1}, {12, -1}, {13, -1},
                              {14, -1}, {15, -1}, {16, -1}, {17, -1}, {18, -1}, {19, -1}, {20, -1}, {21, -1}, {22, -1},
                              {23, -1}, {24, -1}, {25, 100}}, 5.0, false},
    };
    for (const auto& c : cases) {
        // The array starts with every entry at 1.0, so entries a case does not name are equal and
        // positive. In the last case the 100 at index 25 is a neighbour, not a candidate, and must
        // not count as a positive score.
        double MT[kSignalCapacity];
        for (double& v : MT) v = 1.0;
        for (const auto& [k, v] : c.values) MT[k] = v;
        const SymmetryAxis a = chooseSymmetryAxis(MT, h);
        EXPECT_EQ(a.offset, c.offset) << c.what;
        EXPECT_EQ(a.clear, c.clear) << c.what;
    }
}

}  // namespace
}  // namespace zeprin::test
