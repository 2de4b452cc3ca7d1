// The desktop's resources: menus, the string table, the status bar and the two dialogs, in
// one place so that the window and its tests show and expect exactly the same words.
#pragma once

#include <cstdint>
#include <string>

namespace zeprin::internal {

namespace res {
inline const std::string kAppTitle = "ZEPRIN";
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
inline const std::string kMenuPreciseMode = "高精度モード";
inline const std::string kMenuCameraProcess = "カメラから画像処理";
inline const std::string kMenuLiveMeasure = "ライブ測定";
inline const std::string kMenuView = "ﾋﾞｭｰ(&V)";
inline const std::string kMenuResults = "測定結果一覧(&R)";

// The string table entry of a command or indicator: the status prompt, a line break and the
// tooltip. Empty for an id without a string (the program's own commands 32771 to 32778; the
// precise mode 32779, the list of results 32780 and the camera's two commands 32781, 32782
// have a prompt).
std::string stringTable(int id);
// The part before the line break (status prompt) and after it (tooltip).
std::string statusPrompt(int id);
std::string toolTip(int id);

// The framework's open dialog for documents: no extension, so every file.
inline const std::string kAllFilesFilter = "すべてのﾌｧｲﾙ (*.*)|*.*||";
std::string cannotOpenDocument(const std::string& path, const std::string& reason);
// Saving a document that holds nothing over a file that is there: the file is left as it was.
std::string nothingToSave(const std::string& path);

// The settings' floor of the match score (key, its value as written) that is no number from
// 0 to 1: the default is used, and the setting is left for the operator to correct.
std::string badWarnScoreSetting(const std::string& key, const std::string& value, double used);
// The settings' tolerance that is no two limits "DX,DY": nothing is judged until corrected.
std::string badToleranceSetting(const std::string& key, const std::string& value);

// Why the camera's commands are unavailable (their tooltip): a program built without cameras,
// or no camera chosen in the settings (their file, and the key to set).
inline const std::string kCamerasNotBuilt = "このプログラムはカメラなしで作られています (Aravis がありません)";
std::string noCameraChosen(const std::string& settingsFile, const std::string& key);
// A camera that cannot be opened, started or read, and why.
std::string cameraFailed(const std::string& camera, const std::string& reason);
// No frame came from the camera within the wait.
std::string noFrameFrom(const std::string& camera, int seconds);
// The camera stopped answering while its frames were measured.
inline const std::string kCameraLost = "カメラが応答しなくなりました (ケーブルと電源を確かめてください)";
// The message pane while frames are measured live: the camera, frames measured, passed over
// (newer ones came) and broken (not measured).
std::string liveStatus(const std::string& camera, std::uint64_t measured, std::uint64_t skipped, std::uint64_t broken);

// The status bar's pane of what was measured: the parameter list file (its name, or none,
// and whether the parameters were changed since it was read or written), the mode, and the
// time the last measurement finished (empty for none yet).
std::string measurementPane(const std::string& paramFile, bool changed, bool precise, const std::string& time);

// "--params" without a file.
inline const std::string kCommandLineUsage = "使い方: zeprin [--params パラメータファイル [画像]] [文書]";

// The list of results (a dockable window).
inline const std::string kResultsTitle = "測定結果";
inline const std::string kResultsColumns[] = {"時刻", "画像", "DX2 (μm)", "DY2 (μm)", "一致度1", "一致度2",
                                              "σDX2 (μm)", "σDY2 (μm)", "判定", "警告"};
inline const std::string kResultsSave = "CSV で保存...";
inline const std::string kResultsCsvFilter = "CSV ファイル(*.csv)|*.csv||";
inline const std::string kResultsCsvName = "測定結果";

// Version dialog (template 100).
inline const std::string kAboutCaption = "ZEPRINのﾊﾞｰｼﾞｮﾝ情報";
inline const std::string kAboutVersion = "ZEPRIN Version " ZEPRIN_VERSION;
inline const std::string kAboutSecondLine = "Linux 版（Qt 6）";
inline const std::string kOk = "OK";

// Parameter dialog (template 130).
inline const std::string kParamCaption = "ﾀﾞｲｱﾛｸﾞ";
inline const std::string kParamHeading = "ZEPRINパラメータ設定";
inline const std::string kParamCancel = "ｷｬﾝｾﾙ";

// Question buttons of the message boxes.
inline const std::string kCancel = "キャンセル";
}  // namespace res

}  // namespace zeprin::internal
