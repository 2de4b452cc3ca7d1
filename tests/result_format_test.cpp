// The results as text, the same for the command line and the desktop: JSON, CSV cells, file
// names as UTF-8, tolerances and times.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "formats/Json.h"
#include "formats/ResultFormat.h"
#include "formats/Timestamp.h"
#include "support/TimeZone.h"
#include "support/Utf8.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// ---- JSON ----------------------------------------------------------------------------------

TEST(Json, EscapesStringsAndKeepsUtf8) {
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(jsonString("画像.bmp"), "\"画像.bmp\"");
    // FF cannot occur in UTF-8 and C3 lacks its second byte, so each is replaced by U+FFFD, the
    // bytes EF BF BD.
    EXPECT_EQ(jsonString("bad\xFF\xC3"), "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(Json, ReadsBackWhatItWrites) {
    JsonObject o;
    o.addString("image", "dir/画像 \"1\"\\\n\x01.bmp");
    // The sum is not the double 0.3, so the exact comparison below fails if too few digits are
    // written.
    o.addNumber("DX2", 0.1 + 0.2);
    o.addInt("Mxmax1", -40);
    // add() takes a value that is already JSON. The brace inside the quoted string must not end
    // the object, and the whole value has to read back character by character.
    o.add("uncertainty", "{\"X\": [1, {\"a\": \"}\"}]}");
    // JSON has no number for NaN; the member is still written, and reads back as neither text nor
    // number.
    o.addNumber("Y", std::nan(""));
    std::vector<JsonMember> m;
    ASSERT_TRUE(parseJsonObject(o.str(), m)) << o.str();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].text, "dir/画像 \"1\"\\\n\x01.bmp");
    EXPECT_EQ(m[1].number, 0.1 + 0.2);
    EXPECT_EQ(m[2].number, -40);
    EXPECT_EQ(m[3].text, "{\"X\": [1, {\"a\": \"}\"}]}");
    EXPECT_EQ(m[4].kind, JsonMember::Kind::Other);
    ASSERT_TRUE(parseJsonObject(R"({"s": "\u00e9\ud83d\ude00\/"})", m));
    EXPECT_EQ(m[0].text, "é\xF0\x9F\x98\x80/");
    // Near misses of valid JSON, among them a trailing comma, a leading zero, text after the
    // object, half a surrogate pair and a bracket closed by a brace.
    for (const char* bad : {"", "{", "{\"a\": 1,}", "{\"a\" 1}", "{\"a\": 01}", "{\"a\": 1} x", "{\"a\": \"\\ud800\"}",
                            "{\"a\": [1}", "{\"a\": tru}", "[1]", "{\"a\": \"cut"})
        EXPECT_FALSE(parseJsonObject(bad, m)) << bad;
}

// ---- Names and CSV cells -------------------------------------------------------------------

// Every string over a few characters, up to a length: the cases an escape gets wrong.
std::vector<std::string> allStrings(const std::string& alphabet, std::size_t maxLength) {
    std::vector<std::string> out = {""};
    // The list grows while it is walked, hence an index and a fresh size() each round. Two letters
    // up to length 2 give 1 + 2 + 4 = 7 strings, the shortest first.
    for (std::size_t from = 0; from < out.size(); ++from)
        if (out[from].size() < maxLength)
            for (char c : alphabet) out.push_back(out[from] + c);
    return out;
}

TEST(NameText, BytesThatAreNotUtf8BecomeTextAndComeBack) {
    // Bytes on the left, text on the right. A byte that is not UTF-8 becomes \xHH, and backslashes
    // are doubled where they stand before such an escape or its spelling. A backslash and the byte
    // 82 thus give three backslashes and x82; with two, the text would be that of a name spelling
    // the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"plain.bmp", "plain.bmp"},
        {"", ""},
        {"画像 1.bmp", "画像 1.bmp"},
        {"dir\\name.bmp", "dir\\name.bmp"},          // a backslash before no "xHH" stays single
        {"\x82\xA0.bmp", "\\x82\\xA0.bmp"},          // Shift-JIS "あ"
        {"\\x82.bmp", "\\\\x82.bmp"},                // a name that spells an escape
        {"\\\x82.bmp", "\\\\\\x82.bmp"},             // a backslash, then a byte that is no UTF-8
        {"\\\\xff", "\\\\\\\\xff"},
        {"\\x4g \\x4", "\\x4g \\x4"},
        {"end\\", "end\\"},
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"\xE3\x81", "\\xE3\\x81"},                  // a sequence cut short
        {"\xE3\x81\x82", "\xE3\x81\x82"},            // the same, whole: あ
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},         // a surrogate
        {"\xC0\xAF", "\\xC0\\xAF"},                  // an overlong "/"
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(textOfBytes(bytes), text) << bytes;
        EXPECT_EQ(bytesOfText(text), bytes) << text;
    }
    EXPECT_EQ(bytesOfText("\\xa0\\x8e"), "\xA0\x8E") << "either case reads";

    // Every short name over the characters that matter comes back, from valid UTF-8, and a
    // valid name that spells no escape is written as it is.
    std::size_t unchanged = 0;
    // Eight characters up to length 6 make 299,593 names. C3 followed by 82 or A9 is valid UTF-8
    // while each of them alone is not, so valid and broken sequences mix with spelled escapes.
    for (const std::string& name : allStrings("\\xA0a\x82\xC3\xA9", 6)) {
        const std::string text = textOfBytes(name);
        ASSERT_TRUE(validUtf8(text)) << name;
        ASSERT_EQ(bytesOfText(text), name) << name;
        if (validUtf8(name) && name.find("\\x") == std::string::npos) {
            ASSERT_EQ(text, name);
            ++unchanged;
        }
    }
    // Guards against a condition above that hardly ever holds, which would leave the unchanged
    // names unchecked.
    EXPECT_GT(unchanged, 1000u);
}

TEST(Csv, TextCellsNeverReadAsFormulas) {
    // The right side is the finished field, after both the apostrophe and the CSV quoting. A name
    // that has apostrophes before a formula character gets one more; otherwise "=x.bmp" and
    // "'=x.bmp" would both be written as "'=x.bmp" and could not be told apart.
    const std::pair<std::string, std::string> cases[] = {
        {"=1+1.bmp", "'=1+1.bmp"},
        {"+1.bmp", "'+1.bmp"},
        {"-1.bmp", "'-1.bmp"},
        {"@SUM(1).bmp", "'@SUM(1).bmp"},
        {"\tx.bmp", "'\tx.bmp"},
        {"\rx.bmp", "\"'\rx.bmp\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"'=x.bmp", "''=x.bmp"},  // an apostrophe of the name's own is kept
        {"''-x.bmp", "'''-x.bmp"},
        {"'x.bmp", "'x.bmp"},
        {"'", "'"},
        {"a=b.bmp", "a=b.bmp"},
        {" =x.bmp", " =x.bmp"},
        {"", ""},
        {"画像.bmp", "画像.bmp"},
    };
    for (const auto& [text, cell] : cases) {
        EXPECT_EQ(csvField(csvCellOfText(text)), cell) << text;
        // Undoes the apostrophe alone; the quotes belong to the CSV layer and are not part of the
        // cell.
        EXPECT_EQ(csvTextOfCell(csvCellOfText(text)), text) << text;
    }
    for (const std::string& text : allStrings("'=a-\t", 5)) {
        const std::string cell = csvCellOfText(text);
        ASSERT_EQ(csvTextOfCell(cell), text) << text;
        // The test for an empty cell comes first because cell[0] is a character just when there is
        // one.
        ASSERT_TRUE(cell.empty() || std::string_view("=+-@\t\r").find(cell[0]) == std::string_view::npos) << text;
    }
}

TEST(Tolerance, ReadsTwoLimits) {
    // Two finite numbers, neither below zero, parted by one comma and without blanks; zero is a
    // valid limit.
    const std::pair<const char*, std::optional<std::pair<double, double>>> cases[] = {
        {"5,5", std::pair{5.0, 5.0}}, {"0,0.25", std::pair{0.0, 0.25}}, {"1e-1,2", std::pair{0.1, 2.0}},
        {"5", std::nullopt},          {"-1,2", std::nullopt},           {"1,", std::nullopt},
        {",1", std::nullopt},         {"a,b", std::nullopt},            {"1,2,3", std::nullopt},
        {"inf,1", std::nullopt},      {"nan,1", std::nullopt},          {" 1,2", std::nullopt}};
    for (const auto& [text, want] : cases) {
        const auto got = parseTolerance(text);
        ASSERT_EQ(got.has_value(), want.has_value()) << text;
        if (got) {
            EXPECT_EQ(std::pair(got->dx, got->dy), *want) << text;
        }
    }
}

TEST(Tolerance, JudgesByTheAbsoluteDisplacement) {
    // The limits are 1 for DX2 and 2 for DY2, and a value on its limit passes. NaN has to fail
    // although each ordering comparison with it is false, so a check for "greater than the limit"
    // would let it through.
    const struct {
        double dx2, dy2;
        const char* judgement;
    } cases[] = {{0, 0, "OK"},    {1, -2, "OK"},   {-1, 2, "OK"},   {1.0000001, 0, "NG"},
                 {0, -2.5, "NG"}, {NAN, 0, "NG"},  {0, INFINITY, "NG"}};
    for (const auto& c : cases) {
        ImageResult r;
        r.values = {{"DX2", c.dx2, false}, {"DY2", c.dy2, false}};
        judge(r, Tolerance{1, 2});
        EXPECT_EQ(r.judgement, c.judgement) << c.dx2 << ", " << c.dy2;
    }
    // An image with an error has no displacement to judge, so its judgement stays empty and is not
    // "NG".
    ImageResult failed;
    failed.error = "unreadable";
    judge(failed, Tolerance{1, 2});
    EXPECT_EQ(failed.judgement, "");
}

// ---- Times ---------------------------------------------------------------------------------

using namespace std::chrono;

TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    // The sum counts in milliseconds and is cast to the clock's own tick, the type that TimePoint
    // comparisons need.
    return time_point_cast<system_clock::duration>(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) +
                                                   seconds(s) + milliseconds(ms));
}

TEST(Times, WrittenWithTheLocalOffsetToTheMillisecond) {
    const TimePoint t = utc(2024, 5, 1, 4, 5, 6, 789);
    // POSIX zone strings count westward, so JST-9 is nine hours ahead of UTC and NST3:30 is behind
    // it: 04:05 less 3:30 is 00:35. The 1969 time lies one microsecond before the epoch, where
    // cutting toward zero would give 1970.
    const struct {
        const char* zone;
        TimePoint time;
        const char* text;
    } cases[] = {{"UTC0", t, "2024-05-01T04:05:06.789+00:00"},
                 {"JST-9", t, "2024-05-01T13:05:06.789+09:00"},
                 {"NST3:30", t, "2024-05-01T00:35:06.789-03:30"},
                 {"UTC0", utc(1969, 12, 31, 23, 59, 59, 999) + microseconds(999), "1969-12-31T23:59:59.999+00:00"},
                 {"JST-9", utc(2024, 12, 31, 15, 0, 0), "2025-01-01T00:00:00.000+09:00"}};
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(isoTime(c.time), c.text) << c.zone;
        // The text holds milliseconds, so the time comes back rounded down, also for times before
        // 1970.
        EXPECT_EQ(parseIsoTime(c.text), floor<milliseconds>(c.time)) << c.text;
    }
}

TEST(Times, ReadInTheFormsAnOperatorTypes) {
    // Fixes the zone for the forms without an offset: local midnight on 1 May is 15:00 UTC on 30
    // April.
    ScopedTimeZone zone("JST-9");
    // An offset may be Z, +0000, -03 or +09:00, but its hours need two digits, and so do its
    // minutes when given. A comma may stand for the decimal point. Where the clock counts
    // nanoseconds in 64 bits, it ends in 2262, hence the last rows.
    const std::pair<const char*, std::optional<TimePoint>> cases[] = {
        {"2024-05-01T13:05:06.789+09:00", utc(2024, 5, 1, 4, 5, 6, 789)},
        {"2024-05-01T04:05:06.789Z", utc(2024, 5, 1, 4, 5, 6, 789)},
        {"2024-05-01 04:05Z", utc(2024, 5, 1, 4, 5, 0)},
        {"2024-05-01T04:05:06,5+0000", utc(2024, 5, 1, 4, 5, 6, 500)},
        {"2024-05-01T01:05-03", utc(2024, 5, 1, 4, 5, 0)},
        {"2024-05-01T13:05", utc(2024, 5, 1, 4, 5, 0)},  // local time
        {"2024-05-01", utc(2024, 4, 30, 15, 0, 0)},      // its local midnight
        {"2024-02-29", utc(2024, 2, 28, 15, 0, 0)},
        {"", std::nullopt},
        {"2024-5-1", std::nullopt},
        {"2023-02-29", std::nullopt},
        {"2024-05-01T24:00", std::nullopt},
        {"2024-05-01T04:60", std::nullopt},
        {"2024-05-01T04:05:60", std::nullopt},
        {"2024-05-01T04", std::nullopt},
        {"2024-05-01T04:05:06.", std::nullopt},
        {"2024-05-01T04:05+9", std::nullopt},
        {"2024-05-01T04:05+09:0", std::nullopt},
        {" 2024-05-01", std::nullopt},
        {"2024-05-01x", std::nullopt},
        {"2024-05-01T04:05Z ", std::nullopt},
        {"yesterday", std::nullopt},
        // Beyond what the clock holds, in either form.
        {"2261-12-31T23:59:59Z", utc(2261, 12, 31, 23, 59, 59)},
        {"9999-12-31T23:59Z", std::nullopt},
        {"9999-12-31", std::nullopt},
        {"1000-01-01T00:00+01:00", std::nullopt},
    };
    // Comparing the optionals covers both outcomes at once, since an empty one equals just another
    // empty one.
    for (const auto& [text, want] : cases) EXPECT_EQ(parseIsoTime(text), want) << text;
}

}  // namespace
}  // namespace zeprin::test
