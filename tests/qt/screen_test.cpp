// The window on a screen of 1280 × 1024 pixels, at the scale QT_SCALE_FACTOR gives (CTest runs
// it at 1 and at 2): the window and every dialog within the screen, room for the largest
// picture measured where the screen allows it, scroll bars for a larger one, a minimum size,
// and at 2 the view drawn at the screen's resolution while captures keep one pixel per view
// pixel.
#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "DesktopTest.h"
#include "app/ParamDlg.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "docview/ViewScroller.h"
#include "formats/Messages.h"
#include "support/TestFiles.h"

using namespace zeprin::internal;
using namespace zeprin::test;

namespace {

qreal scale() { return frame().devicePixelRatioF(); }

QRect screenArea() { return frame().screen()->availableGeometry(); }

bool onScreen(const QWidget* w) { return screenArea().contains(w->frameGeometry()); }

QString describe(const QWidget* w) {
    const QRect g = w->frameGeometry(), a = screenArea();
    return QStringLiteral("%1 at %2,%3 %4 × %5 on %6 × %7")
        .arg(QString::fromLatin1(w->metaObject()->className()))
        .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).arg(a.width()).arg(a.height());
}

}  // namespace

class ScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(QTest::qWaitForWindowExposed(&frame()));
        view().KillTimer(CZEPRINView::kRefreshTimer);
        // The screen the test asked for, in device pixels.
        QCOMPARE((QSizeF(frame().screen()->geometry().size()) * scale()).toSize(), QSize(1280, 1024));
    }

    // The window opens within the screen; at 100 % the view has room for an 800 × 600 picture.
    void windowOpensWithinTheScreen() {
        QVERIFY2(onScreen(&frame()), qPrintable(describe(&frame())));
        if (scale() == 1) {
            const QSize room = frame().viewScroller()->size();
            QVERIFY2(room.width() >= 800 && room.height() >= 600, qPrintable(QStringLiteral("%1 × %2").arg(room.width()).arg(room.height())));
        }
    }

    // A window made smaller stops at its minimum, which keeps the menus and the status bar.
    void windowHasAMinimumSize() {
        const QSize was = frame().size();
        frame().resize(10, 10);
        QTRY_VERIFY(frame().width() >= 300 && frame().height() >= 250);
        QVERIFY(frame().menuBar()->isVisible() && frame().statusBar()->isVisible());
        frame().resize(was);
        QTRY_COMPARE(frame().size(), was);
    }

    // Every dialog the operator meets stays on the screen.
    void dialogsStayOnTheScreen() {
        QStringList seen;
        auto check = [&](QWidget* w) {
            QTest::qWait(50);
            if (!onScreen(w)) seen << describe(w);
            // A parameter dialog smaller than its fields scrolls to them.
            if (auto* area = qobject_cast<CParamDlg*>(w) ? w->findChild<QScrollArea*>() : nullptr)
                if (area->widget()->height() > area->viewport()->height() && !area->verticalScrollBar()->isVisible())
                    seen << QStringLiteral("parameter dialog cut off without a scroll bar");
            w->close();
        };
        whenModal(this, check);
        ParameterTexts texts{};
        theApp().prompts().editParameters(texts);
        whenModal(this, check);
        theApp().prompts().message(msg::kChooseImage);
        whenModal(this, check);
        frame().commandAction(id::ID_APP_ABOUT)->trigger();
        whenModal(this, check);
        QtPrompts::runFileDialog(&frame(), dlg::bitmapOpen(), false);
        whenModal(this, check);
        view().OnFilePrint();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QStringLiteral("; "))));
    }

    // A picture larger than the view gets scroll bars; scrolled, the view shows its far part,
    // and a capture still holds the client area, not the picture.
    void largePictureScrolls() {
        TempDir dir;
        const auto colour = [](int x, int y) { return Bgr{std::uint8_t(x % 256), std::uint8_t(y % 256), std::uint8_t(x / 256 * 60)}; };
        {
            Scripted s;
            s.prompts.files = {writeBitmap24(dir, "large.bmp", 1500, 1100, colour)};
            menuItem(res::kMenuOperation, res::kMenuBitmapInput)->trigger();
        }
        ViewScroller* scroller = frame().viewScroller();
        QTRY_VERIFY(scroller->horizontalBar()->isVisible() && scroller->verticalBar()->isVisible());
        QCOMPARE(scroller->horizontalBar()->maximum(), 1500 - view().width());
        QCOMPARE(scroller->verticalBar()->maximum(), 1100 - view().height());
        scroller->horizontalBar()->setValue(scroller->horizontalBar()->maximum());
        scroller->verticalBar()->setValue(scroller->verticalBar()->maximum());
        view().repaint();
        // The view's bottom right pixel is the picture's (rows stored bottom-up: y 0 is the top).
        const QPoint corner(view().width() - 1, view().height() - 1);
        const QColor expected(colour(1499, 0).r, colour(1499, 0).g, colour(1499, 0).b);
        QCOMPARE(view().surface().pixelColor(corner), expected);

        {
            Scripted s;
            s.prompts.files = {dir.file("capture.bmp")};
            menuItem(res::kMenuOperation, res::kMenuBitmapOutput)->trigger();
        }
        view().repaint();
        QImage capture;
        QVERIFY(capture.load(QString::fromStdString(dir.file("capture.bmp"))));
        QCOMPARE(capture.size(), view().size());
        QCOMPARE(capture.pixelColor(corner), expected);

        // A picture that fits needs no bars.
        {
            Scripted s;
            s.prompts.files = {writeBitmap24(dir, "small.bmp", 64, 48, colour)};
            menuItem(res::kMenuOperation, res::kMenuBitmapInput)->trigger();
        }
        QTRY_VERIFY(!scroller->horizontalBar()->isVisible() && !scroller->verticalBar()->isVisible());
        QCOMPARE(view().scrollOffset(), QPoint(0, 0));
    }

    // At 200 % the view's text is drawn at the screen's resolution, not enlarged from 100 %
    // (where every 2 × 2 block of device pixels would be one colour); the picture fills twice
    // its pixels; the capture keeps the view's own pixels.
    void viewDrawsAtTheScreensResolution() {
        if (scale() == 1) QSKIP("at 100 % there is nothing finer to draw");
        view().repaint();
        const QImage& screen = view().screenSurface();
        QCOMPARE(screen.devicePixelRatio(), scale());
        QCOMPARE(screen.size(), (QSizeF(view().size()) * scale()).toSize());
        QCOMPARE(view().surface().size(), view().size());
        int mixed = 0;
        for (int y = 20; y < 60; y += 2)  // the date line, from (10, 10)
            for (int x = 20; x < 400; x += 2)
                mixed += !(screen.pixel(x, y) == screen.pixel(x + 1, y) && screen.pixel(x, y) == screen.pixel(x, y + 1) &&
                           screen.pixel(x, y) == screen.pixel(x + 1, y + 1));
        QVERIFY2(mixed > 20, qPrintable(QString::number(mixed)));
    }
};

int main(int argc, char** argv) {
    // A screen of 1280 × 1024 pixels for Qt's offscreen platform.
    QTemporaryDir config;
    useOwnSettings(config);
    const QString screens = config.filePath(QStringLiteral("screens.json"));
    QFile json(screens);
    if (!json.open(QIODevice::WriteOnly)) return 1;
    json.write(R"({"screens": [{"name": "line", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96}]})");
    json.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    int programArgc = 1;
    CZEPRINApp app(programArgc, argv);
    if (!app.InitInstance()) return 1;
    ScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_test.moc"
