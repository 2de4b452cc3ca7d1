// The overlay: the desktop view's drawing of a result on a QImage, written as PNG or BMP.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "cli/qt/GuiApp.h"
#include "cli/qt/Pictures.h"
#include "formats/BitmapEncode.h"
#include "platform/AtomicFile.h"
#include "platform/qt/QtCanvas.h"

namespace zeprin::internal {
namespace {

// Converting first makes each pixel one 32-bit QRgb, so a scan line can be read through the cast.
// Rows are packed blue, green, red with no padding between them: a 701-pixel row takes 2,103 bytes
// here.
std::vector<std::uint8_t> bmp24(const QImage& image) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(img.width()) * img.height() * 3);
    std::uint8_t* p = rows.data();
    for (int y = img.height() - 1; y >= 0; --y) {  // bottom row first
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            *p++ = static_cast<std::uint8_t>(qBlue(line[x]));
            *p++ = static_cast<std::uint8_t>(qGreen(line[x]));
            *p++ = static_cast<std::uint8_t>(qRed(line[x]));
        }
    }
    return encodeBitmap24(img.width(), img.height(), rows);
}

}  // namespace

bool drawOverlayFile(const OverlayPicture& o, const std::string& path, std::string& error) {
    ensureGuiApplication();
    // The sheet never goes below 700 × 500, so a 640 × 480 picture leaves a margin at the right
    // and bottom, while an 800 × 600 one sets the size itself. QImage comes back null when it
    // cannot allocate the pixels.
    QImage image(std::max(o.width, 700), std::max(o.height, 500), QImage::Format_RGB32);
    if (image.isNull()) {
        error = "the picture is too large";
        return false;
    }
    // A new QImage holds uninitialised pixels, and the margin beside a small picture would show
    // them.
    image.fill(Qt::white);
    // The picture as the view draws a bitmap: a 24-bit bottom-up DIB.
    std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD), 0);
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = o.width;
    bi.biHeight = o.height;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    std::memcpy(info.data(), &bi, sizeof bi);
    ResultDrawing r;
    // The drawing only points into info and o.bgr, so both have to stay alive and unresized until
    // drawResult returns.
    r.info = reinterpret_cast<const BITMAPINFO*>(info.data());
    r.bits = o.bgr.data();
    r.bitsSize = o.bgr.size();
    r.DX2 = o.DX2;
    r.DY2 = o.DY2;
    r.Xc1 = o.Xc1;
    r.Yc1 = o.Yc1;
    r.X = o.X;
    r.Y = o.Y;
    r.MR = o.MR;
    r.DM = o.DM;
    r.precise = o.precise;
    r.warning = o.warning;
    {
        // The inner block ends the painter before the image is encoded below.
        QPainter painter(&image);
        QtCanvas canvas(painter, &image);
        drawResult(canvas, r);
    }

    std::vector<std::uint8_t> bytes;
    // Any other extension, or none, gives a PNG.
    if (lowerExtension(path) == "bmp") {
        bytes = bmp24(image);
    } else {
        // Encoding goes to memory first, so a failure here returns before the target file is
        // touched.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            error = "PNG encoding failed";
            return false;
        }
        bytes.assign(png.begin(), png.end());
    }
    AtomicFile file(path);
    if (file.open()) {
        file.write(bytes.data(), bytes.size());
        if (file.commit()) return true;
    }
    error = file.error();
    return false;
}

}  // namespace zeprin::internal
