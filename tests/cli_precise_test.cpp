/*
 * Measures the bundled samples through the command line and checks the match scores, the precise
 * centres with their uncertainties, and the two score limits, --min-score and --warn-score. Output
 * is mostly parsed back with the JSON and CSV readers, so member order and exact values can be
 * compared. The limits differ in effect: --min-score turns a weak match into an error without a
 * result, while --warn-score keeps the result, adds a warning and makes the exit status 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/Json.h"
#include "cli/LogRead.h"
#include "cli/Pictures.h"
#include "formats/Messages.h"
#include "support/AbsentMark.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The bundled samples: template 2 is cut from the image, so its precise centre is exact.
class CliPrecise : public ::testing::Test {
protected:
    // The tests name the samples by relative paths, which resolve only from the source root.
    ScopedChdir cd{ZEPRIN_SOURCE_DIR};

    static std::vector<JsonMember> object(const std::string& line) {
        std::vector<JsonMember> members;
        // A parse failure is recorded but does not stop the test, so callers check the size before
        // they index the members.
        EXPECT_TRUE(parseJsonObject(line, members)) << line;
        return members;
    }
    // The pointer refers into the caller's vector, so that vector must be a named object that
    // outlives it. An absent key gives null, which some tests expect.
    static const JsonMember* member(const std::vector<JsonMember>& members, const std::string& key) {
        for (const JsonMember& m : members)
            if (m.key == key) return &m;
        return nullptr;
    }
};

TEST_F(CliPrecise, EveryResultCarriesBothScores) {
    const CliRun json = runCli({"measure", "--params", "samples/zeprin-params.txt", "--json", "samples/image.bmp"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto members = object(json.out);
    ASSERT_GE(members.size(), 3u);
    EXPECT_EQ(members[members.size() - 3].key, "DY2");
    EXPECT_EQ(members[members.size() - 2].key, "score1");
    EXPECT_EQ(members.back().key, "score2");
    // The scores are the last two members, so they are reached from the end.
    EXPECT_GT(members[members.size() - 2].number, 0.8);
    EXPECT_EQ(members.back().number, 1) << "template 2 is cut from the image";
    EXPECT_EQ(member(members, "uncertainty"), nullptr) << "only with --precise";

    const CliRun plain = runCli({"measure", "--params", "samples/zeprin-params.txt", "samples/image.bmp"});
    EXPECT_NE(plain.out.find(")  score1=0.84"), std::string::npos) << plain.out;
    // The line break right after score2 shows that no uncertainty follows without --precise.
    EXPECT_NE(plain.out.find(" score2=1.000000\n"), std::string::npos) << plain.out;
}

TEST_F(CliPrecise, PreciseCentresWithTheirUncertainties) {
    const CliRun r =
        runCli({"measure", "--params", "samples/zeprin-params.txt", "--precise", "--json", "samples/image.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto members = object(r.out);
    auto number = [&](const char* key) {
        const JsonMember* m = member(members, key);
        EXPECT_NE(m, nullptr) << key;
        // Returning 0 for an absent key lets the test go on to the other checks after the failure
        // is recorded.
        return m ? m->number : 0.0;
    };
    // Template 2 is found at x = 397 and its reference point is 23.65 from its edge: 397 + 23.65 =
    // 420.65.
    EXPECT_NEAR(number("Xc2"), 420.65, 0.005);
    EXPECT_NEAR(number("Yc2"), 310.3, 0.005);
    EXPECT_EQ(number("X"), number("Xc2") - number("Xc1"));
    EXPECT_EQ(number("Mxmax2_3"), 397) << "the passes are the search's";
    const JsonMember* u = member(members, "uncertainty");
    ASSERT_NE(u, nullptr);
    // The member's text is itself a JSON object, so it is parsed a second time.
    const auto uncertainty = object(u->text);
    const char* keys[] = {"Xc1", "Yc1", "Xc2", "Yc2", "X", "Y", "DX2", "DY2"};
    ASSERT_EQ(uncertainty.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // Keys are compared by position, which fixes their order; the indices used further down
        // rely on it.
        EXPECT_EQ(uncertainty[i].key, keys[i]);
        // Template 2 is cut from the image and fits it exactly: still no figure is 0.
        EXPECT_GT(uncertainty[i].number, 0) << keys[i];
    }
    EXPECT_LT(uncertainty[0].number, 0.5);

    // With the reference points found from the templates, their own uncertainty is in the figures.
    const CliRun found = runCli({"measure", "--params", "samples/zeprin-params.txt", "--templates",
                                 "samples/template1.bmp", "samples/template2.bmp", "--precise", "--json",
                                 "samples/image.bmp"});
    ASSERT_EQ(found.status, 0) << found.err;
    const auto foundMembers = object(found.out);
    const JsonMember* fu = member(foundMembers, "uncertainty");
    ASSERT_NE(fu, nullptr);
    const auto foundUncertainty = object(fu->text);
    ASSERT_EQ(foundUncertainty.size(), 8u);
    // Indices 2 and 3 are Xc2 and Yc2 in the key order above. The templates and image are the same
    // in both runs, so the increase comes from finding the reference point.
    EXPECT_GT(foundUncertainty[2].number, uncertainty[2].number) << "Xc2";
    EXPECT_GT(foundUncertainty[3].number, uncertainty[3].number) << "Yc2";

    const CliRun csv =
        runCli({"measure", "--params", "samples/zeprin-params.txt", "--precise", "--csv", "samples/image.bmp"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // CSV has no nesting, so each uncertainty becomes a column of its own with a dotted name,
    // placed after the scores.
    EXPECT_NE(csv.out.find(",score1,score2,uncertainty.Xc1,uncertainty.Yc1,"), std::string::npos) << csv.out;
    const CliRun plain = runCli({"measure", "--params", "samples/zeprin-params.txt", "--precise", "samples/image.bmp"});
    EXPECT_NE(plain.out.find(" score2=1.000000  u(DX2)=0."), std::string::npos) << plain.out;
}


TEST_F(CliPrecise, MinScoreRefusesAWeakTemplate) {
    // The limit 0.9 lies between the two scores, 0.84 and 1, so template 1 alone is refused.
    const CliRun refused = runCli(
        {"measure", "--params", "samples/zeprin-params.txt", "--min-score", "0.9", "--json", "samples/image.bmp"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("テンプレート1の一致度（0.84"), std::string::npos) << refused.err;
    EXPECT_NE(refused.out.find("\"error\": \"テンプレート1の一致度（0.84"), std::string::npos) << refused.out;
    for (const char* precise : {"", "--precise"}) {
        std::vector<std::string> args = {"measure", "--params", "samples/zeprin-params.txt", "--min-score", "0.8"};
        // The empty string stands for a run without the flag and must not be passed on as an
        // argument. The limit 0.8 is below both scores, so both runs pass.
        if (*precise) args.push_back(precise);
        args.push_back("samples/image.bmp");
        const CliRun passed = runCli(args);
        EXPECT_EQ(passed.status, 0) << precise << passed.err;
    }
    const CliRun bad =
        runCli({"measure", "--params", "samples/zeprin-params.txt", "--min-score", "high", "samples/image.bmp"});
    // A limit that is no number is a usage error, status 2, unlike the status 1 of a refused
    // match.
    EXPECT_EQ(bad.status, 2);
}

TEST_F(CliPrecise, AWrongMatchIsWrittenWithItsWarning) {
    TempDir dir;
    const std::string ring = writeAbsentMark(dir);  // not in the image: template 2 lands on the texture
    auto run = [&](std::vector<std::string> extra) {
        // No parameter file is given, so the reference points come from the two templates.
        std::vector<std::string> args = {"measure", "--templates", "samples/template1.bmp", ring};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("samples/image.bmp");
        return runCli(args);
    };
    // A floor of 0 flags nothing. This run supplies the numbers that the flagged results must
    // repeat, and the scores from which the expected message is built.
    const CliRun off = run({"--json", "--warn-score", "0"});
    ASSERT_EQ(off.status, 0) << off.err;
    const auto offMembers = object(off.out);
    EXPECT_EQ(member(offMembers, "warning"), nullptr);
    const double score1 = member(offMembers, "score1")->number, score2 = member(offMembers, "score2")->number;
    EXPECT_GT(score1, 0.8);
    EXPECT_LT(score2, 0.3);
    // The floor 0.5 is the one in force without --warn-score: the cases below that leave the
    // option out expect this text.
    const std::string warning = msg::lowScoreWarning(score1, score2, 0.5);
    ASSERT_EQ(warning.rfind("警告: テンプレート2の一致度が低い (0.", 0), 0u) << warning;

    // Template 2 scores between 0.1 and 0.2, so it is flagged at 0.5 but not at 0.05. The wide
    // tolerance alone would end with status 0; with a warning the status is still 1.
    const struct {
        std::vector<std::string> extra;
        int status;
        std::string warning;  // in JSON's "warning" or the CSV's column, and on standard error
    } cases[] = {
        {{"--json"}, 1, warning},
        {{"--json", "--warn-score", "0.05"}, 0, ""},
        {{"--csv"}, 1, warning},
        {{"--csv", "--warn-score", "0"}, 0, ""},
        {{"--json", "--warn-score", "0.05", "--tolerance", "1000,1000"}, 0, ""},
        {{"--json", "--tolerance", "1000,1000"}, 1, warning},  // a warning outranks OK
    };
    for (const auto& c : cases) {
        // Extras after the first come as option and value pairs, so when there is a second string
        // there is also a third.
        const std::string name = c.extra[0] + (c.extra.size() > 1 ? " " + c.extra[1] + " " + c.extra[2] : "");
        const CliRun r = run(c.extra);
        EXPECT_EQ(r.status, c.status) << name << r.err;
        EXPECT_EQ(r.err, c.warning.empty() ? "" : "zeprin-cli: samples/image.bmp: " + c.warning + "\n") << name;
        if (c.extra[0] == "--json") {
            const auto members = object(r.out);
            const JsonMember* w = member(members, "warning");
            // JSON leaves the member out when there is no warning, so absence is compared as an
            // empty string.
            EXPECT_EQ(w ? w->text : "", c.warning) << name;
            // The result stands, with the numbers of a measurement without the flag.
            for (const char* key : {"Xc2", "Yc2", "DX2", "DY2", "score2"})
                EXPECT_EQ(member(members, key)->number, member(offMembers, key)->number) << name << " " << key;
        } else {
            std::vector<std::vector<std::string>> rows;
            ASSERT_TRUE(parseCsv(r.out, rows));
            ASSERT_GE(rows.size(), 2u) << r.out;
            const std::vector<std::string>& header = rows[0];
            ASSERT_GE(header.size(), 3u);
            // CSV, unlike JSON, keeps the warning column in each case and leaves the cell empty
            // when nothing is flagged.
            EXPECT_EQ(std::vector<std::string>(header.end() - 3, header.end()),
                      (std::vector<std::string>{"score2", "warning", "error"}));
            ASSERT_EQ(rows[1].size(), header.size());
            EXPECT_EQ(rows[1][header.size() - 2], c.warning) << name;
            EXPECT_EQ(rows[1].back(), "") << name;
        }
    }

    // --min-score still refuses: no result to flag.
    const CliRun refused = run({"--json", "--min-score", "0.5"});
    // Template 1 is above 0.8 and passes this limit, so the error names template 2.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("\"error\": \"テンプレート2の一致度（0.1"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("\"warning\""), std::string::npos) << refused.out;

    // The overlay shows what the desktop's view shows: the warning in red under the result.
    auto redUnderTheResult = [&](const std::vector<std::string>& extra) {
        const std::string picture = dir.file("overlay.png");
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--overlay", picture});
        // Without extras the default floor flags the match and the status is 1; the other call
        // sets the floor to 0 and ends with 0.
        EXPECT_EQ(run(args).status, extra.empty() ? 1 : 0);
        const zeprin::Image o = zeprin::Image::load(picture);
        int red = 0;
        for (int row = 50; row < 70; ++row)
            for (int x = 10; x < 690; ++x) {
                // Rows are counted here from the top of the picture, while pixel counts from the
                // bottom: row 50 is read at height - 51.
                const zeprin::Image::Bgr p = o.pixel(x, o.height() - 1 - row);
                // Each strongly red pixel adds 1. The thresholds leave room for the softened edges
                // of letters.
                red += p.r > 200 && p.g < 60 && p.b < 60;
            }
        return red;
    };
    // The picture can be examined only in a build that includes the overlay.
    if (overlayBuilt()) {
        EXPECT_GT(redUnderTheResult({}), 100);
        EXPECT_EQ(redUnderTheResult({"--warn-score", "0"}), 0);
    }

    // Text, values beyond either end, an empty string and trailing characters are all refused. A
    // nan compares false with both bounds, so it has to be refused explicitly.
    for (const char* bad : {"abc", "1.5", "-0.1", "nan", "", "0.5x"}) {
        const CliRun r = run({"--warn-score", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err.rfind("zeprin-cli: --warn-score needs a number from 0 to 1", 0), 0u) << r.err;
    }
}

TEST_F(CliPrecise, PreciseOffsets) {
    // The parameter file of the samples holds template 2's reference point, 23.65 and 20.3.
    const CliRun r = runCli({"offsets", "--precise", "--json", "samples/template1.bmp", "samples/template2.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto members = object(r.out);
    ASSERT_EQ(members.size(), 4u);
    // The members come in the order Tx1, Ty1, Tx2, Ty2.
    EXPECT_NEAR(members[0].number, 31, 0.01);
    EXPECT_NEAR(members[1].number, 23, 0.01);
    EXPECT_NEAR(members[2].number, 23.65, 0.01);
    EXPECT_NEAR(members[3].number, 20.3, 0.01);
}

}  // namespace
}  // namespace zeprin::test
