// The command line run inside the test process, with what it writes to each stream. Apart
// from TestFiles so that the tests of the measuring core need no command-line library.
#pragma once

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
    const std::string key = ", \"time\": \"";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = jsonLines.find(key, from)) != std::string::npos;) {
        const std::size_t end = jsonLines.find('"', at + key.size());
        if (end == std::string::npos) break;
        out.append(jsonLines, from, at - from);
        from = end + 1;
    }
    return out.append(jsonLines, from, std::string::npos);
}

}  // namespace zeprin::test
