// A camera frame's pixels, in any of the formats the cameras deliver, as the 8-bit colour
// picture the engine measures.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "imageio/Decoders.h"
#include "zeprin/camera.h"

namespace zeprin {
namespace {

// The one table behind both lookups below and behind the list of formats in the refusal text. A
// format added here passes the name check of imageFromFrame, so it also needs its own case in the
// switch there: the default case takes whatever is left as Bayer.
constexpr std::pair<PixelFormat, const char*> kNames[] = {
    {PixelFormat::Mono8, "Mono8"},         {PixelFormat::Mono10, "Mono10"},     {PixelFormat::Mono12, "Mono12"},
    {PixelFormat::Mono16, "Mono16"},       {PixelFormat::RGB8, "RGB8"},         {PixelFormat::BGR8, "BGR8"},
    {PixelFormat::BayerGR8, "BayerGR8"},   {PixelFormat::BayerRG8, "BayerRG8"}, {PixelFormat::BayerGB8, "BayerGB8"},
    {PixelFormat::BayerBG8, "BayerBG8"},
};

std::string hex(std::uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
    return s;
}

// Gives the same text for both strings of Error. It does not return, so imageFromFrame goes on
// after each check as if the check held.
[[noreturn]] void refuse(const std::string& why) { throw Error(ErrorKind::PictureRefused, why, why); }

// Which colour (0 blue, 1 green, 2 red) each pixel of the top-left 2 × 2 has, row by row.
std::array<int, 4> bayerLayout(PixelFormat f) {
    switch (f) {
        case PixelFormat::BayerRG8: return {2, 1, 1, 0};
        case PixelFormat::BayerGR8: return {1, 2, 0, 1};
        case PixelFormat::BayerGB8: return {1, 0, 2, 1};
        default: return {0, 1, 1, 2};  // BayerBG8
    }
}

// Bilinear demosaic: each colour of a pixel is its own sample where the pixel has that colour,
// else the mean of the samples of that colour among its 3 × 3 neighbours inside the picture.
std::vector<std::uint8_t> demosaic(const std::uint8_t* data, int width, int height, std::ptrdiff_t rowBytes,
                                   PixelFormat f) {
    const std::array<int, 4> layout = bayerLayout(f);
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
            // The 2 × 2 pattern repeats, so the lowest bits of y and x choose the entry: the pixel
            // x = 3, y = 2 has index 0 * 2 + 1 = 1.
            const int own = layout[(y & 1) * 2 + (x & 1)];
            for (int dy = -1; dy <= 1; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= height) continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= width) continue;
                    const int c = layout[(yy & 1) * 2 + (xx & 1)];
                    // On a green pixel the diagonal neighbours are green too; they are passed over
                    // so that the pixel's own sample stays exact.
                    if (c == own && (dx != 0 || dy != 0)) continue;
                    sum[c] += data[yy * rowBytes + xx];
                    ++count[c];
                }
            }
            std::uint8_t* out = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
            // Adding half the count rounds to nearest: 10 and 13 give (23 + 1) / 2 = 12. A count
            // of 0 comes up in pictures one pixel wide or high, and the colour is then 0.
            for (int c = 0; c < 3; ++c)
                out[c] = count[c] ? static_cast<std::uint8_t>((sum[c] + count[c] / 2) / count[c]) : 0;
        }
    }
    return bgr;
}

}  // namespace

std::string pixelFormatName(std::uint32_t code) {
    for (const auto& [f, name] : kNames)
        if (static_cast<std::uint32_t>(f) == code) return name;
    return {};
}

std::optional<PixelFormat> pixelFormatByName(const std::string& name) {
    for (const auto& [f, n] : kNames)
        if (name == n) return f;
    return std::nullopt;
}

Image imageFromFrame(std::span<const std::uint8_t> data, int width, int height, std::uint32_t pixelFormat,
                     std::ptrdiff_t rowBytes) {
    const std::string name = pixelFormatName(pixelFormat);
    // Past this check the code is one from the table, which the cast and the default case of the
    // switch below rely on.
    if (name.empty()) {
        std::string known;
        for (const auto& [f, n] : kNames) known += (known.empty() ? "" : ", ") + std::string(n);
        refuse("pixel format " + hex(pixelFormat) + " cannot be measured; the formats taken are " + known);
    }
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        refuse("a frame of " + std::to_string(width) + " × " + std::to_string(height) + " pixels cannot be measured");
    const auto f = static_cast<PixelFormat>(pixelFormat);
    // A GenICam format code holds the bits per pixel in its bits 16 to 23: 0x10 there means 16
    // bits, so 2 bytes, and 0x18 means 3.
    const std::ptrdiff_t pixelBytes = (pixelFormat >> 16 & 0xFF) / 8;
    if (rowBytes == 0) rowBytes = width * pixelBytes;
    // A negative row step fails here too, being less than a row's pixels.
    if (rowBytes < width * pixelBytes) refuse(name + " rows of " + std::to_string(rowBytes) + " bytes are too short");
    // The last row needs its pixels but not its padding: 4 × 3 pixels of Mono8 in rows of 8 bytes
    // need 8 * 2 + 4 = 20 bytes, not 24.
    const std::size_t need = static_cast<std::size_t>(rowBytes) * (height - 1) + width * pixelBytes;
    if (data.size() < need)
        refuse("a " + name + " frame of " + std::to_string(width) + " × " + std::to_string(height) + " pixels needs " +
               std::to_string(need) + " bytes; it has " + std::to_string(data.size()));
    const std::uint8_t* p = data.data();
    switch (f) {
        case PixelFormat::Mono8: return Image::fromGrey(width, height, p, rowBytes, false);
        case PixelFormat::BGR8: return Image::fromBgr(width, height, p, rowBytes, false);
        case PixelFormat::RGB8: {
            // The source index 2 - c swaps red and blue: byte 0 of the copy, blue, comes from byte
            // 2 of the frame's pixel.
            std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) bgr[(static_cast<std::size_t>(y) * width + x) * 3 + c] = p[y * rowBytes + x * 3 + 2 - c];
            return Image::fromBgr(width, height, bgr.data(), width * 3, false);
        }
        case PixelFormat::Mono10:
        case PixelFormat::Mono12:
        case PixelFormat::Mono16: {
            // Moves the format's highest bit up to bit 15, so that the three formats share one
            // reduction to 8 bits: 1023 of Mono10 becomes 65472, 4095 of Mono12 becomes 65520.
            const int shift = f == PixelFormat::Mono10 ? 6 : f == PixelFormat::Mono12 ? 4 : 0;
            std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Samples are two bytes with the low one first: 0x34, 0x12 is 0x1234.
                    const std::uint8_t* s = p + y * rowBytes + x * 2;
                    // Bits above the format's own are not the picture's.
                    const unsigned v = (static_cast<unsigned>(s[0] | s[1] << 8) << shift) & 0xFFFFu;
                    grey[static_cast<std::size_t>(y) * width + x] = internal::imageio::to8(static_cast<std::uint16_t>(v));
                }
            return Image::fromGrey(width, height, grey.data(), width, false);
        }
        default: {
            const std::vector<std::uint8_t> bgr = demosaic(p, width, height, rowBytes, f);
            return Image::fromBgr(width, height, bgr.data(), width * 3, false);
        }
    }
}

}  // namespace zeprin
