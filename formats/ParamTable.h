// The fourteen parameters, declared once and in the record's order: their kind and default, how
// the parameter dialog shows each, and where and how the parameter list file writes it. The
// file's reader and writer, the dialog's texts and rows, the record's defaults, the command
// line and the Python module all walk this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>


namespace zeprin::internal {

// What a parameter holds; also the index of its alternative in ParamValue.
enum ParamKind : std::size_t { kPath, kReal, kInteger };

using ParamValue = std::variant<std::string, double, std::int32_t>;

// The file's layout: the line of column headings above the numbered value lines, and the
// column that holds a path (on its titled line) or a value (on its numbered line).
inline constexpr int kHeadingRow = 4;
inline constexpr int kPathColumn = 2;
inline constexpr int kValueColumn = 3;

struct ParamDef {
    const char* symbol;      // as the dialog's messages name it; the paths, never named, by their member
    const char* fileSymbol;  // as the file writes it, some with full-width letters; a path's line title
    ParamKind valueKind;
    double defaultValue;     // of a real or an integer; a path is empty at first
    const char* label;       // the dialog's row
    const char* remark;      // beside the dialog's edit; none for the paths
    const char* fileType;    // "実数" or "整数"; none for the paths
    const char* fileRemark;  // none for the paths
    int fileRow;             // the file's line, from 0, that holds the value

    constexpr ParamKind kind() const { return valueKind; }
    constexpr int fileColumn() const { return kind() == kPath ? kPathColumn : kValueColumn; }
    // The number the file gives a value line.
    constexpr int fileNumber() const { return fileRow - kHeadingRow; }
};

inline constexpr std::size_t kParamCount = 14;

// clang-format off
inline constexpr std::array<ParamDef, kParamCount> kParams{{
    {"m_strTemp1Path", "テンプレート１のパス", kPath, 0, "テンプレート1のパス", "", "", "", 2},
    {"m_strTemp2Path", "テンプレート２のパス", kPath, 0, "テンプレート2のパス", "", "", "", 3},
    {"Tx1", "Tx1", kReal, 0, "Tx1　実数　ピクセル", "テンプレート１Xオフセット",
     "実数", "テンプレート１Xオフセット（ピクセル）", 5},
    {"Ty1", "Tｙ1", kReal, 0, "Ty1　実数　ピクセル", "テンプレート１Yオフセット",
     "実数", "テンプレート１Yオフセット（ピクセル）", 6},
    {"Tx2", "Tx2", kReal, 0, "Tx2　実数　ピクセル", "テンプレート2Xオフセット",
     "実数", "テンプレート2Xオフセット（ピクセル）", 7},
    {"Ty2", "Ty2", kReal, 0, "Ty2　実数　ピクセル", "テンプレート2Yオフセット",
     "実数", "テンプレート2Yオフセット（ピクセル）", 8},
    {"Kx", "Kx", kReal, 1, "Kx　実数　μm/ピクセル", "X倍率係数", "実数", "X倍率係数（μm/ピクセル）", 9},
    {"Ky", "Ky", kReal, 1, "Kｙ　実数　μm/ピクセル", "Y倍率係数", "実数", "Y倍率係数（μm/ピクセル）", 10},
    {"Ox", "Ox", kReal, 0, "Ox　実数　μm", "Xオフセット補正値", "実数", "Xオフセット補正値（μm）", 11},
    {"Oy", "Oｙ", kReal, 0, "Oｙ　実数　μm", "Yオフセット補正値", "実数", "Yオフセット補正値（μm）", 12},
    {"Sp", "Sp", kInteger, 4, "Sp　整数　ピクセル", "粗検出ピッチ", "整数", "粗検出ピッチ（ピクセル）", 13},
    {"Sp2", "Sp2", kInteger, 2, "Sp2　整数　ピクセル", "中検出ピッチ", "整数", "中検出ピッチ（ピクセル）", 14},
    {"MR", "MR", kReal, 5, "MR　実数　ピクセル", "表示倍率切替半径", "実数", "表示倍率切替半径（ピクセル）", 15},
    {"DM", "DM", kReal, 40, "DM　実数　ピクセル", "拡大表示倍率", "実数", "拡大表示倍率（ピクセル）", 16},
}};
// clang-format on

// Positions in kParams, and of the parameters' texts in ParameterTexts.
enum ParamText : std::size_t {
    kTextTemp1Path, kTextTemp2Path,
    kTextTx1, kTextTy1, kTextTx2, kTextTy2,
    kTextKx, kTextKy, kTextOx, kTextOy,
    kTextSp, kTextSp2, kTextMR, kTextDM,
};

// The fourteen values in kParams' order, each of its parameter's kind.
using ParameterValues = std::array<ParamValue, kParamCount>;

// Every parameter at its default.
ParameterValues defaultParameterValues();

// A value as the file and the dialog show it: a path as it is, a real as "%f", an integer as "%d".
std::string valueText(const ParamValue& value);

namespace detail {
constexpr bool named(ParamText at, std::string_view symbol) { return kParams[at].symbol == symbol; }

// The writer puts each parameter on its own line in the table's order, so the rows must
// follow on from the two paths with only the heading line between them; the type texts and
// remarks must fit the kinds.
constexpr bool tableFitsTheFile() {
    int row = kParams[0].fileRow;
    for (const ParamDef& p : kParams) {
        const bool path = p.kind() == kPath;
        if (p.fileRow != row && !(!path && row == kHeadingRow && p.fileRow == row + 1)) return false;
        row = p.fileRow + 1;
        const std::string_view type = p.fileType;
        if (type != (path ? "" : p.kind() == kReal ? "実数" : "整数")) return false;
        if (std::string_view(p.remark).empty() != path || std::string_view(p.fileRemark).empty() != path) return false;
    }
    return true;
}
}  // namespace detail

static_assert(detail::tableFitsTheFile());
static_assert(detail::named(kTextTemp1Path, "m_strTemp1Path") && detail::named(kTextTemp2Path, "m_strTemp2Path") &&
              detail::named(kTextTx1, "Tx1") && detail::named(kTextTy1, "Ty1") && detail::named(kTextTx2, "Tx2") &&
              detail::named(kTextTy2, "Ty2") && detail::named(kTextKx, "Kx") && detail::named(kTextKy, "Ky") &&
              detail::named(kTextOx, "Ox") && detail::named(kTextOy, "Oy") && detail::named(kTextSp, "Sp") &&
              detail::named(kTextSp2, "Sp2") && detail::named(kTextMR, "MR") && detail::named(kTextDM, "DM") &&
              kTextDM + 1 == kParamCount);

}  // namespace zeprin::internal
