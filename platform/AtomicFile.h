// Writing a file so that a failure never leaves it half-written or emptied: the text goes
// to a temporary file beside the target, which replaces the target only once everything
// was written and flushed. A target that is a folder, a device or a named pipe is refused; a
// symbolic link is followed, so the link stays and the file it names is replaced.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace zeprin::internal {

class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile();  // discards the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false (with error()) when that is impossible.
    bool open();
    void write(std::string_view bytes);
    void write(const void* data, std::size_t size);
    // Flushes, closes and renames over the target; false (with error()) on any failure,
    // the target then keeps its old content.
    bool commit();

    // Why the last step failed, in the system's words (strerror).
    const std::string& error() const { return m_error; }
    const std::string& target() const { return m_target; }

private:
    void fail(int err);

    std::string m_target;
    std::string m_path;  // the file replaced: the target, or the file a link target names
    std::string m_temp;
    static constexpr std::size_t kBufferSize = 1 << 16;
    std::unique_ptr<char[]> m_buffer;  // declared before m_file: outlives the stream
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    std::string m_error;
};

// Joins a folder and a bare file name; the name alone when the folder is empty.
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace zeprin::internal
