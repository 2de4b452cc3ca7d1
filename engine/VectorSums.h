// The vector kernel of the direct window sums, written once over a lane type V. Each level's
// source (SumsAvx2.cpp, SumsAvx512.cpp) defines its V and is built for its own instruction set.
// The kernel calls nothing of the standard library, so that no inline function shared with
// other sources is built with instructions that a processor may lack.
//
// V provides: Vec; kLanes 16-bit lanes; kMaskedTail (whether loadTail reads a partial vector
// and nothing beyond it); zero, ones16, load, loadTail, add16, add32, both (bitwise and),
// madd (pairwise 16-bit products summed into 32-bit lanes), widenAdd (32-bit lanes added into
// 64-bit lanes) and reduce (the 64-bit lanes summed).
#pragma once

#include <cstdint>

#include "engine/SearchKernels.h"

namespace zeprin::internal::vectorsums {

// A 32-bit lane gains at most 3 colours × 2 rows × 255 × 255 = 390,150 per vector step (SI
// far less); on a grey image, 2 rows × 765 × 255, the same. The lanes move into 64-bit sums
// before more steps than this could carry one past 2^31 - 1.
inline constexpr int kMaxPendingSteps = 5504;

// kGrey: one image plane against the summed template (PreparedTemplate::summed); SI and SII
// come out tripled, as the three equal planes give them.
template <class V, bool kWithSII, bool kGrey>
void sums(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin, int iEnd, SumsOut out) {
    using Vec = typename V::Vec;
    const Vec ones = V::ones16();
    for (int i = iBegin; i < iEnd; ++i) {
        const std::int64_t cx = c.x0 + std::int64_t{i} * c.dx;
        for (int j = 0; j < c.ny; ++j) {
            const std::int64_t cy = c.y0 + std::int64_t{j} * c.dy;
            Vec si64 = V::zero(), sii64 = V::zero(), sti64 = V::zero();
            Vec si32 = V::zero(), sii32 = V::zero(), sti32 = V::zero();
            std::int64_t siTail = 0, siiTail = 0, stiTail = 0;
            int pending = 0;
            auto flush = [&] {
                si64 = V::widenAdd(si64, si32);
                sti64 = V::widenAdd(sti64, sti32);
                if constexpr (kWithSII) sii64 = V::widenAdd(sii64, sii32);
                si32 = sii32 = sti32 = V::zero();
                pending = 0;
            };
            for (int a = 0; a < t.w; ++a) {
                const int lo = t.lo[a], hi = t.hi[a];
                if (lo >= hi) continue;
                const int steps = (hi - lo + V::kLanes - 1) / V::kLanes;
                if (pending + steps > kMaxPendingSteps) flush();
                pending += steps;
                const std::int64_t tcol = a * t.stride;
                const std::int64_t col = (cx + a) * img.stride + cy;
                const std::int16_t* tb = t.B + tcol;
                const std::int16_t* tm = t.M + tcol;
                const std::int16_t* ib = img.B + col;
                if constexpr (kGrey) {
                    auto step = [&](Vec vi, Vec m, Vec w) {
                        sti32 = V::add32(sti32, V::madd(w, vi));
                        const Vec mi = V::both(vi, m);
                        si32 = V::add32(si32, V::madd(mi, ones));
                        if constexpr (kWithSII) sii32 = V::add32(sii32, V::madd(mi, vi));
                    };
                    int b = lo;
                    for (; b + V::kLanes <= hi; b += V::kLanes) step(V::load(ib + b), V::load(tm + b), V::load(tb + b));
                    if (b == hi) continue;
                    if constexpr (V::kMaskedTail) {
                        const int n = hi - b;
                        step(V::loadTail(ib + b, n), V::loadTail(tm + b, n), V::loadTail(tb + b, n));
                    } else {
                        for (; b < hi; ++b) {
                            if (!tm[b]) continue;
                            siTail += ib[b];
                            if constexpr (kWithSII) siiTail += ib[b] * ib[b];
                            stiTail += tb[b] * ib[b];
                        }
                    }
                    continue;
                }
                const std::int16_t* tg = t.G + tcol;
                const std::int16_t* tr = t.R + tcol;
                const std::int16_t* ig = img.G + col;
                const std::int16_t* ir = img.R + col;
                auto step = [&](Vec vb, Vec vg, Vec vr, Vec m, Vec wb, Vec wg, Vec wr) {
                    sti32 = V::add32(sti32, V::madd(wb, vb));
                    sti32 = V::add32(sti32, V::madd(wg, vg));
                    sti32 = V::add32(sti32, V::madd(wr, vr));
                    const Vec mb = V::both(vb, m), mg = V::both(vg, m), mr = V::both(vr, m);
                    si32 = V::add32(si32, V::madd(V::add16(V::add16(mb, mg), mr), ones));
                    if constexpr (kWithSII) {
                        sii32 = V::add32(sii32, V::madd(mb, vb));
                        sii32 = V::add32(sii32, V::madd(mg, vg));
                        sii32 = V::add32(sii32, V::madd(mr, vr));
                    }
                };
                int b = lo;
                for (; b + V::kLanes <= hi; b += V::kLanes)
                    step(V::load(ib + b), V::load(ig + b), V::load(ir + b), V::load(tm + b), V::load(tb + b),
                         V::load(tg + b), V::load(tr + b));
                if (b == hi) continue;
                if constexpr (V::kMaskedTail) {
                    const int n = hi - b;
                    step(V::loadTail(ib + b, n), V::loadTail(ig + b, n), V::loadTail(ir + b, n),
                         V::loadTail(tm + b, n), V::loadTail(tb + b, n), V::loadTail(tg + b, n),
                         V::loadTail(tr + b, n));
                } else {
                    for (; b < hi; ++b) {
                        if (!tm[b]) continue;
                        siTail += ib[b] + ig[b] + ir[b];
                        if constexpr (kWithSII) siiTail += ib[b] * ib[b] + ig[b] * ig[b] + ir[b] * ir[b];
                        stiTail += tb[b] * ib[b] + tg[b] * ig[b] + tr[b] * ir[b];
                    }
                }
            }
            flush();
            const std::int64_t k = std::int64_t{i - iBegin} * c.ny + j;
            const std::int64_t si = V::reduce(si64) + siTail;
            out.si[k] = kGrey ? 3 * si : si;
            out.sti[k] = V::reduce(sti64) + stiTail;
            if constexpr (kWithSII) {
                const std::int64_t sii = V::reduce(sii64) + siiTail;
                out.sii[k] = kGrey ? 3 * sii : sii;
            }
        }
    }
}

// The four forms of sums() for a level: with or without SII, three planes or one.
template <class V>
void dispatch(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin, int iEnd,
              SumsOut out) {
    if (img.grey) {
        if (out.sii) sums<V, true, true>(t, img, c, iBegin, iEnd, out);
        else sums<V, false, true>(t, img, c, iBegin, iEnd, out);
    } else {
        if (out.sii) sums<V, true, false>(t, img, c, iBegin, iEnd, out);
        else sums<V, false, false>(t, img, c, iBegin, iEnd, out);
    }
}

}  // namespace zeprin::internal::vectorsums
