// What the tests of the running program share: its frame, view and record, the menus by
// their texts, the record's prompts answered from a script for a while, the next modal
// dialog, and a start with settings of the test's own.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <string>

#include "app/MainFrm.h"
#include "app/ZEPRIN.h"
#include "docview/ZEPRINDoc.h"
#include "docview/ZEPRINView.h"
#include "support/ScriptedPrompts.h"

namespace zeprin::test {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

inline CZEPRINApp& theApp() { return *static_cast<CZEPRINApp*>(QCoreApplication::instance()); }
inline CMainFrame& frame() { return *theApp().m_pMainWnd; }
inline CZEPRINView& view() { return *frame().GetActiveView(); }
inline CImageProc& record() { return frame().GetActiveDocument()->m_imageProc; }

inline std::string samplePath(const char* name) { return std::string(ZEPRIN_SOURCE_DIR "/samples/") + name; }

inline QAction* menuItem(const std::string& menu, const std::string& item) {
    for (QAction* title : frame().menuBar()->actions()) {
        if (title->text() != qs(menu) || !title->menu()) continue;
        for (QAction* a : title->menu()->actions())
            if (a->text() == qs(item)) return a;
    }
    return nullptr;
}

// The record's prompts (and so the dialogs of every command) answered by a script while the
// object lives.
class Scripted {
public:
    Scripted() { record().m_pPrompts = &prompts; }
    ~Scripted() { record().m_pPrompts = &theApp().prompts(); }
    Scripted(const Scripted&) = delete;
    Scripted& operator=(const Scripted&) = delete;

    ScriptedPrompts prompts;
};

// Runs then on the next modal dialog once one is shown (waiting up to five seconds).
inline void whenModal(QObject* context, std::function<void(QWidget*)> then) {
    QTimer::singleShot(0, context, [then] {
        for (int i = 0; i < 500 && !QApplication::activeModalWidget(); ++i) QTest::qWait(10);
        if (QWidget* w = QApplication::activeModalWidget()) then(w);
    });
}

// Settings in a folder of the test's own (set before the program starts).
inline void useOwnSettings(const QTemporaryDir& config) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QDir().mkpath(config.path() + "/Local AppWizard-Generated Applications");
}

// A test's main: the program started with settings of the test's own, then the test object's
// slots. The program sees no arguments of the test runner (a test name is no document).
template <class Test>
int runDesktopTest(int argc, char** argv) {
    QTemporaryDir config;
    useOwnSettings(config);
    int programArgc = 1;
    CZEPRINApp app(programArgc, argv);
    if (!app.InitInstance()) return 1;
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace zeprin::test
