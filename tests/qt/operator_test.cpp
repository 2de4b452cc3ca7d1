// The window as an operator on a measuring line meets it: a result only over its own picture,
// saving without a needless question and with the keyboard back, printouts that do not follow
// the window, what was measured in the title and the status bar, the program's command line,
// the list of results and its CSV, the verdict, the keys, Qt's dialogs in Japanese, and an
// exit that writes nothing when nothing changed.
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>
#include <sys/stat.h>

#include "DesktopTest.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/ResultsDock.h"
#include "formats/Messages.h"
#include "formats/Timestamp.h"
#include "platform/CNumber.h"
#include "platform/ResultDrawing.h"
#include "record/RecordResult.h"
#include "support/CliRun.h"
#include "support/RecordingCanvas.h"
#include "support/TestFiles.h"

using namespace zeprin::internal;
using namespace zeprin::test;

namespace {

// パラメータ入力 with the samples' parameter list file, then 画像処理 of each picture.
void measure(const std::vector<std::string>& pictures) {
    Scripted s;
    s.prompts.files = {samplePath("zeprin-params.txt")};
    s.prompts.confirms = {true};
    menuItem(res::kMenuParameters, res::kMenuParamInput)->trigger();
    for (const std::string& picture : pictures) {
        s.prompts.files = {picture};
        menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
    }
}

std::vector<std::string> drawn() {
    RecordingCanvas canvas;
    view().OnDraw(canvas);
    return canvas.log;
}

bool contains(const std::vector<std::string>& log, const std::string& call) {
    return std::find(log.begin(), log.end(), call) != log.end();
}

// Pixels of the view's surface in the rectangle that are the colour, or within a distance.
int pixelsOf(const QRect& r, QColor colour, int distance = 60) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = view().surface().pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) <= distance;
        }
    return n;
}

void setSetting(const char* key, const QVariant& value) {
    QSettings settings;
    if (value.isValid()) settings.setValue(key, value);
    else settings.remove(key);
}

// A CSV without the contents of its time cells, which differ from run to run.
std::string withoutTimeCells(const std::string& csv) {
    static const QRegularExpression time(R"(,\d{4}-\d\d-\d\dT[0-9:.]+[+-]\d\d:\d\d,)");
    return QString::fromStdString(csv).replace(time, ",,").toStdString();
}

}  // namespace

class OperatorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(QTest::qWaitForWindowExposed(&frame()));
        view().KillTimer(CZEPRINView::kRefreshTimer);
    }

    // A measurement that stops after reading its picture shows that picture alone, never the
    // last result over it; a picture that cannot be read leaves picture and result together.
    void aResultIsNeverShownOverAnotherPicture() {
        ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        TempDir dir;
        record().m_strDiagDir = dir.path();
        const std::string other = writeBitmap24(dir, "other.bmp", 320, 240, [](int x, int y) { return texture(x, y, 7); });
        const std::string small = writeBitmap24(dir, "small.bmp", 40, 30, [](int x, int y) { return texture(x, y, 8); });
        writeFile(dir.file("text.bmp"), std::string("not a bitmap"));
        const struct {
            const char* name;
            std::string picture, template1;
            bool shownAlone;
        } cases[] = {
            {"template 1 missing", other, dir.file("missing.bmp"), true},
            {"templates larger than the picture", small, "samples/template1.bmp", true},
            {"picture refused", dir.file("text.bmp"), "samples/template1.bmp", false},
        };
        for (const auto& c : cases) {
            measure({samplePath("image.bmp")});
            QCOMPARE(record().m_nDispMode, 3);
            const std::string result = "text 10,30 " + formatResultLine(record().DX2, record().DY2);
            QVERIFY2(contains(drawn(), result), c.name);
            record().m_strTemp1Path = c.template1;
            {
                Scripted s;
                s.prompts.files = {c.picture};
                menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
                QVERIFY2(s.prompts.messages().size() == 2, c.name);  // the prompt for the picture, and why it stopped
            }
            view().repaint();
            QCOMPARE(record().m_strImagePath, c.shownAlone ? c.picture : samplePath("image.bmp"));
            QVERIFY2(contains(drawn(), result) == !c.shownAlone, c.name);
            // No red line on the screen (or in a capture, which takes the same pixels).
            const int red = pixelsOf(QRect(0, 0, 700, 500), Qt::red, 0);
            QVERIFY2(c.shownAlone ? red == 0 : red > 100, qPrintable(QStringLiteral("%1: %2").arg(c.name).arg(red)));
        }
        record().m_strDiagDir.clear();
    }

    // Saving the document (which holds nothing) over a file that is there asks no question
    // and leaves the file; after it, and after any dialog, the main window has the keyboard.
    void savingAsksNothingItWillNotDoAndGivesTheKeyboardBack() {
        TempDir dir;
        const std::string there = dir.file("there.txt");
        writeFile(there, std::string("keep"));
        theApp().OnFileNew();
        frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame()));
        QString question;
        whenModal(this, [&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) return w->close(), void();
            dialog->selectFile(QString::fromStdString(there));
            // A question would be asked inside the dialog's accept, in a loop of its own.
            QTimer::singleShot(0, dialog, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    question = box->text();
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
                    else box->accept();
                }
            });
            QMetaObject::invokeMethod(dialog, "accept");
        });
        frame().commandAction(id::ID_FILE_SAVE)->trigger();
        QCOMPARE(question, QString());
        QCOMPARE(readText(there), std::string("keep"));
        QVERIFY(frame().messagePane()->text().contains(QStringLiteral("there.txt")));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&frame()));
        QVERIFY(frame().focusWidget());

        whenModal(this, [](QWidget* w) { w->close(); });
        frame().commandAction(id::ID_APP_ABOUT)->trigger();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&frame()));
    }

    // The same result prints the same size from a narrow window and a wide one.
    void printoutFollowsWhatIsShownNotTheWindow() {
        ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        TempDir dir;
        record().m_strDiagDir = dir.path();
        measure({samplePath("image.bmp")});
        record().m_strDiagDir.clear();
        auto printedMm = [&](int width) {
            view().setFixedSize(width, 600);
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(dir.file("page.pdf")));
            const QRectF onPage = view().printTransform(printer).mapRect(QRectF(view().contentExtent()));
            return QSizeF(onPage.width() / printer.logicalDpiX() * 25.4, onPage.height() / printer.logicalDpiY() * 25.4);
        };
        const QSizeF narrow = printedMm(760), wide = printedMm(1270);
        QCOMPARE(narrow, wide);
        // The cross's 700 × 500 pixels, at the screen's size.
        QVERIFY2(std::abs(narrow.width() - 700 * 25.4 / view().logicalDpiX()) < 1, qPrintable(QString::number(narrow.width())));
        view().setMinimumSize(0, 0);
        view().setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    // zeprin --params FILE IMAGE starts measured; the title names the picture and the status
    // bar the parameter file, the mode and the time.
    void titleAndStatusBarTellWhatWasMeasured() {
        ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        TempDir dir;
        record().m_strDiagDir = dir.path();
        const std::uint64_t before = record().m_nMeasurements;
        {
            Scripted s;  // nothing to ask or tell
            theApp().ProcessShellCommand(
                {"zeprin", "--params", qs(samplePath("zeprin-params.txt")), qs(samplePath("image.bmp"))});
            QTRY_VERIFY(record().m_nMeasurements == before + 1 || !s.prompts.log.empty());
            QVERIFY2(s.prompts.log.empty(), s.prompts.log.empty() ? "" : s.prompts.log.front().c_str());
        }
        QCOMPARE(record().m_strTemp1Path, std::string("samples/template1.bmp"));
        QCOMPARE(record().m_nDispMode, 3);
        QVERIFY2(frame().windowTitle().endsWith(QStringLiteral(" - ZEPRIN [image.bmp]")), qPrintable(frame().windowTitle()));
        const QString pane = frame().measurementPane()->text();
        QVERIFY2(pane.contains(QStringLiteral("パラメータ: zeprin-params.txt")) && pane.contains(QStringLiteral("標準")) &&
                     !pane.contains(QStringLiteral("変更あり")) && !pane.contains(QStringLiteral("最終測定: なし")),
                 qPrintable(pane));

        {   // Parameters edited since the file was read, and the precise mode.
            Scripted s;
            s.prompts.edits = {[](ParameterTexts& t) {
                t[6] = "2.000000";  // Kx
                return true;
            }};
            menuItem(res::kMenuParameters, res::kMenuParamSet)->trigger();
        }
        menuItem(res::kMenuOperation, res::kMenuPreciseMode)->setChecked(true);
        QVERIFY2(frame().measurementPane()->text().contains(QStringLiteral("(変更あり)  高精度")),
                 qPrintable(frame().measurementPane()->text()));
        menuItem(res::kMenuOperation, res::kMenuPreciseMode)->setChecked(false);

        {   // Another picture shown: its name.
            Scripted s;
            s.prompts.files = {writeBitmap24(dir, "shown.bmp", 8, 8, [](int x, int y) { return texture(x, y); })};
            menuItem(res::kMenuOperation, res::kMenuBitmapInput)->trigger();
        }
        QVERIFY(frame().windowTitle().endsWith(QStringLiteral("[shown.bmp]")));

        // A parameter file that cannot be read is told, and nothing is measured; --params
        // without a file is told how the program is started.
        const struct {
            QStringList args;
            std::string told;
        } refused[] = {
            {{"zeprin", "--params", qs(dir.file("none.txt")), qs(samplePath("image.bmp"))}, dir.file("none.txt")},
            {{"zeprin", "--params"}, res::kCommandLineUsage},
        };
        for (const auto& r : refused) {
            Scripted s;
            const std::uint64_t count = record().m_nMeasurements;
            theApp().ProcessShellCommand(r.args);
            QTRY_VERIFY(!s.prompts.messages().empty());
            QVERIFY2(s.prompts.messages().front().find(r.told) != std::string::npos, s.prompts.messages().front().c_str());
            QCOMPARE(record().m_nMeasurements, count);
        }
        record().m_strDiagDir.clear();
    }

    // The list of results: off at first and kept; a row for each measurement, with its
    // verdict and its warning.
    void resultsListHasARowForEachMeasurement() {
        QAction* item = menuItem(res::kMenuView, res::kMenuResults);
        QVERIFY(item && item->isCheckable());
        ResultsDock* dock = frame().resultsDock();
        QVERIFY(!item->isChecked());
        QVERIFY(!dock->isVisible());
        item->trigger();
        QVERIFY(dock->isVisible());
        QCOMPARE(QSettings().value("Settings/ResultsList").toBool(), true);

        ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        TempDir dir;
        record().m_strDiagDir = dir.path();
        QTableWidget* table = dock->table();
        const struct {
            const char* name;
            QVariant warnScore, tolerance;
            bool measured;
            QString judgement;
            bool warned;
        } cases[] = {
            {"plain", QVariant(), QVariant(), true, "", false},
            {"within the tolerance", QVariant(), "1000,1000", true, "OK", false},
            {"beyond it", QVariant(), "0.2,0.15", true, "NG", false},
            // Template 1, a sharp mark on white, scores 0.84 against the blurred image.
            {"doubtful", "0.9", "", true, "", true},
            {"not measured", QVariant(), QVariant(), false, "", false},
        };
        for (const auto& c : cases) {
            setSetting("Settings/WarnScore", c.warnScore);
            setSetting("Settings/Tolerance", c.tolerance);
            const int rows = table->rowCount();
            const std::string picture = c.measured ? samplePath("image.bmp") : dir.file("missing.bmp");
            measure({picture});
            QCOMPARE(table->rowCount(), rows + (c.measured ? 1 : 0));
            QCOMPARE(dock->results().size(), std::size_t(table->rowCount()));
            if (!c.measured) continue;
            const int row = table->rowCount() - 1;
            auto text = [&](int column) { return table->item(row, column) ? table->item(row, column)->text() : QString(); };
            QCOMPARE(text(ResultsDock::Picture), QStringLiteral("image.bmp"));
            QCOMPARE(text(ResultsDock::DX2), qs(formatF(record().DX2)));
            QCOMPARE(text(ResultsDock::DY2), qs(formatF(record().DY2)));
            QVERIFY2(text(ResultsDock::Score1).startsWith(QStringLiteral("0.8")), qPrintable(text(ResultsDock::Score1)));
            QCOMPARE(text(ResultsDock::Judgement), c.judgement);
            if (!c.judgement.isEmpty())
                QCOMPARE(table->item(row, ResultsDock::Judgement)->foreground().color(),
                         c.judgement == "OK" ? QColor(0, 140, 0) : QColor(Qt::red));
            QCOMPARE(text(ResultsDock::Warning).isEmpty(), !c.warned);
            QCOMPARE(text(ResultsDock::Warning).contains(QStringLiteral("テンプレート1の一致度が低い")), c.warned);
        }
        setSetting("Settings/WarnScore", QVariant());
        setSetting("Settings/Tolerance", QVariant());
        record().m_strDiagDir.clear();
        item->trigger();
        QVERIFY(!dock->isVisible());
        QCOMPARE(QSettings().value("Settings/ResultsList").toBool(), false);
    }

    // Saved, the list is the command line's CSV of the same pictures, byte for byte but the
    // times; a file that cannot be written is told and left as it was.
    void resultsSaveAsTheCommandLinesCsv() {
        ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        TempDir dir;
        record().m_strDiagDir = dir.path();
        // A name with a comma (a quoted cell), and a doubtful match, judged.
        const std::string image = samplePath("image.bmp"), formula = dir.file("a,b.bmp");
        writeFile(formula, readFile(image));
        setSetting("Settings/WarnScore", "0.9");
        setSetting("Settings/Tolerance", "0.2,0.15");
        for (bool precise : {false, true}) {
            menuItem(res::kMenuOperation, res::kMenuPreciseMode)->setChecked(precise);
            ResultsDock list([]() -> Prompts& { return record().prompts(); }, nullptr);
            for (const std::string& picture : {image, formula}) {
                measure({picture});
                list.addResult(recordResult(record()));
            }
            std::vector<std::string> args = {"measure", "--params", "samples/zeprin-params.txt", "--warn-score", "0.9",
                                             "--tolerance", "0.2,0.15", "--csv", image, formula};
            if (precise) args.insert(args.begin() + 1, "--precise");
            const CliRun cli = runCli(args);
            QCOMPARE(cli.status, 1);  // the doubtful matches
            const std::string csv = list.csv();
            QCOMPARE(withoutTimeCells(csv), withoutTimeCells(cli.out));
            QVERIFY(csv.find("\"" + formula + "\"") != std::string::npos);
            QVERIFY(withoutTimeCells(csv) != csv);  // every row has its time

            Scripted s;
            s.prompts.files = {dir.file("results.csv"), dir.file("missing/results.csv")};
            list.OnSaveCsv();
            QCOMPARE(readText(dir.file("results.csv")), csv);
            list.OnSaveCsv();
            QCOMPARE(s.prompts.messages().size(), std::size_t(1));
            QVERIFY(s.prompts.messages()[0].rfind(msg::cannotWrite(dir.file("missing/results.csv"), ""), 0) == 0);
            QCOMPARE(s.prompts.dialogs.back().filter, res::kResultsCsvFilter);
        }
        menuItem(res::kMenuOperation, res::kMenuPreciseMode)->setChecked(false);
        setSetting("Settings/WarnScore", QVariant());
        setSetting("Settings/Tolerance", QVariant());
        record().m_strDiagDir.clear();
    }

    // With a tolerance in the settings the view shows a large OK in green or NG in red under
    // the result; a setting that is no tolerance is told and judges nothing.
    void verdictIsShownLargeUnderTheResult() {
        ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        TempDir dir;
        record().m_strDiagDir = dir.path();
        const struct {
            QVariant tolerance;
            std::string verdict;
            QColor colour;
            bool told;
        } cases[] = {
            {"1000,1000", "OK", QColor(0, 160, 0), false},
            {QStringList{"1000", "1000"}, "OK", QColor(0, 160, 0), false},  // written by hand, unquoted
            {"0.2,0.15", "NG", QColor(Qt::red), false},
            {"", "", QColor(), false},
            {"abc", "", QColor(), true},
        };
        for (const auto& c : cases) {
            setSetting("Settings/Tolerance", c.tolerance);
            Scripted s;
            s.prompts.files = {samplePath("image.bmp")};
            record().m_strTemp1Path = "samples/template1.bmp";
            record().m_strTemp2Path = "samples/template2.bmp";
            menuItem(res::kMenuOperation, res::kMenuImageProcess)->trigger();
            QCOMPARE(s.prompts.messages().size(), std::size_t(c.told ? 2 : 1));
            view().repaint();
            const std::vector<std::string> log = drawn();
            const auto large = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("large text", 0) == 0; });
            if (c.verdict.empty()) {
                QVERIFY(large == log.end());
                continue;
            }
            QVERIFY(large != log.end());
            QVERIFY2(*large == "large text 10,54 " + c.verdict, large->c_str());
            QCOMPARE(*(large - 1), "text colour " + RecordingCanvas::rgb(Rgb{std::uint8_t(c.colour.red()),
                                                                             std::uint8_t(c.colour.green()),
                                                                             std::uint8_t(c.colour.blue())}));
            QVERIFY2(pixelsOf(QRect(10, 54, 80, 48), c.colour) > 200, c.verdict.c_str());
        }
        setSetting("Settings/Tolerance", QVariant());
        record().m_strDiagDir.clear();
    }

    // F10 and Alt alone open the menus; F5 and F6 run 画像処理 and テンプレート設定, the keys
    // shown in the menu beside the items' own texts.
    void keysOpenTheMenusAndMeasure() {
        frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame()));
        QMenu* file = frame().menuBar()->actions().first()->menu();
        for (int key : {int(Qt::Key_F10), int(Qt::Key_Alt)}) {
            if (key == Qt::Key_Alt) {
                QTest::keyPress(&view(), Qt::Key_Alt, Qt::AltModifier);
                QTest::keyRelease(&view(), Qt::Key_Alt);
            } else {
                QTest::keyClick(&view(), Qt::Key(key));
            }
            QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(file));
            QCOMPARE(frame().menuBar()->activeAction(), file->menuAction());
            file->hide();
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
        // Alt as a modifier opens nothing of its own.
        QTest::keyPress(&view(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(&view(), Qt::Key_Z, Qt::AltModifier);
        QTest::keyRelease(&view(), Qt::Key_Alt);
        QVERIFY(!QApplication::activePopupWidget());

        QCOMPARE(menuItem(res::kMenuOperation, res::kMenuImageProcess)->shortcut(), QKeySequence(Qt::Key_F5));
        QCOMPARE(menuItem(res::kMenuOperation, res::kMenuTemplateSet)->shortcut(), QKeySequence(Qt::Key_F6));
        const std::pair<int, std::string> keys[] = {{Qt::Key_F5, msg::kChooseImage}, {Qt::Key_F6, msg::kChooseTemplate1}};
        for (const auto& [key, first] : keys) {
            record().m_strTemp1Path = "samples/template1.bmp";
            Scripted s;
            QTest::keyClick(&view(), Qt::Key(key));
            QVERIFY(!s.prompts.log.empty());
            QCOMPARE(s.prompts.log.front(), "message: " + first);
        }
    }

    // The File menu opens with its separator drawn: a line of its own above the exit item,
    // clear of the menu's frame.
    void fileMenuShowsItsSeparator() {
        QMenu* file = frame().menuBar()->actions().first()->menu();
        file->popup(frame().mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        const QRect line = file->actionGeometry(file->actions().first());
        const QImage menu = file->grab().toImage();
        file->hide();
        QVERIFY2(line.height() >= 7, qPrintable(QString::number(line.height())));
        const QRgb background = menu.pixel(line.center().x(), line.top() + 1);
        int drawn = 0;
        for (int y = line.top() + 2; y < line.bottom() - 1; ++y)
            drawn += std::abs(qGray(menu.pixel(line.center().x(), y)) - qGray(background)) > 60;
        QVERIFY(drawn >= 1);
    }

    // Qt's dialogs in Japanese, the words Qt's catalogue lacks included.
    void qtDialogsSpeakJapanese() {
        const std::pair<const char*, const char*> words[] = {
            {"QPrintSettingsOutput", "Pages"}, {"QAbstractFileIconProvider", "Folder"}, {"QPrintPropertiesWidget", "Advanced"},
            {"QFileDialog", "File &name:"},
        };
        for (const auto& [context, word] : words) {
            const QString said = QCoreApplication::translate(context, word);
            QVERIFY2(!said.isEmpty() && said != QLatin1String(word), word);
        }
        QCOMPARE(QLocale().language(), QLocale::Japanese);
    }

    // Closing writes the settings only when something in them changed.
    void exitWritesNothingWhenNothingChanged() {
        const QByteArray file = QFile::encodeName(QSettings().fileName());
        auto identity = [&] {
            struct stat st {};
            ::stat(file.constData(), &st);
            return std::pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
        };
        theApp().ExitInstance();
        const auto before = identity();
        theApp().ExitInstance();
        QVERIFY(identity() == before);
        theApp().AddToRecentFileList(QStringLiteral("/line/params.txt"));
        theApp().ExitInstance();
        QVERIFY(identity() != before);
        QCOMPARE(QSettings().value("Recent File List/File1").toString(), QStringLiteral("/line/params.txt"));
    }
};

int main(int argc, char** argv) { return zeprin::test::runDesktopTest<OperatorTest>(argc, argv); }

#include "operator_test.moc"
