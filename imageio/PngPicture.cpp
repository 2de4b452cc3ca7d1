// PNG through libpng. libpng reports a fault by longjmp back to a setjmp: every call that may
// fault runs inside one of the small functions marked below, whose frames hold nothing with a
// destructor, and everything that allocates runs outside them.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

#include "imageio/Decoders.h"

namespace zeprin::internal::imageio {
namespace {

struct Stream {
    Source* bytes;
    std::uint64_t pos;
    bool truncated;
    // libpng's own words, kept without allocating: the handler leaves by longjmp.
    char message[160];
};

// The source's buffer is in place before libpng reads (decodePicture reads the signature
// first), so that nothing here allocates.
void readBytes(png_structp png, png_bytep into, std::size_t n) {
    auto* src = static_cast<Stream*>(png_get_io_ptr(png));
    if (src->bytes->read(src->pos, into, n) < n) {
        src->truncated = true;
        png_error(png, "truncated");
    }
    src->pos += n;
}

[[noreturn]] void onError(png_structp png, png_const_charp text) {
    auto* src = static_cast<Stream*>(png_get_error_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", text);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct Header {
    png_uint_32 width;
    png_uint_32 height;
    int depth;
    int colourType;
    int interlace;
};

// --- Frames that libpng may jump back to. ---

bool readHeader(png_structp png, png_infop info, Header& h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &h.width, &h.height, &h.depth, &h.colourType, &h.interlace, nullptr, nullptr);
    return true;
}

// Indices below 8 bits are unpacked to one a byte; nothing else is transformed, so samples
// arrive as stored (16-bit ones big-endian) and the rounding is ours.
bool startRows(png_structp png, png_infop info, bool palette, std::size_t& rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (palette) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readAll(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

struct RowConverter {
    int channels;  // 1 grey or index, 2 grey + alpha, 3 RGB, 4 RGBA
    bool wide;     // 16 bits per sample
    const png_color* palette;
    int paletteSize;
    std::int64_t width;

    std::uint8_t sample(const std::uint8_t* row, std::int64_t i) const {
        return wide ? to8(static_cast<std::uint16_t>((row[2 * i] << 8) | row[2 * i + 1])) : row[i];
    }
    // Into one value a pixel for a grey picture, B, G, R otherwise.
    void operator()(const std::uint8_t* row, std::uint8_t* dst) const {
        if (!palette && channels < 3) {
            for (std::int64_t x = 0; x < width; ++x) dst[x] = sample(row, x * channels);
            return;
        }
        for (std::int64_t x = 0; x < width; ++x, dst += 3) {
            const std::int64_t i = x * channels;
            if (palette) {
                // An index past the table is black, like a bitmap's missing table entries.
                static constexpr png_color kBlack{0, 0, 0};
                const png_color& c = row[x] < paletteSize ? palette[row[x]] : kBlack;
                dst[0] = c.blue;
                dst[1] = c.green;
                dst[2] = c.red;
            } else {
                dst[0] = sample(row, i + 2);
                dst[1] = sample(row, i + 1);
                dst[2] = sample(row, i);
            }
        }
    }
};

// Row by row into the picture (the rows it keeps), the first stored row at the top, with one
// row of memory.
bool readRows(png_structp png, std::uint8_t* row, const RowConverter& convert, Picture& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (std::int64_t r = 0; r < out.height; ++r) {
        png_read_row(png, row, nullptr);
        if (std::uint8_t* dst = out.row(out.height - 1 - r)) convert(row, dst);
    }
    return true;
}

// --- End of the frames libpng may jump back to. ---

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The compressed pixel bytes the file holds, as far as it holds them.
std::uint64_t compressedBytes(Source& src) {
    std::uint64_t total = 0;
    const std::uint64_t size = src.size();
    for (std::uint64_t pos = 8; pos + 8 <= size;) {
        std::uint8_t c[8];
        if (src.read(pos, c, 8) < 8) break;
        const std::uint64_t length = (std::uint64_t{c[0]} << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
        if (std::memcmp(c + 4, "IDAT", 4) == 0) total += std::min<std::uint64_t>(length, size - pos - 8);
        pos += 12 + length;
    }
    return total;
}

int channelsOf(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

}  // namespace

bool decodePng(Source& bytes, std::span<const RowSpan> keep, Picture& out, std::string& reason) {
    Stream src{&bytes, 0, false, {}};
    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, onError, onWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) throw std::bad_alloc();
    png_set_read_fn(r.png, &src, readBytes);
    // The size limit is ours, and named in our words.
    png_set_user_limits(r.png, 0x7fffffffu, 0x7fffffffu);

    const auto failed = [&]() {
        if (src.truncated) reason = kTruncated;
        // "Out of memory", "insufficient memory to read chunk", ...
        else if (std::strstr(src.message, "emory")) throw std::bad_alloc();
        else reason = std::string("PNG ファイルが壊れています（") + src.message + "）";
        return false;
    };

    Header h{};
    if (!readHeader(r.png, r.info, h)) return failed();
    const bool palette = h.colourType == PNG_COLOR_TYPE_PALETTE;
    const bool grey = (h.colourType & PNG_COLOR_MASK_COLOR) == 0;
    if (grey && h.depth < 8) {
        reason = "PNG の " + std::to_string(h.depth) + " ビットグレーには対応していません";
        return false;
    }
    if (!sizeAllowed(h.width, h.height, reason)) return false;
    // Deflate packs at most 1032 bytes into one, so fewer compressed bytes than that allows
    // cannot hold the picture: the file was cut, and nothing large is allocated for it.
    const std::uint64_t leastRaw = std::uint64_t{h.width} * h.height * (h.depth * channelsOf(h.colourType)) / 8;
    if (leastRaw > compressedBytes(bytes) * 1032 + 1024) {
        reason = kTruncated;
        return false;
    }

    std::size_t rowBytes = 0;
    if (!startRows(r.png, r.info, palette, rowBytes)) return failed();
    png_colorp table = nullptr;
    int tableSize = 0;
    if (palette) png_get_PLTE(r.png, r.info, &table, &tableSize);
    const RowConverter convert{channelsOf(h.colourType), h.depth == 16, palette ? table : nullptr, tableSize, h.width};

    Picture pic;
    pic.grey = grey;
    allocate(pic, placement(kTopLeft, h.width, h.height), grey ? 1 : 3, keep);
    if (h.interlace == PNG_INTERLACE_NONE) {
        std::vector<std::uint8_t> row(rowBytes);
        if (!readRows(r.png, row.data(), convert, pic)) return failed();
    } else {
        // The passes fill every row a little at a time: the stored picture is held whole.
        std::vector<std::uint8_t> stored(rowBytes * h.height);
        std::vector<png_bytep> rows(h.height);
        for (std::size_t y = 0; y < h.height; ++y) rows[y] = stored.data() + y * rowBytes;
        if (!readAll(r.png, rows.data())) return failed();
        for (std::int64_t y = 0; y < pic.height; ++y)
            if (std::uint8_t* dst = pic.row(pic.height - 1 - y)) convert(rows[y], dst);
    }
    out = std::move(pic);
    return true;
}

}  // namespace zeprin::internal::imageio
