/*
 * Turns an ImageResult into the text of one output record and holds the reversible encodings that
 * text needs. judge() has to run before record() for the judgement to appear. CSV text cells pass
 * through textOfBytes, csvCellOfText and csvField in that order, so a reader has to undo them in
 * reverse. Rows match the header only while record() follows the same flags and key lists as the
 * constructor and setSourceColumns.
 */
#include "formats/ResultFormat.h"

#include <charconv>
#include <cmath>
#include <string>

#include "formats/Json.h"
#include "formats/Timestamp.h"
#include "platform/CNumber.h"

namespace zeprin::internal {
namespace {

// from_chars takes neither leading blanks nor a plus sign, and the end check refuses anything left
// over, so "1.5um" gives nothing. It does read "inf" and "nan", which isfinite then turns away.
std::optional<double> parseLimit(std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

std::string numberText(const ResultValue& v) {
    return v.integer ? formatD(static_cast<long long>(v.value)) : formatShortest(v.value);
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Only for characters isHex accepts. Setting bit 0x20 folds upper case to lower, so 'B' becomes
// 'b' and gives 1 + 10 = 11.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// "x" and two hexadecimal digits at text[at].
bool hexEscapeAt(std::string_view text, std::size_t at) {
    return at + 2 < text.size() && text[at] == 'x' && isHex(text[at + 1]) && isHex(text[at + 2]);
}

// Starts with "=", "+", "-", "@", a tab or CR after any number of apostrophes.
bool formulaLike(std::string_view text) {
    // Apostrophes are skipped so that a text that already has one before "=" gets another;
    // otherwise csvTextOfCell would take off one that belongs to the text. A text of apostrophes
    // alone is no formula.
    const std::size_t at = text.find_first_not_of('\'');
    return at != std::string_view::npos && std::string_view("=+-@\t\r").find(text[at]) != std::string_view::npos;
}

// A text cell of a result row: valid UTF-8, never read as a formula, quoted where needed.
std::string csvText(std::string_view text) { return csvField(csvCellOfText(textOfBytes(text))); }

double uncertaintyOf(const ImageResult& r, std::string_view key) {
    for (const ResultValue& v : r.uncertainty)
        if (key == v.key) return v.value;
    return std::nan("");
}

std::string timeText(const ImageResult& r) { return r.time == TimePoint{} ? std::string() : isoTime(r.time); }

}  // namespace

std::optional<Tolerance> parseTolerance(std::string_view text) {
    // Splits at the first comma; a second one stays in the dy part and makes parseLimit refuse it.
    // "0.5,0.3" gives dx 0.5 and dy 0.3.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto dx = parseLimit(text.substr(0, comma));
    const auto dy = parseLimit(text.substr(comma + 1));
    if (!dx || !dy) return std::nullopt;
    return Tolerance{*dx, *dy};
}

void judge(ImageResult& result, const Tolerance& tolerance) {
    if (!result.measured()) return;
    // Written so that a displacement that is no number fails the test.
    const bool ok = std::fabs(result.value("DX2")) <= tolerance.dx && std::fabs(result.value("DY2")) <= tolerance.dy;
    result.judgement = ok ? "OK" : "NG";
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string textOfBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\\') {
            std::size_t end = i;
            while (end < bytes.size() && bytes[end] == '\\') ++end;
            // The run is doubled only where bytesOfText would otherwise misread it: before a byte
            // about to be escaped, or before a literal x and two hexadecimal digits. One backslash
            // followed by the byte FF becomes two plus the escape's own, three in all before xFF.
            // At the end of the text nothing follows, so the run is kept.
            const bool doubled = end < bytes.size() && (utf8SequenceLength(bytes, end) == 0 || hexEscapeAt(bytes, end));
            out.append((end - i) * (doubled ? 2 : 1), '\\');
            i = end;
        } else if (const std::size_t len = utf8SequenceLength(bytes, i)) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            const auto b = static_cast<unsigned char>(bytes[i++]);
            out += "\\x";
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
    }
    return out;
}

std::string bytesOfText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] == '\\') ++end;
        const std::size_t run = end - i;
        if (!hexEscapeAt(text, end)) {
            out.append(run, '\\');
            i = end;
            continue;
        }
        // Three backslashes before xFF give one backslash and the byte FF; two before x41 give one
        // backslash and the plain text x41.
        out.append(run / 2, '\\');
        if (run % 2) out += static_cast<char>(hexValue(text[end + 1]) * 16 + hexValue(text[end + 2]));
        else out.append(text.substr(end, 3));
        i = end + 3;
    }
    return out;
}

std::string csvCellOfText(std::string_view text) {
    return formulaLike(text) ? "'" + std::string(text) : std::string(text);
}

std::string csvTextOfCell(std::string_view cell) {
    // The rest must still look like a formula: '=1 loses its apostrophe, while 'abc was never
    // given one and stays as it is.
    if (!cell.empty() && cell[0] == '\'' && formulaLike(cell.substr(1))) cell.remove_prefix(1);
    return std::string(cell);
}

// m_columns is filled in the order in which record() writes the CSV cells. A column added in one
// place has to be added in the other, or later cells move under the wrong heading.
ResultFormatter::ResultFormatter(OutputFormat format, bool judged, bool precise, bool timed, bool warningColumn)
    : m_format(format), m_judged(judged), m_precise(precise), m_timed(timed), m_warningColumn(warningColumn) {
    m_columns.push_back("image");
    if (timed) m_columns.push_back("time");
    for (const char* k : resultKeys()) m_columns.push_back(k);
    if (precise)
        for (const char* k : uncertaintyKeys()) m_columns.push_back(std::string("uncertainty.") + k);
    if (judged) m_columns.push_back("judgement");
    if (warningColumn) m_columns.push_back("warning");
    m_columns.push_back("error");
}

void ResultFormatter::setSourceColumns(const std::vector<std::string>& keys) {
    const std::ptrdiff_t first = m_timed ? 2 : 1;  // after "image" and "time"
    // The old m_source still tells how many columns to take out, so it is replaced only after the
    // erase. Calling this again therefore swaps the keys instead of adding to them.
    m_columns.erase(m_columns.begin() + first, m_columns.begin() + first + static_cast<std::ptrdiff_t>(m_source.size()));
    m_source = keys;
    m_columns.insert(m_columns.begin() + first, keys.begin(), keys.end());
}

std::string ResultFormatter::header() const {
    if (m_format != OutputFormat::Csv) return {};
    std::string s(kUtf8Bom);
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (i) s += ',';
        s += csvField(m_columns[i]);
    }
    return s + "\r\n";
}

std::string ResultFormatter::record(const ImageResult& r) const {
    switch (m_format) {
        case OutputFormat::Plain: {
            if (!r.measured()) return {};
            std::string s = textOfBytes(r.image) + ": DX2=" + formatF(r.value("DX2")) + "μm  DY2=" + formatF(r.value("DY2")) +
                            "μm  (Xc1=" + formatF(r.value("Xc1")) + " Yc1=" + formatF(r.value("Yc1")) +
                            " Xc2=" + formatF(r.value("Xc2")) + " Yc2=" + formatF(r.value("Yc2")) + ")" +
                            "  score1=" + formatF(r.value("score1")) + " score2=" + formatF(r.value("score2"));
            if (!r.uncertainty.empty())
                s += "  u(DX2)=" + formatF(uncertaintyOf(r, "DX2")) + "μm u(DY2)=" + formatF(uncertaintyOf(r, "DY2")) +
                     "μm";
            if (!r.judgement.empty()) s += "  " + r.judgement;
            return s + "\n";
        }
        case OutputFormat::Json: {
            JsonObject j;
            j.addString("image", textOfBytes(r.image));
            if (m_timed && r.time != TimePoint{}) j.addString("time", timeText(r));
            // Members come out in the order of m_source, and a key the result lacks is left out,
            // while a CSV row keeps an empty cell for it. This stands before the error return so
            // that failed images carry the numbers too.
            for (const std::string& k : m_source)
                for (const SourceValue& v : r.source)
                    if (k == v.key) j.add(k, std::to_string(v.value));
            if (!r.measured()) {
                j.addString("error", textOfBytes(r.error));
                return j.str() + "\n";
            }
            for (const ResultValue& v : r.values) j.add(v.key, numberText(v));
            // JSON goes by what the result holds, not by m_precise or m_judged, which only fix the
            // CSV columns.
            if (!r.uncertainty.empty()) {
                JsonObject u;
                for (const ResultValue& v : r.uncertainty) u.add(v.key, numberText(v));
                j.add("uncertainty", u.str());
            }
            if (!r.judgement.empty()) j.addString("judgement", r.judgement);
            if (!r.warning.empty()) j.addString("warning", r.warning);
            return j.str() + "\n";
        }
        case OutputFormat::Csv: {
            std::string s = csvText(r.image);
            if (m_timed) s += "," + timeText(r);
            for (const std::string& k : m_source) {
                s += ',';
                for (const SourceValue& v : r.source)
                    if (k == v.key) s += std::to_string(v.value);
            }
            // The comma goes in before the lookup, so an image without values still fills its
            // columns with empty cells and the error lands in the last one.
            for (const char* k : resultKeys()) {
                s += ',';
                for (const ResultValue& v : r.values)
                    if (std::string_view(k) == v.key) s += numberText(v);
            }
            if (m_precise)
                for (const char* k : uncertaintyKeys()) {
                    s += ',';
                    for (const ResultValue& v : r.uncertainty)
                        if (std::string_view(k) == v.key) s += numberText(v);
                }
            if (m_judged) s += "," + csvText(r.judgement);
            if (m_warningColumn) s += "," + csvText(r.warning);
            return s + "," + csvText(r.measured() ? std::string() : r.error) + "\r\n";
        }
    }
    return {};
}

}  // namespace zeprin::internal
