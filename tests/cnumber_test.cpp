/*
 * Holds the number formatting and parsing helpers to the C library's behaviour. Where the library
 * defines the result, the expected value is computed at run time by printf or atof; the integer
 * parsing cases are written out.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/CNumber.h"
#include "support/TestFiles.h"

namespace zeprin::test {
namespace {

TEST(CNumber, FormatsAsPrintfDoes) {
    // Includes negative zero, values near half a unit of the sixth decimal, the smallest and
    // largest doubles, infinities and NaN.
    const double values[] = {0.0,       -0.0,   1.0,          -1.0,      0.5,         12.3456789, 2.5e-7,
                             5e-7,      1.5e-6, 0.0000005,    123456789.123456789,    1e15,       1e16,
                             1e300,     -1e-300, DBL_MIN,     DBL_TRUE_MIN,            DBL_MAX,    8.5e9,
                             -2.675,    1.0 / 3, 179.583333,  HUGE_VAL,  -HUGE_VAL,  std::nan(""), 4210872320.0};
    for (double v : values) {
        EXPECT_EQ(formatF(v), printfString("%f", v)) << v;
        EXPECT_EQ(formatE(v), printfString("%e", v)) << v;
    }
    for (long long v : {0LL, -1LL, 2147483647LL, -2147483648LL, 123LL}) EXPECT_EQ(formatD(v), std::to_string(v));
}

TEST(CNumber, ParsesAsAtofAndAtoiDo) {
    const char* texts[] = {"12abc", "abc", "", "  3.5", "+7", "-0", "0x10", "1e309", "-1e309", "nan", "inf",
                           "2.9",   "1e-400", ".5", "5.", "\t-12.25e1x", "１２"};
    for (const char* t : texts) {
        const double expected = std::atof(t);
        const double got = parseAtof(t);
        // NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(got)) << t;
        else EXPECT_EQ(got, expected) << t;
        // Negative zero equals zero under ==, so the sign is compared separately.
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << t;
    }
    // C leaves atoi undefined for values out of range, so these results are fixed here: they stop
    // at INT_MAX and INT_MIN.
    const struct {
        const char* text;
        int value;
    } ints[] = {{"12abc", 12}, {"abc", 0}, {"2.9", 2}, {"  -4", -4}, {"0x10", 0}, {"+3", 3},
                {"999999999999", INT_MAX}, {"-999999999999", INT_MIN}, {"2147483647", INT_MAX}};
    for (const auto& c : ints) EXPECT_EQ(parseAtoi(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace zeprin::test
