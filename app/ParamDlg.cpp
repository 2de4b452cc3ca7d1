/*
 * Lays out one labelled edit per parameter on a scrollable page and carries the texts between the
 * caller, the QString members and the edits. Edit fills the members, DoModal copies them into the
 * edits, and accept reads them back and has them checked before the dialog may close. After OK the
 * caller's texts are replaced; after Cancel they stay as they were. Index i means the same
 * parameter in kParams, m_edits and ParameterTexts and belongs to control 1000 + i, while
 * kExchange has an order of its own.
 */
#include "app/ParamDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "app/DialogUnits.h"
#include "app/Resources.h"
#include "formats/ParamTable.h"
#include "formats/ParamTexts.h"
#include "formats/Messages.h"

namespace zeprin::internal {
namespace {

constexpr int kFirstControl = 1000;
constexpr int kRows = static_cast<int>(kParamCount);

struct Exchange {
    int control;
    QString CParamDlg::*member;
};

// Entries are found by control id, never by position: control 1003 is the seventh entry here, yet
// its edit is m_edits[3]. An initializer missing from the list would still compile and leave a
// zeroed entry, for which edit(0) gives nullptr and DoDataExchange would dereference it.
constexpr Exchange kExchange[kRows] = {
    {1000, &CParamDlg::m_strTemp1}, {1001, &CParamDlg::m_strTemp2}, {1002, &CParamDlg::m_strTx1},
    {1009, &CParamDlg::m_strOy},    {1010, &CParamDlg::m_strSp},    {1011, &CParamDlg::m_strSp2},
    {1003, &CParamDlg::m_strTy1},   {1004, &CParamDlg::m_strTx2},   {1005, &CParamDlg::m_strTy2},
    {1006, &CParamDlg::m_strKx},    {1007, &CParamDlg::m_strKy},    {1008, &CParamDlg::m_strOx},
    {1012, &CParamDlg::m_strMR},    {1013, &CParamDlg::m_strDM},
};

// Edit row of each control, top to bottom (y in dialog units).
constexpr int kEditY[kRows] = {29, 49, 69, 92, 116, 138, 161, 183, 206, 228, 250, 272, 294, 316};

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

CParamDlg::CParamDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(modalFrameFlags());
    setWindowTitle(qs(res::kParamCaption));
    const DialogBaseUnits u = intendedDialogUnits(logicalDpiX(), logicalDpiY());
    // Set before the labels are made, because their rectangles are computed from font().
    setFont(dialogFont(u));
    m_units = u;
    // The controls stand on a page of the dialog's size, which scrolls on a screen too small
    // for it (a 1024 × 768 screen at 200 %).
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_page = new QWidget;
    m_page->setFixedSize(mapDialogRect(u, 0, 0, 343, 345).size());
    m_scroll->setWidget(m_page);
    FitToScreen();
    QWidget* page = m_page;

    m_ok = new QPushButton(qs(res::kOk), page);
    m_ok->setGeometry(mapDialogRect(u, 115, 5, 50, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(qs(res::kParamCancel), page);
    m_cancel->setGeometry(mapDialogRect(u, 185, 5, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* heading = new QLabel(qs(res::kParamHeading), page);
    heading->setGeometry(mapLabelRect(u, font(), 5, 5, 100, 8));

    for (int i = 0; i < kRows; ++i) {
        const ParamDef& param = kParams[i];
        const int y = kEditY[i];
        const bool path = param.kind() == kPath;
        // Labels and remarks sit level with the middle of their edit.
        auto* label = new QLabel(QString::fromUtf8(param.label), page);
        label->setGeometry(mapLabelRect(u, font(), 5, y + 4, 80, 8));
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QString::number(kFirstControl + i));
        edit->setGeometry(mapDialogRect(u, 86, y, path ? 244 : 49, path ? 16 : 15));
        m_edits[i] = edit;
        if (!path) {
            auto* remark = new QLabel(QString::fromUtf8(param.remark), page);
            remark->setGeometry(mapLabelRect(u, font(), 143, y + 4, 190, 8));
        }
    }
    for (int control : {1001, 1007, 1013}) connect(edit(control), &QLineEdit::textChanged, this, [this] { OnChange(); });

    // OK and Cancel were created before the edits, so Qt's default order would visit them first;
    // this chain puts them after the last edit.
    const QList<QWidget*> order = tabOrder();
    for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

CParamDlg::~CParamDlg() = default;

QLineEdit* CParamDlg::edit(int controlId) const {
    // Control 1013 gives index 13, the last row; 1014 or 999 falls outside and gives nullptr.
    const int i = controlId - kFirstControl;
    return i >= 0 && i < kRows ? m_edits[i] : nullptr;
}

std::array<int, kParamCount> CParamDlg::exchangeOrder() {
    std::array<int, kParamCount> ids{};
    for (int i = 0; i < kRows; ++i) ids[i] = kExchange[i].control;
    return ids;
}

QList<QWidget*> CParamDlg::tabOrder() const {
    QList<QWidget*> order(m_edits.begin(), m_edits.end());
    order << m_ok << m_cancel;
    return order;
}

QString& CParamDlg::member(int controlId) {
    for (const Exchange& e : kExchange)
        if (e.control == controlId) return this->*e.member;
    return m_strTemp1;  // not reached: every control has its member
}

void CParamDlg::DoDataExchange(bool saveAndValidate) {
    for (const Exchange& e : kExchange) {
        QLineEdit* control = edit(e.control);
        if (saveAndValidate) this->*e.member = control->text();
        else control->setText(this->*e.member);
    }
}

void CParamDlg::FitToScreen() {
    const QSize page = m_page->size();
    // The window manager's frame around the dialog, where it is not known yet.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(8, 32);
    const QScreen* where = parentWidget() ? parentWidget()->screen() : screen();
    // Without a screen the room equals the page, so nothing shrinks and no bar is allowed for.
    const QSize room = where ? where->availableGeometry().size() - frame : page;
    QSize size = page;
    // A scroll bar takes its space from the other direction, so that side grows first. With a 600
    // × 900 page, room for 1000 × 700 and a bar 15 wide, the size becomes 615 × 900 and is then
    // cut to 615 × 700: the page scrolls vertically but not sideways.
    if (size.height() > room.height()) size += QSize(m_scroll->verticalScrollBar()->sizeHint().width(), 0);
    if (size.width() > room.width()) size += QSize(0, m_scroll->horizontalScrollBar()->sizeHint().height());
    size = size.boundedTo(room);
    setFixedSize(size);
    m_scroll->setGeometry(0, 0, size.width(), size.height());
}

int CParamDlg::DoModal() {
    // Fitted anew for each run, since the parent may have moved to another screen since the
    // constructor ran.
    FitToScreen();
    DoDataExchange(false);
    m_edits[0]->setFocus();
    // From the top, where OK and Cancel are.
    m_scroll->verticalScrollBar()->setValue(0);
    m_scroll->horizontalScrollBar()->setValue(0);
    m_edits[0]->selectAll();
    return exec();
}

bool CParamDlg::Edit(ParameterTexts& texts) {
    // texts[3] goes to control 1003 and so to m_strTy1. Filling all members here also discards
    // what a refused OK followed by Cancel left in them.
    for (int i = 0; i < kRows; ++i) member(kFirstControl + i) = qs(texts[i]);
    if (DoModal() != QDialog::Accepted) return false;
    for (int i = 0; i < kRows; ++i) texts[i] = member(kFirstControl + i).toStdString();
    return true;
}

// The OK button is connected to QDialog::accept, which is virtual, so its click arrives here. The
// members take the typed texts even when these are refused; the caller's copy changes only once
// Edit sees Accepted.
void CParamDlg::accept() {
    DoDataExchange(true);
    // A pitch below 1 (the searches step by it and divide by it) or a real that is no finite
    // number: the dialog stays open with the text as typed, the faulty field selected.
    ParameterTexts texts;
    for (int i = 0; i < kRows; ++i) texts[i] = member(kFirstControl + i).toStdString();
    if (const auto refusal = parameterTextsRefusal(texts)) {
        QMessageBox box(QMessageBox::NoIcon, qs(res::kAppTitle), qs(refusal->message), QMessageBox::Ok, this);
        box.exec();
        // The refusal's field is an index in the record's order, hence the same 1000 + index as
        // above.
        QLineEdit* faulty = edit(kFirstControl + static_cast<int>(refusal->field));
        faulty->setFocus();
        faulty->selectAll();
        m_scroll->ensureWidgetVisible(faulty);
        return;
    }
    QDialog::accept();
}

}  // namespace zeprin::internal
