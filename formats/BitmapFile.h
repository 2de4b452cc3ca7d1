// Parsing a Windows bitmap file held in memory into the three parts a record slot keeps: the
// 14-byte file header, the info block and the pixel block. Everything is checked against the
// file's length before anything is returned, so a caller replaces its slot only with a
// complete, consistent bitmap.
#pragma once

#include <cstdint>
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

// For measurement: additionally 24 bits per pixel, BI_RGB, bottom-up, width and height from
// 1 to the planes' capacity.
bool parseBitmapForMeasurement(std::span<const std::uint8_t> file, const MeasureLimits& limits,
                               ParsedBitmap& out, std::string& reason);

}  // namespace zeprin::internal
