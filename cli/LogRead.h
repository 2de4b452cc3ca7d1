// Reading back the results that measure and watch write (JSON Lines or CSV, told apart by
// content), for the statistics, the charts and a watcher that restarts on its own log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/ResultFormat.h"

namespace zeprin::internal {

// The figures of a result that the statistics and the charts use, in this order.
enum class LogValue { DX2, DY2, X, Y };
inline constexpr const char* kLogValueNames[] = {"DX2", "DY2", "X", "Y"};

struct LogEntry {
    std::string image;      // the bytes of the name, as they were before the log's escapes
    std::string error;      // empty when the image was measured
    std::string judgement;  // "OK", "NG" or empty
    double dx2, dy2, x, y;  // NaN when absent or written as no number (null)
    std::string at;         // where it stands: "line 3" (JSON Lines) or "row 3" (CSV)
    // For each LogValue of a measured result: absent (no such member, an empty cell), or what
    // is wrong with it when it is neither a number nor null (no number): "DX2 is no number
    // (\"abc\")". A CSV log without the column is told by LogContents::columns alone.
    bool missing[4] = {};
    std::string wrong[4];
    std::string time;  // as written; empty when the result has none


    bool measured() const { return error.empty(); }
    bool lacks(LogValue v) const { return missing[static_cast<int>(v)]; }
    const std::string& wrongValue(LogValue v) const { return wrong[static_cast<int>(v)]; }
};

struct LogContents {
    bool blank = true;                         // nothing but blanks (or a byte-order mark)
    OutputFormat format = OutputFormat::Json;  // Json or Csv; Json for a blank log
    std::vector<std::string> columns;          // the CSV header's columns
    std::vector<LogEntry> entries;
    std::size_t unreadable = 0;  // lines (rows) that are no result; the first is named below
    std::string firstUnreadable;
    bool endsWithLineEnd = true;  // false when the last line was cut short
};

// Splits CSV text (after any byte-order mark) into rows of fields; quoted fields may hold
// commas, doubled quotes and line ends. Rows end with CR LF or LF. false when a quote is left
// open at the end.
bool parseCsv(std::string_view text, std::vector<std::vector<std::string>>& rows);

// Reads a log from its text; false with why when it is neither JSON Lines nor CSV with an
// "image" column.
bool parseLog(std::string_view text, LogContents& log, std::string& why);

// Reads a log file; false with why when it cannot be read or parsed.
bool readLog(const std::string& path, LogContents& log, std::string& why);

}  // namespace zeprin::internal
