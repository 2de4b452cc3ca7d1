// What an Image holds. A colour picture: its blue, green and red planes column by column, as
// the engine reads them (sample (x, y) at x × height + y, y from the bottom row). A grey
// picture: one byte a pixel, row by row from the bottom row, a third of a plane's memory; the
// engine's search reads it as it is, and whatever needs planes (templates, the precise mode)
// gets one plane made for it.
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
    // One block for the three planes, written whole before it is read: left uninitialised, so
    // that a fresh process does not touch its pages twice.
    std::unique_ptr<std::int16_t[]> samples;
    std::int16_t *B = nullptr, *G = nullptr, *R = nullptr;
    // A grey picture's values row by row, and where each row starts (null for a row not read,
    // of a picture read in part for a measurement's search windows).
    std::vector<std::uint8_t> grey;
    std::vector<const std::uint8_t*> rows;

    bool isGrey() const { return !rows.empty(); }

    void allocate(std::size_t size) {
        samples = std::make_unique_for_overwrite<std::int16_t[]>(3 * size);
        B = samples.get();
        G = B + size;
        R = G + size;
    }

    // Takes a grey picture's values (rows from the bottom) as they are: every row, or the rows
    // that rowAt places (as a Picture's).
    void adoptGrey(std::vector<std::uint8_t>&& values, const std::vector<std::int32_t>& rowAt = {}) {
        grey = std::move(values);
        rows.resize(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const std::int64_t at = rowAt.empty() ? y : rowAt[y];
            rows[y] = at < 0 ? nullptr : grey.data() + static_cast<std::size_t>(at) * width;
        }
    }

    int b(std::size_t x, std::size_t y) const { return isGrey() ? rows[y][x] : B[x * height + y]; }
    int g(std::size_t x, std::size_t y) const { return isGrey() ? rows[y][x] : G[x * height + y]; }
    int r(std::size_t x, std::size_t y) const { return isGrey() ? rows[y][x] : R[x * height + y]; }

    // The picture as the search reads it: planes, or the rows of a grey picture.
    internal::PlaneView view() const {
        if (isGrey()) return internal::PlaneView{width, height, height, nullptr, nullptr, nullptr, nullptr, rows.data()};
        return internal::PlaneView{width, height, height, nullptr, B, G, R};
    }

    // The picture as planes: its own, or a grey picture's one plane made in `plane` (given as
    // all three).
    internal::PlaneView planes(std::vector<std::int16_t>& plane) const {
        if (!isGrey()) return view();
        plane.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // A band of rows at a time, so that the rows read and the columns written stay in the caches.
        constexpr int kBand = 64;
        for (int y0 = 0; y0 < height; y0 += kBand) {
            const int y1 = std::min(height, y0 + kBand);
            for (int x = 0; x < width; ++x) {
                std::int16_t* column = plane.data() + static_cast<std::size_t>(x) * height;
                for (int y = y0; y < y1; ++y) column[y] = rows[y][x];
            }
        }
        const std::int16_t* p = plane.data();
        return internal::PlaneView{width, height, height, nullptr, p, p, p};
    }
};

namespace internal {
// A picture read by imageio as an Image: a grey one's values taken over without a copy.
Image imageFrom(Picture& pic);
// Reads a picture file as Image::load does (a grey picture only in rows, when given).
Image loadImage(const std::string& path, Image::Role role, std::span<const RowSpan> rows = {});
}  // namespace internal

}  // namespace zeprin
