// The benchmarks' camera frame: 2448 × 2048 pixels of smooth colour texture with grain (fixed
// seed), and two templates cut from it, about 15 % of their pixels pure white in small blobs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "zeprin/zeprin.h"

namespace zeprin::internal::bench {

constexpr int kW = 2448, kH = 2048;

struct Size {
    int w, h, x0, y0;  // template size and where it is cut from the frame
};
constexpr Size kTemplates[] = {{128, 128, 1001, 803}, {64, 48, 1700, 1500}};

// 8-bit B, G, R rows, bottom first.
struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint8_t> bgr;
    std::uint8_t* at(int x, int y) { return &bgr[(static_cast<std::size_t>(y) * w + x) * 3]; }
    const std::uint8_t* at(int x, int y) const { return &bgr[(static_cast<std::size_t>(y) * w + x) * 3]; }
};

// Smooth colour texture: a bilinear blend of an 8-pixel grid of random values, plus grain.
inline Pixels frame() {
    Pixels p{kW, kH, std::vector<std::uint8_t>(std::size_t{3} * kW * kH)};
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> noise(0, 255);
    const int gw = kW / 8 + 2, gh = kH / 8 + 2;
    std::vector<int> grid(std::size_t{3} * gw * gh);
    for (int& v : grid) v = noise(rng);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                const int gx = x / 8, gy = y / 8, fx = x % 8, fy = y % 8;
                auto g = [&](int i, int j) { return grid[(static_cast<std::size_t>(c) * gw + i) * gh + j]; };
                const int v = (g(gx, gy) * (8 - fx) * (8 - fy) + g(gx + 1, gy) * fx * (8 - fy) +
                               g(gx, gy + 1) * (8 - fx) * fy + g(gx + 1, gy + 1) * fx * fy) / 64;
                p.at(x, y)[c] = static_cast<std::uint8_t>(std::clamp(v + noise(rng) / 16 - 8, 0, 254));
            }
    return p;
}

inline bool white(int x, int y) { return ((x / 5) * 7 + (y / 3) * 3) % 20 < 3; }

inline Pixels cut(const Pixels& f, const Size& s) {
    Pixels t{s.w, s.h, std::vector<std::uint8_t>(std::size_t{3} * s.w * s.h)};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < 3; ++c) t.at(x, y)[c] = white(x, y) ? 255 : f.at(s.x0 + x, s.y0 + y)[c];
    return t;
}

inline Image image(const Pixels& p) { return Image::fromBgr(p.w, p.h, p.bgr.data(), std::ptrdiff_t{3} * p.w); }

}  // namespace zeprin::internal::bench
