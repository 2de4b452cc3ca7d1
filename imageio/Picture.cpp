#include "imageio/Picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imageio/Decoders.h"
#include "platform/FileRead.h"

namespace zeprin::internal {
namespace imageio {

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
        return (p.height - 1 - py) * p.width + px;
    };
    p.origin = at(0, 0);
    p.stepColumn = at(1, 0) - p.origin;
    p.stepRow = at(0, 1) - p.origin;
    return p;
}

bool sizeAllowed(std::int64_t width, std::int64_t height, std::string& reason) {
    if (width <= kPictureMaxSide && height <= kPictureMaxSide) return true;
    reason = "大きすぎます（" + std::to_string(width) + " × " + std::to_string(height) + "、最大 " +
             std::to_string(kPictureMaxSide) + " × " + std::to_string(kPictureMaxSide) + "）";
    return false;
}

void allocate(Picture& pic, const Placement& place, int channels) {
    pic.width = static_cast<int>(place.width);
    pic.height = static_cast<int>(place.height);
    pic.channels = channels;
    pic.pixels.assign(static_cast<std::size_t>(place.width * place.height * channels), 0);
}

}  // namespace imageio

std::vector<std::uint8_t> bgrOf(const Picture& pic) {
    if (pic.channels == 3) return pic.pixels;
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
    return bytes.size() < n && std::memcmp(bytes.data(), magic, bytes.size()) == 0;
}

}  // namespace

bool decodePicture(std::span<const std::uint8_t> bytes, Picture& out, std::string& reason) {
    static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
    static constexpr const char* kTiff[] = {"II*\0", "MM\0*", "II+\0", "MM\0+"};
    if (bytes.empty()) {
        reason = "ファイルが空です";
        return false;
    }
    try {
        Picture pic;
        std::string why;
        bool ok = false;
        if (startsWith(bytes, "BM", 2)) {
            ok = imageio::decodeBitmap(bytes, pic, why);
        } else if (startsWith(bytes, kPng, 8)) {
            ok = imageio::decodePng(bytes, pic, why);
        } else if (std::any_of(std::begin(kTiff), std::end(kTiff), [&](const char* m) { return startsWith(bytes, m, 4); })) {
            ok = imageio::decodeTiff(bytes, pic, why);
        } else if (cutSignature(bytes, kPng, 8) ||
                   std::any_of(std::begin(kTiff), std::end(kTiff), [&](const char* m) { return cutSignature(bytes, m, 4); })) {
            why = imageio::kTruncated;
        } else {
            why = "画像ファイルの形式がわかりません（BMP、PNG、TIFF のどれでもありません）";
        }
        if (!ok) {
            reason = std::move(why);
            return false;
        }
        out = std::move(pic);
        return true;
    } catch (const std::bad_alloc&) {
        reason = kOutOfMemory;
        return false;
    }
}

bool loadPicture(const std::string& path, Picture& out, std::string& reason, bool* unread) {
    FileBytes file;
    if (unread) *unread = true;
    try {
        if (!readWholeFile(path, file, reason, kMaxFileBytes)) return false;
    } catch (const std::bad_alloc&) {
        reason = kOutOfMemory;
        return false;
    }
    if (unread) *unread = false;
    return decodePicture(std::span<const std::uint8_t>(file.data.get(), file.size), out, reason);
}

}  // namespace zeprin::internal
