// The parameter list file: the fourteen parameters as 17 tab-separated Shift-JIS lines with
// CR LF line ends, and the reader that takes each value from a fixed row and column.
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "formats/ParamFile.h"
#include "formats/ParamGrid.h"
#include "platform/AtomicFile.h"
#include "platform/CNumber.h"
#include "platform/FileRead.h"
#include "platform/TextCodec.h"
#include "formats/Messages.h"

namespace zeprin::internal {
namespace {

// The lines above the parameters; the reader knows a parameter list file by the first.
constexpr const char* kFileHead[] = {"ZEPRIN", "設定パラメータリスト"};
constexpr const char* kHeadings = "No\t記号\t単位\t値\tパラメータ名称（備考）";
static_assert(kParams[0].fileRow == static_cast<int>(std::size(kFileHead)) && kParams[0].kind() == kPath);

}  // namespace

// The file's text in UTF-8, exactly as written (converted to Shift-JIS at the boundary).
std::string parameterFileText(const ParameterValues& values) {
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    for (const char* head : kFileHead) line(head);
    for (std::size_t i = 0; i < kParamCount; ++i) {
        const ParamDef& p = kParams[i];
        if (p.kind() == kPath) {
            line(std::string(p.fileSymbol) + "\t\t" + valueText(values[i]));
            continue;
        }
        if (p.fileRow == kHeadingRow + 1) line(kHeadings);
        line(formatD(p.fileNumber()) + "\t" + p.fileSymbol + "\t" + p.fileType + "\t" + valueText(values[i]) + "\t" +
             p.fileRemark);
    }
    return t;
}

std::variant<ParameterValues, ParamFileError> parseParameterFile(std::span<const std::uint8_t> bytes) {
    const ParamGrid grid(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (grid.cell(0, 0) != kFileHead[0]) return ParamFileError{ParamFileError::kNotAParameterFile, {}};
    ParameterValues values;
    for (std::size_t i = 0; i < kParamCount; ++i) {
        const ParamDef& p = kParams[i];
        const std::string text = grid.cell(p.fileRow, p.fileColumn());
        switch (p.kind()) {
            case kPath: {
                auto path = cp932ToUtf8(text);
                if (!path)
                    return ParamFileError{ParamFileError::kPathNotShiftJis,
                                          "テンプレートのパスがシフトJISの文字として読めません"};
                values[i] = std::move(*path);
                break;
            }
            case kReal: {
                // The C library reads "inf", "nan" and numbers beyond the double range (1e309)
                // as values that no measurement or drawing can use.
                const double value = parseAtof(text);
                if (!std::isfinite(value)) {
                    const auto shown = cp932ToUtf8(text);
                    return ParamFileError{ParamFileError::kValueNotFinite,
                                          std::string(p.fileSymbol) + "（" + std::to_string(p.fileRow + 1) + " 行目）の値" +
                                              (shown ? "「" + *shown + "」" : std::string()) + "は有限の数ではありません"};
                }
                values[i] = value;
                break;
            }
            case kInteger: values[i] = std::int32_t{parseAtoi(text)}; break;
        }
    }
    return values;
}

std::string parameterFileMessage(const ParamFileError& error, const std::string& path) {
    return error.fault == ParamFileError::kNotAParameterFile ? msg::kWrongFileType
                                                             : msg::cannotReadParameters(path, error.reason);
}

}  // namespace zeprin::internal
