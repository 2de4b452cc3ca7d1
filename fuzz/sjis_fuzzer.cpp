// The Shift-JIS (code page 932) conversion on arbitrary bytes, both ways. Besides the
// sanitizers' findings, a run stops when text does not survive a round trip: what reads as
// Shift-JIS must write back and read the same, and UTF-8 that converts must come back unchanged,
// since paths travel through the parameter list file this way.
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zeprin;
    using namespace zeprin::internal;
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    if (const auto utf8 = cp932ToUtf8(in)) {
        const auto back = utf8ToCp932(*utf8);
        FUZZ_CHECK(back.has_value());
        const auto again = cp932ToUtf8(*back);
        FUZZ_CHECK(again.has_value() && *again == *utf8);
    }
    if (const auto sjis = utf8ToCp932(in)) {
        const auto utf8 = cp932ToUtf8(*sjis);
        FUZZ_CHECK(utf8.has_value() && *utf8 == in);
    }
    return 0;
}
