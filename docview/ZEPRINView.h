// The view: paints the record by its display mode and the date and time line, on screen and
// on paper. Like a window of the Windows framework it keeps what it painted: a repaint
// without erasing draws over the previous picture, and a capture reads the client area as it
// stands.
#pragma once

#include <QHash>
#include <QImage>
#include <QRegion>
#include <QTransform>
#include <QWidget>

class QPrinter;

namespace zeprin::internal {

class Canvas;
class CZEPRINDoc;

class CZEPRINView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshTimer = 123;

    explicit CZEPRINView(CZEPRINDoc* document, QWidget* parent = nullptr);
    ~CZEPRINView() override;

    CZEPRINDoc* GetDocument() const { return m_pDocument; }

    // The record by its display mode, then the date and time at (10, 10).
    void OnDraw(Canvas& dc);

    // Marks the whole client area, or a rectangle of it, for repainting.
    void Invalidate(bool erase = true);
    void InvalidateRect(const QRect& rect, bool erase);

    // Timers by the framework's ids; id 123 refreshes the date and time.
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    void OnTimer(int id);

    void OnFilePrint();
    void OnFilePrintPreview();
    // One page with the same picture as the screen: as large on paper as on the screen, or
    // smaller to fit the printable area, in the same proportions.
    void OnPrint(QPrinter& printer);
    // The scale of that page from the view's pixels to the printer's, in x and y.
    QTransform printTransform(const QPrinter& printer) const;
    // Pages the print preview shows side by side (the framework's setting; 0 for its default).
    void setPreviewPages(int pages) { m_previewPages = pages; }
    int previewPages() const { return m_previewPages; }

    // The client area as last painted.
    const QImage& surface() const { return m_surface; }

signals:
    // Every invalidation, with its rectangle and whether the background is erased.
    void invalidated(const QRect& rect, bool erase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    CZEPRINDoc* m_pDocument;
    QImage m_surface;
    QRegion m_erase;    // invalidated with erasing since the last paint
    QRegion m_noErase;  // invalidated without erasing since the last paint
    QHash<int, int> m_timers;  // Qt's timer id -> the framework's id
    int m_previewPages = 0;
};

}  // namespace zeprin::internal
