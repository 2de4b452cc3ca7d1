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
        m_fd = -1;
        m_error = "not a regular file";
        return false;
    }
    return true;
}

bool AppendLog::append(std::string_view text) {
    if (m_fd < 0) return fail(EBADF);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return fail(errno);
    const off_t before = st.st_size;
    int err = 0;
    for (std::size_t at = 0; at < text.size() && !err;) {
        const ssize_t n = ::write(m_fd, text.data() + at, text.size() - at);
        if (n > 0) at += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) err = errno;
        else if (n == 0) err = EIO;
    }
    if (!err && ::fsync(m_fd) != 0 && errno != EINVAL) err = errno;
    if (!err) return true;
    // Cutting the file back needs no space, so it works on a full disk too.
    if (::ftruncate(m_fd, before) == 0) ::fsync(m_fd);
    return fail(err);
}

}  // namespace zeprin::internal
