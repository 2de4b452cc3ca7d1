#include "platform/CNumber.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace zeprin {
namespace {

// printf writes inf and nan in lower case, the sign first; to_chars agrees for finite values
// and differs only in how a nan's sign is shown, so the special values are written here.
bool appendSpecial(std::string& out, double value) {
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-nan" : "nan";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

void appendFormat(std::string& out, double value, std::chars_format fmt) {
    if (appendSpecial(out, value)) return;
    char buf[400];  // "%f" of 1.8e308 has 309 digits before the point
    auto res = std::to_chars(buf, buf + sizeof buf, value, fmt, 6);
    out.append(buf, res.ptr);
}

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

}  // namespace

void appendD(std::string& out, long long value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void appendF(std::string& out, double value) { appendFormat(out, value, std::chars_format::fixed); }

void appendE(std::string& out, double value) { appendFormat(out, value, std::chars_format::scientific); }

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

}  // namespace zeprin
