// A diagnostic table file: Shift-JIS text with CR LF line ends, numbers as printf writes them,
// replaced as a whole only when all of it was written.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/CNumber.h"
#include "platform/TextCodec.h"

namespace zeprin::internal {

// Formats straight into a buffer of its own and hands the file whole blocks: the coarse
// table of a pitch-1 search has hundreds of thousands of cells.
class TableWriter {
public:
    explicit TableWriter(const std::string& path)
        : m_file(path), m_buffer(std::make_unique<char[]>(kBufferSize)) {
        m_ok = m_file.open();
        m_end = m_buffer.get();
    }

    // A line of Shift-JIS text given in UTF-8.
    void title(const std::string& utf8) {
        auto sjis = utf8ToCp932(utf8);
        text(sjis ? *sjis : utf8);
        endLine();
    }
    void text(std::string_view s) {
        if (room() < s.size()) flush();
        if (room() < s.size()) {
            if (m_ok) m_file.write(s);
            return;
        }
        std::memcpy(m_end, s.data(), s.size());
        m_end += s.size();
    }
    void d(long long v) {
        reserve();
        m_end = writeD(m_end, v);
    }
    void f(double v) {
        reserve();
        m_end = writeF(m_end, v);
    }
    void e(double v) {
        reserve();
        m_end = writeE(m_end, v);
    }
    void tab() {
        reserve();
        *m_end++ = '\t';
    }
    void endLine() {
        reserve();
        *m_end++ = '\r';
        *m_end++ = '\n';
    }
    // False when the file could not be written; an older file of that name is then kept.
    bool commit() {
        flush();
        return m_ok && m_file.commit();
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;

    std::size_t room() const { return kBufferSize - static_cast<std::size_t>(m_end - m_buffer.get()); }
    void reserve() {
        if (room() < kMaxNumberText + 2) flush();
    }
    void flush() {
        if (m_ok) m_file.write(m_buffer.get(), static_cast<std::size_t>(m_end - m_buffer.get()));
        m_end = m_buffer.get();
    }

    AtomicFile m_file;
    bool m_ok = false;
    std::unique_ptr<char[]> m_buffer;
    char* m_end = nullptr;
};

}  // namespace zeprin::internal
