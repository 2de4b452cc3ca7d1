// zeprin-cli cameras: the simulated camera listed as text and as JSON; none told; bad usage.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cameras.h"
#include "support/CliRun.h"

namespace zeprin::test {
namespace {

TEST(CamerasCommand, ListsTheSimulatedCamera) {
    const CliRun text = runCli({"cameras", "--fake"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("id\tvendor\tmodel\tserial\tinterface\taddress\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\nFake_1\tAravis\tFake\t1\tFake\t"), std::string::npos) << text.out;

    const CliRun json = runCli({"cameras", "--json", "--fake"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::istringstream lines(json.out);
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        std::vector<JsonMember> members;
        ASSERT_TRUE(parseJsonObject(line, members)) << line;
        ASSERT_EQ(members.size(), 6u) << line;
        const char* keys[] = {"id", "vendor", "model", "serial", "interface", "address"};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(members[i].key, keys[i]);
        found = found || (members[0].text == "Fake_1" && members[4].text == "Fake");
    }
    EXPECT_TRUE(found) << json.out;
}

TEST(CamerasCommand, NoneIsToldWithStatusOne) {
    std::ostringstream out, err;
    EXPECT_EQ(writeCameraList({}, false, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("no camera found"), std::string::npos);
}

TEST(CamerasCommand, BadUsageIsStatusTwo) {
    for (const char* arg : {"--csv", "Fake_1"}) {
        const CliRun r = runCli({"cameras", arg});
        EXPECT_EQ(r.status, 2) << arg;
        EXPECT_NE(r.err.find(arg), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace zeprin::test
