// The view with scroll bars for content larger than it (a bitmap of 32,768 pixels, or a
// small window). The bars sit beside the view, not in it, so the view stays the client area
// that paints, prints and is captured.
#pragma once

#include <QWidget>

class QScrollBar;

namespace zeprin::internal {

class CZEPRINView;

class ViewScroller : public QWidget {
    Q_OBJECT
public:
    explicit ViewScroller(CZEPRINView* view, QWidget* parent = nullptr);

    CZEPRINView* view() const { return m_view; }
    QScrollBar* horizontalBar() const { return m_horizontal; }
    QScrollBar* verticalBar() const { return m_vertical; }

    // Room for the largest picture measured (800 × 600) with its text and cross.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Shows a bar where the view's content is larger than the view, and sets its range.
    void updateBars();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CZEPRINView* m_view;
    QScrollBar* m_horizontal;
    QScrollBar* m_vertical;
};

}  // namespace zeprin::internal
