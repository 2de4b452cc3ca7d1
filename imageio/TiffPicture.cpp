// TIFF through libtiff, over the bytes as the source gives them. The handlers are the file's
// own (not the library-wide ones), so parallel reads neither print nor see each other's
// messages.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <tiffio.h>

#include "imageio/Decoders.h"

namespace zeprin::internal::imageio {
namespace {

struct Stream {
    Source* bytes = nullptr;
    std::uint64_t pos = 0;
    bool truncated = false;
    std::string error;  // the first error libtiff reported
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
    auto* src = static_cast<Stream*>(h);
    const std::uint64_t got = src->bytes->read(src->pos, buf, static_cast<std::size_t>(n));
    if (got < static_cast<std::uint64_t>(n)) src->truncated = true;
    src->pos += got;
    return static_cast<tmsize_t>(got);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* src = static_cast<Stream*>(h);
    const std::uint64_t base = whence == SEEK_CUR ? src->pos : whence == SEEK_END ? src->bytes->size() : 0;
    if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
    src->pos = base + off;
    return src->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Stream*>(h)->bytes->size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* src = static_cast<Stream*>(user);
    if (src->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        src->error = module && *module ? std::string(module) + ": " + text : text;
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

const char* compressionName(std::uint16_t c) {
    switch (c) {
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return "CCITT";
        case COMPRESSION_OJPEG:
        case COMPRESSION_JPEG: return "JPEG";
        case COMPRESSION_JBIG: return "JBIG";
        case COMPRESSION_LZMA: return "LZMA";
        case COMPRESSION_ZSTD: return "ZSTD";
        case COMPRESSION_WEBP: return "WebP";
        case COMPRESSION_JXL: return "JPEG XL";
        case 34712: return "JPEG 2000";
        default: return nullptr;
    }
}

const char* photometricName(std::uint16_t p) {
    switch (p) {
        case PHOTOMETRIC_PALETTE: return "パレット";
        case PHOTOMETRIC_MASK: return "透明マスク";
        case PHOTOMETRIC_SEPARATED: return "CMYK";
        case PHOTOMETRIC_YCBCR: return "YCbCr";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return "Lab";
        case PHOTOMETRIC_CFA: return "CFA";
        case PHOTOMETRIC_LOGL:
        case PHOTOMETRIC_LOGLUV: return "LogLuv";
        default: return nullptr;
    }
}

bool acceptedCompression(std::uint16_t c) {
    return c == COMPRESSION_NONE || c == COMPRESSION_LZW || c == COMPRESSION_ADOBE_DEFLATE ||
           c == COMPRESSION_DEFLATE || c == COMPRESSION_PACKBITS;
}

// The most bytes one stored byte can become: a PackBits run gives 128 bytes from 2, a
// Deflate match 258 from 2 bits, an LZW code of at least 9 bits at most the 4096 bytes of
// its table's longest string.
std::uint64_t mostExpansion(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 4096;
        default: return 1032;
    }
}

// Writes runs of stored pixels into the picture: the samples of each pixel from a buffer as
// libtiff gives them (contiguous: all samples of a pixel together; separate: one sample).
struct Sink {
    Picture& pic;
    Placement place;
    int bufferSamples;  // samples per pixel in the buffer
    bool wide;
    bool invert;        // grey with 0 as white

    std::uint8_t sample(const std::uint8_t* buf, std::int64_t i) const {
        std::uint16_t v;
        if (wide) {
            std::memcpy(&v, buf + 2 * i, 2);
            if (invert) v = static_cast<std::uint16_t>(0xFFFF - v);
            return to8(v);
        }
        return invert ? static_cast<std::uint8_t>(0xFF - buf[i]) : buf[i];
    }

    void putPixel(const std::uint8_t* buf, std::int64_t i, std::uint8_t* dst, int channel) const {
        if (pic.channels == 1) {
            *dst = sample(buf, i);
        } else if (channel >= 0) {
            dst[channel] = sample(buf, i);
        } else {
            dst[2] = sample(buf, i);
            dst[1] = sample(buf, i + 1);
            dst[0] = sample(buf, i + 2);
        }
    }

    // count pixels of stored row r from column c. channel: 0 to 2 (B, G, R) for one sample of
    // a separate plane; -1 for a whole pixel (RGB, or the one value of grey).
    void put(const std::uint8_t* buf, std::int64_t c, std::int64_t r, std::int64_t count, int channel) const {
        std::int64_t at = place.origin + c * place.stepColumn + r * place.stepRow;
        const int channels = pic.channels;
        // Into the rows the picture keeps (pixel index y × width + x): a stored row is one of
        // them, or (rows and columns exchanged) crosses them all.
        if (place.stepColumn == 1 || place.stepColumn == -1) {
            std::uint8_t* row = pic.row(at / pic.width);
            if (!row) return;
            for (std::int64_t j = 0, x = at % pic.width; j < count; ++j, x += place.stepColumn)
                putPixel(buf, j * bufferSamples, row + channels * x, channel);
            return;
        }
        for (std::int64_t j = 0; j < count; ++j, at += place.stepColumn)
            if (std::uint8_t* row = pic.row(at / pic.width))
                putPixel(buf, j * bufferSamples, row + channels * (at % pic.width), channel);
    }
};

}  // namespace

bool decodeTiff(Source& bytes, std::span<const RowSpan> keep, Picture& out, std::string& reason) {
    Stream src;
    src.bytes = &bytes;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &src);
    // libtiff's own buffers stay far below what the largest accepted picture needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{1} << 30);

    const auto failed = [&]() {
        if (src.truncated) reason = kTruncated;
        // libtiff words a failed allocation of its own in several ways.
        else if (src.error.find("emory") != std::string::npos || src.error.find("No space") != std::string::npos)
            throw std::bad_alloc();
        else reason = "TIFF ファイルが壊れています（" + (src.error.empty() ? std::string("原因不明") : src.error) + "）";
        return false;
    };

    // "m": no mapping, the bytes are in memory already.
    std::unique_ptr<TIFF, Closer> tif(TIFFClientOpenExt("TIFF", "rm", &src, readProc, writeProc, seekProc, closeProc,
                                                        sizeProc, mapProc, unmapProc, options.get()));
    if (!tif) return failed();
    TIFF* t = tif.get();

    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = 0, photometric = 0, bits = 0, samples = 0, planar = 0, orientation = 0, format = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    const bool hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) == 1;

    if (!acceptedCompression(compression)) {
        const char* name = compressionName(compression);
        reason = name ? std::string("TIFF の ") + name + " 圧縮には対応していません"
                      : "TIFF の圧縮形式（" + std::to_string(compression) + "）には対応していません";
        return false;
    }
    if (!hasPhotometric) {
        reason = "TIFF に色形式（PhotometricInterpretation）がありません";
        return false;
    }
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (!grey && photometric != PHOTOMETRIC_RGB) {
        const char* name = photometricName(photometric);
        reason = "TIFF の色形式（" + (name ? std::string(name) : "PhotometricInterpretation " + std::to_string(photometric)) +
                 "）には対応していません";
        return false;
    }
    if (format == SAMPLEFORMAT_IEEEFP) {
        reason = "TIFF の浮動小数点のサンプルには対応していません";
        return false;
    }
    if (format != SAMPLEFORMAT_UINT) {
        reason = "TIFF の符号なし整数でないサンプル（SampleFormat " + std::to_string(format) + "）には対応していません";
        return false;
    }
    if (bits != 8 && bits != 16) {
        reason = "TIFF の " + std::to_string(bits) + " ビットのサンプルには対応していません（8 または 16 ビット）";
        return false;
    }
    const int colours = grey ? 1 : 3;
    if (samples < colours || samples > colours + 1) {
        reason = "TIFF の 1 画素あたりのサンプル数（" + std::to_string(samples) + "）には対応していません";
        return false;
    }
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) {
        reason = "TIFF のサンプルの並び（PlanarConfiguration " + std::to_string(planar) + "）には対応していません";
        return false;
    }
    if (orientation < kTopLeft || orientation > kLastOrientation) {
        reason = "TIFF の向き（Orientation " + std::to_string(orientation) + "）には対応していません";
        return false;
    }
    if (width == 0 || height == 0) {
        reason = "幅または高さが 0 です（" + std::to_string(width) + " × " + std::to_string(height) + "）";
        return false;
    }
    if (!sizeAllowed(width, height, reason)) return false;
    // A file too short to hold the pixels even at the best compression was cut: refused
    // before anything of the picture's size is allocated.
    if (std::uint64_t{width} * height * samples * bits / 8 > bytes.size() * mostExpansion(compression) + 4096) {
        reason = kTruncated;
        return false;
    }

    const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    const int bufferSamples = separate ? 1 : samples;
    const int bytesPerSample = bits / 8;
    Picture pic;
    pic.grey = grey;
    const Sink sink{pic, placement(orientation, width, height), bufferSamples, bits == 16,
                    photometric == PHOTOMETRIC_MINISWHITE};
    allocate(pic, sink.place, grey ? 1 : 3, keep);
    // Planes one after the other: reading them in turn row by row would decode each strip
    // again for every row.
    const int planes = separate ? colours : 1;
    const auto channelOf = [&](int plane) { return separate && !grey ? 2 - plane : -1; };

    if (TIFFIsTiled(t)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        const std::uint64_t tileBytes = TIFFTileSize64(t);
        const std::uint64_t rowBytes = std::uint64_t{tw} * bufferSamples * bytesPerSample;
        if (tw == 0 || th == 0 || tileBytes < rowBytes * th || tileBytes > (std::uint64_t{1} << 28)) {
            reason = "TIFF のタイルの大きさ（" + std::to_string(tw) + " × " + std::to_string(th) + "）が不正です";
            return false;
        }
        std::vector<std::uint8_t> tile(tileBytes);
        for (int p = 0; p < planes; ++p) {
            for (std::uint32_t y0 = 0; y0 < height; y0 += th) {
                for (std::uint32_t x0 = 0; x0 < width; x0 += tw) {
                    if (TIFFReadTile(t, tile.data(), x0, y0, 0, static_cast<std::uint16_t>(p)) < 0) return failed();
                    const std::uint32_t rows = std::min(th, height - y0), cols = std::min(tw, width - x0);
                    for (std::uint32_t i = 0; i < rows; ++i)
                        sink.put(tile.data() + i * rowBytes, x0, y0 + i, cols, channelOf(p));
                }
            }
        }
    } else {
        const std::uint64_t lineBytes = TIFFScanlineSize64(t);
        if (lineBytes < std::uint64_t{width} * bufferSamples * bytesPerSample) return failed();
        std::vector<std::uint8_t> line(lineBytes);
        for (int p = 0; p < planes; ++p) {
            for (std::uint32_t r = 0; r < height; ++r) {
                if (TIFFReadScanline(t, line.data(), r, static_cast<std::uint16_t>(p)) < 0) return failed();
                sink.put(line.data(), 0, r, width, channelOf(p));
            }
        }
    }
    out = std::move(pic);
    return true;
}

}  // namespace zeprin::internal::imageio
