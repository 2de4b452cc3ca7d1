// The version dialog (template 100).
#pragma once

#include <QDialog>

namespace zeprin::internal {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace zeprin::internal
