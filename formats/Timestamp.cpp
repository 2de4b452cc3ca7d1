/*
 * Converts between TimePoint and ISO 8601 text. isoTime breaks a time down in the local zone and
 * prints its offset; parseIsoTime walks the text once from left to right with a position that
 * digits() and takes() move forward, and gives nothing at the first part that does not fit.
 * isoTime drops what lies below a millisecond, so a time read back can be slightly earlier than
 * the one written.
 */
#include "formats/Timestamp.h"

#include <cstdio>
#include <ctime>

namespace zeprin::internal {
namespace {

using namespace std::chrono;

// Reads exactly n digits at text[at], moving at past them.
std::optional<int> digits(std::string_view text, std::size_t& at, int n) {
    // On failure at stays where it was. The callers ask for 2 or 4 digits, so v cannot overflow.
    if (at + static_cast<std::size_t>(n) > text.size()) return std::nullopt;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[at + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    at += static_cast<std::size_t>(n);
    return v;
}

bool takes(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::string isoTime(TimePoint time) {
    // floor, unlike a plain cast, rounds times before 1970 downwards too: 1.5 ms before it becomes
    // -2 ms, which leaves 998 ms within its second rather than a negative fraction.
    const auto ms = floor<milliseconds>(time);
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(ms));
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return {};
    const int offset = static_cast<int>(local.tm_gmtoff / 60) % (24 * 60);  // minutes east of UTC
    // The sign is printed on its own because the hours of an offset of -30 minutes come out as 0
    // and would lose it. An offset of -210 gives -03:30.
    const int absOffset = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>((ms - floor<std::chrono::seconds>(ms)).count()), offset < 0 ? '-' : '+',
                  absOffset / 60, absOffset % 60);
    return text;
}

std::optional<TimePoint> parseIsoTime(std::string_view text) {
    std::size_t at = 0;
    const auto y = digits(text, at, 4);
    if (!y || !takes(text, at, '-')) return std::nullopt;
    const auto mo = digits(text, at, 2);
    if (!mo || !takes(text, at, '-')) return std::nullopt;
    const auto d = digits(text, at, 2);
    if (!d) return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // digits() checks only the form; this refuses days such as 2023-02-29.
    if (!date.ok()) return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    nanoseconds fraction{0};
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        ++at;
        const auto h = digits(text, at, 2);
        if (!h || !takes(text, at, ':')) return std::nullopt;
        const auto mi = digits(text, at, 2);
        if (!mi || *h > 23 || *mi > 59) return std::nullopt;
        hour = *h;
        minute = *mi;
        if (takes(text, at, ':')) {
            const auto s = digits(text, at, 2);
            if (!s || *s > 59) return std::nullopt;
            second = *s;
            if (takes(text, at, '.') || takes(text, at, ',')) {
                // The first digit counts 100000000 ns and each next one a tenth of that, so .345
                // gives 345000000. After nine digits scale is 0 and further ones are read without
                // effect.
                long long ns = 0, scale = 100000000;
                const std::size_t from = at;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    ns += (text[at++] - '0') * scale;
                    scale /= 10;
                }
                if (at == from) return std::nullopt;
                fraction = nanoseconds(ns);
            }
        }
    }

    // The clock counts nanoseconds in 64 bits, from 1677-09-22 to 2262-04-11. A time it cannot
    // hold is none, never a count that wraps around.
    const auto holds = [](sys_seconds t) {
        // The second kept free at each end leaves room for the fraction, which is added after this
        // check.
        return t > floor<seconds>(system_clock::time_point::min()) + seconds(1) &&
               t < floor<seconds>(system_clock::time_point::max()) - seconds(1);
    };
    if (at == text.size()) {  // local time
        std::tm local{};
        local.tm_year = *y - 1900;
        local.tm_mon = *mo - 1;
        local.tm_mday = *d;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // With -1, mktime works out from the time zone whether summer time applies.
        local.tm_isdst = -1;
        const std::time_t t = std::mktime(&local);
        if (!holds(sys_seconds(seconds(t)))) return std::nullopt;
        return time_point_cast<system_clock::duration>(system_clock::from_time_t(t) + fraction);
    }
    minutes offset{0};
    if (!takes(text, at, 'Z')) {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
        const bool west = text[at++] == '-';
        const auto oh = digits(text, at, 2);
        if (!oh) return std::nullopt;
        int om = 0;
        // The minutes and their colon are optional, but a colon with no minutes after it fails.
        if (at < text.size()) {
            takes(text, at, ':');
            const auto m = digits(text, at, 2);
            if (!m) return std::nullopt;
            om = *m;
        }
        if (*oh > 23 || om > 59) return std::nullopt;
        offset = minutes((*oh * 60 + om) * (west ? -1 : 1));
    }
    if (at != text.size()) return std::nullopt;
    // An offset east of UTC is subtracted: 13:45 at +09:00 is 04:45 UTC. The sum stays in whole
    // seconds so that it can be range-checked before it is converted to the clock's finer unit.
    const sys_seconds t = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - offset;
    if (!holds(t)) return std::nullopt;
    return time_point_cast<system_clock::duration>(t + fraction);
}

}  // namespace zeprin::internal
