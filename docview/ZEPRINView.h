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

    // Marks the whole client area, or a rectangle of it, for repainting. The whole area also
    // measures the content again (its size decides the scroll bars).
    void Invalidate(bool erase = true);
    void InvalidateRect(const QRect& rect, bool erase);

    // Timers by the framework's ids; id 123 refreshes the date and time.
    void SetTimer(int id, int milliseconds);
    void KillTimer(int id);
    void OnTimer(int id);

    void OnFilePrint();
    void OnFilePrintPreview();
    // One page with the picture and the text the view shows (not the window around them): as
    // large on paper as on the screen, or smaller to fit the printable area, in the same
    // proportions.
    void OnPrint(QPrinter& printer);
    // The scale of that page from the view's pixels to the printer's, in x and y.
    QTransform printTransform(const QPrinter& printer);
    // What the view draws now, in its own pixels from its top left corner: the picture, the
    // text and the result's lines; empty when it draws nothing.
    QRect contentExtent();

    // The view's pixel (0, 0) shows the content's pixel at this offset (scrolled).
    QPoint scrollOffset() const { return m_scroll; }
    void setScrollOffset(const QPoint& offset);
    // Pages the print preview shows side by side (the framework's setting; 0 for its default).
    void setPreviewPages(int pages) { m_previewPages = pages; }
    int previewPages() const { return m_previewPages; }

    // The client area as last painted, one pixel per view pixel (what a capture holds).
    const QImage& surface() const { return m_surface; }
    // What the screen shows: the same at the screen's pixel ratio (the surface itself at 1).
    const QImage& screenSurface() const { return m_screenSurface.isNull() ? m_surface : m_screenSurface; }

signals:
    // Every invalidation, with its rectangle and whether the background is erased.
    void invalidated(const QRect& rect, bool erase);
    // The whole view was invalidated: what it shows, and so its extent, may have changed.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Paints the region of the surface: the erased part with the background first, the rest
    // over what it held. client: the surface stands for the window (a capture reads it).
    void paintSurface(QImage& surface, const QRegion& region, const QRegion& erase, bool client);

    CZEPRINDoc* m_pDocument;
    QImage m_surface;
    // At a screen pixel ratio other than 1, the same drawn sharp at that ratio for the screen.
    QImage m_screenSurface;
    QPoint m_scroll;
    QRegion m_erase;    // invalidated with erasing since the last paint
    QRegion m_noErase;  // invalidated without erasing since the last paint
    QHash<int, int> m_timers;  // Qt's timer id -> the framework's id
    int m_previewPages = 0;
};

}  // namespace zeprin::internal
