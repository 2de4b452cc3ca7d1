// The command line run inside the test process, with what it writes to each stream. Apart
// from TestFiles so that the tests of the measuring core need no command-line library.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "formats/Json.h"
#include "support/Utf8.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

struct CliRun {
    int status;
    std::string out, err;
};

inline CliRun runCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = zeprin::internal::runCli(args, out, err);
    return {status, out.str(), err.str()};
}

// JSON Lines without their "time" members, for comparing the results of two runs.
inline std::string withoutTimes(const std::string& jsonLines) {
    static const std::regex time(", \"time\": \"[^\"]*\"");  // no raw string: moc reads this header
    return std::regex_replace(jsonLines, time, "");
}

}  // namespace zeprin::test
