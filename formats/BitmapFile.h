// Parsing a Windows bitmap file held in memory into the three parts a record slot keeps: the
// 14-byte file header, the info block and the pixel block. Everything is checked against the
// file's length before anything is returned, so a caller replaces its slot only with a
// complete, consistent bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/BitmapTypes.h"

namespace zeprin::internal {

// The info block always holds the 40-byte BITMAPINFOHEADER (from a 12-byte core header, its
// 40-byte equivalent), followed at byte 40 by the colour table for fewer than 16 bits per
// pixel (2^bits entries, the ones the file does not give zeroed) or by the red, green and blue
// masks for BI_BITFIELDS. biSize keeps what the file said and locates nothing in the block.
struct ParsedBitmap {
    BITMAPFILEHEADER fileHeader{};
    std::vector<std::uint8_t> info;
    // The pixel block inside the parsed file's bytes: bfSize - bfOffBits bytes from bfOffBits.
    std::span<const std::uint8_t> bits;

    const BITMAPINFOHEADER& header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(info.data()); }
};

struct MeasureLimits {
    int maxWidth;
    int maxHeight;
};

// For display: any structurally sound uncompressed bitmap of 1, 4, 8, 16, 24 or 32 bits per
// pixel (BI_RGB, and BI_BITFIELDS at 16 and 32 bits), bottom-up or top-down, of one plane,
// whose every colour index (below 16 bits) has its entry in the colour table the file gives.
bool parseBitmapForDisplay(std::span<const std::uint8_t> file, ParsedBitmap& out, std::string& reason);

// The same checks from the file's first bytes and its length, for a reader that takes the
// pixels from the file itself: head holds at least the first kBitmapHeadBytes of the file (or
// all of it). Where the colour table is short, scan(offset, width, rows, bitCount, entries)
// looks through the pixel rows from offset for the first index beyond it (-1 for none), as
// firstIndexBeyond does; out.bits is left empty.
inline constexpr std::size_t kBitmapHeadBytes = 2048;
using IndexScan = std::function<std::int64_t(std::uint64_t offset, std::int64_t width, std::int64_t rows, int bitCount,
                                             std::uint32_t entries)>;
bool parseBitmapHeadForDisplay(std::span<const std::uint8_t> head, std::uint64_t fileLen, const IndexScan& scan,
                               ParsedBitmap& out, std::string& reason);

// The first colour index at or beyond a colour table of `entries` entries (fewer than 2^bits)
// in rows of pixels (bits), in file order; -1 when every index has its entry. Row padding is
// not looked at.
std::int64_t firstIndexBeyond(const std::uint8_t* bits, std::int64_t width, std::int64_t rows, int bitCount,
                              std::uint32_t entries);

// For measurement: additionally 24 bits per pixel, BI_RGB, bottom-up, width and height from
// 1 to the planes' capacity.
bool parseBitmapForMeasurement(std::span<const std::uint8_t> file, const MeasureLimits& limits,
                               ParsedBitmap& out, std::string& reason);

}  // namespace zeprin::internal
