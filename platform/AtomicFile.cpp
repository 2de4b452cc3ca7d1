/*
 * Replaces a file in one step: open() picks the real target and creates the temporary, write()
 * fills a buffered stream, and commit() flushes, syncs, closes and renames, in that order. The
 * first failure sticks, turning later writes into no-ops and making commit() return false. A
 * non-empty m_temp means the temporary still has to be removed, which the destructor does.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"

namespace zeprin::internal {
namespace {

// The temporary must share the target's folder because rename cannot cross file systems. "a.txt"
// gives ".", "/a.txt" gives "/", "/d/a.txt" gives "/d".
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// umask can only be read by setting it, so the second call puts the old mask back.
mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target)), m_path(m_target) {}

AtomicFile::~AtomicFile() {
    if (m_file) std::fclose(m_file);
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

void AtomicFile::fail(int err) {
    // Later errors are often consequences of the first, so only the first reason is kept.
    if (!m_failed) m_error = systemReason(err);
    m_failed = true;
}

bool AtomicFile::open() {
    // A link keeps linking: the file it names is the one replaced.
    struct stat lst {};
    if (::lstat(m_target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* resolved = ::realpath(m_target.c_str(), nullptr)) {
            m_path = resolved;
            std::free(resolved);
        }
    }
    struct stat st {};
    const bool exists = ::stat(m_path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
        return false;
    }
    // Renaming over a device or a named pipe would replace it with a regular file.
    if (exists && !S_ISREG(st.st_mode)) {
        m_failed = true;
        m_error = "通常のファイルではありません";
        return false;
    }
    std::string pattern = folderOf(m_path) + "/.zeprin-XXXXXX";
    // mkstemp replaces the X's in place, so pattern then holds the real name.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        fail(errno);
        return false;
    }
    m_temp = pattern;
    // Same permissions a plain create would give, not mkstemp's private 0600.
    mode_t mode = (exists && S_ISREG(st.st_mode)) ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    ::fchmod(fd, mode);
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        fail(errno);
        ::close(fd);
        return false;
    }
    m_buffer = std::make_unique<char[]>(kBufferSize);
    // setvbuf has to come before any output on the stream.
    std::setvbuf(m_file, m_buffer.get(), _IOFBF, kBufferSize);
    return true;
}

void AtomicFile::write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

void AtomicFile::write(const void* data, std::size_t size) {
    if (!m_file || m_failed || size == 0) return;
    if (std::fwrite(data, 1, size, m_file) != size) fail(errno ? errno : EIO);
}

bool AtomicFile::commit() {
    if (!m_file) {
        // Reached without an earlier failure only if open() never ran or commit() already
        // finished.
        if (!m_failed) fail(EBADF);
        return false;
    }
    if (std::fflush(m_file) != 0) fail(errno);
    // EINVAL means the descriptor does not support syncing, so it is not counted as a failure.
    if (!m_failed && ::fsync(::fileno(m_file)) != 0 && errno != EINVAL) fail(errno);
    if (std::fclose(m_file) != 0) fail(errno);
    // Closed even after a failure; null keeps the destructor from closing it again.
    m_file = nullptr;
    if (m_failed) return false;
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        fail(errno);
        return false;
    }
    // The name now belongs to the target, so the destructor must not unlink it.
    m_temp.clear();
    return true;
}

}  // namespace zeprin::internal
