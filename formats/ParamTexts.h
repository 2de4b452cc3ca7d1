// The parameter dialog's fourteen texts: made from the values ("%s", "%f", "%d"), checked,
// and read back the way atof and atoi read them.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "formats/ParamTable.h"
#include "platform/Prompts.h"

namespace zeprin::internal {

static_assert(std::tuple_size_v<ParameterTexts> == kParamCount);

ParameterTexts parameterTexts(const ParameterValues& values);

// Why the texts cannot be stored, and which text is at fault: a pitch that reads below 1, or a
// real that reads as no finite number ("inf", "nan", "1e309"). Nothing when they can be stored.
struct TextRefusal {
    ParamText field;
    std::string message;
};
std::optional<TextRefusal> parameterTextsRefusal(const ParameterTexts& texts);

// All fourteen: the paths as typed, the numbers as atof and atoi read them.
ParameterValues parameterValuesOfTexts(const ParameterTexts& texts);

}  // namespace zeprin::internal
