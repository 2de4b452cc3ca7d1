// Direct window sums of the template search: for each candidate position, the exact integer
// sums SI, SII and STI over the counted template pixels, with vector variants chosen at run
// time by what the processor offers. Every variant gives the same integers.
#pragma once

#include <cstdint>

#include "engine/SearchOptions.h"

namespace zeprin::internal {

// The level that a request runs at on this processor: Auto becomes the best one available,
// and a level the processor lacks falls back to the best one below it.
SimdLevel resolveSimd(SimdLevel requested);
const char* simdName(SimdLevel level);

// Template samples on the pass's lattice, column by column (a = tx / step outer, b = ty / step
// inner): B, G, R zeroed at white pixels, M = -1 at counted pixels and 0 at white ones, and
// for each column the span [lo, hi) of rows that holds all its counted pixels (empty when
// lo >= hi). Samples are 0 to 255.
//
// summed: for a grey image (one plane), B holds B + G + R (0 to 765) and G, R are null. Over an
// image whose three planes are one, STI = sum of (B + G + R) × I, SI = 3 × sum of I and
// SII = 3 × sum of I × I, so one plane gives the same exact sums as three.
struct PreparedTemplate {
    const std::int16_t* B = nullptr;
    const std::int16_t* G = nullptr;
    const std::int16_t* R = nullptr;
    const std::int16_t* M = nullptr;
    std::int64_t stride = 0;  // entries per column
    int w = 0, h = 0;
    const std::int32_t* lo = nullptr;
    const std::int32_t* hi = nullptr;
    bool summed = false;
};

// Image samples column by column; sample (u, v) at u × stride + v. Samples are 0 to 255.
// grey: one plane, in B (G and R are B); the template must then be summed.
struct ImageArrays {
    const std::int16_t* B = nullptr;
    const std::int16_t* G = nullptr;
    const std::int16_t* R = nullptr;
    std::int64_t stride = 0;
    bool grey = false;
};

// Candidates (x0 + i × dx, y0 + j × dy) for i < nx, j < ny, in image array units; each one's
// window lies inside the image arrays.
struct Candidates {
    int x0 = 0, dx = 1, nx = 0;
    int y0 = 0, dy = 1, ny = 0;
};

// Sums of candidate (i, j) at index i × ny + j; sii may be null when it is not wanted.
struct SumsOut {
    std::int64_t* si = nullptr;
    std::int64_t* sii = nullptr;
    std::int64_t* sti = nullptr;
};

// Sums of the candidate columns iBegin to iEnd - 1, written at (i - iBegin) × ny + j; the sums
// of all three colours, also for a grey image.
void directSums(SimdLevel level, const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin,
                int iEnd, SumsOut out);

// Work of directSums for the whole candidate set at a level, in vector steps (for choosing
// between the direct and the transform method, and the number of threads).
double directWork(SimdLevel level, const PreparedTemplate& t, const Candidates& c);

// The vector kernels, one per level (SumsAvx2.cpp, SumsAvx512.cpp), each built for its own
// instruction set; call them only where resolveSimd allows.
void directSumsAvx2(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin, int iEnd,
                    SumsOut out);
void directSumsAvx512(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin, int iEnd,
                      SumsOut out);

}  // namespace zeprin::internal
