/*
 * Turns picture files, encoded bytes or a caller's buffer into one block of pixel rows, bottom row
 * first, and copies it back out as BGR. Each route checks the size, makes a Planes, sets its sides
 * and ends in adopt, which takes the block over and points its rows into it. Failures are thrown
 * as Error; the try forms run the same functions through attempt, which turns them into an
 * Outcome. A default image holds no planes, so the accessors test for that before they read.
 */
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

// Each side is checked by itself, and one of exactly kMaxImageSide passes. Callers convert the
// sides to std::size_t afterwards, where a negative one would become huge.
void checkSize(int width, int height) {
    if (width < 1 || height < 1) throw Error("an image of " + sizeText(width, height) + " pixels has no pixel");
    if (width > kMaxImageSide || height > kMaxImageSide)
        throw Error("an image of " + sizeText(width, height) + " pixels is larger than " +
                    sizeText(kMaxImageSide, kMaxImageSide) + ", the most that can be measured");
}

// Rows of 8-bit pixels of `channels` bytes, the first at `first`, into an image's block of
// rows from the bottom one.
std::shared_ptr<Image::Planes> rowsFrom(int width, int height, int channels, const std::uint8_t* first,
                                        std::ptrdiff_t rowBytes, bool bottomUp) {
    checkSize(width, height);
    try {
        const std::size_t bytes = static_cast<std::size_t>(width) * channels;
        std::vector<std::uint8_t> values(bytes * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            // Row y counts from the bottom, so a top-down source holds it at height - 1 - y: of 3
            // rows, y = 0 copies source row 2. Only width × channels bytes are taken, so padding
            // within rowBytes is left behind.
            const std::ptrdiff_t row = bottomUp ? y : height - 1 - y;
            std::copy_n(first + row * rowBytes, bytes, values.data() + static_cast<std::size_t>(y) * bytes);
        }
        auto p = std::make_shared<Image::Planes>();
        // Both sides must be set before adopt, which sizes its row table and row length from them.
        p->width = width;
        p->height = height;
        p->adopt(std::move(values), channels);
        return p;
    } catch (const std::bad_alloc&) {
        // Caught here rather than left to attempt, whose own OutOfMemory text does not give the
        // image's size.
        Failure f = Failure::of(FailureKind::OutOfMemory);
        f.detail = "for an image of " + sizeText(width, height) + " pixels";
        throw errorOf(f);
    }
}

}  // namespace

namespace internal {

std::shared_ptr<Image::Planes> planesFrom(Picture& pic) {
    checkSize(pic.width, pic.height);
    auto p = std::make_shared<Image::Planes>();
    p->width = pic.width;
    p->height = pic.height;
    // The pixels are moved out, so pic no longer holds them. A negative entry in rowAt gives a
    // null row; an empty rowAt means that the block holds every row.
    p->adopt(std::move(pic.pixels), pic.channels, pic.rowAt);
    return p;
}

Image imageFrom(Picture& pic) { return Image(planesFrom(pic)); }

std::shared_ptr<Image::Planes> loadPlanes(const std::string& path, Image::Role role, std::span<const RowSpan> rows,
                                          ReadBuffers* buffers) {
    Picture pic;
    std::string reason;
    bool unread = false;
    if (!loadPicture(path, pic, reason, &unread, rows, buffers)) {
        // unread separates a file that could not be read from one whose content was refused as a
        // picture.
        Failure f = Failure::of(unread ? FailureKind::FileUnreadable : FailureKind::PictureRefused, static_cast<int>(role));
        f.path = path;
        f.detail = reason;
        throw errorOf(f);
    }
    return planesFrom(pic);
}

Image loadImage(const std::string& path, Image::Role role, std::span<const RowSpan> rows) {
    return Image(loadPlanes(path, role, rows));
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
        // The decoder's reason serves as both texts, as there is no path or role to build a
        // Failure from.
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

// The rows are copied, so the caller may free its buffer once this returns.
Image Image::fromBgr(int width, int height, const std::uint8_t* pixels, std::ptrdiff_t rowBytes, bool bottomUp) {
    return Image(rowsFrom(width, height, 3, pixels, rowBytes, bottomUp));
}

Image Image::fromGrey(int width, int height, const std::uint8_t* pixels, std::ptrdiff_t rowBytes, bool bottomUp) {
    return Image(rowsFrom(width, height, 1, pixels, rowBytes, bottomUp));
}

int Image::width() const { return m_planes ? m_planes->width : 0; }
int Image::height() const { return m_planes ? m_planes->height : 0; }
bool Image::empty() const { return !m_planes; }

Image::Bgr Image::pixel(int x, int y) const {
    // An empty image fails here too, and is reported as 0 × 0. y counts from the bottom row.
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
        // out needs room for h rows at rowBytes apart. Written top-down, the bottom row of 3 goes
        // to slot 2.
        std::uint8_t* row = out + (bottomUp ? y : h - 1 - y) * rowBytes;
        const std::uint8_t* from = p.rows[y];
        // The caller's bytes for such a row stay as they were.
        if (!from) continue;  // a row not read
        if (!p.isGrey()) {
            std::copy_n(from, 3 * static_cast<std::size_t>(w), row);
            continue;
        }
        // One grey value fills all three channels: 90 becomes 90, 90, 90.
        for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = from[x];
    }
}

}  // namespace zeprin
