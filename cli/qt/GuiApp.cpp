#include "cli/qt/GuiApp.h"

#include <QGuiApplication>
#include <memory>

namespace zeprin::internal {

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 3;
    static char arg0[] = "zeprin-cli", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    // Start-up notes of the platform (no runtime folder and the like) are no news to the operator.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(previous);
}

}  // namespace zeprin::internal
