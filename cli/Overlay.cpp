/*
 * Draws a measured record into an off-screen image and saves that as PNG or 24-bit BMP. The name's
 * extension picks the encoder, which works wholly in memory; the target file is opened only once
 * the bytes are ready, so a failed encoding leaves it untouched.
 */
#include "cli/Overlay.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "bitmap/BitmapEncode.h"
#include "cli/GuiApp.h"
#include "platform/AtomicFile.h"
#include "platform/qt/QtCanvas.h"
#include "record/ImageProc.h"

namespace zeprin {
namespace {

// Dots in folder names do not count: "out.d/shot" gives an empty string, "a/shot.PNG" gives "png".
std::string lowerExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::vector<std::uint8_t> bmp24(const QImage& image) {
    // RGB32 makes each pixel one QRgb, which the cast of the scan line below relies on.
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

bool overlayBuilt() { return true; }

bool overlayFormatKnown(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == "png" || ext == "bmp";
}

bool writeOverlay(CImageProc& rec, const std::string& path, std::string& error) {
    ensureGuiApplication();
    // The height may be negative and counts by its size: -1200 gives 1200 rows, -300 the minimum
    // of 500.
    QImage image(std::max(rec.ImageWidth(), 700), std::max(std::abs(rec.ImageHeight()), 500), QImage::Format_RGB32);
    if (image.isNull()) {
        error = "the picture is too large";
        return false;
    }
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is read for encoding.
        QPainter painter(&image);
        QtCanvas canvas(painter, &image);
        rec.DrawResult(canvas);
    }

    std::vector<std::uint8_t> bytes;
    // Any extension but bmp ends up as PNG; the name is not checked here, so overlayFormatKnown
    // has to be asked before.
    if (lowerExtension(path) == "bmp") {
        bytes = bmp24(image);
    } else {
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
    // A failed open and a failed commit both end at the file's own error below.
    if (file.open()) {
        file.write(bytes.data(), bytes.size());
        if (file.commit()) return true;
    }
    error = file.error();
    return false;
}

}  // namespace zeprin
