// A log that only grows: each result is added with one write and made durable with fsync
// before the next, so a crash or a full disk never takes lines that were written. A write
// that goes only part of the way (the disk fills in the middle of a line) is cut back off, so
// the log never ends in half a result.
#pragma once

#include <string>
#include <string_view>

namespace zeprin::internal {

// How appendWhole makes what it wrote durable.
enum class Flush { None, Data, All };  // nothing, fdatasync, fsync

// Appends text to the end of the file open on fd (O_APPEND) whole, and flushes it as asked;
// on any failure it cuts the file back to where it ended (which needs no space, so it works on
// a full disk too) and returns the system's error number. 0 when all went well.
int appendWhole(int fd, std::string_view text, Flush flush);

class AppendLog {
public:
    explicit AppendLog(std::string path) : m_path(std::move(path)) {}
    ~AppendLog();
    AppendLog(const AppendLog&) = delete;
    AppendLog& operator=(const AppendLog&) = delete;

    // Opens (creating) the file for appending; false with error() when it cannot be.
    bool open();
    // Appends text whole, or not at all: false with error() then.
    bool append(std::string_view text);

    const std::string& path() const { return m_path; }
    // Why the last step failed, in the system's words (strerror).
    const std::string& error() const { return m_error; }

private:
    bool fail(int err);

    std::string m_path;
    int m_fd = -1;
    std::string m_error;
};

}  // namespace zeprin::internal
