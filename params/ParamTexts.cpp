// The parameter dialog's texts.
#include "params/ParamTexts.h"

#include <cmath>
#include <utility>

#include "platform/CNumber.h"
#include "record/Texts.h"

namespace zeprin {

// Reals go through formatF and the two pitches through formatD; storeParameterTexts must read each
// field back with the matching parser.
ParameterTexts parameterTexts(const CImageProc& rec) {
    ParameterTexts t;
    t[kTextTemp1Path] = rec.m_strTemp1Path;
    t[kTextTemp2Path] = rec.m_strTemp2Path;
    t[kTextTx1] = formatF(rec.Tx1);
    t[kTextTy1] = formatF(rec.Ty1);
    t[kTextTx2] = formatF(rec.Tx2);
    t[kTextTy2] = formatF(rec.Ty2);
    t[kTextKx] = formatF(rec.Kx);
    t[kTextKy] = formatF(rec.Ky);
    t[kTextOx] = formatF(rec.Ox);
    t[kTextOy] = formatF(rec.Oy);
    t[kTextSp] = formatD(rec.Sp);
    t[kTextSp2] = formatD(rec.Sp2);
    t[kTextMR] = formatF(rec.MR);
    t[kTextDM] = formatF(rec.DM);
    return t;
}

// Gives the first refused field with its message, pitches before reals, or nullopt when all the
// numbers can be stored. The two paths are not checked here.
std::optional<TextRefusal> parameterTextsRefusal(const ParameterTexts& texts) {
    // Both pitches are step widths and divisors of the search: below 1 it cannot run.
    if (parseAtoi(texts[kTextSp]) < 1) return TextRefusal{kTextSp, msg::pitchBelowOne("Sp", "粗検出ピッチ", texts[kTextSp])};
    // The test uses the same parser as the store, so a text that passes gives a pitch of at least
    // 1.
    if (parseAtoi(texts[kTextSp2]) < 1)
        return TextRefusal{kTextSp2, msg::pitchBelowOne("Sp2", "中検出ピッチ", texts[kTextSp2])};
    // atof reads "inf", "nan" and 1e309 as values no measurement or drawing can use.
    static constexpr std::pair<ParamText, const char*> kReals[] = {
        {kTextTx1, "Tx1"}, {kTextTy1, "Ty1"}, {kTextTx2, "Tx2"}, {kTextTy2, "Ty2"}, {kTextKx, "Kx"},
        {kTextKy, "Ky"},   {kTextOx, "Ox"},   {kTextOy, "Oy"},   {kTextMR, "MR"},   {kTextDM, "DM"}};
    for (const auto& [field, symbol] : kReals)
        if (!std::isfinite(parseAtof(texts[field]))) return TextRefusal{field, msg::notFiniteText(symbol, texts[field])};
    return std::nullopt;
}

// Checks nothing itself and overwrites all fourteen parameters, so the texts must first have
// passed parameterTextsRefusal.
void storeParameterTexts(CImageProc& rec, const ParameterTexts& texts) {
    rec.m_strTemp1Path = texts[kTextTemp1Path];
    rec.m_strTemp2Path = texts[kTextTemp2Path];
    rec.Tx1 = parseAtof(texts[kTextTx1]);
    rec.Ty1 = parseAtof(texts[kTextTy1]);
    rec.Tx2 = parseAtof(texts[kTextTx2]);
    rec.Ty2 = parseAtof(texts[kTextTy2]);
    rec.Kx = parseAtof(texts[kTextKx]);
    rec.Ky = parseAtof(texts[kTextKy]);
    rec.Ox = parseAtof(texts[kTextOx]);
    rec.Oy = parseAtof(texts[kTextOy]);
    rec.Sp = parseAtoi(texts[kTextSp]);
    rec.Sp2 = parseAtoi(texts[kTextSp2]);
    rec.MR = parseAtof(texts[kTextMR]);
    rec.DM = parseAtof(texts[kTextDM]);
}

// Works on a copy of the parameters as texts and repeats dialog and check until the texts are
// accepted or the dialog is cancelled.
void CImageProc::EditParameters() {
    ParameterTexts texts = parameterTexts(*this);
    for (;;) {
        // False ends the edit with the record untouched, even after earlier refused rounds.
        if (!prompts().editParameters(texts)) return;
        const auto refusal = parameterTextsRefusal(texts);
        if (!refusal) break;
        // The dialog opens again over the operator's texts, so nothing typed is lost.
        prompts().message(refusal->message);
    }
    // Reached only once the whole set is accepted, so a refused field never leaves the record half
    // changed. This changes the record alone; the parameter file is written by WriteParameterFile.
    storeParameterTexts(*this, texts);
}

}  // namespace zeprin
