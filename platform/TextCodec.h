// Conversion between the program's UTF-8 text and the Shift-JIS (code page 932) of the files
// the system exchanges with its Windows peers. "CP932" keeps the byte 0x5C a backslash.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zeprin::internal {

// Nothing when the text holds a character that code page 932 cannot represent (one it would
// only replace by a look-alike, such as "¥" by "\" or "〜" by "～", included), or is not valid
// UTF-8: whatever converts reads back unchanged.
std::optional<std::string> utf8ToCp932(std::string_view utf8);
// Nothing when the bytes are not valid code page 932 text.
std::optional<std::string> cp932ToUtf8(std::string_view cp932);

}  // namespace zeprin::internal
