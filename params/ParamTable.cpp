/*
 * Copies the parameters from the record into an array of variants and back, and gives the text of
 * one value. Both copies follow the member pointers of kParams, so entry i belongs to kParams[i].
 */
#include "params/ParamTable.h"

#include <type_traits>

#include "platform/CNumber.h"

namespace zeprin {

ParameterValues parameterValues(const CImageProc& rec) {
    ParameterValues values;
    for (std::size_t i = 0; i < kParamCount; ++i)
        std::visit([&](auto member) { values[i].emplace<std::remove_cvref_t<decltype(rec.*member)>>(rec.*member); },
                   kParams[i].member);
    return values;
}

// Each entry must hold its member's type: otherwise std::get throws, with the earlier members
// already stored.
void storeParameterValues(CImageProc& rec, const ParameterValues& values) {
    for (std::size_t i = 0; i < kParamCount; ++i)
        std::visit([&](auto member) { rec.*member = std::get<std::remove_cvref_t<decltype(rec.*member)>>(values[i]); },
                   kParams[i].member);
}

// Relies on kReal and kInteger being the variant's indices of double and std::int32_t.
std::string valueText(const ParamValue& value) {
    switch (value.index()) {
        case kReal: return formatF(std::get<double>(value));
        case kInteger: return formatD(std::get<std::int32_t>(value));
        default: return std::get<std::string>(value);
    }
}

}  // namespace zeprin
