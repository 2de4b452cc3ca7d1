// Bitmap files built byte by byte, the good forms that real writers produce and the broken
// ones, for the reader's tests and as seeds of its fuzz target. Header-only so the fuzz build
// needs no test library.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/BitmapTypes.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

struct BmpShape {
    std::uint32_t headerSize = 40;  // 12 (core), 40, 52, 56, 64, 108, 124, or anything
    std::int32_t width = 4;
    std::int32_t height = 3;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = BI_RGB;
    std::uint32_t clrUsed = 0;
    // Colour-table entries written after the header; none given: what the bit count implies
    // (2^bits below 16 bits, else none). Entry i is blue i, green 2i, red 3i (mod 256).
    std::optional<std::uint32_t> paletteEntries;
    // Colour masks: inside a header of 52 bytes or more, right after a 40-byte one.
    std::vector<std::uint32_t> masks;
    std::optional<std::uint32_t> offBits;  // default: right after header, masks and table
    std::optional<std::uint32_t> fileSize;  // bfSize; default: the bytes written
    // Pixel bytes written; none given: stride × |height|. Byte i is (7i + 3) mod 256, or
    // fill when given.
    std::optional<std::uint64_t> pixelBytes;
    std::optional<std::uint8_t> fill;
    // The pixel bytes themselves, row padding included; when given, pixelBytes and fill are
    // not used.
    std::optional<std::vector<std::uint8_t>> pixels;
    std::uint16_t signature = kBitmapSignature;
};

inline std::uint64_t shapeStride(const BmpShape& s) {
    return ((static_cast<std::uint64_t>(s.width < 0 ? 0 : s.width) * s.bitCount + 31) / 32) * 4;
}

inline std::uint64_t shapeRows(const BmpShape& s) {
    return s.height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(s.height))
                        : static_cast<std::uint64_t>(s.height);
}

inline std::vector<std::uint8_t> buildBitmap(const BmpShape& s) {
    std::vector<std::uint8_t> out(14, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put16(0, s.signature);

    const bool core = s.headerSize == 12;
    out.resize(14 + s.headerSize, 0);
    put32(14, s.headerSize);
    if (core) {
        put16(18, static_cast<std::uint16_t>(s.width));
        put16(20, static_cast<std::uint16_t>(s.height));
        put16(22, s.planes);
        put16(24, s.bitCount);
    } else if (s.headerSize >= 40) {
        put32(18, static_cast<std::uint32_t>(s.width));
        put32(22, static_cast<std::uint32_t>(s.height));
        put16(26, s.planes);
        put16(28, s.bitCount);
        put32(30, s.compression);
        put32(34, static_cast<std::uint32_t>(shapeStride(s) * shapeRows(s)));
        put32(46, s.clrUsed);
    }
    for (std::size_t i = 0; i < s.masks.size(); ++i) {
        const std::size_t at = 54 + 4 * i;
        if (at + 4 > out.size()) out.resize(at + 4, 0);
        put32(at, s.masks[i]);
    }

    const std::uint32_t entries = s.paletteEntries.value_or(s.bitCount < 16 ? 1u << s.bitCount : 0u);
    const unsigned entrySize = core ? 3 : 4;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t e[4] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i),
                                   static_cast<std::uint8_t>(3 * i), 0};
        out.insert(out.end(), e, e + entrySize);
    }

    const std::uint32_t offBits = s.offBits.value_or(static_cast<std::uint32_t>(out.size()));
    if (offBits > out.size() && offBits < out.size() + (1u << 20)) out.resize(offBits, 0);
    const std::size_t pixelStart = out.size();
    if (s.pixels) {
        out.insert(out.end(), s.pixels->begin(), s.pixels->end());
    } else {
        const std::uint64_t n = s.pixelBytes.value_or(shapeStride(s) * shapeRows(s));
        out.resize(pixelStart + n);
        for (std::uint64_t i = 0; i < n; ++i)
            out[pixelStart + i] = s.fill ? *s.fill : static_cast<std::uint8_t>(7 * i + 3);
    }

    put32(2, s.fileSize.value_or(static_cast<std::uint32_t>(out.size())));
    put32(10, offBits);
    return out;
}

}  // namespace zeprin::test
