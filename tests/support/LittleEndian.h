// Fields of files as stored on disk, least significant byte first, whatever the host's order.
// Header-only so the fuzz build can use it without the test library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return le16(b, at) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

}  // namespace zeprin::test
