#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Json.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The bundled samples: template 2 is cut from the image, so its precise centre is exact.
class CliPrecise : public ::testing::Test {
protected:
    ScopedChdir cd{ZEPRIN_SOURCE_DIR};

    static std::vector<JsonMember> object(const std::string& line) {
        std::vector<JsonMember> members;
        EXPECT_TRUE(parseJsonObject(line, members)) << line;
        return members;
    }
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
    EXPECT_GT(members[members.size() - 2].number, 0.8);
    EXPECT_EQ(members.back().number, 1) << "template 2 is cut from the image";
    EXPECT_EQ(member(members, "uncertainty"), nullptr) << "only with --precise";

    const CliRun plain = runCli({"measure", "--params", "samples/zeprin-params.txt", "samples/image.bmp"});
    EXPECT_NE(plain.out.find(")  score1=0.84"), std::string::npos) << plain.out;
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
        return m ? m->number : 0.0;
    };
    EXPECT_NEAR(number("Xc2"), 420.65, 0.005);
    EXPECT_NEAR(number("Yc2"), 310.3, 0.005);
    EXPECT_EQ(number("X"), number("Xc2") - number("Xc1"));
    EXPECT_EQ(number("Mxmax2_3"), 397) << "the passes are the search's";
    const JsonMember* u = member(members, "uncertainty");
    ASSERT_NE(u, nullptr);
    const auto uncertainty = object(u->text);
    const char* keys[] = {"Xc1", "Yc1", "Xc2", "Yc2", "X", "Y", "DX2", "DY2"};
    ASSERT_EQ(uncertainty.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(uncertainty[i].key, keys[i]);
    EXPECT_GT(uncertainty[0].number, 0);
    EXPECT_LT(uncertainty[0].number, 0.5);

    const CliRun csv =
        runCli({"measure", "--params", "samples/zeprin-params.txt", "--precise", "--csv", "samples/image.bmp"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(",score1,score2,uncertainty.Xc1,uncertainty.Yc1,"), std::string::npos) << csv.out;
    const CliRun plain = runCli({"measure", "--params", "samples/zeprin-params.txt", "--precise", "samples/image.bmp"});
    EXPECT_NE(plain.out.find(" score2=1.000000  u(DX2)=0."), std::string::npos) << plain.out;
}


TEST_F(CliPrecise, MinScoreRefusesAWeakTemplate) {
    const CliRun refused = runCli(
        {"measure", "--params", "samples/zeprin-params.txt", "--min-score", "0.9", "--json", "samples/image.bmp"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("テンプレート1の一致度（0.84"), std::string::npos) << refused.err;
    EXPECT_NE(refused.out.find("\"error\": \"テンプレート1の一致度（0.84"), std::string::npos) << refused.out;
    for (const char* precise : {"", "--precise"}) {
        std::vector<std::string> args = {"measure", "--params", "samples/zeprin-params.txt", "--min-score", "0.8"};
        if (*precise) args.push_back(precise);
        args.push_back("samples/image.bmp");
        const CliRun passed = runCli(args);
        EXPECT_EQ(passed.status, 0) << precise << passed.err;
    }
    const CliRun bad =
        runCli({"measure", "--params", "samples/zeprin-params.txt", "--min-score", "high", "samples/image.bmp"});
    EXPECT_EQ(bad.status, 2);
}

TEST_F(CliPrecise, PreciseOffsets) {
    // The parameter file of the samples holds template 2's reference point, 23.65 and 20.3.
    const CliRun r = runCli({"offsets", "--precise", "--json", "samples/template1.bmp", "samples/template2.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto members = object(r.out);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_NEAR(members[0].number, 31, 0.01);
    EXPECT_NEAR(members[1].number, 23, 0.01);
    EXPECT_NEAR(members[2].number, 23.65, 0.01);
    EXPECT_NEAR(members[3].number, 20.3, 0.01);
}

}  // namespace
}  // namespace zeprin::test
