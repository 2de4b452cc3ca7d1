// PNG and TIFF files written in memory by libpng and libtiff from stored samples, in any form
// the picture reader meets (and some it refuses), for its tests and as seeds of its fuzz
// target. Header-only so the fuzz build needs no test library.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <png.h>
#include <tiffio.h>

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

// Sample s of the stored pixel (column c, row r), rows in stored order (first row first).
// For a palette the only sample is the index.
using SampleFn = std::function<std::uint32_t(int c, int r, int s)>;

namespace detail {

// Packs row samples of fewer than 8 bits from the most significant bit down, as both formats do.
inline void putSample(std::uint8_t* row, std::size_t i, int bits, std::uint32_t v, bool bigEndian) {
    // Whole-byte sizes overwrite their place in the row, but smaller ones are ORed in, so callers
    // must hand over a zeroed row.
    switch (bits) {
        case 8: row[i] = static_cast<std::uint8_t>(v); break;
        case 16:
            // 0x1234 is stored as 12 34 when bigEndian is set, else as 34 12.
            row[2 * i + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
            row[2 * i + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(v);
            break;
        // Copied in the machine's own order whatever bigEndian says. That suits writeTiff, which
        // passes the machine's order anyway.
        case 32: std::memcpy(row + 4 * i, &v, 4); break;
        default: {
            const std::size_t bit = i * bits;
            // For 1, 2 or 4 bits, where a sample stays within one byte. With 2 bits and i = 5, bit
            // is 10: byte 1, shifted left by 8 - 2 - 2 = 4. The mask keeps a value that is too
            // large from spilling into its neighbours.
            row[bit / 8] |= static_cast<std::uint8_t>((v & ((1u << bits) - 1)) << (8 - bits - bit % 8));
        }
    }
}

// libpng requires that an error handler does not return. Aborting meets that and lets writePng do
// without setjmp, so a form that libpng rejects ends the whole process.
[[noreturn]] inline void pngFailed(png_structp, png_const_charp text) {
    std::fprintf(stderr, "libpng: %s\n", text);
    std::abort();
}

inline void pngAppend(png_structp png, png_bytep data, std::size_t n) {
    // The pointer is the output vector that writePng registered with png_set_write_fn.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Nothing is buffered here, but a null flush function would make libpng fall back to its own,
// which takes the io pointer for a FILE.
inline void pngFlush(png_structp) {}

// A growing file in memory for libtiff to write into.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    // May lie beyond the end of bytes after a seek; read and write both allow for that.
    std::uint64_t pos = 0;

    static tmsize_t read(thandle_t h, void* buf, tmsize_t n) {
        auto* f = static_cast<MemoryFile*>(h);
        // Past the end this gives 0 instead of wrapping round, so the read comes back empty.
        const std::uint64_t left = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
        const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
        if (got) std::memcpy(buf, f->bytes.data() + f->pos, got);
        f->pos += got;
        return static_cast<tmsize_t>(got);
    }
    static tmsize_t write(thandle_t h, void* buf, tmsize_t n) {
        auto* f = static_cast<MemoryFile*>(h);
        // Grows the file but never shrinks it, so libtiff can go back and patch earlier bytes. A
        // gap left by a seek is filled with zeros: 8 bytes, pos 100 and n = 4 give 104 bytes.
        if (f->bytes.size() < f->pos + n) f->bytes.resize(f->pos + n);
        std::memcpy(f->bytes.data() + f->pos, buf, static_cast<std::size_t>(n));
        f->pos += n;
        return n;
    }
    static toff_t seek(thandle_t h, toff_t off, int whence) {
        auto* f = static_cast<MemoryFile*>(h);
        // toff_t is unsigned, so a negative offset arrives as a huge number and the wrapping sum
        // still comes out right: 10 plus (-4) is 6. Any whence other than SEEK_CUR and SEEK_END
        // counts from the start.
        f->pos = (whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0) + off;
        return f->pos;
    }
    // Nothing to release: the MemoryFile belongs to the caller, who still needs its bytes after
    // TIFFClose.
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
    // Reports that mapping is not available, so libtiff goes through read instead.
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}
};

}  // namespace detail

// Colour type and depth must be a pair that PNG allows, since libpng's refusal ends in pngFailed.
struct PngForm {
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> transparency;  // tRNS of a palette
};

inline int pngChannels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        // Grey and palette pictures have a single sample, a level or an index.
        default: return 1;
    }
}

inline std::vector<std::uint8_t> writePng(int width, int height, const PngForm& form, const SampleFn& sample) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::pngFailed, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, detail::pngAppend, detail::pngFlush);
    png_set_IHDR(png, info, width, height, form.depth, form.colourType,
                 form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!form.palette.empty())
        png_set_PLTE(png, info, form.palette.data(), static_cast<int>(form.palette.size()));
    if (!form.transparency.empty())
        png_set_tRNS(png, info, form.transparency.data(), static_cast<int>(form.transparency.size()), nullptr);
    // Writes the chunks that precede the pixels, so the palette and its transparency have to be
    // set by now.
    png_write_info(png, info);
    const int channels = pngChannels(form.colourType);
    // Rounded up to whole bytes: 5 pixels of one 2-bit channel take 10 bits, hence 2 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * form.depth + 7) / 8;
    std::vector<std::uint8_t> rows(rowBytes * height, 0);
    std::vector<png_bytep> pointers(height);
    for (int r = 0; r < height; ++r) {
        pointers[r] = rows.data() + r * rowBytes;
        for (int c = 0; c < width; ++c)
            for (int s = 0; s < channels; ++s)
                detail::putSample(pointers[r], static_cast<std::size_t>(c) * channels + s, form.depth, sample(c, r, s), true);
    }
    // Takes the full picture at once because libpng then makes the interlacing passes itself from
    // the same rows.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct TiffForm {
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;
    std::uint16_t extraSamples = 0;  // of samples, marked as unassociated alpha
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // A height of 3 gives two strips, the last one short.
    std::uint32_t rowsPerStrip = 2;
    std::uint32_t tile = 0;  // square tiles of this side instead of strips
    bool bigEndian = false;
};

// Empty when libtiff refuses the form.
inline std::vector<std::uint8_t> writeTiff(int width, int height, const TiffForm& form, const SampleFn& sample) {
    // Declared before the TIFF handle, which keeps a pointer to it until TIFFClose.
    detail::MemoryFile file;
    // Writing an old form on purpose draws warnings that are no fault here.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Returning 1 marks the warning as handled, which keeps it from libtiff's global handler.
    // Errors are still reported.
    TIFFOpenOptionsSetWarningHandlerExtR(
        options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    // The mode's second letter picks the byte order of the file, b for big-endian and l for
    // little-endian. The name serves for messages, as no file is opened.
    TIFF* tif = TIFFClientOpenExt("memory", form.bigEndian ? "wb" : "wl", &file, detail::MemoryFile::read,
                                  detail::MemoryFile::write, detail::MemoryFile::seek, detail::MemoryFile::close,
                                  detail::MemoryFile::size, detail::MemoryFile::map, detail::MemoryFile::unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, form.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, form.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, form.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, form.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, form.planar);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, form.orientation);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, form.sampleFormat);
    // The predictor tag belongs to the codec, so it comes after the compression and is left out
    // where none is wanted.
    if (form.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, form.predictor);
    if (form.extraSamples) {
        // These samples are part of form.samples, not added to it: RGB with alpha is samples = 4
        // and extraSamples = 1.
        std::vector<std::uint16_t> kinds(form.extraSamples, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, form.extraSamples, kinds.data());
    }
    // One entry for each index, 256 at 8 bits. Above 16 bits the shift falls back to 0, which
    // avoids a huge table or an overlong shift.
    std::vector<std::uint16_t> map(std::size_t{1} << (form.bits <= 16 ? form.bits : 0));
    if (form.photometric == PHOTOMETRIC_PALETTE) {
        // Colour maps hold 16-bit values: 255 × 257 = 65535, so 8-bit indices span the full range.
        // The same map serves red, green and blue, which makes the palette grey.
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (form.tile) {
        // TIFF wants tile sides that are multiples of 16.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, form.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, form.tile);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, form.rowsPerStrip);
    }

    const bool separate = form.planar == PLANARCONFIG_SEPARATE;
    // Three samples in separate planes mean three passes with one sample per pixel; interleaved,
    // one pass with three.
    const int inBuffer = separate ? 1 : form.samples;
    const int planes = separate ? form.samples : 1;
    // libtiff takes samples in the machine's order and stores them in the file's.
    constexpr bool bigSamples = std::endian::native == std::endian::big;
    bool ok = true;
    if (form.tile) {
        const std::uint32_t t = form.tile;
        const std::size_t rowBytes = (std::size_t{t} * inBuffer * form.bits + 7) / 8;
        std::vector<std::uint8_t> buf(rowBytes * t);
        for (int p = 0; p < planes && ok; ++p)
            for (std::uint32_t y0 = 0; y0 < static_cast<std::uint32_t>(height) && ok; y0 += t)
                for (std::uint32_t x0 = 0; x0 < static_cast<std::uint32_t>(width) && ok; x0 += t) {
                    // The buffer is reused, and libtiff may swap its bytes in place. Without
                    // clearing, old bits would mix into small samples and show up in the padding
                    // of edge tiles.
                    std::fill(buf.begin(), buf.end(), 0);
                    // A tile is always written whole, even where it overhangs the picture. With
                    // width 20 and tiles of 16, the second tile gets 4 columns and the other 12
                    // stay zero.
                    for (std::uint32_t i = 0; i < t && y0 + i < static_cast<std::uint32_t>(height); ++i)
                        for (std::uint32_t j = 0; j < t && x0 + j < static_cast<std::uint32_t>(width); ++j)
                            for (int s = 0; s < inBuffer; ++s)
                                detail::putSample(buf.data() + i * rowBytes, std::size_t{j} * inBuffer + s, form.bits,
                                                  sample(x0 + j, y0 + i, separate ? p : s), bigSamples);
                    // A failure clears ok, which ends all three outer loops.
                    ok = TIFFWriteTile(tif, buf.data(), x0, y0, 0, static_cast<std::uint16_t>(p)) >= 0;
                }
    } else {
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * inBuffer * form.bits + 7) / 8;
        std::vector<std::uint8_t> row(rowBytes);
        for (int p = 0; p < planes && ok; ++p)
            for (int r = 0; r < height && ok; ++r) {
                // Cleared for the same reasons as the tile buffer.
                std::fill(row.begin(), row.end(), 0);
                for (int c = 0; c < width; ++c)
                    for (int s = 0; s < inBuffer; ++s)
                        detail::putSample(row.data(), static_cast<std::size_t>(c) * inBuffer + s, form.bits,
                                          sample(c, r, separate ? p : s), bigSamples);
                ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(r), static_cast<std::uint16_t>(p)) >= 0;
            }
    }
    // Closing writes out the pending data and the directory, so the bytes are complete only after
    // it, and it frees the handle on failure too.
    TIFFClose(tif);
    if (!ok) return {};
    // The move has to be spelled out, because a member of a local object is not moved on return by
    // itself.
    return std::move(file.bytes);
}

}  // namespace zeprin::test
