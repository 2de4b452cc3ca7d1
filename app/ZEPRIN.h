// The application: start-up (InitInstance), the framework's settings (recent files, print
// preview pages) and the commands the application itself handles (new, open, save, version).
#pragma once

#include <QApplication>
#include <QStringList>
#include <memory>

#include "app/QtPrompts.h"

namespace zeprin::internal {

class CMainFrame;
class CZEPRINDoc;
class CZEPRINView;

class CZEPRINApp : public QApplication {
    Q_OBJECT
public:
    static constexpr int kRecentFiles = 4;

    CZEPRINApp(int& argc, char** argv);
    ~CZEPRINApp() override;

    // The start-up steps; false when the command line cannot be processed.
    bool InitInstance();
    // Writes the framework's settings back; called when the event loop ends.
    void ExitInstance();
    // The program's arguments (the program's name first): none for a new document, a file
    // name to open that file as a document, and "--params FILE [IMAGE]" to start with that
    // parameter list file loaded and, given an image, that image measured once the window
    // is up. False when the document cannot be opened.
    bool ProcessShellCommand(const QStringList& args);

    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    // Opens a document by name as the open command does; false (after a message) on failure.
    bool OpenDocumentFile(const QString& path);

    void AddToRecentFileList(const QString& path);
    const QStringList& recentFiles() const { return m_recentFiles; }

    CMainFrame* m_pMainWnd = nullptr;
    CZEPRINDoc* document() const { return m_pDocument.get(); }
    CZEPRINView* view() const { return m_pView; }
    QtPrompts& prompts() { return m_prompts; }

private:
    void LoadStdProfileSettings(int recentFiles);
    void SaveStdProfileSettings();
    void ReportOpenFailure(const QString& path, const QString& reason);

    std::unique_ptr<CZEPRINDoc> m_pDocument;
    std::unique_ptr<CMainFrame> m_pFrame;
    CZEPRINView* m_pView = nullptr;  // owned by the frame
    QtPrompts m_prompts;
    QStringList m_recentFiles;
    int m_nPreviewPages = 0;
    // As the settings file holds them.
    QStringList m_savedRecentFiles;
    int m_nSavedPreviewPages = 0;
    int m_nMaxRecent = kRecentFiles;
};

}  // namespace zeprin::internal
