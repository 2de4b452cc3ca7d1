/*
 * Exercises the command line end to end on the bundled samples: a plain measurement, a batch with
 * unusable images, the diagnostic tables, usage errors and search windows. With --json each image
 * gives one line on standard output, in the order given, whether it was measured or failed. Status
 * 1 means that an input failed and status 2 that the command line itself was wrong. A last test,
 * without the fixture, holds the output's column names to the library's field tables.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "formats/BitmapEncode.h"
#include "cli/Pictures.h"
#include "formats/ImageResult.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The bundled samples, measured from the repository root as the README does.
class CliFixture : public ::testing::Test {
protected:
    // The working directory is the source tree, so files made by a test go into dir instead.
    ScopedChdir cd{ZEPRIN_SOURCE_DIR};
    TempDir dir;
};

TEST_F(CliFixture, MeasuresTheSamples) {
    CliRun r = runCli({"measure", "--params", "samples/zeprin-params.txt", "--json", "samples/image.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const char* keys[] = {"image",    "Mxmax1",   "Mymax1", "Mxmax1_2", "Mymax1_2", "Mxmax1_3", "Mymax1_3", "Mxmax2",
                          "Mymax2",   "Mxmax2_2", "Mymax2_2", "Mxmax2_3", "Mymax2_3", "Xc1",      "Yc1",      "Xc2",
                          "Yc2",      "X",        "Y",      "DX2",      "DY2"};
    std::size_t at = 0;
    for (const char* k : keys) {
        const std::size_t found = r.out.find("\"" + std::string(k) + "\": ", at);
        ASSERT_NE(found, std::string::npos) << k;
        // Each search starts where the previous key was found, so the keys must come in this order
        // as well as be present. The closing quote in the pattern keeps Mxmax1 from matching
        // Mxmax1_2.
        at = found;
    }
    // One image gives exactly one line, so a reader can take the output line by line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    // The marks lie 230.25 and 159.6 pixels apart.
    auto number = [&](const char* key) { return std::stod(r.out.substr(r.out.find(std::string("\"") + key + "\": ") + std::string(key).size() + 4)); };
    EXPECT_NEAR(number("DX2"), 230.25, 0.25);
    EXPECT_NEAR(number("DY2"), 159.6, 0.25);
    EXPECT_EQ(number("X"), number("Xc2") - number("Xc1")) << "numbers read back to the same double";

    CliRun plain = runCli({"measure", "--params", "samples/zeprin-params.txt", "samples/image.bmp"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.rfind("samples/image.bmp: DX2=", 0), 0u) << plain.out;
}

TEST_F(CliFixture, GoesOnAfterAnImageThatCannotBeMeasured) {
    // A 4 × 4 bitmap at 8 bits per pixel: each row takes 4 bytes, already a multiple of four, so
    // the pixel data is 4 × 4 = 16 bytes after a palette of 256 entries.
    BITMAPINFOHEADER bi{40, 4, 4, 1, 8, 0, 16, 0, 0, 0, 0};
    writeFile(dir.file("8bit.bmp"), encodeBitmap(bi, std::vector<RGBQUAD>(256), std::vector<std::uint8_t>(16)));
    auto truncated = readFile("samples/image.bmp");
    // Half the file keeps the headers at its start but loses pixel data.
    truncated.resize(truncated.size() / 2);
    writeFile(dir.file("cut.bmp"), truncated);
    CliRun r = runCli({"measure", "--params", "samples/zeprin-params.txt", "--json", dir.file("8bit.bmp"), dir.file("cut.bmp"),
                 "samples/image.bmp", dir.file("none.bmp")});
    // One failing image is enough for status 1, although the third is measured.
    EXPECT_EQ(r.status, 1);
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[0].find("\"error\": "), std::string::npos);
    // An 8-bit bitmap is read now, and refused for being smaller than the templates.
    EXPECT_NE(got[0].find("より大きいため"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("\"error\": "), std::string::npos);
    EXPECT_NE(got[2].find("\"DX2\": "), std::string::npos);
    EXPECT_NE(got[3].find("\"error\": "), std::string::npos);
    // Standard error names the file, so a failure within a batch can be traced.
    EXPECT_NE(r.err.find(dir.file("cut.bmp")), std::string::npos);
}

TEST_F(CliFixture, WritesTheTablesOnlyWhenAsked) {
    CliRun r = runCli({"measure", "--params", "samples/zeprin-params.txt", "--diag", dir.file("diag"), "samples/image.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (auto t : {"OUT1_1.txt", "OUT1_2.txt", "OUT1_3.txt", "OUT2_1.txt", "OUT2_2.txt", "OUT2_3.txt"})
        EXPECT_TRUE(fileExists(dir.file("diag/") + t)) << t;
    // Without the directory prefix this looks in the working directory, where no table may appear.
    EXPECT_FALSE(fileExists("OUT1_1.txt"));
}

TEST_F(CliFixture, UsageErrors) {
    // In order: no command, an unknown command, no parameter file, no image, an option without its
    // value, and an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"frobnicate"}, {"measure", "samples/image.bmp"}, {"measure", "--params", "samples/zeprin-params.txt"},
        {"measure", "--params"}, {"measure", "--bogus", "--params", "samples/zeprin-params.txt", "samples/image.bmp"}};
    for (const auto& args : bad) {
        CliRun r = runCli(args);
        EXPECT_EQ(r.status, 2);
        // Usage text goes to standard error only, so a program reading standard output gets
        // nothing to misread.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: zeprin-cli"), std::string::npos);
    }
    EXPECT_EQ(runCli({"--version"}).out, "zeprin-cli (ZEPRIN) 1.04\n");
    EXPECT_EQ(runCli({"--help"}).status, 0);
    // A parameter file that is no parameter file.
    CliRun r = runCli({"measure", "--params", "samples/image.bmp", "samples/image.bmp"});
    // The command line is well formed here and the file's content is at fault, hence 1 and not 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ファイルの種類が違います！！"), std::string::npos);
}

// Search windows: the whole search's numbers where they hold the marks (with --overlay too,
// which keeps the image), an image's error where one cannot hold its template, bad usage
// where one is no window; watch takes them too.
TEST_F(CliFixture, SearchWindows) {
    const std::vector<std::string> base = {"measure", "--params", "samples/zeprin-params.txt", "--json"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("samples/image.bmp");
        return runCli(args);
    };
    const CliRun whole = with({});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Template 2 is 48 × 40 and matches at (397, 290), so it covers x 397 to 444 and y 290 to 329,
    // inside the window from (370, 270) to (479, 359). The second pair starts at negative
    // coordinates for template 1 and must give the same numbers.
    std::vector<std::vector<std::string>> windows = {{"--roi1", "121,101,150,110", "--roi2", "370,270,110,90"},
                                                     {"--roi1", "-20,-30,300,250", "--roi2", "370,270,400,400"}};
    if (overlayBuilt()) windows[1].insert(windows[1].end(), {"--overlay", dir.file("view.png")});
    for (const auto& extra : windows) {
        const CliRun r = with(extra);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(withoutTimes(r.out), withoutTimes(whole.out));
    }
    // The window is 40 wide and the template 48, so it cannot fit, although the height of 90 would
    // do.
    const CliRun refused = with({"--roi2", "370,270,40,90"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("\"error\": \"テンプレート2の探索窓（x 370, y 270, 40 × 90）には、テンプレート（48 × 40）を"),
              std::string::npos)
        << refused.out;
    // Too few numbers, a width of zero, a letter, too many numbers and an empty field.
    for (const char* bad : {"1,2,3", "1,2,0,4", "a,2,3,4", "1,2,3,4,5", "1,,3,4"}) {
        const CliRun r = with({"--roi1", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--roi1 needs X,Y,W,H"), std::string::npos) << r.err;
    }
    const CliRun watch = runCli({"watch", "--params", "samples/zeprin-params.txt", "--roi2", "5", dir.path()});
    // The bad window ends the command with a usage error, so this call returns instead of staying
    // to watch the directory.
    EXPECT_EQ(watch.status, 2);
    EXPECT_NE(watch.err.find("--roi2 needs X,Y,W,H"), std::string::npos) << watch.err;
}

// The outputs' columns name the library's fields, in its order: the command line fills each
// value from the field of that name.
TEST(ResultKeys, AreTheLibrarysFieldNames) {
    std::vector<std::string> fields, uncertainties;
    for (const auto& f : kMeasurementFields) fields.push_back(f.name);
    for (const auto& f : kUncertaintyFields) uncertainties.push_back(f.name);
    // Names and order are compared together, so adding, renaming or moving a field on one side
    // alone fails here.
    EXPECT_EQ(std::vector<std::string>(resultKeys().begin(), resultKeys().end()), fields);
    EXPECT_EQ(std::vector<std::string>(uncertaintyKeys().begin(), uncertaintyKeys().end()), uncertainties);
}

}  // namespace
}  // namespace zeprin::test
