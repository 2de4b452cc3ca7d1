/*
 * Lays out the view and its two scroll bars by hand. A resize or the view's contentChanged leads
 * to updateBars, which measures the content, decides on the bars and sets geometry and ranges. A
 * moved bar hands both values to the view as its scroll offset.
 */
#include "docview/ViewScroller.h"

#include <QScrollBar>
#include <algorithm>

#include "docview/ZEPRINView.h"

namespace zeprin::internal {

ViewScroller::ViewScroller(CZEPRINView* view, QWidget* parent)
    : QWidget(parent),
      m_view(view),
      m_horizontal(new QScrollBar(Qt::Horizontal, this)),
      m_vertical(new QScrollBar(Qt::Vertical, this)) {
    view->setParent(this);
    setFocusProxy(view);
    m_horizontal->hide();
    m_vertical->hide();
    auto scrolled = [this] { m_view->setScrollOffset(QPoint(m_horizontal->value(), m_vertical->value())); };
    connect(m_horizontal, &QScrollBar::valueChanged, this, scrolled);
    connect(m_vertical, &QScrollBar::valueChanged, this, scrolled);
    // Scrolling repaints through InvalidateRect, which does not emit contentChanged, so a moved
    // bar does not come back here.
    connect(view, &CZEPRINView::contentChanged, this, &ViewScroller::updateBars);
}

QSize ViewScroller::sizeHint() const { return {800, 600}; }

QSize ViewScroller::minimumSizeHint() const { return {160, 120}; }

void ViewScroller::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateBars();
}

void ViewScroller::updateBars() {
    const QRect content = m_view->contentExtent();
    const int barW = m_vertical->sizeHint().width(), barH = m_horizontal->sizeHint().height();
    // A bar takes room from the other direction, which may then need its own bar too.
    bool needH = content.width() > width(), needV = content.height() > height();
    // With bars 16 wide, a window of 800 × 600 and content of 790 × 700, the vertical bar leaves
    // 784, so the horizontal one is needed too. The next line must use this updated needH.
    needH = content.width() > width() - (needV ? barW : 0);
    needV = content.height() > height() - (needH ? barH : 0);
    const QSize room(std::max(width() - (needV ? barW : 0), 0), std::max(height() - (needH ? barH : 0), 0));

    m_view->setGeometry(0, 0, room.width(), room.height());
    m_horizontal->setVisible(needH);
    m_vertical->setVisible(needV);
    if (needH) m_horizontal->setGeometry(0, room.height(), room.width(), barH);
    if (needV) m_vertical->setGeometry(room.width(), 0, barW, room.height());
    for (auto [bar, need, length, page] : {std::tuple{m_horizontal, needH, content.width(), room.width()},
                                           std::tuple{m_vertical, needV, content.height(), room.height()}}) {
        // Content of 1,000 in a room of 784 scrolls from 0 to 216. A bar no longer needed gets the
        // range 0 to 0, which pulls its value, and through valueChanged the view's offset, back to
        // 0.
        bar->setRange(0, need ? length - page : 0);
        bar->setPageStep(std::max(page, 1));
        bar->setSingleStep(20);
    }
}

}  // namespace zeprin::internal
