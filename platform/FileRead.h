// Reading a whole file into memory, for the readers that check a file before they use any of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zeprin::internal {

// A file's bytes in one block from new[], so that a reader can hand the block on whole
// instead of copying it.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
};

// Reads a whole regular file of at most maxBytes; false with the reason when it cannot be
// opened or read, is no regular file or is larger. Memory that cannot be had throws
// std::bad_alloc, and out is then left as it was.
bool readWholeFile(const std::string& path, FileBytes& out, std::string& reason, std::uint64_t maxBytes);
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& reason,
                   std::uint64_t maxBytes);

}  // namespace zeprin::internal
