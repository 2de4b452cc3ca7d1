/*
 * Builds a fixed-size dialog of an icon, two lines of text and an OK button that accepts it, laid
 * out in dialog units scaled by the screen's DPI.
 */
#include "app/AboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/DialogUnits.h"
#include "app/Resources.h"
#include "formats/Messages.h"

namespace zeprin::internal {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(modalFrameFlags());
    setWindowTitle(QString::fromStdString(res::kAboutCaption));
    const DialogBaseUnits u = intendedDialogUnits(logicalDpiX(), logicalDpiY());
    // Set before the labels are placed, because mapLabelRect measures this font.
    setFont(dialogFont(u));
    setFixedSize(mapDialogRect(u, 0, 0, 235, 55).size());

    const QRect iconRect = mapDialogRect(u, 11, 17, 20, 20);
    auto* icon = new QLabel(this);
    icon->setGeometry(iconRect);
    // The pixmap is capped at 32 × 32: at 96 DPI the rectangle is 30 × 30, while at 192 DPI it is
    // 60 × 60 and the icon stays in its top left corner.
    icon->setPixmap(QIcon(":/icons/zeprin-32.png").pixmap(iconRect.size().boundedTo(QSize(32, 32))));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* version = new QLabel(QString::fromStdString(res::kAboutVersion), this);
    version->setGeometry(mapLabelRect(u, font(), 40, 10, 119, 8));
    auto* second = new QLabel(QString::fromStdString(res::kAboutSecondLine), this);
    second->setGeometry(mapLabelRect(u, font(), 40, 25, 119, 8));

    auto* ok = new QPushButton(QString::fromStdString(res::kOk), this);
    ok->setGeometry(mapDialogRect(u, 178, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zeprin::internal
