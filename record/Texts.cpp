#include "record/Texts.h"

namespace zeprin {

namespace dlg {
FileDialog bitmapOpen() { return {"ビットマップ(*.BMP)|*.BMP||", "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog captureSave() { return {"ビットマップ(*.bmp)|*.bmp||", "bmp", "出力画像", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog paramSave() { return {"(*.txt)|*.txt||", "txt", "ZEPRINパラメータ", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog paramOpen() { return {"(*.txt)|*.txt||", "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
}  // namespace dlg

namespace res {

std::string stringTable(int id) {
    if (id >= 57616 && id <= 57631) return "指定のﾌｧｲﾙを開く";
    switch (id) {
        case 128: return "ZEPRIN\n\nZEPRIN\n\n\nZEPRIN.Document\nZEPRIN Document";
        case 57344: return "ZEPRIN";
        case 57345: return "ﾚﾃﾞｨ";
        case 57600: return "新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ";
        case 57601: return "既存のﾌｧｲﾙを開く\n開く";
        case 57602: return "作業中のﾌｧｲﾙを閉じる\n閉じる";
        case 57603: return "作業中のﾌｧｲﾙを上書きして保存\n保存";
        case 57604: return "作業中のﾌｧｲﾙを新しい名前で保存\n名前をつけて保存";
        case 57605: return "印刷ｵﾌﾟｼｮﾝの変更\nﾍﾟｰｼﾞ ﾚｲｱｳﾄの設定";
        case 57606: return "ﾌﾟﾘﾝﾀ/印刷ｵﾌﾟｼｮﾝの変更\n印刷設定";
        case 57607: return "作業中のﾌｧｲﾙを印刷\n印刷";
        case 57609: return "印刷ｲﾒｰｼﾞを表示\n印刷ﾌﾟﾚﾋﾞｭｰ";
        case 57632: return "選択範囲を消去\n消去";
        case 57633: return "すべて消去\nすべて消去";
        case 57634: return "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟｰ";
        case 57635: return "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\n切り取り";
        case 57636: return "指定した文字列の検索\n検索";
        case 57637: return "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け";
        case 57640: return "直前に行った動作を繰り返す\n繰り返し";
        case 57641: return "指定した文字列を他の文字列で置換\n置換";
        case 57642: return "ﾌｧｲﾙ内のすべてを選択\nすべて選択";
        case 57643: return "直前に行った動作を元に戻す\n元に戻す";
        case 57644: return "直前に行った動作を繰り返す\n繰り返す";
        case 57653: return "作業中のｳｨﾝﾄﾞｳを分割\n分割";
        case 57664: return "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報";
        case 57665: return "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了";
        case 57680: return "次のｳｨﾝﾄﾞｳに切り替える\n次のﾍﾟｲﾝ";
        case 57681: return "前のｳｨﾝﾄﾞｳに切り替える\n前のﾍﾟｲﾝ";
        case 59136: return "EXT";
        case 59137: return "CAP";
        case 59138: return "NUM";
        case 59139: return "SCRL";
        case 59140: return "上書";
        case 59141: return "記録";
        case 59142: return "ｶﾅ";
        case 59392: return "ﾂｰﾙ ﾊﾞｰの 表示/非表示\nﾂｰﾙ ﾊﾞｰの表示切り替え";
        case 59393: return "ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示切り替え";
        default: return "";
    }
}

std::string statusPrompt(int id) {
    const std::string s = stringTable(id);
    return s.substr(0, s.find('\n'));
}

std::string toolTip(int id) {
    const std::string s = stringTable(id);
    const auto nl = s.find('\n');
    return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

std::string cannotOpenDocument(const std::string& path, const std::string& reason) {
    return "ファイルを開けません。\n" + path + "\n" + reason;
}

const char* const kParamLabels[14] = {
    "テンプレート1のパス",
    "テンプレート2のパス",
    "Tx1　実数　ピクセル",
    "Ty1　実数　ピクセル",
    "Tx2　実数　ピクセル",
    "Ty2　実数　ピクセル",
    "Kx　実数　μm/ピクセル",
    "Kｙ　実数　μm/ピクセル",
    "Ox　実数　μm",
    "Oｙ　実数　μm",
    "Sp　整数　ピクセル",
    "Sp2　整数　ピクセル",
    "MR　実数　ピクセル",
    "DM　実数　ピクセル",
};

const char* const kParamRemarks[14] = {
    "",
    "",
    "テンプレート１Xオフセット",
    "テンプレート１Yオフセット",
    "テンプレート2Xオフセット",
    "テンプレート2Yオフセット",
    "X倍率係数",
    "Y倍率係数",
    "Xオフセット補正値",
    "Yオフセット補正値",
    "粗検出ピッチ",
    "中検出ピッチ",
    "表示倍率切替半径",
    "拡大表示倍率",
};


}  // namespace res

namespace msg {

std::string whatTemplate(int n) { return "テンプレート" + std::to_string(n); }

std::string cannotOpen(const std::string& what, const std::string& path, const std::string& reason) {
    return what + "のファイルを開けません。\n" + path + "\n" + reason;
}

std::string cannotShow(const std::string& path, const std::string& reason) {
    return "このビットマップは表示できません。\n" + path + "\n理由: " + reason;
}

std::string cannotMeasure(const std::string& what, const std::string& path, const std::string& reason) {
    return what + "のビットマップは測定に使えません。\n" + path + "\n理由: " + reason;
}

std::string noTemplatePath(int n) { return "テンプレート" + std::to_string(n) + "のパスが設定されていません。"; }

std::string invalidPitch(const char* name, const char* title, int value) {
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

std::string tablesNotWritten(const std::string& list) { return "次の診断ファイルを書き込めませんでした:\n" + list; }

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "ファイルを書き込めません。\n" + path + "\n" + reason;
}

std::string notRepresentable(const std::string& what) {
    return what + "にシフトJISで表せない文字があるため、ファイルに書き込めません。";
}

std::string cannotReadParameters(const std::string& path, const std::string& reason) {
    return "パラメータファイルを読み込めません。\n" + path + "\n" + reason;
}

std::string templateNotLoaded(int n) {
    return "テンプレート" + std::to_string(n) + "が読み込まれていないため、オフセットを計算できません。";
}

std::string noValidTemplateLines(int n) {
    return "テンプレート" + std::to_string(n) +
           "のすべての行（または列）が白に近い画素か黒い画素だけでできているため、オフセットを計算できません。"
           "オフセットは変更しません。";
}

std::string noSymmetryAxis(int n, const char* direction, const char* field, int offset) {
    return "テンプレート" + std::to_string(n) + "には" + direction + "方向の明確な対称軸がありません。" + field +
           " を中央の " + std::to_string(offset) + " にしました。";
}

std::string pitchBelowOne(const char* name, const char* title, const std::string& typed) {
    return std::string(title) + " " + name + " には 1 以上の整数を入力してください（入力「" + typed + "」）。";
}

std::string notFiniteText(const char* symbol, const std::string& typed) {
    return std::string(symbol) + " には有限の数を入力してください（入力「" + typed + "」）。";
}

}  // namespace msg
}  // namespace zeprin
