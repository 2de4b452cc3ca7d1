// The parameter dialog's texts.
#include "formats/ParamTexts.h"

#include <cmath>

#include "platform/CNumber.h"
#include "formats/Messages.h"

namespace zeprin::internal {

ParameterTexts parameterTexts(const ParameterValues& values) {
    ParameterTexts t;
    for (std::size_t i = 0; i < kParamCount; ++i) t[i] = valueText(values[i]);
    return t;
}

std::optional<TextRefusal> parameterTextsRefusal(const ParameterTexts& texts) {
    // The integers are the two pitches, step widths and divisors of the search: below 1 it
    // cannot run.
    for (std::size_t i = 0; i < kParamCount; ++i)
        if (kParams[i].kind() == kInteger && parseAtoi(texts[i]) < 1)
            return TextRefusal{ParamText(i), msg::pitchBelowOne(kParams[i].symbol, kParams[i].remark, texts[i])};
    // atof reads "inf", "nan" and 1e309 as values no measurement or drawing can use.
    for (std::size_t i = 0; i < kParamCount; ++i)
        if (kParams[i].kind() == kReal && !std::isfinite(parseAtof(texts[i])))
            return TextRefusal{ParamText(i), msg::notFiniteText(kParams[i].symbol, texts[i])};
    return std::nullopt;
}

ParameterValues parameterValuesOfTexts(const ParameterTexts& texts) {
    ParameterValues values;
    for (std::size_t i = 0; i < kParamCount; ++i) {
        switch (kParams[i].kind()) {
            case kPath: values[i] = texts[i]; break;
            case kReal: values[i] = parseAtof(texts[i]); break;
            case kInteger: values[i] = std::int32_t{parseAtoi(texts[i])}; break;
        }
    }
    return values;
}

}  // namespace zeprin::internal
