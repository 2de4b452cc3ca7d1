/*
 * Supplies the desktop's words, either looked up by number or put together around values known
 * only at run time. An entry of stringTable can carry two texts, and statusPrompt and toolTip each
 * fetch it and cut it at the first line break, so prompt and tooltip cannot drift apart. The other
 * functions join fixed sentences with their arguments. Nothing here keeps state, and the texts are
 * UTF-8 bytes that the window code converts to QString.
 */
#include "app/Resources.h"

#include "platform/CNumber.h"

namespace zeprin::internal {

namespace res {

// An unknown id gives an empty string, not an error, so callers can ask for any number.
std::string stringTable(int id) {
    // The sixteen ids the framework reserves for recently used files share one prompt. It has no
    // line break, so their tooltip is empty.
    if (id >= 57616 && id <= 57631) return "指定のﾌｧｲﾙを開く";
    switch (id) {
        // The framework's document template string: seven fields separated by line breaks, of
        // which the second, fourth and fifth are empty. It is not a prompt with a tooltip, so
        // toolTip would return all six remaining fields.
        case 128: return "ZEPRIN\n\nZEPRIN\n\n\nZEPRIN.Document\nZEPRIN Document";
        case 57344: return "ZEPRIN";
        case 57345: return "ﾚﾃﾞｨ";
        case 32779: return "画像処理とテンプレート設定で位置と中心を 1/100 画素まで求め、一致度と不確かさを表示";
        case 32780: return "起動してからの測定結果の一覧を表示/非表示\n測定結果一覧";
        case 32781: return "設定のカメラから 1 枚取り込んで画像処理";
        case 32782: return "設定のカメラの画像を届くたびに画像処理 (もう一度選ぶと終了)";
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
    // Without a line break find gives npos, and substr then takes the whole entry: 57345 yields
    // its full text, while 57601 yields only the part before the break.
    return s.substr(0, s.find('\n'));
}

std::string toolTip(int id) {
    const std::string s = stringTable(id);
    const auto nl = s.find('\n');
    // The test for npos is needed because npos + 1 wraps to 0, and substr(0) would repeat the
    // whole prompt as the tooltip.
    return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

std::string cannotOpenDocument(const std::string& path, const std::string& reason) {
    return "ファイルを開けません。\n" + path + "\n理由: " + reason;
}

std::string nothingToSave(const std::string& path) {
    return "保存する内容がないため、" + path + " はそのままにしました";
}

// The value actually used is passed in by the caller, so the message does not hold a second copy
// of the default.
std::string badWarnScoreSetting(const std::string& key, const std::string& value, double used) {
    return "設定 " + key + " の値「" + value + "」は 0 から 1 の数ではありません。一致度の警告の下限には " +
           formatShortest(used) + " を使います。";
}

std::string badToleranceSetting(const std::string& key, const std::string& value) {
    return "設定 " + key + " の値「" + value + "」は許容差 DX,DY (μm、0 以上の 2 つの数) ではありません。判定はしません。";
}

std::string noCameraChosen(const std::string& settingsFile, const std::string& key) {
    return "カメラが選ばれていません。\n設定ファイル " + settingsFile + " の " + key +
           " に\nカメラの ID (zeprin-cli cameras の一覧の id) を書いてください。";
}

std::string cameraFailed(const std::string& camera, const std::string& reason) {
    return "カメラ " + camera + " から画像を取り込めません。\n理由: " + reason;
}

std::string noFrameFrom(const std::string& camera, int seconds) {
    return "カメラ " + camera + " から " + std::to_string(seconds) + " 秒待っても画像が届きません。";
}

std::string liveStatus(const std::string& camera, std::uint64_t measured, std::uint64_t skipped, std::uint64_t broken) {
    return "ライブ測定中 " + camera + ": 測定 " + std::to_string(measured) + " 枚, 見送り " + std::to_string(skipped) +
           " 枚, 不完全 " + std::to_string(broken) + " 枚";
}

// An empty name or time is written as "なし", and the change mark does not depend on there being a
// file. With "a.txt", changed, not precise and no time, the result is "パラメータ: a.txt (変更あり)  標準
// 最終測定: なし".
std::string measurementPane(const std::string& paramFile, bool changed, bool precise, const std::string& time) {
    std::string s = "パラメータ: " + (paramFile.empty() ? std::string("なし") : paramFile);
    if (changed) s += " (変更あり)";
    s += precise ? "  高精度" : "  標準";
    s += "  最終測定: " + (time.empty() ? std::string("なし") : time);
    return s;
}

}  // namespace res

}  // namespace zeprin::internal
