/*
 * Formats the measurement texts and paints the result over its bitmap. drawResult puts the bitmap
 * down first, since it would cover anything drawn earlier, then stacks the texts downwards through
 * a running y, and last draws a cross and a thick red line from its centre. Coordinates pass
 * through truncated and asInt, and an empty result skips the drawing that needs it.
 */
#include "platform/ResultDrawing.h"

#include <charconv>
#include <cmath>

#include "platform/CNumber.h"

namespace zeprin::internal {
namespace {

// Truncation towards zero, refused where the C conversion would be undefined (not finite, or
// outside int): the overlay then leaves out what depends on the value instead of drawing
// somewhere arbitrary.
std::optional<std::int64_t> truncated(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    // Tested after truncation, so 2147483647.9 still passes as 2147483647.
    if (t < -2147483648.0 || t > 2147483647.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// Callers add and subtract in 64 bits and narrow here, so the sum cannot overflow before it is
// checked.
std::optional<int> asInt(std::int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

std::string formatDateTimeLine(const std::tm& time) {
    char buf[128];
    // The pattern's numeric fields do not depend on the locale.
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y年%m月%d日  %H : %M : %S", &time);
    return std::string(buf, n);
}

std::string formatResultLine(double dx2, double dy2) {
    return "DX2=" + formatF(dx2) + "μm  DY2=" + formatF(dy2) + "μm";
}

std::string formatFourDecimals(double v) {
    // Infinities and nan take formatF's spelling; finite values get four decimals, 1.5 giving
    // "1.5000".
    if (!std::isfinite(v)) return formatF(v);
    char buf[kMaxNumberText];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4).ptr);
}

std::string formatPreciseLine(double score1, double score2, double uDX2, double uDY2) {
    const auto f4 = formatFourDecimals;
    return "一致度1=" + f4(score1) + "  一致度2=" + f4(score2) + "  σDX2=" + f4(uDX2) + "μm  σDY2=" + f4(uDY2) + "μm";
}

void drawResult(Canvas& dc, const ResultDrawing& r) {
    if (!r.info || !r.bits) return;
    dc.drawBitmap(*r.info, r.bits, r.bitsSize);
    dc.textOut(10, 30, formatResultLine(r.DX2, r.DY2));
    // Optional blocks push the later ones down: with the precise line and a two-line warning y
    // goes 50, 70, 110, and the judgement lands at 114.
    int y = 50;
    if (r.precise) {
        dc.textOut(10, y, formatPreciseLine(r.precise->score1, r.precise->score2, r.precise->uDX2, r.precise->uDY2));
        y += 20;
    }
    if (!r.warning.empty()) {
        const Rgb black = dc.setTextColour(Rgb{255, 0, 0});
        // With <= a trailing newline still takes up one empty row, and at = end + 1 ends the loop
        // after the last piece.
        for (std::size_t at = 0; at <= r.warning.size(); y += 20) {
            std::size_t end = r.warning.find('\n', at);
            if (end == std::string::npos) end = r.warning.size();
            dc.textOut(10, y, r.warning.substr(at, end - at));
            at = end + 1;
        }
        dc.setTextColour(black);
    }
    if (!r.judgement.empty()) {
        // Only the exact text "OK" is green; any other judgement is red.
        const Rgb black = dc.setTextColour(r.judgement == "OK" ? Rgb{0, 160, 0} : Rgb{255, 0, 0});
        dc.textOutLarge(10, y + 4, r.judgement);
        dc.setTextColour(black);
    }

    const auto tx = truncated(r.Xc1);
    const auto ty = truncated(r.Yc1);
    if (!tx || !ty) return;
    const std::optional<int> cx = asInt(*tx);
    // Yc1 counts upwards from the bottom while the canvas counts downwards: height 480 and Yc1
    // 100.7 give 380.
    const std::optional<int> cy = asInt(std::int64_t{r.info->bmiHeader.biHeight} - *ty);
    if (!cx || !cy) return;

    dc.moveTo(0, *cy);
    dc.lineTo(700, *cy);
    dc.moveTo(*cx, 0);
    dc.lineTo(*cx, 500);
    // Sets the start of the red line, as lineTo draws from the current position.
    dc.moveTo(*cx, *cy);
    dc.pushPen(5, Rgb{255, 0, 0});

    std::optional<std::int64_t> dx, dy;
    // Compares squared lengths, so no root is needed and MR's sign has no effect. With MR 5 and DM
    // 10, (3, 2) gives 25 > 13 and is drawn as (30, 20); (3, 4) ties at 25 and stays unscaled, as
    // does a nan.
    if (r.MR * r.MR > r.X * r.X + r.Y * r.Y) {
        dx = truncated(r.DM * r.X);
        dy = truncated(r.DM * r.Y);
    } else {
        dx = truncated(r.X);
        dy = truncated(r.Y);
    }
    if (dx && dy) {
        const std::optional<int> ex = asInt(*cx + *dx);
        const std::optional<int> ey = asInt(*cy - *dy);
        if (ex && ey) dc.lineTo(*ex, *ey);
    }
    // Outside the checks, so the pen is restored even when no line was drawn.
    dc.popPen();
}

}  // namespace zeprin::internal
