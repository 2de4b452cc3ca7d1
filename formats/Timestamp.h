// Times in the results and in the options that choose results by them: ISO 8601 with the
// local UTC offset, to the millisecond ("2024-05-01T13:45:12.345+09:00").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zeprin::internal {

using TimePoint = std::chrono::system_clock::time_point;

// The time in the local time zone with its offset from UTC, to the millisecond.
std::string isoTime(TimePoint time);

// Reads "YYYY-MM-DD", optionally followed by "T" (or a space) and "HH:MM", ":SS" and a
// fraction of a second, and by "Z" or an offset "+HH:MM", "+HHMM" or "+HH" (or "-"). A time
// without an offset is local time; a date alone is its midnight. Nothing else is taken: no
// blanks around it, no field out of its range, no time that the system clock cannot hold
// (it holds 1677-09-22 to 2262-04-11).
std::optional<TimePoint> parseIsoTime(std::string_view text);

}  // namespace zeprin::internal
