// The command line on pictures the record does not hold: PNG and TIFF, grey, and images larger
// than 800 × 600 go to the engine library, and where the record could have measured the same
// picture the numbers are the record's to the last bit.
#include <gtest/gtest.h>

#include <cmath>

#include "support/CliRun.h"
#include "support/PictureWriters.h"
#include "support/TestFiles.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

std::string sample(const char* name) { return std::string(ZEPRIN_SOURCE_DIR) + "/samples/" + name; }

// The picture as PNG or TIFF, rows stored top-down as those formats store them.
enum class Format { Png, Tiff, GreyPng };

std::vector<std::uint8_t> encode(const zeprin::Image& img, Format f) {
    const int w = img.width(), h = img.height();
    const auto at = [&](int c, int r, int s) -> std::uint32_t {
        const auto p = img.pixel(c, h - 1 - r);
        if (f == Format::GreyPng) return p.g;
        return s == 0 ? p.r : s == 1 ? p.g : p.b;
    };
    if (f == Format::Tiff) {
        TiffForm form;
        form.compression = COMPRESSION_LZW;
        return writeTiff(w, h, form, at);
    }
    PngForm form;
    form.colourType = f == Format::GreyPng ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    return writePng(w, h, form, at);
}

std::string converted(const TempDir& dir, const char* name, Format f) {
    const std::string path = dir.file(std::string(name) + (f == Format::Tiff ? ".tif" : ".png"));
    writeFile(path, encode(zeprin::Image::load(sample(name)), f));
    return path;
}

// The JSON line without its "image" and "time" keys, which name the file and the moment.
std::string numbers(const std::string& jsonLine) { return withoutTimes(jsonLine.substr(jsonLine.find(","))); }

TEST(CliFormats, TheSamplesAsPngOrTiffMeasureAsTheBitmapsToTheLastBit) {
    TempDir dir;
    // The bitmaps go through the record, the other formats through the engine library; in
    // the precise mode too, both give the same numbers and uncertainties.
    for (const bool precise : {false, true}) {
        auto args = [&](std::vector<std::string> paths) {
            std::vector<std::string> a = {"measure", "--json"};
            if (precise) a.push_back("--precise");
            a.push_back("--templates");
            a.insert(a.end(), paths.begin(), paths.end());
            return a;
        };
        const CliRun bmp = runCli(args({sample("template1.bmp"), sample("template2.bmp"), sample("image.bmp")}));
        ASSERT_EQ(bmp.status, 0) << bmp.err;
        EXPECT_EQ(bmp.out.find("\"uncertainty\"") != std::string::npos, precise) << bmp.out;
        for (Format f : {Format::Png, Format::Tiff}) {
            const CliRun other = runCli(args({converted(dir, "template1.bmp", f), converted(dir, "template2.bmp", f),
                                              converted(dir, "image.bmp", f)}));
            ASSERT_EQ(other.status, 0) << other.err;
            EXPECT_EQ(numbers(other.out), numbers(bmp.out)) << (f == Format::Png ? "PNG" : "TIFF") << (precise ? ", precise" : "");
        }
        std::vector<std::string> offsets = {"offsets", "--json"};
        if (precise) offsets.push_back("--precise");
        std::vector<std::string> bmpOffsets = offsets, pngOffsets = offsets;
        bmpOffsets.insert(bmpOffsets.end(), {sample("template1.bmp"), sample("template2.bmp")});
        pngOffsets.insert(pngOffsets.end(), {converted(dir, "template1.bmp", Format::Png), converted(dir, "template2.bmp", Format::Png)});
        const CliRun offsetsBmp = runCli(bmpOffsets);
        const CliRun offsetsPng = runCli(pngOffsets);
        ASSERT_EQ(offsetsPng.status, 0) << offsetsPng.err;
        EXPECT_EQ(offsetsPng.out, offsetsBmp.out);
    }
}

// A grey camera frame larger than the record's planes, with templates cut from it: each is
// found where it was cut.
TEST(CliFormats, AGreyFrameLargerThanTheRecordIsMeasured) {
    TempDir dir;
    constexpr int W = 1224, H = 1024;
    const auto grey = [](int x, int y) -> std::uint32_t {
        const double d1 = std::hypot(x - 300.4, y - 700.7), d2 = std::hypot(x - 1000.2, y - 200.6);
        const double v = 128 + 40 * std::sin(x * 0.05) * std::cos(y * 0.07) - 90 * std::exp(-d1 * d1 / 60) +
                         100 * std::exp(-d2 * d2 / 80) + ((x * 7 + y * 13) % 11);
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
    };
    // Rows of the file from the top: plane row y is file row H - 1 - y.
    const auto frame = [&](int c, int r, int) { return grey(c, H - 1 - r); };
    PngForm greyForm;
    greyForm.colourType = PNG_COLOR_TYPE_GRAY;
    writeFile(dir.file("frame.png"), writePng(W, H, greyForm, frame));
    struct Cut {
        const char* name;
        int x0, y0;
    } cuts[] = {{"t1.png", 280, 680}, {"t2.png", 985, 180}};
    for (const Cut& c : cuts)
        writeFile(dir.file(c.name), writePng(41, 37, greyForm,
                                             [&](int col, int r, int) { return grey(c.x0 + col, c.y0 + 36 - r); }));
    const CliRun run = runCli({"measure", "--json", "--templates", dir.file("t1.png"), dir.file("t2.png"),
                               dir.file("frame.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"Mxmax1_3\": 280, \"Mymax1_3\": 680"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"Mxmax2_3\": 985, \"Mymax2_3\": 180"), std::string::npos) << run.out;
}

TEST(CliFormats, AFileNoReaderTakesIsRefusedAndTheRunGoesOn) {
    TempDir dir;
    writeFile(dir.file("notes.png"), std::string("no picture at all"));
    const CliRun run = runCli({"measure", "--json", "--templates", sample("template1.bmp"), sample("template2.bmp"),
                               dir.file("notes.png"), sample("image.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("画像ファイルの形式がわかりません"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"DX2\""), std::string::npos) << run.out;
}

}  // namespace
}  // namespace zeprin::test
