// The public API: on what the record takes it gives the record's numbers to the last bit and
// its tables byte for byte; on a large image it agrees with a plain reference of the passes on
// a crop around each template; separate workspaces measure in parallel; what cannot be measured
// is refused with its reason, a damaged bitmap with the desktop's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/BitmapBuilder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Stricter than ==: 0.0 and -0.0 differ, and two NaNs with the same bits are equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A picture held as bottom-up 24-bit rows (the API's memory form), built from a function.
struct Rgb {
    int w, h;
    // Blue, green, red for each pixel, without padding between rows; y = 0 is the bottom row.
    std::vector<std::uint8_t> px;
    Rgb(int width, int height, const std::function<Bgr(int, int)>& f) : w(width), h(height), px(std::size_t(3) * width * height) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Bgr c = f(x, y);
                std::uint8_t* p = &px[(std::size_t(y) * w + x) * 3];
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
            }
    }
    // No bounds check: x and y must lie inside the picture.
    Bgr at(int x, int y) const {
        const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 3];
        return Bgr{p[0], p[1], p[2]};
    }
    // The row stride is exactly 3 × w, matching the unpadded px.
    Image image() const { return Image::fromBgr(w, h, px.data(), std::ptrdiff_t{3} * w); }
};

// Smooth colour with grain: the coarse lattice lands near a copy, and the copy is unique.
Bgr smooth(int x, int y, unsigned seed) {
    const Bgr grain = texture(x, y, seed);
    // n / 16 is 0 to 15, so a channel stays within 40 (100 - 60 + 0) and 175 (100 + 60 + 15). The
    // cast cannot overflow, and no image pixel comes near white, so in a cut-out template only the
    // blobs are left out of the sums.
    auto v = [](double a, std::uint8_t n) { return static_cast<std::uint8_t>(100 + 60 * std::sin(a) + n / 16); };
    return Bgr{v(x / 3.1 + y / 7.3, grain.b), v(x / 5.7 - y / 2.9, grain.g), v((x + 2 * y) / 4.3, grain.r)};
}

// A template cut from the image at (x0, y0), with white blobs as a mark cut out on white.
std::function<Bgr(int, int)> cutOut(const Rgb& img, int x0, int y0) {
    // img is captured by reference, so the picture must outlive the returned function. The callers
    // here use it up at once, in the constructor of the template.
    return [&img, x0, y0](int x, int y) {
        // Works on cells of 5 × 3 pixels. The cell at the origin gives 0 and turns white; the next
        // to the right gives 7 and is copied; the fourth gives 21 % 20 = 1 and is white again.
        if (((x / 5) * 7 + (y / 3) * 3) % 20 < 3) return Bgr{255, 255, 255};
        return img.at(x0 + x, y0 + y);
    };
}

// ---------------------------------------------------------------------------------------
// The record's cases.

TEST(ApiMeasure, RecordCasesGiveTheRecordsNumbersAndTables) {
    // Image size, then size and place of each template, then the pitches. The first case puts
    // template 1 at (61, 37), off both the pitch 4 and the pitch 2 lattice, so the fine pass has
    // work to do; the fourth has an Sp that is no multiple of Sp2. In the last, template 1 is as
    // high as the image and has a single vertical position.
    struct Case {
        int imgW, imgH, w1, h1, x1, y1, w2, h2, x2, y2, Sp, Sp2;
    } cases[] = {
        {320, 240, 40, 30, 61, 37, 32, 24, 200, 150, 4, 2},
        {800, 600, 96, 80, 400, 300, 64, 48, 100, 56, 4, 2},
        {200, 150, 64, 48, 100, 56, 21, 17, 33, 28, 1, 1},
        {90, 70, 21, 17, 33, 28, 13, 9, 60, 50, 5, 3},
        {630, 600, 600, 600, 20, 0, 30, 30, 300, 300, 3, 1},  // the largest template
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.imgW) + "x" + std::to_string(c.imgH) + " Sp " + std::to_string(c.Sp));
        TempDir dir;
        const Rgb img(c.imgW, c.imgH, [](int x, int y) { return smooth(x, y, 7); });
        const Rgb t1(c.w1, c.h1, cutOut(img, c.x1, c.y1)), t2(c.w2, c.h2, cutOut(img, c.x2, c.y2));
        // Both sides read the same files, so the bitmap readers are compared along with the
        // search.
        const std::string imgPath = writeBitmap24(dir, "image.bmp", img.w, img.h, [&](int x, int y) { return img.at(x, y); });
        const std::string t1Path = writeBitmap24(dir, "t1.bmp", t1.w, t1.h, [&](int x, int y) { return t1.at(x, y); });
        const std::string t2Path = writeBitmap24(dir, "t2.bmp", t2.w, t2.h, [&](int x, int y) { return t2.at(x, y); });

        // The record: template setting (offsets by symmetry), then the image processing.
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        std::filesystem::create_directories(dir.file("record"));
        rec->m_strDiagDir = dir.file("record");
        rec->m_strTemp1Path = t1Path;
        rec->m_strTemp2Path = t2Path;
        rec->ReadTemplate1();
        rec->ReadTemplate2();
        // The offsets need the templates already read, and ProcessImage below needs the offsets.
        // An ASSERT that fails ends the whole test, the remaining cases included.
        ASSERT_TRUE(rec->CalcTemplate1Offset());
        ASSERT_TRUE(rec->CalcTemplate2Offset());
        rec->Sp = c.Sp;
        rec->Sp2 = c.Sp2;
        // One scale and one offset are given values of their own, so that the final conversion is
        // compared with more than default parameters.
        rec->Kx = 2.5;
        rec->Oy = -3;
        // ProcessImage asks for its image through the prompts, so the answer has to be queued
        // before the call.
        prompts.files.push_back(imgPath);
        rec->ProcessImage();
        // The test takes mode 3 as the sign that the measurement was completed; if it was not, the
        // last message shown tells why.
        ASSERT_EQ(rec->m_nDispMode, 3) << (prompts.messages().empty() ? "" : prompts.messages().back());

        // The API, from the same files.
        Workspace ws;
        const Image image = Image::load(imgPath), tp1 = Image::load(t1Path), tp2 = Image::load(t2Path);
        // The same folder is used for measure below, so that the offset tables and the search
        // tables end up side by side for the comparison.
        const TemplateOffset o1 = ws.templateOffset(tp1, 1, dir.file("api")), o2 = ws.templateOffset(tp2, 2, dir.file("api"));
        EXPECT_TRUE(sameBits(o1.Tx, rec->Tx1) && sameBits(o1.Ty, rec->Ty1)) << o1.Tx << " " << o1.Ty;
        EXPECT_TRUE(sameBits(o2.Tx, rec->Tx2) && sameBits(o2.Ty, rec->Ty2)) << o2.Tx << " " << o2.Ty;
        Parameters p;
        // The API's own offsets go in, not the record's, so its results rest on nothing taken from
        // the record.
        p.Tx1 = o1.Tx, p.Ty1 = o1.Ty, p.Tx2 = o2.Tx, p.Ty2 = o2.Ty;
        p.Sp = c.Sp, p.Sp2 = c.Sp2, p.Kx = 2.5, p.Oy = -3;
        MeasureOptions options;
        options.diagnosticFolder = dir.file("api");
        const Measurement m = ws.measure(image, tp1, tp2, p, options);

        // Each pair is the API's value and the record's: coarse, medium and fine best positions
        // for template 1, then for template 2.
        const int ints[][2] = {{m.Mxmax1, rec->Mxmax1},     {m.Mymax1, rec->Mymax1},     {m.Mxmax1_2, rec->Mxmax1_2},
                               {m.Mymax1_2, rec->Mymax1_2}, {m.Mxmax1_3, rec->Mxmax1_3}, {m.Mymax1_3, rec->Mymax1_3},
                               {m.Mxmax2, rec->Mxmax2},     {m.Mymax2, rec->Mymax2},     {m.Mxmax2_2, rec->Mxmax2_2},
                               {m.Mymax2_2, rec->Mymax2_2}, {m.Mxmax2_3, rec->Mxmax2_3}, {m.Mymax2_3, rec->Mymax2_3}};
        for (const auto& v : ints) EXPECT_EQ(v[0], v[1]);
        const double reals[][2] = {{m.Xc1, rec->Xc1}, {m.Yc1, rec->Yc1}, {m.Xc2, rec->Xc2}, {m.Yc2, rec->Yc2},
                                   {m.X, rec->X},     {m.Y, rec->Y},     {m.DX2, rec->DX2}, {m.DY2, rec->DY2}};
        // Compared bit by bit: a different order of floating-point operations in one of the two
        // would show here, even in the last digit.
        for (const auto& v : reals) EXPECT_TRUE(sameBits(v[0], v[1])) << v[0] << " vs " << v[1];
        EXPECT_TRUE(m.tablesNotWritten.empty());
        // The covariance of the fine pass need not peak on the copy itself.
        EXPECT_TRUE(m.score1 > 0.9 && m.score1 <= 1.0) << m.score1;
        EXPECT_TRUE(m.score2 > 0.9 && m.score2 <= 1.0) << m.score2;
        // Six tables come from the search and four from the offsets. They are compared as whole
        // files, so line ends and number formatting count too.
        for (const char* name : {"OUT1_1.txt", "OUT1_2.txt", "OUT1_3.txt", "OUT2_1.txt", "OUT2_2.txt", "OUT2_3.txt",
                                 "OUTm4_1.txt", "OUTm4_2.txt", "OUTm4_21.txt", "OUTm4_22.txt"})
            EXPECT_TRUE(readFile(dir.file("api/") + name) == readFile(dir.file("record/") + name)) << name << " differs";
    }
}

// ---------------------------------------------------------------------------------------
// A large image against the passes written out plainly, on a crop around each template.

struct PlainResult {
    // cx and cy count steps of the coarse lattice, while mx, my, fx and fy are pixels. -1 means
    // that no candidate scored above 0.
    int cx = -1, cy = -1, mx = -1, my = -1, fx = -1, fy = -1;
    // Covariance at the fine best position and its neighbours at x - 1, x + 1, y - 1 and y + 1,
    // the input of vertex.
    double L = 0, C = 0, R = 0, D = 0, U = 0;
};

// The three passes of one template, one candidate at a time, sums in double, on img.
PlainResult plainPasses(const Rgb& img, const Rgb& t, int Sp, int Sp2) {
    auto counted = [&](int x, int y) {
        const Bgr c = t.at(x, y);
        // Only pure white, 3 × 255 = 765, is left out; a pixel of 255, 255, 254 still counts.
        return c.b + c.g + c.r < 765;
    };
    // Count, sum and sum of squares over the template. n counts channel values, so each counted
    // pixel adds 3, and the three channels are pooled into one series.
    auto stats = [&](int step, double& n, double& st, double& stt) {
        n = st = stt = 0;
        for (int y = 0; y < t.h; y += step)
            for (int x = 0; x < t.w; x += step)
                if (counted(x, y))
                    for (double v : {double(t.at(x, y).b), double(t.at(x, y).g), double(t.at(x, y).r)}) n += 1, st += v, stt += v * v;
    };
    // The matching sums for the image under the template at (cx, cy). The mask is the template's,
    // so an image pixel beneath a white template pixel is skipped whatever its colour. The caller
    // must keep the window inside img.
    auto window = [&](int cx, int cy, int step, double& si, double& sii, double& sti) {
        si = sii = sti = 0;
        for (int y = 0; y < t.h; y += step)
            for (int x = 0; x < t.w; x += step) {
                if (!counted(x, y)) continue;
                const Bgr a = t.at(x, y), b = img.at(cx + x, cy + y);
                const double tv[3] = {double(a.b), double(a.g), double(a.r)}, iv[3] = {double(b.b), double(b.g), double(b.r)};
                for (int c = 0; c < 3; ++c) si += iv[c], sii += iv[c] * iv[c], sti += tv[c] * iv[c];
            }
    };
    PlainResult r;
    double n, st, stt, best = 0;
    stats(Sp, n, st, stt);
    // Inclusive bound: a crop 176 wide with a template 128 wide leaves 48, so pitch 4 gives the
    // indices 0 to 12.
    for (int j = 0; j <= (img.h - t.h) / Sp; ++j)
        for (int i = 0; i <= (img.w - t.w) / Sp; ++i) {
            double si, sii, sti;
            window(i * Sp, j * Sp, Sp, si, sii, sti);
            // D is 0 when the template or the window has no variation; the score is then 0 instead
            // of a division by zero.
            const double D = std::fabs((n * stt - st * st) * (n * sii - si * si));
            const double v = D == 0 ? 0 : (n * sti - si * st) / std::sqrt(D);
            // best starts at 0 and the comparison is strict, so only a positive score can win and
            // a tie keeps the first candidate in row order.
            if (v > best) best = v, r.cx = i, r.cy = j;
        }
    // step thins out the template's own sums, while the window runs over every pixel. The medium
    // positions compared below depend on this pairing. The products stay exact in double: for a
    // 128 × 128 template, 49152 × 49152 × 255² is about 1.6e14, well under 2^53.
    auto covariance = [&](int step, int cx, int cy) {
        double n2, st2, stt2, si, sii, sti;
        stats(step, n2, st2, stt2);
        window(cx, cy, 1, si, sii, sti);
        return n2 * sti - si * st2;
    };
    // A covariance is not on the scale of the correlation before it, so the best value starts
    // again from 0.
    best = 0;
    // One coarse step to either side: index 6 with Sp 4 and Sp2 2 tries 20, 22, 24, 26 and 28.
    // Candidates whose window would leave the image are skipped.
    for (int y = (r.cy - 1) * Sp; y <= (r.cy + 1) * Sp; y += Sp2)
        for (int x = (r.cx - 1) * Sp; x <= (r.cx + 1) * Sp; x += Sp2)
            if (x >= 0 && y >= 0 && x <= img.w - t.w && y <= img.h - t.h)
                if (const double v = covariance(Sp2, x, y); v > best) best = v, r.mx = x, r.my = y;
    best = 0;
    // Every pixel within Sp2 of the medium best, without a bounds check. With the crops used here,
    // 24 pixels of margin around the copy keep these windows, and those of the four neighbours
    // below, inside the picture.
    for (int y = r.my - Sp2; y <= r.my + Sp2; ++y)
        for (int x = r.mx - Sp2; x <= r.mx + Sp2; ++x)
            if (const double v = covariance(1, x, y); v > best) best = v, r.fx = x, r.fy = y;
    r.C = covariance(1, r.fx, r.fy);
    r.L = covariance(1, r.fx - 1, r.fy);
    r.R = covariance(1, r.fx + 1, r.fy);
    r.D = covariance(1, r.fx, r.fy - 1);
    r.U = covariance(1, r.fx, r.fy + 1);
    return r;
}

// Peak of the parabola through three neighbouring values. For 6, 10 and 8, d is -6 and half the
// difference of the outer two is 1, so the peak lies at pos + 1/6, towards the larger neighbour.
double vertex(int pos, double lower, double centre, double upper) {
    const double d = ((lower - 2 * centre) + upper) * 0.5 * 2;
    // With d at 0 or above the parabola has no maximum, and the whole pixel position is kept.
    return d < 0 ? pos - ((upper - lower) * 0.5) / d : pos;
}

TEST(ApiMeasure, ALargeImageAgreesWithPlainPassesOnACrop) {
    const int W = 2448, H = 2048;
    const Rgb img(W, H, [](int x, int y) { return smooth(x, y, 3); });
    const int x1 = 1332, y1 = 1208, x2 = 400, y2 = 1860;  // on the pitch-4 lattice: unique copies
    const Rgb t1(128, 128, cutOut(img, x1, y1)), t2(64, 48, cutOut(img, x2, y2));
    const Image image = img.image(), tp1 = t1.image(), tp2 = t2.image();
    for (auto [Sp, Sp2] : {std::pair{4, 2}, std::pair{1, 1}}) {
        SCOPED_TRACE("Sp " + std::to_string(Sp) + ", Sp2 " + std::to_string(Sp2));
        Parameters p;
        // The template offsets are arbitrary fractions here, not symmetry results; they are added
        // after the search and do not move the best positions.
        p.Sp = Sp, p.Sp2 = Sp2, p.Tx1 = 63.5, p.Ty1 = 64.25, p.Tx2 = 31.75, p.Ty2 = 23.5, p.Kx = 3.45, p.Ky = 3.45;
        Workspace ws;
        const Measurement m = ws.measure(image, tp1, tp2, p);
        // Each template on a crop of the image around it, its origin on the coarse lattice.
        for (int n : {1, 2}) {
            const Rgb& t = n == 1 ? t1 : t2;
            // Rounded down to a multiple of 4, so that the crop's lattice coincides with the
            // image's at both pitches. Both copies then lie 24 pixels into their crops.
            const int cropX = ((n == 1 ? x1 : x2) - 24) / 4 * 4, cropY = ((n == 1 ? y1 : y2) - 24) / 4 * 4;
            // 24 pixels on each side of the copy. At pitch 1 this leaves 49 × 49 candidates for
            // template 1, where the whole image has 2321 × 1921, too many for the plain passes.
            const Rgb crop(std::min(W - cropX, t.w + 48), std::min(H - cropY, t.h + 48),
                           [&](int x, int y) { return img.at(cropX + x, cropY + y); });
            const PlainResult r = plainPasses(crop, t, Sp, Sp2);
            // Coarse positions are lattice indices, so the crop's origin is divided by Sp: for x1
            // = 1332 at pitch 4, 6 + 1308 / 4 = 333; at pitch 1, 24 + 1308 = 1332.
            EXPECT_EQ(n == 1 ? m.Mxmax1 : m.Mxmax2, r.cx + cropX / Sp);
            EXPECT_EQ(n == 1 ? m.Mymax1 : m.Mymax2, r.cy + cropY / Sp);
            EXPECT_EQ(n == 1 ? m.Mxmax1_2 : m.Mxmax2_2, r.mx + cropX);
            EXPECT_EQ(n == 1 ? m.Mymax1_2 : m.Mymax2_2, r.my + cropY);
            EXPECT_EQ(n == 1 ? m.Mxmax1_3 : m.Mxmax2_3, r.fx + cropX);
            EXPECT_EQ(n == 1 ? m.Mymax1_3 : m.Mymax2_3, r.fy + cropY);
            // Checks the reference itself against the place the template was cut from; otherwise
            // both sides could agree on a wrong position.
            EXPECT_EQ(r.fx + cropX, n == 1 ? x1 : x2);
            EXPECT_EQ(r.fy + cropY, n == 1 ? y1 : y2);
            // The crop's origin is added before the vertex is computed, not after. Adding it later
            // could round differently and break the comparison by bits.
            const double Xc = vertex(r.fx + cropX, r.L, r.C, r.R) + (n == 1 ? p.Tx1 : p.Tx2);
            const double Yc = vertex(r.fy + cropY, r.D, r.C, r.U) + (n == 1 ? p.Ty1 : p.Ty2);
            EXPECT_TRUE(sameBits(n == 1 ? m.Xc1 : m.Xc2, Xc)) << (n == 1 ? m.Xc1 : m.Xc2) << " vs " << Xc;
            EXPECT_TRUE(sameBits(n == 1 ? m.Yc1 : m.Yc2, Yc)) << (n == 1 ? m.Yc1 : m.Yc2) << " vs " << Yc;
        }
        EXPECT_TRUE(sameBits(m.DX2, (m.Xc2 - m.Xc1) * 3.45));
        // The counted pixels are an exact copy, so the correlation is 1 apart from rounding.
        EXPECT_NEAR(m.score1, 1.0, 1e-12);
    }
}

// Templates beyond the record's 600 pixels: a pattern mirrored about a known column and row
// gives that axis; on lines of 15,001 bright pixels the sums behind the signals pass 2^31.
TEST(ApiMeasure, OffsetsOfTemplatesOfAnySize) {
    struct Case {
        int w, h, axisX, axisY;
    } cases[] = {{1201, 901, 600, 450}, {15001, 41, 7500, 20}};
    for (const Case& c : cases) {
        const Rgb t(c.w, c.h, [&](int x, int y) {
            // The colours depend on the distances to the axes alone, which makes the pattern
            // mirrored. The first channel can reach 240 + 19 + 1 = 260 and wraps to 4, but it does
            // so on both sides alike.
            const int dx = std::abs(x - c.axisX), dy = std::abs(y - c.axisY);
            return Bgr{static_cast<std::uint8_t>(240 + (dy * 3) % 20 + dx % 2), static_cast<std::uint8_t>(240 + dy % 13),
                       static_cast<std::uint8_t>(235 + (dx * 5) % 12)};
        });
        Workspace ws;
        TempDir dir;
        for (int n : {1, 2}) {
            const TemplateOffset o = ws.templateOffset(t.image(), n, dir.path());
            EXPECT_EQ(o.Tx, c.axisX) << c.w << " x " << c.h << ", template " << n;
            EXPECT_EQ(o.Ty, c.axisY) << c.w << " x " << c.h << ", template " << n;
            // The axes lie in the middle, 1201 / 2 = 600, which is also the value reported when no
            // clear axis exists. Only these flags tell a found axis from that fallback.
            EXPECT_TRUE(o.clearX && o.clearY);
        }
        // The signal of the axis row in the table: 200 × the sum of S over the row / its pixels.
        long long sum = 0;
        // Needs long long: the axis row of the wide template averages 721 a pixel, and 721 × 15001
        // × 200 is about 2.16e9, just above 2^31.
        for (int x = 0; x < c.w; ++x) sum += t.at(x, c.axisY).b + t.at(x, c.axisY).g + t.at(x, c.axisY).r;
        const std::string table = readText(dir.file("OUTm4_1.txt"));
        // The table's row number is 10 more than the pixel row, so axis row 450 is looked up as
        // 460. The line break before it and the tabs keep the search from matching part of a
        // longer number.
        const std::string row = "\r\n" + std::to_string(c.axisY + 10) + "\t" + std::to_string(200 * sum / c.w) + "\t";
        // The search starts at the Gy[i] heading, so an equal line earlier in the file does not
        // count. If the heading is missing, the outer find fails as well.
        EXPECT_NE(table.find(row, table.find("Gy[i]")), std::string::npos) << "no line " << row.substr(2);
    }
}

// ---------------------------------------------------------------------------------------

TEST(ApiMeasure, SeparateWorkspacesMeasureInParallel) {
    const Rgb img(700, 500, [](int x, int y) { return smooth(x, y, 5); });
    const Rgb t1(60, 50, cutOut(img, 111, 222)), t2(40, 30, cutOut(img, 500, 400));
    const Image image = img.image(), tp1 = t1.image(), tp2 = t2.image();
    Parameters p;
    p.Sp = 1;  // the transform method, with its plans
    const Measurement alone = Workspace().measure(image, tp1, tp2, p);
    // Sized before the threads start, so the elements do not move while the threads hold pointers
    // to them.
    std::vector<Measurement> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&, out = &r] {
            Workspace ws;
            MeasureOptions o;
            o.threads = 2;
            // Three runs on one workspace also cover its reuse; the last result stays. The run
            // alone used the default options, so a result that depended on the thread count would
            // show as well.
            for (int k = 0; k < 3; ++k) *out = ws.measure(image, tp1, tp2, p, o);
        });
    // The results may be read only after every thread has been joined.
    for (auto& th : threads) th.join();
    for (const Measurement& r : results) {
        EXPECT_TRUE(sameBits(r.Xc1, alone.Xc1) && sameBits(r.Yc1, alone.Yc1));
        EXPECT_TRUE(sameBits(r.DX2, alone.DX2) && sameBits(r.DY2, alone.DY2));
    }
    // Ties the single run to the known place of the copies, since equal results alone could all be
    // wrong.
    EXPECT_EQ(alone.Mxmax1_3, 111);
    EXPECT_EQ(alone.Mymax2_3, 400);
}

TEST(ApiMeasure, WhatCannotBeMeasuredIsRefusedWithItsReason) {
    // Enough bytes for one row of 16385 pixels, one more than the limit allows.
    const std::vector<std::uint8_t> row(3 * 16385, 10);
    // Returns the text of the Error thrown, or "no error" if the call went through, so that a
    // missing refusal fails the comparison. Other exceptions pass on and fail the test.
    auto error = [](auto fn) {
        try {
            fn();
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(error([&] { Image::fromBgr(16385, 1, row.data(), 0); }),
              "an image of 16385 × 1 pixels is larger than 16384 × 16384, the most that can be measured");
    EXPECT_EQ(error([&] { Image::fromGrey(0, 5, row.data(), 0); }), "an image of 0 × 5 pixels has no pixel");

    const Rgb img(50, 40, [](int x, int y) { return texture(x, y); });
    // big is one pixel wider than the image but lower, so a single dimension is enough for the
    // refusal.
    const Image image = img.image(), big = Rgb(51, 10, [](int x, int y) { return texture(x, y); }).image();
    const Image small = Rgb(8, 8, [&](int x, int y) { return img.at(x + 4, y + 8); }).image();  // on the lattice
    const Image white = Rgb(8, 8, [](int, int) { return Bgr{255, 255, 255}; }).image();
    Workspace ws;
    Parameters p;
    // An empty reason stands for an unreadable file, where only the start of the text is checked.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string reason;
    } cases[] = {
        {"template larger", [&] { ws.measure(image, small, big, p); },
         "template 2 (51 × 10 pixels) is larger than the image (50 × 40)"},
        {"empty image", [&] { ws.measure(Image(), small, small, p); }, "the image is empty"},
        {"pitch", [&] { Parameters q; q.Sp2 = 0; ws.measure(image, small, small, q); },
         "the medium pitch Sp2 is 0; it must be at least 1"},
        {"precise, all white", [&] { MeasureOptions o; o.precise = true; ws.measure(image, small, white, p, o); },
         "template 2 was not found: the template matches nowhere in the image"},
        {"all white", [&] { ws.measure(image, small, white, p); },
         "template 2 was not found: no position of the coarse pass scored above 0"},
        {"score", [&] { MeasureOptions o; o.minScore = 1.5; ws.measure(image, small, small, p, o); },
         "template 1 scores 1.000000 at its best position, below 1.500000"},
        {"unreadable", [&] { Image::load("/nonexistent/zeprin.png"); }, ""},
        // A file to measure is read only once the rest is known to be sound: its own failure
        // would be told otherwise.
        {"pitch before the file", [&] { Parameters q; q.Sp = 0; ws.measure("/nonexistent/zeprin.png", small, small, q); },
         "the coarse pitch Sp is 0; it must be at least 1"},
        {"template before the file", [&] { ws.measure("/nonexistent/zeprin.png", small, Image(), p); },
         "template 2 is empty"},
        {"template number", [&] { ws.templateOffset(small, 3); }, "a template is numbered 1 or 2, not 3"},
        {"no usable line", [&] { ws.templateOffset(white, 1); },
         "template 1 has no usable row or column: every pixel is near-white or black"},
    };
    for (const Case& c : cases) {
        const std::string got = error(c.call);
        // rfind with position 0 tests whether the text starts with the path; what follows is not
        // fixed by the test.
        if (c.reason.empty()) EXPECT_EQ(got.rfind("/nonexistent/zeprin.png: ", 0), 0u) << got;
        else EXPECT_EQ(got, c.reason) << c.what;
    }
    // The same refusal as a value.
    const Outcome<Measurement> o = ws.tryMeasure(image, small, big, p);
    // tryMeasure puts the refusal into the returned value instead of throwing, with the same words
    // as in the first case above.
    EXPECT_FALSE(o);
    EXPECT_EQ(o.error, "template 2 (51 × 10 pixels) is larger than the image (50 × 40)");
    EXPECT_TRUE(ws.tryMeasure(image, small, small, p));
}

// A damaged bitmap is refused by the library for the reason the desktop gives; the same file,
// sound, loads.
TEST(ApiMeasure, DamagedBitmapsAreRefusedWithTheDesktopsReason) {
    TempDir dir;
    BmpShape manyPlanes;
    manyPlanes.planes = 30000;
    BmpShape shortTable;
    // One byte per pixel with a table of two colours: the valid indices are 0 and 1, and the fill
    // of 200 lies beyond them.
    shortTable.bitCount = 8;
    shortTable.clrUsed = 2;
    shortTable.paletteEntries = 2;
    shortTable.fill = 200;
    const struct {
        const char* name;
        BmpShape damaged;
        std::string japanese;
    } cases[] = {
        {"30000 planes", manyPlanes, "プレーン数（30000）が 1 ではありません"},
        {"index beyond the colour table", shortTable, "画素の色番号（200）が色テーブルの範囲（0〜1）を超えています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.bmp");
        writeFile(path, buildBitmap(c.damaged));
        const Outcome<Image> refused = Image::tryLoad(path, Image::Role::Template1);
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.kind, ErrorKind::PictureRefused);
        // Looks for the reason inside the message, which may hold other words around it.
        EXPECT_NE(refused.japanese.find(c.japanese), std::string::npos) << refused.japanese;

        // Changes only the plane count and the fill, so the 8-bit file keeps its two-colour table
        // and index 1 is its last valid entry. Loading it shows that the refusal came from the
        // damage and not from the format.
        BmpShape sound = c.damaged;
        sound.planes = 1;
        sound.fill = 1;
        writeFile(path, buildBitmap(sound));
        const Outcome<Image> loaded = Image::tryLoad(path, Image::Role::Template1);
        // Must be an ASSERT, because the lines after it dereference the outcome.
        ASSERT_TRUE(loaded) << loaded.japanese;
        EXPECT_EQ(loaded->width(), sound.width);
        EXPECT_EQ(loaded->height(), sound.height);
    }
}

// A program that only measures loads no camera code: the cameras are libzeprin-camera's, and
// Aravis and GLib come with it alone.
TEST(ApiMeasure, AProgramThatOnlyMeasuresLoadsNoCameraLibrary) {
    Workspace ws;
    const std::string samples = std::string(ZEPRIN_SOURCE_DIR) + "/samples/";
    const ParameterFile f = readParameterFile(samples + "zeprin-params.txt");
    // A complete measurement comes first, so that libraries loaded only when needed would already
    // be present when the map is read.
    const Measurement m = ws.measure(Image::load(samples + "image.bmp"), Image::load(samples + "template1.bmp"),
                                     Image::load(samples + "template2.bmp"), f.parameters);
    EXPECT_TRUE(std::isfinite(m.DX2));
    // Linux lists every file mapped into the process here. The whole test process is examined, so
    // another test in the same program that loaded a camera library would make this one fail.
    const std::string maps = readText("/proc/self/maps");
    for (const char* library : {"libzeprin-camera", "libaravis", "libglib"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
}

}  // namespace
}  // namespace zeprin::test
