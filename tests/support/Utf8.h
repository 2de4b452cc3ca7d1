// Whether a text is valid UTF-8, by the outputs' own reading of it.
#pragma once

#include <string_view>

#include "formats/Json.h"

namespace zeprin::test {

// True when the text is whole UTF-8 sequences only.
inline bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = internal::utf8SequenceLength(text, i);
        if (!len) return false;
        i += len;
    }
    return true;
}

}  // namespace zeprin::test
