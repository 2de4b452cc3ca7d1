#include "app/MenuStyle.h"

#include <QPainter>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace zeprin::internal {

MenuStyle::MenuStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem)
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option))
            if (item->menuItemType == QStyleOptionMenuItem::Separator && item->text.isEmpty())
                s.setHeight(std::max(s.height(), kSeparatorHeight));
    return s;
}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator || !item->text.isEmpty())
        return;
    // A dark line with a light one under it, across the item with a margin at each end; the
    // dark one half the text's colour, so that it shows on any menu background.
    const QRect r = item->rect;
    const int y = r.top() + r.height() / 2 - 1, margin = 3;
    QColor dark = item->palette.color(QPalette::WindowText);
    dark.setAlpha(128);
    painter->save();
    painter->setPen(dark);
    painter->drawLine(r.left() + margin, y, r.right() - margin, y);
    painter->setPen(item->palette.color(QPalette::Light));
    painter->drawLine(r.left() + margin, y + 1, r.right() - margin, y + 1);
    painter->restore();
}

}  // namespace zeprin::internal
