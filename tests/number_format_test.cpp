// The table numbers against the C library's printf, byte for byte, and the numbers read back
// as atof and atoi read them.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/CNumber.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Takes the text from the buffer's start up to the pointer the writer returns, so the length comes
// from that pointer and not from a terminating zero. A writer that returned a wrong end would show
// up as a text mismatch.
std::string written(char* (*write)(char*, double), double v) {
    // The longest text tested here is "%f" of -DBL_MAX: a sign, 309 digits, the point and six
    // decimals, 317 characters.
    char buf[kMaxNumberText];
    return std::string(buf, write(buf, v));
}

TEST(NumberFormat, ScientificAndFixedMatchPrintf) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  0.1,
                                  9.9999995e-1,  // rounds up into the next decade
                                  9.9999994999999e-1,
                                  1.0000005,     // not a tie in binary
                                  12345675.0,    // exact tie: half to even
                                  12345665.0,
                                  9999999.5,
                                  99999995.0,
                                  1e-21,
                                  9.9999999e-22,
                                  1e7,
                                  1.5e7,
                                  123456789012.0,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  DBL_MIN,
                                  DBL_TRUE_MIN,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::nan(""),
                                  -std::nan(""),
                                  // Numbers of the kind the tables and dialogs show.
                                  12.3456789,
                                  2.5e-7,
                                  5e-7,
                                  1.5e-6,
                                  123456789.123456789,
                                  1e15,
                                  1e16,
                                  1e300,
                                  -1e-300,
                                  8.5e9,
                                  -2.675,
                                  1.0 / 3,
                                  179.583333,
                                  4210872320.0};
    // Exact ties: dyadic values whose eighth significant digit is a final 5 (1234567.5,
    // 123456.75, 0.10546875 = 27 / 256, ...), which printf rounds half to even.
    for (double tie : {1234567.5, 1234568.5, 123456.75, 12345.625, 0.10546875, 0.11328125, -0.10546875})
        values.push_back(tie);
    // Their neighbours one unit in the last place away round the other ways.
    for (int m = 1; m <= 40; ++m)
        for (std::uint64_t k = 1; k < 4000; k += 2) {
            // An odd k keeps k / 2^m in lowest terms, so no value repeats under another m. Both
            // steps are exact: k = 27 with m = 8 gives 0.10546875, a tie for "%e".
            const double v = std::ldexp(static_cast<double>(k), -m);
            values.push_back(v);
            values.push_back(std::nextafter(v, 0.0));
            values.push_back(std::nextafter(v, 1e300));
        }
    // Runs from about 8e-25 to 9e12, so the same few mantissas meet many decimal exponents of both
    // signs.
    for (int e = -80; e <= 40; ++e)
        for (double mant : {1.0000005, 1.5, 3.0000005, 7.9999995}) values.push_back(std::ldexp(mant, e));
    // Scores as the coarse pass makes them, and arbitrary bit patterns.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> score(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) values.push_back(score(rng));
    // Copying the bits reaches what a distribution would not: subnormals, huge magnitudes and NaNs
    // with odd payloads. About one pattern in 2048 has all exponent bits set, so roughly a hundred
    // of these are NaN.
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    // Shared by both checks in the loop. Only the first five mismatches print details, but the
    // count goes on, so the final check fails with the true total.
    int mismatches = 0;
    for (double v : values) {
        // Both formats use the default six decimals. For "%e" that makes 12345675 the tie
        // 1.2345675, which goes up to the even 1.234568e+07, while 12345665 goes down to
        // 1.234566e+07.
        const std::string e = printfString("%e", v), f = printfString("%f", v);
        // Comparing text and not numbers lets NaN match itself and keeps -0 apart from 0.
        if (written(writeE, v) != e || written(writeF, v) != f || formatE(v) != e || formatF(v) != f) {
            if (++mismatches <= 5)
                ADD_FAILURE() << "value " << printfString("%a", v) << ": printf " << e << " / " << f << ", ours "
                              << written(writeE, v) << " / " << written(writeF, v) << ", formatted " << formatE(v)
                              << " / " << formatF(v);
        }
        // The leading "x" shows that appendE adds to what the string already holds and does not
        // overwrite it.
        std::string appended = "x";
        appendE(appended, v);
        if (appended != "x" + e && ++mismatches <= 5) ADD_FAILURE() << "appendE of " << printfString("%a", v);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(NumberFormat, IntegersMatchPrintf) {
    // The least value is written as a subtraction because 9223372036854775808 does not fit a long
    // long literal. Its magnitude has no positive long long either, so a writer that simply
    // negates would overflow.
    for (long long v : {0LL, 7LL, -7LL, -1LL, 123LL, 2147483647LL, -2147483648LL, 9223372036854775807LL,
                        -9223372036854775807LL - 1}) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", v);
        char out[kMaxNumberText];
        EXPECT_EQ(std::string(out, writeD(out, v)), buf);
        EXPECT_EQ(formatD(v), buf);
    }
}

TEST(NumberFormat, ParsesAsAtofAndAtoiDo) {
    const char* texts[] = {"12abc", "abc", "", "  3.5", "+7", "-0", "0x10", "1e309", "-1e309", "nan", "inf",
                           "2.9",   "1e-400", ".5", "5.", "\t-12.25e1x", "１２"};
    for (const char* t : texts) {
        const double expected = std::atof(t);
        const double got = parseAtof(t);
        // NaN is unequal to itself, so it needs its own branch.
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(got)) << t;
        else EXPECT_EQ(got, expected) << t;
        // -0 == 0 holds, so the equality above would accept a lost sign on "-0"; the sign bit does
        // not.
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << t;
    }
    // The expected integers are spelled out because C leaves atoi undefined for values outside
    // int. Here they stop at INT_MAX or INT_MIN. "0x10" gives 0, since decimal reading ends at the
    // x, whereas atof reads it as 16.
    const struct {
        const char* text;
        int value;
    } ints[] = {{"12abc", 12}, {"abc", 0}, {"2.9", 2}, {"  -4", -4}, {"0x10", 0}, {"+3", 3},
                {"999999999999", INT_MAX}, {"-999999999999", INT_MIN}, {"2147483647", INT_MAX}};
    for (const auto& c : ints) EXPECT_EQ(parseAtoi(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace zeprin::test
