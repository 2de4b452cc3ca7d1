/*
 * Supplies Japanese for Qt's own dialogs from two translators, a fixed table and Qt's catalogue,
 * which the application asks in turn. installQtJapanese needs the application object to exist, as
 * both translators become its children and live as long as it does.
 */
#include "app/QtJapanese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <cstring>

namespace zeprin::internal {
namespace {

struct Gap {
    const char* context;
    const char* source;
    const char* japanese;
};

constexpr Gap kGaps[] = {
    {"QAbstractFileIconProvider", "Folder", "フォルダー"},
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QPrintSettingsOutput", "Pages", "ページ指定"},
    {"QPrintSettingsOutput",
     "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a hyphen. E.g: "
     "3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
     "印刷するページまたは範囲をコンマで区切って指定します。範囲は 2 つの番号をハイフンでつなぎます。"
     "例: 3,5-7,9 はページ 3、5、6、7、9 を印刷します。"},
    {"QPrintSettingsOutput", "Double Sided Printing", "両面印刷"},
    {"QPrintSettingsOutput", "Off", "オフ"},
    {"QPrintSettingsOutput", "Long side binding", "長辺とじ"},
    {"QPrintSettingsOutput", "Short side binding", "短辺とじ"},
    {"QPrintPropertiesWidget", "Advanced", "詳細設定"},
    {"QPrintPropertiesWidget", "There are conflicts in some options. Please fix them.",
     "一部のオプションが競合しています。修正してください。"},
};

}  // namespace

// Context and source must both match a table entry byte for byte, so an entry stops working if Qt
// rewords its English text. The null string returned otherwise means "no translation here", and Qt
// then goes on to the next translator or shows the source text.
QString QtJapaneseGaps::translate(const char* context, const char* sourceText, const char*, int) const {
    if (!context || !sourceText) return {};
    for (const Gap& g : kGaps)
        if (std::strcmp(context, g.context) == 0 && std::strcmp(sourceText, g.source) == 0) return QString::fromUtf8(g.japanese);
    return {};
}

void installQtJapanese() {
    QCoreApplication* app = QCoreApplication::instance();
    // Asked last: translators installed later are asked first, so Qt's own catalogue wins
    // wherever it has a word.
    QCoreApplication::installTranslator(new QtJapaneseGaps(app));
    auto* qt = new QTranslator(app);
    // If the catalogue can't be loaded, the table and the Japanese locale still take effect.
    if (qt->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
}

}  // namespace zeprin::internal
