/*
 * Runs the command line's offsets command, and measure with --templates, on small bitmaps whose
 * answers are known by construction. The fixture writes two symmetric marks as template files and
 * pastes the same marks into a textured image, so a correct run must find the pasted centres. The
 * tests read exit status, standard output and standard error: 0 is success, 1 a template or image
 * that failed, 2 a malformed command line. One test ties the two ways of giving offsets together
 * by measuring once from templates and once from a parameter file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "formats/ParamFile.h"
#include "platform/TextCodec.h"
#include "formats/Messages.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

constexpr Bgr kWhite{255, 255, 255};

// Two marks on white, each mirror-symmetric about the template pixel (15, 12).
Bgr cross(int x, int y) {
    // Using only absolute distances is what makes the mark symmetric, and a 31 × 25 bitmap has
    // (15, 12) as its middle pixel. The inner square is tested before the arms because the two
    // overlap: at (15, 12) both conditions hold and the square's colour must win.
    const int ax = std::abs(x - 15), ay = std::abs(y - 12);
    if (ax <= 4 && ay <= 4) return Bgr{40, 40, 210};
    if ((ax <= 3 && ay <= 10) || (ay <= 3 && ax <= 10)) return Bgr{150, 50, 20};
    return kWhite;
}

Bgr ring(int x, int y) {
    // The larger of the two distances gives square rings: a 3 × 3 dot, a white gap at 2 to 4, then
    // a frame at 5 to 7. Pixel (20, 12) has d = 5 and lies on the frame.
    const int d = std::max(std::abs(x - 15), std::abs(y - 12));
    if (d <= 1) return Bgr{200, 40, 200};
    if (d >= 5 && d <= 7) return Bgr{40, 170, 30};
    return kWhite;
}

double jsonNumber(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\": ");
    // A missing key gives a value far from any expected coordinate, so a comparison with a known
    // number fails. The quotes in the pattern keep "X" from matching "Xc1".
    if (at == std::string::npos) return -1e300;
    // The 4 skips the two quotes, the colon and the space around the key.
    return std::strtod(line.c_str() + at + key.size() + 4, nullptr);
}

class CliOffsets : public ::testing::Test {
protected:
    void SetUp() override {
        t1 = writeBitmap24(dir, "t1.bmp", 31, 25, cross);
        t2 = writeBitmap24(dir, "t2.bmp", 31, 25, ring);
        // Template 1 at (40, 30) and template 2 at (100, 70) on a textured background: the
        // marks' centres are (55, 42) and (115, 82).
        image = writeBitmap24(dir, "image.bmp", 160, 120, [](int x, int y) {
            if (x >= 40 && x < 71 && y >= 30 && y < 55) {
                const Bgr c = cross(x - 40, y - 30);
                // No mark colour contains a 255, so one channel is enough to tell the white
                // surround, which falls through to the texture.
                if (c.b != 255) return c;
            }
            if (x >= 100 && x < 131 && y >= 70 && y < 95) {
                const Bgr c = ring(x - 100, y - 70);
                if (c.b != 255) return c;
            }
            return texture(x, y, 3);
        });
    }

    // A parameter list file naming the templates, with the given offsets and Kx.
    std::string paramFile(const char* name, double tx1, double kx) {
        // Starting from the defaults keeps the list complete; only the paths, the offsets and Kx
        // differ.
        ParameterValues v = defaultParameterValues();
        v[kTextTemp1Path] = t1;
        v[kTextTemp2Path] = t2;
        v[kTextTx1] = tx1;
        v[kTextTy1] = 12.0;
        v[kTextTx2] = 15.0;
        v[kTextTy2] = 12.0;
        v[kTextKx] = kx;
        const std::string path = dir.file(name);
        writeFile(path, *utf8ToCp932(parameterFileText(v)));
        return path;
    }

    TempDir dir;
    std::string t1, t2, image;
};

TEST_F(CliOffsets, PrintsTheFourOffsets) {
    CliRun r = runCli({"offsets", t1, t2});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Tx1=15.000000  Ty1=12.000000  Tx2=15.000000  Ty2=12.000000\n");
    EXPECT_EQ(r.err, "");

    r = runCli({"offsets", "--json", "--diag", dir.file("d"), t1, t2});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"Tx1\": 15, \"Ty1\": 12, \"Tx2\": 15, \"Ty2\": 12}\n");
    for (const char* f : {"OUTm4_1.txt", "OUTm4_2.txt", "OUTm4_21.txt", "OUTm4_22.txt"})
        EXPECT_TRUE(fileExists(dir.file(std::string("d/") + f))) << f;
    // The tables belong in the --diag directory alone, not in the working directory.
    EXPECT_FALSE(fileExists("OUTm4_1.txt"));
}

TEST_F(CliOffsets, RefusedOrUnreadableTemplatesFail) {
    const std::string white = writeBitmap24(dir, "white.bmp", 20, 20, [](int, int) { return kWhite; });
    CliRun r = runCli({"offsets", "--json", white, t2});
    // An all-white template stops the command, and with --json the reason also goes to standard
    // output as an object.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(msg::noValidTemplateLines(1)), std::string::npos) << r.err;
    EXPECT_EQ(r.out.rfind("{\"error\": ", 0), 0u) << r.out;

    r = runCli({"offsets", t1, dir.file("missing.bmp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("テンプレート2のファイルを開けません。"), std::string::npos) << r.err;

    // A flat template has no clear axis: the middle is printed, with the reason, and status 1.
    const std::string flat = writeBitmap24(dir, "flat.bmp", 20, 10, [](int, int) { return Bgr{90, 90, 90}; });
    r = runCli({"offsets", t1, flat});
    EXPECT_EQ(r.status, 1);
    // The middle is half the size, 20 / 2 = 10 and 10 / 2 = 5, and template 1's offsets are still
    // printed.
    EXPECT_EQ(r.out, "Tx1=15.000000  Ty1=12.000000  Tx2=10.000000  Ty2=5.000000\n");
    EXPECT_NE(r.err.find(msg::noSymmetryAxis(2, "X", "Tx2", 10)), std::string::npos) << r.err;
}

TEST_F(CliOffsets, BadUsage) {
    // One template, three templates, an option that offsets does not take, measure with no source
    // of offsets, and --templates with a single path.
    const std::vector<std::vector<std::string>> cases = {
        {"offsets", t1},
        {"offsets", t1, t2, image},
        {"offsets", "--params", "p.txt", t1, t2},
        {"measure", image},
        {"measure", "--templates", t1},
    };
    for (const auto& args : cases) {
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
}

TEST_F(CliOffsets, MeasuringWithTemplatesEqualsMeasuringWithTheirOffsetsInAParameterFile) {
    const CliRun withTemplates = runCli({"measure", "--json", "--templates", t1, t2, image});
    const CliRun withParams = runCli({"measure", "--json", "--params", paramFile("p.txt", 15, 1.0), image});
    ASSERT_EQ(withTemplates.status, 0) << withTemplates.err;
    ASSERT_EQ(withParams.status, 0) << withParams.err;
    // The two outputs are compared as a whole, so the search positions must agree as well as the
    // centres checked next.
    EXPECT_EQ(withoutTimes(withTemplates.out), withoutTimes(withParams.out));
    EXPECT_NEAR(jsonNumber(withTemplates.out, "Xc1"), 55.0, 0.15);
    EXPECT_NEAR(jsonNumber(withTemplates.out, "Yc1"), 42.0, 0.15);
    EXPECT_NEAR(jsonNumber(withTemplates.out, "Xc2"), 115.0, 0.15);
    EXPECT_NEAR(jsonNumber(withTemplates.out, "Yc2"), 82.0, 0.15);

    // With a parameter file too, its other parameters stay and its offsets are replaced.
    const CliRun both = runCli({"measure", "--json", "--params", paramFile("k.txt", 99, 2.0), "--templates", t1, t2,
                          "--diag", dir.file("d"), image});
    ASSERT_EQ(both.status, 0) << both.err;
    // The file's Tx1 is 99 while template 1 gives 15, so an equal Xc1 shows that the found offset
    // took over.
    EXPECT_EQ(jsonNumber(both.out, "Xc1"), jsonNumber(withTemplates.out, "Xc1"));
    // Kx = 2 comes from the file. Doubling a double is exact, so plain equality is enough.
    EXPECT_EQ(jsonNumber(both.out, "DX2"), jsonNumber(both.out, "X") * 2.0);
    // One --diag directory receives the tables of both stages, the offsets' and the search's.
    EXPECT_TRUE(fileExists(dir.file("d/OUTm4_22.txt")));
    EXPECT_TRUE(fileExists(dir.file("d/OUT2_3.txt")));

    // Templates that give no offsets leave every image unmeasured.
    const std::string white = writeBitmap24(dir, "white.bmp", 20, 20, [](int, int) { return kWhite; });
    const CliRun refused = runCli({"measure", "--json", "--templates", white, t2, image, image});
    EXPECT_EQ(refused.status, 1);
    std::istringstream lines(refused.out);
    int errors = 0;
    for (std::string l; std::getline(lines, l);) {
        EXPECT_EQ(l.rfind("{\"image\": ", 0), 0u) << l;
        // The comparison adds 1 for a line with an error; the image is given twice, so two are
        // expected.
        errors += l.find("\"error\": ") != std::string::npos;
    }
    EXPECT_EQ(errors, 2);
}

}  // namespace
}  // namespace zeprin::test
