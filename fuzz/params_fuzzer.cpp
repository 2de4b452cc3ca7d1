// The parameter list file's parse on arbitrary bytes. Besides the sanitizers' findings, a run
// stops when a parse breaks the reader's rules: the grid keeps its cells' bounds, a refused
// file gives its reason, a loaded one gives each value of its parameter's kind, read from its
// cell, with finite reals, and what was loaded survives a save and a second parse (real values
// to the six decimals the file keeps).
#include <cmath>
#include <cstring>
#include <span>
#include <variant>

#include "fuzz/FuzzSupport.h"
#include "formats/ParamFile.h"
#include "formats/ParamGrid.h"
#include "formats/ParamTable.h"
#include "platform/CNumber.h"
#include "platform/TextCodec.h"

namespace {

using namespace zeprin;
using namespace zeprin::internal;

// Equal bit for bit, so that -0 and 0 differ and a nan would never pass.
bool identical(const ParameterValues& a, const ParameterValues& b) {
    for (std::size_t i = 0; i < kParamCount; ++i) {
        if (a[i].index() != b[i].index()) return false;
        if (const double* x = std::get_if<double>(&a[i])) {
            const double y = std::get<double>(b[i]);
            if (std::memcmp(x, &y, sizeof y) != 0) return false;
        } else if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The grid alone: every cell is reachable and holds at most 99 bytes, but the path cells.
    const ParamGrid grid(reinterpret_cast<const char*>(data), size);
    for (int row = 0; row < ParamGrid::kRows; ++row)
        for (int col = 0; col < ParamGrid::kColumns; ++col) {
            const std::string cell = grid.cell(row, col);
            FUZZ_CHECK(cell.size() <= ParamGrid::kCellText || ParamGrid::isPathCell(row, col));
            FUZZ_CHECK(cell.find('\0') == std::string::npos);
            if (col == kValueColumn) {
                std::string text;
                appendF(text, parseAtof(cell));
                appendE(text, parseAtof(cell));
                appendD(text, parseAtoi(cell));
            }
        }

    const auto parsed = parseParameterFile(std::span(data, size));
    if (const auto* error = std::get_if<ParamFileError>(&parsed)) {
        FUZZ_CHECK((error->fault == ParamFileError::kNotAParameterFile) == (grid.cell(0, 0) != "ZEPRIN"));
        FUZZ_CHECK(error->reason.empty() == (error->fault == ParamFileError::kNotAParameterFile));
        return 0;
    }
    const ParameterValues& loaded = std::get<ParameterValues>(parsed);
    for (std::size_t i = 0; i < kParamCount; ++i) {
        const ParamDef& p = kParams[i];
        FUZZ_CHECK(loaded[i].index() == p.kind());
        const std::string cell = grid.cell(p.fileRow, p.fileColumn());
        switch (p.kind()) {
            case kPath: FUZZ_CHECK(std::get<std::string>(loaded[i]) == cp932ToUtf8(cell)); break;
            case kReal: {
                const double v = std::get<double>(loaded[i]), read = parseAtof(cell);
                FUZZ_CHECK(std::isfinite(v) && std::memcmp(&v, &read, sizeof v) == 0);
                break;
            }
            case kInteger: FUZZ_CHECK(std::get<std::int32_t>(loaded[i]) == parseAtoi(cell)); break;
        }
    }

    // Save and parse again: the same parameters, reals as "%f" left them.
    const auto saved = utf8ToCp932(parameterFileText(loaded));
    FUZZ_CHECK(saved.has_value());
    const auto again =
        parseParameterFile(std::span(reinterpret_cast<const std::uint8_t*>(saved->data()), saved->size()));
    FUZZ_CHECK(std::holds_alternative<ParameterValues>(again));
    ParameterValues expected = loaded;
    for (ParamValue& value : expected)
        if (double* v = std::get_if<double>(&value)) {
            // A value whose "%f" text is longer than a cell (about 1e92 and more) keeps its
            // first 99 bytes only.
            *v = parseAtof(formatF(*v).substr(0, ParamGrid::kCellText));
        }
    FUZZ_CHECK(identical(std::get<ParameterValues>(again), expected));
    return 0;
}
