/*
 * A filter on the application object sees the Show and Hide events of widgets and acts on dialogs
 * only. A Show fits the window to its screen at once, while a Hide queues giveBackFocus for a
 * later pass of the event loop. The filter returns false throughout, so the events still reach
 * their widgets.
 */
#include "app/DialogWatch.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace zeprin::internal {
namespace {

bool isDialog(const QWidget* w) {
    return w && w->isWindow() && (qobject_cast<const QDialog*>(w) || w->windowType() == Qt::Dialog);
}

}  // namespace

DialogWatch::DialogWatch(QWidget* mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow) {
    qApp->installEventFilter(this);
}

void DialogWatch::keepOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The window manager's frame, once it is known.
    const QSize frame = window->frameGeometry().size() - window->size();
    // The minimum size wins over the free area, so such a window may still overhang.
    const QSize most = (room.size() - frame).expandedTo(window->minimumSize());
    if (window->width() > most.width() || window->height() > most.height()) window->resize(window->size().boundedTo(most));
    const QRect outer(window->pos(), window->size() + frame);
    // QRect::right() is left + width - 1, hence the + 1: with room from 0 to 1919, a 400 wide
    // window at 1800 moves to 1520. The outer max keeps the left edge visible when the window is
    // too wide.
    const int x = std::max(room.left(), std::min(outer.left(), room.right() + 1 - outer.width()));
    const int y = std::max(room.top(), std::min(outer.top(), room.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != outer.topLeft()) window->move(x, y);
}

bool DialogWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!isDialog(w) || w == m_mainWindow) return false;
    if (event->type() == QEvent::Show) keepOnScreen(w);
    else QTimer::singleShot(0, this, &DialogWatch::giveBackFocus);
    return false;
}

void DialogWatch::giveBackFocus() {
    QWidget* main = m_mainWindow;
    // Another dialog may have opened meanwhile (a question after a file dialog): it keeps it.
    if (!main || !main->isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && isDialog(w)) return;
    main->raise();
    main->activateWindow();
    if (!main->focusWidget()) main->setFocus();
}

}  // namespace zeprin::internal
