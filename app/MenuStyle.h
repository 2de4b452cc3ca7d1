// The platform's style with menu separators as the operators know them from the Windows
// desktop: an etched line with room of its own. In some styles a separator that opens a menu
// was a faint line of two pixels under the menu's frame, so nothing showed.
#pragma once

#include <QProxyStyle>

namespace zeprin::internal {

class MenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The style of that name (the one Qt chose, or -style), wrapped.
    explicit MenuStyle(const QString& baseStyle);

    // Pixels a separator line takes in a menu, the line in its middle.
    static constexpr int kSeparatorHeight = 9;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

}  // namespace zeprin::internal
