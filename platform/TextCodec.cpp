#include "platform/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace zeprin::internal {
namespace {

// Closes the conversion however the function is left: the output's growth may throw.
struct Converter {
    iconv_t cd;
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (open()) iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool open() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
    Converter c(to, from);
    if (!c.open()) return std::nullopt;
    iconv_t cd = c.cd;
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t done = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = out.data() + done;
        std::size_t dstLeft = out.size() - done;
        std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            ok = false;  // EILSEQ or EINVAL: not representable, or cut off mid-character
            break;
        }
        if (r != 0) {  // irreversible conversions count as failures: nothing is approximated
            ok = false;
            break;
        }
    }
    if (!ok) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace

std::optional<std::string> utf8ToCp932(std::string_view utf8) {
    // iconv maps some characters to the code of a look-alike without counting the change as
    // irreversible ("¢" U+00A2 to the code of "￠" U+FFE0, "〜" U+301C to that of "～" U+FF5E):
    // the text would read back different, a path no longer naming its file. Only text that
    // reads back as it was is representable.
    auto sjis = convert("CP932", "UTF-8", utf8);
    if (!sjis) return std::nullopt;
    auto back = convert("UTF-8", "CP932", *sjis);
    if (!back || *back != utf8) return std::nullopt;
    return sjis;
}

std::optional<std::string> cp932ToUtf8(std::string_view cp932) { return convert("UTF-8", "CP932", cp932); }

}  // namespace zeprin::internal
