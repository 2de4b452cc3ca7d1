// The command line run inside the test process, with what it writes to each stream. Apart
// from TestFiles so that the tests of the measuring core need no command-line library.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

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

}  // namespace zeprin::test
