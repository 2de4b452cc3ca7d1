/*
 * Builds the Japanese messages and the file dialog descriptions that callers hand to the prompts.
 * Nothing here keeps state: the message functions put their arguments into fixed wording and
 * return a new string, and showing it is left to the caller. Paths and reasons stand on lines of
 * their own, and templates are named by number. The const char* arguments are joined as they come,
 * so they must not be null.
 */
#include "record/Texts.h"

namespace zeprin {

namespace dlg {
// The filter is a label and a pattern parted by |, with || as its end. The open dialogs carry the
// same flags as the save dialogs, although Windows heeds OFN_OVERWRITEPROMPT for saving alone.
FileDialog bitmapOpen() { return {"ビットマップ(*.BMP)|*.BMP||", "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog captureSave() { return {"ビットマップ(*.bmp)|*.bmp||", "bmp", "出力画像", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog paramSave() { return {"(*.txt)|*.txt||", "txt", "ZEPRINパラメータ", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog paramOpen() { return {"(*.txt)|*.txt||", "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
}  // namespace dlg

namespace msg {

// Fits as the what of cannotOpen and cannotMeasure: 2 gives テンプレート2, and their sentences run on
// from it.
std::string whatTemplate(int n) { return "テンプレート" + std::to_string(n); }

std::string cannotOpen(const std::string& what, const std::string& path, const std::string& reason) {
    return what + "のファイルを開けません。\n" + path + "\n理由: " + reason;
}

std::string cannotShow(const std::string& path, const std::string& reason) {
    return "このビットマップは表示できません。\n" + path + "\n理由: " + reason;
}

std::string cannotMeasure(const std::string& what, const std::string& path, const std::string& reason) {
    return what + "のビットマップは測定に使えません。\n" + path + "\n理由: " + reason;
}

std::string noTemplatePath(int n) { return "テンプレート" + std::to_string(n) + "のパスが設定されていません。"; }

std::string invalidPitch(const char* name, const char* title, int value) {
    // title becomes a std::string first, since two const char* cannot be added.
    return std::string(title) + " " + name + " は 1 以上でなければなりません（現在 " + std::to_string(value) +
           "）。測定しません。";
}

std::string templateLargerThanImage(int n, int tpW, int tpH, int imgW, int imgH) {
    return "テンプレート" + std::to_string(n) + "（" + std::to_string(tpW) + " × " + std::to_string(tpH) +
           "）が処理画像（" + std::to_string(imgW) + " × " + std::to_string(imgH) + "）より大きいため、測定できません。";
}

std::string templateNotFound(int n, const char* pass) {
    return "テンプレート" + std::to_string(n) + "が処理画像の中に見つかりません（" + pass +
           "で正の一致度がありません）。測定を中止しました。";
}

std::string templateNotFoundPrecise(int n) {
    return "テンプレート" + std::to_string(n) + "が処理画像の中に見つかりません（高精度モードの照合で一致する位置がありません）。測定を中止しました。";
}

// list is expected with one path to a line, as calcOffset builds it.
std::string tablesNotWritten(const std::string& list) { return "次の診断ファイルを書き込めませんでした:\n" + list; }

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "ファイルを書き込めません。\n" + path + "\n理由: " + reason;
}

std::string notRepresentable(const std::string& what) {
    return what + "にシフトJISで表せない文字があるため、ファイルに書き込めません。";
}

std::string cannotReadParameters(const std::string& path, const std::string& reason) {
    return "パラメータファイルを読み込めません。\n" + path + "\n理由: " + reason;
}

std::string templateNotLoaded(int n) {
    return "テンプレート" + std::to_string(n) + "が読み込まれていないため、オフセットを計算できません。";
}

std::string noValidTemplateLines(int n) {
    return "テンプレート" + std::to_string(n) +
           "のすべての行（または列）が白に近い画素か黒い画素だけでできているため、オフセットを計算できません。"
           "オフセットは変更しません。";
}

// For a template 63 pixels wide without a clear X axis, calcOffset passes X, Tx1 and 31.
std::string noSymmetryAxis(int n, const char* direction, const char* field, int offset) {
    return "テンプレート" + std::to_string(n) + "には" + direction + "方向の明確な対称軸がありません。" + field +
           " を中央の " + std::to_string(offset) + " にしました。";
}

// typed is the text as entered, not a converted number, so the message can quote it unchanged.
std::string pitchBelowOne(const char* name, const char* title, const std::string& typed) {
    return std::string(title) + " " + name + " には 1 以上の整数を入力してください（入力「" + typed + "」）。";
}

std::string notFiniteText(const char* symbol, const std::string& typed) {
    return std::string(symbol) + " には有限の数を入力してください（入力「" + typed + "」）。";
}

}  // namespace msg
}  // namespace zeprin
