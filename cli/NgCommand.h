// The operator's command for NG results (watch --on-ng): run for each NG picture with the
// result as one JSON line on its standard input and a few of its values in the environment.
// It runs without a shell, in a process group of its own, beside the watch: the watch never
// waits for it while pictures arrive. A few run at once and the others wait their turn; each
// is stopped once its time is up. Whatever it writes goes to standard error, so that results
// on standard output stay results. A command that cannot start, fails or is stopped is told
// on standard error.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <functional>
#include <iosfwd>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zeprin::internal {

// Splits a command into words at blanks, as a shell would with quotes ('...', "...") and
// backslashes, but with nothing else of a shell: "~", "*" and the like are the characters
// they are, and a "|", "&", ";", "<", ">", "(", ")", "$" or "`" outside quotes is refused, as
// it shows that a shell was meant (sh -c '...' gives one). Nothing, with why, for an empty
// command, a quote left open or such a character.
std::optional<std::vector<std::string>> splitCommand(std::string_view text, std::string& why);

// True when the program can be run: a name with a slash is that file, another one is looked
// for along PATH. why says what is wrong otherwise.
bool programRunnable(const std::string& program, std::string& why);

class NgCommands {
public:
    static constexpr std::size_t kRunning = 4;    // at once
    // Beyond this a command is not run; the watch keeps the ones beyond it in its journal.
    static constexpr std::size_t kWaiting = 1000;

    NgCommands(std::vector<std::string> argv, std::chrono::milliseconds limit, std::ostream& err);
    ~NgCommands();
    NgCommands(const NgCommands&) = delete;
    NgCommands& operator=(const NgCommands&) = delete;

    // Runs the command for a picture, now or once one of those running has ended. json: its
    // standard input; environment: "NAME=value" entries added to the watch's own; id: what
    // ended() is told once the command has ended, however it ended (or could not start).
    void run(const std::string& image, std::string json, std::vector<std::string> environment,
             std::string id = {});
    // Told the id of each command that has ended.
    void onEnded(std::function<void(const std::string& id)> ended) { m_ended = std::move(ended); }
    // True when another command would find no place to wait.
    bool full() const { return m_running.size() >= kRunning && m_waiting.size() >= kWaiting; }

    // The descriptors that become readable when a command ends, for a poll.
    void addPollFds(std::vector<pollfd>& fds) const;
    // Milliseconds until the next command's time is up (or a check is due); -1 when none runs.
    int timeoutMs() const;
    // Reaps the commands that ended, stops those whose time is up and starts waiting ones.
    void check();
    // True when no command runs or waits.
    bool idle() const { return m_running.empty() && m_waiting.empty(); }
    // True once a command could not start, failed or was stopped.
    bool failed() const { return m_failed; }

private:
    using Clock = std::chrono::steady_clock;
    struct Job {
        std::string image;
        std::string json;
        std::vector<std::string> environment;
        std::string id;
    };
    struct Running {
        pid_t pid;
        int pidfd;  // -1 where the system has none: then checked on a timer
        Clock::time_point deadline;
        std::string image;
        std::string id;
        bool stopped = false;
    };

    void start(Job job);
    void tell(const std::string& image, const std::string& what);
    void ended(const std::string& id);

    std::vector<std::string> m_argv;
    std::chrono::milliseconds m_limit;
    std::ostream& m_err;
    std::vector<Running> m_running;
    std::deque<Job> m_waiting;
    bool m_failed = false;
    std::function<void(const std::string&)> m_ended;
};

class StopSignals;

// Sees the NG commands still running or waiting to their end (each within its time): check
// reaps and starts them (and whatever the caller keeps waiting besides), idle is true once
// none is left. A stop asked for meanwhile leaves them running on their own; one asked for
// before, a second one.
void finishNgCommands(NgCommands& commands, const StopSignals& signals, std::ostream& err,
                      const std::function<void()>& check, const std::function<bool()>& idle);

}  // namespace zeprin::internal
