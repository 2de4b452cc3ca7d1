// Camera frames in each pixel format become the Image the engine measures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zeprin/camera.h"

namespace zeprin::test {
namespace {

using Bgr = Image::Bgr;

// The frame's pixel (column x, row r counted from the top) as the Image holds it.
Bgr at(const Image& im, int x, int r) { return im.pixel(x, im.height() - 1 - r); }

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

std::uint8_t from16(unsigned v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); }

TEST(CameraFrames, EachFormatGivesItsColours) {
    constexpr int w = 5, h = 4;
    struct Case {
        PixelFormat format;
        int bytes;    // per pixel
        int padding;  // bytes after each row
        std::function<Bgr(const std::uint8_t*)> expected;  // from the pixel's bytes
    } cases[] = {
        {PixelFormat::Mono8, 1, 0, [](const std::uint8_t* p) { return Bgr{p[0], p[0], p[0]}; }},
        {PixelFormat::Mono8, 1, 3, [](const std::uint8_t* p) { return Bgr{p[0], p[0], p[0]}; }},
        {PixelFormat::BGR8, 3, 0, [](const std::uint8_t* p) { return Bgr{p[0], p[1], p[2]}; }},
        {PixelFormat::RGB8, 3, 0, [](const std::uint8_t* p) { return Bgr{p[2], p[1], p[0]}; }},
        {PixelFormat::RGB8, 3, 2, [](const std::uint8_t* p) { return Bgr{p[2], p[1], p[0]}; }},
        {PixelFormat::Mono16, 2, 0,
         [](const std::uint8_t* p) {
             const std::uint8_t v = from16(p[0] | p[1] << 8);
             return Bgr{v, v, v};
         }},
        {PixelFormat::Mono12, 2, 4,
         [](const std::uint8_t* p) {
             const std::uint8_t v = from16(((p[0] | p[1] << 8) & 0x0FFF) * 16);
             return Bgr{v, v, v};
         }},
        {PixelFormat::Mono10, 2, 0,
         [](const std::uint8_t* p) {
             const std::uint8_t v = from16(((p[0] | p[1] << 8) & 0x03FF) * 64);
             return Bgr{v, v, v};
         }},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::string name = pixelFormatName(static_cast<std::uint32_t>(c.format));
        const int rowBytes = w * c.bytes + c.padding;
        const std::vector<std::uint8_t> data = randomBytes(static_cast<std::size_t>(rowBytes) * h, seed++);
        const Image im = imageFromFrame(data, w, h, static_cast<std::uint32_t>(c.format), rowBytes);
        ASSERT_EQ(im.width(), w) << name;
        ASSERT_EQ(im.height(), h) << name;
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(at(im, x, r), c.expected(&data[r * rowBytes + x * c.bytes]))
                    << name << " padding " << c.padding << " pixel " << x << ", row " << r;
    }
    // The extremes of the wider greys: white stays white.
    const std::vector<std::uint8_t> white12 = {0xFF, 0x0F}, white10 = {0xFF, 0x03};
    EXPECT_EQ(at(imageFromFrame(white12, 1, 1, static_cast<std::uint32_t>(PixelFormat::Mono12)), 0, 0),
              (Bgr{255, 255, 255}));
    EXPECT_EQ(at(imageFromFrame(white10, 1, 1, static_cast<std::uint32_t>(PixelFormat::Mono10)), 0, 0),
              (Bgr{255, 255, 255}));
}

// The bilinear demosaic written out case by case: each missing colour from the two or four
// nearest samples of that colour (across, along a row or a column, or diagonally), those
// outside the picture left out.
Bgr bilinear(const std::vector<std::uint8_t>& m, int w, int h, int x, int r, const char* layout) {
    auto colourAt = [&](int xx, int rr) { return layout[(rr % 2) * 2 + xx % 2]; };
    auto mean = [&](std::initializer_list<std::pair<int, int>> offsets) {
        unsigned sum = 0, n = 0;
        for (auto [dx, dr] : offsets) {
            const int xx = x + dx, rr = r + dr;
            if (xx < 0 || rr < 0 || xx >= w || rr >= h) continue;
            sum += m[rr * w + xx];
            ++n;
        }
        return static_cast<std::uint8_t>((sum + n / 2) / n);
    };
    const auto cross = {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}};
    const auto diagonal = {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}};
    const auto row = {std::pair{-1, 0}, std::pair{1, 0}};
    const auto column = {std::pair{0, -1}, std::pair{0, 1}};
    const char own = colourAt(x, r);
    const std::uint8_t v = m[r * w + x];
    if (own == 'R') return Bgr{mean(diagonal), mean(cross), v};
    if (own == 'B') return Bgr{v, mean(cross), mean(diagonal)};
    // Green: red and blue lie along its row and its column, one each.
    const char inRow = colourAt(x + 1, r);
    const std::uint8_t rowMean = mean(row), columnMean = mean(column);
    return inRow == 'R' ? Bgr{columnMean, v, rowMean} : Bgr{rowMean, v, columnMean};
}

TEST(CameraFrames, BayerIsDemosaicedBilinearly) {
    constexpr int w = 7, h = 6;
    const struct {
        PixelFormat format;
        const char* layout;
    } cases[] = {{PixelFormat::BayerRG8, "RGGB"},
                 {PixelFormat::BayerGR8, "GRBG"},
                 {PixelFormat::BayerGB8, "GBRG"},
                 {PixelFormat::BayerBG8, "BGGR"}};
    unsigned seed = 11;
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> mosaic = randomBytes(w * h, seed++);
        const Image im = imageFromFrame(mosaic, w, h, static_cast<std::uint32_t>(c.format));
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(at(im, x, r), bilinear(mosaic, w, h, x, r, c.layout)) << c.layout << " " << x << ", " << r;
    }
}

TEST(CameraFrames, WhatCannotBeConvertedIsRefusedWithTheReason) {
    const std::vector<std::uint8_t> data(100, 7);
    const struct {
        std::uint32_t format;
        int w, h;
        const char* reason;
    } cases[] = {
        {0x02100032, 5, 5, "cannot be measured"},                          // YUV422_8, not taken
        {static_cast<std::uint32_t>(PixelFormat::Mono16), 10, 10, "needs 200 bytes; it has 100"},
        {static_cast<std::uint32_t>(PixelFormat::RGB8), 0, 4, "cannot be measured"},
    };
    for (const auto& c : cases) {
        try {
            (void)imageFromFrame(data, c.w, c.h, c.format);
            ADD_FAILURE() << "accepted " << c.reason;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::PictureRefused);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(pixelFormatName(0x02100032), "");
    EXPECT_EQ(pixelFormatByName("BayerRG8"), PixelFormat::BayerRG8);
    EXPECT_FALSE(pixelFormatByName("BayerRG12"));
}

}  // namespace
}  // namespace zeprin::test
