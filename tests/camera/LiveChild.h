// What the tests of live share: its JSON Lines read back, and the real program run in a child
// process from the source tree.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/Json.h"
#include "support/ChildProcess.h"

namespace zeprin::test {
using namespace zeprin::internal;

// Each line's members; nothing when a line is no JSON object (a line cut short).
inline std::vector<std::vector<JsonMember>> jsonLines(const std::string& text) {
    std::vector<std::vector<JsonMember>> results;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<JsonMember> m;
        if (!parseJsonObject(line, m)) return {};
        results.push_back(m);
    }
    return results;
}

// The real program, run from the source tree.
class Child : public CliChild {
public:
    Child(std::vector<std::string> args, const std::string& err) : CliChild(std::move(args), err, "", ZEPRIN_SOURCE_DIR) {}
    // The exit status after SIGTERM, or -1 when it did not end.
    int stop() { return end(SIGTERM); }
};

}  // namespace zeprin::test
