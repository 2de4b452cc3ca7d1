/*
 * Scores a template at one image position by gathering integer sums in a single pass over the
 * window and turning them into a correlation coefficient at the end; both public functions share
 * that pass and differ only in whether white template pixels count.
 */
#include "measure/MatchScore.h"

#include <cmath>

#include "measure/WhiteMask.h"

namespace zeprin {

namespace {

double score(const PlaneView& image, const PlaneView& tmpl, std::int64_t x, std::int64_t y, bool countWhite) {
    if (tmpl.width < 1 || tmpl.height < 1) return 0.0;
    // A window flush with the far edge is still scored: width 10 in an image 100 wide allows x up
    // to 90.
    if (x < 0 || y < 0 || x + tmpl.width > image.width || y + tmpl.height > image.height) return 0.0;
    // Exact integer sums, as the search takes them: the score does not depend on their order.
    std::int64_t n = 0, st = 0, stt = 0, si = 0, sii = 0, sti = 0;
    for (int tx = 0; tx < tmpl.width; ++tx)
        for (int ty = 0; ty < tmpl.height; ++ty) {
            const std::int64_t k = tmpl.index(tx, ty);
            if (!countWhite && tmpl.sum(k) >= kWhiteSum) continue;
            const std::int64_t ki = image.index(x + tx, y + ty);
            const std::int64_t t[3] = {tmpl.B[k], tmpl.G[k], tmpl.R[k]};
            const std::int64_t i[3] = {image.B[ki], image.G[ki], image.R[ki]};
            for (int c = 0; c < 3; ++c) {
                // Counts colour samples, three per pixel, to match sums pooled over B, G and R.
                n += 1;
                st += t[c];
                stt += t[c] * t[c];
                si += i[c];
                sii += i[c] * i[c];
                sti += t[c] * i[c];
            }
        }
    const double N = static_cast<double>(n);
    const double ST = static_cast<double>(st), STT = static_cast<double>(stt);
    const double SI = static_cast<double>(si), SII = static_cast<double>(sii), STI = static_cast<double>(sti);
    const double D = std::fabs((N * STT - ST * ST) * (N * SII - SI * SI));
    // Also taken when every pixel was skipped and n is 0. One pixel of 10, 10, 10 gives 3 × 300 −
    // 30² = 0, and dividing would be 0 / 0.
    if (D == 0.0) return 0.0;
    return (N * STI - SI * ST) / std::sqrt(D);
}

}  // namespace

double matchScore(const PlaneView& image, const PlaneView& tmpl, std::int64_t x, std::int64_t y) {
    return score(image, tmpl, x, y, false);
}

double wholeMatchScore(const PlaneView& image, const PlaneView& tmpl, std::int64_t x, std::int64_t y) {
    return score(image, tmpl, x, y, true);
}

}  // namespace zeprin
