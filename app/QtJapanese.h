// Qt's own dialogs (files, printing, message boxes) in Japanese, as the rest of the window:
// Qt's catalogue from Debian's qt6-translations-l10n, and the few words it lacks for the
// dialogs this program opens.
#pragma once

#include <QTranslator>

namespace zeprin::internal {

// The words Qt 6's Japanese catalogue leaves in English in the file and print dialogs.
class QtJapaneseGaps final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override;
    bool isEmpty() const override { return false; }
};

// Installs both on the application and makes Japanese the locale of Qt's dates and numbers in
// its dialogs. The program speaks only Japanese, so this is done whatever the system's locale.
void installQtJapanese();

}  // namespace zeprin::internal
