// The command line on a production line: folders, CSV, tolerances, logs read back, the
// statistics of a run and its chart.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

#include "cli/Pictures.h"
#include "formats/Json.h"
#include "cli/LogRead.h"
#include "cli/Progress.h"
#include "formats/ResultFormat.h"
#include "cli/Stats.h"
#include "formats/Timestamp.h"
#include "platform/CNumber.h"
#include "support/CliRun.h"
#include "support/Station.h"
#include "support/TestFiles.h"
#include "support/TimeZone.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

namespace fs = std::filesystem;

// Splits at '\n' only. The '\r' of a CSV row stays at the end of its line, which is why expected
// CSV rows below end in "\r". A newline at the very end adds no empty line, and empty text gives
// an empty vector. A quoted field that holds a line break is cut in two, so rows with such fields
// need parseCsv instead.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Reads what a run printed or saved back into entries. EXPECT_TRUE reports a parse failure with
// its reason but does not stop the test, so callers assert on the number of entries before they
// index them.
LogContents parsed(const std::string& text) {
    LogContents log;
    std::string why;
    EXPECT_TRUE(parseLog(text, log, why)) << why;
    return log;
}

// ---- Statistics --------------------------------------------------------------------------

// Values near 1e9 that differ in the third decimal: a sum of squares (about 1e18, with a
// rounding step of 128) has no digit left of their spread.
TEST(RunningStats, KeepsTheSpreadOfLargeValues) {
    // Doubles near 1e9 are 2^-23 apart, about 1.2e-7. The deviations of a few thousandths
    // therefore survive being added to the base, each with a small rounding error.
    const double base = 1e9;
    const double noise[] = {0.001, -0.002, 0.0035, 0.0005, -0.001, 0.0025, -0.003, 0.0015};
    RunningStats stats;
    double sum = 0, sumSquares = 0;
    for (double n : noise) {
        stats.add(base + n);
        sum += base + n;
        sumSquares += (base + n) * (base + n);
    }
    // The reference: two passes over the deviations as stored (base + n - base is exact).
    const double count = std::size(noise);
    // The deviations are summed rather than the values, so the numbers added up are thousandths
    // and nothing cancels. The reference uses the values after rounding, as stats received them,
    // not the noise as written in the table.
    double mean = 0, squares = 0;
    for (double n : noise) mean += (base + n) - base;
    mean /= count;
    for (double n : noise) squares += ((base + n) - base - mean) * ((base + n) - base - mean);
    // Divides by count - 1, the sample standard deviation. The expected figures of the stats
    // command further down follow the same rule.
    const double sigma = std::sqrt(squares / (count - 1));

    // Sigma is about 0.0022 here, so the tolerance is about 2e-9. The mean gets an absolute 1e-6
    // instead, because a mean near 1e9 is itself rounded to steps of about 1.2e-7 and cannot be
    // closer than that.
    EXPECT_NEAR(stats.sigma(), sigma, sigma * 1e-6);
    EXPECT_NEAR(stats.mean() - base, mean, 1e-6);
    // The textbook shortcut, kept as a counterexample. Both terms are about 8e18, where doubles
    // are 1024 apart, while their true difference is about 3.5e-5. Rounding may leave a negative
    // number, hence the fabs before the root. The check below fails if this result ever comes
    // within half a sigma of the right one, since the values would then prove nothing.
    const double naive = (sumSquares - sum * sum / count) / (count - 1);
    EXPECT_FALSE(std::fabs(std::sqrt(std::fabs(naive)) - sigma) < sigma * 0.5)
        << "the case no longer shows what a sum of squares loses";
}

TEST(RunningStats, SmallCounts) {
    struct Case {
        std::vector<double> values;
        double mean, sigma, min, max;
    };
    // NaN stands for "no such figure": no values have no mean, and one value has no sigma, as
    // count - 1 would be 0. One value still has a range, 2.5 - 2.5 = 0. For 1, 2, 3, 4 the squared
    // deviations from 2.5 sum to 5, so sigma is the root of 5/3.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{{}, none, none, none, none},
                          {{2.5}, 2.5, none, 2.5, 2.5},
                          {{1, 2, 3, 4}, 2.5, std::sqrt(5.0 / 3.0), 1, 4},
                          {{-1, -1, -1}, -1, 0, -1, -1}};
    for (const Case& c : cases) {
        RunningStats s;
        for (double v : c.values) s.add(v);
        // NaN compares unequal to itself, so two NaNs must be matched explicitly. With no values
        // the expected range is NaN - NaN, again NaN, and takes the same branch.
        auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) < 1e-12; };
        EXPECT_TRUE(same(s.mean(), c.mean)) << c.values.size();
        EXPECT_TRUE(same(s.sigma(), c.sigma)) << c.values.size();
        EXPECT_TRUE(same(s.min(), c.min)) << c.values.size();
        EXPECT_TRUE(same(s.max(), c.max)) << c.values.size();
        EXPECT_TRUE(same(s.range(), c.max - c.min)) << c.values.size();
    }
}

// ---- CSV and JSON --------------------------------------------------------------------------

TEST(Csv, QuotesWhatWouldSplitAFieldAndReadsItBack) {
    // Each pair is a field and its written form. A comma, a quote, a CR or an LF brings quotes
    // around the field, and quotes inside are doubled, so a single quote becomes four. Spaces and
    // non-ASCII text alone need no quoting, and an empty field stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"plain.bmp", "plain.bmp"},
        {"", ""},
        {"a,b.bmp", "\"a,b.bmp\""},
        {"say \"cheese\"", "\"say \"\"cheese\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rlf\r\n", "\"cr\rlf\r\n\""},
        {"画像 1.bmp", "画像 1.bmp"},
        {" padded ", " padded "},
    };
    // row only records whether a field has been added yet: it grows by one "x" per field, so the
    // comma is left out before the first. text cannot tell this, since it already holds the byte
    // order mark, nor can the field, since the second one is empty.
    std::string row, text = std::string(kUtf8Bom);
    for (const auto& [field, quoted] : cases) {
        EXPECT_EQ(csvField(field), quoted);
        text += (row.empty() ? "" : ",") + quoted;
        row += "x";
    }
    // The first record ends in CRLF and the second in a bare LF, and both must end a row. The
    // quoted empty field reads back as an empty string. Breaks inside quotes must not end a row,
    // which is why exactly two rows are expected.
    text += "\r\nlast,\"\"\n";
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(parseCsv(text, rows));
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(rows[0][i], cases[i].first) << i;
    EXPECT_EQ(rows[1], (std::vector<std::string>{"last", ""}));
    EXPECT_FALSE(parseCsv("a,\"open\r\n", rows)) << "a quote left open";
}

// The arguments are images done, images in all and seconds elapsed. The time left uses the
// unrounded rate: 37 in 12.5 s is 2.96 per second, so the other 203 take 68.6 s, shown as 1:09;
// the printed 3.0 would give 1:08. From an hour on, hours are added: 99999 s is 27:46:39. With
// nothing done there is no rate to give, and with everything done no time left.
TEST(Progress, CountsRateAndTimeLeft) {
    EXPECT_EQ(Progress::text(0, 240, 0), "0/240 images");
    EXPECT_EQ(Progress::text(37, 240, 12.5), "37/240 images  3.0 images/s  1:09 left");
    EXPECT_EQ(Progress::text(10, 10000, 2), "10/10000 images  5.0 images/s  33:18 left");
    EXPECT_EQ(Progress::text(1, 100000, 1), "1/100000 images  1.0 images/s  27:46:39 left");
    EXPECT_EQ(Progress::text(240, 240, 80), "240/240 images  3.0 images/s");
}

// ---- Measuring folders ---------------------------------------------------------------------

class Production : public ::testing::Test {
protected:
    // Must stay declared before station: members are initialised in the order of declaration, and
    // station is built from dir's path. They are destroyed in reverse, so the folder outlives the
    // station.
    TempDir dir;
    Station station{dir.path()};

    // An image whose mark 2 lies (dx, dy) from home, so DX2 = dx and DY2 = dy.
    std::string image(const std::string& relative, int dx, int dy) {
        // relative may name a subfolder, as "in/sub/z.bmp" does, so the parents are created first.
        // Folders that exist already are left as they are.
        const std::string path = dir.file(relative);
        fs::create_directories(fs::path(path).parent_path());
        Station::save(path, station.image(dx, dy));
        return path;
    }
    // Puts the command and the station's parameter file in front, so callers pass only options and
    // images. args is taken by value because it is changed here.
    CliRun measure(std::vector<std::string> args) {
        args.insert(args.begin(), {"measure", "--params", station.params()});
        return runCli(args);
    }
};

TEST_F(Production, MeasuresTheStationsImagesWhereTheyAre) {
    // Whole-pixel shifts with both signs on both axes, so that a swapped axis or a lost sign shows
    // up.
    const struct {
        int dx, dy;
    } shifts[] = {{0, 0}, {3, -2}, {-5, 4}};
    for (const auto& s : shifts) {
        // The same file name is used for every shift. This works because the image is written
        // while the arguments are built, before the command runs, and each result is checked
        // before the next image is written.
        const CliRun r = measure({"--json", image("one.bmp", s.dx, s.dy)});
        ASSERT_EQ(r.status, 0) << r.err;
        const LogContents log = parsed(r.out);
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_NEAR(log.entries[0].dx2, s.dx, 0.05);
        EXPECT_NEAR(log.entries[0].dy2, s.dy, 0.05);
    }
}

TEST_F(Production, AFolderGivesItsImageFilesInNameOrder) {
    // Station::save writes each picture without being told a format other than through the path,
    // and the run must measure them all. The extensions in upper and lower case and the two
    // numbered names test the selection and the order.
    for (const char* name : {"b.bmp", "a.BMP", "c.png", "d.tif", "e.TIFF", "a10.bmp", "a9.bmp"}) image(std::string("in/") + name, 0, 0);
    // Names that a folder search must pass over: another extension, a leading dot, "bmp" without a
    // dot before it, and an image extension that is not the last one. They hold "x", so taking one
    // by mistake would also make the run fail.
    for (const char* name : {"notes.txt", ".hidden.bmp", "bmp", "x.bmp.part"}) writeFile(dir.file(std::string("in/") + name), "x");
    image("in/sub/z.bmp", 0, 0);
    image("in/b0/y.bmp", 0, 0);
    // A folder with an image's extension. It must not be taken for a file, neither in the flat run
    // nor in the recursive one.
    fs::create_directories(dir.file("in/folder.bmp"));

    const CliRun flat = measure({"--json", dir.file("in")});
    std::vector<std::string> order;
    for (const LogEntry& e : parsed(flat.out).entries) order.push_back(fs::path(e.image).lexically_relative(dir.path()).string());
    // Names are ordered character by character, not by the numbers in them: '.' comes before '1'
    // and '1' before '9', so a.BMP, a10.bmp and a9.bmp follow in that order.
    EXPECT_EQ(order, (std::vector<std::string>{"in/a.BMP", "in/a10.bmp", "in/a9.bmp", "in/b.bmp", "in/c.png", "in/d.tif",
                                               "in/e.TIFF"}));
    EXPECT_EQ(flat.status, 0) << "pictures are told by their content, whatever the name says";

    // The slash at the end must not change the paths reported. Files of subfolders are sorted in
    // by their path and not put after the others: in/b0/y.bmp comes between in/b.bmp and in/c.png
    // because '.' sorts before '0'.
    const CliRun deep = measure({"--json", "--recursive", dir.file("in") + "/"});
    order.clear();
    for (const LogEntry& e : parsed(deep.out).entries) order.push_back(fs::path(e.image).lexically_relative(dir.path()).string());
    EXPECT_EQ(order, (std::vector<std::string>{"in/a.BMP", "in/a10.bmp", "in/a9.bmp", "in/b.bmp", "in/b0/y.bmp",
                                               "in/c.png", "in/d.tif", "in/e.TIFF", "in/sub/z.bmp"}));

    // The only picture lies one level down, so without --recursive the folder counts as having
    // none. That is an error with status 1 and no output, not a successful run over nothing.
    fs::create_directories(dir.file("empty/sub"));
    image("empty/sub/deep.bmp", 0, 0);
    const CliRun none = measure({"--json", dir.file("empty")});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find(dir.file("empty") + ": no image files"), std::string::npos) << none.err;
}

// One run in every format: the same images, results and judgements, and the exit status of
// the worst thing that happened.
TEST_F(Production, EveryFormatCarriesTheJudgement) {
    const std::string ok = image("ok.bmp", 1, -1), ng = image("ng.bmp", 4, 0), missing = dir.file("missing.bmp");
    // The statuses rank as well as differ: 0 when all are within tolerance, 3 when one is NG, 1
    // when one could not be measured. ng.bmp has DX2 = 4 against a limit of 2. The last run has
    // both an NG and a missing file and must end with 1; the image after the missing one is still
    // measured.
    const struct {
        std::vector<std::string> images;
        int status;
    } runs[] = {{{ok}, 0}, {{ok, ng}, 3}, {{ng, missing, ok}, 1}};
    for (const auto& run : runs) {
        std::vector<std::string> args = {"--tolerance", "2,2"};
        args.insert(args.end(), run.images.begin(), run.images.end());
        std::vector<std::string> json = args, csv = args;
        json.insert(json.begin(), "--json");
        csv.insert(csv.begin(), "--csv");
        const CliRun plain = measure(args), j = measure(json), c = measure(csv);
        EXPECT_EQ(plain.status, run.status);
        EXPECT_EQ(j.status, run.status);
        EXPECT_EQ(c.status, run.status);

        const LogContents fromJson = parsed(j.out), fromCsv = parsed(c.out);
        EXPECT_EQ(fromCsv.format, OutputFormat::Csv);
        ASSERT_EQ(fromJson.entries.size(), run.images.size());
        ASSERT_EQ(fromCsv.entries.size(), run.images.size());
        const std::vector<std::string> plainLines = lines(plain.out);
        // Counts the plain lines apart from the images, because a missing image has an entry in
        // JSON and CSV but no line in plain output. After the loop it must equal the number of
        // lines.
        std::size_t p = 0;
        for (std::size_t i = 0; i < run.images.size(); ++i) {
            const LogEntry &a = fromJson.entries[i], &b = fromCsv.entries[i];
            // An empty string stands for "not measured": such an entry carries no judgement, and
            // the checks of its numbers are skipped below.
            const std::string want = run.images[i] == missing ? "" : run.images[i] == ng ? "NG" : "OK";
            EXPECT_EQ(a.image, run.images[i]);
            EXPECT_EQ(b.image, run.images[i]);
            EXPECT_EQ(a.judgement, want);
            EXPECT_EQ(b.judgement, want);
            EXPECT_EQ(a.measured(), !want.empty());
            EXPECT_EQ(b.error, a.error);
            if (want.empty()) continue;
            // Compares the bits and not the values, so a digit lost in either format fails the
            // test, as would 0 turning into -0.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.dx2), std::bit_cast<std::uint64_t>(b.dx2)) << "CSV keeps every bit";
            ASSERT_LT(p, plainLines.size());
            EXPECT_EQ(plainLines[p].substr(plainLines[p].size() - 4), "  " + want) << plainLines[p];
            ++p;
        }
        EXPECT_EQ(p, plainLines.size()) << "errors go to standard error only";
    }
}

// Names a spreadsheet would take for formulas, and names that are not UTF-8 (a Windows share's
// Shift-JIS), in every format: valid UTF-8 out, the same bytes read back, and numbers left as
// numbers.
TEST_F(Production, EveryNameIsWrittenAsTextAndReadBack) {
    // The third group of names tests the escaping of bytes that are not UTF-8. One mixes the typed
    // characters \x82 with a raw byte A0, and "a\x41.bmp" is plain text that merely looks escaped;
    // neither may come back changed. "'=x.bmp" already begins with an apostrophe and must keep its
    // own when the added one is taken off.
    const std::string names[] = {"=1+1.bmp", "+1.bmp", "-1.bmp", "@SUM(1).bmp", "'=x.bmp", "\x82\xA0.bmp",
                                 "\\x82\xA0.bmp", "a\\x41.bmp", "画像.bmp"};
    // The names are given relative to this folder so that the '=', '+', '-' or '@' is the first
    // character of the cell. A full path would begin with the folder and hide the case.
    ScopedChdir cd(dir.path());
    // The "--" ends the options; without it "-1.bmp" and "-gone.bmp" would be read as options. A
    // shift of -3 against a limit of 1 makes every measured image NG.
    std::vector<std::string> args = {"--tolerance", "1,1", "--"};
    for (const std::string& n : names) {
        image(n, -3, 0);
        args.push_back(n);
    }
    // Never created, so each run has one failure. Status 1 therefore wins over the 3 that the NG
    // images would give.
    args.push_back("-gone.bmp");
    // The empty string stands for plain output, where no option is added and the missing image has
    // no line.
    for (const char* format : {"--csv", "--json", ""}) {
        std::vector<std::string> run = args;
        if (*format) run.insert(run.begin(), format);
        const CliRun r = measure(run);
        EXPECT_EQ(r.status, 1) << format << r.err;
        EXPECT_TRUE(validUtf8(r.out)) << format;
        if (!*format) {
            const std::vector<std::string> got = lines(r.out);
            ASSERT_EQ(got.size(), std::size(names));
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Plain output shows the name as textOfBytes gives it, so it is compared in that
                // form and not read back to bytes. stod stops after the first number, so the rest
                // of the line does not matter.
                const std::string start = textOfBytes(names[i]) + ": DX2=";
                ASSERT_EQ(got[i].rfind(start, 0), 0u) << got[i];
                EXPECT_NEAR(std::stod(got[i].substr(start.size())), -3, 0.05) << got[i];
            }
            continue;
        }
        const LogContents log = parsed(r.out);
        ASSERT_EQ(log.entries.size(), std::size(names) + 1) << format;
        for (std::size_t i = 0; i < std::size(names); ++i) {
            EXPECT_EQ(log.entries[i].image, names[i]) << format;
            EXPECT_NEAR(log.entries[i].dx2, -3, 0.05) << format << " " << names[i];
        }
        EXPECT_EQ(log.entries.back().image, "-gone.bmp");
        EXPECT_FALSE(log.entries.back().measured());
        if (std::string_view(format) != "--csv") continue;
        // No cell starts as a formula would; numbers are written as they are.
        std::vector<std::vector<std::string>> rows;
        ASSERT_TRUE(parseCsv(r.out, rows));
        // The minus is missing from this set because numbers such as DX2 = -3 rightly start with
        // it. File names starting with a minus are checked one by one below.
        for (const auto& row : rows)
            for (const std::string& cell : row)
                EXPECT_TRUE(cell.empty() || std::string_view("=+@\t\r").find(cell[0]) == std::string_view::npos) << cell;
        // parseCsv returns the cell as written, apostrophe included, while parseLog above gave the
        // name without it. Row 0 is the header, so names[0] is in row 1 and names[2] in row 3.
        EXPECT_EQ(rows[1][0], "'=1+1.bmp");
        EXPECT_EQ(rows[3][0], "'-1.bmp");
        // The column is looked up by its heading, so new columns before DX2 do not break the
        // check.
        const auto dx2 = std::find(rows[0].begin(), rows[0].end(), "DX2") - rows[0].begin();
        const std::string& dx2Cell = rows[1][static_cast<std::size_t>(dx2)];
        EXPECT_EQ(dx2Cell[0], '-') << "DX2 stays a number";
        EXPECT_NEAR(std::stod(dx2Cell), -3, 0.05);
        EXPECT_EQ(rows.back()[0], "'-gone.bmp");
    }
}

// Every result, measured or not, carries the time it was finished, in JSON and CSV.
TEST_F(Production, EveryResultCarriesItsTime) {
    const std::string ok = image("ok.bmp", 0, 0), missing = dir.file("missing.bmp");
    for (const char* format : {"--json", "--csv"}) {
        // Rounded down to a millisecond because a time written in whole milliseconds may lie
        // slightly before the clock's own reading. Without this, a result finished in the first
        // millisecond could seem older than the run. The end needs no rounding, as cutting digits
        // only makes a time earlier.
        const TimePoint before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
        const CliRun r = measure({format, ok, missing, ok});
        const TimePoint after = std::chrono::system_clock::now();
        const LogContents log = parsed(r.out);
        ASSERT_EQ(log.entries.size(), 3u) << format;
        // Each time must be no earlier than the one before, which ties the times to the order of
        // the results. Equal times are allowed, since two results may fall in the same
        // millisecond.
        TimePoint last = before;
        for (const LogEntry& e : log.entries) {
            const auto t = parseIsoTime(e.time);
            ASSERT_TRUE(t) << format << " " << e.time;
            EXPECT_GE(*t, last) << e.time;
            EXPECT_LE(*t, after) << e.time;
            last = *t;
        }
    }
}

TEST_F(Production, CsvHasABomAHeaderAWarningAndAnErrorColumn) {
    const std::string odd = image("a,\"b\".bmp", 0, 0);
    const CliRun r = measure({"--csv", odd, dir.file("none.bmp")});
    const std::vector<std::string> rows = lines(r.out);
    // At least three and not exactly three: lines() would also cut at a line break inside the
    // quoted error text.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              "\xEF\xBB\xBFimage,time,Mxmax1,Mymax1,Mxmax1_2,Mymax1_2,Mxmax1_3,Mymax1_3,Mxmax2,Mymax2,Mxmax2_2,Mymax2_2,"
              "Mxmax2_3,Mymax2_3,Xc1,Yc1,Xc2,Yc2,X,Y,DX2,DY2,score1,score2,warning,error\r");
    EXPECT_EQ(rows[1].rfind("\"" + dir.file("a,\"\"b\"\".bmp") + "\",", 0), 0u) << rows[1];
    // The row ends with score2, an empty warning and an empty error. There is no judgement column
    // because the run has no tolerance.
    EXPECT_EQ(rows[1].substr(rows[1].size() - 3), ",,\r") << "no warning, no error";
    const std::string failed = dir.file("none.bmp") + ",";
    ASSERT_EQ(rows[2].rfind(failed, 0), 0u) << rows[2];
    // Finds the comma after the time, so the time can be cut out and parsed although its value is
    // not known beforehand.
    const std::size_t afterTime = rows[2].find(',', failed.size());
    EXPECT_TRUE(parseIsoTime(rows[2].substr(failed.size(), afterTime - failed.size()))) << rows[2];
    // After the time come 23 empty columns, Mxmax1 to warning, each with a comma before it, and
    // one more comma before error: 24 in all. The quote that follows opens the error text.
    EXPECT_EQ(rows[2].compare(afterTime, 25, std::string(24, ',') + "\""), 0) << rows[2];
    EXPECT_EQ(parsed(r.out).entries.size(), 2u);
}

TEST_F(Production, OutputReplacesTheFileWhole) {
    const std::string out = dir.file("results.jsonl");
    writeFile(out, "the previous results\n");
    const std::string img = image("one.bmp", 0, 0);
    // The same image twice must give two results, as nothing is merged by name. With --output,
    // standard output stays empty, and the old line must be gone from the file.
    CliRun r = measure({"--json", "--output", out, img, img});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(parsed(readText(out)).entries.size(), 2u);

    // A folder where the file should be: nothing is written, and the run says so.
    fs::create_directories(dir.file("taken.jsonl"));
    r = measure({"--json", "--output", dir.file("taken.jsonl"), img});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the results"), std::string::npos) << r.err;
}

TEST_F(Production, SummaryFollowsTheBatch) {
    const std::string a = image("a.bmp", 1, 0), b = image("b.bmp", 3, 0), log = dir.file("log.csv");
    // Machine-readable results on standard output: the summary goes to standard error.
    CliRun r = measure({"--json", "--summary", a, b});
    EXPECT_EQ(parsed(r.out).entries.size(), 2u);
    // The dash means that nothing was judged, since no tolerance was given. It is not the same as
    // 0, which says that results were judged and none was NG.
    EXPECT_EQ(r.err.rfind("count 2  failures 0  NG -\n", 0), 0u) << r.err;
    // Results in a file: standard output has the summary alone, in the results' format.
    r = measure({"--csv", "--summary", "--tolerance", "2,2", "--output", log, a, b, dir.file("none.bmp")});
    EXPECT_EQ(r.status, 1);
    // The summary must match, byte for byte, what stats gives for the log just written with the
    // same tolerance. measure ends with 1 because of the missing image, but stats ends with 0: a
    // failure recorded in a log is a result, not a problem in reading it.
    const CliRun stats = runCli({"stats", "--csv", "--tolerance", "2,2", log});
    EXPECT_EQ(stats.status, 0) << stats.err;
    EXPECT_EQ(r.out, stats.out);
    // Three results, one failure, one NG (b.bmp with DX2 = 3 against 2) and so two values of DX2.
    EXPECT_NE(r.out.find("\r\nDX2,μm,3,1,1,2,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",Cp,Cpk\r\n"), std::string::npos) << "a tolerance gives the capability: " << r.out;
}

// ---- Statistics of logs --------------------------------------------------------------------

TEST(Stats, ReadsJsonLinesAndCsvAlike) {
    TempDir dir;
    // The same three results are written in four ways, and all must give the same statistics. The
    // blank line is skipped, score1 changes nothing, and in the CSV texts the error of b has a
    // line break inside its quotes.
    const std::string json =
        "{\"image\": \"a\", \"X\": 1, \"Y\": 2, \"DX2\": 1, \"DY2\": 2, \"judgement\": \"OK\"}\n"
        "\n"
        "{\"image\": \"b\", \"error\": \"cannot open\"}\n"
        "{\"image\": \"c\", \"X\": 3, \"Y\": 2, \"DX2\": 3, \"DY2\": 2, \"judgement\": \"NG\", \"score1\": 0.9}\n";
    const std::string csv = "\xEF\xBB\xBFimage,X,Y,DX2,DY2,judgement,error\r\n"
                            "a,1,2,1,2,OK,\r\n"
                            "b,,,,,,\"cannot\r\nopen\"\r\n"
                            "c,3,2,3,2,NG,\r\n";
    // Logs written since results carry a warning column (and key) read as those before them.
    const std::string warned = "\xEF\xBB\xBFimage,X,Y,DX2,DY2,judgement,warning,error\r\n"
                               "a,1,2,1,2,OK,,\r\n"
                               "b,,,,,,,\"cannot\r\nopen\"\r\n"
                               "c,3,2,3,2,NG,\"警告: 一\r\n警告: 二, x\",\r\n";
    const std::string warnedJson = "{\"image\": \"a\", \"X\": 1, \"Y\": 2, \"DX2\": 1, \"DY2\": 2, \"judgement\": \"OK\", "
                                   "\"warning\": \"警告: 一\"}\n"
                                   "{\"image\": \"b\", \"error\": \"cannot open\"}\n"
                                   "{\"image\": \"c\", \"X\": 3, \"Y\": 2, \"DX2\": 3, \"DY2\": 2, \"judgement\": \"NG\"}\n";
    writeFile(dir.file("run.log"), json);
    writeFile(dir.file("run.jsonl"), csv);  // told by content, not by name
    writeFile(dir.file("warned.csv"), warned);
    writeFile(dir.file("warned.jsonl"), warnedJson);
    const CliRun a = runCli({"stats", "--json", dir.file("run.log")}), b = runCli({"stats", "--json", dir.file("run.jsonl")});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    for (const char* log : {"warned.csv", "warned.jsonl"}) {
        const CliRun w = runCli({"stats", "--json", dir.file(log)});
        EXPECT_EQ(w.status, 0) << log << w.err;
        EXPECT_EQ(w.out, a.out) << log;
    }
    // The whole text is compared, so the order of the keys is fixed too. DX2 is 1 and 3: mean 2,
    // squared deviations 1 + 1 = 2 over n - 1 = 1, so sigma is the root of 2. The failure is in
    // count but not in n.
    EXPECT_EQ(a.out,
              "{\"count\": 3, \"failures\": 1, \"NG\": 1, "
              "\"DX2\": {\"n\": 2, \"mean\": 2, \"sigma\": 1.4142135623730951, \"3sigma\": 4.242640687119286, \"min\": 1, "
              "\"max\": 3, \"range\": 2}, "
              "\"DY2\": {\"n\": 2, \"mean\": 2, \"sigma\": 0, \"3sigma\": 0, \"min\": 2, \"max\": 2, \"range\": 0}, "
              "\"X\": {\"n\": 2, \"mean\": 2, \"sigma\": 1.4142135623730951, \"3sigma\": 4.242640687119286, \"min\": 1, "
              "\"max\": 3, \"range\": 2}, "
              "\"Y\": {\"n\": 2, \"mean\": 2, \"sigma\": 0, \"3sigma\": 0, \"min\": 2, \"max\": 2, \"range\": 0}}\n");
    // Several logs are pooled into one set of figures. The values 1, 3, 1, 3 have squared
    // deviations summing to 4, and the root of 4/3 is 1.154701; averaging the sigmas of the two
    // logs would give 1.414214.
    const CliRun both = runCli({"stats", dir.file("run.log"), dir.file("run.jsonl")});
    EXPECT_EQ(lines(both.out)[0], "count 6  failures 2  NG 2");
    EXPECT_EQ(lines(both.out)[2],
              "DX2 (μm)  2.000000        1.154701        3.464102        1.000000        3.000000        2.000000        4");
}

TEST(Stats, TellsWhatItCouldNotRead) {
    TempDir dir;
    // The second line breaks off in the middle, as when a run is stopped while writing. The whole
    // line before it must still count, and the files that cannot be read at all must not keep the
    // others from being used.
    writeFile(dir.file("cut.jsonl"), "{\"image\": \"a\", \"DX2\": 1, \"DY2\": 1}\n{\"image\": \"b\", \"DX");
    writeFile(dir.file("other.txt"), "name,value\r\nx,1\r\n");
    const CliRun r = runCli({"stats", dir.file("cut.jsonl"), dir.file("other.txt"), dir.file("none.jsonl")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out)[0], "count 1  failures 0  NG -");
    EXPECT_NE(r.err.find("cut.jsonl: 1 line is no result and left out (the first: line 2)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("other.txt: neither JSON Lines nor CSV"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("none.jsonl: "), std::string::npos) << r.err;
}

// A log whose results cannot all be used: stats and chart say which file and which row or
// column, give the figures of the rest, and end with status 1.
TEST(Stats, ToldOfEveryResultItCannotUse) {
    TempDir dir;
    const std::string bom = "\xEF\xBB\xBF", head = bom + "image,X,Y,DX2,DY2,error\r\n";
    const std::string good = "a,1,2,1,2,\r\n", goodJson = "{\"image\": \"a\", \"X\": 1, \"Y\": 2, \"DX2\": 1, \"DY2\": 2}\n";
    // A null says on purpose that there is no value, so it counts as a result and is not reported.
    // An empty cell in a row without an error is reported, though the result still counts. A text
    // where a number belongs, even "1.5" in JSON quotes, drops the whole result from the count.
    // Rows are numbered with the header as row 1, so the second result is row 3. A missing X does
    // not concern the chart, but a missing DY2 does.
    const struct {
        const char* name;
        std::string text;
        std::string told;    // "" for a log without a fault
        std::string count;   // the first line of stats
        int chartStatus;     // -1: no chart drawn
    } cases[] = {
        {"good.csv", head + good + "b,,,,,gone\r\n", "", "count 2  failures 1  NG -", 0},
        {"nulls.csv", head + good + "b,null,null,null,null,\r\n", "", "count 2  failures 0  NG -", 0},
        {"nulls.jsonl", goodJson + "{\"image\": \"b\", \"X\": null, \"Y\": null, \"DX2\": null, \"DY2\": null}\n", "",
         "count 2  failures 0  NG -", 0},
        {"no-dy2.csv", bom + "image,X,Y,DX2,error\r\n" + "a,1,2,1,\r\n", "no DY2 column", "count 1  failures 0  NG -", 1},
        {"no-x.csv", bom + "image,Y,DX2,DY2,error\r\n" + "a,2,1,2,\r\n", "no X column", "count 1  failures 0  NG -", 0},
        {"text.csv", head + good + "b,1,2,abc,2,\r\n" + good, "1 result is left out (the first: row 3: DX2 is no number (\"abc\"))",
         "count 2  failures 0  NG -", 1},
        {"empty-cell.csv", head + good + "b,1,2,1,,\r\n", "1 result has no DY2 (the first: row 3)", "count 2  failures 0  NG -", 1},
        {"text.jsonl", goodJson + "{\"image\": \"b\", \"X\": 1, \"Y\": 2, \"DX2\": \"1.5\", \"DY2\": 2}\n",
         "1 result is left out (the first: line 2: DX2 is no number (\"1.5\"))", "count 1  failures 0  NG -", 1},
        {"no-dy2.jsonl", "{\"image\": \"a\", \"X\": 1, \"Y\": 2, \"DX2\": 1}\n" + goodJson + goodJson,
         "1 result has no DY2 (the first: line 1)", "count 3  failures 0  NG -", 1},
        {"empty.jsonl", "", "no results", "count 0  failures 0  NG -", -1},
        {"bom.csv", bom, "no results", "count 0  failures 0  NG -", -1},
        {"header.csv", head, "no results", "count 0  failures 0  NG -", -1},
    };
    for (const auto& c : cases) {
        const std::string log = dir.file(c.name);
        writeFile(log, c.text);
        const CliRun r = runCli({"stats", log});
        EXPECT_EQ(r.status, c.told.empty() ? 0 : 1) << c.name << r.err;
        // Compares all of standard error, so a log is told of exactly once and a log in order
        // causes no message at all.
        EXPECT_EQ(r.err, c.told.empty() ? "" : "zeprin-cli: " + log + ": " + c.told + "\n") << c.name;
        EXPECT_EQ(lines(r.out)[0], c.count) << c.name;
        if (!chartBuilt()) continue;
        const std::string png = dir.file(std::string(c.name) + ".png");
        const CliRun chart = runCli({"chart", log, "--out", png});
        // A chart status of -1 means that there is nothing to draw: the command ends with 1 and
        // must leave no picture. A plain 1 means that the chart is drawn from the rest, with the
        // log named on standard error.
        EXPECT_EQ(chart.status, c.chartStatus < 0 ? 1 : c.chartStatus) << c.name << chart.err;
        EXPECT_EQ(fileExists(png), c.chartStatus >= 0) << c.name;
        if (c.chartStatus == 1) {
            EXPECT_NE(chart.err.find(log + ": "), std::string::npos) << c.name;
        }
    }
    // The figures of the good rows are the same as without the bad one.
    const CliRun bad = runCli({"stats", "--json", dir.file("text.csv")});
    // text.csv is a good row, the bad one and a good row, so leaving out the bad one must give
    // exactly the output for two good rows.
    writeFile(dir.file("clean.csv"), head + good + good);
    EXPECT_EQ(bad.out, runCli({"stats", "--json", dir.file("clean.csv")}).out);
}

// --since and --until choose results by their time (from since on, before until), failures
// among them; results that cannot be placed in time are told of and left out.
TEST(Stats, ChoosesResultsByTheirTime) {
    TempDir dir;
    // POSIX zone strings count westwards, so "JST-9" is nine hours ahead of UTC. Fixing the zone
    // matters because limits written without an offset are read as local time.
    ScopedTimeZone zone("JST-9");
    auto row = [](const char* image, const char* time, double dx2) {
        return std::string("{\"image\": \"") + image + "\", \"time\": \"" + time + "\", \"X\": 1, \"Y\": 1, \"DX2\": " +
               formatShortest(dx2) + ", \"DY2\": 0}\n";
    };
    // a lies one millisecond before 06:00 and b exactly on it. c is dated 30 April in UTC but is
    // 07:00 on 1 May locally, so comparing the times as text would misplace it. d is a failure
    // with a time, and e lies exactly on 14:00, the limit used below.
    const std::string shift = row("a", "2024-05-01T05:59:59.999+09:00", 1) + row("b", "2024-05-01T06:00:00.000+09:00", 2) +
                              row("c", "2024-04-30T22:00:00.000+00:00", 3) +
                              "{\"image\": \"d\", \"time\": \"2024-05-01T10:00:00.000+09:00\", \"error\": \"gone\"}\n" +
                              row("e", "2024-05-01T14:00:00.000+09:00", 9);
    writeFile(dir.file("shift.jsonl"), shift);
    writeFile(dir.file("untimed.jsonl"), row("a", "2024-05-01T07:00:00.000+09:00", 4) +
                                             "{\"image\": \"b\", \"X\": 1, \"Y\": 1, \"DX2\": 5, \"DY2\": 0}\n" +
                                             row("c", "noon", 6));
    writeFile(dir.file("old.csv"), "\xEF\xBB\xBFimage,X,Y,DX2,DY2,error\r\na,1,1,1,0,\r\n");
    const std::string shiftLog = dir.file("shift.jsonl"), untimed = dir.file("untimed.jsonl"), old = dir.file("old.csv");
    // From 06:00 the values are 2, 3 and 9, mean 4.666667, with the failure d counted besides.
    // Until 14:00 leaves out e: 1, 2 and 3, mean 2. The limit 05:00Z is 14:00 locally and takes e
    // alone. A bare date begins at local midnight, so 2024-05-01 still takes a; midnight in UTC
    // would be 09:00 here and drop it.
    const struct {
        std::vector<std::string> args;
        std::string count;  // the first line of stats
        std::string dx2Mean;
        std::string told;  // standard error
    } cases[] = {
        {{shiftLog}, "count 5  failures 1  NG -", "3.750000", ""},
        {{"--since", "2024-05-01T06:00", shiftLog}, "count 4  failures 1  NG -", "4.666667", ""},
        {{"--until", "2024-05-01T14:00", shiftLog}, "count 4  failures 1  NG -", "2.000000", ""},
        {{"--since", "2024-05-01T06:00", "--until", "2024-05-01T14:00:00+09:00", shiftLog}, "count 3  failures 1  NG -",
         "2.500000", ""},
        {{"--since", "2024-05-01T05:00Z", shiftLog}, "count 1  failures 0  NG -", "9.000000", ""},
        {{"--since", "2024-05-02", shiftLog}, "count 0  failures 0  NG -", "-",
         "zeprin-cli: no results from 2024-05-02\n"},
        {{untimed}, "count 3  failures 0  NG -", "5.000000", ""},  // times matter only when chosen by
        {{"--until", "2024-06-01", untimed}, "count 1  failures 0  NG -", "4.000000",
         "zeprin-cli: " + untimed + ": 1 result has no time and is left out (the first: line 2)\n" + "zeprin-cli: " +
             untimed + ": 1 result is left out (the first: line 3: time is no time (\"noon\"))\n"},
        {{"--since", "2024-05-01", old, shiftLog}, "count 5  failures 1  NG -", "3.750000",
         "zeprin-cli: " + old + ": no time column, so none of its results is taken (from 2024-05-01)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"stats"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, c.told.empty() ? 0 : 1) << c.args.front() << r.err;
        EXPECT_EQ(r.err, c.told) << c.args.front();
        const std::vector<std::string> got = lines(r.out);
        // The count, the headings and one line for each of four quantities. All six are printed
        // even when no result was chosen, with "-" for the mean.
        ASSERT_EQ(got.size(), 6u) << r.out;
        EXPECT_EQ(got[0], c.count) << c.args.front();
        std::istringstream dx2(got[2]);
        std::string name, unit, mean;
        dx2 >> name >> unit >> mean;
        EXPECT_EQ(mean, c.dx2Mean) << got[2];
    }
    // Wrong usage ends with 2, before any output, apart from the 1 for trouble with the data. The
    // cases are a time that cannot be read, a range whose start equals its end and so can hold
    // nothing, a log where the time of --until belongs, and a time limit given to measure.
    for (const auto& bad : {std::vector<std::string>{"stats", "--since", "today", shiftLog},
                            {"stats", "--since", "2024-05-01", "--until", "2024-05-01", shiftLog},
                            {"stats", "--until", shiftLog},
                            {"measure", "--since", "2024-05-01", shiftLog}}) {
        const CliRun r = runCli(bad);
        EXPECT_EQ(r.status, 2) << bad[2];
        EXPECT_EQ(r.out, "");
    }
}

// With a tolerance: Cp = 2·DX / 6σ and Cpk = (DX - |mean|) / 3σ of DX2 and DY2 in every
// format, none for X and Y, and NG judged by it.
TEST(Stats, GivesTheProcessCapabilityAgainstATolerance) {
    TempDir dir;
    const std::string log = dir.file("run.jsonl");
    writeFile(log,
              "{\"image\": \"a\", \"X\": 1, \"Y\": 2, \"DX2\": 1, \"DY2\": -1, \"judgement\": \"OK\"}\n"
              "{\"image\": \"b\", \"error\": \"gone\"}\n"
              "{\"image\": \"c\", \"X\": 3, \"Y\": 2, \"DX2\": 3, \"DY2\": 1, \"judgement\": \"NG\"}\n");
    // DX2 is 1 and 3, DY2 is -1 and 1, so both have this sigma, while the means are 2 and 0.
    const double sigma = std::sqrt(2.0);
    // At "3,1" the second result lies exactly on both limits and is OK, although the log calls it
    // NG: the tolerance given here replaces the recorded judgement. At "2,2" the mean of DX2 is on
    // the limit, so Cpk is 0. At "1.5,0.5" the mean is 0.5 outside, so Cpk is negative, and both
    // results are NG.
    const struct {
        const char* tolerance;
        double cpX, cpkX, cpY, cpkY;
        int ng;
    } cases[] = {{"3,1", 6 / (6 * sigma), 1 / (3 * sigma), 2 / (6 * sigma), 1 / (3 * sigma), 0},
                 {"2,2", 4 / (6 * sigma), 0.0, 4 / (6 * sigma), 2 / (3 * sigma), 1},
                 {"1.5,0.5", 3 / (6 * sigma), -0.5 / (3 * sigma), 1 / (6 * sigma), 0.5 / (3 * sigma), 2}};
    for (const auto& c : cases) {
        const CliRun json = runCli({"stats", "--json", "--tolerance", c.tolerance, log});
        ASSERT_EQ(json.status, 0) << json.err;
        std::vector<JsonMember> top, inner;
        ASSERT_TRUE(parseJsonObject(json.out, top)) << json.out;
        EXPECT_EQ(top[2].key, "NG");
        EXPECT_EQ(top[2].number, c.ng) << c.tolerance;
        const double want[2][2] = {{c.cpX, c.cpkX}, {c.cpY, c.cpkY}};
        // The quantities follow count, failures and NG in the order DX2, DY2, X, Y. Each is a
        // nested object whose text is parsed a second time. Only the first two have a limit to
        // compare with.
        for (int q = 0; q < 4; ++q) {
            ASSERT_TRUE(parseJsonObject(top[3 + static_cast<std::size_t>(q)].text, inner));
            // A new map for each quantity, so that a Cp left over from DX2 cannot be mistaken for
            // one of X.
            std::map<std::string, double> figures;
            for (const JsonMember& m : inner) figures[m.key] = m.number;
            if (q >= 2) {
                EXPECT_EQ(figures.count("Cp") + figures.count("Cpk"), 0u) << top[3 + static_cast<std::size_t>(q)].key;
                continue;
            }
            EXPECT_DOUBLE_EQ(figures.at("Cp"), want[q][0]) << c.tolerance << " " << top[3 + static_cast<std::size_t>(q)].key;
            EXPECT_DOUBLE_EQ(figures.at("Cpk"), want[q][1]) << c.tolerance << " " << top[3 + static_cast<std::size_t>(q)].key;
        }
        const std::vector<std::string> plain = lines(runCli({"stats", "--tolerance", c.tolerance, log}).out);
        ASSERT_EQ(plain.size(), 6u);
        EXPECT_EQ(plain[0], "count 3  failures 1  NG " + std::to_string(c.ng));
        // Columns are padded to 16 characters: "range" and 11 spaces, "Cp" and 14, "Cpk" and 13.
        // The values below are padded in the same way.
        EXPECT_NE(plain[1].find("range" + std::string(11, ' ') + "Cp" + std::string(14, ' ') + "Cpk" + std::string(13, ' ') + "n"),
                  std::string::npos)
            << plain[1];
        EXPECT_NE(plain[2].find(formatF(c.cpX) + std::string(16 - formatF(c.cpX).size(), ' ') + formatF(c.cpkX)),
                  std::string::npos)
            << plain[2];
        EXPECT_NE(plain[4].find("-               -               2"), std::string::npos) << plain[4];
        const std::vector<std::string> csv = lines(runCli({"stats", "--csv", "--tolerance", c.tolerance, log}).out);
        ASSERT_EQ(csv.size(), 5u);
        EXPECT_EQ(csv[0], "\xEF\xBB\xBFquantity,unit,count,failures,NG,n,mean,sigma,3sigma,min,max,range,Cp,Cpk\r");
        EXPECT_NE(csv[2].find("," + formatShortest(c.cpY) + "," + formatShortest(c.cpkY) + "\r"), std::string::npos)
            << csv[2];
        EXPECT_EQ(csv[3].substr(csv[3].size() - 3), ",,\r") << csv[3];
    }
    // The chart's legend gives them too (σ = √2: Cp = 6 / 8.49, Cpk = 1 / 4.24).
    if (chartBuilt()) {
        const std::string svg = dir.file("run.svg");
        ASSERT_EQ(runCli({"chart", log, "--out", svg, "--tolerance", "3,1"}).status, 0);
        EXPECT_NE(readText(svg).find(">DX2  Cp 0.71  Cpk 0.24<"), std::string::npos);
        EXPECT_NE(readText(svg).find(">DY2  Cp 0.24  Cpk 0.24<"), std::string::npos);
        ASSERT_EQ(runCli({"chart", log, "--out", svg}).status, 0);
        EXPECT_EQ(readText(svg).find("Cpk"), std::string::npos) << "no tolerance, no capability";
    }
    // Without a spread there is no capability to give.
    writeFile(log, "{\"image\": \"a\", \"X\": 1, \"Y\": 2, \"DX2\": 1, \"DY2\": -1}\n");
    // One value has no sigma, so the capability is null in JSON and not a division by zero or a
    // missing key.
    const CliRun one = runCli({"stats", "--json", "--tolerance", "3,1", log});
    EXPECT_NE(one.out.find("\"range\": 0, \"Cp\": null, \"Cpk\": null}"), std::string::npos) << one.out;
    // Without a tolerance, the figures of before.
    EXPECT_EQ(runCli({"stats", "--json", log}).out.find("Cp"), std::string::npos);
}

// ---- Charts --------------------------------------------------------------------------------

TEST(Chart, DrawsPngAndSvg) {
    TempDir dir;
    std::string log;
    // Result 7 is a failure in the middle of the series, so the chart must cope with a gap. The
    // judgements follow the limit of 1.5 that the chart is given below, and X and Y are left out
    // because it does not need them.
    for (int i = 0; i < 500; ++i) {
        const double dx = std::sin(i * 0.1) * 2, dy = std::cos(i * 0.07);
        log += i == 7 ? "{\"image\": \"f\", \"error\": \"gone\"}\n"
                      : "{\"image\": \"p\", \"DX2\": " + std::to_string(dx) + ", \"DY2\": " + std::to_string(dy) +
                            ", \"judgement\": \"" + (std::fabs(dx) > 1.5 ? "NG" : "OK") + "\"}\n";
    }
    writeFile(dir.file("run.jsonl"), log);
    // A build without Qt still knows the command but refuses it with 2 and a message that gives
    // the reason.
    if (!chartBuilt()) {
        const CliRun r = runCli({"chart", dir.file("run.jsonl"), "--out", dir.file("c.png")});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("built without Qt"), std::string::npos);
        return;
    }
    // The format follows the extension in either case. The names differ at index 2, 'p' or 'S',
    // which the check below uses to tell them apart.
    for (const char* name : {"c.png", "c.SVG"}) {
        const CliRun r = runCli({"chart", dir.file("run.jsonl"), "--out", dir.file(name), "--tolerance", "1.5,1"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = readText(dir.file(name));
        if (name[2] == 'p') {
            // The eight bytes that open every PNG file, so the picture is known by its content and
            // not by its name.
            EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
        } else {
            EXPECT_NE(bytes.find("<svg"), std::string::npos);
            EXPECT_NE(bytes.find(">推移<"), std::string::npos) << "labels are text, in Japanese";
            EXPECT_LT(bytes.size(), 2000000u);
        }
    }
    // No output file, an extension that is no supported format, and no log: all wrong usage, so 2.
    // The empty log further down is correct usage without data, so it ends with 1 and leaves no
    // file behind.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"chart", dir.file("run.jsonl")}, {"chart", dir.file("run.jsonl"), "--out", dir.file("c.jpg")},
          {"chart", "--out", dir.file("c.png")}}) {
        EXPECT_EQ(runCli(bad).status, 2);
    }
    writeFile(dir.file("empty.jsonl"), "");
    EXPECT_EQ(runCli({"chart", dir.file("empty.jsonl"), "--out", dir.file("e.png")}).status, 1);
    EXPECT_FALSE(fileExists(dir.file("e.png")));
}

}  // namespace
}  // namespace zeprin::test
