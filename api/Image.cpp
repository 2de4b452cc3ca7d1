#include <algorithm>
#include <new>
#include <string>

#include "api/Errors.h"
#include "api/ImagePlanes.h"
#include "imageio/Picture.h"

namespace zeprin {

using namespace internal;
namespace {

std::string sizeText(long long w, long long h) { return std::to_string(w) + " × " + std::to_string(h); }

void checkSize(int width, int height) {
    if (width < 1 || height < 1) throw Error("an image of " + sizeText(width, height) + " pixels has no pixel");
    if (width > kMaxImageSide || height > kMaxImageSide)
        throw Error("an image of " + sizeText(width, height) + " pixels is larger than " +
                    sizeText(kMaxImageSide, kMaxImageSide) + ", the most that can be measured");
}

// Rows of 8-bit pixels into planes, a band of rows at a time so that both the rows read and
// the plane columns written stay in the caches. colour(row, x, b, g, r) reads pixel x of a row.
template <typename Colour>
std::shared_ptr<Image::Planes> planesFrom(int width, int height, const std::uint8_t* first, std::ptrdiff_t rowBytes,
                                          bool bottomUp, Colour colour) {
    checkSize(width, height);
    try {
        auto p = std::make_shared<Image::Planes>();
        p->width = width;
        p->height = height;
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        p->allocate(size);
        constexpr int kBand = 32;
        for (int y0 = 0; y0 < height; y0 += kBand) {
            const int y1 = std::min(height, y0 + kBand);
            for (int x = 0; x < width; ++x) {
                const std::size_t col = static_cast<std::size_t>(x) * height;
                for (int y = y0; y < y1; ++y) {
                    const std::ptrdiff_t row = bottomUp ? y : height - 1 - y;
                    std::uint8_t b, g, r;
                    colour(first + row * rowBytes, x, b, g, r);
                    p->B[col + y] = b;
                    p->G[col + y] = g;
                    p->R[col + y] = r;
                }
            }
        }
        return p;
    } catch (const std::bad_alloc&) {
        Failure f = Failure::of(FailureKind::OutOfMemory);
        f.detail = "for an image of " + sizeText(width, height) + " pixels";
        throw errorOf(f);
    }
}

void bgrPixel(const std::uint8_t* row, int x, std::uint8_t& b, std::uint8_t& g, std::uint8_t& r) {
    b = row[3 * x];
    g = row[3 * x + 1];
    r = row[3 * x + 2];
}

}  // namespace

namespace internal {

Image imageFrom(Picture& pic) {
    if (pic.channels == 3)
        return Image::fromBgr(pic.width, pic.height, pic.pixels.data(), static_cast<std::ptrdiff_t>(pic.width) * 3, true);
    checkSize(pic.width, pic.height);
    auto p = std::make_shared<Image::Planes>();
    p->width = pic.width;
    p->height = pic.height;
    p->adoptGrey(std::move(pic.pixels), pic.rowAt);
    return Image(std::move(p));
}

Image loadImage(const std::string& path, Image::Role role, std::span<const RowSpan> rows) {
    Picture pic;
    std::string reason;
    bool unread = false;
    if (!loadPicture(path, pic, reason, &unread, rows)) {
        Failure f = Failure::of(unread ? FailureKind::FileUnreadable : FailureKind::PictureRefused, static_cast<int>(role));
        f.path = path;
        f.detail = reason;
        throw errorOf(f);
    }
    return imageFrom(pic);
}

}  // namespace internal

const char* libraryVersion() { return ZEPRIN_VERSION; }

Image::Image() = default;
Image::Image(std::shared_ptr<const Planes> planes) : m_planes(std::move(planes)) {}

Error::Error(const std::string& english) : std::runtime_error(english), m_japanese(english) {}
Error::Error(ErrorKind kind, const std::string& english, const std::string& japanese)
    : std::runtime_error(english), m_kind(kind), m_japanese(japanese) {}

Image Image::load(const std::string& path, Role role) { return loadImage(path, role); }

Image Image::decode(std::span<const std::uint8_t> bytes) {
    Picture pic;
    std::string reason;
    if (!decodePicture(bytes, pic, reason)) {
        throw Error(ErrorKind::PictureRefused, reason, reason);
    }
    return imageFrom(pic);
}

Outcome<Image> Image::tryLoad(const std::string& path, Role role) noexcept {
    return attempt<Image>([&] { return load(path, role); });
}

Outcome<Image> Image::tryDecode(std::span<const std::uint8_t> bytes) noexcept {
    return attempt<Image>([&] { return decode(bytes); });
}

Image Image::fromBgr(int width, int height, const std::uint8_t* pixels, std::ptrdiff_t rowBytes, bool bottomUp) {
    return Image(planesFrom(width, height, pixels, rowBytes, bottomUp, bgrPixel));
}

Image Image::fromGrey(int width, int height, const std::uint8_t* pixels, std::ptrdiff_t rowBytes, bool bottomUp) {
    checkSize(width, height);
    try {
        const std::size_t w = static_cast<std::size_t>(width);
        std::vector<std::uint8_t> values(w * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const std::ptrdiff_t row = bottomUp ? y : height - 1 - y;
            std::copy_n(pixels + row * rowBytes, w, values.data() + static_cast<std::size_t>(y) * w);
        }
        auto p = std::make_shared<Planes>();
        p->width = width;
        p->height = height;
        p->adoptGrey(std::move(values));
        return Image(std::move(p));
    } catch (const std::bad_alloc&) {
        Failure f = Failure::of(FailureKind::OutOfMemory);
        f.detail = "for an image of " + sizeText(width, height) + " pixels";
        throw errorOf(f);
    }
}

int Image::width() const { return m_planes ? m_planes->width : 0; }
int Image::height() const { return m_planes ? m_planes->height : 0; }
bool Image::empty() const { return !m_planes; }

Image::Bgr Image::pixel(int x, int y) const {
    if (!m_planes || x < 0 || y < 0 || x >= m_planes->width || y >= m_planes->height)
        throw Error("no pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") in an image of " +
                    sizeText(width(), height()) + " pixels");
    const Planes& p = *m_planes;
    return Bgr{static_cast<std::uint8_t>(p.b(x, y)), static_cast<std::uint8_t>(p.g(x, y)),
               static_cast<std::uint8_t>(p.r(x, y))};
}

void Image::copyBgr(std::uint8_t* out, std::ptrdiff_t rowBytes, bool bottomUp) const {
    if (!m_planes) return;
    const Planes& p = *m_planes;
    const int w = p.width, h = p.height;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = out + (bottomUp ? y : h - 1 - y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(p.b(x, y));
            row[3 * x + 1] = static_cast<std::uint8_t>(p.g(x, y));
            row[3 * x + 2] = static_cast<std::uint8_t>(p.r(x, y));
        }
    }
}

}  // namespace zeprin
