// What one result looks like in each output: a readable line, a JSON object per line, or a
// CSV row (RFC 4180, UTF-8 with a byte-order mark so spreadsheets on Japanese desktops take
// it as UTF-8, CR LF line ends, the JSON keys as columns, a "warning" and an "error" column).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ImageResult.h"

namespace zeprin::internal {

enum class OutputFormat { Plain, Json, Csv };

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Limits for |DX2| and |DY2|, in µm.
struct Tolerance {
    double dx = 0;
    double dy = 0;
};

// "DX,DY": two finite numbers of 0 or more.
std::optional<Tolerance> parseTolerance(std::string_view text);

// "NG" when |DX2| > dx or |DY2| > dy (or either is no number), else "OK"; nothing on error.
void judge(ImageResult& result, const Tolerance& tolerance);

// One CSV field: quoted, with its quotes doubled, when it holds a comma, a quote, CR or LF.
std::string csvField(std::string_view text);

// A file name (or a message naming one) as valid UTF-8 text, for every output: valid UTF-8 is
// kept as it is, and each byte that is not part of a valid UTF-8 sequence becomes the four
// characters \xHH (two upper-case hexadecimal digits). So that no name can be mistaken for
// another, a run of backslashes that such a \xHH would follow, or that stands before an "x"
// and two hexadecimal digits in the name itself, is written doubled; names without either are
// written unchanged. bytesOfText reverses it: in a run of n backslashes followed by "x" and two
// hexadecimal digits (either case), each pair stands for one backslash and, when n is odd, the
// last one and the three characters after it for the byte HH. Any other text is kept.
std::string textOfBytes(std::string_view bytes);
std::string bytesOfText(std::string_view text);

// A CSV text cell that spreadsheets will not take for a formula: a text starting with "=",
// "+", "-", "@", a tab or CR, after any number of apostrophes, gets one apostrophe in front.
// csvTextOfCell takes exactly one such apostrophe off again, so every text reads back as
// written. Numbers are never written through these.
std::string csvCellOfText(std::string_view text);
std::string csvTextOfCell(std::string_view cell);

class ResultFormatter {
public:
    // precise: the precise mode's uncertainties get CSV columns ("uncertainty.Xc1", ...).
    // timed: each result carries its time (JSON and CSV); warningColumn: CSV has the "warning"
    // column. Both are false only to go on with a CSV log written without that column.
    ResultFormatter(OutputFormat format, bool judged, bool precise = false, bool timed = true,
                    bool warningColumn = true);

    OutputFormat format() const { return m_format; }
    // Whole numbers from the pictures' source (ImageResult::source) under these keys: JSON
    // members and CSV columns after "image" and "time", on error rows too.
    void setSourceColumns(const std::vector<std::string>& keys);
    // The CSV columns: "image", "time" when timed, the result keys, the uncertainties when
    // precise, "judgement" when judged, "warning", "error".
    const std::vector<std::string>& columns() const { return m_columns; }
    // What a new output starts with: the byte-order mark and the header row for CSV, else "".
    std::string header() const;
    // The text for one result, line end included; "" for an error in the readable format,
    // where errors go to standard error only.
    std::string record(const ImageResult& result) const;

private:
    OutputFormat m_format;
    bool m_judged;
    bool m_precise;
    bool m_timed;
    bool m_warningColumn;
    std::vector<std::string> m_columns;
    std::vector<std::string> m_source;
};

}  // namespace zeprin::internal
