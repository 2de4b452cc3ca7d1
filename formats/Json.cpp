/*
 * Writes JSON text and reads one JSON object back as a list of its members. For writing,
 * jsonString escapes keys and text, and JsonObject joins finished values into one string. For
 * reading, parseJsonObject runs a JsonReader once over the text; its methods share one cursor that
 * only moves forward, so a value's kind is chosen from its first character and nothing is read
 * again. Only the outermost object is split into members, while inner objects and arrays are kept
 * as text.
 */
#include "formats/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/CNumber.h"

namespace zeprin::internal {

// Length in bytes of the UTF-8 character at i, or 0 if the bytes there do not form one. The index
// must be below s.size(), since the first byte is read unchecked.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by length, these are the smallest code points that need that many bytes, so longer
    // spellings are refused: C0 80 decodes to 0, below 0x80. Surrogates and values past 0x10FFFF
    // are refused too.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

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
        } else if (std::size_t len = utf8SequenceLength(text, i)) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            // One bad byte becomes one U+FFFD and the scan moves on by a single byte, so a good
            // character right after it survives: C3 followed by A gives U+FFFD and A.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

// rawValue goes in unescaped, so it must already be valid JSON; text has to pass through
// jsonString first.
void JsonObject::add(std::string_view key, std::string_view rawValue) {
    if (m_text.size() > 1) m_text += ", ";
    m_text += jsonString(key);
    m_text += ": ";
    m_text += rawValue;
}

void JsonObject::addNumber(std::string_view key, double value) { add(key, formatShortest(value)); }

void JsonObject::addInt(std::string_view key, long long value) { add(key, formatD(value)); }

}  // namespace zeprin::internal

namespace zeprin::internal {
namespace {

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_s(text) {}

    // Members are appended in file order and a repeated key is kept twice. A comma must be
    // followed by another key, so a trailing comma fails.
    bool object(std::vector<JsonMember>& members) {
        blanks();
        if (!take('{')) return false;
        blanks();
        if (!take('}')) {
            do {
                JsonMember m;
                blanks();
                if (!string(m.key)) return false;
                blanks();
                if (!take(':')) return false;
                blanks();
                if (!value(m)) return false;
                members.push_back(std::move(m));
                blanks();
            } while (take(','));
            if (!take('}')) return false;
        }
        blanks();
        // Anything but blanks after the closing brace makes the whole text invalid.
        return m_i == m_s.size();
    }

private:
    // Moves on only on a match, so a false result can also be used to try another character.
    bool take(char c) {
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    void blanks() {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\r' || m_s[m_i] == '\n')) ++m_i;
    }
    bool hex4(std::uint32_t& v) {
        if (m_i + 4 > m_s.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_s[m_i++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    // Splits a code point into 6-bit groups from the top down: U+20AC becomes E2 82 AC. string()
    // has already paired or refused surrogates, so none arrives here.
    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (m_i < m_s.size()) {
            const char c = m_s[m_i++];
            if (c == '"') return true;
            // Control characters have to be escaped in JSON; a raw line break inside a string is
            // refused here.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size()) return false;
            const char e = m_s[m_i++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low;
                        if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // A high and a low surrogate carry 10 bits each: D83D and DE00 give
                        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool digits() {
        const std::size_t from = m_i;
        while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') ++m_i;
        return m_i > from;
    }
    bool number(JsonMember& m) {
        const std::size_t from = m_i;
        take('-');
        // A leading zero stands alone: 012 ends as a number after the 0, and object() then fails
        // on the 1, where it expects a comma or a brace.
        if (!take('0') && !digits()) return false;
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        // The text is kept exactly as written beside the double, so digits that the double cannot
        // hold are not lost.
        m.text.assign(m_s.substr(from, m_i - from));
        const auto [end, ec] = std::from_chars(m.text.data(), m.text.data() + m.text.size(), m.number);
        // Beyond the doubles' range a number reads as infinity, as strtod reads it.
        if (ec == std::errc::result_out_of_range) m.number = m.text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        m.kind = JsonMember::Kind::Number;
        return end == m.text.data() + m.text.size();
    }
    // Objects and arrays inside are passed over whole, with their text kept.
    bool nested(JsonMember& m) {
        const std::size_t from = m_i;
        // The closing brackets still awaited, innermost last. Using a list instead of recursion
        // keeps deep nesting off the call stack.
        std::vector<char> open;
        do {
            if (m_i >= m_s.size()) return false;
            const char c = m_s[m_i];
            if (c == '"') {
                // Strings are read through so that brackets inside them are not counted.
                std::string ignored;
                if (!string(ignored)) return false;
                continue;
            }
            ++m_i;
            if (c == '{' || c == '[') open.push_back(c == '{' ? '}' : ']');
            else if (c == '}' || c == ']') {
                // Not empty here: the first character is an opening bracket, and the loop ends as
                // soon as the list runs out.
                if (open.back() != c) return false;
                open.pop_back();
            }
        } while (!open.empty());
        m.text.assign(m_s.substr(from, m_i - from));
        return true;
    }
    bool word(JsonMember& m, std::string_view w) {
        // substr stops at the end of the text, so a word cut short compares unequal instead of
        // being read past the end.
        if (m_s.substr(m_i, w.size()) != w) return false;
        m_i += w.size();
        m.text = w;
        return true;
    }
    bool value(JsonMember& m) {
        if (m_i >= m_s.size()) return false;
        const char c = m_s[m_i];
        if (c == '"') {
            m.kind = JsonMember::Kind::String;
            return string(m.text);
        }
        if (c == '{' || c == '[') return nested(m);
        if (c == 't') return word(m, "true");
        if (c == 'f') return word(m, "false");
        if (c == 'n') return word(m, "null");
        // Whatever starts no other kind of value goes to number(), which refuses anything but a
        // minus sign or a digit.
        return number(m);
    }

    std::string_view m_s;
    // Index of the next unread byte. It never passes m_s.size(), as each advance follows a check
    // of what is left.
    std::size_t m_i = 0;
};

}  // namespace

bool parseJsonObject(std::string_view text, std::vector<JsonMember>& members) {
    // Cleared first, so no members of an earlier parse remain; after a failure the list may hold
    // those read before the error.
    members.clear();
    return JsonReader(text).object(members);
}

}  // namespace zeprin::internal
