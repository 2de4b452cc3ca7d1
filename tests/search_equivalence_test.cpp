// The fast template search against a plain reference written here: every grid cell, best
// position and centre equal bit for bit, and the tables byte for byte, whichever method,
// vector level and number of threads computes the sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/SearchWorkspace.h"
#include "platform/CNumber.h"
#include "platform/TextCodec.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Planes are stored column by column: pixel (x, y) lives at x * kStride + y, so (2, 5) is element
// 1205 and no image may be taller than 600 rows.
constexpr int kStride = 600;

// ---------------------------------------------------------------------------------------
// Reference: the passes as written, one candidate at a time, sums in double.

struct RefResult {
    // One grid serves the three passes. The coarse pass addresses it by lattice index, the medium
    // and fine passes by pixel position, so a later pass can overwrite cells of an earlier one.
    std::vector<double> M;
    // Stays at -1 when a pass finds no score above zero. The first pair are lattice indices, to be
    // multiplied by Sp; the _2 and _3 pairs are pixel positions.
    int Mxmax = -1, Mymax = -1, Mxmax_2 = -1, Mymax_2 = -1, Mxmax_3 = -1, Mymax_3 = -1;
    double Xc = 0, Yc = 0;
};

// Borrows pointers into the record's planes instead of copying them, so the record has to outlive
// it and must be filled before the reference runs.
struct RefInput {
    const std::int16_t *iB, *iG, *iR;
    int imgW, imgH;
    const std::int16_t *tS, *tB, *tG, *tR;
    int w, h;
    int Sp, Sp2;
    double Tx, Ty;
};

// Totals over the template's counted values, where n counts channel values, three per pixel. The
// sums are exact: even a 600 × 600 template gives at most 1,080,000 values of 65025, about 7.0e10,
// well inside the 2^53 a double holds exactly. The order of adding therefore cannot change them,
// which is what lets a vectorised sum match bit for bit.
struct Stats {
    double n = 0, st = 0, stt = 0;
};

// Samples the template from its top-left corner at the given step in both directions, so step 4
// looks at columns and rows 0, 4, 8 and so on.
Stats refStats(const RefInput& in, int step) {
    Stats s;
    for (int ty = 0; ty < in.h; ty += step)
        for (int tx = 0; tx < in.w; tx += step) {
            const int k = tx * kStride + ty;
            // 765 is 3 × 255, so pure white alone is masked out; a pixel of 255, 255, 254 sums to
            // 764 and still counts.
            if (in.tS[k] >= 765) continue;
            for (double v : {double(in.tB[k]), double(in.tG[k]), double(in.tR[k])}) {
                s.n += 1;
                s.st += v;
                s.stt += v * v;
            }
        }
    return s;
}

// Sums the image under the template placed at pixel (cx, cy). The template's white pixels decide
// what is skipped, not the image's, so for the same step the values summed here pair one to one
// with those counted in refStats.
void refWindow(const RefInput& in, int cx, int cy, int step, double& si, double& sii, double& sti) {
    si = sii = sti = 0;
    for (int ty = 0; ty < in.h; ty += step)
        for (int tx = 0; tx < in.w; tx += step) {
            const int k = tx * kStride + ty;
            if (in.tS[k] >= 765) continue;
            const int p = (cx + tx) * kStride + cy + ty;
            const double t[3] = {double(in.tB[k]), double(in.tG[k]), double(in.tR[k])};
            const double i[3] = {double(in.iB[p]), double(in.iG[p]), double(in.iR[p])};
            for (int c = 0; c < 3; ++c) {
                si += i[c];
                sii += i[c] * i[c];
                sti += t[c] * i[c];
            }
        }
}

// Not normalised, so the value grows with the contrast of the window; just its sign and its order
// among candidates are used. The window is read at step 1 whatever step s was gathered with: the
// medium pass hands in totals taken at Sp2, the fine pass totals taken at 1. The products can
// exceed 2^53 for large templates and then round, so the form of the expression matters for a
// bit-for-bit match.
double refCovariance(const RefInput& in, const Stats& s, int cx, int cy) {
    double si, sii, sti;
    refWindow(in, cx, cy, 1, si, sii, sti);
    return s.n * sti - si * s.st;
}

// Positions lo, lo + step, ... up to hi that keep the template inside the image.
std::vector<int> refRange(long lo, long hi, int step, int maxPos) {
    std::vector<int> r;
    // Positions off the image are skipped, not clamped, so the lattice stays anchored at lo: from
    // -4 to 4 in steps of 2 leaves 0, 2, 4. With lo = -5, step 3 and maxPos 0 the tries are -5,
    // -2, 1, 4 and the result is empty, although 0 itself would fit.
    for (long p = lo; p <= hi; p += step)
        if (p >= 0 && p <= maxPos) r.push_back(static_cast<int>(p));
    return r;
}

// Vertex of the parabola through three neighbouring scores. For 0, 1, 0.5 the second difference d
// is -1.5 and the half slope 0.25, so the position moves by +1/6 towards the higher neighbour.
double refRefine(int pos, double lower, double centre, double upper, bool have) {
    if (!have) return pos;
    const double d = ((lower - 2 * centre) + upper) * 0.5 * 2;
    // A flat or valley-shaped triple has no peak, and the negated test would send a NaN the same
    // way: the whole pixel is kept and the division is never reached with d = 0.
    if (!(d < 0)) return pos;
    return pos - ((upper - lower) * 0.5) / d;
}

// The candidates of the last two passes, ascending, kept because the tables print them as headings
// and the fine pass checks its neighbours against them.
struct RefWindows {
    std::vector<int> mx, my, fx, fy;  // medium and fine candidates
};

// Normalised correlation at the lattice points Sp apart. A template larger than the image returns
// at once, leaving the grid untouched and the best position at -1.
void refCoarse(const RefInput& in, RefResult& r) {
    if (in.w > in.imgW || in.h > in.imgH) return;
    // These are the last indices, not counts: with a 50 pixel wide image, a 9 pixel template and
    // Sp 4, NX is 41 / 4 = 10, giving 11 columns that end at pixel 40.
    const int NX = (in.imgW - in.w) / in.Sp, NY = (in.imgH - in.h) / in.Sp;
    const Stats s = refStats(in, in.Sp);
    for (int j = 0; j <= NY; ++j)
        for (int i = 0; i <= NX; ++i) {
            double si, sii, sti;
            refWindow(in, i * in.Sp, j * in.Sp, in.Sp, si, sii, sti);
            // The first factor is zero for an all-white template (n = 0) or one of a single grey,
            // the second for a uniform window; the score is then 0 instead of a division by zero.
            // The absolute value keeps a product that rounding pushed below zero out of the square
            // root.
            const double D = std::fabs((s.n * s.stt - s.st * s.st) * (s.n * sii - si * si));
            r.M[i * kStride + j] = D == 0.0 ? 0.0 : (s.n * sti - si * s.st) / std::sqrt(D);
        }
    // Starting from 0 with a strict comparison means that zero and negative scores never win. Rows
    // are the outer loop, so a tie goes to the smallest row, then the smallest column; swapping
    // the loops would change which of two equal cells is reported.
    double best = 0.0;
    for (int j = 0; j <= NY; ++j)
        for (int i = 0; i <= NX; ++i)
            if (r.M[i * kStride + j] > best) {
                best = r.M[i * kStride + j];
                r.Mxmax = i;
                r.Mymax = j;
            }
}

// Scores the whole window first and then looks for the maximum with the same tie rule as the
// coarse pass. bx and by are left alone when nothing is above zero or a candidate list is empty,
// and the callers take the remaining -1 as not found.
void refCovariancePass(const RefInput& in, RefResult& r, const std::vector<int>& xs, const std::vector<int>& ys,
                       const Stats& s, int& bx, int& by) {
    for (int cy : ys)
        for (int cx : xs) r.M[cx * kStride + cy] = refCovariance(in, s, cx, cy);
    double best = 0.0;
    for (int cy : ys)
        for (int cx : xs)
            if (r.M[cx * kStride + cy] > best) {
                best = r.M[cx * kStride + cy];
                bx = cx;
                by = cy;
            }
}

// Turns the coarse lattice index into pixels and searches one coarse pitch to either side: index
// 10 with Sp 4 and Sp2 2 tries 36, 38, 40, 42, 44. Needs a coarse best; the test does not call it
// while Mxmax is -1.
void refMedium(const RefInput& in, RefResult& r, RefWindows& w) {
    w.mx = refRange(long(r.Mxmax - 1) * in.Sp, long(r.Mxmax + 1) * in.Sp, in.Sp2, in.imgW - in.w);
    w.my = refRange(long(r.Mymax - 1) * in.Sp, long(r.Mymax + 1) * in.Sp, in.Sp2, in.imgH - in.h);
    refCovariancePass(in, r, w.mx, w.my, refStats(in, in.Sp2), r.Mxmax_2, r.Mymax_2);
}

// Tries each pixel within Sp2 of the medium best, so 40 with Sp2 2 gives 38 to 42, then refines
// the winner to a fraction of a pixel.
void refFine(const RefInput& in, RefResult& r, RefWindows& w) {
    const Stats s1 = refStats(in, 1);
    const int maxX = in.imgW - in.w, maxY = in.imgH - in.h;
    w.fx = refRange(r.Mxmax_2 - in.Sp2, r.Mxmax_2 + in.Sp2, 1, maxX);
    w.fy = refRange(r.Mymax_2 - in.Sp2, r.Mymax_2 + in.Sp2, 1, maxY);
    refCovariancePass(in, r, w.fx, w.fy, s1, r.Mxmax_3, r.Mymax_3);
    // Without a fine best there is nothing to refine, and Xc and Yc keep their 0.
    if (r.Mxmax_3 < 0) return;

    // Neighbours of the fine best: from the grid inside the fine window, scored now outside
    // it while the template stays in the image.
    const int x = r.Mxmax_3, y = r.Mymax_3;
    // The fine candidates are one pixel apart without gaps, so comparing with the first and last
    // is a full membership test.
    auto inWindow = [](const std::vector<int>& v, int p) { return !v.empty() && p >= v.front() && p <= v.back(); };
    // Returns whether a score could be had. A neighbour scored here is also stored in the grid,
    // and because the test compares whole grids the search has to store the same extra cells.
    // Window positions need no image check, since refRange already dropped those outside.
    auto neighbour = [&](int nx, int ny, bool window, bool image, double& out) {
        if (window) {
            out = r.M[nx * kStride + ny];
            return true;
        }
        if (!image) return false;
        out = r.M[nx * kStride + ny] = refCovariance(in, s1, nx, ny);
        return true;
    };
    double L = 0, R = 0, D = 0, U = 0;
    // The four neighbours are fetched before any of the flags are combined, so one whose opposite
    // is missing is still scored and stored, even though that axis then gets no shift.
    const bool hl = neighbour(x - 1, y, inWindow(w.fx, x - 1), x - 1 >= 0, L);
    const bool hr = neighbour(x + 1, y, inWindow(w.fx, x + 1), x + 1 <= maxX, R);
    const bool hd = neighbour(x, y - 1, inWindow(w.fy, y - 1), y - 1 >= 0, D);
    const bool hu = neighbour(x, y + 1, inWindow(w.fy, y + 1), y + 1 <= maxY, U);
    const double C = r.M[x * kStride + y];
    // The template offset is added last, after the refinement. Adding it earlier could round
    // differently and break the bit-for-bit comparison.
    r.Xc = refRefine(x, L, C, R, hl && hr) + in.Tx;
    r.Yc = refRefine(y, D, C, U, hd && hu) + in.Ty;
}

// ---------------------------------------------------------------------------------------
// Reference tables with the C library's printf.

std::string cp932(const char* utf8) { return *utf8ToCp932(utf8); }

// Collects a table as raw bytes: doubles go through a printf format, lines end in CR LF.
struct Printer {
    std::string s;
    void operator()(const char* fmt, double v) { s += printfString(fmt, v); }
    void d(long long v) { s += std::to_string(v); }
    void nl() { s += "\r\n"; }
};

// Has to run before refMedium, which writes pixel-addressed scores into the same grid and may
// replace coarse cells printed here.
std::string refCoarseTable(const RefInput& in, const RefResult& r) {
    Printer p;
    p.s = cp932("テンプレート１粗マッチング");
    p.nl();
    // The best is kept as a lattice index but printed in pixels: index 10 with Sp 4 appears as 40.
    // The column and row headings are converted alike.
    p.s += "Mxmax1=\t" + std::to_string(r.Mxmax * in.Sp) + "\tMymax1=\t" + std::to_string(r.Mymax * in.Sp);
    p.nl();
    const int NX = (in.imgW - in.w) / in.Sp, NY = (in.imgH - in.h) / in.Sp;
    p.s += "\t";
    for (int i = 0; i <= NX; ++i) p.s += std::to_string(i * in.Sp) + "\t";
    p.nl();
    for (int j = 0; j <= NY; ++j) {
        p.s += std::to_string(j * in.Sp) + "\t";
        for (int i = 0; i <= NX; ++i) {
            p("%e", r.M[i * kStride + j]);
            p.s += "\t";
        }
        p.nl();
    }
    return p.s;
}

// Differs from the coarse table in addressing cells by pixel position and in printing %f, not %e.
// The leading tab leaves the corner above the row labels empty, and each cell, the last one
// included, is followed by a tab.
void refPixelGrid(Printer& p, const std::vector<int>& xs, const std::vector<int>& ys, const std::vector<double>& M) {
    p.s += "\t";
    for (int x : xs) p.s += std::to_string(x) + "\t";
    p.nl();
    for (int y : ys) {
        p.s += std::to_string(y) + "\t";
        for (int x : xs) {
            p("%f", M[x * kStride + y]);
            p.s += "\t";
        }
        p.nl();
    }
}

std::string refMediumTable(const RefResult& r, const RefWindows& w) {
    Printer p;
    p.s = cp932("テンプレート１中マッチング");
    p.nl();
    p.s += "Mxmax1_2=\t" + std::to_string(r.Mxmax_2) + "\tMymax1_2=\t" + std::to_string(r.Mymax_2);
    p.nl();
    refPixelGrid(p, w.mx, w.my, r.M);
    return p.s;
}

// Six decimals cannot show a difference in the last bits, so the test also compares Xc and Yc as
// raw doubles. Neighbours scored outside the fine window are in the grid but not in this table.
std::string refFineTable(const RefResult& r, const RefWindows& w) {
    Printer p;
    p.s = cp932("テンプレート１精マッチング");
    p.nl();
    p.s += "Mxmax1_3=\t" + std::to_string(r.Mxmax_3) + "\tMymax1_3=\t" + std::to_string(r.Mymax_3);
    p.nl();
    p.s += "Xc1=\t";
    p("%f", r.Xc);
    p.s += "\tYc1=\t";
    p("%f", r.Yc);
    p.nl();
    refPixelGrid(p, w.fx, w.fy, r.M);
    return p.s;
}

// ---------------------------------------------------------------------------------------
// Inputs.

enum class Kind { Textured, Cutout, AllWhite, Grey, Colour, Bands, Smooth };

// The cut has to lie inside the image, atX + w <= imgW and atY + h <= imgH, because fill reads the
// template's pixels from there.
struct Case {
    int imgW, imgH, w, h, Sp, Sp2;
    Kind kind;
    int atX, atY;  // where the template was cut from the image
};

// Sets up planes, sizes, pitches, offsets, grid and best positions. The same case and seed give
// the same contents again, so the reference and every configuration start from equal input.
void fill(CImageProc& rec, const Case& c, unsigned seed) {
    setSlotSize(rec.m_pbiImg, c.imgW, c.imgH);
    setSlotSize(rec.m_pbiTp1, c.w, c.h);
    auto imagePixel = [&](int x, int y) {
        if (c.kind != Kind::Smooth) return texture(x / 2, y / 2, seed);  // 2 × 2 blocks: neighbours correlate
        // Smooth enough for the coarse lattice to land near the copy, with grain to make it unique.
        const Bgr grain = texture(x, y, seed);
        // The wave spans 40 to 160 and the grain adds at most 15, so the value always fits a byte
        // and no image pixel is white.
        auto v = [](double a, std::uint8_t n) { return static_cast<std::uint8_t>(100 + 60 * std::sin(a) + n / 16); };
        return Bgr{v(x / 3.1 + y / 7.3, grain.b), v(x / 5.7 - y / 2.9, grain.g), v((x + 2 * y) / 4.3, grain.r)};
    };
    for (int x = 0; x < c.imgW; ++x)
        for (int y = 0; y < c.imgH; ++y) {
            const Bgr p = imagePixel(x, y);
            const int k = x * kStride + y;
            rec.ImgB[k] = p.b;
            rec.ImgG[k] = p.g;
            rec.ImgR[k] = p.r;
            rec.ImgS[k] = p.b + p.g + p.r;
        }
    for (int x = 0; x < c.w; ++x)
        for (int y = 0; y < c.h; ++y) {
            const int k = x * kStride + y;
            // Reads the planes written just above, so the image loop has to come first.
            const int src = (c.atX + x) * kStride + c.atY + y;
            int b = rec.ImgB[src], g = rec.ImgG[src], r = rec.ImgR[src];
            switch (c.kind) {
                case Kind::Textured:
                    break;
                case Kind::Cutout:  // about 15 % pure white, in blobs like a mark cut out on white
                    // Blocks of 5 × 3 pixels: block (0, 0) gives 0 and turns white, block (1, 0)
                    // gives 7 and stays, block (3, 0) gives 21 % 20 = 1 and turns white.
                    if (((x / 5) * 7 + (y / 3) * 3) % 20 < 3) b = g = r = 255;
                    break;
                case Kind::AllWhite:
                    b = g = r = 255;
                    break;
                case Kind::Grey:
                    b = g = r = 90;
                    break;
                case Kind::Colour:
                    b = 10, g = 120, r = 240;
                    break;
                case Kind::Bands:  // extreme values: stresses the transform's error bound
                    // 254 instead of 255 keeps the brightest pixels at a sum of 762, below the
                    // white mask, so the whole template is counted.
                    b = g = r = ((x / 3 + y / 2) % 2) ? 0 : 254;
                    break;
                case Kind::Smooth:  // a few white pixels along the first row
                    // Whites out columns 2, 5, 8 and so on, so templates one or two pixels wide
                    // keep everything and a 3 × 1 template keeps two of its pixels.
                    if (y == 0 && x % 3 == 2) b = g = r = 255;
                    break;
            }
            rec.Tp1B[k] = b;
            rec.Tp1G[k] = g;
            rec.Tp1R[k] = r;
            rec.Tp1S[k] = b + g + r;
        }
    // Runs after the template was cut, so for this kind the template is not a copy of any part of
    // the image that is searched. Red is the opposite of blue and green, which keeps the channels
    // apart.
    if (c.kind == Kind::Bands)  // the image too: black and white columns of the widest spread
        for (int x = 0; x < c.imgW; ++x)
            for (int y = 0; y < c.imgH; ++y) {
                const int k = x * kStride + y;
                const int v = ((x + y / 3) % 4 < 2) ? 255 : 0;
                rec.ImgB[k] = rec.ImgG[k] = static_cast<std::int16_t>(v);
                rec.ImgR[k] = static_cast<std::int16_t>(255 - v);
                rec.ImgS[k] = static_cast<std::int16_t>(rec.ImgB[k] + rec.ImgG[k] + rec.ImgR[k]);
            }
    rec.Sp = c.Sp;
    rec.Sp2 = c.Sp2;
    // Non-zero offsets of both signs, exactly representable in binary, so a forgotten or swapped
    // offset shows in Xc and Yc.
    rec.Tx1 = 3.25;
    rec.Ty1 = -1.5;
    // Grids are never cleared: start from a pattern so that stray writes show.
    for (int k = 0; k < kImagePlaneSize; ++k) rec.M1[k] = -1000.0 - k;
    // Matches the defaults in RefResult, so the positions can be compared even for passes that
    // find nothing or are not run.
    rec.Mxmax1 = rec.Mymax1 = rec.Mxmax1_2 = rec.Mymax1_2 = rec.Mxmax1_3 = rec.Mymax1_3 = -1;
}

// One way of computing the sums. Each is held against the reference, not against the other
// configurations, so a failure points at a single one through its name.
struct Config {
    const char* name;
    int threads;
    SumsMethod method;
    SimdLevel simd;
    bool bigToo;  // also for the large cases (the scalar kernel is slow there)
};

const Config kConfigs[] = {
    {"auto, 1 thread", 1, SumsMethod::Auto, SimdLevel::Auto, true},
    {"auto, 2 threads", 2, SumsMethod::Auto, SimdLevel::Auto, true},
    {"direct scalar", 1, SumsMethod::Direct, SimdLevel::Scalar, false},
    {"direct avx2, 2 threads", 2, SumsMethod::Direct, SimdLevel::Avx2, false},
    {"direct avx512", 1, SumsMethod::Direct, SimdLevel::Avx512, true},
    {"fft, 1 thread", 1, SumsMethod::Fft, SimdLevel::Auto, true},
    {"fft, 3 threads", 3, SumsMethod::Fft, SimdLevel::Auto, true},
};

// The kind is printed as its place in the enum, counted from 0: Textured is 0, Smooth is 6.
std::string describe(const Case& c) {
    return std::to_string(c.imgW) + "x" + std::to_string(c.imgH) + " image, " + std::to_string(c.w) + "x" +
           std::to_string(c.h) + " template, Sp " + std::to_string(c.Sp) + ", Sp2 " + std::to_string(c.Sp2) +
           ", kind " + std::to_string(static_cast<int>(c.kind));
}

// For each case the reference runs once and keeps a table per stage, then each configuration
// repeats the search on freshly filled input. The grid is compared once, after the last pass that
// ran, while the tables cover the states in between.
TEST(SearchEquivalence, FastPassesEqualThePlainReferenceBitForBit) {
    // Columns: image width and height, template width and height, Sp, Sp2, kind, and where the
    // template is cut.
    const Case cases[] = {
        {40, 30, 1, 1, 1, 1, Kind::Textured, 17, 11},
        {40, 30, 1, 12, 1, 2, Kind::Textured, 20, 9},
        {40, 30, 12, 1, 2, 1, Kind::Textured, 5, 21},
        {40, 30, 2, 2, 1, 1, Kind::Textured, 13, 7},
        {40, 30, 2, 2, 2, 1, Kind::Smooth, 38, 28},  // in the last corner
        {40, 30, 3, 1, 1, 2, Kind::Textured, 37, 4},
        {40, 30, 3, 1, 2, 1, Kind::Smooth, 0, 29},
        {40, 30, 1, 3, 2, 1, Kind::Textured, 8, 27},
        {40, 30, 1, 3, 1, 2, Kind::Smooth, 39, 0},
        {33, 21, 1, 1, 1, 1, Kind::Smooth, 5, 5},
        {20, 30, 1, 6, 2, 1, Kind::Smooth, 19, 0},
        {50, 40, 9, 7, 4, 2, Kind::Smooth, 3, 2},
        {50, 40, 9, 7, 3, 2, Kind::Smooth, 41, 33},
        {25, 25, 25, 25, 5, 1, Kind::Smooth, 0, 0},
        {64, 48, 13, 11, 7, 3, Kind::Smooth, 30, 20},
        {40, 30, 40, 30, 1, 1, Kind::Cutout, 0, 0},   // template as large as the image
        {41, 33, 41, 33, 3, 2, Kind::Textured, 0, 0},
        {60, 50, 13, 9, 1, 1, Kind::AllWhite, 20, 20},
        {60, 50, 13, 9, 2, 1, Kind::Grey, 20, 20},
        {60, 50, 13, 9, 3, 2, Kind::Colour, 20, 20},
        {90, 70, 21, 17, 1, 1, Kind::Cutout, 33, 28},
        {90, 70, 21, 17, 2, 2, Kind::Cutout, 34, 28},
        {90, 70, 21, 17, 3, 2, Kind::Cutout, 33, 27},
        {90, 70, 21, 17, 4, 3, Kind::Cutout, 36, 24},
        {90, 70, 21, 17, 5, 2, Kind::Cutout, 35, 25},
        {90, 70, 21, 17, 6, 4, Kind::Cutout, 30, 30},
        {90, 70, 21, 17, 7, 5, Kind::Cutout, 28, 21},
        {97, 61, 33, 47, 1, 3, Kind::Textured, 0, 14},  // best on the border: neighbours outside
        {120, 90, 40, 30, 1, 2, Kind::Cutout, 61, 37},
        {200, 150, 64, 48, 4, 2, Kind::Cutout, 100, 56},
        {110, 90, 31, 40, 1, 2, Kind::Bands, 50, 30},
        {800, 600, 96, 80, 4, 2, Kind::Cutout, 400, 300},  // the largest image, default pitches
        {630, 600, 600, 600, 1, 2, Kind::Cutout, 20, 0},  // largest template, every position
        {800, 600, 600, 600, 3, 2, Kind::Bands, 99, 0},
    };
    auto rec = makeRecord();
    TempDir dir;
    rec->m_strDiagDir = dir.path();
    int fftRuns = 0;
    for (const Case& c : cases) {
        // Template pixels times coarse candidates, in 64 bits from the first factor on. The 96 ×
        // 80 template in the 800 × 600 image at pitch 4 gives 7680 × 177 × 131, about 178 million.
        const std::int64_t work = std::int64_t{c.w} * c.h * ((c.imgW - c.w) / c.Sp + 1) * ((c.imgH - c.h) / c.Sp + 1);
        fill(*rec, c, 7);
        const RefInput in{rec->ImgB, rec->ImgG, rec->ImgR, c.imgW, c.imgH, rec->Tp1S, rec->Tp1B, rec->Tp1G,
                          rec->Tp1R, c.w,        c.h,        c.Sp,   c.Sp2,  rec->Tx1,   rec->Ty1};
        // The reference, stage by stage, with the table that each stage leaves.
        RefResult ref;
        RefWindows win;
        // Starts from the same pattern as the record's grid, so a cell the reference never writes
        // must also be untouched by the search.
        ref.M.assign(rec->M1, rec->M1 + kImagePlaneSize);
        std::string coarseText, mediumText, fineText;
        refCoarse(in, ref);
        // Each stage needs the best of the one before, and its table is taken at once, before the
        // next stage writes to the grid.
        if (ref.Mxmax >= 0) {
            coarseText = refCoarseTable(in, ref);
            refMedium(in, ref, win);
            mediumText = refMediumTable(ref, win);
        }
        if (ref.Mxmax_2 >= 0) {
            refFine(in, ref, win);
            fineText = refFineTable(ref, win);
        }
        // On the smooth image the copy is found by every pass, so that all three are compared.
        if (c.kind == Kind::Smooth) {
            EXPECT_GE(ref.Mxmax_3, 0) << describe(c);
        }

        for (const Config& cfg : kConfigs) {
            if (work > 20000000 && !cfg.bigToo) continue;
            SCOPED_TRACE(describe(c) + ", " + cfg.name);
            // The previous configuration left its scores and best positions behind; without
            // refilling, a pass that wrote nothing could still seem right.
            fill(*rec, c, 7);
            rec->searchWork().options = SearchOptions{cfg.threads, cfg.method, cfg.simd};

            bool found = rec->CoarseMatch1();
            EXPECT_EQ(found, ref.Mxmax >= 0);
            if (cfg.method == SumsMethod::Fft && rec->searchWork().lastMethod() == SumsMethod::Fft) ++fftRuns;
            if (found) {
                // Stops the whole test if the table cannot be written, because the file read next
                // could be the one an earlier configuration left under the same name.
                ASSERT_TRUE(rec->WriteOut1_1());
                // Compared as a plain condition so that a failure does not print two whole coarse
                // tables, which run to thousands of cells for the large images.
                EXPECT_TRUE(readText(dir.file("OUT1_1.txt")) == coarseText) << "OUT1_1.txt differs";
                found = rec->MediumMatch1();
                EXPECT_EQ(found, ref.Mxmax_2 >= 0);
            }
            if (found) {
                ASSERT_TRUE(rec->WriteOut1_2());
                EXPECT_EQ(readText(dir.file("OUT1_2.txt")), mediumText);
                found = rec->FineMatch1();
                EXPECT_EQ(found, ref.Mxmax_3 >= 0);
            }
            if (found) {
                // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
                EXPECT_EQ(std::memcmp(&rec->Xc1, &ref.Xc, sizeof(double)), 0) << rec->Xc1 << " vs " << ref.Xc;
                EXPECT_EQ(std::memcmp(&rec->Yc1, &ref.Yc, sizeof(double)), 0) << rec->Yc1 << " vs " << ref.Yc;
                ASSERT_TRUE(rec->WriteOut1_3());
                EXPECT_EQ(readText(dir.file("OUT1_3.txt")), fineText);
            }
            EXPECT_EQ(rec->Mxmax1, ref.Mxmax);
            EXPECT_EQ(rec->Mymax1, ref.Mymax);
            EXPECT_EQ(rec->Mxmax1_2, ref.Mxmax_2);
            EXPECT_EQ(rec->Mymax1_2, ref.Mymax_2);
            EXPECT_EQ(rec->Mxmax1_3, ref.Mxmax_3);
            EXPECT_EQ(rec->Mymax1_3, ref.Mymax_3);
            int differing = 0, first = -1;
            for (int k = 0; k < kImagePlaneSize; ++k)
                if (std::memcmp(&rec->M1[k], &ref.M[k], sizeof(double)) != 0 && differing++ == 0) first = k;
            EXPECT_EQ(differing, 0) << "first at cell column " << first / kStride << ", row " << first % kStride
                                    << ": " << (first >= 0 ? rec->M1[first] : 0) << " vs "
                                    << (first >= 0 ? ref.M[first] : 0);
        }
    }
    EXPECT_GT(fftRuns, 10);  // the transform method really ran, not only its direct fallback
}

}  // namespace
}  // namespace zeprin::test
