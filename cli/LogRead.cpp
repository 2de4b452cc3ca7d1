/*
 * Turns the text of a result log back into entries, whichever of the two forms it was written in.
 * The first character that is not blank decides: a brace sends the text through the line-by-line
 * JSON path, anything else through the CSV splitter and a search of its header for known columns.
 * Both paths fill the same log, and one bad line or row is counted and passed over instead of
 * ending the reading. Numbers that are absent or unusable stay NaN, and for measured results a
 * separate mark tells a missing value from a wrong one.
 */
#include "cli/LogRead.h"

#include <charconv>
#include <cmath>

#include "formats/Json.h"
#include "platform/FileRead.h"

namespace zeprin::internal {
namespace {

// NaN compares unequal even to itself, so a value must be tested with std::isnan, not with ==.
constexpr double kNone = NAN;

// The whole text must be the number: "1.5" gives 1.5, while "1.5mm", " 1.5", an empty text and a
// number too large for a double all give NaN.
double numberOf(std::string_view text) {
    double v = kNone;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return kNone;
    return v;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Only the first fault is named; later ones just raise the count. Callers therefore report faults
// in the order of the text.
void unreadable(LogContents& log, std::string what) {
    if (log.unreadable++ == 0) log.firstUnreadable = std::move(what);
}

// What is wrong with a value that should be a number: empty when it is one or null.
std::string jsonFault(const char* name, const JsonMember& m) {
    if (m.kind == JsonMember::Kind::Number || (m.kind == JsonMember::Kind::Other && m.text == "null")) return {};
    return std::string(name) + " is no number (" + (m.kind == JsonMember::Kind::String ? jsonString(m.text) : m.text) +
           ")";
}

// The members are gathered first and judged afterwards, because an "error" member may stand after
// the figures and decides whether a missing figure counts.
void parseJsonLines(std::string_view text, LogContents& log) {
    std::vector<JsonMember> members;
    std::size_t lineNo = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // For a last line without a line end this goes one past the size, which ends the loop.
        // Blank lines still count, so the numbers given are those an editor shows.
        at = end + 1;
        ++lineNo;
        if (blank(line)) continue;
        if (!parseJsonObject(line, members)) {
            unreadable(log, "line " + std::to_string(lineNo));
            continue;
        }
        LogEntry e{{}, {}, {}, kNone, kNone, kNone, kNone, "line " + std::to_string(lineNo), {}, {}, {}};
        bool named = false;
        // These point into members, so they hold only until the next line is parsed into it. When
        // a key is repeated, the last one counts.
        const JsonMember* values[4] = {};
        for (const JsonMember& m : members) {
            if (m.kind == JsonMember::Kind::String) {
                if (m.key == "image") {
                    e.image = bytesOfText(m.text);
                    named = true;
                } else if (m.key == "error") {
                    // An empty error text still means a failure. It is given a word, since
                    // measured() takes an empty error for success.
                    e.error = m.text.empty() ? "error" : bytesOfText(m.text);
                } else if (m.key == "judgement") {
                    e.judgement = m.text;
                } else if (m.key == "time") {
                    e.time = m.text;
                }
            }
            for (int v = 0; v < 4; ++v)
                if (m.key == kLogValueNames[v]) values[v] = &m;
        }
        if (!named) {
            unreadable(log, "line " + std::to_string(lineNo));
            continue;
        }
        double* numbers[4] = {&e.dx2, &e.dy2, &e.x, &e.y};
        for (int v = 0; v < 4; ++v) {
            if (values[v] && values[v]->kind == JsonMember::Kind::Number) *numbers[v] = values[v]->number;
            // A failed result need not have figures, so nothing is marked as missing or wrong for
            // it; a number it does have is kept all the same.
            if (!e.measured()) continue;
            if (!values[v]) e.missing[v] = true;
            else e.wrong[v] = jsonFault(kLogValueNames[v], *values[v]);
        }
        log.entries.push_back(std::move(e));
    }
}

// Fails only when there is no header or no "image" column. Rows that do not fit the header are
// counted as unreadable, and the others are still read.
bool parseCsvLog(std::string_view text, LogContents& log, std::string& why) {
    std::vector<std::vector<std::string>> rows;
    const bool closed = parseCsv(text, rows);
    if (rows.empty()) {
        why = "no CSV header";
        return false;
    }
    log.columns = rows.front();
    // -1 stands for a column the header does not have.
    int image = -1, error = -1, judgement = -1, dx2 = -1, dy2 = -1, x = -1, y = -1, time = -1;
    for (std::size_t c = 0; c < log.columns.size(); ++c) {
        const std::string& n = log.columns[c];
        int* slot = n == "image" ? &image : n == "error" ? &error : n == "judgement" ? &judgement : n == "DX2" ? &dx2
                  : n == "DY2" ? &dy2 : n == "X" ? &x : n == "Y" ? &y : n == "time" ? &time : nullptr;
        // The first of two columns with the same name is used.
        if (slot && *slot < 0) *slot = static_cast<int>(c);
    }
    if (image < 0) {
        why = "neither JSON Lines nor CSV with an \"image\" column";
        return false;
    }
    auto cell = [](const std::vector<std::string>& row, int c) -> std::string_view {
        return c < 0 ? std::string_view() : std::string_view(row[static_cast<std::size_t>(c)]);
    };
    // Row numbers start at 1 with the header, so the first result is "row 2". They can differ from
    // line numbers, because a quoted field may hold line ends.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.size() == 1 && row[0].empty()) continue;  // a blank line
        // This check is what lets cell() index the row by a header column without looking at the
        // row's length.
        if (row.size() != log.columns.size()) {
            unreadable(log, "row " + std::to_string(r + 1));
            continue;
        }
        const std::string err = csvTextOfCell(cell(row, error));
        LogEntry e{bytesOfText(csvTextOfCell(cell(row, image))), err.empty() ? err : bytesOfText(err),
                   csvTextOfCell(cell(row, judgement)), kNone, kNone, kNone, kNone, "row " + std::to_string(r + 1), {}, {},
                   std::string(cell(row, time))};
        const int columns[4] = {dx2, dy2, x, y};
        double* numbers[4] = {&e.dx2, &e.dy2, &e.x, &e.y};
        for (int v = 0; v < 4; ++v) {
            if (columns[v] < 0) continue;
            const std::string_view text = cell(row, columns[v]);
            *numbers[v] = numberOf(text);
            // An empty cell is marked missing, "null" is neither missing nor wrong, and "abc" is
            // wrong.
            if (!e.measured() || !std::isnan(*numbers[v]) || text == "null") continue;
            if (text.empty()) e.missing[v] = true;
            else e.wrong[v] = std::string(kLogValueNames[v]) + " is no number (\"" + std::string(text) + "\")";
        }
        log.entries.push_back(std::move(e));
    }
    // parseCsv does not hand over the row with the open quote, so it is the one after the last in
    // rows: with a header and two results read, it is row 4.
    if (!closed) unreadable(log, "row " + std::to_string(rows.size() + 1) + " (a quote left open)");
    return true;
}

}  // namespace

// A small state machine over the bytes. For example, "a ""b"", c",d gives the two fields a "b", c
// and d.
bool parseCsv(std::string_view text, std::vector<std::vector<std::string>>& rows) {
    rows.clear();
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;  // inside a quoted field
    std::size_t i = 0;
    auto endRow = [&] {
        row.push_back(std::move(field));
        field.clear();
        rows.push_back(std::move(row));
        row.clear();
    };
    while (i < text.size()) {
        const char c = text[i++];
        if (quoted) {
            if (c != '"') field += c;
            else if (i < text.size() && text[i] == '"') {
                // A doubled quote inside quotes stands for one quote; the second is stepped over
                // so that it does not close the field.
                field += '"';
                ++i;
            } else quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            endRow();
        } else if (c == '\r' && i < text.size() && text[i] == '\n') {
            // CR ends a row only together with LF; a CR alone is kept as part of the field.
            ++i;
            endRow();
        } else {
            field += c;
        }
    }
    if (quoted) return false;
    // Takes in a last row without a line end. After a final line end both are empty, so no extra
    // row appears; a text ending in "a," still gives the fields a and an empty one.
    if (!field.empty() || !row.empty()) endRow();
    return true;
}

bool parseLog(std::string_view text, LogContents& log, std::string& why) {
    // Starting afresh keeps entries and counts of an earlier log out of this one.
    log = LogContents{};
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    log.endsWithLineEnd = text.empty() || text.back() == '\n';
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return true;
    log.blank = false;
    if (text[first] == '{') {
        log.format = OutputFormat::Json;
        parseJsonLines(text, log);
        return true;
    }
    log.format = OutputFormat::Csv;
    return parseCsvLog(text, log, why);
}

bool readLog(const std::string& path, LogContents& log, std::string& why) {
    std::vector<std::uint8_t> bytes;
    // The 64-bit type is needed for the shift: 1 << 32 does not fit an int.
    if (!readWholeFile(path, bytes, why, std::uint64_t{1} << 32)) return false;
    return parseLog(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), log, why);
}

}  // namespace zeprin::internal
