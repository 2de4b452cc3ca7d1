// Just enough JSON for one object per line: string escaping and keys in a fixed order.
#pragma once

#include <string>
#include <string_view>

namespace zeprin {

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

}  // namespace zeprin
