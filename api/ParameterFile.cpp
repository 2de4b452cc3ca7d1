// The parameter list file for programs: the formats' parser, its values as Parameters.
#include <string_view>

#include "api/Errors.h"
#include "formats/ParamFile.h"
#include "platform/FileRead.h"

namespace zeprin {

using namespace internal;
namespace {

// Compares the API's fields with the table's entries from kTextTx1 to the end, in number, name,
// integer or real kind, and default. readParameterFile pairs the two by index alone, so a field
// added or moved on one side only must stop the build.
constexpr bool parameterFieldsFitTheTable() {
    if (std::size(kParameterFields) + kTextTx1 != kParamCount) return false;
    for (std::size_t i = 0; i < std::size(kParameterFields); ++i) {
        const ParamDef& d = kParams[kTextTx1 + i];
        if (std::string_view(kParameterFields[i].name) != d.symbol) return false;
        if ((kParameterFields[i].whole != nullptr) != (d.kind() == kInteger)) return false;
        const Parameters defaults{};
        // An integer default is converted to double for the comparison, which is exact for 32-bit
        // values.
        const double value = kParameterFields[i].whole ? defaults.*kParameterFields[i].whole
                                                       : defaults.*kParameterFields[i].real;
        if (value != d.defaultValue) return false;
    }
    return true;
}
static_assert(parameterFieldsFitTheTable(), "the API's parameters and their defaults follow the parameter table");

}  // namespace

ParameterFile readParameterFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    // One Failure serves both the reading and the parsing, so the path is set once; the kind
    // changes only when the parser finds that the file is no parameter file at all.
    Failure f = Failure::of(FailureKind::ParameterFileRefused);
    f.path = path;
    if (!readWholeFile(path, bytes, reason, kMaxParameterFile)) {
        f.detail = reason;
        throw errorOf(f);
    }
    const auto parsed = parseParameterFile(bytes);
    if (const auto* error = std::get_if<ParamFileError>(&parsed)) {
        if (error->fault == ParamFileError::kNotAParameterFile) f.kind = FailureKind::NotAParameterFile;
        f.detail = error->reason;
        throw errorOf(f);
    }
    const ParameterValues& v = std::get<ParameterValues>(parsed);
    ParameterFile file;
    file.template1 = std::get<std::string>(v[kTextTemp1Path]);
    file.template2 = std::get<std::string>(v[kTextTemp2Path]);
    // The table's parameters after the two paths are the API's, by name and in order.
    for (std::size_t i = 0; i < std::size(kParameterFields); ++i) {
        // This f hides the Failure above. A non-null whole marks an integer field; otherwise real
        // points to the member to fill.
        const Field<Parameters>& f = kParameterFields[i];
        const ParamValue& value = v[kTextTx1 + i];
        if (f.whole) file.parameters.*f.whole = std::get<std::int32_t>(value);
        else file.parameters.*f.real = std::get<double>(value);
    }
    return file;
}

Outcome<ParameterFile> tryReadParameterFile(const std::string& path) noexcept {
    return attempt<ParameterFile>([&] { return readParameterFile(path); });
}

}  // namespace zeprin
