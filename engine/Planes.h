// Views of colour planes and score grids. The passes read pictures and write scores through
// them, whoever holds the memory: the record's fixed planes and grids, or planes and grids
// sized to a picture.
#pragma once

#include <cstdint>

namespace zeprin::internal {

// The colour planes of a picture, column by column: sample (x, y) at x × stride + y, x the
// column from the left and y the plane row. S = B + G + R; it may be left out (null) and is
// then taken from the colours. A grey picture may give one plane as all three (B, G and R the
// same array).
//
// A picture may instead be held row by row, as 8-bit pixels of rowChannels bytes: one grey
// value, or blue, green, red; sample (x, y) of colour c at rows[y][x × rowChannels + c], the
// planes then null, a row that no pass reaches possibly null too. Only the image side of the
// search reads that form (through SearchWorkspace::latticeImage); templates and the precise
// mode need the planes.
struct PlaneView {
    int width = 0;
    int height = 0;
    std::int64_t stride = 0;
    const std::int16_t* S = nullptr;
    const std::int16_t* B = nullptr;
    const std::int16_t* G = nullptr;
    const std::int16_t* R = nullptr;
    const std::uint8_t* const* rows = nullptr;
    int rowChannels = 1;

    std::int64_t index(std::int64_t x, std::int64_t y) const { return x * stride + y; }
    int sum(std::int64_t k) const { return S ? S[k] : B[k] + G[k] + R[k]; }
    // B = G = R everywhere, by the form it is held in: the search then sums one plane.
    bool grey() const { return rows != nullptr ? rowChannels == 1 : (B != nullptr && B == G && G == R); }
};

// The score cells of one pass by candidate index: candidate (i, j) at
// base[i × colStride + j × rowStride]. A null base keeps no scores.
struct GridView {
    double* base = nullptr;
    std::int64_t colStride = 0;
    std::int64_t rowStride = 1;

    double& at(std::int64_t i, std::int64_t j) const { return base[i * colStride + j * rowStride]; }
    explicit operator bool() const { return base != nullptr; }
};

}  // namespace zeprin::internal
