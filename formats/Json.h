// Just enough JSON for one object per line: string escaping and keys in a fixed order, and
// reading such a line back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeprin::internal {

// The length of the valid UTF-8 sequence that starts at text[at], or 0 when the byte there
// starts none (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// A JSON string literal; bytes that are not valid UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

class JsonObject {
public:
    void add(std::string_view key, std::string_view rawValue);
    void addString(std::string_view key, std::string_view value) { add(key, jsonString(value)); }
    void addNumber(std::string_view key, double value);
    void addInt(std::string_view key, long long value);
    std::string str() const { return m_text + "}"; }

private:
    std::string m_text = "{";
};

// One member of an object read back. Strings are unescaped; numbers keep their value; any
// other value (true, false, null, an object, an array) is kept as its raw text.
struct JsonMember {
    enum class Kind { String, Number, Other };
    std::string key;
    Kind kind = Kind::Other;
    std::string text;
    double number = 0;
};

// Reads one JSON object (blanks around it allowed); false when the text is not one.
bool parseJsonObject(std::string_view text, std::vector<JsonMember>& members);

}  // namespace zeprin::internal
