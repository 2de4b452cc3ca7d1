/*
 * Turns failures, doubtful scores and dialog settings into finished texts, each call building its
 * result anew without shared state. For a failure, japanese() and english() switch on its kind and
 * fill its numbers, path and detail into a sentence. The Japanese side hands many kinds to the
 * small builders above it, which are also declared for direct use, while the English side writes
 * its sentences in place. Both take the description of a search window from windowTexts(), so the
 * two languages report the same clipped rectangle.
 */
#include "formats/Messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/CNumber.h"

namespace zeprin::internal {

namespace dlg {
// In the filter a bar parts the label from its pattern and two bars end the list. The overwrite
// prompt acts in save dialogs, so it changes nothing when this one opens a file.
FileDialog bitmapOpen() { return {"ビットマップ(*.BMP)|*.BMP||", "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog captureSave() { return {"ビットマップ(*.bmp)|*.bmp||", "bmp", "出力画像", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog paramSave() { return {"(*.txt)|*.txt||", "txt", "ZEPRINパラメータ", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
FileDialog paramOpen() { return {"(*.txt)|*.txt||", "", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT}; }
}  // namespace dlg

namespace msg {

std::string whatTemplate(int n) { return "テンプレート" + std::to_string(n); }

// The sentence starts with what, so it must be a noun such as whatTemplate(1) or kWhatImage gives;
// path and reason each follow on a line of their own.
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

// Name and title belong together: for a coarse pitch of 0, japanese() passes "Sp" and "粗検出ピッチ",
// and the text begins "粗検出ピッチ Sp は 1 以上" and gives 0 as the present value.
std::string invalidPitch(const char* name, const char* title, int value) {
    return std::string(title) + " " + name + " は 1 以上でなければなりません（現在 " + std::to_string(value) +
           "）。測定しません。";
}

std::string templateLargerThanImage(int n, int tpW, int tpH, int imgW, int imgH) {
    return "テンプレート" + std::to_string(n) + "（" + std::to_string(tpW) + " × " + std::to_string(tpH) +
           "）が処理画像（" + std::to_string(imgW) + " × " + std::to_string(imgH) + "）より大きいため、測定できません。";
}

// The pass is a Japanese noun set directly before "で", such as the "粗マッチング" that japanese()
// supplies, so an English name would break the sentence.
std::string templateNotFound(int n, const char* pass) {
    return "テンプレート" + std::to_string(n) + "が処理画像の中に見つかりません（" + pass +
           "で正の一致度がありません）。測定を中止しました。";
}

std::string templateNotFoundPrecise(int n) {
    return "テンプレート" + std::to_string(n) + "が処理画像の中に見つかりません（高精度モードの照合で一致する位置がありません）。測定を中止しました。";
}

// The list goes in unchanged after the colon and line feed, so the caller has to separate its
// entries.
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

// The negated comparison is what makes a NaN score count as low, since every ordered comparison
// with NaN is false; "score < floor" would let it pass. A score equal to the floor is not low, and
// a negative or NaN floor switches the test off just as 0 does.
bool lowScore(double score, double floor) { return floor > 0 && !(score >= floor); }

namespace {

// A score below the floor with the fewest decimals (two at least) that still read below it,
// so that the line never shows a score equal to its floor.
std::string scoreBelow(double score, double floor) {
    // An infinite or NaN score has no decimals to add, so it skips the search below.
    if (!std::isfinite(score)) return formatF(score);
    char buf[kMaxNumberText];
    std::string text;
    // With a floor of 0.5, a score of 0.29 stops at once with "0.29", while 0.4996 gives "0.50"
    // and "0.500", which both read as 0.5, and is accepted as "0.4996".
    for (int decimals = 2; decimals <= 6; ++decimals) {
        text.assign(buf, std::to_chars(buf, buf + sizeof buf, score, std::chars_format::fixed, decimals).ptr);
        double shown = 0;
        // The rounded text is read back because it, not the exact score, has to be below the
        // floor.
        std::from_chars(text.data(), text.data() + text.size(), shown);
        if (shown < floor) return text;
    }
    // Reached when six decimals still round up to the floor: 0.49999999 against 0.5 becomes
    // "0.500000".
    return formatShortest(score);
}

}  // namespace

std::string lowScoreWarning(double score1, double score2, double floor) {
    std::string lines;
    const double scores[2] = {score1, score2};
    // n is the template number shown to the operator, so the array index is one less.
    for (int n : {1, 2}) {
        if (!lowScore(scores[n - 1], floor)) continue;
        // The line feed goes in front of a second warning only, so the result never ends with one.
        if (!lines.empty()) lines += "\n";
        lines += "警告: テンプレート" + std::to_string(n) + "の一致度が低い (" + scoreBelow(scores[n - 1], floor) + " < " +
                 formatShortest(floor) + ")、誤った位置に一致しているおそれがあります";
    }
    return lines;
}

std::string templateNotLoaded(int n) {
    return "テンプレート" + std::to_string(n) + "が読み込まれていないため、オフセットを計算できません。";
}

// The closing sentence says that the offsets stay unchanged, so this text fits only where the
// caller has stored no new ones.
std::string noValidTemplateLines(int n) {
    return "テンプレート" + std::to_string(n) +
           "のすべての行（または列）が白に近い画素か黒い画素だけでできているため、オフセットを計算できません。"
           "オフセットは変更しません。";
}

// The text reports the field as already set, so offset must be the same central value that the
// caller puts there.
std::string noSymmetryAxis(int n, const char* direction, const char* field, int offset) {
    return "テンプレート" + std::to_string(n) + "には" + direction + "方向の明確な対称軸がありません。" + field +
           " を中央の " + std::to_string(offset) + " にしました。";
}

// Takes the typed text instead of a number, unlike invalidPitch(), so the operator sees the entry
// exactly as passed in, even if it is not a number.
std::string pitchBelowOne(const char* name, const char* title, const std::string& typed) {
    return std::string(title) + " " + name + " には 1 以上の整数を入力してください（入力「" + typed + "」）。";
}

std::string notFiniteText(const char* symbol, const std::string& typed) {
    return std::string(symbol) + " には有限の数を入力してください（入力「" + typed + "」）。";
}

namespace {

// For the kinds that concern a picture, n is 0 for the image and otherwise the template's number;
// englishWhat() follows the same rule.
std::string what(int n) { return n == 0 ? std::string(kWhatImage) : whatTemplate(n); }
std::string englishWhat(int n) { return n == 0 ? std::string("the image") : "template " + std::to_string(n); }
std::string sizeText(std::int64_t w, std::int64_t h) { return std::to_string(w) + " × " + std::to_string(h); }

// A search window as given, and its part within the image where that differs: "x 600, y 0,
// 100 × 100" and "40 × 100" (empty when the window lies within the image).
struct WindowTexts {
    std::string given, within;
    bool empty = false;  // no pixel of the image in it
};

WindowTexts windowTexts(const Failure& f) {
    WindowTexts t;
    t.given = "x " + std::to_string(f.windowX) + ", y " + std::to_string(f.windowY) + ", " + sizeText(f.windowW, f.windowH);
    // Clips the window to the image, with x1 and y1 one past the last pixel. A window at x 600
    // that is 100 wide, in an image 640 wide, runs from 600 to 640 and keeps 40 columns.
    const std::int64_t x0 = std::max<std::int64_t>(f.windowX, 0), y0 = std::max<std::int64_t>(f.windowY, 0);
    const std::int64_t x1 = std::min(f.windowX + f.windowW, f.imageW), y1 = std::min(f.windowY + f.windowH, f.imageH);
    // A window wholly outside the image leaves its clipped end at or before its start: x 700 in an
    // image 640 wide gives x0 = 700 and x1 = 640.
    t.empty = f.windowW < 1 || f.windowH < 1 || x1 <= x0 || y1 <= y0;
    // The within text stays blank both for a window that needs no clipping and for one without
    // pixels, so callers must test the empty flag first.
    if (!t.empty && (x0 != f.windowX || y0 != f.windowY || x1 - x0 != f.windowW || y1 - y0 != f.windowH))
        t.within = "x " + std::to_string(x0) + ", y " + std::to_string(y0) + ", " + sizeText(x1 - x0, y1 - y0);
    return t;
}

}  // namespace

std::string japanese(const Failure& f) {
    const int n = f.n;
    switch (f.kind) {
        case FailureKind::PitchBelowOne:
            // Here n selects the pitch, not a picture: 0 means Sp and anything else Sp2.
            return invalidPitch(n == 0 ? "Sp" : "Sp2", n == 0 ? "粗検出ピッチ" : "中検出ピッチ", static_cast<int>(f.value));
        case FailureKind::EmptyPicture: return what(n) + "に画素がありません。";
        case FailureKind::TemplateLargerThanImage:
            return templateLargerThanImage(n, static_cast<int>(f.tpW), static_cast<int>(f.tpH), static_cast<int>(f.imageW),
                                           static_cast<int>(f.imageH));
        case FailureKind::TemplateNotFound:
            return templateNotFound(n, f.pass == Pass::Coarse ? "粗マッチング" : f.pass == Pass::Medium ? "中マッチング" : "精マッチング");
        case FailureKind::TemplateNotFoundPrecise: return templateNotFoundPrecise(n);
        // This text says that the result is rejected, whereas lowScoreWarning() only casts doubt
        // on a result that is still shown.
        case FailureKind::ScoreBelowMinimum:
            return "テンプレート" + std::to_string(n) + "の一致度（" + std::to_string(f.score) + "）が最低一致度（" +
                   std::to_string(f.minScore) + "）より低いため、測定結果を採りません。";
        case FailureKind::NoUsableLines: return noValidTemplateLines(n);
        case FailureKind::TemplateNotLoaded: return templateNotLoaded(n);
        case FailureKind::TemplateNumber: return "テンプレートの番号は 1 か 2 です（" + std::to_string(n) + "）。";
        case FailureKind::OutOfMemory: return kOutOfMemory;
        case FailureKind::FileUnreadable: return cannotOpen(what(n), f.path, f.detail);
        case FailureKind::PictureRefused: return cannotMeasure(what(n), f.path, f.detail);
        case FailureKind::NoTemplatePath: return noTemplatePath(n);
        case FailureKind::DiagnosticFolder: return "診断ファイルのフォルダーを使えません。\n" + f.path + "\n理由: " + f.detail;
        // This kind and the next use the same two texts as parameterFileMessage(), so a bad
        // parameter file reads alike by either route.
        case FailureKind::NotAParameterFile: return kWrongFileType;
        case FailureKind::ParameterFileRefused: return cannotReadParameters(f.path, f.detail);
        case FailureKind::WindowCannotHoldTemplate: {
            const WindowTexts w = windowTexts(f);
            // The full-width bracket opened here is closed by each of the two returns below, so a
            // change to one end must be matched at the other.
            const std::string window = whatTemplate(n) + "の探索窓（" + w.given;
            if (w.empty)
                return window + "）には" + kWhatImage + "（" + sizeText(f.imageW, f.imageH) + "）の画素がありません。測定を中止しました。";
            return window + (w.within.empty() ? "" : "、" + kWhatImage + "の中では " + w.within) + "）には、テンプレート（" +
                   sizeText(f.tpW, f.tpH) + "）を粗検出ピッチ（" + std::to_string(f.value) +
                   " 画素）の位置に置けません。測定を中止しました。";
        }
    }
    // A kind that matches no case gives an empty text.
    return {};
}

std::string english(const Failure& f) {
    const int n = f.n;
    // Indexed by the numeric value of Pass, so the order here must follow that enumeration from 0;
    // japanese() compares the enumerators by name and does not depend on it.
    static constexpr const char* kPassNames[] = {"coarse", "medium", "fine"};
    switch (f.kind) {
        case FailureKind::PitchBelowOne:
            return std::string(n == 0 ? "the coarse pitch Sp is " : "the medium pitch Sp2 is ") + std::to_string(f.value) +
                   "; it must be at least 1";
        case FailureKind::EmptyPicture: return englishWhat(n) + " is empty";
        case FailureKind::TemplateLargerThanImage:
            return englishWhat(n) + " (" + sizeText(f.tpW, f.tpH) + " pixels) is larger than the image (" +
                   sizeText(f.imageW, f.imageH) + ")";
        case FailureKind::TemplateNotFound:
            return englishWhat(n) + " was not found: no position of the " + kPassNames[static_cast<int>(f.pass)] +
                   " pass scored above 0";
        // The detail completes this sentence after the colon, while the Japanese text for the same
        // kind is fixed and ignores it.
        case FailureKind::TemplateNotFoundPrecise: return englishWhat(n) + " was not found: " + f.detail;
        case FailureKind::ScoreBelowMinimum:
            return englishWhat(n) + " scores " + std::to_string(f.score) + " at its best position, below " +
                   std::to_string(f.minScore);
        case FailureKind::NoUsableLines:
            return englishWhat(n) + " has no usable row or column: every pixel is near-white or black";
        case FailureKind::TemplateNotLoaded: return englishWhat(n) + " has not been read";
        case FailureKind::TemplateNumber: return "a template is numbered 1 or 2, not " + std::to_string(n);
        // The detail is joined with just a space, so it has to read as a continuation of the
        // phrase.
        case FailureKind::OutOfMemory: return f.detail.empty() ? "not enough memory" : "not enough memory " + f.detail;
        case FailureKind::FileUnreadable: return f.path + ": " + f.detail;
        case FailureKind::PictureRefused: return f.path + ": " + f.detail;
        case FailureKind::NoTemplatePath: return "no path is set for " + englishWhat(n);
        case FailureKind::DiagnosticFolder:
            return "cannot use " + f.path + " for the diagnostic tables" + (f.detail.empty() ? "" : ": " + f.detail);
        case FailureKind::NotAParameterFile: return f.path + ": not a parameter list file";
        case FailureKind::ParameterFileRefused: return f.path + ": " + f.detail;
        case FailureKind::WindowCannotHoldTemplate: {
            const WindowTexts w = windowTexts(f);
            // As in japanese(), the bracket stays open until one of the returns closes it.
            const std::string window = "the search window of " + englishWhat(n) + " (" + w.given;
            if (w.empty) return window + ") holds no pixel of the image (" + sizeText(f.imageW, f.imageH) + ")";
            return window + (w.within.empty() ? "" : "; within the image " + w.within) + ") cannot hold the template (" +
                   sizeText(f.tpW, f.tpH) + ") at a position of the coarse lattice (every " + std::to_string(f.value) +
                   " pixels)";
        }
    }
    return {};
}

}  // namespace msg
}  // namespace zeprin::internal
