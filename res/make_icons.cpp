// Draws the program's icons: the toolbar's eight pictures at 16 and 32 pixels and the
// application icon at the sizes a desktop asks for. The PNG files are kept in res/icons;
// run this again after changing a drawing: zeprin-make-icons res/icons
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Each toolbar picture is drawn on a 16 × 16 grid.
void page(QPainter& p, QRectF r, bool fold) {
    QPainterPath path;
    // Without a fold f is 0, the two points at the top right coincide, and the outline is a plain
    // rectangle.
    const qreal f = fold ? 4 : 0;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - f, r.top());
    path.lineTo(r.right(), r.top() + f);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    // The pen is centred on the path, so an edge at 3.5 covers 3 to 4: one whole pixel at size 16,
    // two at 32. That is why the outlines sit on halves. The pen and brush stay changed for the
    // caller.
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
    if (fold) {
        QPainterPath corner;
        corner.moveTo(r.right() - f, r.top());
        corner.lineTo(r.right() - f, r.top() + f);
        corner.lineTo(r.right(), r.top() + f);
        // The corner path is left open: filling closes it by itself, and its diagonal has already
        // been stroked as part of the page outline.
        p.setBrush(QColor(210, 210, 210));
        p.drawPath(corner);
    }
}

void lines(QPainter& p, QRectF r, int n) {
    p.setPen(QPen(QColor(120, 140, 180), 1));
    // Rules are 2 units apart, at 5, 7 and 9 for a page whose top is 1.5. Nothing clips them to r,
    // so n must suit the height: on a page 10 high a fifth rule would fall below the bottom edge.
    for (int i = 0; i < n; ++i) p.drawLine(QPointF(r.left() + 2, r.top() + 3.5 + 2 * i), QPointF(r.right() - 2, r.top() + 3.5 + 2 * i));
}

// The name becomes the start of the file name, so "new" gives new-16.png and new-32.png. Within a
// drawing, later shapes cover earlier ones, so the order of the calls matters.
const std::pair<const char*, Drawing> kToolbar[] = {
    {"new", [](QPainter& p) { page(p, QRectF(3.5, 1.5, 9, 13), true); }},
    {"open",
     [](QPainter& p) {
         p.setPen(QPen(QColor(150, 110, 20), 1));
         p.setBrush(QColor(240, 200, 80));
         p.drawRect(QRectF(1.5, 4.5, 12, 9));
         p.drawRect(QRectF(1.5, 3.5, 5, 2));
         QPolygonF flap({QPointF(3.5, 7.5), QPointF(15.0, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)});
         p.setBrush(QColor(250, 220, 120));
         p.drawPolygon(flap);
     }},
    {"save",
     [](QPainter& p) {
         p.setPen(QPen(QColor(20, 40, 90), 1));
         p.setBrush(QColor(50, 90, 170));
         p.drawRect(QRectF(1.5, 1.5, 13, 13));
         p.setBrush(Qt::white);
         p.drawRect(QRectF(3.5, 1.5, 9, 6));
         p.setBrush(QColor(190, 190, 200));
         p.drawRect(QRectF(4.5, 10.5, 7, 4));
         p.fillRect(QRectF(9, 11, 1.5, 3), QColor(20, 40, 90));
     }},
    {"cut",
     [](QPainter& p) {
         p.setPen(QPen(QColor(90, 90, 90), 1.5));
         p.drawLine(QPointF(5, 1.5), QPointF(10.5, 10));
         p.drawLine(QPointF(11, 1.5), QPointF(5.5, 10));
         p.setPen(QPen(QColor(40, 60, 150), 1.5));
         // No brush, so the inside of the handles stays transparent.
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QPointF(4.5, 12), 2.5, 2.5);
         p.drawEllipse(QPointF(11.5, 12), 2.5, 2.5);
     }},
    {"copy",
     [](QPainter& p) {
         page(p, QRectF(1.5, 1.5, 8, 10), false);
         lines(p, QRectF(1.5, 1.5, 8, 10), 3);
         // Drawn after the first page's rules, so that its white fill hides the ends that reach
         // under it.
         page(p, QRectF(6.5, 4.5, 8, 10), false);
         lines(p, QRectF(6.5, 4.5, 8, 10), 3);
     }},
    {"paste",
     [](QPainter& p) {
         p.setPen(QPen(QColor(100, 60, 20), 1));
         p.setBrush(QColor(180, 120, 60));
         p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
         p.setBrush(QColor(200, 200, 200));
         p.drawRect(QRectF(4.5, 1.5, 4, 2));
         page(p, QRectF(6.5, 5.5, 8, 9), false);
         lines(p, QRectF(6.5, 5.5, 8, 9), 3);
     }},
    {"print",
     [](QPainter& p) {
         // The sheet reaches down to 7.5 and the body starts at 6.5; drawn second, the body makes
         // the sheet seem to come out of it.
         page(p, QRectF(4.5, 1.5, 7, 6), false);
         p.setPen(QPen(QColor(70, 70, 70), 1));
         p.setBrush(QColor(170, 170, 170));
         p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
         p.setBrush(Qt::white);
         p.drawRect(QRectF(4.5, 10.5, 7, 4));
         p.fillRect(QRectF(11.5, 8, 1.5, 1.5), QColor(40, 180, 60));
     }},
    {"about",
     [](QPainter& p) {
         p.setPen(QPen(QColor(20, 60, 140), 1));
         p.setBrush(QColor(60, 120, 210));
         p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
         QFont f("DejaVu Sans");
         f.setBold(true);
         // Measured in grid units, because the painter is scaled: 11 becomes 22 pixels in the 32
         // pixel picture.
         f.setPixelSize(11);
         p.setFont(f);
         p.setPen(Qt::white);
         p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, "?");
     }},
};

// The application icon, on a 32 × 32 grid: the view's cross through template 1's centre and
// the red displacement line to template 2's.
void appIcon(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(38, 52, 78));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    p.setPen(QPen(QColor(225, 230, 240), 1.2));
    p.drawLine(QPointF(3, 21), QPointF(29, 21));
    p.drawLine(QPointF(10, 3), QPointF(10, 29));
    p.setPen(QPen(QColor(235, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
    // Starts where the two lines of the cross meet, (10, 21), and ends at the centre of the ring
    // drawn below. Moving one of these points means moving its partners.
    p.drawLine(QPointF(10, 21), QPointF(22, 10));
    p.setPen(QPen(QColor(80, 220, 110), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(22, 10), 3.5, 3.5);
}

// Draws one picture at one size and returns false if the PNG cannot be saved. grid must be the
// grid the drawing was made for, 16 for the toolbar and 32 for the application icon.
bool render(const QString& file, int size, qreal grid, const Drawing& draw) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Drawings use grid units at every size: 32 / 16 doubles them, and 24 / 32 shrinks them to
    // 0.75.
    p.scale(size / grid, size / grid);
    draw(p);
    p.end();
    return img.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before text can be drawn, as the "about" picture does.
    QGuiApplication app(argc, argv);
    // The folder is not created here; if it is missing, the saves fail and the exit code is 1.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = true;
    for (const auto& [name, draw] : kToolbar) {
        // &= rather than && so that the remaining icons are still attempted after a failure.
        ok &= render(out.filePath(QString("%1-16.png").arg(name)), 16, 16, draw);
        ok &= render(out.filePath(QString("%1-32.png").arg(name)), 32, 16, draw);
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) ok &= render(out.filePath(QString("zeprin-%1.png").arg(size)), size, 32, appIcon);
    if (!ok) std::fprintf(stderr, "zeprin-make-icons: could not write every icon\n");
    return ok ? 0 : 1;
}
