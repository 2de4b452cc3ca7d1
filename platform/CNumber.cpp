#include "platform/CNumber.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace zeprin::internal {
namespace {

// printf writes inf and nan in lower case, the sign first; to_chars agrees for finite values
// and differs only in how a nan's sign is shown, so the special values are written here.
char* writeSpecial(char* out, double value) {
    const char* text = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
    while (*text) *out++ = *text++;
    return out;
}

char* writeFormat(char* out, double value, std::chars_format fmt) {
    if (!std::isfinite(value)) return writeSpecial(out, value);
    return std::to_chars(out, out + kMaxNumberText, value, fmt, 6).ptr;
}

// "%e" by exact integer arithmetic for the common magnitudes (1e-21 up to 1e7): the seven
// significant digits are v × 10^k rounded half to even, which is what printf does in the
// default rounding mode. v = m × 2^q is exact, so v × 10^k = m × 5^k × 2^(q + k) needs one
// 128-bit product and a shift. Other magnitudes go through to_chars.
constexpr int kMaxPow5 = 27;  // 5^27 < 2^63

std::uint64_t pow5(int k) {
    static const auto table = [] {
        std::array<std::uint64_t, kMaxPow5 + 1> t{};
        t[0] = 1;
        for (int i = 1; i <= kMaxPow5; ++i) t[i] = t[i - 1] * 5;
        return t;
    }();
    return table[k];
}

// v × 10^k rounded half to even, or false when it falls outside what 128 bits hold.
bool scaledDigits(std::uint64_t m, int q, int k, std::uint64_t& digits) {
    if (k < 0 || k > kMaxPow5) return false;
    const unsigned __int128 n = static_cast<unsigned __int128>(m) * pow5(k);
    const int shift = q + k;
    if (shift >= 0) {
        if (shift > 10) return false;  // far beyond seven digits: not a case the caller meets
        digits = static_cast<std::uint64_t>(n << shift);
        return true;
    }
    const int s = -shift;
    if (s >= 127) return false;
    const unsigned __int128 one = 1;
    std::uint64_t d = static_cast<std::uint64_t>(n >> s);
    const unsigned __int128 rest = n & ((one << s) - 1);
    const unsigned __int128 half = one << (s - 1);
    if (rest > half || (rest == half && (d & 1))) ++d;
    digits = d;
    return true;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* writeTwoDigits(char* out, unsigned v) {
    std::memcpy(out, kDigitPairs + 2 * v, 2);
    return out + 2;
}

char* writeEFast(char* out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0x7FF) return writeSpecial(out, value);
    if (bits >> 63) *out++ = '-';
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0 && m == 0) {
        std::memcpy(out, "0.000000e+00", 12);
        return out + 12;
    }
    if (biased == 0) return writeFormat(out, std::fabs(value), std::chars_format::scientific);  // subnormal
    m |= std::uint64_t{1} << 52;
    const int q = biased - 1075;  // value = m × 2^q
    // floor(log10(value)) or one less: floor(log2(value)) × log10(2), by a fixed-point factor.
    int e10 = ((q + 52) * 78913) >> 18;
    std::uint64_t d = 0;
    for (int tries = 0;; ++tries) {
        if (tries == 3) return writeFormat(out, std::fabs(value), std::chars_format::scientific);
        // First in double: 10^k is exact for k <= 22, and wherever the digits are kept or the
        // decade is decided the product lies below 2^24 and errs by less than 2e-9; so unless
        // its fraction lies within 1e-8 of a half, it rounds the way the exact value does.
        // Near a half, the exact product decides.
        const int k = 6 - e10;
        bool done = false;
        if (k >= 0 && k <= 22) {
            const double scaled = std::fabs(value) * kPow10[k];
            const double whole = std::floor(scaled);
            const double frac = scaled - whole;
            if (std::fabs(frac - 0.5) > 1e-8) {
                d = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
                done = true;
            }
        }
        if (!done && !scaledDigits(m, q, k, d))
            return writeFormat(out, std::fabs(value), std::chars_format::scientific);
        if (d >= 10000000) {
            ++e10;
        } else if (d < 1000000) {
            --e10;
        } else {
            break;
        }
    }
    const auto digits = static_cast<unsigned>(d);
    const unsigned rest = digits % 1000000;
    *out++ = static_cast<char>('0' + digits / 1000000);
    *out++ = '.';
    out = writeTwoDigits(out, rest / 10000);
    out = writeTwoDigits(out, rest / 100 % 100);
    out = writeTwoDigits(out, rest % 100);
    *out++ = 'e';
    *out++ = e10 < 0 ? '-' : '+';
    const unsigned ae = static_cast<unsigned>(e10 < 0 ? -e10 : e10);
    if (ae >= 100) *out++ = static_cast<char>('0' + ae / 100);
    return writeTwoDigits(out, ae % 100);
}

void appendFormat(std::string& out, double value, std::chars_format fmt) {
    char buf[kMaxNumberText];
    out.append(buf, writeFormat(buf, value, fmt));
}

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

}  // namespace

char* writeD(char* out, long long value) { return std::to_chars(out, out + 24, value).ptr; }
char* writeF(char* out, double value) { return writeFormat(out, value, std::chars_format::fixed); }
char* writeE(char* out, double value) { return writeEFast(out, value); }

void appendD(std::string& out, long long value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void appendF(std::string& out, double value) { appendFormat(out, value, std::chars_format::fixed); }

void appendE(std::string& out, double value) {
    char buf[kMaxNumberText];
    out.append(buf, writeE(buf, value));
}

std::string formatD(long long value) {
    std::string s;
    appendD(s, value);
    return s;
}

std::string formatF(double value) {
    std::string s;
    appendF(s, value);
    return s;
}

std::string formatE(double value) {
    std::string s;
    appendE(s, value);
    return s;
}

std::string formatShortest(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

double parseAtof(std::string_view text) {
    std::string s(text);  // strtod needs a terminated string
    return strtod_l(s.c_str(), nullptr, cLocale());
}

int parseAtoi(std::string_view text) {
    std::string s(text);
    errno = 0;
    long long v = strtoll_l(s.c_str(), nullptr, 10, cLocale());
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace zeprin::internal
