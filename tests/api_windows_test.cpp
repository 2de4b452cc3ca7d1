// Grey pictures and search windows through the public API. A grey picture (held as one value a
// pixel) gives the numbers and tables of the same picture in three planes. A search window
// that holds the mark gives the whole search's result, number for number and table for table,
// wherever it lies on the coarse lattice, past the picture's edge or as tight as the template,
// also on a file read only in the window's rows; it keeps the search away from a mark outside
// it; one that cannot hold its template is refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "zeprin/zeprin.h"

namespace zeprin::test {
namespace {

constexpr int kW = 300, kH = 220;

// A smooth grey texture with grain (random values on a grid of 6 pixels, blended): the coarse
// lattice lands near a copy, and the copy is unique.
std::uint8_t greyAt(int x, int y) {
    const int gx = x / 6, gy = y / 6, fx = x % 6, fy = y % 6;
    auto g = [](int i, int j) { return static_cast<int>(texture(i, j, 3).g); };
    const int v = (g(gx, gy) * (6 - fx) * (6 - fy) + g(gx + 1, gy) * fx * (6 - fy) + g(gx, gy + 1) * (6 - fx) * fy +
                   g(gx + 1, gy + 1) * fx * fy) / 36;
    return static_cast<std::uint8_t>(std::clamp(v + texture(x, y, 5).b / 32 - 4, 0, 254));
}

struct Cut {
    int x0, y0, w, h;
};
constexpr Cut kCut1{101, 57, 40, 32}, kCut2{190, 150, 32, 28};

bool white(int x, int y) { return ((x / 5) * 7 + (y / 3) * 3) % 20 < 3; }

// Grey values, rows from the bottom; a function of plane position.
struct Grey {
    int w, h;
    std::vector<std::uint8_t> v;
    Grey(int width, int height, const std::function<std::uint8_t(int, int)>& f) : w(width), h(height), v(std::size_t(w) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v[std::size_t(y) * w + x] = f(x, y);
    }
    Image grey() const { return Image::fromGrey(w, h, v.data(), w); }
    // The same picture in three planes.
    Image threePlanes() const {
        std::vector<std::uint8_t> bgr;
        for (std::uint8_t g : v) bgr.insert(bgr.end(), {g, g, g});
        return Image::fromBgr(w, h, bgr.data(), std::ptrdiff_t{3} * w);
    }
    // A bottom-up 8-bit bitmap with a grey colour table, or a 24-bit one.
    void writeBitmap(const std::string& path, bool colour = false) const {
        const int bytes = colour ? 3 : 1;
        const std::uint32_t stride = (static_cast<std::uint32_t>(w * bytes) + 3) & ~3u, bits = stride * h;
        const std::uint32_t table = colour ? 0 : 1024;
        std::vector<std::uint8_t> f;
        auto u16 = [&](std::uint32_t x) { f.insert(f.end(), {std::uint8_t(x), std::uint8_t(x >> 8)}); };
        auto u32 = [&](std::uint32_t x) { u16(x & 0xFFFF), u16(x >> 16); };
        f.insert(f.end(), {'B', 'M'});
        u32(54 + table + bits), u32(0), u32(54 + table), u32(40), u32(w), u32(h), u16(1), u16(8 * bytes);
        for (int k = 0; k < 6; ++k) u32(k == 1 ? bits : 0);
        for (int g = 0; g < 256 && !colour; ++g) f.insert(f.end(), {std::uint8_t(g), std::uint8_t(g), std::uint8_t(g), 0});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) f.insert(f.end(), bytes, v[std::size_t(y) * w + x]);
            f.resize(f.size() + (stride - w * bytes), 0);
        }
        writeFile(path, f);
    }
};

// Cut from the picture, with white blobs as a mark cut out on white unless plain.
Grey templateOf(const Grey& img, const Cut& c, bool plain = false) {
    return Grey(c.w, c.h, [&](int x, int y) {
        return !plain && white(x, y) ? 255 : img.v[std::size_t(c.y0 + y) * img.w + c.x0 + x];
    });
}

// Template 2 in colour: its greys turned into a colour of the same brightness order.
Image colourTemplate(const Grey& t) {
    std::vector<std::uint8_t> bgr;
    for (std::uint8_t g : t.v)
        if (g == 255) bgr.insert(bgr.end(), {255, 255, 255});
        else bgr.insert(bgr.end(), {g, static_cast<std::uint8_t>(g / 2 + 60), static_cast<std::uint8_t>(250 - g / 3)});
    return Image::fromBgr(t.w, t.h, bgr.data(), std::ptrdiff_t{3} * t.w);
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameMeasurement(const Measurement& got, const Measurement& want) {
    for (const auto& f : kMeasurementFields)
        EXPECT_TRUE(sameBits(fieldValue(got, f), fieldValue(want, f))) << f.name << ": " << fieldValue(got, f) << " vs "
                                                                      << fieldValue(want, f);
    ASSERT_EQ(got.uncertainty.has_value(), want.uncertainty.has_value());
    if (!got.uncertainty) return;
    for (const auto& f : kUncertaintyFields)
        EXPECT_TRUE(sameBits(fieldValue(*got.uncertainty, f), fieldValue(*want.uncertainty, f))) << f.name;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Parameters parameters(int Sp, int Sp2) {
    Parameters p;
    p.Sp = Sp, p.Sp2 = Sp2, p.Tx1 = 13.5, p.Ty1 = 11.25, p.Tx2 = 9.75, p.Ty2 = 7.5, p.Kx = 3.45, p.Ky = 3.45;
    return p;
}

TEST(ApiGrey, OnePlaneGivesTheThreePlanesNumbersAndTables) {
    const Grey img(kW, kH, greyAt);
    TempDir dir;
    img.writeBitmap(dir.file("grey.bmp"));
    img.writeBitmap(dir.file("colour.bmp"), true);
    const Image greyImage = img.grey(), threeImage = img.threePlanes(), fromFile = Image::load(dir.file("grey.bmp"));
    const struct {
        int Sp, Sp2;
        bool precise, colourTemplate;
    } cases[] = {{4, 2, false, false}, {1, 1, false, false}, {3, 2, false, true}, {4, 2, true, false}};
    Workspace ws;
    for (const auto& c : cases) {
        SCOPED_TRACE("Sp " + std::to_string(c.Sp) + "/" + std::to_string(c.Sp2) + (c.precise ? ", precise" : "") +
                     (c.colourTemplate ? ", colour template 2" : ""));
        // The precise mode's fit takes templates cut plainly from the picture.
        const Grey t1 = templateOf(img, kCut1, c.precise), t2 = templateOf(img, kCut2, c.precise);
        const Image tp2 = c.colourTemplate ? colourTemplate(t2) : t2.grey();
        MeasureOptions grey, three;
        grey.precise = three.precise = c.precise;
        grey.diagnosticFolder = dir.file("grey");
        three.diagnosticFolder = dir.file("three");
        const Measurement g = ws.measure(greyImage, t1.grey(), tp2, parameters(c.Sp, c.Sp2), grey);
        const Measurement t = ws.measure(threeImage, t1.threePlanes(), c.colourTemplate ? tp2 : t2.threePlanes(),
                                         parameters(c.Sp, c.Sp2), three);
        expectSameMeasurement(g, t);
        MeasureOptions noTables = grey;
        noTables.diagnosticFolder.clear();
        expectSameMeasurement(ws.measure(fromFile, t1.grey(), tp2, parameters(c.Sp, c.Sp2), noTables), t);
        for (const char* table : {"OUT1_1.txt", "OUT1_2.txt", "OUT1_3.txt", "OUT2_1.txt", "OUT2_2.txt", "OUT2_3.txt"})
            EXPECT_EQ(fileText(dir.file(std::string("grey/") + table)), fileText(dir.file(std::string("three/") + table)))
                << table;
        if (!c.colourTemplate) {
            EXPECT_EQ(g.Mxmax1_3, kCut1.x0);
            EXPECT_EQ(g.Mymax2_3, kCut2.y0);
        }
    }
}

TEST(ApiWindows, AWindowHoldingTheMarkGivesTheWholeSearchsResult) {
    const Grey img(kW, kH, greyAt), t1 = templateOf(img, kCut1), t2 = templateOf(img, kCut2);
    TempDir dir;
    img.writeBitmap(dir.file("grey.bmp"));
    img.writeBitmap(dir.file("colour.bmp"), true);
    const Image greyImage = img.grey(), colourImage = img.threePlanes();
    const Parameters p = parameters(4, 2);
    Workspace ws;
    MeasureOptions whole;
    whole.diagnosticFolder = dir.file("whole");
    const Measurement w = ws.measure(greyImage, t1.grey(), t2.grey(), p, whole);
    ASSERT_EQ(w.Mxmax1_3, kCut1.x0);
    ASSERT_EQ(w.Mxmax2_3, kCut2.x0);
    const struct {
        const char* name;
        Window roi1, roi2;
    } cases[] = {
        {"off the lattice", {kCut1.x0 - 38, kCut1.y0 - 30, kCut1.w + 71, kCut1.h + 53},
         {kCut2.x0 - 21, kCut2.y0 - 31, kCut2.w + 45, kCut2.h + 38}},
        {"past the picture's edges", {-50, -40, kCut1.x0 + kCut1.w + 60, kCut1.y0 + kCut1.h + 50},
         {kCut2.x0 - 10, kCut2.y0 - 10, kW, kH}},
        // The template's own footprint at the coarse best: the medium and fine passes reach
        // beyond the window, as in the whole search.
        {"as tight as the template", {w.Mxmax1 * p.Sp, w.Mymax1 * p.Sp, kCut1.w, kCut1.h},
         {w.Mxmax2 * p.Sp, w.Mymax2 * p.Sp, kCut2.w, kCut2.h}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeasureOptions o;
        o.roi1 = c.roi1;
        o.roi2 = c.roi2;
        o.diagnosticFolder = dir.file(c.name);
        expectSameMeasurement(ws.measure(greyImage, t1.grey(), t2.grey(), p, o), w);
        for (const char* table : {"OUT1_2.txt", "OUT1_3.txt", "OUT2_2.txt", "OUT2_3.txt"})
            EXPECT_EQ(fileText(dir.file(std::string(c.name) + "/" + table)), fileText(dir.file(std::string("whole/") + table)))
                << table;
        // Three planes, and the files, grey and colour, read only in the windows' rows.
        o.diagnosticFolder.clear();
        expectSameMeasurement(ws.measure(colourImage, t1.threePlanes(), t2.threePlanes(), p, o), w);
        expectSameMeasurement(ws.measure(dir.file("grey.bmp"), t1.grey(), t2.grey(), p, o), w);
        expectSameMeasurement(ws.measure(dir.file("colour.bmp"), t1.threePlanes(), t2.threePlanes(), p, o), w);
    }
}

TEST(ApiWindows, AWindowKeepsTheSearchAwayFromAMarkOutsideIt) {
    // A second copy of mark 1, grainier, so that the whole search takes the first.
    const Grey img(kW, kH, greyAt);
    const Cut second{230, 30, kCut1.w, kCut1.h};
    const Grey twice(kW, kH, [&](int x, int y) {
        const int u = x - second.x0, v = y - second.y0;
        if (u < 0 || v < 0 || u >= second.w || v >= second.h) return greyAt(x, y);
        return static_cast<std::uint8_t>(std::min(255, greyAt(kCut1.x0 + u, kCut1.y0 + v) + texture(u, v, 9).b % 9));
    });
    const Grey t1 = templateOf(img, kCut1, true), t2 = templateOf(img, kCut2, true);
    Workspace ws;
    const Parameters p = parameters(4, 2);
    const Measurement whole = ws.measure(twice.grey(), t1.grey(), t2.grey(), p);
    EXPECT_EQ(whole.Mxmax1_3, kCut1.x0);
    for (bool precise : {false, true}) {
        MeasureOptions o;
        o.precise = precise;
        o.roi1 = Window{second.x0 - 20, second.y0 - 20, second.w + 40, second.h + 40};
        const Measurement m = ws.measure(twice.grey(), t1.grey(), t2.grey(), p, o);
        EXPECT_EQ(m.Mxmax1_3, second.x0) << precise;
        EXPECT_EQ(m.Mymax1_3, second.y0) << precise;
        EXPECT_NEAR(m.Xc1, second.x0 + p.Tx1, 0.5) << precise;
    }
}

TEST(ApiWindows, WindowsThatCannotHoldTheTemplateAreRefused) {
    const Grey img(kW, kH, greyAt), t1 = templateOf(img, kCut1), t2 = templateOf(img, kCut2);
    Workspace ws;
    const struct {
        Window roi1;
        std::string english;
    } cases[] = {
        {{100, 50, 39, 40}, "the search window of template 1 (x 100, y 50, 39 × 40) cannot hold the template (40 × 32) "
                            "at a position of the coarse lattice (every 4 pixels)"},
        // Wide enough, but no position on the lattice of pitch 4 (x 101 to 103).
        {{101, 50, 42, 40}, "the search window of template 1 (x 101, y 50, 42 × 40) cannot hold the template (40 × 32) "
                            "at a position of the coarse lattice (every 4 pixels)"},
        {{290, -10, 40, 40}, "the search window of template 1 (x 290, y -10, 40 × 40; within the image x 290, y 0, "
                             "10 × 30) cannot hold the template (40 × 32) at a position of the coarse lattice (every 4 "
                             "pixels)"},
        {{400, 0, 50, 50}, "the search window of template 1 (x 400, y 0, 50 × 50) holds no pixel of the image (300 × 220)"},
        {{10, 10, 0, 30}, "the search window of template 1 (x 10, y 10, 0 × 30) holds no pixel of the image (300 × 220)"},
    };
    for (const auto& c : cases) {
        MeasureOptions o;
        o.roi1 = c.roi1;
        const Outcome<Measurement> m = ws.tryMeasure(img.grey(), t1.grey(), t2.grey(), parameters(4, 2), o);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.kind, ErrorKind::WindowCannotHoldTemplate);
        EXPECT_EQ(m.error, c.english);
    }
    MeasureOptions o;
    o.roi2 = Window{0, 0, 10, 10};
    const Outcome<Measurement> m = ws.tryMeasure(img.grey(), t1.grey(), t2.grey(), parameters(4, 2), o);
    EXPECT_EQ(m.japanese, "テンプレート2の探索窓（x 0, y 0, 10 × 10）には、テンプレート（32 × 28）を粗検出ピッチ（4 画素）の位置に"
                          "置けません。測定を中止しました。");
}

}  // namespace
}  // namespace zeprin::test
