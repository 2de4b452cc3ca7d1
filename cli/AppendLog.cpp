/*
 * Adds text to a log file and takes it back when the write fails: AppendLog opens and owns the
 * descriptor, and appendWhole writes, flushes and, on failure, cuts the file back to its earlier
 * size.
 */
#include "cli/AppendLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeprin::internal {

AppendLog::~AppendLog() {
    if (m_fd >= 0) ::close(m_fd);
}

bool AppendLog::fail(int err) {
    m_error = std::strerror(err);
    return false;
}

bool AppendLog::open() {
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return fail(errno);
    // Appending to a device or a pipe could not be cut back after a failed write.
    if (!S_ISREG(st.st_mode)) {
        ::close(m_fd);
        // Keeps the destructor from closing the descriptor twice and makes append answer EBADF.
        m_fd = -1;
        m_error = "not a regular file";
        return false;
    }
    return true;
}

int appendWhole(int fd, std::string_view text, Flush flush) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    int err = 0;
    for (std::size_t at = 0; at < text.size() && !err;) {
        // A short write goes on from where it stopped, and an interrupted one is tried again.
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n > 0) at += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) err = errno;
        else if (n == 0) err = EIO;
    }
    // EINVAL means that the file cannot be synchronised at all, which is not counted as a failure.
    if (!err && flush != Flush::None && (flush == Flush::All ? ::fsync(fd) : ::fdatasync(fd)) != 0 && errno != EINVAL)
        err = errno;
    if (!err) return 0;
    if (::ftruncate(fd, st.st_size) == 0) {
        if (flush == Flush::All) ::fsync(fd);
        else ::fdatasync(fd);
    }
    return err;
}

bool AppendLog::append(std::string_view text) {
    if (m_fd < 0) return fail(EBADF);
    const int err = appendWhole(m_fd, text, Flush::All);
    return err ? fail(err) : true;
}

}  // namespace zeprin::internal
