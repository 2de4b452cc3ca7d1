// What the three format readers share: where a stored pixel lands in plane order, the 16-bit
// rounding, the size limit. Each reader fills a fresh Picture; the caller hands it on only
// when the reader succeeded.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imageio/Picture.h"

namespace zeprin::internal::imageio {

// Where the stored rows and columns lie in the picture, numbered as TIFF's Orientation tag:
// 1 first row at the top, first column at the left; 4 first row at the bottom (a bottom-up
// bitmap); 2 and 3 mirrored; 5 to 8 rows and columns exchanged.
enum Orientation : int { kTopLeft = 1, kBottomLeft = 4, kLastOrientation = 8 };

// Pixel index in plane order of the stored pixel (column c, row r): origin + c * stepColumn +
// r * stepRow. width and height are the picture's, exchanged against the stored ones for 5 to 8.
struct Placement {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t origin = 0;
    std::int64_t stepColumn = 0;
    std::int64_t stepRow = 0;
};
Placement placement(int orientation, std::int64_t storedWidth, std::int64_t storedHeight);

// v × 255 / 65535 rounded half up.
inline std::uint8_t to8(std::uint16_t v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// False with the reason when a side is beyond kPictureMaxSide.
bool sizeAllowed(std::int64_t width, std::int64_t height, std::string& reason);

// Sizes the picture's pixel block (every pixel black) for the placement, with 1 or 3 channels;
// with 1, only the rows of keep (all when empty).
void allocate(Picture& pic, const Placement& place, int channels, std::span<const RowSpan> keep);

inline const std::string kTruncated = "ファイルが途中で切れています";

// A file's bytes where a reader asks for them: in memory, or read from the file a piece at a
// time.
class Source {
public:
    explicit Source(std::uint64_t size) : m_size(size) {}
    virtual ~Source() = default;
    std::uint64_t size() const { return m_size; }
    // Up to n bytes from offset into out; fewer only where the bytes end (or the file was cut
    // while it was read).
    virtual std::size_t read(std::uint64_t offset, void* out, std::size_t n) = 0;

private:
    std::uint64_t m_size;
};

// Each reader fills out from a source whose first bytes hold its format's signature; keep as
// for allocate.
bool decodeBitmap(Source& src, std::span<const RowSpan> keep, Picture& out, std::string& reason);
bool decodePng(Source& src, std::span<const RowSpan> keep, Picture& out, std::string& reason);
bool decodeTiff(Source& src, std::span<const RowSpan> keep, Picture& out, std::string& reason);

}  // namespace zeprin::internal::imageio
