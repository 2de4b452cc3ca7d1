// Saves a picture of a whole X screen (as a person would see it) to a PNG file:
// DISPLAY=:99 zeprin-grab-screen OUT.png [--trim]
// --trim keeps the smallest rectangle holding everything that differs from the screen's top
// left pixel (the bare root window), that is the windows with their frames.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const bool trim = argc == 3 && std::strcmp(argv[2], "--trim") == 0;
    if (argc != 2 && !trim) {
        std::fprintf(stderr, "usage: zeprin-grab-screen OUT.png [--trim]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "zeprin-grab-screen: no screen\n");
        return 1;
    }
    QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (trim && !shot.isNull()) {
        const QRgb root = shot.pixel(0, 0);
        int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
        for (int y = 0; y < shot.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x) {
                if (line[x] == root) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (right >= left) shot = shot.copy(left, top, right - left + 1, bottom - top + 1);
    }
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "zeprin-grab-screen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
