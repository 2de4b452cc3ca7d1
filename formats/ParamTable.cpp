/*
 * Supplies the starting values and the printed form of the parameters, both chosen by kind.
 */
#include "formats/ParamTable.h"


#include "platform/CNumber.h"

namespace zeprin::internal {

ParameterValues defaultParameterValues() {
    ParameterValues values;
    for (std::size_t i = 0; i < kParamCount; ++i) {
        switch (kParams[i].kind()) {
            case kPath: values[i] = std::string(); break;
            case kReal: values[i] = kParams[i].defaultValue; break;
            // The cast selects the variant's integer alternative; a plain double would be stored
            // as a real, and valueText() would then print it with decimals.
            case kInteger: values[i] = static_cast<std::int32_t>(kParams[i].defaultValue); break;
        }
    }
    return values;
}

std::string valueText(const ParamValue& value) {
    switch (value.index()) {
        case kReal: return formatF(std::get<double>(value));
        case kInteger: return formatD(std::get<std::int32_t>(value));
        default: return std::get<std::string>(value);
    }
}

}  // namespace zeprin::internal
