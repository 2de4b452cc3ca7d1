// The window sums behind every pass against a plain reference written here: each vector level,
// one, two and three threads, the direct and the transform method; and the transform's error
// bound, where it nearly fails and where it does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "engine/FftBound.h"
#include "engine/FftSums.h"
#include "engine/SearchWorkspace.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Colour planes of any size, column by column (stride = height).
struct Planes {
    int w = 0, h = 0;
    std::vector<std::int16_t> S, B, G, R;
    Planes(int width, int height) : w(width), h(height) {
        for (auto* p : {&S, &B, &G, &R}) p->assign(static_cast<std::size_t>(w) * h, 0);
    }
    void set(int x, int y, int b, int g, int r) {
        const std::size_t k = static_cast<std::size_t>(x) * h + y;
        B[k] = static_cast<std::int16_t>(b);
        G[k] = static_cast<std::int16_t>(g);
        R[k] = static_cast<std::int16_t>(r);
        S[k] = static_cast<std::int16_t>(b + g + r);
    }
    PlaneView view() const { return PlaneView{w, h, h, S.data(), B.data(), G.data(), R.data()}; }
};

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t v = x * 73856093u ^ y * 19349663u ^ seed * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return v;
}

enum class Fill { Texture, Extreme, White };

// Texture: any value; Extreme: 0 or 255 in each colour, the widest spread (and the largest
// products); White: pure white in blobs over a texture, as a mark cut out on white.
Planes picture(int w, int h, Fill fill, std::uint32_t seed) {
    Planes p(w, h);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            const std::uint32_t v = hash(x, y, seed);
            int b = v & 255, g = (v >> 8) & 255, r = (v >> 16) & 255;
            if (fill == Fill::Extreme) b = (b & 1) * 255, g = (g & 1) * 255, r = (r & 1) * 254;
            if (fill == Fill::White && ((x / 5) * 7 + (y / 3) * 3) % 20 < 3) b = g = r = 255;
            p.set(x, y, b, g, r);
        }
    return p;
}

struct Sums {
    std::int64_t si = 0, sii = 0, sti = 0;
    bool operator==(const Sums&) const = default;
};

// The sums written out: every counted template pixel against the image pixel under it.
Sums reference(const Planes& img, const Planes& t, std::int64_t cx, std::int64_t cy) {
    Sums s;
    for (int tx = 0; tx < t.w; ++tx)
        for (int ty = 0; ty < t.h; ++ty) {
            const std::size_t k = static_cast<std::size_t>(tx) * t.h + ty;
            if (t.S[k] >= 765) continue;
            const std::size_t p = static_cast<std::size_t>(cx + tx) * img.h + static_cast<std::size_t>(cy + ty);
            for (auto [tv, iv] : {std::pair{t.B[k], img.B[p]}, std::pair{t.G[k], img.G[p]}, std::pair{t.R[k], img.R[p]}}) {
                s.si += iv;
                s.sii += std::int64_t{iv} * iv;
                s.sti += std::int64_t{tv} * iv;
            }
        }
    return s;
}

// Every candidate's sums as the workspace hands them on, at i × ny + j.
std::vector<Sums> collect(SearchWorkspace& ws, const PreparedTemplate& t, const ImageArrays& img, const Candidates& c,
                          bool withSII) {
    std::vector<Sums> out(static_cast<std::size_t>(c.nx) * c.ny, Sums{-1, -1, -1});
    ws.sums(t, img, c, withSII, [&](const SumsBlock& b, int) {
        for (int a = 0; a < b.ni; ++a)
            for (int d = 0; d < b.nj; ++d) {
                const std::size_t k = static_cast<std::size_t>(a) * b.nj + d;
                out[static_cast<std::size_t>(b.i0 + a) * c.ny + b.j0 + d] =
                    Sums{b.si[k], withSII ? b.sii[k] : 0, b.sti[k]};
            }
    });
    return out;
}

const char* methodName(SumsMethod m) { return m == SumsMethod::Fft ? "fft" : "direct"; }

// ---------------------------------------------------------------------------------------

TEST(EngineSums, EveryVectorLevelGivesThePlainSums) {
    struct Case {
        int tw, th, dx, dy;
        Fill fill;
    } cases[] = {
        {1, 1, 1, 1, Fill::Texture},  {2, 2, 1, 2, Fill::White},    {3, 1, 2, 1, Fill::Texture},
        {1, 3, 1, 1, Fill::Extreme},  {17, 33, 3, 2, Fill::White},  {40, 7, 1, 1, Fill::Extreme},
        {1, 700, 1, 5, Fill::Texture},  // one long column: whole vectors and a tail
        // All 255 under 200 columns of 1000 rows: without moving the 32-bit lanes into 64 bits
        // in time, one lane would pass 2^31.
        {200, 1000, 7, 9, Fill::Extreme},
    };
    const Planes textured = picture(260, 1010, Fill::Extreme, 3);
    Planes bright(260, 1010);
    for (int x = 0; x < bright.w; ++x)
        for (int y = 0; y < bright.h; ++y) bright.set(x, y, 255, 255, 255);
    for (const Case& c : cases) {
        Planes t = picture(c.tw, c.th, c.fill, 11);
        const bool overflowing = c.tw == 200;
        if (overflowing)
            for (int x = 0; x < t.w; ++x)
                for (int y = 0; y < t.h; ++y) t.set(x, y, 254, 255, 255);
        const Planes& img = overflowing ? bright : textured;
        SearchWorkspace ws;
        const PreparedTemplate pt = ws.prepareTemplate(t.view(), 1);
        const Candidates cand{2, c.dx, 3, 1, c.dy, 2};
        const ImageArrays arrays{img.B.data(), img.G.data(), img.R.data(), img.h};
        std::vector<Sums> expected;
        for (int i = 0; i < cand.nx; ++i)
            for (int j = 0; j < cand.ny; ++j)
                expected.push_back(reference(img, t, cand.x0 + i * cand.dx, cand.y0 + j * cand.dy));
        for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Avx2, SimdLevel::Avx512}) {
            SCOPED_TRACE(std::to_string(c.tw) + "x" + std::to_string(c.th) + " at " + simdName(level));
            if (resolveSimd(level) != level) {
                std::cout << "[ skipped  ] " << simdName(level) << " kernel: " << simdName(level)
                          << " is not available on this processor\n";
                continue;
            }
            std::vector<Sums> got(expected.size());
            std::vector<std::int64_t> si(got.size()), sii(got.size()), sti(got.size());
            directSums(level, pt, arrays, cand, 0, cand.nx, SumsOut{si.data(), sii.data(), sti.data()});
            for (std::size_t k = 0; k < got.size(); ++k) got[k] = Sums{si[k], sii[k], sti[k]};
            EXPECT_EQ(got, expected);
            // Without SII the other two sums are the same.
            directSums(level, pt, arrays, cand, 1, cand.nx, SumsOut{si.data(), nullptr, sti.data()});
            for (int k = 0; k < (cand.nx - 1) * cand.ny; ++k) {
                EXPECT_EQ(si[k], expected[k + cand.ny].si);
                EXPECT_EQ(sti[k], expected[k + cand.ny].sti);
            }
        }
    }
}

TEST(EngineSums, OneTwoAndThreeThreadsEachMethodAndLevel) {
    const Planes img = picture(300, 200, Fill::Texture, 5);
    const Planes t = picture(21, 17, Fill::White, 6);
    struct Config {
        SumsMethod method;
        SimdLevel level;
    } configs[] = {{SumsMethod::Direct, SimdLevel::Scalar}, {SumsMethod::Direct, SimdLevel::Avx2},
                   {SumsMethod::Direct, SimdLevel::Avx512}, {SumsMethod::Fft, SimdLevel::Auto}};
    SearchWorkspace ref;
    ref.options.method = SumsMethod::Direct;
    ref.options.simd = SimdLevel::Scalar;
    const Candidates cand{0, 1, 280, 0, 1, 184};
    const ImageArrays arrays{img.B.data(), img.G.data(), img.R.data(), img.h};
    std::vector<Sums> expected(static_cast<std::size_t>(cand.nx) * cand.ny);
    for (int i = 0; i < cand.nx; ++i)
        for (int j = 0; j < cand.ny; ++j) expected[static_cast<std::size_t>(i) * cand.ny + j] = reference(img, t, i, j);

    for (const Config& cfg : configs)
        for (int threads : {1, 2, 3}) {
            if (resolveSimd(cfg.level) != cfg.level && cfg.level != SimdLevel::Auto) {
                std::cout << "[ skipped  ] " << simdName(cfg.level) << " kernel, " << threads
                          << " threads: not available on this processor\n";
                continue;
            }
            SearchWorkspace ws;
            ws.options.threads = threads;
            ws.options.method = cfg.method;
            ws.options.simd = cfg.level;
            // No work is too small for a thread, and the transform cuts the lattice into many
            // small tiles, so that every thread has its share.
            ws.options.directStepsPerThread = 0;
            ws.options.fftPointsPerThread = 0;
            ws.options.fftTileWidth = 64;
            ws.options.fftTileHeight = 32;
            const PreparedTemplate pt = ws.prepareTemplate(t.view(), 1);
            const std::vector<Sums> got = collect(ws, pt, arrays, cand, true);
            std::cout << "[ sums     ] " << methodName(ws.lastMethod()) << ", kernel "
                      << simdName(ws.lastLevel()) << ", " << ws.lastThreads() << " threads\n";
            EXPECT_EQ(ws.lastMethod(), cfg.method);
            EXPECT_EQ(ws.lastThreads(), threads);
            EXPECT_TRUE(got == expected) << methodName(cfg.method) << " at " << simdName(cfg.level) << ", "
                                         << threads << " threads";
        }
}

// Planes hold what a caller put there; a sample outside 0 to 255 would void the bound, so the
// tile that holds one is summed directly, and every sum is still the plain one.
TEST(EngineSums, ATileWithASampleOutsideTheByteRangeIsSummedDirectly) {
    Planes img = picture(200, 120, Fill::Texture, 8);
    img.set(150, 60, 300, 20, 20);
    const Planes t = picture(12, 10, Fill::White, 9);
    SearchWorkspace ws;
    ws.options.method = SumsMethod::Fft;
    ws.options.fftTileWidth = 64;
    ws.options.fftTileHeight = 32;
    const PreparedTemplate pt = ws.prepareTemplate(t.view(), 1);
    const Candidates cand{0, 1, 189, 0, 1, 111};
    const std::vector<Sums> got =
        collect(ws, pt, ImageArrays{img.B.data(), img.G.data(), img.R.data(), img.h}, cand, true);
    EXPECT_EQ(ws.lastMethod(), SumsMethod::Fft);
    EXPECT_GE(ws.lastDirectTiles(), 1);
    EXPECT_LT(ws.lastDirectTiles(), 4);
    for (int i = 0; i < cand.nx; ++i)
        for (int j = 0; j < cand.ny; ++j)
            ASSERT_EQ(got[static_cast<std::size_t>(i) * cand.ny + j], reference(img, t, i, j)) << i << ", " << j;
}

// ---------------------------------------------------------------------------------------
// The error bound.

TEST(FftBound, HoldsOnlyForPowersOfTwoAndGrowsWithEveryTerm) {
    const CorrelationTerms base{1e5, 1e3, 128};
    const double b = correlationErrorBound(512, 256, 512.0 * 256, base);
    EXPECT_GT(b, 0);
    EXPECT_LT(b, 0.5);
    EXPECT_EQ(correlationErrorBound(256, 512, 512.0 * 256, base), b);
    struct Case {
        const char* what;
        int fx, fy;
        double points;
        CorrelationTerms c;
    } larger[] = {
        {"wider transform", 1024, 256, 512.0 * 256, base},
        {"more image samples", 512, 256, 512.0 * 256 * 2, base},
        {"larger template sum", 512, 256, 512.0 * 256, {2e5, 1e3, 128}},
        {"larger template norm", 512, 256, 512.0 * 256, {1e5, 2e3, 128}},
        {"larger image values", 512, 256, 512.0 * 256, {1e5, 1e3, 256}},
    };
    for (const Case& c : larger) EXPECT_GT(correlationErrorBound(c.fx, c.fy, c.points, c.c), b) << c.what;
    for (auto [fx, fy] : {std::pair{600, 256}, std::pair{512, 384}, std::pair{0, 256}, std::pair{-512, 256}})
        EXPECT_EQ(correlationErrorBound(fx, fy, 1000, base), std::numeric_limits<double>::infinity()) << fx << " " << fy;
}

// Templates of the widest spread on a forced 1024 × 1024 tile, the image filling it: as the
// template grows, each correlation nears the bound and is then taken apart (STI colour by
// colour, SII by the high and low bits of B² + G² + R²), until a colour's own correlation
// passes it and the transform method declines. Where it runs close to the bound, its sums
// are still the exact ones.
TEST(FftBound, NearTheBoundTheSumsStayExactBeyondItTheTransformDeclines) {
    struct Case {
        int size;  // square template
        bool accepted, stiSplit, qSplit;
    } cases[] = {
        {128, true, false, false},
        {200, true, false, false},  // SII whole, close to the bound
        {230, true, false, true},
        {330, true, false, true},   // STI whole, close to the bound
        {360, true, true, true},
        {700, true, true, true},    // each colour's STI close to the bound
        {730, false, false, false},
    };
    const int tile = 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE("template " + std::to_string(c.size));
        const Planes t = picture(c.size, c.size, Fill::Extreme, 21);
        // Candidates enough for the image to fill the tile, and no more.
        const int n = tile - c.size + 1;
        const Planes img = picture(n + c.size - 1, n + c.size - 1, Fill::Extreme, 22);
        SearchWorkspace ws;
        ws.options.method = SumsMethod::Fft;
        ws.options.threads = 1;
        ws.options.fftTileWidth = tile;
        ws.options.fftTileHeight = tile;
        const PreparedTemplate pt = ws.prepareTemplate(t.view(), 1);
        const std::optional<FftPlan> plan = FftSums::plan(pt, n, n, true, ws.options);
        ASSERT_EQ(plan.has_value(), c.accepted);
        if (!plan) continue;
        EXPECT_EQ(plan->stiSplit, c.stiSplit);
        EXPECT_EQ(plan->qSplit, c.qSplit);
        EXPECT_LT(plan->bound, 0.5);
        std::cout << "[ bound    ] template " << c.size << ": " << plan->bound << (plan->stiSplit ? ", STI split" : "")
                  << (plan->qSplit ? ", SII split" : "") << "\n";

        // The corners and a spread of candidates against the plain sums.
        std::vector<std::pair<int, int>> probes = {{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}};
        for (int k = 1; k < 12; ++k) probes.push_back({static_cast<int>(hash(k, 1, 9) % n), static_cast<int>(hash(k, 2, 9) % n)});
        std::vector<Sums> got(static_cast<std::size_t>(n) * n);
        const ImageArrays arrays{img.B.data(), img.G.data(), img.R.data(), img.h};
        ws.sums(pt, arrays, Candidates{0, 1, n, 0, 1, n}, true, [&](const SumsBlock& b, int) {
            for (int a = 0; a < b.ni; ++a)
                for (int d = 0; d < b.nj; ++d) {
                    const std::size_t k = static_cast<std::size_t>(a) * b.nj + d;
                    got[static_cast<std::size_t>(b.i0 + a) * n + b.j0 + d] = Sums{b.si[k], b.sii[k], b.sti[k]};
                }
        });
        ASSERT_EQ(ws.lastMethod(), SumsMethod::Fft);
        for (auto [i, j] : probes) EXPECT_EQ(got[static_cast<std::size_t>(i) * n + j], reference(img, t, i, j)) << i << ", " << j;
    }
}

// Declined for its bound, the transform leaves the sums to the direct kernels, and they are
// the plain ones.
TEST(FftBound, ADeclinedTransformSumsDirectly) {
    const Planes t = picture(1000, 1000, Fill::Extreme, 31);
    const Planes img = picture(1024, 1024, Fill::Extreme, 32);
    SearchWorkspace ws;
    ws.options.method = SumsMethod::Fft;
    ws.options.fftTileWidth = 1024;
    ws.options.fftTileHeight = 1024;
    const PreparedTemplate pt = ws.prepareTemplate(t.view(), 1);
    ASSERT_FALSE(FftSums::plan(pt, 25, 25, true, ws.options).has_value());
    const std::vector<Sums> got =
        collect(ws, pt, ImageArrays{img.B.data(), img.G.data(), img.R.data(), img.h}, Candidates{0, 1, 25, 0, 1, 25}, true);
    EXPECT_EQ(ws.lastMethod(), SumsMethod::Direct);
    for (auto [i, j] : {std::pair{0, 0}, std::pair{24, 3}, std::pair{13, 24}})
        EXPECT_EQ(got[static_cast<std::size_t>(i) * 25 + j], reference(img, t, i, j)) << i << ", " << j;
}

}  // namespace
}  // namespace zeprin::test
