// The parameter list file: its text as the writer lays it out (UTF-8; Shift-JIS on disk), and
// the reading of its bytes into the fourteen values, apart from asking for the file and storing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "formats/ParamTable.h"

namespace zeprin::internal {

// Files larger than this are not taken for parameter list files.
inline constexpr std::uint64_t kMaxParameterFile = std::uint64_t{64} << 20;

std::string parameterFileText(const ParameterValues& values);

// Why a file's bytes give no parameters.
struct ParamFileError {
    enum Fault {
        kNotAParameterFile,  // its first cell is not "ZEPRIN"
        kPathNotShiftJis,
        kValueNotFinite,  // a real reads as inf or nan; the C library reads "1e309" so, too
    } fault;
    std::string reason;  // what the message says after the file's path; empty for kNotAParameterFile
};

// The values the file's cells give, each from its fixed row and column; the first fault in the
// table's order otherwise.
std::variant<ParameterValues, ParamFileError> parseParameterFile(std::span<const std::uint8_t> bytes);

// The message that tells the operator why the file at path was not read.
std::string parameterFileMessage(const ParamFileError& error, const std::string& path);

}  // namespace zeprin::internal
