// Every window the program opens besides the main one, its own dialogs and Qt's (file, print,
// message boxes): kept within its screen when shown, and the keyboard given back to the main
// window once the last of them has closed, so that Alt+F works again without a click.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace zeprin::internal {

class DialogWatch : public QObject {
    Q_OBJECT
public:
    // Watches the whole application on behalf of mainWindow.
    explicit DialogWatch(QWidget* mainWindow);

    // Makes a window no larger than its screen's free area (as far as its minimum size lets)
    // and moves it onto that area.
    static void keepOnScreen(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void giveBackFocus();

    QPointer<QWidget> m_mainWindow;
};

}  // namespace zeprin::internal
