/*
 * Sums image samples (SI), their squares (SII) and their products with the template (STI) over the
 * counted template pixels, for each candidate position. A scalar, an AVX2 and an AVX-512 kernel
 * give the same integers, and directSums picks one after resolveSimd has lowered the wanted level
 * to what the processor supports. Each kernel handles the candidate columns iBegin to iEnd - 1 and
 * writes only their entries, so threads can share one output. directWork estimates the cost of the
 * same job, which the workspace uses to choose a method and a thread count.
 */
#include "measure/SearchKernels.h"

#include <immintrin.h>

namespace zeprin {
namespace {

// The vector kernels sum 16-bit products pairwise into 32-bit lanes. One lane gains at most
// 3 colours × 2 rows × 255 × 255 per vector step and at most 38 steps per 600-row column,
// below 15 million per column; moving the lanes into 64-bit sums every 64 columns keeps them
// far below 2^31.
constexpr int kFlushColumns = 64;

// The plain form of the sums, which the vector kernels must match exactly. There are no bounds
// checks: each candidate must keep the template inside the image. kWithSII is fixed at compile
// time, so the inner loop carries no test for it.
template <bool kWithSII>
void sumsScalar(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin, int iEnd,
                SumsOut out) {
    for (int i = iBegin; i < iEnd; ++i) {
        const int cx = c.x0 + i * c.dx;
        for (int j = 0; j < c.ny; ++j) {
            const int cy = c.y0 + j * c.dy;
            std::int64_t si = 0, sii = 0, sti = 0;
            for (int a = 0; a < t.w; ++a) {
                // Only rows from lo to hi - 1 can hold counted pixels; a column without any has lo
                // = t.h and hi = 0, so its loop does not run.
                const int lo = t.lo[a], hi = t.hi[a];
                const std::int16_t* tb = t.B + a * t.stride;
                const std::int16_t* tg = t.G + a * t.stride;
                const std::int16_t* tr = t.R + a * t.stride;
                const std::int16_t* tm = t.M + a * t.stride;
                // Start of the image column under template column a, moved down by cy, so that b
                // indexes the template and the image alike.
                const std::int64_t col = std::int64_t{cx + a} * img.stride + cy;
                const std::int16_t* ib = img.B + col;
                const std::int16_t* ig = img.G + col;
                const std::int16_t* ir = img.R + col;
                std::int32_t csi = 0, csii = 0, csti = 0;  // one column: below 2^31
                for (int b = lo; b < hi; ++b) {
                    // Uncounted template samples are already 0 and would not change STI, but SI
                    // and SII read the image and need this skip.
                    if (!tm[b]) continue;
                    csi += ib[b] + ig[b] + ir[b];
                    if constexpr (kWithSII) csii += ib[b] * ib[b] + ig[b] * ig[b] + ir[b] * ir[b];
                    csti += tb[b] * ib[b] + tg[b] * ig[b] + tr[b] * ir[b];
                }
                si += csi;
                sii += csii;
                sti += csti;
            }
            // Entries are packed by candidate number, not by image position; the callers read them
            // back with the same formula.
            const std::int64_t k = std::int64_t{i} * c.ny + j;
            out.si[k] = si;
            if constexpr (kWithSII) out.sii[k] = sii;
            out.sti[k] = sti;
        }
    }
}

// Adds the eight 32-bit lanes to four 64-bit ones, low half first and then high half. Lanes change
// partners, but only the total matters. The extension is signed, so a lane must not have passed
// 2^31 - 1.
__attribute__((target("avx2"))) inline __m256i widenAdd256(__m256i acc64, __m256i acc32) {
    acc64 = _mm256_add_epi64(acc64, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(acc32)));
    return _mm256_add_epi64(acc64, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(acc32, 1)));
}

// Adds the upper half to the lower and then the two remaining lanes: 1, 2, 3, 4 becomes 4, 6 and
// then 10.
__attribute__((target("avx2"))) inline std::int64_t reduce256(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1);
}

// Takes 16 rows at a time and finishes each column with scalar code. The target attribute lets
// this function use AVX2 whatever the build flags, so it must run only where cpuHas has confirmed
// AVX2.
template <bool kWithSII>
__attribute__((target("avx2"))) void sumsAvx2(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c,
                                              int iBegin, int iEnd, SumsOut out) {
    // A multiply-add with ones adds neighbouring 16-bit values into 32-bit lanes.
    const __m256i ones = _mm256_set1_epi16(1);
    for (int i = iBegin; i < iEnd; ++i) {
        const int cx = c.x0 + i * c.dx;
        for (int j = 0; j < c.ny; ++j) {
            const int cy = c.y0 + j * c.dy;
            __m256i si64 = _mm256_setzero_si256(), sii64 = si64, sti64 = si64;
            __m256i si32 = si64, sii32 = si64, sti32 = si64;
            // The rows left over from the vector steps are summed apart in 64 bits and joined at
            // the end, so they need no flushing.
            std::int64_t siTail = 0, siiTail = 0, stiTail = 0;
            int columns = 0;
            for (int a = 0; a < t.w; ++a) {
                const int lo = t.lo[a], hi = t.hi[a];
                // Empty columns add nothing to the lanes, so they need not count towards the
                // flush.
                if (lo >= hi) continue;
                const std::int16_t* tb = t.B + a * t.stride;
                const std::int16_t* tg = t.G + a * t.stride;
                const std::int16_t* tr = t.R + a * t.stride;
                const std::int16_t* tm = t.M + a * t.stride;
                const std::int64_t col = std::int64_t{cx + a} * img.stride + cy;
                const std::int16_t* ib = img.B + col;
                const std::int16_t* ig = img.G + col;
                const std::int16_t* ir = img.R + col;
                int b = lo;
                // Stops before a load would pass hi: rows 3 to 39 take vector steps at 3 and 19
                // and leave 35 to 39 to the scalar loop.
                for (; b + 16 <= hi; b += 16) {
                    // Unaligned loads are needed, as cy and lo can start a column at any row.
                    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ib + b));
                    const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ig + b));
                    const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ir + b));
                    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tm + b));
                    const __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tb + b));
                    const __m256i wg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tg + b));
                    const __m256i wr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tr + b));
                    // No mask is needed here, because prepareTemplate stored 0 for uncounted
                    // template samples.
                    sti32 = _mm256_add_epi32(sti32, _mm256_madd_epi16(wb, vb));
                    sti32 = _mm256_add_epi32(sti32, _mm256_madd_epi16(wg, vg));
                    sti32 = _mm256_add_epi32(sti32, _mm256_madd_epi16(wr, vr));
                    // The mask holds -1 (all bits set) or 0, so the AND keeps a sample or clears
                    // it.
                    const __m256i mb = _mm256_and_si256(vb, m);
                    const __m256i mg = _mm256_and_si256(vg, m);
                    const __m256i mr = _mm256_and_si256(vr, m);
                    // Three samples of at most 255 add up to 765, which fits a 16-bit lane.
                    const __m256i s = _mm256_add_epi16(_mm256_add_epi16(mb, mg), mr);
                    si32 = _mm256_add_epi32(si32, _mm256_madd_epi16(s, ones));
                    if constexpr (kWithSII) {
                        // One masked factor is enough: the product is the square of a counted
                        // sample, or 0.
                        sii32 = _mm256_add_epi32(sii32, _mm256_madd_epi16(mb, vb));
                        sii32 = _mm256_add_epi32(sii32, _mm256_madd_epi16(mg, vg));
                        sii32 = _mm256_add_epi32(sii32, _mm256_madd_epi16(mr, vr));
                    }
                }
                for (; b < hi; ++b) {
                    if (!tm[b]) continue;
                    siTail += ib[b] + ig[b] + ir[b];
                    if constexpr (kWithSII) siiTail += ib[b] * ib[b] + ig[b] * ig[b] + ir[b] * ir[b];
                    stiTail += tb[b] * ib[b] + tg[b] * ig[b] + tr[b] * ir[b];
                }
                // At the limits given for kFlushColumns a lane reaches 3 × 2 × 255 × 255 × 38 ×
                // 64, about 949 million, against a limit of about 2147 million. Up to 144 columns
                // would fit; taller columns or larger samples lower that number.
                if (++columns == kFlushColumns) {
                    columns = 0;
                    si64 = widenAdd256(si64, si32);
                    sti64 = widenAdd256(sti64, sti32);
                    if constexpr (kWithSII) sii64 = widenAdd256(sii64, sii32);
                    // The lanes were just added to the 64-bit sums, so keeping them would count
                    // those columns twice.
                    si32 = sii32 = sti32 = _mm256_setzero_si256();
                }
            }
            // Picks up the columns since the last flush, which may be all of them in a narrow
            // template.
            si64 = widenAdd256(si64, si32);
            sti64 = widenAdd256(sti64, sti32);
            const std::int64_t k = std::int64_t{i} * c.ny + j;
            out.si[k] = reduce256(si64) + siTail;
            out.sti[k] = reduce256(sti64) + stiTail;
            if constexpr (kWithSII) out.sii[k] = reduce256(widenAdd256(sii64, sii32)) + siiTail;
        }
    }
}

// The 16-bit multiply, add and masked load need avx512bw besides avx512f; cpuHas must test every
// feature named here.
#define ZEPRIN_AVX512 __attribute__((target("avx512f,avx512bw")))

// The zero-masking forms: GCC 12 warns about the undefined pass-through of the plain ones.
ZEPRIN_AVX512 inline __m256i lower256(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 0); }
ZEPRIN_AVX512 inline __m256i upper256(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 1); }

// The AVX-512 form of widenAdd256, with sixteen 32-bit lanes going into eight; the mask 0xFF keeps
// all eight.
ZEPRIN_AVX512 inline __m512i widenAdd512(__m512i acc64, __m512i acc32) {
    acc64 = _mm512_add_epi64(acc64, _mm512_maskz_cvtepi32_epi64(0xFF, lower256(acc32)));
    return _mm512_add_epi64(acc64, _mm512_maskz_cvtepi32_epi64(0xFF, upper256(acc32)));
}

// Halves the vector three times, from eight lanes to four, two and one.
ZEPRIN_AVX512 inline std::int64_t reduce512(__m512i v) {
    const __m256i s = _mm256_add_epi64(lower256(v), upper256(v));
    const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    return _mm_cvtsi128_si64(t) + _mm_extract_epi64(t, 1);
}

// Works like sumsAvx2 with 32 rows per step, but a masked load takes the place of the scalar tail,
// so there are no tail sums to add.
template <bool kWithSII>
ZEPRIN_AVX512 void sumsAvx512(const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin,
                              int iEnd, SumsOut out) {
    const __m512i ones = _mm512_set1_epi16(1);
    for (int i = iBegin; i < iEnd; ++i) {
        const int cx = c.x0 + i * c.dx;
        for (int j = 0; j < c.ny; ++j) {
            const int cy = c.y0 + j * c.dy;
            __m512i si64 = _mm512_setzero_si512(), sii64 = si64, sti64 = si64;
            __m512i si32 = si64, sii32 = si64, sti32 = si64;
            int columns = 0;
            for (int a = 0; a < t.w; ++a) {
                const int lo = t.lo[a], hi = t.hi[a];
                if (lo >= hi) continue;
                const std::int16_t* tb = t.B + a * t.stride;
                const std::int16_t* tg = t.G + a * t.stride;
                const std::int16_t* tr = t.R + a * t.stride;
                const std::int16_t* tm = t.M + a * t.stride;
                const std::int64_t col = std::int64_t{cx + a} * img.stride + cy;
                const std::int16_t* ib = img.B + col;
                const std::int16_t* ig = img.G + col;
                const std::int16_t* ir = img.R + col;
                // The last step loads only the rows up to hi: masked-off lanes read nothing.
                for (int b = lo; b < hi; b += 32) {
                    const int left = hi - b;
                    // Sets one bit per remaining row: 5 rows give (1 << 5) - 1 = 31, the lowest
                    // five bits. Full steps are handled apart because shifting a 32-bit value by
                    // 32 is undefined.
                    const __mmask32 k = left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1;
                    // Lanes outside k become 0, so the rows past hi add nothing to any of the
                    // sums.
                    const __m512i vb = _mm512_maskz_loadu_epi16(k, ib + b);
                    const __m512i vg = _mm512_maskz_loadu_epi16(k, ig + b);
                    const __m512i vr = _mm512_maskz_loadu_epi16(k, ir + b);
                    const __m512i m = _mm512_maskz_loadu_epi16(k, tm + b);
                    const __m512i wb = _mm512_maskz_loadu_epi16(k, tb + b);
                    const __m512i wg = _mm512_maskz_loadu_epi16(k, tg + b);
                    const __m512i wr = _mm512_maskz_loadu_epi16(k, tr + b);
                    sti32 = _mm512_add_epi32(sti32, _mm512_madd_epi16(wb, vb));
                    sti32 = _mm512_add_epi32(sti32, _mm512_madd_epi16(wg, vg));
                    sti32 = _mm512_add_epi32(sti32, _mm512_madd_epi16(wr, vr));
                    const __m512i mb = _mm512_and_si512(vb, m);
                    const __m512i mg = _mm512_and_si512(vg, m);
                    const __m512i mr = _mm512_and_si512(vr, m);
                    const __m512i s = _mm512_add_epi16(_mm512_add_epi16(mb, mg), mr);
                    si32 = _mm512_add_epi32(si32, _mm512_madd_epi16(s, ones));
                    if constexpr (kWithSII) {
                        sii32 = _mm512_add_epi32(sii32, _mm512_madd_epi16(mb, vb));
                        sii32 = _mm512_add_epi32(sii32, _mm512_madd_epi16(mg, vg));
                        sii32 = _mm512_add_epi32(sii32, _mm512_madd_epi16(mr, vr));
                    }
                }
                // The same flush as in sumsAvx2; a step of 32 rows still adds two rows per colour
                // to a lane, and a column takes fewer steps, so the bound holds here too.
                if (++columns == kFlushColumns) {
                    columns = 0;
                    si64 = widenAdd512(si64, si32);
                    sti64 = widenAdd512(sti64, sti32);
                    if constexpr (kWithSII) sii64 = widenAdd512(sii64, sii32);
                    si32 = sii32 = sti32 = _mm512_setzero_si512();
                }
            }
            const std::int64_t k = std::int64_t{i} * c.ny + j;
            // Adds the columns since the last flush before reducing; without this they would be
            // lost.
            out.si[k] = reduce512(widenAdd512(si64, si32));
            out.sti[k] = reduce512(widenAdd512(sti64, sti32));
            if constexpr (kWithSII) out.sii[k] = reduce512(widenAdd512(sii64, sii32));
        }
    }
}

// Answers for one level only; the scalar level needs no special instructions and is always
// available.
bool cpuHas(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
        case SimdLevel::Avx2:
            return __builtin_cpu_supports("avx2");
        default:
            return true;
    }
}

// Rows handled per vector step, which is the register width divided by 16-bit samples: 512 / 16 =
// 32 and 256 / 16 = 16.
int lanes(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx512:
            return 32;
        case SimdLevel::Avx2:
            return 16;
        default:
            return 1;
    }
}

}  // namespace

// Lowers the request one level at a time until the processor supports it, and never raises an
// explicit choice. The order of the tests matters: Auto becomes Avx512 first, and a failed Avx512
// must still pass the Avx2 test. The result is never Auto, and resolving it again changes nothing.
SimdLevel resolveSimd(SimdLevel requested) {
    if (requested == SimdLevel::Auto) requested = SimdLevel::Avx512;
    if (requested == SimdLevel::Avx512 && !cpuHas(SimdLevel::Avx512)) requested = SimdLevel::Avx2;
    if (requested == SimdLevel::Avx2 && !cpuHas(SimdLevel::Avx2)) requested = SimdLevel::Scalar;
    return requested;
}

// Names the level that would really run: asking for Avx512 on a processor with only AVX2 gives
// "avx2".
const char* simdName(SimdLevel level) {
    switch (resolveSimd(level)) {
        case SimdLevel::Avx512:
            return "avx512";
        case SimdLevel::Avx2:
            return "avx2";
        default:
            return "scalar";
    }
}

// Fills the entries of candidate columns iBegin to iEnd - 1, for all ny rows. Threads may call it
// at the same time with separate column ranges, as sums does.
void directSums(SimdLevel level, const PreparedTemplate& t, const ImageArrays& img, const Candidates& c, int iBegin,
                int iEnd, SumsOut out) {
    // A null sii pointer means that the caller does not want SII; the variant without it never
    // touches that pointer.
    const bool sii = out.sii != nullptr;
    // Resolved here as well, so that a level the processor lacks cannot reach a vector kernel.
    switch (resolveSimd(level)) {
        case SimdLevel::Avx512:
            return sii ? sumsAvx512<true>(t, img, c, iBegin, iEnd, out) : sumsAvx512<false>(t, img, c, iBegin, iEnd, out);
        case SimdLevel::Avx2:
            return sii ? sumsAvx2<true>(t, img, c, iBegin, iEnd, out) : sumsAvx2<false>(t, img, c, iBegin, iEnd, out);
        default:
            return sii ? sumsScalar<true>(t, img, c, iBegin, iEnd, out) : sumsScalar<false>(t, img, c, iBegin, iEnd, out);
    }
}

// Counts vector steps rather than time; the workspace multiplies by a cost per step before
// comparing with the transform, and uses the plain count to decide how many threads pay off.
double directWork(SimdLevel level, const PreparedTemplate& t, const Candidates& c) {
    const int n = lanes(resolveSimd(level));
    double steps = 0;
    for (int a = 0; a < t.w; ++a) {
        const int span = t.hi[a] - t.lo[a];
        // Rounds the span up to whole steps and adds one for the column itself: 40 rows in 16
        // lanes cost 3 + 1 = 4. Columns without counted pixels have a negative span and cost
        // nothing.
        if (span > 0) steps += (span + n - 1) / n + 1;
    }
    // The 4 stands for a fixed cost per candidate. The product is formed in double, so many
    // candidates cannot overflow an int.
    return (steps + 4) * c.nx * c.ny;
}

}  // namespace zeprin
