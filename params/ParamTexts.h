// The parameter dialog's fourteen texts: filled from the record ("%s", "%f", "%d"), checked,
// and stored back the way atof and atoi read them.
#pragma once

#include <optional>
#include <string>

#include "platform/Prompts.h"
#include "record/ImageProc.h"

namespace zeprin {

// Positions of the texts in ParameterTexts (the record's order).
enum ParamText : std::size_t {
    kTextTemp1Path, kTextTemp2Path,
    kTextTx1, kTextTy1, kTextTx2, kTextTy2,
    kTextKx, kTextKy, kTextOx, kTextOy,
    kTextSp, kTextSp2, kTextMR, kTextDM,
};

ParameterTexts parameterTexts(const CImageProc& rec);

// Why the texts cannot be stored, and which text is at fault: a pitch that reads below 1, or a
// real that reads as no finite number ("inf", "nan", "1e309"). Nothing when they can be stored.
struct TextRefusal {
    ParamText field;
    std::string message;
};
std::optional<TextRefusal> parameterTextsRefusal(const ParameterTexts& texts);

// Stores all fourteen: the paths as typed, the numbers as atof and atoi read them.
void storeParameterTexts(CImageProc& rec, const ParameterTexts& texts);

}  // namespace zeprin
