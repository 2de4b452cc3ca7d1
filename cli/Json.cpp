/*
 * Builds one JSON object as text, appending members in the order of the add calls. Keys and string
 * values pass through jsonString(), which escapes them and replaces invalid UTF-8; numbers are
 * formatted first and appended as they are.
 */
#include "cli/Json.h"

#include <cstdint>
#include <cstdio>

#include "platform/CNumber.h"

namespace zeprin {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is invalid.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest code point for each length, indexed by len. C0 AF decodes to 0x2F, below 0x80, and
    // is refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: std::snprintf(buf, sizeof buf, "\\u%04x", c); out += buf;
            }
            ++i;
        } else if (std::size_t len = utf8Length(text, i)) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            // One byte is replaced at a time: E2 82 followed by "a" gives two replacement
            // characters, and the "a" survives.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

// rawValue must already be valid JSON. A size above 1 means that a member follows the opening
// brace, so a comma is due.
void JsonObject::add(std::string_view key, std::string_view rawValue) {
    if (m_text.size() > 1) m_text += ", ";
    m_text += jsonString(key);
    m_text += ": ";
    m_text += rawValue;
}

void JsonObject::addNumber(std::string_view key, double value) { add(key, formatShortest(value)); }

void JsonObject::addInt(std::string_view key, long long value) { add(key, formatD(value)); }

}  // namespace zeprin
