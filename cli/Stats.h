// The repeatability of a run: how many images, how many failed or were NG, and for DX2, DY2,
// X and Y the mean, the standard deviation (of the sample, n - 1), 3σ, minimum, maximum and
// range, and with a tolerance the process capability of DX2 and DY2, written plain, as one
// JSON object or as CSV.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "formats/ResultFormat.h"

namespace zeprin::internal {

// Mean and variance by Welford's update over the values less the first one, so that values
// far from zero with a small spread (1e9 + noise) keep their σ, which a sum of squares would
// cancel away, and their mean, which a running mean near 1e9 would round.
class RunningStats {
public:
    void add(double x);
    std::size_t count() const { return m_n; }
    double mean() const;   // NaN without values
    double sigma() const;  // NaN below two values
    double min() const;
    double max() const;
    double range() const { return max() - min(); }

private:
    std::size_t m_n = 0;
    double m_shift = 0;
    double m_mean = 0;  // of the shifted values
    double m_m2 = 0;
    double m_min = 0;
    double m_max = 0;
};

// The process capability against the limits -limit and +limit: Cp = 2·limit / 6σ and
// Cpk = (limit - |mean|) / 3σ; both NaN without a σ above 0.
struct Capability {
    double cp, cpk;
};
Capability capability(const RunningStats& stats, double limit);

struct RunSummary {
    std::size_t count = 0;
    std::size_t failures = 0;
    std::size_t ng = 0;
    std::size_t judged = 0;  // results that carried a judgement
    RunningStats dx2, dy2, x, y;
    std::optional<Tolerance> tolerance;  // given: Cp and Cpk of DX2 and DY2

    // A value that is no number (written as null) is counted but not summed.
    void add(bool measured, const std::string& judgement, double dx2, double dy2, double x, double y);
};

std::string summaryText(const RunSummary& summary, OutputFormat format);

}  // namespace zeprin::internal
