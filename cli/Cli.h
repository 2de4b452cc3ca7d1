// zeprin-cli: measuring without the window, over the public API: the same sequence and the same messages as the desktop.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zeprin::internal {

// Runs the command line (arguments without the program name); returns the exit status:
// 0 when everything was measured, 1 when anything failed, 2 for bad usage.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zeprin::internal
