/*
 * Runs an external command for each result handed in, without making the caller wait for it. A
 * command line is split into words and its program looked up; after that each job is started at
 * once, queued, or refused when the queue is full. The caller polls the descriptors offered here
 * for at most the time given, then calls check(), which collects ended commands, kills those over
 * their time and starts queued ones. Nothing else moves the queue on, so check() must be called
 * regularly, and at the end a closing loop does so until the caller's test says that all is done.
 */
#include "cli/NgCommand.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/StopSignals.h"
#include "platform/CNumber.h"

extern char** environ;

namespace zeprin::internal {
namespace {

// Without a descriptor to wait on, a command's end is looked for this often.
constexpr int kCheckMs = 100;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The system gives the name without its prefix, so signal 9 becomes "SIGKILL"; a signal without a
// name is given by its number.
std::string signalText(int sig) {
    const char* name = ::sigabbrev_np(sig);
    return name ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

std::string seconds(std::chrono::milliseconds ms) {
    return formatShortest(static_cast<double>(ms.count()) / 1000) + " s";
}

// The test for a regular file is needed because a directory also passes X_OK, where it means leave
// to enter.
bool executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The result's standard input: a file in memory, so that the command may read it when it likes
// or never, and the watch never waits on a pipe.
int inputFile(const std::string& text) {
    // Close-on-exec keeps this descriptor out of the commands; the copy made as standard input
    // does not carry the flag.
    const int fd = ::memfd_create("zeprin-result", MFD_CLOEXEC);
    if (fd < 0) return -1;
    for (std::size_t at = 0; at < text.size();) {
        // A write may take only part of the text, so the loop goes on from where it stopped.
        // Writing nothing counts as a failure, since it could otherwise repeat forever.
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        at += static_cast<std::size_t>(n);
    }
    // The command's standard input shares this file offset. Without going back to the start it
    // would find the end of the file at once.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<std::vector<std::string>> splitCommand(std::string_view text, std::string& why) {
    // What a shell would act on; here it must be quoted to be taken as it is.
    static constexpr std::string_view kShell = "|&;<>()$`";
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the character is looked at, so that a pair of quotes with nothing between
        // them still makes an empty word.
        inWord = true;
        if (c == '\\') {
            if (++i == text.size()) {
                why = "a backslash ends it";
                return std::nullopt;
            }
            word += text[i];
        } else if (c == '\'' || c == '"') {
            const std::size_t start = i;
            for (++i; i < text.size() && text[i] != c; ++i) {
                // Within double quotes a backslash acts only before a double quote or another
                // backslash, and otherwise stays in the word. Within single quotes it is an
                // ordinary character.
                if (c == '"' && text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
                    ++i;
                word += text[i];
            }
            if (i == text.size()) {
                // Positions are told from 1: in a 'b the quote has index 2 and is reported as
                // character 3.
                why = std::string("the quote ") + c + " at character " + std::to_string(start + 1) + " is left open";
                return std::nullopt;
            }
        } else if (kShell.find(c) != std::string_view::npos) {
            why = std::string("\"") + c + "\" at character " + std::to_string(i + 1) +
                  " is for a shell, and the command is run without one: quote it to pass it as it is, or give "
                  "sh -c '...' for a shell";
            return std::nullopt;
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    if (words.empty()) {
        why = "it is empty";
        return std::nullopt;
    }
    return words;
}

// A name with a slash is taken as a path and tested directly; any other is looked for in the PATH
// directories in order.
bool programRunnable(const std::string& program, std::string& why) {
    if (program.find('/') != std::string::npos) {
        if (executable(program)) return true;
        why = program + ": " + (::access(program.c_str(), F_OK) == 0 ? "not an executable file" : "no such file");
        return false;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        // An empty entry in PATH means the current directory, so "/bin::/usr/bin" tries /bin, then
        // ".", then /usr/bin.
        if (executable((dir.empty() ? std::string(".") : dir) + "/" + program)) return true;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    why = program + ": no such program along PATH";
    return false;
}

NgCommands::NgCommands(std::vector<std::string> argv, std::chrono::milliseconds limit, std::ostream& err)
    : m_argv(std::move(argv)), m_limit(limit), m_err(err) {}

// Closes the descriptors only. Commands still running are neither stopped nor waited for, and
// queued ones are never started.
NgCommands::~NgCommands() {
    for (const Running& r : m_running)
        if (r.pidfd >= 0) ::close(r.pidfd);
}

void NgCommands::tell(const std::string& image, const std::string& what) {
    m_err << "zeprin-cli: --on-ng for " << image << ": " << what << "\n" << std::flush;
    m_failed = true;
}

void NgCommands::ended(const std::string& id) {
    if (m_ended && !id.empty()) m_ended(id);
}

// Returns without waiting for the command. check() leaves a place free only when the queue is
// empty, so a job started directly here does not overtake one that waits.
void NgCommands::run(const std::string& image, std::string json, std::vector<std::string> environment,
                     std::string id) {
    Job job{image, std::move(json), std::move(environment), std::move(id)};
    if (m_running.size() < kRunning) {
        start(std::move(job));
    } else if (m_waiting.size() < kWaiting) {
        m_waiting.push_back(std::move(job));
    } else {
        tell(image, "not run: " + std::to_string(kWaiting) + " commands wait already");
    }
}

// A command that cannot be started is reported and its id passed to ended() at once, since it
// never enters m_running for check() to find.
void NgCommands::start(Job job) {
    const int input = inputFile(job.json);
    if (input < 0) {
        tell(job.image, std::string("cannot start: ") + std::strerror(errno));
        ended(job.id);
        return;
    }
    // The watch's environment with the result's values in place of any of the same name.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // The name is compared with its "=", so that a new value for FOO replaces "FOO=1" but
        // leaves "FOOBAR=1" alone.
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(job.environment.begin(), job.environment.end(),
                         [&](const std::string& mine) { return mine.compare(0, name.size(), name) == 0; }))
            env.emplace_back(entry);
    }
    env.insert(env.end(), job.environment.begin(), job.environment.end());
    std::vector<char*> envp, argv;
    // These pointers go into the strings of env, which must not grow or change from here until the
    // command is started.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A copy, because the spawn call wants writable strings and m_argv is needed again for the
    // next command.
    std::vector<std::string> words = m_argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The command's standard output is joined to standard error, so that what it prints does not
    // mix with results written to standard output.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // Signals as a new program expects them, whatever the watch does with its own; a process
    // group of its own, so that a Ctrl-C for the watch does not reach it and a command whose
    // time is up is stopped with its children.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // A new program loses the handlers of its parent but inherits ignored signals, so each of
    // these is set back to its default explicitly.
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    ::close(input);
    // posix_spawnp returns the error number itself and does not promise to set errno, so the
    // message is made from the returned value.
    if (failed) {
        tell(job.image, "cannot start " + m_argv[0] + ": " + std::strerror(failed));
        ended(job.id);
        return;
    }
    // The descriptor becomes readable when the command ends, which lets poll wait for it. If the
    // kernel gives none, the value is -1 and timeoutMs() shortens the wait instead.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The time limit runs from the start of the command, so time spent in the queue does not
    // count.
    m_running.push_back({pid, pidfd, Clock::now() + m_limit, std::move(job.image), std::move(job.id)});
}

void NgCommands::addPollFds(std::vector<pollfd>& fds) const {
    for (const Running& r : m_running)
        if (r.pidfd >= 0) fds.push_back({r.pidfd, POLLIN, 0});
}

// How long poll may sleep before check() has something to do; -1, no limit, when nothing runs.
// With deadlines 2500 ms and 9000 ms away and a descriptor for both commands it is 2500, but if
// one has no descriptor it is 100.
int NgCommands::timeoutMs() const {
    if (m_running.empty()) return -1;
    Clock::time_point first = Clock::time_point::max();
    bool timer = false;
    for (const Running& r : m_running) {
        // A stopped command's deadline is already past. Counting it would make the wait 0 and keep
        // the caller's loop spinning until the command is collected.
        if (!r.stopped) first = std::min(first, r.deadline);
        timer |= r.pidfd < 0 || r.stopped;
    }
    // Rounded up, because a remainder of 0.4 ms cut to 0 would wake the caller again and again
    // just before the deadline.
    long long wait = first == Clock::time_point::max()
                         ? kCheckMs
                         : std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    if (timer) wait = std::min<long long>(wait, kCheckMs);
    return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
}

// Asks after every running command, whichever descriptor woke the caller, so it may be called at
// any time and as often as wanted.
void NgCommands::check() {
    const Clock::time_point now = Clock::now();
    for (auto r = m_running.begin(); r != m_running.end();) {
        int status = 0;
        const pid_t done = ::waitpid(r->pid, &status, WNOHANG);
        if (done == 0) {
            // A command over its time is killed once and stays in the list, still taking up its
            // place, until a later check() collects it. One that has ended by itself is not
            // counted as late, even if its deadline has passed.
            if (!r->stopped && now >= r->deadline) {
                // The group, and the command itself should it have left it. Not yet reaped,
                // so neither number can belong to another process.
                ::kill(-r->pid, SIGKILL);
                ::kill(r->pid, SIGKILL);
                r->stopped = true;
            }
            ++r;
            continue;
        }
        // This must be tested first: a command killed for its time would otherwise be reported as
        // ended by SIGKILL.
        if (r->stopped) tell(r->image, "did not end within " + seconds(m_limit) + " and was stopped");
        else if (done < 0) tell(r->image, std::string("lost: ") + std::strerror(errno));
        else if (WIFSIGNALED(status)) tell(r->image, "ended by " + signalText(WTERMSIG(status)));
        else if (WEXITSTATUS(status) != 0) tell(r->image, "exit status " + std::to_string(WEXITSTATUS(status)));
        if (r->pidfd >= 0) ::close(r->pidfd);
        // Taken out before the entry is erased, so that ended() is called when the command is no
        // longer in the list.
        const std::string id = std::move(r->id);
        r = m_running.erase(r);
        ended(id);
    }
    // A start that fails takes no place, so the loop goes straight on to the next waiting job.
    while (m_running.size() < kRunning && !m_waiting.empty()) {
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(std::move(job));
    }
}

// Keeps the commands going until the caller's idle() is true. The first check() collects those
// that have already ended, so that no waiting is announced when none is left.
void finishNgCommands(NgCommands& commands, const StopSignals& signals, std::ostream& err,
                      const std::function<void()>& check, const std::function<bool()>& idle) {
    check();
    if (idle()) return;
    // Remembered from before the wait: if a stop was already asked for, that same request must not
    // end the wait at once, so the signals are then neither polled nor tested here.
    const bool stopAsked = signals.requested();
    err << "zeprin-cli: waiting for the --on-ng commands still running"
        << (stopAsked ? " (a second signal leaves them)" : " (SIGINT or SIGTERM leaves them)") << "\n";
    while (!idle()) {
        // Built anew each round, because check() closes the descriptors of ended commands and
        // starts others with new ones.
        std::vector<pollfd> fds;
        if (!stopAsked) fds.push_back({signals.fd(), POLLIN, 0});
        commands.addPollFds(fds);
        const int n = ::poll(fds.data(), fds.size(), commands.timeoutMs());
        // An interrupted poll is no failure: the round goes on to look for a stop request and to
        // check the commands.
        if (n < 0 && errno != EINTR) break;
        if (!stopAsked && signals.requested()) {
            err << "zeprin-cli: --on-ng commands left running\n";
            return;
        }
        check();
    }
}

}  // namespace zeprin::internal
