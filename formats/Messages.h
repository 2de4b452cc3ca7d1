// The system's own texts: prompts, messages and file dialogs, in one place so that the desktop,
// the command line, the library and the tests show and expect exactly the same words. Every
// failure kind has one text in each language: Japanese, as the desktop and the command line
// show it, and English for programs.
#pragma once

#include <string>

#include "engine/Failure.h"
#include "platform/Prompts.h"

namespace zeprin::internal {

namespace dlg {
// Open dialog of the bitmap readers and of the template setting.
FileDialog bitmapOpen();
// Save dialog of the window capture.
FileDialog captureSave();
// Save and open dialogs of the parameter list file.
FileDialog paramSave();
FileDialog paramOpen();
}  // namespace dlg

namespace msg {
// A failure's text in the system's own language, and in English.
std::string japanese(const Failure& f);
std::string english(const Failure& f);

inline const std::string kChooseImage = "画像処理ののファイルを選択してください。";
inline const std::string kChooseTemplate1 = "テンプレート１のファイルを選択してください。";
inline const std::string kChooseTemplate2 = "テンプレート2のファイルを選択してください。";
inline const std::string kWrongFileType = "ファイルの種類が違います！！";
inline const std::string kSetParameters = "パラメータを設定しますか？";

inline const std::string kWhatBitmap = "ビットマップ";
inline const std::string kWhatImage = "処理画像";
std::string whatTemplate(int n);

std::string cannotOpen(const std::string& what, const std::string& path, const std::string& reason);
std::string cannotShow(const std::string& path, const std::string& reason);
std::string cannotMeasure(const std::string& what, const std::string& path, const std::string& reason);
std::string noTemplatePath(int n);

std::string invalidPitch(const char* name, const char* title, int value);
std::string templateLargerThanImage(int n, int tpW, int tpH, int imgW, int imgH);
std::string templateNotFound(int n, const char* pass);
// The precise mode found no place in the image where the template matches.
std::string templateNotFoundPrecise(int n);
std::string tablesNotWritten(const std::string& list);
std::string cannotWrite(const std::string& path, const std::string& reason);
std::string notRepresentable(const std::string& what);
std::string cannotReadParameters(const std::string& path, const std::string& reason);

// Template offsets by symmetry. direction is "X" or "Y", field the offset's name ("Tx1", ...).
std::string templateNotLoaded(int n);
std::string noValidTemplateLines(int n);
std::string noSymmetryAxis(int n, const char* direction, const char* field, int offset);

// Parameter texts: a pitch typed below 1 (name "Sp" or "Sp2", title its remark).
std::string pitchBelowOne(const char* name, const char* title, const std::string& typed);
// A real typed that reads as no finite number.
std::string notFiniteText(const char* symbol, const std::string& typed);
// A doubtful match: the default floor of the match score below which a result is flagged
// (0 switches the flag off), whether a score is below the floor (a score that is no number
// is), and the warning shown under such a result: one line per template below the floor,
// "警告: テンプレート2の一致度が低い (0.29 < 0.5)、…", empty when neither is.
inline constexpr double kDefaultWarnScore = 0.5;
bool lowScore(double score, double floor);
std::string lowScoreWarning(double score1, double score2, double floor);

inline const std::string kOutOfMemory = "メモリが足りません";
inline const std::string kCaptureTooLarge = "ウィンドウが大きすぎてビットマップに書けません";
}  // namespace msg

}  // namespace zeprin::internal
