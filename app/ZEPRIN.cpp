/*
 * Builds the application and ties its parts together. InitInstance loads the settings, creates
 * document, frame and view in that order, connects the commands, and only then acts on the command
 * line and shows the window. Opening and saving both feed the recent file list. That list and the
 * preview page count are compared at exit with the copies taken at loading, so an unchanged
 * session writes nothing.
 */
#include "app/ZEPRIN.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <optional>

#include "app/AboutDlg.h"
#include "app/MainFrm.h"
#include "app/MenuStyle.h"
#include "app/QtJapanese.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "docview/ZEPRINDoc.h"
#include "docview/ZEPRINView.h"
#include "platform/qt/QtCanvas.h"
#include "formats/Messages.h"

namespace zeprin::internal {
namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The framework's key: the current user's settings under this company name, then the title.
const char* const kRegistryKey = "Local AppWizard-Generated Applications";

}  // namespace

// QApplication keeps the reference to argc, so argc and argv must outlive this object. The
// aboutToQuit connection saves the settings when the event loop ends, while the view can still be
// asked for its page count.
CZEPRINApp::CZEPRINApp(int& argc, char** argv) : QApplication(argc, argv) {
    connect(this, &QCoreApplication::aboutToQuit, this, &CZEPRINApp::ExitInstance);
}

CZEPRINApp::~CZEPRINApp() {
    // The view and the frame go before the document they show.
    m_pFrame.reset();
    // Resetting both here, not leaving it to member destruction, also means they go while
    // m_prompts still exists. It is declared after them, so it would otherwise be destroyed first,
    // and the document holds a pointer to it.
    m_pDocument.reset();
}

bool CZEPRINApp::InitInstance() {
    // The whole interface speaks Japanese, Qt's own dialogs included.
    installQtJapanese();
    // Wraps the style in force by its name, so the platform's choice stays the base. QApplication
    // takes ownership of the new style.
    setStyle(new MenuStyle(style()->name()));
    QFont font = QApplication::font();
    font.setFamilies(japaneseFontFamilies());
    setFont(font);
    setWindowIcon(QIcon(":/icons/zeprin-48.png"));

    // Both names must be set before the settings are loaded, because a default-constructed
    // QSettings finds its file by them.
    setOrganizationName(QString::fromLatin1(kRegistryKey));
    setApplicationName(qs(res::kAppTitle));
    LoadStdProfileSettings(kRecentFiles);

    // The single-document template: document (with the record), frame and view.
    m_pDocument = std::make_unique<CZEPRINDoc>();
    m_pFrame = std::make_unique<CMainFrame>();
    m_pMainWnd = m_pFrame.get();
    // Later steps use the frame's actions and attach the view to it, so a failed creation ends the
    // start-up here.
    if (m_pFrame->OnCreate() == -1) return false;
    m_pView = new CZEPRINView(m_pDocument.get());
    m_pFrame->SetActiveView(m_pView);
    m_pFrame->SizeToScreen();
    m_pView->setPreviewPages(m_nPreviewPages);
    m_prompts.setOwner(m_pFrame.get());
    // The prompts get their owner and reach the document before the command line is processed.
    m_pDocument->m_imageProc.m_pPrompts = &m_prompts;
    connect(m_pDocument.get(), &CZEPRINDoc::titleChanged, m_pFrame.get(), &CMainFrame::OnUpdateFrameTitle);

    using namespace id;
    connect(m_pFrame->commandAction(ID_FILE_NEW), &QAction::triggered, this, &CZEPRINApp::OnFileNew);
    connect(m_pFrame->commandAction(ID_FILE_OPEN), &QAction::triggered, this, &CZEPRINApp::OnFileOpen);
    connect(m_pFrame->commandAction(ID_FILE_SAVE), &QAction::triggered, this, &CZEPRINApp::OnFileSave);
    connect(m_pFrame->commandAction(ID_FILE_PRINT), &QAction::triggered, m_pView, &CZEPRINView::OnFilePrint);
    connect(m_pFrame->commandAction(ID_APP_ABOUT), &QAction::triggered, this, &CZEPRINApp::OnAppAbout);

    // Runs before the window is shown, so a document that cannot be opened ends the start-up after
    // its message, without the main window appearing.
    if (!ProcessShellCommand(arguments())) return false;

    m_pFrame->show();
    m_pFrame->update();
    return true;
}

// The argument right after the parameter file counts as the image unless it starts with "-". So
// "--params a b c" gives parameters a, image b and document c, while "c --params a" gives document
// c and no image. Other arguments that start with "-" are passed over, as is a second document
// name.
bool CZEPRINApp::ProcessShellCommand(const QStringList& args) {
    QString document;
    std::optional<QString> params, image;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--params")) {
            // Three states are kept apart: no value when the option is absent, an empty string
            // when nothing follows it, which leads to the usage message, and otherwise the file
            // name.
            params = i + 1 < args.size() ? args[++i] : QString();
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'))) image = args[++i];
        } else if (!args[i].startsWith(QLatin1Char('-')) && document.isEmpty()) {
            document = args[i];
        }
    }
    if (document.isEmpty()) m_pDocument->OnNewDocument();
    else if (!OpenDocumentFile(document)) return false;
    if (params) {
        // Once the window is up, so that what is told has its owner on the screen.
        QTimer::singleShot(0, this, [this, params, image] {
            if (params->isEmpty()) {
                m_pDocument->m_imageProc.prompts().message(res::kCommandLineUsage);
                return;
            }
            auto bytes = [](const QString& path) { return QFile::encodeName(path).toStdString(); };
            m_pFrame->StartWith(bytes(*params), image ? std::optional(bytes(*image)) : std::nullopt);
        });
    }
    return true;
}

void CZEPRINApp::ExitInstance() {
    SaveStdProfileSettings();
}

// Entries are numbered from File1. Empty ones are skipped and the rest close up, so File1 and
// File3 alone give a list of two.
void CZEPRINApp::LoadStdProfileSettings(int recentFiles) {
    m_nMaxRecent = recentFiles;
    QSettings settings;
    m_recentFiles.clear();
    for (int i = 1; i <= recentFiles; ++i) {
        const QString f = settings.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!f.isEmpty()) m_recentFiles << f;
    }
    m_nPreviewPages = settings.value(QStringLiteral("Settings/PreviewPages"), 0).toInt();
    m_savedRecentFiles = m_recentFiles;
    m_nSavedPreviewPages = m_nPreviewPages;
}

void CZEPRINApp::SaveStdProfileSettings() {
    if (organizationName().isEmpty()) return;  // never started
    // The view is null if start-up failed before creating it; the count loaded from the settings
    // then stands.
    if (m_pView) m_nPreviewPages = m_pView->previewPages();
    // Only what changed is written. Rewriting an unchanged file at every exit locked it and
    // synced it to disk twice, which on a busy disk held the closing window for over a second.
    if (m_recentFiles == m_savedRecentFiles && m_nPreviewPages == m_nSavedPreviewPages) return;
    QSettings settings;
    if (m_recentFiles != m_savedRecentFiles) {
        // The whole group is removed first, so that no old entry survives beyond the end of a
        // shorter list.
        settings.remove(QStringLiteral("Recent File List"));
        for (qsizetype i = 0; i < m_recentFiles.size(); ++i)
            settings.setValue(QStringLiteral("Recent File List/File%1").arg(i + 1), m_recentFiles[i]);
    }
    // A count of 0, which is also what an absent key reads as, is not written.
    if (m_nPreviewPages != m_nSavedPreviewPages && m_nPreviewPages != 0)
        settings.setValue(QStringLiteral("Settings/PreviewPages"), m_nPreviewPages);
    // Brings the copies up to date, so a second call without changes writes nothing.
    m_savedRecentFiles = m_recentFiles;
    m_nSavedPreviewPages = m_nPreviewPages;
}

// The absolute path makes a file opened by a relative name match its earlier entry. With a limit
// of 4 and a, b, c, d in the list, reopening c gives c, a, b, d, and opening e instead gives e, a,
// b, c.
void CZEPRINApp::AddToRecentFileList(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    m_recentFiles.removeAll(full);
    m_recentFiles.prepend(full);
    while (m_recentFiles.size() > m_nMaxRecent) m_recentFiles.removeLast();
}

void CZEPRINApp::OnAppAbout() {
    CAboutDlg about(m_pMainWnd);
    about.exec();
}

void CZEPRINApp::OnFileNew() { m_pDocument->OnNewDocument(); }

void CZEPRINApp::ReportOpenFailure(const QString& path, const QString& reason) {
    QMessageBox box(QMessageBox::NoIcon, qs(res::kAppTitle),
                    qs(res::cannotOpenDocument(QDir::toNativeSeparators(path).toStdString(), reason.toStdString())),
                    QMessageBox::Ok, m_pMainWnd);
    box.exec();
}

// Serves both the command line and the open command. A file enters the recent list only once the
// document has accepted it.
bool CZEPRINApp::OpenDocumentFile(const QString& path) {
    QString reason;
    if (!m_pDocument->OnOpenDocument(path, reason)) {
        ReportOpenFailure(path, reason);
        return false;
    }
    AddToRecentFileList(path);
    return true;
}

void CZEPRINApp::OnFileOpen() {
    const auto path = QtPrompts::runFileDialog(m_pMainWnd, FileDialog{res::kAllFilesFilter, "", "", OFN_HIDEREADONLY},
                                               false);
    if (path) OpenDocumentFile(QFile::decodeName(QByteArray::fromStdString(*path)));
}

// A document that already has a path is saved there without a dialog; cancelling the dialog ends
// the command with nothing written.
void CZEPRINApp::OnFileSave() {
    QString path = m_pDocument->GetPathName();
    if (path.isEmpty()) {
        // No question before replacing a file that is there: the document holds nothing, and
        // such a file is left as it is.
        const auto chosen = QtPrompts::runFileDialog(
            m_pMainWnd, FileDialog{res::kAllFilesFilter, "", m_pDocument->GetTitle().toStdString(), OFN_HIDEREADONLY}, true);
        if (!chosen) return;
        path = QFile::decodeName(QByteArray::fromStdString(*chosen));
    }
    QString reason;
    const auto saved = m_pDocument->OnSaveDocument(path, reason);
    // Leaving the file alone is no error: it is told in the message pane, not in a box, and the
    // path still goes on to the recent list. Only Failed returns before that.
    if (saved == CZEPRINDoc::SaveResult::LeftAsItWas)
        m_pFrame->ShowMessageText(qs(res::nothingToSave(QDir::toNativeSeparators(path).toStdString())));
    if (saved == CZEPRINDoc::SaveResult::Failed) {
        QMessageBox box(QMessageBox::NoIcon, qs(res::kAppTitle),
                        qs(msg::cannotWrite(QDir::toNativeSeparators(path).toStdString(), reason.toStdString())),
                        QMessageBox::Ok, m_pMainWnd);
        box.exec();
        return;
    }
    AddToRecentFileList(path);
}

}  // namespace zeprin::internal
