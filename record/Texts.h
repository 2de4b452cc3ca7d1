// The system's own texts: prompts, messages and file dialogs, in one place so that the desktop,
// the command line and the tests show and expect exactly the same words.
#pragma once

#include <string>

#include "platform/Prompts.h"

namespace zeprin {

namespace dlg {
// Open dialog of the bitmap readers and of the template setting.
FileDialog bitmapOpen();
// Save dialog of the window capture.
FileDialog captureSave();
// Save and open dialogs of the parameter list file.
FileDialog paramSave();
FileDialog paramOpen();
}  // namespace dlg

// The desktop's resources: menus, the string table, the status bar and the two dialogs.
namespace res {
inline const std::string kAppTitle = "ZEPRIN";
inline const std::string kUntitled = "無題";
inline const std::string kReady = "ﾚﾃﾞｨ";

inline const std::string kMenuFile = "ﾌｧｲﾙ(&F)";
inline const std::string kMenuExit = "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)";
inline const std::string kMenuHelp = "ﾍﾙﾌﾟ(&H)";
inline const std::string kMenuAbout = "ZEPRIN のﾊﾞｰｼﾞｮﾝ情報(&A)...";
inline const std::string kMenuParameters = "パラメータ";
inline const std::string kMenuParamSet = "パラメータ設定";
inline const std::string kMenuParamInput = "パラメータ入力";
inline const std::string kMenuParamOutput = "パラメータ出力";
inline const std::string kMenuOperation = "操作";
inline const std::string kMenuBitmapInput = "bitmap入力";
inline const std::string kMenuBitmapOutput = "bitmap出力";
inline const std::string kMenuImageProcess = "画像処理";
inline const std::string kMenuTemplateSet = "テンプレート設定";

// The string table entry of a command or indicator: the status prompt, a line break and the
// tooltip. Empty for an id without a string (the program's own commands 32771 to 32778).
std::string stringTable(int id);
// The part before the line break (status prompt) and after it (tooltip).
std::string statusPrompt(int id);
std::string toolTip(int id);

// The framework's open dialog for documents: no extension, so every file.
inline const std::string kAllFilesFilter = "すべてのﾌｧｲﾙ (*.*)|*.*||";
std::string cannotOpenDocument(const std::string& path, const std::string& reason);

// Version dialog (template 100).
inline const std::string kAboutCaption = "ZEPRINのﾊﾞｰｼﾞｮﾝ情報";
inline const std::string kAboutVersion = "ZEPRIN Version 1.04";
inline const std::string kAboutSecondLine = "Linux 版（Qt 6）";
inline const std::string kOk = "OK";

// Parameter dialog (template 130).
inline const std::string kParamCaption = "ﾀﾞｲｱﾛｸﾞ";
inline const std::string kParamHeading = "ZEPRINパラメータ設定";
inline const std::string kParamCancel = "ｷｬﾝｾﾙ";
// Label and remark of each row, in the record's parameter order (controls 1000 to 1013).
extern const char* const kParamLabels[14];
extern const char* const kParamRemarks[14];  // empty for the two paths
// A pitch below 1 typed into the dialog: the search steps by it and divides by it.

// Question buttons of the message boxes.
inline const std::string kCancel = "キャンセル";
}  // namespace res

namespace msg {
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
inline const std::string kCaptureTooLarge = "ウィンドウが大きすぎてビットマップに書けません";
}  // namespace msg

}  // namespace zeprin
