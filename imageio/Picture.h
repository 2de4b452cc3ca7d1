// Reading the pictures a measuring station saves (Windows bitmaps, PNG, TIFF) into one form:
// 8-bit blue, green and red in plane order, whatever the file's depth, colour model or row
// order. The same picture stored in any of the accepted forms reads to the same bytes.
//
// Accepted: bitmaps of 1, 4, 8, 16, 24 and 32 bits per pixel (BI_RGB, and BI_BITFIELDS at 16
// and 32 bits), bottom-up or top-down; PNG of 8 and 16 bits per sample in grey, grey with
// alpha, RGB and RGBA, and palette PNG of 1 to 8 bits per index; TIFF (first page) of 8 and 16
// bits per sample in grey (either polarity) and RGB, with or without one extra sample, in
// strips or tiles, contiguous or separate planes, any orientation, uncompressed or compressed
// by LZW, Deflate or PackBits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zeprin::internal {

// 8-bit pixels in plane order: pixel (x, y) at (y * width + x) * channels, x from the left, y
// counted from the picture's BOTTOM row (plane coordinates), no padding. channels is 3 (B, G,
// R) or 1: one grey value v for B = G = R = v, for a picture without colour (a grey source, a
// bitmap whose colour table is all grey), a third of the memory.
// grey: the source stored no colour (grey or grey + alpha PNG, grey TIFF); then channels is 1.
//
// A picture read in part (loadPicture's rows) holds only some rows, one after the other:
// rowAt[y] is plane row y's place among them, -1 for a row not held; rowAt is empty when every
// row is held.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> pixels;
    bool grey = false;
    std::vector<std::int32_t> rowAt;

    // Plane row y's pixels, or null when the row is not held.
    std::uint8_t* row(std::int64_t y) {
        const std::int64_t at = rowAt.empty() ? y : rowAt[static_cast<std::size_t>(y)];
        return at < 0 ? nullptr : pixels.data() + static_cast<std::size_t>(at) * width * channels;
    }
};

// Plane rows begin to end - 1.
struct RowSpan {
    std::int64_t begin = 0, end = 0;
};

// The pixels as B, G, R, whichever form the picture holds.
std::vector<std::uint8_t> bgrOf(const Picture& pic);

// Neither side may exceed this; a larger picture is refused before its pixels are allocated.
inline constexpr int kPictureMaxSide = 16384;

// Reads BMP, PNG or TIFF, told apart by content (magic bytes), not by the file name.
// A grey sample v becomes B = G = R = v; 16-bit samples become (v * 255 + 32767) / 65535;
// alpha and extra samples are ignored. On failure out is left as it was and reason says why,
// in Japanese, naming the format and what of it cannot be read. Memory that cannot be had is
// a failure like any other ("メモリが足りません"): nothing throws. Calls on different
// pictures may run in parallel.
// unread, when given, tells whether the file itself could not be read. The file is read a
// piece at a time, never held whole. rows, when given, are the only plane rows the picture
// keeps, the others read and checked but let go (a bitmap's are skipped).
// buffers, when given, lends its memory to the read (the picture's pixels take over its
// pixels' block, and the file is read through its file buffer), so that a caller reading one
// picture after another reuses the same pages.
struct ReadBuffers {
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> pixels;
};
bool loadPicture(const std::string& path, Picture& out, std::string& reason, bool* unread = nullptr,
                 std::span<const RowSpan> rows = {}, ReadBuffers* buffers = nullptr);
bool decodePicture(std::span<const std::uint8_t> bytes, Picture& out, std::string& reason);

}  // namespace zeprin::internal
