#include "platform/FileRead.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace zeprin::internal {
namespace {

// Opens, checks and reads the file into the block that allocate(size) returns; the number of
// bytes read comes back in got.
template <typename Allocate>
bool readInto(const std::string& path, std::string& reason, std::uint64_t maxBytes, Allocate allocate,
              std::size_t& got) {
    // Opened without blocking: a named pipe chosen by mistake would otherwise wait for a
    // writer forever. Only a regular file gets past the check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = systemReason(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? systemReason(EISDIR) : "通常のファイルではありません";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        reason = systemReason(errno);
        ::close(fd);
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        reason = "ファイルが大きすぎます（" + std::to_string(st.st_size) + " バイト）";
        std::fclose(f);
        return false;
    }
    std::uint8_t* block = nullptr;
    try {
        block = allocate(static_cast<std::size_t>(st.st_size));
    } catch (...) {
        std::fclose(f);
        throw;
    }
    got = st.st_size == 0 ? 0 : std::fread(block, 1, static_cast<std::size_t>(st.st_size), f);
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

}  // namespace zeprin::internal
