// The parameter dialog (template 130): fourteen edit fields over the parameters' texts.
// The dialog hands texts back; storing them in the record is EditParameters' work.
#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "formats/ParamTable.h"
#include "app/DialogUnits.h"
#include "platform/Prompts.h"

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace zeprin::internal {

class CParamDlg : public QDialog {
    Q_OBJECT
public:
    explicit CParamDlg(QWidget* parent = nullptr);
    ~CParamDlg() override;

    // One member per edit control, in the exchange order.
    QString m_strTemp1;  // 1000
    QString m_strTemp2;  // 1001
    QString m_strTx1;    // 1002
    QString m_strOy;     // 1009
    QString m_strSp;     // 1010
    QString m_strSp2;    // 1011
    QString m_strTy1;    // 1003
    QString m_strTx2;    // 1004
    QString m_strTy2;    // 1005
    QString m_strKx;     // 1006
    QString m_strKy;     // 1007
    QString m_strOx;     // 1008
    QString m_strMR;     // 1012
    QString m_strDM;     // 1013

    // Members to controls (false) or controls to members (true), in the members' order.
    void DoDataExchange(bool saveAndValidate);
    // Shows the members, runs modally; on OK the members hold the texts as left.
    int DoModal();
    // Runs over the parameter texts in the record's order (control 1000 + index); true for
    // OK, with the texts as left.
    bool Edit(ParameterTexts& texts);

    // The dialog's size, or less on a screen too small for it: the controls then scroll.
    void FitToScreen();

    QLineEdit* edit(int controlId) const;
    QPushButton* okButton() const { return m_ok; }
    // The base units the dialog is laid out in.
    const DialogBaseUnits& units() const { return m_units; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The control ids in the order DoDataExchange visits them.
    static std::array<int, kParamCount> exchangeOrder();
    // The controls in tab order.
    QList<QWidget*> tabOrder() const;

protected:
    void accept() override;

private:
    void OnChange() {}
    QString& member(int controlId);

    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    std::array<QLineEdit*, kParamCount> m_edits{};
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    DialogBaseUnits m_units{};
};

}  // namespace zeprin::internal
