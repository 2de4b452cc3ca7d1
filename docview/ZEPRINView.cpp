#include "docview/ZEPRINView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <algorithm>

#include "docview/ExtentCanvas.h"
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

void CZEPRINView::Invalidate(bool erase) {
    InvalidateRect(rect(), erase);
    emit contentChanged();
}

QRect CZEPRINView::contentExtent() {
    ExtentCanvas extent;
    OnDraw(extent);
    return extent.extent();
}

void CZEPRINView::setScrollOffset(const QPoint& offset) {
    if (offset == m_scroll) return;
    m_scroll = offset;
    InvalidateRect(rect(), true);
}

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

namespace {

// A surface of the view's size at the pixel ratio, holding what fits of the old one.
QImage resized(const QImage& old, const QSize& size, qreal ratio) {
    QImage surface((QSizeF(size) * ratio).toSize(), QImage::Format_RGB32);
    surface.setDevicePixelRatio(ratio);
    surface.fill(kBackground);
    if (!old.isNull() && old.devicePixelRatio() == ratio) {
        QPainter p(&surface);
        p.drawImage(0, 0, old);
    }
    return surface;
}

}  // namespace

void CZEPRINView::resizeEvent(QResizeEvent* event) {
    // A new size repaints everything, erased; what fits of the old picture is kept meanwhile.
    m_surface = resized(m_surface, size(), 1);
    if (!m_screenSurface.isNull()) m_screenSurface = resized(m_screenSurface, size(), m_screenSurface.devicePixelRatio());
    m_erase += rect();
    QWidget::resizeEvent(event);
}

void CZEPRINView::paintSurface(QImage& surface, const QRegion& region, const QRegion& erase, bool client) {
    QPainter painter(&surface);
    painter.setClipRegion(region);
    for (const QRect& r : erase) painter.fillRect(r, kBackground);
    painter.translate(-m_scroll);
    QtCanvas canvas(painter, client ? &surface : nullptr);
    PaintScope scope;
    OnDraw(canvas);
}

void CZEPRINView::paintEvent(QPaintEvent* event) {
    if (m_surface.size() != size()) m_surface = resized(QImage(), size(), 1);
    const QRegion region = event->region();
    // Only what was asked for without erasing keeps its old pixels; any other repaint (a
    // resize, the window system) starts from the background.
    const QRegion keep = m_noErase.subtracted(m_erase);
    const QRegion erase = region.subtracted(keep);
    m_erase = QRegion();
    m_noErase = QRegion();
    // The client area one pixel per view pixel, as a capture takes it, first: the capture of
    // a pending "bitmap出力" happens in this paint.
    paintSurface(m_surface, region, erase, true);
    // A screen of more pixels than the view's (a scale of 200 %) gets the same drawn at its
    // own resolution, the text and lines sharp and the picture smoothly enlarged.
    const qreal ratio = devicePixelRatioF();
    if (ratio != 1) {
        if (m_screenSurface.devicePixelRatio() != ratio || m_screenSurface.size() != (QSizeF(size()) * ratio).toSize())
            m_screenSurface = resized(QImage(), size(), ratio);
        paintSurface(m_screenSurface, region, erase, false);
    } else {
        m_screenSurface = QImage();
    }
    QPainter window(this);
    window.setClipRegion(region);
    window.drawImage(0, 0, screenSurface());
}

QTransform CZEPRINView::printTransform(const QPrinter& printer) {
    // Drawn in printer pixels as it is in screen pixels, the picture came out about 1.4 cm wide
    // at 1,200 dots per inch.
    const double sx = printer.logicalDpiX() / static_cast<double>(logicalDpiX());
    const double sy = printer.logicalDpiY() / static_cast<double>(logicalDpiY());
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    const QRect content = contentExtent();
    const double w = std::max(content.width(), 1) * sx, h = std::max(content.height(), 1) * sy;
    const double fit = std::min({1.0, page.width() / w, page.height() / h});
    return QTransform::fromScale(sx * fit, sy * fit);
}

void CZEPRINView::OnPrint(QPrinter& printer) {
    QPainter painter(&printer);
    if (!painter.isActive()) return;
    painter.setWorldTransform(printTransform(printer));
    painter.setClipRect(contentExtent());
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
