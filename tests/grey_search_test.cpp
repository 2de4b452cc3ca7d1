// A grey picture is searched in one plane: held as rows of bytes or as one plane given for all
// three colours, it gives every pass's grid, best and centre bit for bit as the same picture in
// three equal planes, whichever method, vector level and number of threads takes the sums, with
// grey templates and with colour ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/FftSums.h"
#include "engine/Passes.h"
#include "engine/SearchWorkspace.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t v = x * 73856093u ^ y * 19349663u ^ seed * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return v;
}

enum class Fill { Smooth, Extreme };

// A grey picture in every form the search takes: three equal planes, one plane given as all
// three, rows of bytes.
struct GreyPicture {
    int w, h;
    std::vector<std::uint8_t> values;  // y × w + x
    std::vector<std::int16_t> B, G, R;
    std::vector<const std::uint8_t*> rows;

    GreyPicture(int width, int height, Fill fill, std::uint32_t seed) : w(width), h(height) {
        values.resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = hash(x, y, seed);
                // Smooth: slow waves with grain, so that the coarse lattice lands near a copy.
                const int smooth = static_cast<int>(100 + 50 * std::sin(x / 3.1 + y / 7.3) + 40 * std::sin(x / 5.7 - y / 2.9)) +
                                   static_cast<int>(v % 16);
                values[static_cast<std::size_t>(y) * w + x] =
                    static_cast<std::uint8_t>(fill == Fill::Extreme ? (v & 1) * 255 : smooth);
            }
        for (auto* p : {&B, &G, &R}) p->resize(values.size());
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const std::size_t k = static_cast<std::size_t>(x) * h + y;
                B[k] = G[k] = R[k] = values[static_cast<std::size_t>(y) * w + x];
            }
        for (int y = 0; y < h; ++y) rows.push_back(values.data() + static_cast<std::size_t>(y) * w);
    }
    PlaneView threePlanes() const { return PlaneView{w, h, h, nullptr, B.data(), G.data(), R.data()}; }
    PlaneView onePlane() const { return PlaneView{w, h, h, nullptr, B.data(), B.data(), B.data()}; }
    PlaneView byRows() const { return PlaneView{w, h, h, nullptr, nullptr, nullptr, nullptr, rows.data()}; }
};

// A template cut from the picture at (x0, y0) with white blobs; colour: its B, G and R made to
// differ (a colour template on a grey image).
struct Template {
    int w, h;
    std::vector<std::int16_t> B, G, R;
    Template(const GreyPicture& img, int width, int height, int x0, int y0, bool colour) : w(width), h(height) {
        for (auto* p : {&B, &G, &R}) p->resize(static_cast<std::size_t>(w) * h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const std::size_t k = static_cast<std::size_t>(x) * h + y;
                const int v = img.values[static_cast<std::size_t>(y0 + y) * img.w + x0 + x];
                const bool white = ((x / 5) * 7 + (y / 3) * 3) % 20 < 3;
                B[k] = static_cast<std::int16_t>(white ? 255 : v);
                G[k] = static_cast<std::int16_t>(white ? 255 : colour ? (v * 3) % 251 : v);
                R[k] = static_cast<std::int16_t>(white ? 255 : colour ? 254 - v % 200 : v);
            }
    }
    PlaneView view() const { return PlaneView{w, h, h, nullptr, B.data(), G.data(), R.data()}; }
};

// Every pass's grid and result.
struct Search {
    std::vector<double> coarse, medium, fine;
    PassBest c, m;
    FineResult f;
};

Search search(SearchWorkspace& ws, const PlaneView& img, const PlaneView& tp, int Sp, int Sp2) {
    Search s;
    const AxisRange cx = coarseAxis(img.width, tp.width, Sp), cy = coarseAxis(img.height, tp.height, Sp);
    s.coarse.assign(static_cast<std::size_t>(cx.count * cy.count), -1.0);
    s.c = coarsePass(ws, img, tp, Sp, GridView{s.coarse.data(), cy.count, 1});
    if (!s.c.found) return s;
    const AxisRange mx = mediumAxis(s.c.x, Sp, Sp2, img.width, tp.width);
    const AxisRange my = mediumAxis(s.c.y, Sp, Sp2, img.height, tp.height);
    s.medium.assign(static_cast<std::size_t>(mx.count * my.count), -1.0);
    s.m = mediumPass(ws, img, tp, Sp, Sp2, s.c.x, s.c.y, GridView{s.medium.data(), my.count, 1});
    if (!s.m.found) return s;
    const AxisRange fx = fineAxis(s.m.x, Sp2, img.width, tp.width), fy = fineAxis(s.m.y, Sp2, img.height, tp.height);
    const std::int64_t rows = fy.count + 2;
    s.fine.assign(static_cast<std::size_t>((fx.count + 2) * rows), -1.0);
    s.f = finePass(ws, img, tp, Sp2, s.m.x, s.m.y, 3.25, -1.5, GridView{s.fine.data() + rows + 1, rows, 1});
    return s;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSame(const Search& got, const Search& want) {
    EXPECT_TRUE(sameBits(got.coarse, want.coarse));
    EXPECT_TRUE(sameBits(got.medium, want.medium));
    EXPECT_TRUE(sameBits(got.fine, want.fine));
    for (auto [g, w] : {std::pair{got.c, want.c}, std::pair{got.m, want.m}, std::pair{got.f.best, want.f.best}}) {
        EXPECT_EQ(g.found, w.found);
        EXPECT_EQ(g.x, w.x);
        EXPECT_EQ(g.y, w.y);
        EXPECT_TRUE(sameBits(g.score, w.score));
    }
    EXPECT_TRUE(sameBits(got.f.Xc, want.f.Xc) && sameBits(got.f.Yc, want.f.Yc));
}

struct Config {
    const char* name;
    int threads;
    SumsMethod method;
    SimdLevel simd;
};

TEST(GreySearch, OnePlaneGivesTheThreePlanesGridsBitForBit) {
    const Config configs[] = {
        {"auto, 2 threads", 2, SumsMethod::Auto, SimdLevel::Auto},
        {"direct scalar", 1, SumsMethod::Direct, SimdLevel::Scalar},
        {"direct avx2", 2, SumsMethod::Direct, SimdLevel::Avx2},
        {"direct avx512", 1, SumsMethod::Direct, SimdLevel::Avx512},
        {"fft, 1 thread", 1, SumsMethod::Fft, SimdLevel::Auto},
        {"fft, 3 threads", 3, SumsMethod::Fft, SimdLevel::Auto},
    };
    const struct {
        int imgW, imgH, w, h, Sp, Sp2, atX, atY;
        Fill fill;
        bool colourTemplate, found;  // found: the search finds the copy
    } cases[] = {
        {90, 70, 21, 17, 4, 2, 36, 20, Fill::Smooth, false, true},  // on the lattice
        {90, 70, 21, 17, 3, 2, 37, 22, Fill::Smooth, true, false},
        {60, 50, 13, 9, 1, 1, 20, 20, Fill::Smooth, false, true},
        {97, 61, 33, 47, 1, 3, 0, 14, Fill::Smooth, false, false},  // on the border: neighbours outside
        {70, 60, 70, 60, 2, 1, 0, 0, Fill::Smooth, false, true},    // template as large as the image
        {110, 90, 31, 40, 1, 2, 50, 30, Fill::Extreme, false, false},
        {260, 200, 150, 120, 1, 1, 60, 41, Fill::Extreme, true, false},  // the transform's bound nearly fails
    };
    int transformRuns = 0;
    for (const auto& c : cases) {
        const GreyPicture img(c.imgW, c.imgH, c.fill, 11);
        const Template t(img, c.w, c.h, c.atX, c.atY, c.colourTemplate);
        for (const Config& cfg : configs) {
            SCOPED_TRACE(std::to_string(c.imgW) + "x" + std::to_string(c.imgH) + ", template " + std::to_string(c.w) +
                         "x" + std::to_string(c.h) + ", Sp " + std::to_string(c.Sp) + "/" + std::to_string(c.Sp2) +
                         (c.colourTemplate ? ", colour template, " : ", ") + cfg.name);
            SearchWorkspace ws;
            ws.options.threads = cfg.threads;
            ws.options.method = cfg.method;
            ws.options.simd = cfg.simd;
            const Search three = search(ws, img.threePlanes(), t.view(), c.Sp, c.Sp2);
            const Search rows = search(ws, img.byRows(), t.view(), c.Sp, c.Sp2);
            transformRuns += ws.lastMethod() == SumsMethod::Fft;
            const Search one = search(ws, img.onePlane(), t.view(), c.Sp, c.Sp2);
            expectSame(rows, three);
            expectSame(one, three);
            if (c.found) {
                EXPECT_EQ(three.f.best.x, c.atX);
                EXPECT_EQ(three.f.best.y, c.atY);
            }
        }
    }
    EXPECT_GT(transformRuns, 0);
}

// The transform's plan for a grey image takes one image plane, and splits B² where its bound
// asks for it, as the three planes' plan does.
TEST(GreySearch, TheTransformTakesOnePlane) {
    const GreyPicture img(260, 200, Fill::Extreme, 5);
    const Template t(img, 150, 120, 60, 41, false);
    SearchWorkspace ws;
    const PreparedTemplate summed = ws.prepareTemplate(t.view(), 1, true);
    const auto grey = FftSums::plan(summed, 111, 81, true, ws.options);
    ASSERT_TRUE(grey);
    EXPECT_TRUE(grey->grey);
    const PreparedTemplate three = ws.prepareTemplate(t.view(), 1, false);
    const auto colour = FftSums::plan(three, 111, 81, true, ws.options);
    ASSERT_TRUE(colour);
    EXPECT_LT(grey->work, colour->work);
}

}  // namespace
}  // namespace zeprin::test
