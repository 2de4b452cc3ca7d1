// The QPainter canvas: stored bitmaps of every depth shown in their colours and orientation,
// lines drawn the window system's way, the capture's byte order, and the command line's
// overlay picture.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "formats/BitmapEncode.h"
#include "formats/BitmapFile.h"
#include "platform/qt/DibImage.h"
#include "platform/qt/QtCanvas.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"

using namespace zeprin;
using namespace zeprin::internal;

namespace {

// One stored bitmap and the picture colours it must give. The pixels are the raw rows of the file,
// each padded to a multiple of four bytes; a negative height means that the rows are stored from
// the top down. The expected points need not cover the whole picture.
struct DibCase {
    const char* name;
    int width, height, bits;
    std::uint32_t compression;
    std::vector<RGBQUAD> table;  // colour table, or the three masks
    std::vector<std::uint8_t> pixels;
    std::vector<std::pair<QPoint, QRgb>> expected;  // in the picture, y downwards
};

// Splits a 32-bit mask into the four bytes of a table entry, lowest first, because the masks take
// the place of the colour table behind the header. mask(0xF800) gives the bytes 00 F8 00 00.
RGBQUAD mask(std::uint32_t m) {
    return RGBQUAD{static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8), static_cast<std::uint8_t>(m >> 16),
                   static_cast<std::uint8_t>(m >> 24)};
}

QImage white(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. A failed QVERIFY or QCOMPARE returns from
// its slot at once, so the first bad case ends a loop over cases.
class CanvasTest : public QObject {
    Q_OBJECT

private slots:
    void storedBitmapsShowInTheirColoursAndOrientation() {
        // RGBQUAD stores blue first, so c0 is the same colour as p0 and c1 the same as p1.
        const RGBQUAD c0{30, 20, 10, 0}, c1{50, 100, 200, 0};
        const QRgb p0 = qRgb(10, 20, 30), p1 = qRgb(200, 100, 50);
        // In the 24-bit cases a row of two pixels takes 6 bytes and 2 of padding. Stored
        // bottom-up, the bytes 1, 2, 3 belong to the lower left pixel and read as red 3, green 2,
        // blue 1. At 1 and 4 bits the high bits are the leftmost pixel. In 5-5-5 the word 0x4210
        // holds 16 in each colour, which widens to 16 * 8 + 16 / 4 = 132.
        const std::vector<DibCase> cases = {
            {"24 bottom-up", 2, 2, 24, BI_RGB, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
             {{{0, 1}, qRgb(3, 2, 1)}, {{1, 1}, qRgb(6, 5, 4)}, {{0, 0}, qRgb(9, 8, 7)}}},
            {"24 top-down", 2, -2, 24, BI_RGB, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
             {{{0, 0}, qRgb(3, 2, 1)}, {{1, 1}, qRgb(12, 11, 10)}}},
            {"1 bit", 3, 1, 1, BI_RGB, {c0, c1}, {0b10100000, 0, 0, 0}, {{{0, 0}, p1}, {{1, 0}, p0}, {{2, 0}, p1}}},
            {"4 bits", 2, 1, 4, BI_RGB, {c0, c1}, {0x10, 0, 0, 0}, {{{0, 0}, p1}, {{1, 0}, p0}}},
            {"8 bits", 2, 1, 8, BI_RGB, {c0, c1}, {1, 0, 0, 0}, {{{0, 0}, p1}, {{1, 0}, p0}}},
            {"16 bits 5-5-5", 3, 1, 16, BI_RGB, {}, {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0, 0},
             {{{0, 0}, qRgb(255, 0, 0)}, {{1, 0}, qRgb(0, 255, 0)}, {{2, 0}, qRgb(132, 132, 132)}}},
            {"16 bits 5-6-5 masks", 2, 1, 16, BI_BITFIELDS, {mask(0xF800), mask(0x07E0), mask(0x001F)},
             {0xE0, 0x07, 0x1F, 0x00}, {{{0, 0}, qRgb(0, 255, 0)}, {{1, 0}, qRgb(0, 0, 255)}}},
            {"32 bits", 1, 1, 32, BI_RGB, {}, {1, 2, 3, 99}, {{{0, 0}, qRgb(3, 2, 1)}}},
            {"32 bits masks", 1, 1, 32, BI_BITFIELDS, {mask(0xFF), mask(0xFF00), mask(0xFF0000)}, {1, 2, 3, 0},
             {{{0, 0}, qRgb(1, 2, 3)}}},
        };
        for (const DibCase& c : cases) {
            // The colour count is given only up to 8 bits: there a zero would stand for a full
            // table, 256 entries at 8 bits, while the cases hold two. The three masks are not
            // palette entries and are not counted.
            BITMAPINFOHEADER bi{40, c.width, c.height, 1, static_cast<std::uint16_t>(c.bits), c.compression,
                                static_cast<std::uint32_t>(c.pixels.size()), 0, 0,
                                c.bits <= 8 ? static_cast<std::uint32_t>(c.table.size()) : 0, 0};
            ParsedBitmap parsed;
            std::string reason;
            const std::vector<std::uint8_t> file = encodeBitmap(bi, c.table, c.pixels);
            QVERIFY2(parseBitmapForDisplay(file, parsed, reason), c.name);
            // The header is read in place, so parsed must outlive info.
            const auto& info = *reinterpret_cast<const BITMAPINFO*>(parsed.info.data());
            const QImage img = dibToImage(info, parsed.bits.data(), parsed.bits.size());
            // The sign of the height tells only the row order; the picture's size is its absolute
            // value.
            QCOMPARE(img.size(), QSize(c.width, std::abs(c.height)));
            for (const auto& [at, colour] : c.expected)
                QVERIFY2(img.pixel(at) == colour,
                         qPrintable(QString("%1 at (%2,%3): %4").arg(c.name).arg(at.x()).arg(at.y()).arg(img.pixel(at), 8, 16)));
        }
    }

    void thinLinesLeaveOutTheirEndPointAndTheRedPenIsFiveWide() {
        // The inner block ends the canvas and then the painter before the pixels are read.
        QImage img = white(40, 40);
        {
            QPainter p(&img);
            QtCanvas dc(p, &img);
            dc.moveTo(0, 5);
            dc.lineTo(10, 5);
            dc.moveTo(20, 0);
            dc.lineTo(20, 10);
            dc.moveTo(10, 30);
            // The pen changes between moveTo and lineTo, so the current point must survive the
            // change.
            dc.pushPen(5, Rgb{255, 0, 0});
            dc.lineTo(30, 30);
            dc.popPen();
            dc.moveTo(0, 38);
            dc.lineTo(3, 38);  // the previous pen is back
        }
        QCOMPARE(img.pixel(0, 5), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(9, 5), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(10, 5), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(20, 9), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(20, 10), qRgb(255, 255, 255));
        // Five wide around y 30 means rows 28 to 32. Rows 27 and 33 are left unchecked; 26 and 34
        // must still be white.
        for (int y = 28; y <= 32; ++y) QCOMPARE(img.pixel(20, y), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(20, 26), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(20, 34), qRgb(255, 255, 255));
        QCOMPARE(img.pixel(2, 38), qRgb(0, 0, 0));
    }

    void textSitsBelowItsTopLeftCornerOnWhite() {
        QImage img(300, 60, QImage::Format_RGB32);
        // A blue ground lets the white box behind the text be told from untouched pixels.
        img.fill(Qt::blue);
        {
            QPainter p(&img);
            QtCanvas dc(p, &img);
            dc.textOut(10, 10, "2024年03月05日  09 : 05 : 03");
        }
        int dark = 0, whiteBox = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x) {
                const QRgb c = img.pixel(x, y);
                if (c == qRgb(255, 255, 255)) {
                    ++whiteBox;
                    QVERIFY(x >= 10 && y >= 10);
                }
                // Pure blue has a grey value of 39, below the limit of 80, so it must be excluded
                // by name or the ground would count as text.
                if (qGray(c) < 80 && c != qRgb(0, 0, 255)) {
                    ++dark;
                    QVERIFY(x >= 10 && y >= 10);
                }
            }
        // Lower bounds only, since the exact counts depend on the font.
        QVERIFY(dark > 50);
        QVERIFY(whiteBox > 500);
    }

    void grabGivesRowsTopDownInBlueGreenRedOrder() {
        QImage img = white(3, 2);
        // The first and the last pixel are marked, so a swapped row order or a mirrored row would
        // show at the ends of the buffer.
        img.setPixel(0, 0, qRgb(1, 2, 3));
        img.setPixel(2, 1, qRgb(4, 5, 6));
        QPainter p(&img);
        QtCanvas dc(p, &img);
        Capture32 cap;
        QVERIFY(dc.grabClient(cap));
        QCOMPARE(cap.width, 3);
        QCOMPARE(cap.height, 2);
        const std::vector<std::uint8_t> first(cap.pixels.begin(), cap.pixels.begin() + 4);
        const std::vector<std::uint8_t> last(cap.pixels.end() - 4, cap.pixels.end());
        // The fourth byte is 0, although the image's own pixels carry an alpha of 255.
        QCOMPARE(first, (std::vector<std::uint8_t>{3, 2, 1, 0}));
        QCOMPARE(last, (std::vector<std::uint8_t>{6, 5, 4, 0}));

        // A canvas without an image behind it has neither a size nor pixels to give, and both
        // calls report that by returning false.
        QtCanvas printer(p, nullptr);
        int w = 0, h = 0;
        QVERIFY(!printer.clientSize(w, h));
        QVERIFY(!printer.grabClient(cap));
    }

    void commandLineDrawsTheOverlayOfTheSamples() {
        zeprin::test::TempDir dir;
        // The sample paths are relative to the source folder.
        zeprin::test::ScopedChdir cd(ZEPRIN_SOURCE_DIR);
        for (const char* name : {"view.png", "view.BMP"}) {
            const zeprin::test::CliRun run = zeprin::test::runCli(
                {"measure", "--params", "samples/zeprin-params.txt", "--overlay", dir.file(name), "samples/image.bmp"});
            QVERIFY2(run.status == 0, run.err.c_str());
            const QImage img(QString::fromStdString(dir.file(name)));
            QCOMPARE(img.size(), QSize(700, 500));
            // Xc1 190.5, Yc1 150.7 on a 480-row image: the cross at x 190 and y 330.
            QCOMPARE(img.pixel(650, 330), qRgb(0, 0, 0));
            // Row 490 lies past the 480 rows of the image, so the cross runs on beyond the
            // picture.
            QCOMPARE(img.pixel(190, 490), qRgb(0, 0, 0));
            // The midpoint of (190, 330) and (420, 171) is (305, 250.5).
            QCOMPARE(img.pixel(305, 250), qRgb(255, 0, 0));  // halfway to (420, 171)
            QCOMPARE(img.pixel(690, 10), qRgb(255, 255, 255));
        }
        // The precise mode draws its line of scores and uncertainties under the result line.
        const std::string plain = dir.file("view.png"), precise = dir.file("precise.png");
        // view.png from the loop above serves as the picture without the extra line, so this run
        // must come after it.
        const zeprin::test::CliRun preciseRun = zeprin::test::runCli(
            {"measure", "--params", "samples/zeprin-params.txt", "--precise", "--overlay", precise, "samples/image.bmp"});
        QVERIFY2(preciseRun.status == 0, preciseRun.err.c_str());
        const QImage withLine(QString::fromStdString(precise)), without(QString::fromStdString(plain));
        int added = 0;
        for (int y = 50; y < 70; ++y)
            for (int x = 10; x < 180; ++x) added += withLine.pixel(x, y) != without.pixel(x, y);
        QVERIFY2(added > 50, qPrintable(QString::number(added)));
        // The folder does not exist, so writing fails: status 1, with the path named in the
        // message.
        const zeprin::test::CliRun unwritable = zeprin::test::runCli(
            {"measure", "--params", "samples/zeprin-params.txt", "--overlay", dir.file("no/such/v.png"), "samples/image.bmp"});
        QCOMPARE(unwritable.status, 1);
        QVERIFY2(unwritable.err.find("no/such/v.png: cannot write the overlay") != std::string::npos,
                 unwritable.err.c_str());
        // Status 2 marks refused arguments, apart from the 1 of a failed write: here an overlay
        // ending in .jpg, then one overlay for two images.
        QCOMPARE(zeprin::test::runCli({"measure", "--params", "p", "--overlay", "a.jpg", "i.bmp"}).status, 2);
        QCOMPARE(zeprin::test::runCli({"measure", "--params", "p", "--overlay", "a.png", "i.bmp", "j.bmp"}).status, 2);
    }
};

// Creates the application object before the slots run; drawing text needs one, even into a QImage.
QTEST_MAIN(CanvasTest)
#include "canvas_test.moc"
