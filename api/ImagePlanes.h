// What an Image holds: its 8-bit pixels row by row from the bottom row, one grey value or
// blue, green and red a pixel, in one block, with where each row starts (null for a row not
// read, of a picture read in part for a measurement's search windows). The engine's search
// reads the image in that form; whatever needs planes (templates, the precise mode) gets them
// made for it, into memory its caller keeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Planes.h"
#include "imageio/Picture.h"
#include "zeprin/zeprin.h"

namespace zeprin {

struct Image::Planes {
    int width = 0;
    int height = 0;
    int channels = 3;  // 1: one grey value for B = G = R; 3: B, G, R
    std::vector<std::uint8_t> pixels;
    std::vector<const std::uint8_t*> rows;

    bool isGrey() const { return channels == 1; }

    // Takes a picture's values (rows from the bottom) as they are: every row, or the rows that
    // rowAt places (as a Picture's).
    void adopt(std::vector<std::uint8_t>&& values, int valueChannels, const std::vector<std::int32_t>& rowAt = {}) {
        channels = valueChannels;
        pixels = std::move(values);
        rows.resize(static_cast<std::size_t>(height));
        const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
        for (int y = 0; y < height; ++y) {
            const std::int64_t at = rowAt.empty() ? y : rowAt[y];
            rows[y] = at < 0 ? nullptr : pixels.data() + static_cast<std::size_t>(at) * rowBytes;
        }
    }

    int b(std::size_t x, std::size_t y) const { return rows[y][x * channels]; }
    int g(std::size_t x, std::size_t y) const { return rows[y][x * channels + (channels == 3 ? 1 : 0)]; }
    int r(std::size_t x, std::size_t y) const { return rows[y][x * channels + (channels == 3 ? 2 : 0)]; }

    // The picture as the search reads it: its rows.
    internal::PlaneView view() const {
        internal::PlaneView v{width, height, height, nullptr, nullptr, nullptr, nullptr, rows.data()};
        v.rowChannels = channels;
        return v;
    }

    // The picture as planes, made in `plane`: a grey picture's one plane (given as all three),
    // or the three colour planes one after the other.
    internal::PlaneView planes(std::vector<std::int16_t>& plane) const {
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        plane.resize(size * channels);
        // A band of rows at a time, so that the rows read and the columns written stay in the caches.
        constexpr int kBand = 64;
        for (int y0 = 0; y0 < height; y0 += kBand) {
            const int y1 = std::min(height, y0 + kBand);
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    std::int16_t* column = plane.data() + c * size + static_cast<std::size_t>(x) * height;
                    const std::size_t at = static_cast<std::size_t>(x) * channels + c;
                    for (int y = y0; y < y1; ++y) column[y] = rows[y][at];
                }
            }
        }
        const std::int16_t* p = plane.data();
        if (isGrey()) return internal::PlaneView{width, height, height, nullptr, p, p, p};
        return internal::PlaneView{width, height, height, nullptr, p, p + size, p + 2 * size};
    }
};

namespace internal {
// A picture read by imageio as an Image: its values taken over without a copy.
Image imageFrom(Picture& pic);
std::shared_ptr<Image::Planes> planesFrom(Picture& pic);
// Reads a picture file as Image::load does (only in rows, when given); buffers as loadPicture
// takes them.
std::shared_ptr<Image::Planes> loadPlanes(const std::string& path, Image::Role role, std::span<const RowSpan> rows = {},
                                          ReadBuffers* buffers = nullptr);
Image loadImage(const std::string& path, Image::Role role, std::span<const RowSpan> rows = {});
}  // namespace internal

}  // namespace zeprin
