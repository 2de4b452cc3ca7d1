/*
 * Turns the bytes of a file or a memory block into a Picture, and gives the format readers the
 * geometry, size check and pixel allocation they share. Both entry points wrap their bytes in a
 * Source and pass it to decode, which picks a reader by the leading bytes and moves the result to
 * the caller only on success. Readers call sizeAllowed before allocate, since allocate itself
 * refuses nothing. loadPicture also lends reusable memory and lets a file error outrank whatever
 * the decoder said.
 */
#include "imageio/Picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imageio/Decoders.h"
#include "platform/FileRead.h"

namespace zeprin::internal {
namespace imageio {

// Orientation 6 with 3 × 2 stored pixels gives a picture 2 wide and 3 high: origin 5, stepColumn
// -2, stepRow -1, so the last stored pixel (2, 1) lands at 5 - 4 - 1 = 0, the bottom left. Values
// outside 2 to 8 act as 1.
Placement placement(int orientation, std::int64_t storedWidth, std::int64_t storedHeight) {
    const std::int64_t w = storedWidth, h = storedHeight;
    const bool exchanged = orientation >= 5;
    Placement p;
    p.width = exchanged ? h : w;
    p.height = exchanged ? w : h;
    // Every orientation is affine in (c, r), so three points give the whole map.
    const auto at = [&](std::int64_t c, std::int64_t r) {
        std::int64_t px = c, py = r;  // from the picture's left and top
        switch (orientation) {
            case 2: px = w - 1 - c; py = r; break;
            case 3: px = w - 1 - c; py = h - 1 - r; break;
            case 4: px = c; py = h - 1 - r; break;
            case 5: px = r; py = c; break;
            case 6: px = h - 1 - r; py = c; break;
            case 7: px = h - 1 - r; py = w - 1 - c; break;
            case 8: px = r; py = w - 1 - c; break;
            default: break;
        }
        // Plane rows count from the bottom, hence the flip of py here and nowhere in the cases
        // above.
        return (p.height - 1 - py) * p.width + px;
    };
    p.origin = at(0, 0);
    // With a single stored column or row the probed point lies outside the picture; it serves only
    // as a difference and is never used as an index.
    p.stepColumn = at(1, 0) - p.origin;
    p.stepRow = at(0, 1) - p.origin;
    return p;
}

bool sizeAllowed(std::int64_t width, std::int64_t height, std::string& reason) {
    // A side of exactly kPictureMaxSide passes. Only the upper bound is tested here.
    if (width <= kPictureMaxSide && height <= kPictureMaxSide) return true;
    reason = "大きすぎます（" + std::to_string(width) + " × " + std::to_string(height) + "、最大 " +
             std::to_string(kPictureMaxSide) + " × " + std::to_string(kPictureMaxSide) + "）";
    return false;
}

void allocate(Picture& pic, const Placement& place, int channels, std::span<const RowSpan> keep) {
    pic.width = static_cast<int>(place.width);
    pic.height = static_cast<int>(place.height);
    pic.channels = channels;
    pic.rowAt.clear();
    std::int64_t rows = place.height;
    if (!keep.empty()) {
        // Spans may overlap or come in any order, as each row is tested once: [2, 4) and [3, 5)
        // over 6 rows give -1, -1, 0, 1, 2, -1 and three rows held.
        pic.rowAt.assign(static_cast<std::size_t>(place.height), -1);
        rows = 0;
        for (std::int64_t y = 0; y < place.height; ++y)
            if (std::any_of(keep.begin(), keep.end(), [y](const RowSpan& r) { return r.begin <= y && y < r.end; }))
                pic.rowAt[static_cast<std::size_t>(y)] = static_cast<std::int32_t>(rows++);
    }
    // The product is taken in 64 bits; at the largest allowed size with 3 channels it is
    // 805306368.
    const auto size = static_cast<std::size_t>(place.width * rows * channels);
    // A block lent by the caller (ReadBuffers) is reused, unless it is far larger than needed.
    if (pic.pixels.capacity() / 2 > size) pic.pixels = {};
    pic.pixels.assign(size, 0);
}

}  // namespace imageio

std::vector<std::uint8_t> bgrOf(const Picture& pic) {
    if (pic.channels == 3) return pic.pixels;
    // Only held rows are expanded, so for a picture read in part the result still follows rowAt.
    std::vector<std::uint8_t> bgr(pic.pixels.size() * 3);
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = pic.pixels[i];
    return bgr;
}

namespace {

// A file this large holds more than the largest picture in any accepted form.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{4} << 30;

const std::string kOutOfMemory = "メモリが足りません";

bool startsWith(std::span<const std::uint8_t> bytes, const char* magic, std::size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// A file shorter than its format's signature, whose bytes agree with it as far as they go.
bool cutSignature(std::span<const std::uint8_t> bytes, const char* magic, std::size_t n) {
    // No bytes at all agree with any signature, so a first read that yields nothing is reported as
    // truncated.
    return bytes.size() < n && std::memcmp(bytes.data(), magic, bytes.size()) == 0;
}

// Holds a view, not a copy: the caller's bytes must outlive it.
class MemorySource final : public imageio::Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : Source(bytes.size()), m_bytes(bytes) {}
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override {
        // Tested first so that the subtraction below cannot wrap. With 10 bytes, offset 8 and n 8,
        // 2 bytes are copied.
        if (offset >= m_bytes.size()) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_bytes.size() - offset));
        std::memcpy(out, m_bytes.data() + offset, n);
        return n;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

class FileSource final : public imageio::Source {
public:
    // The size is taken once, here, so the file must already be open.
    explicit FileSource(FileReader& file) : Source(file.size()), m_file(file) {}
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override { return m_file.read(offset, out, n); }

private:
    FileReader& m_file;
};

// The reader that the source's first bytes name; block, when given, lends the pixels their
// memory, and takes it back when the picture is refused.
bool decode(imageio::Source& src, std::span<const RowSpan> keep, Picture& out, std::string& reason,
            std::vector<std::uint8_t>* block = nullptr) {
    static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
    // Zero bytes are part of these signatures, so lengths are passed explicitly; a string
    // comparison would stop early. The forms with + are BigTIFF.
    static constexpr const char* kTiff[] = {"II*\0", "MM\0*", "II+\0", "MM\0+"};
    if (src.size() == 0) {
        reason = "ファイルが空です";
        return false;
    }
    std::uint8_t first[8] = {};
    const std::span<const std::uint8_t> bytes(first, src.read(0, first, sizeof first));
    // Declared outside the try block so that the bad_alloc handler can still hand the lent block
    // back.
    Picture pic;
    if (block) pic.pixels = std::move(*block);
    const auto giveBack = [&] {
        if (block) *block = std::move(pic.pixels);
    };
    try {
        std::string why;
        bool ok = false;
        if (startsWith(bytes, "BM", 2)) {
            ok = imageio::decodeBitmap(src, keep, pic, why);
        } else if (startsWith(bytes, kPng, 8)) {
            ok = imageio::decodePng(src, keep, pic, why);
        } else if (std::any_of(std::begin(kTiff), std::end(kTiff), [&](const char* m) { return startsWith(bytes, m, 4); })) {
            ok = imageio::decodeTiff(src, keep, pic, why);
        } else if (cutSignature(bytes, kPng, 8) ||
                   std::any_of(std::begin(kTiff), std::end(kTiff), [&](const char* m) { return cutSignature(bytes, m, 4); })) {
            why = imageio::kTruncated;
        } else {
            why = "画像ファイルの形式がわかりません（BMP、PNG、TIFF のどれでもありません）";
        }
        if (!ok) {
            reason = std::move(why);
            giveBack();
            return false;
        }
        out = std::move(pic);
        return true;
    } catch (const std::bad_alloc&) {
        reason = kOutOfMemory;
        giveBack();
        return false;
    }
}

}  // namespace

bool decodePicture(std::span<const std::uint8_t> bytes, Picture& out, std::string& reason) {
    MemorySource src(bytes);
    return decode(src, {}, out, reason);
}

bool loadPicture(const std::string& path, Picture& out, std::string& reason, bool* unread,
                 std::span<const RowSpan> rows, ReadBuffers* buffers) {
    // Declared before the reader, so it is destroyed after it.
    std::vector<std::uint8_t> ownBuffer;
    FileReader file(buffers ? buffers->file : ownBuffer);
    // Presumed unread until the file has proved free of errors, so the early returns need not set
    // it. A picture refused for its content ends with false.
    if (unread) *unread = true;
    if (!file.open(path, reason, kMaxFileBytes)) return false;
    FileSource src(file);
    Picture pic;
    const bool ok = decode(src, rows, pic, reason, buffers ? &buffers->pixels : nullptr);
    // A read that failed is the file's fault, whatever the reader made of the bytes it missed.
    if (const std::string error = file.error(); !error.empty()) {
        reason = error;
        // On failure decode has already returned the block; after a success it sits in pic and
        // must be returned here.
        if (ok && buffers) buffers->pixels = std::move(pic.pixels);
        return false;
    }
    if (unread) *unread = false;
    if (ok) out = std::move(pic);
    return ok;
}

}  // namespace zeprin::internal
