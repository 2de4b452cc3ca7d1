/*
 * Gathers the figures of a run value by value and writes them as a table, JSON or CSV.
 * RunSummary::add counts each image and feeds its values to one RunningStats per quantity, which
 * keeps running totals instead of the values. summaryText then walks two tables, kQuantities for
 * the rows and kFigures for the columns, so the three formats share their order and a new entry
 * shows up in all of them.
 */
#include "cli/Stats.h"

#include <cmath>
#include <limits>

#include "formats/Json.h"
#include "platform/CNumber.h"

namespace zeprin::internal {
namespace {

// Marks a figure that cannot be given, such as σ of a single value; the table shows it as "-" and
// CSV as an empty cell.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The member pointers let one loop serve every quantity: stats picks the values out of a
// RunSummary, limit the matching limit out of a Tolerance.
struct Quantity {
    const char* name;
    const char* unit;
    const RunningStats RunSummary::*stats;
    const double Tolerance::*limit;  // the tolerance's limit for it, or none
};
constexpr Quantity kQuantities[] = {{"DX2", "μm", &RunSummary::dx2, &Tolerance::dx},
                                    {"DY2", "μm", &RunSummary::dy2, &Tolerance::dy},
                                    {"X", "px", &RunSummary::x, nullptr},
                                    {"Y", "px", &RunSummary::y, nullptr}};

// Cp and Cpk of a quantity, when the summary has a tolerance for it.
std::optional<Capability> capabilityOf(const RunSummary& s, const Quantity& q) {
    if (!s.tolerance || !q.limit) return std::nullopt;
    // The unary * binds tighter than .*, so the optional is opened first and the limit is then
    // picked from the Tolerance inside.
    return capability(s.*q.stats, *s.tolerance.*q.limit);
}

struct Figure {
    const char* key;   // JSON and CSV
    const char* head;  // the readable table
    double (*of)(const RunningStats&);
};
constexpr Figure kFigures[] = {
    {"mean", "mean", [](const RunningStats& s) { return s.mean(); }},
    {"sigma", "σ", [](const RunningStats& s) { return s.sigma(); }},
    {"3sigma", "3σ", [](const RunningStats& s) { return 3 * s.sigma(); }},
    {"min", "min", [](const RunningStats& s) { return s.min(); }},
    {"max", "max", [](const RunningStats& s) { return s.max(); }},
    {"range", "range", [](const RunningStats& s) { return s.range(); }},
};

// Pads to a width counted in characters, not bytes (σ and μ are two bytes each).
std::string padded(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "3σ" is three
    // bytes but two characters, and gets 14 blanks at width 16.
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    // Text that fills its width or exceeds it still gets one blank, so that neighbouring cells
    // stay apart.
    return text + std::string(chars < width ? width - chars : 1, ' ');
}

std::string plainNumber(double v) { return std::isnan(v) ? "-" : formatF(v); }

}  // namespace

// The values 10, 12 and 14 give a shift of 10, then m_mean 1 and m_m2 2, then m_mean 2 and m_m2 8:
// mean 12 and σ = √(8/2) = 2. A NaN would spoil the totals for good, so the caller has to keep it
// out.
void RunningStats::add(double v) {
    ++m_n;
    if (m_n == 1) {
        // The first value less itself is 0, so m_mean and m_m2 rightly stay 0.
        m_shift = m_min = m_max = v;
        return;
    }
    // Near the first value the difference is exact, and the update works on small numbers.
    const double shifted = v - m_shift;
    const double delta = shifted - m_mean;
    m_mean += delta / static_cast<double>(m_n);
    // delta is from the old mean and the second factor from the new one; the update needs both, so
    // this line has to follow the change of m_mean.
    m_m2 += delta * (shifted - m_mean);
    if (v < m_min) m_min = v;
    if (v > m_max) m_max = v;
}

double RunningStats::mean() const { return m_n ? m_shift + m_mean : kNone; }
double RunningStats::sigma() const { return m_n > 1 ? std::sqrt(m_m2 / static_cast<double>(m_n - 1)) : kNone; }
double RunningStats::min() const { return m_n ? m_min : kNone; }
double RunningStats::max() const { return m_n ? m_max : kNone; }

Capability capability(const RunningStats& stats, double limit) {
    const double sigma = stats.sigma();
    // Written as a negation so that a NaN σ (fewer than two values) is caught along with 0, before
    // the divisions.
    if (!(sigma > 0)) return {kNone, kNone};
    // With limit 3, mean 1 and σ 0.5, Cp is 6/3 = 2 and Cpk is 2/1.5 ≈ 1.33. Cpk falls below 0
    // once the mean lies outside the limits.
    return {2 * limit / (6 * sigma), (limit - std::fabs(stats.mean())) / (3 * sigma)};
}

// A failed image raises count and failures only. The n of a quantity can therefore be below count,
// and differ between quantities when one value is NaN.
void RunSummary::add(bool measured, const std::string& judgement, double vdx2, double vdy2, double vx, double vy) {
    ++count;
    if (!measured) {
        ++failures;
        return;
    }
    if (!judgement.empty()) {
        ++judged;
        if (judgement == "NG") ++ng;
    }
    const std::pair<RunningStats*, double> values[] = {{&dx2, vdx2}, {&dy2, vdy2}, {&x, vx}, {&y, vy}};
    for (const auto& [stats, v] : values)
        if (!std::isnan(v)) stats->add(v);
}

std::string summaryText(const RunSummary& s, OutputFormat format) {
    std::string out;
    // Empty when no result carried a judgement, which keeps "not judged" apart from 0 NG: "-" in
    // the table, null in JSON, an empty cell in CSV.
    const std::string ng = s.judged ? std::to_string(s.ng) : std::string();
    switch (format) {
        case OutputFormat::Plain: {
            out = "count " + std::to_string(s.count) + "  failures " + std::to_string(s.failures) + "  NG " +
                  (ng.empty() ? "-" : ng) + "\n";
            out += padded("", 10);
            for (const Figure& f : kFigures) out += padded(f.head, 16);
            if (s.tolerance) out += padded("Cp", 16) + padded("Cpk", 16);
            out += "n\n";
            for (const Quantity& q : kQuantities) {
                const RunningStats& st = s.*q.stats;
                out += padded(std::string(q.name) + " (" + q.unit + ")", 10);
                for (const Figure& f : kFigures) out += padded(plainNumber(f.of(st)), 16);
                if (s.tolerance) {
                    // X and Y have no limit and show "-" here, so that n stays in its column.
                    const auto c = capabilityOf(s, q);
                    out += padded(plainNumber(c ? c->cp : kNone), 16) + padded(plainNumber(c ? c->cpk : kNone), 16);
                }
                out += std::to_string(st.count()) + "\n";
            }
            return out;
        }
        case OutputFormat::Json: {
            JsonObject j;
            j.addInt("count", static_cast<long long>(s.count));
            j.addInt("failures", static_cast<long long>(s.failures));
            j.add("NG", ng.empty() ? "null" : ng);
            for (const Quantity& q : kQuantities) {
                const RunningStats& st = s.*q.stats;
                JsonObject inner;
                inner.addInt("n", static_cast<long long>(st.count()));
                for (const Figure& f : kFigures) inner.addNumber(f.key, f.of(st));
                // Unlike the table and CSV, JSON leaves Cp and Cpk out for a quantity without a
                // limit.
                if (const auto c = capabilityOf(s, q)) {
                    inner.addNumber("Cp", c->cp);
                    inner.addNumber("Cpk", c->cpk);
                }
                j.add(q.name, inner.str());
            }
            return j.str() + "\n";
        }
        case OutputFormat::Csv: {
            // The byte order mark lets spreadsheet programs read the μ of the unit column as
            // UTF-8.
            out = std::string(kUtf8Bom) + "quantity,unit,count,failures,NG,n";
            for (const Figure& f : kFigures) out += std::string(",") + f.key;
            if (s.tolerance) out += ",Cp,Cpk";
            out += "\r\n";
            for (const Quantity& q : kQuantities) {
                const RunningStats& st = s.*q.stats;
                // count, failures and NG belong to the whole run and are repeated in each row;
                // only n is the quantity's own.
                out += std::string(q.name) + "," + q.unit + "," + std::to_string(s.count) + "," +
                       std::to_string(s.failures) + "," + ng + "," + std::to_string(st.count());
                auto cell = [](double v) { return "," + (std::isfinite(v) ? formatShortest(v) : std::string()); };
                for (const Figure& f : kFigures) out += cell(f.of(st));
                if (s.tolerance) {
                    const auto c = capabilityOf(s, q);
                    out += cell(c ? c->cp : kNone) + cell(c ? c->cpk : kNone);
                }
                out += "\r\n";
            }
            return out;
        }
    }
    return out;
}

}  // namespace zeprin::internal
