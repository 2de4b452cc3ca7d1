// Makes the bundled samples: a 640 × 480 processing image with two alignment marks on a
// textured background, the two templates, and a parameter list file naming them.
//
//   zeprin-make-samples OUTDIR [PATH-PREFIX]
//
// Coordinates here are plane coordinates (x the column, y the stored row), with pixel i
// centred at i: a mark centred at 190.4 covers pixels 190 and 191 unevenly.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/BitmapEncode.h"
#include "formats/ParamFile.h"
#include "platform/TextCodec.h"

namespace {

struct Colour {
    double b, g, r;
};

// Mark 1: a dark blue plus sign with a red square in its middle.
bool mark1(double dx, double dy, Colour& c) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    if (ax <= 4 && ay <= 4) {
        c = {40, 40, 210};
        return true;
    }
    if ((ax <= 3 && ay <= 18) || (ay <= 3 && ax <= 18)) {
        c = {150, 50, 20};
        return true;
    }
    return false;
}

// Mark 2: a green ring around a magenta dot.
bool mark2(double dx, double dy, Colour& c) {
    const double d = std::hypot(dx, dy);
    if (d <= 4.5) {
        c = {200, 40, 200};
        return true;
    }
    if (d >= 10 && d <= 15) {
        c = {40, 170, 30};
        return true;
    }
    return false;
}

double noise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFF) / 255.0 - 0.5;
}

Colour background(double x, double y) {
    const double wave = 12 * std::sin(x / 23.0) * std::cos(y / 31.0);
    const double grain = 18 * noise(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    return {120 + wave + grain + 0.05 * y, 140 + wave + grain, 160 + wave + grain + 0.04 * x};
}

// Renders a w × h picture by 4 × 4 supersampling. A mark centred at (mx, my) is drawn over
// the background, or over pure white when there is no background.
std::vector<std::uint8_t> render(int w, int h, bool withBackground, double m1x, double m1y, double m2x, double m2y) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sb = 0, sg = 0, sr = 0;
            bool anyMark = false;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x - 0.375 + sx * 0.25, py = y - 0.375 + sy * 0.25;
                    Colour c = withBackground ? background(px, py) : Colour{255, 255, 255};
                    Colour m;
                    if (mark1(px - m1x, py - m1y, m) || mark2(px - m2x, py - m2y, m)) {
                        c = m;
                        anyMark = true;
                    }
                    sb += c.b;
                    sg += c.g;
                    sr += c.r;
                }
            std::uint8_t* p = &rows[(static_cast<std::size_t>(y) * w + x) * 3];
            auto clamp = [](double v) { return static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v / 16)))); };
            p[0] = clamp(sb);
            p[1] = clamp(sg);
            p[2] = clamp(sr);
            if (!withBackground && !anyMark) p[0] = p[1] = p[2] = 255;
        }
    return rows;
}

bool save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zeprin-make-samples OUTDIR [PATH-PREFIX]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string prefix = argc > 2 ? argv[2] : dir + "/";
    constexpr int W = 640, H = 480;
    constexpr double M1X = 190.4, M1Y = 150.7;  // mark centres in the image
    constexpr double M2X = 420.65, M2Y = 310.3;
    constexpr double FAR = 1e6;

    const auto image = render(W, H, true, M1X, M1Y, M2X, M2Y);

    // Template 1: mark 1 alone on pure white, centred on pixel (31, 23) of an odd-sized
    // template, so that its mirror axes fall on whole pixels.
    constexpr int T1W = 63, T1H = 47;
    const auto tp1 = render(T1W, T1H, false, 31, 23, FAR, FAR);

    // Template 2: cut from the image around mark 2, texture and all.
    constexpr int T2W = 48, T2H = 40, T2X = 397, T2Y = 290;
    std::vector<std::uint8_t> tp2(static_cast<std::size_t>(T2W) * T2H * 3);
    for (int y = 0; y < T2H; ++y)
        for (int x = 0; x < T2W * 3; ++x)
            tp2[(static_cast<std::size_t>(y) * T2W) * 3 + x] = image[(static_cast<std::size_t>(y + T2Y) * W + T2X) * 3 + x];

    zeprin::internal::ParameterValues values = zeprin::internal::defaultParameterValues();
    values[zeprin::internal::kTextTemp1Path] = prefix + "template1.bmp";
    values[zeprin::internal::kTextTemp2Path] = prefix + "template2.bmp";
    values[zeprin::internal::kTextTx1] = 31.0;
    values[zeprin::internal::kTextTy1] = 23.0;
    values[zeprin::internal::kTextTx2] = static_cast<double>(M2X - T2X);
    values[zeprin::internal::kTextTy2] = static_cast<double>(M2Y - T2Y);
    const auto params = zeprin::internal::utf8ToCp932(zeprin::internal::parameterFileText(values));

    const bool ok = params && save(dir + "/image.bmp", zeprin::internal::encodeBitmap24(W, H, image)) &&
                    save(dir + "/template1.bmp", zeprin::internal::encodeBitmap24(T1W, T1H, tp1)) &&
                    save(dir + "/template2.bmp", zeprin::internal::encodeBitmap24(T2W, T2H, tp2)) &&
                    save(dir + "/zeprin-params.txt", std::vector<std::uint8_t>(params->begin(), params->end()));
    if (!ok) {
        std::fprintf(stderr, "zeprin-make-samples: cannot write the samples into %s\n", dir.c_str());
        return 1;
    }
    std::printf("mark 1 at (%.2f, %.2f), mark 2 at (%.2f, %.2f): expected X = %.2f, Y = %.2f\n", M1X, M1Y, M2X, M2Y,
                M2X - M1X, M2Y - M1Y);
    return 0;
}
