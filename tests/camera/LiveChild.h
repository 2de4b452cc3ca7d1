// What the tests of live share: its JSON Lines read back, a wait with a bound, and the real
// program run in a child process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/Json.h"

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

// Whether done() came true within a minute.
inline bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The real program in a child process, in the source tree, its standard error into a file.
class Child {
public:
    Child(std::vector<std::string> args, const std::string& err) {
        args.insert(args.begin(), ZEPRIN_CLI_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (e < 0 || ::dup2(e, 2) < 0 || ::chdir(ZEPRIN_SOURCE_DIR) != 0) ::_exit(120);
            ::execv(argv[0], argv.data());
            ::_exit(122);
        }
    }
    ~Child() {
        if (m_pid > 0 && !exited()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool exited() {
        if (m_status >= 0) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_status = status;
        return true;
    }
    // The exit status after SIGTERM, or -1 when it did not end.
    int stop() {
        if (!exited()) ::kill(m_pid, SIGTERM);
        if (!waitUntil([&] { return exited(); })) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

}  // namespace zeprin::test
