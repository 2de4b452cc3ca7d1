// The program as started: main frame, menus, toolbar, status bar, the command handlers'
// order of steps, the view's painting and capture, and the framework's settings.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSize>
#include <QPrinter>
#include <QSettings>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <array>
#include <cmath>
#include <cstring>

#include "app/AboutDlg.h"
#include "app/MainFrm.h"
#include "app/ParamDlg.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/ZEPRIN.h"
#include "docview/ZEPRINDoc.h"
#include "docview/ZEPRINView.h"
#include "platform/qt/QtCanvas.h"
#include "formats/Messages.h"
#include "support/AbsentMark.h"
#include "support/RecordingCanvas.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"
#include "zeprin/zeprin.h"

using namespace zeprin;
using namespace zeprin::internal;
using zeprin::test::RecordingCanvas;
using zeprin::test::ScriptedPrompts;

namespace {

// fromStdString reads the bytes as UTF-8, so the program's std::string texts, Japanese ones
// included, can be compared with what the widgets hold.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The cast is unchecked. It holds because main() creates a CZEPRINApp as the application object
// before a slot runs. frame(), view() and record() go through it and dereference what they find,
// so they need a successful InitInstance() first.
CZEPRINApp& theApp() { return *static_cast<CZEPRINApp*>(QCoreApplication::instance()); }
CMainFrame& frame() { return *theApp().m_pMainWnd; }
CZEPRINView& view() { return *frame().GetActiveView(); }
// The record is looked up anew at each call, but it is one shared object as long as the document
// stays the same: what one slot leaves in it, the next slot finds.
CImageProc& record() { return frame().GetActiveDocument()->m_imageProc; }

QString samplePath(const char* name) { return QStringLiteral(ZEPRIN_SOURCE_DIR "/samples/") + QLatin1String(name); }

// The comparison is exact, mnemonic included: "ﾌｧｲﾙ(&F)" matches and "ﾌｧｲﾙ" would not. An unknown
// title gives null.
QMenu* menuTitled(const QString& title) {
    for (QAction* a : frame().menuBar()->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}

// The two texts are the UTF-8 resource constants. The result is null when either the menu or the
// item is not there; callers that trigger it at once rely on both being present.
QAction* menuItem(const std::string& menu, const std::string& item) {
    QMenu* m = menuTitled(qs(menu));
    if (!m) return nullptr;
    for (QAction* a : m->actions())
        if (a->text() == qs(item)) return a;
    return nullptr;
}

// Prompts that answer from a script and log every prompt, with the display mode at each file
// dialog, and every invalidation of the whole view in the same log.
class OrderLog {
public:
    // Nested under the same name as its base, which is why the base is written out in full. The
    // answers come from the script; this layer adds the display mode to the open dialogs' entries.
    class Prompts final : public zeprin::internal::Prompts {
    public:
        ScriptedPrompts script;
        void message(const std::string& t) override { script.message(t); }
        bool confirm(const std::string& t) override { return script.confirm(t); }
        std::optional<std::string> openFile(const FileDialog& d) override {
            // The scripted call has to come first, because it appends the entry that the next line
            // extends. A parameter file asked for in mode 0 ends up as "open: (*.txt)|*.txt||
            // [mode 0]".
            auto r = script.openFile(d);
            script.log.back() += " [mode " + std::to_string(record().m_nDispMode) + "]";
            return r;
        }
        std::optional<std::string> saveFile(const FileDialog& d) override { return script.saveFile(d); }
        bool editParameters(ParameterTexts& t) override { return script.editParameters(t); }
    };

    // From here until destruction the record asks the script instead of the operator. The
    // destructor puts the application's own prompts back, not whatever was set before, so two of
    // these must not be nested.
    OrderLog() {
        record().m_pPrompts = &prompts;
        m_connection = QObject::connect(&view(), &CZEPRINView::invalidated, [this](const QRect& r, bool erase) {
            // Just an erasing invalidation of the full client rectangle counts as "invalidate". A
            // smaller or non-erasing one gets the other text, so a handler that repaints less than
            // the whole view fails the comparison.
            prompts.script.log.push_back(erase && r == view().rect() ? "invalidate" : "invalidate part");
        });
    }
    ~OrderLog() {
        QObject::disconnect(m_connection);
        // The record holds a plain pointer to the prompts member, so it has to be redirected
        // before that member is destroyed.
        record().m_pPrompts = &theApp().prompts();
    }
    std::vector<std::string>& log() { return prompts.script.log; }

    Prompts prompts;

private:
    QMetaObject::Connection m_connection;
};

// memcpy is used because header fields such as the one at offset 2 are not aligned for a 32-bit
// read. The value comes out in the machine's byte order, which matches the file's on a
// little-endian machine. There is no bounds check; the caller compares the size first.
std::uint32_t u32(const QByteArray& b, int at) {
    std::uint32_t v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and they share one running program.
// Several depend on that: the untitled start is checked before a picture is loaded, later titles
// expect image.bmp from the measurement, and the exit comes last. Moving a slot can break others.
class MainFrameTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(QTest::qWaitForWindowExposed(&frame()));
        // The once-a-second refresh would mix its repaints into the handlers' logs.
        view().KillTimer(CZEPRINView::kRefreshTimer);
    }

    // Runs before each slot, but resets just the mode and the template paths. The loaded picture,
    // the offsets, the scale factors and the diagnostics folder stay as the previous slot left
    // them.
    void init() {
        record().m_nDispMode = 0;
        record().m_strTemp1Path.clear();
        record().m_strTemp2Path.clear();
    }

    void startsAsAnUntitledDocument() {
        // No picture name in brackets follows the title yet. Once an image has been loaded the
        // title carries one, so this has to be checked before the measuring slots.
        QCOMPARE(frame().windowTitle(), QStringLiteral("無題 - ZEPRIN"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Local AppWizard-Generated Applications"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("ZEPRIN"));
        QCOMPARE(record().m_nDispMode, 0);
        QCOMPARE(frame().messagePane()->text(), QStringLiteral("ﾚﾃﾞｨ"));
        QStringList indicators;
        for (QLabel* pane : frame().indicatorPanes()) indicators << pane->text();
        QCOMPARE(indicators, (QStringList{"ｶﾅ", "CAP", "NUM", "SCRL"}));
    }

    void menuBarHasItsTitlesAndItemsInOrder() {
        QStringList titles;
        for (QAction* a : frame().menuBar()->actions()) titles << a->text();
        QCOMPARE(titles, (QStringList{"ﾌｧｲﾙ(&F)", "ﾍﾙﾌﾟ(&H)", "パラメータ", "操作", "ﾋﾞｭｰ(&V)"}));

        const std::pair<const char*, QStringList> menus[] = {
            {"ﾌｧｲﾙ(&F)", {"-", "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X) 57665"}},
            {"ﾍﾙﾌﾟ(&H)", {"ZEPRIN のﾊﾞｰｼﾞｮﾝ情報(&A)... 57664"}},
            {"パラメータ", {"パラメータ設定 32771", "パラメータ入力 32772", "パラメータ出力 32773"}},
            {"操作", {"bitmap入力 32775", "bitmap出力 32776", "画像処理 32777", "テンプレート設定 32778", "-", "高精度モード 32779",
                      "カメラから画像処理 32781", "ライブ測定 32782"}},
            {"ﾋﾞｭｰ(&V)", {"測定結果一覧(&R) 32780"}},
        };
        for (const auto& [title, expected] : menus) {
            QStringList items;
            for (QAction* a : menuTitled(QString::fromUtf8(title))->actions())
                items << (a->isSeparator() ? QStringLiteral("-") : a->text() + " " + QString::number(a->data().toInt()));
            QCOMPARE(items, expected);
        }
    }

    // Eight buttons and three separators make the eleven places. The separators count, since their
    // positions are compared as well.
    void toolbarHasElevenPlacesWithCutCopyPasteDisabled() {
        QStringList places;
        for (QAction* a : frame().toolBar()->actions()) {
            if (a->isSeparator()) {
                places << "-";
                continue;
            }
            QVERIFY2(!a->icon().isNull(), qPrintable(a->toolTip()));
            // A button is written as number, tooltip and state, for example "57635 切り取り off", so a
            // wrong state shows up in the same comparison as a wrong order.
            places << QString("%1 %2 %3").arg(a->data().toInt()).arg(a->toolTip()).arg(a->isEnabled() ? "on" : "off");
        }
        QCOMPARE(places, (QStringList{"57600 新規ﾌｧｲﾙ on", "57601 開く on", "57603 保存 on", "-", "57635 切り取り off",
                                      "57634 ｺﾋﾟｰ off", "57637 貼り付け off", "-", "57607 印刷 on", "-",
                                      "57664 ﾊﾞｰｼﾞｮﾝ情報 on"}));
    }

    void acceleratorsAreTheTablesKeys() {
        using K = QKeySequence;
        const std::pair<int, QList<K>> keys[] = {
            {id::ID_FILE_NEW, {K("Ctrl+N")}},
            {id::ID_FILE_OPEN, {K("Ctrl+O")}},
            {id::ID_FILE_SAVE, {K("Ctrl+S")}},
            {id::ID_FILE_PRINT, {K("Ctrl+P")}},
            {id::ID_EDIT_UNDO, {K("Ctrl+Z"), K("Alt+Backspace")}},
            {id::ID_EDIT_CUT, {K("Ctrl+X"), K("Shift+Del")}},
            {id::ID_EDIT_COPY, {K("Ctrl+C"), K("Ctrl+Ins")}},
            {id::ID_EDIT_PASTE, {K("Ctrl+V"), K("Shift+Ins")}},
            {id::ID_NEXT_PANE, {}},  // F6 is テンプレート設定's
            {id::ID_PREV_PANE, {K("Shift+F6")}},
            {id::ID_IMAGE_PROCESS, {K("F5")}},
            {id::ID_TEMPLATE_SET, {K("F6")}},
        };
        // The order within a list matters too: the first shortcut is the action's primary one, so
        // Ctrl+Z has to come before Alt+Backspace.
        for (const auto& [cmd, expected] : keys) QCOMPARE(frame().commandAction(cmd)->shortcuts(), expected);
        // Keys whose commands nothing handles do nothing.
        for (int cmd : {id::ID_EDIT_UNDO, id::ID_NEXT_PANE, id::ID_PREV_PANE}) QVERIFY(!frame().commandAction(cmd)->isEnabled());
    }

    void statusPaneShowsPromptsAndIsEmptyForOwnCommands() {
        QLabel* pane = frame().messagePane();
        // A toolbar button: its prompt while the pointer is on it, the idle message after.
        frame().commandAction(id::ID_FILE_NEW)->showStatusText(frame().toolBar());
        QCOMPARE(pane->text(), QStringLiteral("新規にﾌｧｲﾙを作成"));
        // A status tip with empty text is how Qt announces that the pointer has left. The frame
        // must answer it with the idle message and not with a blank pane.
        QStatusTipEvent leave{QString()};
        QCoreApplication::sendEvent(frame().toolBar(), &leave);
        QCOMPARE(pane->text(), QStringLiteral("ﾚﾃﾞｨ"));

        // Menu items, highlighted through the menu bar as the operator would.
        QMenu* file = menuTitled(QStringLiteral("ﾌｧｲﾙ(&F)"));
        frame().menuBar()->setActiveAction(file->menuAction());
        // The menu opens through the event loop, so the slot waits for it before making an item
        // active.
        QTRY_VERIFY(file->isVisible());
        file->setActiveAction(menuItem(res::kMenuFile, res::kMenuExit));
        QCOMPARE(pane->text(), QStringLiteral("ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示"));
        file->hide();
        QCOMPARE(pane->text(), QStringLiteral("ﾚﾃﾞｨ"));

        QMenu* operation = menuTitled(qs(res::kMenuOperation));
        frame().menuBar()->setActiveAction(operation->menuAction());
        QTRY_VERIFY(operation->isVisible());
        // The standard items have no prompt; the items below the separator (the precise mode, and
        // the camera's, unavailable here without a camera) have.
        for (QAction* item : operation->actions()) {
            if (item->isSeparator() || !item->isEnabled()) continue;
            operation->setActiveAction(item);
            const int cmd = item->data().toInt();
            const bool own = cmd == id::ID_PRECISE_MODE || cmd == id::ID_CAMERA_PROCESS || cmd == id::ID_LIVE_MEASURE;
            // For the standard commands the pane has to go blank while they are highlighted, which
            // differs from the idle message that returns once the menu is hidden.
            QCOMPARE(pane->text(), own ? qs(res::statusPrompt(cmd)) : QString());
        }
        operation->hide();
        QCOMPARE(pane->text(), QStringLiteral("ﾚﾃﾞｨ"));
    }

    // Each block makes its own OrderLog, so its log starts empty and the file dialogs, having no
    // scripted answer, count as cancelled. trigger() runs the handler to its end before returning,
    // so the log is complete when it is compared.
    void handlersRunTheirStepsInOrder() {
        const std::string bitmapOpen = "open: ビットマップ(*.BMP)|*.BMP||";
        const std::string invalidate = "invalidate";
        {   // パラメータ設定: the dialog (cancelled here), then the repaint whatever the answer.
            OrderLog order;
            menuItem(res::kMenuParameters, res::kMenuParamSet)->trigger();
            QVERIFY(!order.log().empty());
            QCOMPARE(order.log().back(), invalidate);
            // Together with the check above, a count of one means that there was no additional
            // repaint before or during the dialog.
            QCOMPARE(std::count(order.log().begin(), order.log().end(), invalidate), 1);
        }
        {   // パラメータ入力
            OrderLog order;
            menuItem(res::kMenuParameters, res::kMenuParamInput)->trigger();
            QCOMPARE(order.log(), (std::vector<std::string>{"open: (*.txt)|*.txt|| [mode 0]", invalidate}));
        }
        {   // パラメータ出力: no repaint
            OrderLog order;
            menuItem(res::kMenuParameters, res::kMenuParamOutput)->trigger();
            QCOMPARE(order.log(), (std::vector<std::string>{"save: (*.txt)|*.txt|||txt|ZEPRINパラメータ"}));
        }
        {   // bitmap入力 cancelled: mode 1 all the same, set before the dialog opened
            record().m_nDispMode = 3;
            OrderLog order;
            menuItem(res::kMenuOperation, res::kMenuBitmapInput)->trigger();
            // The mode was 3 before the command and the dialog's entry says 1, which shows that
            // the handler changes it before asking. The cancelled dialog does not bring 3 back.
            QCOMPARE(order.log(), (std::vector<std::string>{bitmapOpen + " [mode 1]", invalidate}));
            QCOMPARE(record().m_nDispMode, 1);
        }
        {   // bitmap出力: the repaint first, then the dialog, nothing after
            record().m_nDispMode = 3;
            OrderLog order;
            menuItem(res::kMenuOperation, res::kMenuBitmapOutput)->trigger();
            QCOMPARE(order.log(), (std::vector<std::string>{invalidate, "save: ビットマップ(*.bmp)|*.bmp|||bmp|出力画像"}));
            // With no file chosen no capture is pending, so the mode stays at 3 and does not go to
            // 2.
            QCOMPARE(record().m_nDispMode, 3);
        }
        {   // 画像処理 with a template-1 path: no template dialogs, the image prompt, the repaint
            record().m_strTemp1Path = "t1.bmp";
            record().m_nDispMode = 0;
            OrderLog order;
            menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
            QCOMPARE(order.log(), (std::vector<std::string>{"message: " + msg::kChooseImage, bitmapOpen + " [mode 0]", invalidate}));
        }
        {   // 画像処理 without one: the template setting comes first, the same ending
            OrderLog order;
            menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
            QVERIFY(order.log().size() >= 3);
            const std::vector<std::string> tail(order.log().end() - 3, order.log().end());
            QCOMPARE(tail, (std::vector<std::string>{"message: " + msg::kChooseImage, bitmapOpen + " [mode 0]", invalidate}));
        }
        {   // テンプレート設定: never repaints
            record().m_nDispMode = 3;
            OrderLog order;
            menuItem(res::kMenuOperation, res::kMenuTemplateSet)->trigger();
            // Just the repaints are counted, since the prompts that the template setting shows are
            // not the subject here.
            QCOMPARE(std::count(order.log().begin(), order.log().end(), invalidate), 0);
            QCOMPARE(record().m_nDispMode, 3);
        }
    }

    void measuresTheSamplesFromTheMenu() {
        zeprin::test::TempDir diag;
        zeprin::test::ScopedChdir cd(ZEPRIN_SOURCE_DIR);  // the parameter file names the templates relative to it
        record().m_strDiagDir = diag.path();
        OrderLog order;
        // The answers are used up in order: the first open dialog gets the parameter file, the
        // second the image. The single confirmation is the question whether to set the parameters
        // read.
        order.prompts.script.files = {samplePath("zeprin-params.txt").toStdString(), samplePath("image.bmp").toStdString()};
        order.prompts.script.confirms = {true};
        menuItem(res::kMenuParameters, res::kMenuParamInput)->trigger();
        menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
        // Cleared before the checks, because a failing QCOMPARE or QVERIFY returns from the slot
        // at once and would leave the record pointing at this slot's own folder.
        record().m_strDiagDir.clear();

        QCOMPARE(order.log(), (std::vector<std::string>{
                                  "open: (*.txt)|*.txt|| [mode 0]", "confirm: " + msg::kSetParameters, "invalidate",
                                  "message: " + msg::kChooseImage, "open: ビットマップ(*.BMP)|*.BMP|| [mode 0]", "invalidate"}));
        QCOMPARE(record().m_nDispMode, 3);
        QCOMPARE(record().m_strTemp1Path, std::string("samples/template1.bmp"));
        QVERIFY(std::abs(record().Xc1 - 190.4) < 0.5);
        // The distance agrees with the two centres: template 2's reference point lies at 420.65,
        // and 420.65 − 190.4 = 230.25.
        QVERIFY(std::abs(record().X - 230.25) < 0.5);
        QVERIFY(zeprin::test::fileExists(diag.file("OUT2_3.txt")));

        // The view paints the image with the red line from template 1's centre towards 2's.
        view().repaint();
        // The record counts y upwards from the bottom of the 480-row picture, the surface
        // downwards from the top, hence 480 minus Yc1. A larger Y therefore moves the point up the
        // screen.
        const int cx = static_cast<int>(record().Xc1), cy = 480 - static_cast<int>(record().Yc1);
        // Halfway along the line: with Xc1 at 190.4 and X at 230.25 the casts give 190 and 230, so
        // mx is 190 + 115 = 305.
        const int mx = cx + static_cast<int>(record().X) / 2, my = cy - static_cast<int>(record().Y) / 2;
        QCOMPARE(view().surface().pixelColor(mx, my), QColor(Qt::red));
        // Thirty pixels to the left of the centre lies on the horizontal arm and clear of the red
        // line, which leaves to the right because X is positive.
        QCOMPARE(view().surface().pixelColor(cx - 30, cy), QColor(Qt::black));  // the cross
    }

    // A capture takes two steps. The command stores the path and switches to mode 2; the next
    // paint of the view writes the file and goes back to the earlier mode. The slot looks at the
    // state between the two steps and after the second.
    void captureWritesTheClientAreaAndRestoresTheMode() {
        zeprin::test::TempDir dir;
        const QString target = QDir(QString::fromStdString(dir.path())).filePath("出力画像.bmp");
        view().setFixedSize(321, 203);
        QTRY_COMPARE(view().size(), QSize(321, 203));
        record().m_nDispMode = 3;
        {
            // The scripted prompts are needed for the save dialog alone. They end with this block,
            // so the paint below runs with the application's own prompts.
            OrderLog order;
            order.prompts.script.files = {target.toStdString()};
            menuItem(res::kMenuOperation, res::kMenuBitmapOutput)->trigger();
        }
        // No events are processed between the command and this check, so the requested repaint has
        // not happened yet and the capture is still pending.
        QCOMPARE(record().m_nDispMode, 2);

        // Printing meanwhile prints the picture of mode 3 and leaves the capture to the screen.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(dir.file("page.pdf")));
        view().OnPrint(printer);
        QVERIFY(QFileInfo(QString::fromStdString(dir.file("page.pdf"))).size() > 0);
        QCOMPARE(record().m_nDispMode, 2);
        QVERIFY(!QFile::exists(target));

        // repaint() paints at once instead of queueing an event, so the file is complete and the
        // mode restored when it returns.
        view().repaint();
        QCOMPARE(record().m_nDispMode, 3);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A row takes 321 × 4 = 1284 bytes, already a multiple of four, so there is no padding to
        // add. 203 rows make 260652 bytes, and with the 54 bytes of headers the file has 260706.
        const std::uint32_t imageBytes = 321u * 203u * 4u;
        QCOMPARE(bytes.size(), qsizetype(imageBytes + 54));
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        QCOMPARE(u32(bytes, 2), imageBytes + 54);
        QCOMPARE(u32(bytes, 10), 54u);
        QCOMPARE(u32(bytes, 14), 40u);
        QCOMPARE(u32(bytes, 18), 321u);
        // The height is stored as a positive number, which in a BMP means that the rows run from
        // bottom to top.
        QCOMPARE(u32(bytes, 22), 203u);
        // Two neighbouring 16-bit fields are read as one number: the planes in the low half, the
        // bits per pixel in the high half.
        QCOMPARE(u32(bytes, 26), 1u | (32u << 16));  // one plane, 32 bits per pixel
        QCOMPARE(u32(bytes, 34), imageBytes);
        // The bottom row comes first: the file's last row is the view's top row.
        const QColor topLeft = view().surface().pixelColor(0, 0);
        // 202 rows come before the last one: 202 × 321 × 4 = 259368 bytes, plus 54 for the
        // headers, puts its first pixel at offset 259422.
        const auto* last = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + 54 + (202u * 321u) * 4;
        // The bytes of a pixel are stored blue, green, red, so they are handed to QColor in
        // reverse.
        QCOMPARE(QColor(last[2], last[1], last[0]), topLeft);

        // setFixedSize() sets both the minimum and the maximum, so both have to be loosened before
        // the view can follow the frame's layout again.
        view().setMinimumSize(0, 0);
        view().setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    // The state that an accepted save dialog leaves is set by hand: path, earlier mode and mode 2.
    // The folder "missing" does not exist, so the file cannot be created when the paint tries to
    // write it.
    void captureThatCannotBeWrittenIsReportedAfterThePaint() {
        zeprin::test::TempDir dir;
        const std::string target = dir.file("missing/out.bmp");
        record().m_strPath = target;
        record().m_nPrevMode = 1;
        record().m_nDispMode = 2;
        view().repaint();
        // The failed write must still end the capture. If mode 2 stayed, each later paint would
        // try again.
        QCOMPARE(record().m_nDispMode, 1);
        // A modal box opened here would start a nested event loop in the middle of a paint event,
        // so the report has to wait until later.
        QVERIFY(!QApplication::activeModalWidget());  // nothing modal inside the paint
        QString shown;
        int modeWhenShown = -1;
        // The message comes once the paint is over.
        QTimer::singleShot(0, this, [&] {
            for (int i = 0; i < 200 && !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); ++i) QTest::qWait(10);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                modeWhenShown = record().m_nDispMode;
                box->accept();
            }
        });
        QTRY_VERIFY(!shown.isEmpty());
        // Just the beginning is compared, because the end of the message may give a reason that
        // differs between systems.
        QVERIFY2(shown.startsWith(QString::fromStdString(msg::cannotWrite(target, ""))), qPrintable(shown));
        QCOMPARE(modeWhenShown, 1);
    }

    // OnTimer() is called directly because initTestCase() stopped the real timer. That makes the
    // count exact: one call that refreshes, one that does not.
    void timerRefreshesTheDateAndTimeWithoutErasing() {
        QList<std::pair<QRect, bool>> seen;
        auto c = connect(&view(), &CZEPRINView::invalidated, this, [&](const QRect& r, bool erase) { seen.append({r, erase}); });
        view().OnTimer(CZEPRINView::kRefreshTimer);
        view().OnTimer(7);  // other timers refresh nothing
        // The lambda writes into a local list, so the connection has to end before the slot does,
        // even when a check below fails and returns early.
        disconnect(c);
        QCOMPARE(seen.size(), 1);
        // The refresh covers a fixed rectangle that does not depend on the view's current size.
        QCOMPARE(seen[0].first, QRect(0, 0, 656, 494));
        QCOMPARE(seen[0].second, false);
    }

    void versionDialogShowsTheVersion() {
        QStringList texts;
        QString caption;
        // Set up before the command is triggered, because the modal dialog keeps trigger() from
        // returning. The timer fires inside the dialog's own event loop, collects the texts and
        // closes it.
        QTimer::singleShot(0, this, [&] {
            auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            if (!about) return;
            caption = about->windowTitle();
            for (QLabel* l : about->findChildren<QLabel*>())
                if (!l->text().isEmpty()) texts << l->text();
            about->accept();
        });
        frame().commandAction(id::ID_APP_ABOUT)->trigger();
        QCOMPARE(caption, QStringLiteral("ZEPRINのﾊﾞｰｼﾞｮﾝ情報"));
        QVERIFY(texts.contains(QStringLiteral("ZEPRIN Version 1.04")));
        QCOMPARE(texts.size(), 2);
    }

    void newAndOpenKeepTheRecordAndTheRecentFiles() {
        zeprin::test::TempDir dir;
        record().m_nDispMode = 3;
        // An unusual value, so that a document command resetting the record to its defaults would
        // be noticed.
        record().Kx = 2.5;
        const QString doc = QString::fromStdString(dir.file("a.zpr"));
        zeprin::test::writeFile(doc.toStdString(), std::string("ignored"));
        QVERIFY(theApp().OpenDocumentFile(doc));
        // The document's title, then the name of the picture on show.
        QCOMPARE(frame().windowTitle(), QStringLiteral("a.zpr - ZEPRIN [image.bmp]"));
        QCOMPARE(theApp().recentFiles().first(), doc);

        frame().activateWindow();
        // Qt matches keyboard shortcuts against the active window, so Ctrl+N would have no effect
        // before the frame is active.
        QVERIFY(QTest::qWaitForWindowActive(&frame()));
        QTest::keyClick(&view(), Qt::Key_N, Qt::ControlModifier);
        // The document's name goes back to untitled, but the picture loaded by an earlier slot is
        // still on show and keeps its place in the title.
        QCOMPARE(frame().windowTitle(), QStringLiteral("無題 - ZEPRIN [image.bmp]"));
        QCOMPARE(record().m_nDispMode, 3);
        QCOMPARE(record().Kx, 2.5);
        // The record outlives this slot, so the factor goes back to 1 before other slots use it.
        record().Kx = 1.0;

        // f0 to f4 are five names for a list of four, so the oldest ones drop out and f4 comes
        // first. The files are not created; adding a name does not require the file to exist.
        for (int i = 0; i < 5; ++i) theApp().AddToRecentFileList(QString::fromStdString(dir.file("f" + std::to_string(i))));
        QCOMPARE(theApp().recentFiles().size(), 4);
        QCOMPARE(theApp().recentFiles().first(), QString::fromStdString(dir.file("f4")));
    }

    void parameterDialogBelongsToTheFrame() {
        // Built once, owned by the main frame; it goes with the frame when the program ends.
        ParameterTexts texts{};
        // editParameters() blocks in the modal dialog, so the rejection is queued first. It waits
        // up to about two seconds for the dialog, and rejecting it is what makes the call return
        // false.
        QTimer::singleShot(0, this, [] {
            for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i) QTest::qWait(10);
            if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->reject();
        });
        QVERIFY(!theApp().prompts().editParameters(texts));
        // Checked before the next line goes through the pointer.
        QVERIFY(theApp().prompts().paramDialog());
        QCOMPARE(theApp().prompts().paramDialog()->parentWidget(), static_cast<QWidget*>(&frame()));
    }

    void savingNeverReplacesAFileThatIsThere() {
        zeprin::test::TempDir dir;
        const QString opened = QString::fromStdString(dir.file("opened.txt"));
        zeprin::test::writeFile(opened.toStdString(), std::string("ZEPRIN\r\n設定パラメータリスト\r\n"));
        const QByteArray before = zeprin::test::readText(opened.toStdString()).c_str();
        QVERIFY(theApp().OpenDocumentFile(opened));
        // The document came from this file, so a plain save is aimed at it. The contents have to
        // stay byte for byte, and the status pane has to name the file that was left alone.
        frame().commandAction(id::ID_FILE_SAVE)->trigger();
        QCOMPARE(QByteArray(zeprin::test::readText(opened.toStdString()).c_str()), before);
        QVERIFY(frame().messagePane()->text().contains(QStringLiteral("opened.txt")));

        // A name that is free gets the document's empty file, as before.
        QString reason;
        const QString fresh = QString::fromStdString(dir.file("new.txt"));
        QCOMPARE(frame().GetActiveDocument()->OnSaveDocument(fresh, reason), CZEPRINDoc::SaveResult::Written);
        QVERIFY(QFile::exists(fresh));
        QCOMPARE(QFileInfo(fresh).size(), 0);
        // The same call that gave Written for a free name returns LeftAsItWas here; an existing
        // file alone makes the difference.
        QCOMPARE(frame().GetActiveDocument()->OnSaveDocument(opened, reason), CZEPRINDoc::SaveResult::LeftAsItWas);
        QCOMPARE(QByteArray(zeprin::test::readText(opened.toStdString()).c_str()), before);
    }

    // The page shows what the view shows as large as the screen does, or smaller to fit the
    // printable area, with its proportions.
    void printoutIsAsLargeAsTheScreenOrFitsThePage() {
        zeprin::test::TempDir dir;
        {   // The samples' picture, 640 × 480, on show.
            OrderLog order;
            order.prompts.script.files = {samplePath("image.bmp").toStdString()};
            menuItem(res::kMenuOperation, res::kMenuBitmapInput)->trigger();
        }
        // Larger than the 640 × 480 picture, so the view's size does not cut it off.
        view().setFixedSize(700, 500);
        QTRY_COMPARE(view().size(), QSize(700, 500));
        struct Case {
            const char* name;
            QPageSize page;
            bool fits;  // the screen's size fits the printable area
        };
        const Case cases[] = {
            {"A4", QPageSize(QPageSize::A4), true},
            {"60 × 40 mm", QPageSize(QSizeF(60, 40), QPageSize::Millimeter), false},
        };
        for (const Case& c : cases) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(dir.file("page.pdf")));
            printer.setPageSize(c.page);
            const QRect content = view().contentExtent();
            // The extent is in view pixels. The transform turns it into printer pixels, which
            // makes it comparable with the printable area below.
            const QRectF onPage = view().printTransform(printer).mapRect(QRectF(content));
            const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
            // Pixels divided by dots per inch and multiplied by 25.4 give millimetres, which puts
            // screen and page on one scale. At 96 dpi a width of 640 pixels would be 640 / 96 ×
            // 25.4, about 169.3 mm, less than the 210 mm of an A4 page.
            const double mmWide = onPage.width() / printer.logicalDpiX() * 25.4;
            const double screenMm = content.width() / static_cast<double>(view().logicalDpiX()) * 25.4;
            QVERIFY2(onPage.width() <= printable.width() + 0.5 && onPage.height() <= printable.height() + 0.5, c.name);
            // Equal ratios of width to height mean that both directions were scaled by the same
            // factor.
            QVERIFY2(std::abs(onPage.width() / onPage.height() - content.width() / double(content.height())) < 1e-6, c.name);
            if (c.fits) QVERIFY2(std::abs(mmWide - screenMm) < 0.1, c.name);
            else QVERIFY2(std::abs(onPage.width() - printable.width()) < 1 || std::abs(onPage.height() - printable.height()) < 1, c.name);
            view().OnPrint(printer);
            QVERIFY(QFileInfo(QString::fromStdString(dir.file("page.pdf"))).size() > 0);
        }
        view().setMinimumSize(0, 0);
        view().setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    void dateLineAndResultLineDoNotOverlap() {
        const QFontMetrics fm(viewFont());
        // Both lines start at x = 10, so the height alone decides. The date line covers y from 10
        // to 10 + height − 1 and the result line starts at 30, so a height of 20 still fits and 21
        // would overlap. With the lower limit below, the font may be 14 to 20 pixels high.
        const QRect date(10, 10, fm.horizontalAdvance(QStringLiteral("2026年12月16日  05 : 33 : 53")), fm.height());
        const QRect result(10, 30, fm.horizontalAdvance(QStringLiteral("DX2=1.000000μm  DY2=1.000000μm")), fm.height());
        QVERIFY2(!date.intersects(result), qPrintable(QStringLiteral("line height %1").arg(fm.height())));
        QVERIFY(fm.height() >= 14);  // still readable
    }

    void fileMenuDrawsItsSeparatorAboveExit() {
        QMenu* file = menuTitled(qs(res::kMenuFile));
        QVERIFY(file);
        QVERIFY(file->actions().first()->isSeparator());
        file->popup(frame().mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        // QMenu by default collapses a separator at the very top, which leaves it without any
        // height. A height above zero shows that this menu draws it.
        QVERIFY(file->actionGeometry(file->actions().first()).height() > 0);
        file->hide();
    }

    void captureWithNothingShownHoldsTheDateLine() {
        zeprin::test::TempDir dir;
        const QString target = QDir(QString::fromStdString(dir.path())).filePath("mode0.bmp");
        view().setFixedSize(300, 120);
        QTRY_COMPARE(view().size(), QSize(300, 120));
        record().m_nDispMode = 0;
        {
            OrderLog order;
            order.prompts.script.files = {target.toStdString()};
            menuItem(res::kMenuOperation, res::kMenuBitmapOutput)->trigger();
        }
        view().repaint();
        // Mode 0 was the mode before the capture, so it has to come back like any other.
        QCOMPARE(record().m_nDispMode, 0);
        QImage capture;
        QVERIFY(capture.load(target));
        int dark = 0;
        // The area is 20 rows of 190 columns, 3800 pixels, where the date line is written. More
        // than 50 darker than mid-grey show that there is text; an empty background would give
        // none.
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 200; ++x) dark += qGray(capture.pixel(x, y)) < 128;
        QVERIFY2(dark > 50, qPrintable(QStringLiteral("%1 dark pixels").arg(dark)));
        view().setMinimumSize(0, 0);
        view().setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    void preciseModeItemSwitchesTheMeasurementAndIsKept() {
        QAction* precise = menuItem(res::kMenuOperation, res::kMenuPreciseMode);
        QVERIFY(precise);
        QVERIFY(precise->isCheckable());
        QVERIFY(!precise->isChecked());  // off by default: the settings held no choice
        QCOMPARE(precise->statusTip(), qs(res::statusPrompt(id::ID_PRECISE_MODE)));
        zeprin::test::ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        zeprin::test::TempDir diag;  // the tables and the symmetry tables go here
        record().m_strDiagDir = diag.path();
        view().setFixedSize(700, 520);
        QTRY_COMPARE(view().size(), QSize(700, 520));

        // Values are copied out, since the next measurement overwrites the same record.
        struct Result {
            double Xc1, Yc1, Xc2, Yc2, DX2, DY2;
            bool precise;
            QImage surface;
        };
        // パラメータ入力 and 画像処理 through the scripted prompts, then the view painted.
        auto measure = [] {
            OrderLog order;
            order.prompts.script.files = {samplePath("zeprin-params.txt").toStdString(), samplePath("image.bmp").toStdString()};
            order.prompts.script.confirms = {true};
            menuItem(res::kMenuParameters, res::kMenuParamInput)->trigger();
            menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
            view().repaint();
            const CImageProc& r = record();
            // copy() gives the picture pixels of its own, so later paints into the view's surface
            // do not change what was kept.
            return Result{r.Xc1, r.Yc1, r.Xc2, r.Yc2, r.DX2, r.DY2, r.m_precise.has_value(), view().surface().copy()};
        };
        // テンプレート設定 of both samples, the parameter dialog cancelled: the offsets it found
        // (NaN unless it ended at the dialog).
        auto setTemplates = [] {
            OrderLog order;
            order.prompts.script.files = {samplePath("template1.bmp").toStdString(), samplePath("template2.bmp").toStdString()};
            menuItem(res::kMenuOperation, res::kMenuTemplateSet)->trigger();
            // A log ending in "edit" shows that both templates were accepted and the parameter
            // dialog was reached. NaN makes the checks further down fail, because any comparison
            // with it is false.
            if (order.log().empty() || order.log().back() != "edit") return std::array<double, 4>{NAN, NAN, NAN, NAN};
            return std::array<double, 4>{record().Tx1, record().Ty1, record().Tx2, record().Ty2};
        };
        // Rows of the line under the result line that differ between two paintings.
        auto preciseLineDiffers = [](const QImage& a, const QImage& b) {
            int differing = 0;
            // The line at y = 50 has 20 rows, and 390 columns of it are compared, 7800 pixels in
            // all. The limit of 50 separates a written line from a few stray pixels.
            for (int y = 50; y < 70; ++y)
                for (int x = 10; x < 400; ++x) differing += a.pixel(x, y) != b.pixel(x, y);
            return differing > 50;
        };

        // The baseline with the mode off. The results with it on, and those after switching it off
        // again, are compared with this one.
        const Result off = measure();
        QVERIFY(!off.precise);
        const std::array<double, 4> offOffsets = setTemplates();
        QVERIFY(!std::isnan(offOffsets[0]));

        precise->trigger();
        QVERIFY(precise->isChecked());
        // The choice is stored when the item is switched, without waiting for the program to end.
        QCOMPARE(QSettings().value("Settings/PreciseMode").toBool(), true);
        const Result on = measure();
        QVERIFY(on.precise);
        // The optional is dereferenced here, which the check on the line before allows.
        QVERIFY(record().m_precise->score2 > 0.99);
        QVERIFY(record().m_precise->uDX2 > 0);
        // Template 2 is cut from the image at its reference point 420.65, 310.3.
        QVERIFY2(std::abs(on.Xc2 - 420.65) < 0.005 && std::abs(on.Yc2 - 310.3) < 0.005,
                 qPrintable(QStringLiteral("%1 %2").arg(on.Xc2).arg(on.Yc2)));
        // The exact comparison shows that the precise calculation really replaced the number; the
        // next line limits the change to half a unit.
        QVERIFY(on.Xc2 != off.Xc2);
        QVERIFY(std::abs(on.DX2 - off.DX2) < 0.5 && std::abs(on.DY2 - off.DY2) < 0.5);
        QVERIFY(preciseLineDiffers(off.surface, on.surface));
        const std::array<double, 4> onOffsets = setTemplates();
        for (std::size_t i = 0; i < 4; ++i) QVERIFY2(std::abs(onOffsets[i] - offOffsets[i]) < 0.5, qPrintable(QString::number(i)));
        QVERIFY(std::abs(onOffsets[2] - 23.65) < 0.01 && std::abs(onOffsets[3] - 20.3) < 0.01);

        // Off again: the standard numbers to the last bit, and the view without the line.
        precise->trigger();
        QCOMPARE(QSettings().value("Settings/PreciseMode").toBool(), false);
        const Result again = measure();
        QVERIFY(!again.precise);
        const auto numbers = [](const Result& r) { return std::array<double, 6>{r.Xc1, r.Yc1, r.Xc2, r.Yc2, r.DX2, r.DY2}; };
        // Compared without a tolerance, so anything that the precise mode left behind in the
        // record would show, however small.
        QVERIFY(numbers(again) == numbers(off));
        QVERIFY(!preciseLineDiffers(off.surface, again.surface));
        // Also exact. Had the template setting stopped early, the NaN values would make the two
        // arrays unequal.
        QVERIFY(setTemplates() == offOffsets);
        record().m_strDiagDir.clear();

        view().setMinimumSize(0, 0);
        view().setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    // Each case is measured twice, once through the library and once through the menu. The
    // library's result supplies the expected numbers and warning, and the record, the drawn text,
    // the pixels and the status bar are compared with it.
    void aDoubtfulMatchIsFlaggedInTheViewAndTheStatusBar() {
        zeprin::test::ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        zeprin::test::TempDir dir;  // the tables go here
        record().m_strDiagDir = dir.path();
        const std::string ring = zeprin::test::writeAbsentMark(dir);
        QAction* precise = menuItem(res::kMenuOperation, res::kMenuPreciseMode);
        view().setFixedSize(700, 520);
        QTRY_COMPARE(view().size(), QSize(700, 520));
        const QString key = QStringLiteral("Settings/WarnScore");

        struct Case {
            const char* name;
            bool precise;
            QVariant setting;  // invalid: none kept yet
            std::string template2;
            // Written out by hand for each case and passed to the library; the program has to
            // arrive at the same floor from the setting.
            double floor;   // the floor that should be used
            bool warned;    // a line under the result
        } cases[] = {
            // The ring is not in the image: the search ends on the texture, the default floor flags it.
            {"wrong match", false, QVariant(), ring, 0.5, true},
            {"flag switched off", false, QVariant("0"), ring, 0, false},
            // Template 1, a sharp mark on white, scores 0.84 against the blurred image.
            {"precise, floor over a right match", true, QVariant("0.9"), "samples/template2.bmp", 0.9, true},
            {"setting that is no number", false, QVariant("abc"), ring, 0.5, true},
        };
        // Keeps the result for the ring from one case to the next. The floors 0.5, 0 and 0.5 must
        // all give the same DX2, since flagging a match must not change it.
        std::optional<double> unflaggedDX2;
        for (const Case& c : cases) {
            const char* name = c.name;
            QSettings settings;
            if (c.setting.isValid()) settings.setValue(key, c.setting);
            else settings.remove(key);
            settings.sync();
            // setChecked() reports a change just when the state differs, so repeating the same
            // mode does nothing.
            precise->setChecked(c.precise);

            // The same measurement through the library: its scores and its warning.
            zeprin::Workspace ws;
            const zeprin::Image t1 = zeprin::Image::load("samples/template1.bmp");
            const zeprin::Image t2 = zeprin::Image::load(c.template2);
            zeprin::Parameters p;
            // The offsets are found with the same precise flag as the measurement, so both steps
            // use one method.
            const zeprin::TemplateOffset o1 = ws.templateOffset(t1, 1, {}, c.precise);
            const zeprin::TemplateOffset o2 = ws.templateOffset(t2, 2, {}, c.precise);
            p.Tx1 = o1.Tx, p.Ty1 = o1.Ty, p.Tx2 = o2.Tx, p.Ty2 = o2.Ty;
            zeprin::MeasureOptions options;
            options.precise = c.precise;
            options.warnScore = c.floor;
            const zeprin::Measurement m = ws.measure(zeprin::Image::load("samples/image.bmp"), t1, t2, p, options);
            // The library itself has to warn exactly where the case expects it, before the view is
            // compared with it.
            QCOMPARE(m.warning.empty(), !c.warned);

            CImageProc& rec = record();
            // With both template paths set, the command asks for no templates, and one scripted
            // file, the image, is enough.
            rec.m_strTemp1Path = "samples/template1.bmp";
            rec.m_strTemp2Path = c.template2;
            rec.Tx1 = p.Tx1, rec.Ty1 = p.Ty1, rec.Tx2 = p.Tx2, rec.Ty2 = p.Ty2;
            // The library's parameters keep their defaults for these, while the record still holds
            // what earlier slots left. Both sides must start from the same values, because the
            // results are compared without a tolerance.
            rec.Kx = rec.Ky = 1, rec.Ox = rec.Oy = 0, rec.Sp = 4, rec.Sp2 = 2;
            OrderLog order;
            order.prompts.script.files = {samplePath("image.bmp").toStdString()};
            menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
            view().repaint();
            QVERIFY2(rec.m_nDispMode == 3, name);
            // The numbers are the measurement's, flagged or not.
            QVERIFY2(rec.DX2 == m.DX2 && rec.DY2 == m.DY2, name);
            if (!c.precise && c.template2 == ring) {
                if (unflaggedDX2) QVERIFY2(rec.DX2 == *unflaggedDX2, name);
                unflaggedDX2 = rec.DX2;
            }

            // What the view writes, and where: in red under the result (and the precise line).
            RecordingCanvas canvas;
            view().OnDraw(canvas);
            // The lines are 20 pixels apart and the result is at y = 30. The warning follows at
            // 50, or at 70 when the precise line already takes 50.
            const int lineY = c.precise ? 70 : 50;
            std::vector<std::string> expected;
            // The colour has to go back to black after the warning, or whatever is written next
            // would be red as well.
            if (c.warned) expected = {"text colour 255,0,0", "text 10," + std::to_string(lineY) + " " + m.warning, "text colour 0,0,0"};
            std::vector<std::string> written;
            for (const std::string& call : canvas.log)
                if (call.rfind("text colour", 0) == 0 || call.find("警告") != std::string::npos) written.push_back(call);
            QVERIFY2(written == expected, name);
            int red = 0;
            const QImage& surface = view().surface();
            for (int y = lineY; y < lineY + 20; ++y)
                for (int x = 10; x < 690; ++x) {
                    const QRgb px = surface.pixel(x, y);
                    // The limits accept shades near pure red, since smoothed letter edges are
                    // mixed with the background.
                    red += qRed(px) > 200 && qGreen(px) < 60 && qBlue(px) < 60;
                }
            QVERIFY2(c.warned ? red > 100 : red == 0, qPrintable(QStringLiteral("%1: %2 red pixels").arg(name).arg(red)));
            // The status bar says so while the view shows it.
            QCOMPARE(frame().messagePane()->text(), c.warned ? qs(m.warning) : QStringLiteral("ﾚﾃﾞｨ"));

            // The setting: the default written where there was none; one that is no number told
            // and left for the operator to correct.
            settings.sync();
            const std::vector<std::string> messages = order.prompts.script.messages();
            if (!c.setting.isValid()) QCOMPARE(settings.value(key).toDouble(), 0.5);
            if (c.setting == QVariant("abc")) {
                QCOMPARE(settings.value(key).toString(), QStringLiteral("abc"));
                // The size is tested first, so the entries are not read from a shorter list. The
                // message about the setting has to name both the key and the value found, and the
                // usual image prompt follows it.
                QVERIFY2(messages.size() == 2 && messages[0].find("Settings/WarnScore") != std::string::npos &&
                             messages[0].find("「abc」") != std::string::npos,
                         name);
                QCOMPARE(messages[1], msg::kChooseImage);
            } else {
                QVERIFY2(messages == std::vector<std::string>{msg::kChooseImage}, name);
            }
        }
        // Another picture shown: the flag goes with the result.
        {
            OrderLog order;
            // No file is scripted, so the dialog is cancelled, but the command has already left
            // mode 3 by then. That is enough for the status bar to drop the warning.
            menuItem(res::kMenuOperation, res::kMenuBitmapInput)->trigger();
        }
        QCOMPARE(frame().messagePane()->text(), QStringLiteral("ﾚﾃﾞｨ"));

        precise->setChecked(false);
        QSettings().remove(key);
        record().m_strDiagDir.clear();
        view().setMinimumSize(0, 0);
        view().setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    void settingsAreReadAtStartAndWrittenAtExit() {
        // main() left a list and a preview setting before start-up.
        QCOMPARE(view().previewPages(), 2);
        theApp().ExitInstance();
        QSettings settings;
        // The default QSettings builds its path from the organization and application names, so
        // this also shows that the writes went under those names.
        QVERIFY(settings.fileName().endsWith("Local AppWizard-Generated Applications/ZEPRIN.conf"));
        QCOMPARE(settings.value("Recent File List/File1").toString(), theApp().recentFiles().first());
        QCOMPARE(settings.value("Recent File List/File4").toString(), theApp().recentFiles().last());
        // The list holds four names at most, so a fifth entry must not be left in the file.
        QVERIFY(!settings.contains("Recent File List/File5"));
        QCOMPARE(settings.value("Settings/PreviewPages").toInt(), 2);
    }
};

int main(int argc, char** argv) {
    // Settings go to a folder of the test's own, seeded with what an earlier run left.
    QTemporaryDir config;
    // Has to be set before the first QSettings is created, because Qt takes the location of the
    // user's settings from it. Set later, the program would read and write the operator's real
    // settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QDir().mkpath(config.path() + "/Local AppWizard-Generated Applications");
    QFile seed(config.path() + "/Local AppWizard-Generated Applications/ZEPRIN.conf");
    // Qt's INI format writes the spaces of a group name as %20; with plain spaces the recent-file
    // list would not be found under its key.
    if (seed.open(QIODevice::WriteOnly)) seed.write("[Recent%20File%20List]\nFile1=/old/a.txt\n\n[Settings]\nPreviewPages=2\n");
    // Closing flushes the text to disk before the program reads it at start-up.
    seed.close();

    // The program sees no arguments of the test runner (a test name is no document).
    int programArgc = 1;
    CZEPRINApp app(programArgc, argv);
    if (!app.InitInstance()) return 1;
    // Checked here and not in a slot, because the slots add names to the list and the seeded entry
    // soon drops out.
    if (app.recentFiles() != QStringList{"/old/a.txt"}) {
        qWarning("the recent-file list was not read at start-up");
        return 1;
    }
    MainFrameTest test;
    // The runner gets the real arguments, so single slots can be picked by name. Its result
    // becomes the exit code, zero when nothing failed.
    return QTest::qExec(&test, argc, argv);
}

#include "mainframe_test.moc"
