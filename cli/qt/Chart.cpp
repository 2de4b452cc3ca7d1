/*
 * Draws a run's results as one page, with a trend each for DX2 and DY2, a scatter of the pairs and
 * a legend with statistics, and writes it as SVG or PNG. The page is drawn by the same code for
 * both formats, encoded in memory, and written to its path only once that has succeeded. Each
 * panel first gathers the range of its values and limits, then maps everything through one Plot.
 * The value and NG lists are parallel, one entry per image, and a value that is not finite means
 * there is nothing to draw for it. Long runs are thinned to what the pixels can show.
 */
#include "cli/qt/Pictures.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QLineF>
#include <QVector>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/qt/GuiApp.h"
#include "cli/Stats.h"
#include "platform/AtomicFile.h"
#include "platform/qt/QtCanvas.h"

namespace zeprin::internal {
namespace {

// Pixels in the PNG and view box units in the SVG. The panel rectangles in drawChart are fixed
// numbers for this size, so they must change along with it.
constexpr int kWidth = 1280;
constexpr int kHeight = 860;

// Panels and legend both draw from these, which keeps the legend true when a colour changes.
const QColor kData(31, 95, 170);
const QColor kMean(0, 140, 60);
const QColor kSigma(230, 130, 0);
const QColor kLimit(200, 0, 0);
const QColor kNg(220, 20, 20);
const QColor kGrid(225, 225, 225);

QFont font(int pixels, bool bold = false) {
    QFont f;
    f.setFamilies(japaneseFontFamilies());
    // A size in pixels rather than points keeps the text in proportion to the fixed layout,
    // whatever resolution the device reports.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QPen pen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine) {
    QPen p(colour, width, style);
    // Qt's default square cap would lengthen each line and dash by half the pen's width at both
    // ends and so narrow the gaps.
    p.setCapStyle(Qt::FlatCap);
    return p;
}

struct Range {
    // Starts inside out, so lo above hi means that nothing was added, and the first value sets
    // both ends.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();

    void add(double v) {
        // Callers rely on this: failed values and a limit of NaN can be added without a test.
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Some room around the values, and a width for a single value.
    void pad() {
        // With no values at all the plot still needs a width, since px and py divide by it.
        if (lo > hi) {
            lo = -1;
            hi = 1;
            return;
        }
        const double span = hi - lo;
        // 10 to 20 becomes 9.4 to 20.6. A single 50 becomes 49.5 to 50.5, and a single 0 gets
        // 0.001 on either side.
        const double room = span > 0 ? span * 0.06 : std::max(std::fabs(lo) * 0.01, 1e-3);
        lo -= room;
        hi += room;
    }
};

// Tick values at 1, 2 or 5 times a power of ten, about target of them across the range.
std::vector<double> ticks(double lo, double hi, int target, int& decimals) {
    // For 0 to 10 with a target of 6, raw is 1.67, its magnitude 1, and the step 2: ticks at 0, 2,
    // 4, 6, 8 and 10. The range must have a width, or the logarithm has no finite value.
    const double raw = (hi - lo) / target;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
    // Digits needed to tell the steps apart: 2 for a step of 0.02, none for 1 or more. The small
    // addition stops a logarithm that falls just short of a whole number from costing an extra
    // digit.
    decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    std::vector<double> out;
    // Each tick is a multiple of the step, not a running sum, so rounding errors do not add up.
    // The tick at zero is set to plain 0, which avoids a label of minus zero, and the count is
    // capped at 100.
    for (double k = std::ceil(lo / step); k * step <= hi && out.size() < 100; ++k)
        out.push_back(std::fabs(k) < 0.5 ? 0.0 : k * step);
    return out;
}

struct Plot {
    QRectF area;
    Range x, y;

    double px(double v) const { return area.left() + (v - x.lo) / (x.hi - x.lo) * area.width(); }
    // Screen y grows downwards, so values are measured up from the bottom: in an area from 92 to
    // 392, the value 5 of a range 0 to 10 lies at 242.
    double py(double v) const { return area.bottom() - (v - y.lo) / (y.hi - y.lo) * area.height(); }
};

// The panel's title, grid, ticks with their numbers, and the axis names.
void drawFrame(QPainter& p, const Plot& plot, const QString& title, const QString& xName, const QString& yName,
               bool integerX) {
    // Called before the data is drawn, so the grid lies beneath it, and before clipping is set,
    // since titles and numbers stand outside the area.
    p.setFont(font(16, true));
    p.setPen(Qt::black);
    p.drawText(QPointF(plot.area.left(), plot.area.top() - 12), title);

    p.setFont(font(12));
    const QFontMetricsF fm(p.font());
    int decimals = 0;
    for (double t : ticks(plot.y.lo, plot.y.hi, 6, decimals)) {
        const double y = plot.py(t);
        p.setPen(pen(kGrid, 1));
        p.drawLine(QPointF(plot.area.left(), y), QPointF(plot.area.right(), y));
        p.setPen(Qt::black);
        const QString label = QString::number(t, 'f', decimals);
        p.drawText(QPointF(plot.area.left() - 6 - fm.horizontalAdvance(label), y + fm.ascent() / 2 - 1), label);
    }
    for (double t : ticks(plot.x.lo, plot.x.hi, integerX ? 8 : 5, decimals)) {
        // A short run gets steps below one: for two images the step is 0.1, and only the lines at
        // 1 and 2 are kept.
        if (integerX && t != std::floor(t)) continue;
        const double x = plot.px(t);
        p.setPen(pen(kGrid, 1));
        p.drawLine(QPointF(x, plot.area.top()), QPointF(x, plot.area.bottom()));
        p.setPen(Qt::black);
        const QString label = QString::number(t, 'f', integerX ? 0 : decimals);
        p.drawText(QPointF(x - fm.horizontalAdvance(label) / 2, plot.area.bottom() + fm.ascent() + 4), label);
    }
    p.setPen(pen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.area);

    p.setFont(font(13));
    const QFontMetricsF nm(p.font());
    p.drawText(QPointF(plot.area.center().x() - nm.horizontalAdvance(xName) / 2, plot.area.bottom() + 40), xName);
    p.save();
    // Turned by -90 degrees the text runs upwards, so it starts half its length below the middle
    // of the axis.
    p.translate(plot.area.left() - 62, plot.area.center().y() + nm.horizontalAdvance(yName) / 2);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), yName);
    p.restore();
}

// Horizontal lines across a plot, named beside its right edge; names that would overlap
// are moved apart.
class Levels {
public:
    // Only a reference is kept, so the plot must outlive this object.
    explicit Levels(const Plot& plot) : m_plot(plot) {}

    void add(QPainter& p, double v, const QPen& linePen, const QString& name) {
        // A level that is NaN or out of range gets neither line nor name; this is how a run
        // without a tolerance shows none.
        if (!std::isfinite(v) || v < m_plot.y.lo || v > m_plot.y.hi) return;
        const double y = m_plot.py(v);
        p.setPen(linePen);
        p.drawLine(QPointF(m_plot.area.left(), y), QPointF(m_plot.area.right(), y));
        m_names.push_back({y, linePen.color(), name});
    }
    // After the plot's clipping ends.
    void names(QPainter& p) {
        p.setFont(font(11));
        const QFontMetricsF fm(p.font());
        std::sort(m_names.begin(), m_names.end(), [](const Name& a, const Name& b) { return a.y < b.y; });
        double last = -1e9;
        for (Name& n : m_names) {
            // Names are taken from the top down and only ever pushed downwards: with a font height
            // of 14, names at 100 and 105 end up at 100 and 112.
            n.y = std::max(n.y, last + fm.height() - 2);
            last = n.y;
            p.setPen(n.colour);
            p.drawText(QPointF(m_plot.area.right() + 5, n.y + fm.ascent() / 2 - 1), n.text);
        }
    }

private:
    struct Name {
        double y;
        QColor colour;
        QString text;
    };
    const Plot& m_plot;
    std::vector<Name> m_names;
};

// Marks each pixel once however many results fall on it, so that the work and a vector
// file's size follow the picture, not the run's length.
class PixelSet {
public:
    explicit PixelSet(const QRectF& area)
        : m_left(area.left()), m_top(area.top()), m_w(static_cast<int>(area.width()) + 1),
          m_h(static_cast<int>(area.height()) + 1), m_seen(static_cast<std::size_t>(m_w) * m_h) {}
    bool first(const QPointF& pt) {
        const int x = static_cast<int>(pt.x() - m_left), y = static_cast<int>(pt.y() - m_top);
        if (x < 0 || y < 0 || x >= m_w || y >= m_h) return false;
        // A vector of bool hands out a temporary proxy, which a plain auto& could not bind to.
        auto&& cell = m_seen[static_cast<std::size_t>(y) * m_w + x];
        if (cell) return false;
        cell = true;
        return true;
    }

private:
    double m_left, m_top;
    int m_w, m_h;
    std::vector<bool> m_seen;
};

// Many marks of one kind. On a picture each is one stamp of a small image drawn once, which
// the raster engine copies far faster than it strokes a round shape; in a vector file each is
// a shape.
class Marks {
public:
    enum class Shape { Dot, Ring };

    Marks(QPainter& p, Shape shape, const QColor& colour, double radius)
        : m_p(p), m_shape(shape), m_colour(colour), m_radius(radius),
          m_raster(p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster) {
        if (!m_raster) return;
        // Leaves room for the ring's pen and for smooth edges: radius 2.5 gives 8 pixels a side,
        // radius 4 gives 11.
        const int side = static_cast<int>(std::ceil(2 * radius + 3));
        m_stamp = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        m_stamp.fill(Qt::transparent);
        QPainter s(&m_stamp);
        s.setRenderHint(QPainter::Antialiasing, true);
        paint(s, QPointF(side / 2.0, side / 2.0));
        m_half = side / 2.0;
    }

    void add(const QPointF& at) {
        // Rounded to whole pixels so that the stamp is copied as it is; a mark may sit up to half
        // a pixel off its true place.
        if (m_raster) m_p.drawImage(QPoint(static_cast<int>(std::lround(at.x() - m_half)),
                                           static_cast<int>(std::lround(at.y() - m_half))),
                                    m_stamp);
        else paint(m_p, at);
    }

private:
    void paint(QPainter& painter, const QPointF& at) const {
        // A vector file writes a new group at every change of pen or brush, so change only
        // what differs.
        const QPen wantedPen = m_shape == Shape::Dot ? QPen(Qt::NoPen) : pen(m_colour, 1.5);
        const QBrush wantedBrush = m_shape == Shape::Dot ? QBrush(m_colour) : QBrush(Qt::NoBrush);
        if (painter.pen() != wantedPen) painter.setPen(wantedPen);
        if (painter.brush() != wantedBrush) painter.setBrush(wantedBrush);
        painter.drawEllipse(at, m_radius, m_radius);
    }

    QPainter& m_p;
    Shape m_shape;
    QColor m_colour;
    double m_radius;
    bool m_raster;
    QImage m_stamp;
    double m_half = 0;
};

void drawTrend(QPainter& p, const QRectF& area, const QString& name, const std::vector<double>& v,
               const std::vector<unsigned char>& ng, double limit) {
    RunningStats stats;
    Range y;
    for (double d : v)
        if (std::isfinite(d)) {
            stats.add(d);
            y.add(d);
        }
    const double mean = stats.mean(), sigma3 = 3 * stats.sigma();
    // The lines at three sigma and the limits count towards the range, so they stay visible even
    // when all values lie well inside them.
    y.add(mean + sigma3);
    y.add(mean - sigma3);
    y.add(limit);
    y.add(-limit);
    y.pad();
    const double n = static_cast<double>(v.size());
    // Images are numbered from 1. A single image gets the range 0 to 2, which puts it in the
    // middle and avoids a width of zero.
    Plot plot{area, {n > 1 ? 1.0 : 0.0, n > 1 ? n : 2.0}, y};
    drawFrame(p, plot, name + " の推移", "画像番号", name + " (μm)", true);

    p.save();
    // One pixel inside the frame, so that the curve does not paint over its border.
    p.setClipRect(area.adjusted(1, 1, -1, -1));
    // One column of pixels shows the first, lowest, highest and last value that falls in it,
    // so the line keeps every excursion at a cost set by the width, not by the run. Separate
    // segments: a stroke with a join at every turn of a long zigzag costs far more.
    const int columns = static_cast<int>(area.width());
    QVector<QLineF> segments;
    int column = -1;
    double first = 0, low = 0, high = 0, last = 0;
    bool joined = false;
    QPointF previous;
    // Closes the open column, if there is one. Values 3, 9, 1, 4 in one column give a line
    // arriving at 3, an upright from 1 to 9, and a next line leaving from 4.
    auto flush = [&] {
        if (column < 0) return;
        const double x = area.left() + column + 0.5;
        if (joined) segments << QLineF(previous, QPointF(x, plot.py(first)));
        if (high > low) segments << QLineF(QPointF(x, plot.py(low)), QPointF(x, plot.py(high)));
        previous = QPointF(x, plot.py(last));
        joined = true;
        column = -1;
    };
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double d = v[i];
        if (!std::isfinite(d)) {  // a failed image breaks the line
            flush();
            // Must follow the flush, which sets joined; the other way round a line would be drawn
            // across the failed image.
            joined = false;
            continue;
        }
        // The last image falls on the right edge, at column 740 of a 740 wide area, and is brought
        // back to 739.
        const int c = std::clamp(static_cast<int>(plot.px(static_cast<double>(i + 1)) - area.left()), 0, columns - 1);
        if (c != column) {
            flush();
            column = c;
            first = low = high = d;
        }
        low = std::min(low, d);
        high = std::max(high, d);
        last = d;
    }
    // The last column is still open when the loop ends.
    flush();
    p.setPen(pen(kData, 1.2));
    p.drawLines(segments);

    // Few enough results to tell apart get a dot each.
    if (v.size() * 6 <= static_cast<std::size_t>(columns)) {
        Marks dots(p, Marks::Shape::Dot, kData, 2.5);
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::isfinite(v[i])) dots.add(QPointF(plot.px(static_cast<double>(i + 1)), plot.py(v[i])));
    }
    Levels levels(plot);
    levels.add(p, mean, pen(kMean, 1.5), "平均");
    levels.add(p, mean + sigma3, pen(kSigma, 1.2, Qt::DashLine), "+3σ");
    levels.add(p, mean - sigma3, pen(kSigma, 1.2, Qt::DashLine), "−3σ");
    levels.add(p, limit, pen(kLimit, 1.5, Qt::DashDotLine), "公差");
    levels.add(p, -limit, pen(kLimit, 1.5, Qt::DashDotLine), "公差");

    PixelSet marked(area);
    Marks rings(p, Marks::Shape::Ring, kNg, 4);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A failed image has no height to put a ring at, even if it is flagged.
        if (!ng[i] || !std::isfinite(v[i])) continue;
        const QPointF at(plot.px(static_cast<double>(i + 1)), plot.py(v[i]));
        if (marked.first(at)) rings.add(at);
    }
    // Lifts the clipping first, because the names stand to the right of the area.
    p.restore();
    levels.names(p);
}

void drawScatter(QPainter& p, const QRectF& area, const ChartData& d) {
    Range x, y;
    RunningStats sx, sy;
    for (std::size_t i = 0; i < d.dx2.size(); ++i) {
        // A point needs both values, so the mean cross is that of the complete pairs only.
        if (!std::isfinite(d.dx2[i]) || !std::isfinite(d.dy2[i])) continue;
        x.add(d.dx2[i]);
        y.add(d.dy2[i]);
        sx.add(d.dx2[i]);
        sy.add(d.dy2[i]);
    }
    if (d.tolerance) {
        // Both signs of each limit are added, so the tolerance box always fits into the panel.
        x.add(-d.tolerance->dx);
        x.add(d.tolerance->dx);
        y.add(-d.tolerance->dy);
        y.add(d.tolerance->dy);
    }
    x.pad();
    y.pad();
    const Plot plot{area, x, y};
    drawFrame(p, plot, "散布図 (DX2, DY2)", "DX2 (μm)", "DY2 (μm)", false);

    p.save();
    p.setClipRect(area.adjusted(1, 1, -1, -1));
    if (d.tolerance) {
        p.setPen(pen(kLimit, 1.5, Qt::DashDotLine));
        p.setBrush(Qt::NoBrush);
        // The top left corner takes the positive dy, because py turns the axis over.
        p.drawRect(QRectF(QPointF(plot.px(-d.tolerance->dx), plot.py(d.tolerance->dy)),
                          QPointF(plot.px(d.tolerance->dx), plot.py(-d.tolerance->dy))));
    }
    // One mark per pixel and kind; NG on top.
    PixelSet okSeen(area), ngSeen(area);
    Marks ok(p, Marks::Shape::Dot, kData, 2), bad(p, Marks::Shape::Dot, kNg, 2);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < d.dx2.size(); ++i) {
            // The first pass draws the results that are not NG, the second those that are.
            if (!std::isfinite(d.dx2[i]) || !std::isfinite(d.dy2[i]) || (d.ng[i] != 0) != (pass == 1)) continue;
            const QPointF at(plot.px(d.dx2[i]), plot.py(d.dy2[i]));
            // Each kind has its own set, so an NG mark still appears on a pixel that another
            // result has already taken.
            if (pass == 0 ? okSeen.first(at) : ngSeen.first(at)) (pass == 0 ? ok : bad).add(at);
        }
    if (sx.count()) {
        const QPointF m(plot.px(sx.mean()), plot.py(sy.mean()));
        p.setPen(pen(kMean, 2));
        p.drawLine(m - QPointF(8, 0), m + QPointF(8, 0));
        p.drawLine(m - QPointF(0, 8), m + QPointF(0, 8));
    }
    p.restore();
}

QString number(double v, int decimals = 4) {
    return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("-");
}

void drawLegend(QPainter& p, const QRectF& box, const ChartData& d) {
    struct Item {
        QPen pen;
        QString text;
    };
    const Item items[] = {{pen(kData, 2), "測定値"},
                          {pen(kMean, 2), "平均"},
                          {pen(kSigma, 2, Qt::DashLine), "±3σ"},
                          {pen(kLimit, 2, Qt::DashDotLine), d.tolerance ? "公差" : "公差 (指定なし)"},
                          {pen(kNg, 2), "NG"}};
    p.setFont(font(13));
    const QFontMetricsF fm(p.font());
    double y = box.top() + 16;
    for (const Item& item : items) {
        p.setPen(item.pen);
        // The ring is chosen by the item's text, so this string and the one in the list must stay
        // the same.
        if (item.text == "NG") p.drawEllipse(QPointF(box.left() + 16, y - 4), 4, 4);
        else p.drawLine(QPointF(box.left(), y - 4), QPointF(box.left() + 32, y - 4));
        p.setPen(Qt::black);
        p.drawText(QPointF(box.left() + 42, y), item.text);
        y += fm.height() + 4;
    }
    y += 8;
    RunningStats sx, sy;
    std::size_t failed = 0, ng = 0;
    for (std::size_t i = 0; i < d.dx2.size(); ++i) {
        // Each axis is counted on its own here, unlike in the scatter, while the number of
        // failures is taken from DX2.
        if (std::isfinite(d.dx2[i])) sx.add(d.dx2[i]);
        if (std::isfinite(d.dy2[i])) sy.add(d.dy2[i]);
        failed += !std::isfinite(d.dx2[i]);
        ng += d.ng[i] != 0;
    }
    QString capabilities[2];
    // Without a tolerance both texts stay empty, and the loop below skips empty lines without
    // leaving a gap.
    if (d.tolerance) {
        const Capability cx = capability(sx, d.tolerance->dx), cy = capability(sy, d.tolerance->dy);
        capabilities[0] = QString("DX2  Cp %1  Cpk %2").arg(number(cx.cp, 2), number(cx.cpk, 2));
        capabilities[1] = QString("DY2  Cp %1  Cpk %2").arg(number(cy.cp, 2), number(cy.cpk, 2));
    }
    const QString lines[] = {
        QString("件数 %1   失敗 %2   NG %3").arg(d.dx2.size()).arg(failed).arg(ng),
        QString("DX2  平均 %1  σ %2  3σ %3 μm").arg(number(sx.mean()), number(sx.sigma()), number(3 * sx.sigma())),
        QString("DY2  平均 %1  σ %2  3σ %3 μm").arg(number(sy.mean()), number(sy.sigma()), number(3 * sy.sigma())),
        d.tolerance ? QString("公差  |DX2| ≤ %1 μm, |DY2| ≤ %2 μm").arg(d.tolerance->dx).arg(d.tolerance->dy) : QString(),
        capabilities[0],
        capabilities[1],
        d.period.empty() ? QString() : "期間  " + QString::fromStdString(d.period)};
    p.setFont(font(12));
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        p.drawText(QPointF(box.left(), y), line);
        y += QFontMetricsF(p.font()).height() + 3;
    }
}

void drawChart(QPainter& p, const ChartData& d) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRectF(0, 0, kWidth, kHeight), Qt::white);
    p.setFont(font(22, true));
    p.setPen(Qt::black);
    const QString title = QString::fromStdString(d.title);
    p.drawText(QRectF(0, 10, kWidth, 36), Qt::AlignHCenter | Qt::AlignVCenter, title);

    // NaN stands for no limit; Range::add and Levels::add both pass over it.
    const double dxLimit = d.tolerance ? d.tolerance->dx : std::nan("");
    const double dyLimit = d.tolerance ? d.tolerance->dy : std::nan("");
    // Both trends have the same left edge and width, so for series of equal length an image stands
    // at the same place in each. The space to the right of them is for the level names.
    drawTrend(p, QRectF(90, 92, 740, 300), "DX2", d.dx2, d.ng, dxLimit);
    drawTrend(p, QRectF(90, 490, 740, 300), "DY2", d.dy2, d.ng, dyLimit);
    drawScatter(p, QRectF(940, 92, 310, 300), d);
    drawLegend(p, QRectF(880, 500, 380, 340), d);
}

bool save(const QByteArray& bytes, const std::string& path, std::string& error) {
    AtomicFile file(path);
    if (file.open()) {
        file.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (file.commit()) return true;
    }
    // Reached when either opening or committing failed; success is reported only after the commit.
    error = file.error();
    return false;
}

}  // namespace

bool drawChartFile(const ChartData& data, const std::string& path, std::string& error) {
    // Comes first, because Qt needs its application object before fonts and text can be used.
    ensureGuiApplication();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Any other extension, or none, gives a PNG.
    if (lowerExtension(path) == "svg") {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(kWidth, kHeight));
        // The same numbers as the size, so one drawing unit is one pixel, as in the PNG.
        svg.setViewBox(QRect(0, 0, kWidth, kHeight));
        svg.setTitle(QString::fromStdString(data.title));
        QPainter painter;
        if (!painter.begin(&svg)) {
            error = "SVG drawing failed";
            return false;
        }
        drawChart(painter, data);
        // The generator completes its document when painting ends, so this must come before the
        // bytes are saved.
        painter.end();
    } else {
        // The pixels are not initialised; drawChart begins by filling the whole page with white.
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        if (image.isNull()) {
            error = "no memory for the picture";
            return false;
        }
        {
            // The inner block ends the painter before the image is encoded.
            QPainter painter(&image);
            drawChart(painter, data);
        }
        if (!image.save(&buffer, "PNG")) {
            error = "PNG encoding failed";
            return false;
        }
    }
    return save(bytes, path, error);
}

}  // namespace zeprin::internal
