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

// A regular file read a piece at a time, where the reader asks, through a buffer of its own:
// for readers that need only part of a large file in memory at once.
class FileReader {
public:
    FileReader() = default;
    // Reads through the caller's buffer, kept from one file to the next.
    explicit FileReader(std::vector<std::uint8_t>& buffer) : m_buffer(&buffer) {}
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the file with the checks of readWholeFile; false with the reason otherwise.
    bool open(const std::string& path, std::string& reason, std::uint64_t maxBytes);
    // The size the file had when it was opened.
    std::uint64_t size() const { return m_size; }
    // Up to n bytes from offset into out: fewer where the file ends (or was cut since it was
    // opened), and where it could not be read (error() then tells why).
    std::size_t read(std::uint64_t offset, void* out, std::size_t n);
    // The system's reason for a read that failed, or empty.
    std::string error() const;

private:
    std::size_t fill(std::uint64_t offset, std::uint8_t* into, std::size_t n);

    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::vector<std::uint8_t> m_own;
    std::vector<std::uint8_t>* m_buffer = &m_own;
    std::uint64_t m_bufferAt = 0;
    std::size_t m_buffered = 0;
    int m_errno = 0;  // of the first read that failed
};

}  // namespace zeprin::internal
