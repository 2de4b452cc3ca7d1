#include "platform/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace zeprin::internal {
namespace {

// Opens a regular file of at most maxBytes for reading, blocking; -1 with the reason otherwise.
int openChecked(const std::string& path, std::string& reason, std::uint64_t maxBytes, std::uint64_t& size) {
    // Opened without blocking: a named pipe chosen by mistake would otherwise wait for a
    // writer forever. Only a regular file gets past the check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = systemReason(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? systemReason(EISDIR) : "通常のファイルではありません";
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        reason = "ファイルが大きすぎます（" + std::to_string(st.st_size) + " バイト）";
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Opens, checks and reads the file into the block that allocate(size) returns; the number of
// bytes read comes back in got.
template <typename Allocate>
bool readInto(const std::string& path, std::string& reason, std::uint64_t maxBytes, Allocate allocate,
              std::size_t& got) {
    std::uint64_t size = 0;
    const int fd = openChecked(path, reason, maxBytes, size);
    if (fd < 0) return false;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        reason = systemReason(errno);
        ::close(fd);
        return false;
    }
    std::uint8_t* block = nullptr;
    try {
        block = allocate(static_cast<std::size_t>(size));
    } catch (...) {
        std::fclose(f);
        throw;
    }
    got = size == 0 ? 0 : std::fread(block, 1, static_cast<std::size_t>(size), f);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        reason = systemReason(err);
        return false;
    }
    return true;
}

}  // namespace

bool readWholeFile(const std::string& path, FileBytes& out, std::string& reason, std::uint64_t maxBytes) {
    std::unique_ptr<std::uint8_t[]> block;
    std::size_t got = 0;
    const auto allocate = [&block](std::size_t n) {
        block.reset(new std::uint8_t[n == 0 ? 1 : n]);
        return block.get();
    };
    if (!readInto(path, reason, maxBytes, allocate, got)) return false;
    out.data = std::move(block);
    out.size = got;
    return true;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& reason,
                   std::uint64_t maxBytes) {
    std::vector<std::uint8_t> data;
    std::size_t got = 0;
    const auto allocate = [&data](std::size_t n) {
        data.resize(n);
        return data.data();
    };
    if (!readInto(path, reason, maxBytes, allocate, got)) return false;
    data.resize(got);
    out = std::move(data);
    return true;
}

// Reads of a few bytes (headers, chunk by chunk) come from a buffer of this size; larger ones
// go straight into the caller's memory.
constexpr std::size_t kReadBuffer = std::size_t{1} << 20;

FileReader::~FileReader() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FileReader::open(const std::string& path, std::string& reason, std::uint64_t maxBytes) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = openChecked(path, reason, maxBytes, m_size);
    m_buffered = 0;
    m_errno = 0;
    return m_fd >= 0;
}

std::string FileReader::error() const { return m_errno ? systemReason(m_errno) : std::string(); }

std::size_t FileReader::fill(std::uint64_t offset, std::uint8_t* into, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(m_fd, into + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            if (!m_errno) m_errno = errno;  // nothing allocated here: readers call this from C frames
            break;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

std::size_t FileReader::read(std::uint64_t offset, void* out, std::size_t n) {
    if (m_fd < 0 || offset >= m_size) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - offset));
    auto* to = static_cast<std::uint8_t*>(out);
    if (n >= kReadBuffer) return fill(offset, to, n);
    if (offset < m_bufferAt || offset + n > m_bufferAt + m_buffered) {
        if (m_buffer->size() < kReadBuffer) m_buffer->resize(kReadBuffer);
        m_bufferAt = offset;
        m_buffered = fill(offset, m_buffer->data(), static_cast<std::size_t>(std::min<std::uint64_t>(kReadBuffer, m_size - offset)));
    }
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_bufferAt + m_buffered - offset));
    std::memcpy(to, m_buffer->data() + (offset - m_bufferAt), got);
    return got;
}

}  // namespace zeprin::internal
