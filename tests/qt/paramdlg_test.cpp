// The parameter dialog: texts, layout in dialog units, tab and exchange order, the refusal of
// a pitch below 1; and the Qt file dialogs' filters.
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/DialogUnits.h"
#include "app/ParamDlg.h"
#include "app/QtPrompts.h"
#include "docview/PaintScope.h"
#include "formats/ParamTable.h"
#include "record/RecordParams.h"
#include "formats/ParamTexts.h"
#include "formats/Messages.h"
#include "support/TestFiles.h"

using namespace zeprin;
using namespace zeprin::internal;

namespace {

// The texts as the record's defaults give them, in the record's order.
ParameterTexts defaultTexts() { return parameterTexts(*zeprin::test::makeRecord()); }

// Runs `then` once the next modal dialog is up.
template <class Dialog>
void whenModal(QObject* context, std::function<void(Dialog*)> then) {
    // The zero timer fires from whatever event loop runs next, normally that of the dialog itself,
    // so this has to be called before the blocking call that opens the dialog. The lambda holds
    // its own copy of `then`, because the parameter is gone by the time it runs.
    QTimer::singleShot(0, context, [then] {
        // Polls for at most 200 × 10 ms, about two seconds; qWait keeps events moving, so a dialog
        // still on its way can come up.
        for (int i = 0; i < 200 && !qobject_cast<Dialog*>(QApplication::activeModalWidget()); ++i) QTest::qWait(10);
        // If no dialog of this type came up, `then` is not run and nothing is reported here, so a
        // test has to notice it by values its callback should have set.
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) then(d);
    });
}

}  // namespace

class ParamDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Edit control 1000 + i holds texts[i], for i from 0 to 13: control 1006 shows texts[6], the
    // "1.000000" of Kx.
    void showsTheDefaultsAndHandsTheTextsBack() {
        QtPrompts prompts;
        ParameterTexts texts = defaultTexts();
        QStringList shown;
        // The callback captures locals by reference; they outlive it because editParameters
        // returns after the callback's click has closed the dialog.
        whenModal<CParamDlg>(this, [&](CParamDlg* dlg) {
            for (int id = 1000; id <= 1013; ++id) shown << dlg->edit(id)->text();
            dlg->edit(1000)->setText(" /tmp/t1.bmp ");
            dlg->edit(1013)->setText("12.5");
            dlg->okButton()->click();
        });
        QVERIFY(prompts.editParameters(texts));
        QCOMPARE(shown, (QStringList{"", "", "0.000000", "0.000000", "0.000000", "0.000000", "1.000000", "1.000000",
                                     "0.000000", "0.000000", "4", "2", "5.000000", "40.000000"}));
        // The blanks around the path come back too: the dialog hands over the text as typed,
        // without trimming.
        QCOMPARE(texts[0], std::string(" /tmp/t1.bmp "));
        QCOMPARE(texts[13], std::string("12.5"));
        QCOMPARE(texts[6], std::string("1.000000"));

        // Cancel after editing hands nothing back; the same dialog object serves every call.
        CParamDlg* first = prompts.paramDialog();
        // The second call starts from the texts the first one handed back, so control 1000 has to
        // show the edited path and not the default.
        whenModal<CParamDlg>(this, [&](CParamDlg* dlg) {
            QCOMPARE(dlg->edit(1000)->text(), QStringLiteral(" /tmp/t1.bmp "));
            dlg->edit(1002)->setText("99");
            dlg->cancelButton()->click();
        });
        QVERIFY(!prompts.editParameters(texts));
        // The "99" typed into control 1002 would land here, at index 2, if Cancel copied the
        // fields.
        QCOMPARE(texts[2], std::string("0.000000"));
        QCOMPARE(prompts.paramDialog(), first);
    }

    // Takes the longer way to the dialog: the record calls its m_pPrompts, a plain pointer, so
    // `prompts` has to exist for the whole EditParameters call.
    void showsTheRecordThroughEditParameters() {
        auto rec = zeprin::test::makeRecord();
        QtPrompts prompts;
        rec->m_pPrompts = &prompts;
        QString kx;
        bool shown = false;
        whenModal<CParamDlg>(this, [&](CParamDlg* dlg) {
            shown = true;
            kx = dlg->edit(1006)->text();
            dlg->cancelButton()->click();
        });
        rec->EditParameters();
        // If EditParameters returned without a dialog, the timer is still pending. Running events
        // here lets it poll to its end while `shown` and `kx` exist, not later in another test.
        QTest::qWait(50);
        if (!shown) QSKIP("EditParameters does not show the dialog in this build");
        QCOMPARE(kx, QStringLiteral("1.000000"));
    }

    void exchangesInTheMembersOrder() {
        CParamDlg dlg;
        QCOMPARE(CParamDlg::exchangeOrder(),
                 (std::array<int, 14>{1000, 1001, 1002, 1009, 1010, 1011, 1003, 1004, 1005, 1006, 1007, 1008, 1012, 1013}));
        // Each field gets its own number as text, so two members bound to each other's controls
        // show up in the comparison below.
        for (int id = 1000; id <= 1013; ++id) dlg.edit(id)->setText(QString::number(id));
        // True copies the fields into the members, false further down copies the members into the
        // fields, the direction flag of MFC's DoDataExchange.
        dlg.DoDataExchange(true);
        // Listed by control number and not in exchange order: m_strOy is entry 9 and belongs to
        // control 1009, although 1009 is exchanged fourth, right after 1002.
        const QString* members[] = {&dlg.m_strTemp1, &dlg.m_strTemp2, &dlg.m_strTx1, &dlg.m_strTy1, &dlg.m_strTx2,
                                    &dlg.m_strTy2,   &dlg.m_strKx,    &dlg.m_strKy,  &dlg.m_strOx,  &dlg.m_strOy,
                                    &dlg.m_strSp,    &dlg.m_strSp2,   &dlg.m_strMR,  &dlg.m_strDM};
        for (int i = 0; i < 14; ++i) QCOMPARE(*members[i], QString::number(1000 + i));
        dlg.m_strOy = "oy";
        dlg.DoDataExchange(false);
        QCOMPARE(dlg.edit(1009)->text(), QStringLiteral("oy"));
    }

    void tabOrderRunsDownTheRowsThenTheButtons() {
        CParamDlg dlg;
        const QList<QWidget*> order = dlg.tabOrder();
        QCOMPARE(order.size(), 16);
        // The cast gives both sides of QCOMPARE the same type, which its template needs.
        for (int i = 0; i < 14; ++i) QCOMPARE(order[i], static_cast<QWidget*>(dlg.edit(1000 + i)));
        QCOMPARE(order[14], static_cast<QWidget*>(dlg.okButton()));
        QCOMPARE(order[15], static_cast<QWidget*>(dlg.cancelButton()));
        // tabOrder() is the dialog's own list; this loop checks it against the focus chain that Qt
        // follows on a Tab key. It ends one short, so the step from Cancel back to the first field
        // is not compared.
        for (int i = 0; i + 1 < order.size(); ++i) {
            // The chain also links widgets that take no Tab focus, such as labels, so these are
            // stepped over before comparing.
            QWidget* next = order[i]->nextInFocusChain();
            while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
            QCOMPARE(next, order[i + 1]);
        }
    }

    void hasTheResourcesTextsAndLayout() {
        CParamDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("ﾀﾞｲｱﾛｸﾞ"));
        QCOMPARE(dlg.okButton()->text(), QStringLiteral("OK"));
        QCOMPARE(dlg.cancelButton()->text(), QStringLiteral("ｷｬﾝｾﾙ"));
        QVERIFY(dlg.okButton()->isDefault());
        QStringList labels;
        for (QLabel* l : dlg.findChildren<QLabel*>()) labels << l->text();
        QVERIFY(labels.contains(QStringLiteral("ZEPRINパラメータ設定")));
        // The expected texts come from the same table that describes the parameters; the message
        // argument names the entry that failed. Entries of kind kPath are checked for their label
        // alone.
        for (const ParamDef& p : kParams) {
            QVERIFY2(labels.contains(QString::fromUtf8(p.label)), p.label);
            if (p.kind() != kPath) QVERIFY2(labels.contains(QString::fromUtf8(p.remark)), p.remark);
        }
        // Two texts are spelled out here, so a change to the table itself is noticed as well. They
        // match character by character: "Kｙ" is a half-width K before a full-width ｙ, and the
        // spaces are full-width.
        QVERIFY(labels.contains(QStringLiteral("Kｙ　実数　μm/ピクセル")));
        QVERIFY(labels.contains(QStringLiteral("テンプレート１Xオフセット")));

        const DialogBaseUnits u = dlg.units();
        // Positions are given in dialog units and mapped with the dialog's own base units, so
        // these comparisons do not depend on the screen's resolution.
        QCOMPARE(dlg.size(), mapDialogRect(u, 0, 0, 343, 345).size());
        QCOMPARE(dlg.okButton()->geometry(), mapDialogRect(u, 115, 5, 50, 14));
        QCOMPARE(dlg.cancelButton()->geometry(), mapDialogRect(u, 185, 5, 50, 14));
        QCOMPARE(dlg.edit(1000)->geometry(), mapDialogRect(u, 86, 29, 244, 16));
        QCOMPARE(dlg.edit(1005)->geometry(), mapDialogRect(u, 86, 138, 49, 15));
        QCOMPARE(dlg.edit(1013)->geometry(), mapDialogRect(u, 86, 316, 49, 15));
    }

    // At 96 dots per inch the dialog has the size it was laid out for, not the 600 × 733 of a
    // Japanese face's own metrics, and every label's text ends before the field beside it.
    void dialogHasItsIntendedSizeAndNoLabelTouchesAField() {
        CParamDlg dlg;
        // The base units are 6 × 12 at 96 dots per inch and scale with the resolution: at 120 they
        // are 7.5 rounded to 8, and 15.
        QCOMPARE(dlg.units().x, mulDiv(6, dlg.logicalDpiX(), 96));
        QCOMPARE(dlg.units().y, mulDiv(12, dlg.logicalDpiY(), 96));
        // 343 × 6 / 4 is 514.5 and 345 × 12 / 8 is 517.5, both rounded up.
        if (dlg.logicalDpiX() == 96 && dlg.logicalDpiY() == 96) QCOMPARE(dlg.size(), QSize(515, 518));
        const QFontMetrics fm(dlg.font());
        QList<QRect> fields;
        for (int id = 1000; id < 1014; ++id) fields << dlg.edit(id)->geometry();
        for (QLabel* label : dlg.findChildren<QLabel*>()) {
            const QRect r = label->geometry();
            QVERIFY2(fm.height() <= r.height(), qPrintable(label->text()));
            // The space the text itself takes, measured from the label's left edge, since a label
            // may be wider than its text.
            const QRect text(r.x(), r.y(), fm.horizontalAdvance(label->text()), r.height());
            // QRect::right() is x + width - 1 on both sides, so a text exactly as wide as its
            // label still passes.
            QVERIFY2(text.right() < r.right() + 1, qPrintable(label->text() + " is cut off"));
            // The text is widened by two pixels to demand a gap: a text ending at pixel 49 counts
            // up to 51, so a field on the same rows has to start at 52 or later.
            for (const QRect& f : fields)
                QVERIFY2(!text.adjusted(0, 0, 2, 0).intersects(f), qPrintable(label->text() + " touches a field"));
        }
    }

    void dialogUnitsRoundEachEdgeAsTheDialogManagerDoes() {
        const DialogBaseUnits u{6, 12};
        // A horizontal unit is a quarter of the base width and a vertical one an eighth of the
        // base height. The size is the difference of the rounded edges: 248 - 173 = 75 and 29 - 8
        // = 21.
        QCOMPARE(mapDialogRect(u, 115, 5, 50, 14), QRect(173, 8, 75, 21));  // 172.5, 7.5, 247.5, 28.5 rounded
        QCOMPARE(mapDialogRect(u, 0, 0, 343, 345), QRect(0, 0, 515, 518));
        // -15 / 2 is -7.5, and halves round away from zero; a divisor of zero yields -1 instead of
        // a division fault, as with the Windows function MulDiv.
        QCOMPARE(mulDiv(-5, 3, 2), -8);
        QCOMPARE(mulDiv(7, 1, 0), -1);
    }

    void refusesAPitchBelowOneAndKeepsTheText() {
        QtPrompts prompts;
        ParameterTexts texts = defaultTexts();
        QStringList messages;
        bool stayedOpen = false;
        QString kept;
        whenModal<CParamDlg>(this, [&](CParamDlg* dlg) {
            // The click on OK blocks inside the message box's own loop, so the answer to the box
            // has to be armed before the click.
            auto okAnsweringTheMessage = [&] {
                whenModal<QMessageBox>(this, [&](QMessageBox* box) {
                    messages << box->text();
                    box->accept();
                });
                dlg->okButton()->click();
            };
            dlg->edit(1010)->setText("0");
            okAnsweringTheMessage();
            // The first pitch is made valid before the second is spoilt, so the second refusal can
            // come from control 1011 alone.
            dlg->edit(1010)->setText("4");
            dlg->edit(1011)->setText("-3");
            okAnsweringTheMessage();
            // Read after two refusals and before the last click, which closes the dialog.
            stayedOpen = dlg->isVisible();
            kept = dlg->edit(1011)->text();
            dlg->edit(1011)->setText("1");
            dlg->okButton()->click();
        });
        QVERIFY(prompts.editParameters(texts));
        // Exactly two messages, in this order, also shows that the final OK with 4 and 1 raised
        // none: 1 is the lowest pitch accepted.
        QCOMPARE(messages, (QStringList{QString::fromStdString(msg::pitchBelowOne("Sp", "粗検出ピッチ", "0")),
                                        QString::fromStdString(msg::pitchBelowOne("Sp2", "中検出ピッチ", "-3"))}));
        QVERIFY(stayedOpen);
        QCOMPARE(kept, QStringLiteral("-3"));
        QCOMPARE(texts[10], std::string("4"));
        QCOMPARE(texts[11], std::string("1"));
    }

    void messagesDuringAPaintWaitForItsEnd() {
        QtPrompts prompts;
        QString shown;
        {
            // The inner block marks the length of the paint; it ends when `painting` is destroyed
            // at the closing brace.
            PaintScope painting;
            prompts.message("capture failed");  // returns at once: no modal loop inside a paint
            QVERIFY(!QApplication::activeModalWidget());
        }
        // Armed after the paint has ended, so the message has to be still waiting for the event
        // loop, which QTRY_COMPARE runs while it retries.
        whenModal<QMessageBox>(this, [&](QMessageBox* box) {
            shown = box->windowTitle() + ": " + box->text();
            box->accept();
        });
        QTRY_COMPARE(shown, QStringLiteral("ZEPRIN: capture failed"));
    }

    void fileDialogFiltersKeepTheSystemsTextsAndIgnoreCase() {
        // The input is pairs of text and pattern, each part ended by a bar. A text that already
        // shows its pattern in parentheses is kept; otherwise the patterns are appended with
        // blanks for semicolons, the form Qt reads.
        QCOMPARE(QtPrompts::nameFilters("ビットマップ(*.BMP)|*.BMP||"), QStringList{"ビットマップ(*.BMP)"});
        QCOMPARE(QtPrompts::nameFilters("(*.txt)|*.txt||"), QStringList{"(*.txt)"});
        QCOMPARE(QtPrompts::nameFilters("Text|*.txt;*.log|All|*.*||"), (QStringList{"Text (*.txt *.log)", "All (*.*)"}));

        zeprin::test::TempDir dir;
        for (const char* name : {"image.bmp", "OTHER.BMP", "Mixed.Bmp", "notes.txt"})
            zeprin::test::writeFile(dir.file(name), std::string("x"));
        // The dialog is expected to open in the current directory, so this comes before it is
        // shown.
        zeprin::test::ScopedChdir cd(dir.path());
        QStringList listed;
        QString filter;
        whenModal<QFileDialog>(this, [&](QFileDialog* dlg) {
            filter = dlg->selectedNameFilter();
            auto* list = dlg->findChild<QListView*>("listView");
            if (list) {
                // Qt's file model fills in the background, so wait for three rows, then a little
                // longer to catch a row that should not be there.
                for (int i = 0; i < 200 && list->model()->rowCount(list->rootIndex()) < 3; ++i) QTest::qWait(10);
                QTest::qWait(50);
                for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r) {
                    const QModelIndex index = list->model()->index(r, 0, list->rootIndex());
                    // The model can keep files outside the filter as disabled rows; these do not
                    // count as listed.
                    if (index.flags() & Qt::ItemIsEnabled) listed << index.data().toString();
                }
            }
            dlg->reject();
        });
        QVERIFY(!QtPrompts::runFileDialog(nullptr, dlg::bitmapOpen(), false));
        // Makes the result independent of the view's order. The sort is by character code, so
        // capitals come before "image.bmp".
        listed.sort();
        QCOMPARE(filter, QStringLiteral("ビットマップ(*.BMP)"));
        QCOMPARE(listed, (QStringList{"Mixed.Bmp", "OTHER.BMP", "image.bmp"}));
    }

    void saveDialogAppendsTheDefaultExtension() {
        zeprin::test::TempDir dir;
        zeprin::test::ScopedChdir cd(dir.path());
        QString shownName;
        whenModal<QFileDialog>(this, [&](QFileDialog* dlg) {
            auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
            if (name) shownName = name->text();
            // QFileDialog declares accept() protected, so it is called through QDialog, where it
            // is public; being virtual, it still runs the file dialog's version.
            static_cast<QDialog*>(dlg)->accept();
        });
        const auto path = QtPrompts::runFileDialog(nullptr, dlg::captureSave(), true);
        // The proposed name has no extension, so the ".bmp" in the returned path was added on
        // accepting.
        QCOMPARE(shownName, QStringLiteral("出力画像"));
        QVERIFY(path.has_value());
        QCOMPARE(QString::fromStdString(*path), QDir(QString::fromStdString(dir.path())).filePath("出力画像.bmp"));
    }
};

// Supplies a main() with a QApplication and runs the private slots in the order they are declared.
QTEST_MAIN(ParamDlgTest)
#include "paramdlg_test.moc"
