#include "docview/ZEPRINView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <algorithm>

#include "docview/PaintScope.h"
#include "docview/ZEPRINDoc.h"
#include "platform/qt/QtCanvas.h"
#include "record/Drawing.h"

namespace zeprin::internal {
namespace {
// The view's window background.
const QColor kBackground = Qt::white;
}  // namespace

CZEPRINView::CZEPRINView(CZEPRINDoc* document, QWidget* parent) : QWidget(parent), m_pDocument(document) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the view paints every pixel it is asked for
    setFocusPolicy(Qt::StrongFocus);
    connect(document, &CZEPRINDoc::updateAllViews, this, [this] { Invalidate(); });
    SetTimer(kRefreshTimer, 1000);
}

CZEPRINView::~CZEPRINView() = default;

void CZEPRINView::OnDraw(Canvas& dc) {
    CImageProc& rec = m_pDocument->m_imageProc;
    rec.DrawDisplay(dc);
    dc.textOut(10, 10, formatDateTimeLine(rec.m_clock()));
}

void CZEPRINView::Invalidate(bool erase) { InvalidateRect(rect(), erase); }

void CZEPRINView::InvalidateRect(const QRect& r, bool erase) {
    (erase ? m_erase : m_noErase) += r;
    emit invalidated(r, erase);
    update(r);
}

void CZEPRINView::SetTimer(int id, int milliseconds) {
    KillTimer(id);
    m_timers.insert(startTimer(milliseconds), id);
}

void CZEPRINView::KillTimer(int id) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it.value() == id) {
            killTimer(it.key());
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CZEPRINView::OnTimer(int id) {
    if (id == kRefreshTimer) InvalidateRect(QRect(0, 0, 656, 494), false);
}

void CZEPRINView::timerEvent(QTimerEvent* event) {
    const auto it = m_timers.constFind(event->timerId());
    if (it != m_timers.constEnd()) OnTimer(it.value());
    QWidget::timerEvent(event);
}

void CZEPRINView::resizeEvent(QResizeEvent* event) {
    // A new size repaints everything, erased; what fits of the old picture is kept meanwhile.
    QImage surface(size(), QImage::Format_RGB32);
    surface.fill(kBackground);
    if (!m_surface.isNull()) {
        QPainter p(&surface);
        p.drawImage(0, 0, m_surface);
    }
    m_surface = surface;
    m_erase += rect();
    QWidget::resizeEvent(event);
}

void CZEPRINView::paintEvent(QPaintEvent* event) {
    if (m_surface.size() != size()) {
        m_surface = QImage(size(), QImage::Format_RGB32);
        m_surface.fill(kBackground);
    }
    const QRegion region = event->region();
    // Only what was asked for without erasing keeps its old pixels; any other repaint (a
    // resize, the window system) starts from the background.
    const QRegion keep = m_noErase.subtracted(m_erase);
    const QRegion erase = region.subtracted(keep);
    m_erase = QRegion();
    m_noErase = QRegion();
    {
        QPainter painter(&m_surface);
        painter.setClipRegion(region);
        for (const QRect& r : erase) painter.fillRect(r, kBackground);
        QtCanvas canvas(painter, &m_surface);
        PaintScope scope;
        OnDraw(canvas);
    }
    QPainter window(this);
    window.setClipRegion(region);
    window.drawImage(0, 0, m_surface);
}

QTransform CZEPRINView::printTransform(const QPrinter& printer) const {
    // Drawn in printer pixels as it is in screen pixels, the picture came out about 1.4 cm wide
    // at 1,200 dots per inch.
    const double sx = printer.logicalDpiX() / static_cast<double>(logicalDpiX());
    const double sy = printer.logicalDpiY() / static_cast<double>(logicalDpiY());
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    const double w = std::max(width(), 1) * sx, h = std::max(height(), 1) * sy;
    const double fit = std::min({1.0, page.width() / w, page.height() / h});
    return QTransform::fromScale(sx * fit, sy * fit);
}

void CZEPRINView::OnPrint(QPrinter& printer) {
    QPainter painter(&printer);
    if (!painter.isActive()) return;
    painter.setWorldTransform(printTransform(printer));
    painter.setClipRect(rect());
    QtCanvas canvas(painter, nullptr);
    OnDraw(canvas);
}

void CZEPRINView::OnFilePrint() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_pDocument->GetTitle());
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, 1);
    if (dialog.exec() != QDialog::Accepted) return;
    OnPrint(printer);
}

void CZEPRINView::OnFilePrintPreview() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_pDocument->GetTitle());
    QPrintPreviewDialog dialog(&printer, this);
    auto* preview = dialog.findChild<QPrintPreviewWidget*>();
    if (preview && m_previewPages == 2) preview->setViewMode(QPrintPreviewWidget::FacingPagesView);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { OnPrint(*p); });
    dialog.exec();
    if (preview) m_previewPages = preview->viewMode() == QPrintPreviewWidget::FacingPagesView ? 2 : 1;
}

}  // namespace zeprin::internal
