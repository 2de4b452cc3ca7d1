// Pictures with marks at known sub-pixel centres, for the accuracy tests and the accuracy
// benchmark. Each pixel is the exact area average of the scene blurred by a Gaussian (the
// kernel is a unit box convolved with the Gaussian): in closed form for the rectangles that
// most marks are made of and for the texture, by quadrature for discs. Header-only so the
// benchmark can use it without the test library.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/Planes.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

enum class Shape { Cross, Disc, Ring, Box, L, Letter };
inline constexpr Shape kShapes[] = {Shape::Cross, Shape::Disc, Shape::Ring, Shape::Box, Shape::L, Shape::Letter};

inline const char* shapeName(Shape s) {
    switch (s) {
        case Shape::Cross: return "cross";
        case Shape::Disc: return "disc";
        case Shape::Ring: return "ring";
        case Shape::Box: return "box";
        case Shape::L: return "L";
        case Shape::Letter: return "letter H";
    }
    return "?";
}

// Every shape but the L has a centre of point symmetry at its origin.
inline bool hasCentre(Shape s) { return s != Shape::L; }

// Half the mark's extent in pixels (it spans -extent to +extent about its origin).
inline double shapeExtent(Shape s) {
    switch (s) {
        case Shape::Cross: return 14;
        case Shape::Disc: return 9;
        case Shape::Ring: return 13;
        case Shape::Box: return 12;
        case Shape::L: return 13;
        case Shape::Letter: return 13;
    }
    return 0;
}

struct Rect {
    double x0, y0, x1, y1;
};

// A mark as disjoint rectangles plus discs (a negative weight cuts a hole), about its origin.
struct MarkGeometry {
    std::vector<Rect> rects;
    struct Disc {
        double radius, weight;
    };
    std::vector<Disc> discs;
};

inline MarkGeometry geometry(Shape s) {
    const double e = shapeExtent(s);
    MarkGeometry g;
    switch (s) {
        case Shape::Cross: {
            const double w = 1;  // half the stroke: thin strokes
            g.rects = {{-e, -w, e, w}, {-w, w, w, e}, {-w, -e, w, -w}};
            break;
        }
        case Shape::Disc: g.discs = {{e, 1}}; break;
        case Shape::Ring: g.discs = {{e, 1}, {e - 3, -1}}; break;
        case Shape::Box: {
            const double w = 2;
            g.rects = {{-e, -e, e, -e + w}, {-e, e - w, e, e}, {-e, -e + w, -e + w, e - w}, {e - w, -e + w, e, e - w}};
            break;
        }
        case Shape::L: {
            const double w = 3;
            g.rects = {{-e, -e, -e + w, e}, {-e + w, -e, e, -e + w}};
            break;
        }
        case Shape::Letter: {
            const double w = 3, ex = 10;
            g.rects = {{-ex, -e, -ex + w, e}, {ex - w, -e, ex, e}, {-ex + w, -w / 2, ex - w, w / 2}};
            break;
        }
    }
    return g;
}

// The kernel of one pixel: a unit box convolved with a Gaussian of the blur sigma.
class PixelKernel {
public:
    explicit PixelKernel(double sigma) : m_sigma(sigma) {}
    double sigma() const { return m_sigma; }
    // Half-width beyond which the kernel is zero to double precision.
    double reach() const { return 0.5 + 8 * m_sigma; }

    // The kernel integrated from minus infinity to u.
    double integral(double u) const {
        if (m_sigma <= 0) return std::clamp(u + 0.5, 0.0, 1.0);
        return gaussRamp(u + 0.5) - gaussRamp(u - 0.5);
    }
    double value(double u) const {
        if (m_sigma <= 0) return std::fabs(u) <= 0.5 ? 1.0 : 0.0;
        return phi((u + 0.5) / m_sigma) - phi((u - 0.5) / m_sigma);
    }
    // The kernel's transform at angular frequency w (for sinusoids).
    double transfer(double w) const {
        const double box = w == 0 ? 1.0 : std::sin(w / 2) / (w / 2);
        return box * std::exp(-m_sigma * m_sigma * w * w / 2);
    }

private:
    static double phi(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }
    // The integral of the Gaussian's distribution function up to t.
    double gaussRamp(double t) const {
        const double z = t / m_sigma;
        return t * phi(z) + m_sigma * std::exp(-z * z / 2) / std::sqrt(2 * M_PI);
    }
    double m_sigma;
};

// Fraction of pixel (x, y) that a mark at (cx, cy) covers, after the blur.
inline double rectCoverage(const PixelKernel& k, const Rect& r, double x, double y) {
    return (k.integral(x - r.x0) - k.integral(x - r.x1)) * (k.integral(y - r.y0) - k.integral(y - r.y1));
}

inline double discCoverage(const PixelKernel& k, double R, double x, double y) {
    const double reach = k.reach();
    const double d = std::hypot(x, y);
    if (d - reach * std::sqrt(2.0) > R) return 0.0;
    if (d + reach * std::sqrt(2.0) < R) return 1.0;
    // Outer integral over u = R sin(theta) (no square-root edge), inner integral in closed form.
    const double u0 = std::max(-R, x - reach), u1 = std::min(R, x + reach);
    if (u0 >= u1) return 0.0;
    static constexpr double node[] = {-0.9324695142031521, -0.6612093864662645, -0.2386191860831969,
                                      0.2386191860831969,  0.6612093864662645,  0.9324695142031521};
    static constexpr double weight[] = {0.1713244923791704, 0.3607615730481386, 0.4679139345726910,
                                        0.4679139345726910, 0.3607615730481386, 0.1713244923791704};
    const double t0 = std::asin(u0 / R), t1 = std::asin(u1 / R);
    // Without blur the inner integral has kinks where the circle crosses the pixel's lower and
    // upper edges: the pieces end there, so that every piece is smooth.
    std::vector<double> ends{t0, t1};
    if (k.sigma() <= 0)
        for (double h : {y - 0.5, y + 0.5, -y - 0.5, -y + 0.5})
            if (h > 0 && h < R)
                for (double t : {std::acos(h / R), -std::acos(h / R)})
                    if (t > t0 && t < t1) ends.push_back(t);
    std::sort(ends.begin(), ends.end());
    const double piece = k.sigma() <= 0 ? 0.25 : 0.2;
    double sum = 0;
    for (std::size_t e = 0; e + 1 < ends.size(); ++e) {
        const double ta = ends[e], tb = ends[e + 1];
        const double span = R * (std::sin(tb) - std::sin(ta));
        const int n = std::max(1, static_cast<int>(std::ceil(span / piece)));
        for (int p = 0; p < n; ++p) {
            const double a = ta + (tb - ta) * p / n, b = ta + (tb - ta) * (p + 1) / n;
            for (int q = 0; q < 6; ++q) {
                const double t = (a + b) / 2 + (b - a) / 2 * node[q];
                const double u = R * std::sin(t), h = R * std::cos(t);
                sum += weight[q] * (b - a) / 2 * h * k.value(x - u) * (k.integral(y + h) - k.integral(y - h));
            }
        }
    }
    return sum;
}

inline double markCoverage(const MarkGeometry& g, const PixelKernel& k, double x, double y) {
    double c = 0;
    for (const Rect& r : g.rects) c += rectCoverage(k, r, x, y);
    for (const auto& d : g.discs) c += d.weight * discCoverage(k, d.radius, x, y);
    return c;
}

// A smooth colour texture: a sum of plane waves, each channel with its own amplitudes.
struct Texture {
    struct Wave {
        double wx, wy, phase;
        std::array<double, 3> amp;
    };
    std::array<double, 3> base{170, 175, 165};
    std::vector<Wave> waves;

    static Texture random(unsigned seed, double strength = 22) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uni(0, 1);
        Texture t;
        const int n = 16;
        for (int i = 0; i < n; ++i) {
            const double wavelength = 5 + 35 * uni(rng) * uni(rng);
            const double angle = 2 * M_PI * uni(rng);
            const double w = 2 * M_PI / wavelength;
            Wave wave{w * std::cos(angle), w * std::sin(angle), 2 * M_PI * uni(rng), {}};
            for (double& a : wave.amp) a = strength * std::sqrt(2.0 / n) * (0.4 + 0.6 * uni(rng));
            t.waves.push_back(wave);
        }
        return t;
    }

    // A printed screen: two crossed gratings of 6 to 9 pixels' period at a random angle, the
    // colours' amplitudes alike (a halftone's dots), with the given standard deviation.
    static Texture printed(unsigned seed, double strength) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uni(0, 1);
        Texture t;
        const double angle = 2 * M_PI * uni(rng);
        for (int i = 0; i < 2; ++i) {
            const double w = 2 * M_PI / (6 + 3 * uni(rng)), a = angle + i * M_PI / 2;
            Wave wave{w * std::cos(a), w * std::sin(a), 2 * M_PI * uni(rng), {}};
            const double amp = strength * (0.9 + 0.2 * uni(rng));
            wave.amp = {amp, 0.95 * amp, 1.05 * amp};
            t.waves.push_back(wave);
        }
        return t;
    }

    // Shading across the picture: waves of 150 to 400 pixels, each colour a little apart, with
    // the given standard deviation (a template's width sees a ramp of about a third of it).
    static Texture gradient(unsigned seed, double strength) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> uni(0, 1);
        Texture t;
        for (int i = 0; i < 2; ++i) {
            const double w = 2 * M_PI / (150 + 250 * uni(rng)), a = 2 * M_PI * uni(rng);
            Wave wave{w * std::cos(a), w * std::sin(a), 2 * M_PI * uni(rng), {}};
            for (double& amp : wave.amp) amp = strength * (0.9 + 0.2 * uni(rng));
            t.waves.push_back(wave);
        }
        return t;
    }

    // The surface's value at a point of colour c (unblurred).
    double at(int c, double x, double y) const {
        double v = base[c];
        for (const Wave& w : waves) v += w.amp[c] * std::cos(w.wx * x + w.wy * y + w.phase);
        return v;
    }
};

// Colour planes owned, laid out like the record's (column by column, stride = height).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::int16_t> S, B, G, R;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), S(std::size_t(w) * h), B(S.size()), G(S.size()), R(S.size()) {}
    PlaneView view() const { return PlaneView{width, height, height, S.data(), B.data(), G.data(), R.data()}; }
    int at(int x, int y) const { return x * height + y; }
    void set(int x, int y, int b, int g, int r) {
        const int k = at(x, y);
        B[k] = static_cast<std::int16_t>(b);
        G[k] = static_cast<std::int16_t>(g);
        R[k] = static_cast<std::int16_t>(r);
        S[k] = static_cast<std::int16_t>(b + g + r);
    }
    Picture crop(int x0, int y0, int w, int h) const {
        Picture out(w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const int k = at(x0 + x, y0 + y);
                out.set(x, y, B[k], G[k], R[k]);
            }
        return out;
    }
};

struct PlacedMark {
    Shape shape;
    double cx, cy;                 // centre in plane coordinates (pixel (x, y) centred at x, y)
    std::array<double, 3> colour;  // on white: the ink's B, G, R; on texture: added to it
};

struct SceneSpec {
    int width = 0, height = 0;
    // On white, or on the texture; on the texture the marks are added to it, or with `opaque`
    // they are ink that hides it (a mark on white printed or etched on the product).
    bool onWhite = true;
    bool opaque = false;
    Texture texture;
    double shiftX = 0, shiftY = 0;  // the texture moves with the marks by this much
    std::vector<PlacedMark> marks;
    double blur = 0;   // Gaussian sigma in pixels
    double noise = 0;  // Gaussian sigma in grey levels, each channel on its own
    double gain = 1, offset = 0;
    unsigned seed = 1;
};

// Ink that hides the surface: adds the blurred ink less the blurred surface under the mark,
// the integral over the mark of (ink - surface) times the pixel's kernel. The mark is cut into
// cells of 1/8 pixel, each with its exact covered share and the surface at its centre; the
// kernel is separable, so the cells are summed along x, then along y.
inline void addOpaqueMark(const SceneSpec& s, const PlacedMark& m, std::vector<double> (&plane)[3]) {
    constexpr int F = 8;
    const PixelKernel k(s.blur);
    const PixelKernel cellKernel(0);
    MarkGeometry g = geometry(m.shape);
    for (Rect& r : g.rects) r = {r.x0 * F, r.y0 * F, r.x1 * F, r.y1 * F};
    for (auto& d : g.discs) d.radius *= F;
    const double e = shapeExtent(m.shape);
    // Cells over the mark's box, cell (i, j) centred at (cx0 + (i + 0.5) / F, cy0 + ...).
    const double cx0 = std::floor(m.cx - e - 1), cy0 = std::floor(m.cy - e - 1);
    const int n = static_cast<int>(std::ceil(2 * e + 2)) * F + 1;
    std::vector<double> D[3];
    for (auto& d : D) d.assign(std::size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double ux = cx0 + (i + 0.5) / F, uy = cy0 + (j + 0.5) / F;
            const double cov = markCoverage(g, cellKernel, (ux - m.cx) * F, (uy - m.cy) * F);
            if (cov == 0) continue;
            for (int c = 0; c < 3; ++c)
                D[c][std::size_t(i) * n + j] = cov * (m.colour[c] - s.texture.at(c, ux - s.shiftX, uy - s.shiftY));
        }
    // The weight of cell offset u (cell centre minus pixel centre) in a pixel's kernel.
    auto weight = [&](double u) { return k.integral(u + 0.5 / F) - k.integral(u - 0.5 / F); };
    const double reach = k.reach() + 1;
    const int x0 = std::max(0, static_cast<int>(std::floor(cx0 - reach)));
    const int x1 = std::min(s.width - 1, static_cast<int>(std::ceil(cx0 + double(n) / F + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy0 - reach)));
    const int y1 = std::min(s.height - 1, static_cast<int>(std::ceil(cy0 + double(n) / F + reach)));
    if (x1 < x0 || y1 < y0) return;
    const int px = x1 - x0 + 1;
    std::vector<double> wx(std::size_t(px) * n), wy(std::size_t(y1 - y0 + 1) * n);
    for (int x = x0; x <= x1; ++x)
        for (int i = 0; i < n; ++i) wx[std::size_t(x - x0) * n + i] = weight(cx0 + (i + 0.5) / F - x);
    for (int y = y0; y <= y1; ++y)
        for (int j = 0; j < n; ++j) wy[std::size_t(y - y0) * n + j] = weight(cy0 + (j + 0.5) / F - y);
    std::vector<double> rows(std::size_t(px) * n);
    for (int c = 0; c < 3; ++c) {
        std::fill(rows.begin(), rows.end(), 0.0);
        for (int x = 0; x < px; ++x)
            for (int i = 0; i < n; ++i) {
                const double w = wx[std::size_t(x) * n + i];
                if (w == 0) continue;
                const double* col = &D[c][std::size_t(i) * n];
                double* out = &rows[std::size_t(x) * n];
                for (int j = 0; j < n; ++j) out[j] += w * col[j];
            }
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                const double* r = &rows[std::size_t(x - x0) * n];
                const double* w = &wy[std::size_t(y - y0) * n];
                double v = 0;
                for (int j = 0; j < n; ++j) v += w[j] * r[j];
                plane[c][std::size_t(x) * s.height + y] += v;
            }
    }
}

// Renders a scene: exact area sampling of the blurred scene, then gain, offset and noise,
// rounded and clamped to 0 to 255.
inline Picture render(const SceneSpec& s) {
    const PixelKernel k(s.blur);
    const std::size_t n = std::size_t(s.width) * s.height;
    std::vector<double> plane[3];
    for (int c = 0; c < 3; ++c) plane[c].assign(n, s.onWhite ? 255.0 : s.texture.base[c]);
    if (!s.onWhite) {
        std::vector<double> cx(s.width), sx(s.width), cy(s.height), sy(s.height);
        for (const auto& w : s.texture.waves) {
            const double t = k.transfer(w.wx) * k.transfer(w.wy);
            for (int x = 0; x < s.width; ++x) {
                cx[x] = std::cos(w.wx * (x - s.shiftX) + w.phase);
                sx[x] = std::sin(w.wx * (x - s.shiftX) + w.phase);
            }
            for (int y = 0; y < s.height; ++y) {
                cy[y] = std::cos(w.wy * (y - s.shiftY));
                sy[y] = std::sin(w.wy * (y - s.shiftY));
            }
            for (int c = 0; c < 3; ++c) {
                const double a = w.amp[c] * t;
                double* p = plane[c].data();
                for (int x = 0; x < s.width; ++x)
                    for (int y = 0; y < s.height; ++y) p[x * s.height + y] += a * (cx[x] * cy[y] - sx[x] * sy[y]);
            }
        }
    }
    for (const PlacedMark& m : s.marks) {
        if (!s.onWhite && s.opaque) {
            addOpaqueMark(s, m, plane);
            continue;
        }
        const MarkGeometry g = geometry(m.shape);
        const double r = shapeExtent(m.shape) + k.reach() + 1;
        const int x0 = std::max(0, static_cast<int>(std::floor(m.cx - r)));
        const int x1 = std::min(s.width - 1, static_cast<int>(std::ceil(m.cx + r)));
        const int y0 = std::max(0, static_cast<int>(std::floor(m.cy - r)));
        const int y1 = std::min(s.height - 1, static_cast<int>(std::ceil(m.cy + r)));
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                const double cov = markCoverage(g, k, x - m.cx, y - m.cy);
                if (cov == 0) continue;
                for (int c = 0; c < 3; ++c) {
                    double& v = plane[c][std::size_t(x) * s.height + y];
                    v += cov * (s.onWhite ? m.colour[c] - 255.0 : m.colour[c]);
                }
            }
    }
    Picture out(s.width, s.height);
    std::mt19937 rng(s.seed);
    std::normal_distribution<double> gauss(0, 1);
    for (int x = 0; x < s.width; ++x)
        for (int y = 0; y < s.height; ++y) {
            int v[3];
            for (int c = 0; c < 3; ++c) {
                double e = s.gain * plane[c][std::size_t(x) * s.height + y] + s.offset;
                if (s.noise > 0) e += s.noise * gauss(rng);
                v[c] = static_cast<int>(std::clamp(std::floor(e + 0.5), 0.0, 255.0));
            }
            out.set(x, y, v[0], v[1], v[2]);
        }
    return out;
}

// A measurement scene: an image with two marks and the two templates, with where each
// template truly lies in the image (the position of its pixel (0, 0)) and where its mark's
// centre lies in it. On white, the templates are the marks drawn sharp on white; otherwise
// they are cut from another picture of the same textured scene, taken with the same blur and
// noise, and the image's left and right halves are moved by each template's own offset.
struct SceneTemplate {
    Picture picture;
    Shape shape = Shape::Cross;
    double posX = 0, posY = 0;
    double refX = 0, refY = 0;
};

struct Scene {
    Picture image;
    SceneTemplate t[2];
};

// What a mark on white is found on in the image: white, or (the ink hiding it) a random
// texture, a printed screen or slow shading.
enum class Surface { White, Texture, Printed, Gradient };

inline const char* surfaceName(Surface s) {
    switch (s) {
        case Surface::White: return "white";
        case Surface::Texture: return "texture";
        case Surface::Printed: return "printed";
        case Surface::Gradient: return "gradient";
    }
    return "?";
}

struct SceneConfig {
    bool onWhite = true;
    Surface surface = Surface::White;  // for marks on white
    double surfaceContrast = 22;       // standard deviation of each colour of that surface
    Shape shapes[2] = {Shape::Cross, Shape::Disc};
    double blur = 0, noise = 0;
    double gain = 0.85, offset = 20;  // of the image against the templates
    // Sub-pixel parts of each template's position in the image (x, y), and of its mark's
    // centre in the template (-0.5 to 0.5 about the template's middle).
    double posPhase[2][2] = {};
    double markPhase[2][2] = {};
    int width = 640, height = 480;
    int whiteMargin = 5, cutMargin = 10;  // template border around the mark
    double texture = 22;                  // standard deviation of each colour of the texture
    unsigned seed = 1;
};

inline std::array<double, 3> inkFor(int n, bool onWhite) {
    if (onWhite) return n == 0 ? std::array<double, 3>{40, 45, 60} : std::array<double, 3>{90, 30, 20};
    return n == 0 ? std::array<double, 3>{-110, -100, -90} : std::array<double, 3>{-60, -120, -130};
}

inline Scene makeScene(const SceneConfig& c) {
    Scene sc;
    std::mt19937 rng(c.seed);
    int half[2], size[2], ix[2], iy[2];
    for (int n = 0; n < 2; ++n) {
        half[n] = static_cast<int>(std::ceil(shapeExtent(c.shapes[n]))) + (c.onWhite ? c.whiteMargin : c.cutMargin);
        size[n] = 2 * half[n] + 1;
        // Template 1 in the left half of the image, template 2 in the right half.
        const int x0 = n == 0 ? 20 : c.width / 2 + 20, x1 = (n == 0 ? c.width / 2 : c.width) - size[n] - 20;
        ix[n] = std::uniform_int_distribution<int>(x0, std::max(x0, x1))(rng);
        iy[n] = std::uniform_int_distribution<int>(20, std::max(20, c.height - size[n] - 20))(rng);
    }
    for (int n = 0; n < 2; ++n) {
        SceneTemplate& t = sc.t[n];
        t.shape = c.shapes[n];
        t.posX = ix[n] + c.posPhase[n][0];
        t.posY = iy[n] + c.posPhase[n][1];
        t.refX = half[n] + c.markPhase[n][0];
        t.refY = half[n] + c.markPhase[n][1];
    }
    auto markAt = [&](int n, double dx, double dy) {
        return PlacedMark{c.shapes[n], sc.t[n].posX + sc.t[n].refX + dx, sc.t[n].posY + sc.t[n].refY + dy,
                          inkFor(n, c.onWhite)};
    };
    if (c.onWhite) {
        SceneSpec s;
        s.width = c.width;
        s.height = c.height;
        s.blur = c.blur;
        s.noise = c.noise;
        s.gain = c.gain;
        s.offset = c.offset;
        s.seed = c.seed * 7 + 1;
        if (c.surface != Surface::White) {
            s.onWhite = false;
            s.opaque = true;
            const unsigned seed = c.seed * 13 + 7;
            s.texture = c.surface == Surface::Texture   ? Texture::random(seed, c.surfaceContrast)
                        : c.surface == Surface::Printed ? Texture::printed(seed, c.surfaceContrast)
                                                        : Texture::gradient(seed, c.surfaceContrast);
        }
        for (int n = 0; n < 2; ++n) s.marks.push_back(markAt(n, 0, 0));
        sc.image = render(s);
        for (int n = 0; n < 2; ++n) {
            SceneSpec ts;
            ts.width = ts.height = size[n];
            ts.marks.push_back({c.shapes[n], sc.t[n].refX, sc.t[n].refY, inkFor(n, true)});
            sc.t[n].picture = render(ts);
        }
        return sc;
    }
    // The reference picture: each template cut at its whole-pixel position, the texture
    // unmoved. In the image, everything near template n moves by its sub-pixel part.
    SceneSpec ref;
    ref.width = c.width;
    ref.height = c.height;
    ref.onWhite = false;
    ref.texture = Texture::random(c.seed * 13 + 5, c.texture);
    ref.blur = c.blur;
    ref.noise = c.noise;
    ref.seed = c.seed * 7 + 2;
    for (int n = 0; n < 2; ++n) ref.marks.push_back(markAt(n, -c.posPhase[n][0], -c.posPhase[n][1]));
    const Picture reference = render(ref);
    for (int n = 0; n < 2; ++n) sc.t[n].picture = reference.crop(ix[n], iy[n], size[n], size[n]);
    sc.image = Picture(c.width, c.height);
    for (int n = 0; n < 2; ++n) {
        SceneSpec s = ref;
        s.gain = c.gain;
        s.offset = c.offset;
        s.seed = c.seed * 7 + 3 + n;
        s.shiftX = c.posPhase[n][0];
        s.shiftY = c.posPhase[n][1];
        for (int m = 0; m < 2; ++m)
            s.marks[m] = markAt(m, c.posPhase[n][0] - c.posPhase[m][0], c.posPhase[n][1] - c.posPhase[m][1]);
        const Picture moved = render(s);
        for (int x = n == 0 ? 0 : c.width / 2; x < (n == 0 ? c.width / 2 : c.width); ++x)
            for (int y = 0; y < c.height; ++y) {
                const int k = moved.at(x, y);
                sc.image.set(x, y, moved.B[k], moved.G[k], moved.R[k]);
            }
    }
    return sc;
}

}  // namespace zeprin::test
