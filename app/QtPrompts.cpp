#include "app/QtPrompts.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "app/ParamDlg.h"
#include "app/Resources.h"
#include "docview/PaintScope.h"
#include "formats/Messages.h"

namespace zeprin::internal {


namespace {
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

QtPrompts::QtPrompts(QWidget* owner) : m_owner(owner) {}
QtPrompts::~QtPrompts() { delete m_paramDlg; }

CParamDlg* QtPrompts::paramDialog() const { return m_paramDlg; }

void QtPrompts::showMessage(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, qs(res::kAppTitle), text, QMessageBox::Ok, owner);
    box.exec();
}

void QtPrompts::message(const std::string& text) {
    // While the view paints, a message waits until the paint has finished: a modal loop inside
    // a paint would paint the view again from within.
    if (PaintScope::active()) {
        QPointer<QWidget> owner = m_owner;
        const QString t = qs(text);
        QTimer::singleShot(0, qApp, [owner, t] { showMessage(owner, t); });
        return;
    }
    showMessage(m_owner, qs(text));
}

bool QtPrompts::confirm(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, qs(res::kAppTitle), qs(text), QMessageBox::Ok | QMessageBox::Cancel, m_owner);
    box.button(QMessageBox::Cancel)->setText(qs(res::kCancel));
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

std::optional<std::string> QtPrompts::openFile(const FileDialog& dialog) { return runFileDialog(m_owner, dialog, false); }
std::optional<std::string> QtPrompts::saveFile(const FileDialog& dialog) { return runFileDialog(m_owner, dialog, true); }

bool QtPrompts::editParameters(ParameterTexts& texts) {
    if (!m_paramDlg) m_paramDlg = new CParamDlg(m_owner);
    return m_paramDlg->Edit(texts);
}

QStringList QtPrompts::nameFilters(const std::string& systemFilter) {
    const QStringList parts = qs(systemFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty() && parts[i + 1].isEmpty()) break;  // the closing "||"
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses at the end of the description.
        if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'))) filters << description;
        else filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

std::optional<std::string> QtPrompts::runFileDialog(QWidget* parent, const FileDialog& d, bool save) {
    QFileDialog dlg(parent);
    // Qt's own dialog everywhere: its name filters match without regard to case on every
    // desktop, and it behaves the same under any platform theme.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(d.flags & OFN_OVERWRITEPROMPT));
    dlg.setFilter(dlg.filter() & ~QDir::CaseSensitive);
    dlg.setNameFilters(nameFilters(d.filter));
    // The next dialog opens where the last one was left, as the Windows dialogs did; the
    // process's working folder stays put, so the diagnostic tables keep their place.
    static QString lastDirectory;
    dlg.setDirectory(!lastDirectory.isEmpty() && QDir(lastDirectory).exists() ? lastDirectory : QDir::currentPath());
    // The columns as wide as their text ("更新日" held "17 Dec …4:31:39"), once the folder
    // is read; the dialog wide enough for them, as far as the screen allows.
    if (auto* tree = dlg.findChild<QTreeView*>()) {
        if (auto* model = qobject_cast<QFileSystemModel*>(tree->model()))
            QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] {
                for (int column = 1; column < tree->model()->columnCount(); ++column) tree->resizeColumnToContents(column);
            });
        dlg.resize(std::max(dlg.width(), 760), dlg.height());
    }
    // A name chosen from the list under the typed one with Enter opens the file at once, as a
    // name typed whole does, instead of waiting for a second Enter.
    if (auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); edit && edit->completer())
        QObject::connect(edit->completer(), qOverload<const QString&>(&QCompleter::activated), &dlg,
                         [&dlg] { QMetaObject::invokeMethod(&dlg, "accept", Qt::QueuedConnection); });
    if (!d.defaultExtension.empty()) dlg.setDefaultSuffix(qs(d.defaultExtension));
    if (!d.initialName.empty()) dlg.selectFile(qs(d.initialName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    lastDirectory = dlg.directory().absolutePath();
    return QFile::encodeName(QDir::toNativeSeparators(dlg.selectedFiles().first())).toStdString();
}

}  // namespace zeprin::internal
