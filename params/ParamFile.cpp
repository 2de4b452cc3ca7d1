// The parameter list file: the fourteen parameters as 17 tab-separated Shift-JIS lines with
// CR LF line ends, and the reader that takes each value from a fixed row and column.
#include <cmath>
#include <cstring>
#include <string>

#include "params/ParamFile.h"
#include "params/ParamGrid.h"
#include "platform/AtomicFile.h"
#include "platform/CNumber.h"
#include "platform/FileRead.h"
#include "platform/TextCodec.h"
#include "record/ImageProc.h"
#include "record/Texts.h"

namespace zeprin {
namespace {

constexpr std::uint64_t kMaxParameterFile = std::uint64_t{64} << 20;

struct ParamLine {
    const char* symbol;
    const char* type;
    const char* remark;
};

constexpr ParamLine kLines[12] = {
    {"Tx1", "実数", "テンプレート１Xオフセット（ピクセル）"},
    {"Tｙ1", "実数", "テンプレート１Yオフセット（ピクセル）"},
    {"Tx2", "実数", "テンプレート2Xオフセット（ピクセル）"},
    {"Ty2", "実数", "テンプレート2Yオフセット（ピクセル）"},
    {"Kx", "実数", "X倍率係数（μm/ピクセル）"},
    {"Ky", "実数", "Y倍率係数（μm/ピクセル）"},
    {"Ox", "実数", "Xオフセット補正値（μm）"},
    {"Oｙ", "実数", "Yオフセット補正値（μm）"},
    {"Sp", "整数", "粗検出ピッチ（ピクセル）"},
    {"Sp2", "整数", "中検出ピッチ（ピクセル）"},
    {"MR", "実数", "表示倍率切替半径（ピクセル）"},
    {"DM", "実数", "拡大表示倍率（ピクセル）"},
};

}  // namespace

// The file's text in UTF-8, exactly as written (converted to Shift-JIS at the boundary).
std::string parameterFileText(const CImageProc& rec) {
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    line("ZEPRIN");
    line("設定パラメータリスト");
    line("テンプレート１のパス\t\t" + rec.m_strTemp1Path);
    line("テンプレート２のパス\t\t" + rec.m_strTemp2Path);
    line("No\t記号\t単位\t値\tパラメータ名称（備考）");
    const double reals[12] = {rec.Tx1, rec.Ty1, rec.Tx2, rec.Ty2, rec.Kx, rec.Ky, rec.Ox, rec.Oy, 0, 0, rec.MR, rec.DM};
    for (int i = 0; i < 12; ++i) {
        std::string value = i == 8 ? formatD(rec.Sp) : i == 9 ? formatD(rec.Sp2) : formatF(reals[i]);
        line(formatD(i + 1) + "\t" + kLines[i].symbol + "\t" + kLines[i].type + "\t" + value + "\t" + kLines[i].remark);
    }
    return t;
}

void CImageProc::WriteParameterFile() {
    auto path = prompts().saveFile(dlg::paramSave());
    if (!path) return;
    m_strPath = *path;
    auto bytes = utf8ToCp932(parameterFileText(*this));
    if (!bytes) {
        prompts().message(msg::notRepresentable("テンプレートのパス"));
        return;
    }
    AtomicFile file(m_strPath);
    if (file.open()) {
        file.write(*bytes);
        if (file.commit()) return;
    }
    prompts().message(msg::cannotWrite(m_strPath, file.error()));
}

void CImageProc::ReadParameterFile() {
    auto path = prompts().openFile(dlg::paramOpen());
    if (!path) return;
    m_strPath = *path;

    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!readWholeFile(m_strPath, bytes, reason, kMaxParameterFile)) {
        prompts().message(msg::cannotReadParameters(m_strPath, reason));
        return;
    }
    // The buffer of the last file read is replaced only by a complete read.
    char* buffer = new char[bytes.empty() ? 1 : bytes.size()];
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    delete[] m_pFileBuf;
    m_pFileBuf = buffer;
    m_nFileLen = static_cast<std::int32_t>(bytes.size());

    const ParamGrid grid(m_pFileBuf, static_cast<std::size_t>(m_nFileLen));
    if (grid.cell(0, 0) != "ZEPRIN") {
        prompts().message(msg::kWrongFileType);
        return;
    }
    auto path1 = cp932ToUtf8(grid.cell(2, 2));
    auto path2 = cp932ToUtf8(grid.cell(3, 2));
    if (!path1 || !path2) {
        prompts().message(msg::cannotReadParameters(m_strPath, "テンプレートのパスがシフトJISの文字として読めません"));
        return;
    }
    // The C library reads "inf", "nan" and numbers beyond the double range (1e309) as values
    // that no measurement or drawing can use; such a file is refused before anything changes.
    double reals[12] = {};
    for (int i = 0; i < 12; ++i) {
        if (i == 8 || i == 9) continue;  // the pitches are integers
        const std::string text = grid.cell(5 + i, 3);
        reals[i] = parseAtof(text);
        if (!std::isfinite(reals[i])) {
            const auto shown = cp932ToUtf8(text);
            prompts().message(msg::cannotReadParameters(
                m_strPath, std::string(kLines[i].symbol) + "（" + std::to_string(6 + i) + " 行目）の値" +
                               (shown ? "「" + *shown + "」" : std::string()) + "は有限の数ではありません"));
            return;
        }
    }
    if (!prompts().confirm(msg::kSetParameters)) return;

    m_strTemp1Path = *path1;
    m_strTemp2Path = *path2;
    Tx1 = reals[0];
    Ty1 = reals[1];
    Tx2 = reals[2];
    Ty2 = reals[3];
    Kx = reals[4];
    Ky = reals[5];
    Ox = reals[6];
    Oy = reals[7];
    Sp = parseAtoi(grid.cell(13, 3));
    Sp2 = parseAtoi(grid.cell(14, 3));
    MR = reals[10];
    DM = reals[11];
}

}  // namespace zeprin
