// The real command-line program run in a child process, for tests of what runs on: its
// standard error (and, where named, its standard output) into files, killed if a test leaves it
// running; and a wait with a bound.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zeprin::test {

// Whether done() came true within the limit.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CliChild {
public:
    // With out empty, standard output stays the test's; with dir empty, so does the working
    // folder; fileSizeLimit is the largest file it may write.
    CliChild(std::vector<std::string> args, const std::string& err, const std::string& out = "",
             const std::string& dir = "", rlim_t fileSizeLimit = RLIM_INFINITY) {
        args.insert(args.begin(), ZEPRIN_CLI_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (e < 0 || ::dup2(e, 2) < 0) ::_exit(120);
            if (!out.empty()) {
                const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (o < 0 || ::dup2(o, 1) < 0) ::_exit(120);
            }
            if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(120);
            if (fileSizeLimit != RLIM_INFINITY) {
                const rlimit r{fileSizeLimit, fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(121);
            }
            ::execv(argv[0], argv.data());
            ::_exit(122);
        }
    }
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;
    ~CliChild() {
        if (m_pid > 0 && !exited()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }
    bool exited() {
        if (m_status >= 0) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_status = status;
        return true;
    }
    // The exit status after sig (0 sends none), or -1 when it did not end within a minute.
    int end(int sig = SIGTERM) {
        if (sig && !exited()) ::kill(m_pid, sig);
        if (!waitUntil([&] { return exited(); })) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

}  // namespace zeprin::test
