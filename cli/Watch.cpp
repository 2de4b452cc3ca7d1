#include "cli/Watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include "cli/AppendLog.h"
#include "cli/ImageFiles.h"
#include "cli/LogRead.h"
#include "cli/Progress.h"
#include "cli/StopSignals.h"
#include "platform/AtomicFile.h"

namespace zeprin::internal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a file must stay unchanged after its last event before it is read. Writers that
// close and reopen a file between chunks do it far quicker than this.
constexpr auto kSettle = std::chrono::milliseconds(250);

// What stat says of a file: a file whose state is unchanged over the settling time is taken
// as complete, and a file measured in this state is not measured again.
struct FileState {
    bool exists = false;
    off_t size = 0;
    long long mtimeNs = 0;
    ino_t inode = 0;
    dev_t device = 0;
    bool operator==(const FileState&) const = default;
};

FileState look(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {true, st.st_size, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ino, st.st_dev};
}

// A folder as one comparable path, however it was spelt ("dir", "./dir/", "/abs/dir").
std::string folderKey(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::absolute(folder.empty() ? fs::path(".") : folder, ec).lexically_normal();
    if (p.has_filename() == false && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p.string();
}

class Watcher {
public:
    Watcher(const WatchOptions& o, std::ostream& out, std::ostream& err)
        : m_o(o), m_out(out), m_err(err), m_folderKey(folderKey(o.folder)) {}
    ~Watcher() {
        if (m_inotify >= 0) ::close(m_inotify);
    }

    int run();

private:
    struct Pending {
        std::uint64_t seq;
        Clock::time_point due;
        FileState seen;
        // seen was read and was cut short: unless it changes, its error row is due at giveUp.
        bool cutShort = false;
        Clock::time_point giveUp{};
    };

    int openOutput();
    bool startWatching();
    void scan(bool startup);
    void arrived(const std::string& name, Clock::time_point now);
    bool readEvents();
    void processDue();
    void report(ImageResult result);
    bool emit(const std::string& text);
    int timeoutMs() const;
    std::string pathOf(const std::string& name) const { return joinPath(m_o.folder, name); }
    int status() const { return m_failed ? 1 : m_ng ? 3 : 0; }

    const WatchOptions& m_o;
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_folderKey;
    std::unique_ptr<ResultFormatter> m_formatter;
    std::unique_ptr<AppendLog> m_log;
    std::string m_lineEndFirst;  // put before the first result when the log ends mid-line
    ImageMeasurer m_measurer;
    StopSignals m_signals;
    int m_inotify = -1;

    std::map<std::string, Pending> m_pending;
    std::map<std::string, FileState> m_measured;  // this run's images, as they were measured
    std::set<std::string> m_inLog;                // names the log held at the start
    std::uint64_t m_seq = 0;
    std::size_t m_count = 0;
    bool m_failed = false;
    bool m_ng = false;
    bool m_stop = false;
};

int Watcher::openOutput() {
    LogContents log;
    if (!m_o.output.empty()) {
        std::error_code ec;
        if (fs::exists(m_o.output, ec)) {
            std::string why;
            if (!readLog(m_o.output, log, why)) {
                m_err << "zeprin-cli: " << m_o.output << ": cannot continue this log: " << why << "\n";
                return 1;
            }
            // Their images are not known to be measured, so they will be again.
            if (log.unreadable)
                m_err << "zeprin-cli: " << m_o.output << ": " << log.unreadable
                      << (log.unreadable == 1 ? " line is" : " lines are") << " no result (the first: "
                      << log.firstUnreadable << ")\n";
        }
    }
    OutputFormat format = m_o.format ? *m_o.format : m_o.output.empty() ? OutputFormat::Plain : OutputFormat::Json;
    if (!m_o.format && !log.blank) format = log.format;
    if (!log.blank && format != log.format) {
        m_err << "zeprin-cli: " << m_o.output << " is a " << (log.format == OutputFormat::Csv ? "CSV" : "JSON Lines")
              << " log: give " << (log.format == OutputFormat::Csv ? "--csv" : "--json") << " or another log\n";
        return 2;
    }
    // A CSV log written before results had their warning column goes on in its own columns.
    const bool warningColumn = format != OutputFormat::Csv || log.blank ||
                               std::find(log.columns.begin(), log.columns.end(), "warning") != log.columns.end();
    m_formatter = std::make_unique<ResultFormatter>(format, m_o.tolerance.has_value(), m_o.setup.precise, warningColumn);
    if (format == OutputFormat::Csv && !log.blank && log.columns != m_formatter->columns()) {
        m_err << "zeprin-cli: " << m_o.output << ": the log's columns are not this run's"
              << (m_o.tolerance ? " (it has no judgement column)" : " (it has a judgement column: give --tolerance)")
              << "; give another log\n";
        return 2;
    }
    for (const LogEntry& e : log.entries) {
        const fs::path image(e.image);
        if (folderKey(image.parent_path()) == m_folderKey) m_inLog.insert(image.filename().string());
    }
    if (!log.endsWithLineEnd) m_lineEndFirst = format == OutputFormat::Csv ? "\r\n" : "\n";

    if (!m_o.output.empty()) {
        m_log = std::make_unique<AppendLog>(m_o.output);
        if (!m_log->open()) {
            m_err << "zeprin-cli: " << m_o.output << ": cannot open the log: " << m_log->error() << "\n";
            return 1;
        }
    }
    if (log.blank && !emit(m_formatter->header())) return 1;
    if (!m_inLog.empty() && isTerminal(m_err))
        m_err << "zeprin-cli: " << m_inLog.size() << " images already in " << m_o.output << " are not measured again\n";
    return 0;
}

bool Watcher::startWatching() {
    std::error_code ec;
    if (!fs::is_directory(m_o.folder, ec)) {
        m_err << "zeprin-cli: " << m_o.folder << ": not a folder\n";
        return false;
    }
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF |
                          IN_ONLYDIR;
    if (m_inotify < 0 || ::inotify_add_watch(m_inotify, m_o.folder.c_str(), mask) < 0) {
        m_err << "zeprin-cli: " << m_o.folder << ": cannot watch the folder: " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

// Images that are already there: those the watch was started or restarted on, or all of
// them again when the system's event queue overflowed.
void Watcher::scan(bool startup) {
    struct Found {
        std::string name;
        FileState state;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (fs::directory_iterator it(m_o.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isImageFileName(name) || m_pending.count(name)) continue;
        const FileState state = look(pathOf(name));
        if (!state.exists || (startup && m_inLog.count(name))) continue;
        if (auto m = m_measured.find(name); m != m_measured.end() && m->second == state) continue;
        found.push_back({name, state});
    }
    if (ec) {
        m_err << "zeprin-cli: " << m_o.folder << ": cannot read the folder: " << ec.message() << "\n";
        m_failed = true;
    }
    // Their arrival is when they were last written.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.state.mtimeNs != b.state.mtimeNs ? a.state.mtimeNs < b.state.mtimeNs : a.name < b.name;
    });
    const Clock::time_point due = Clock::now() + kSettle;
    for (const Found& f : found) m_pending[f.name] = {m_seq++, due, f.state};
}

void Watcher::arrived(const std::string& name, Clock::time_point now) {
    if (auto p = m_pending.find(name); p != m_pending.end()) {
        p->second.due = now + kSettle;
        return;
    }
    const FileState state = look(pathOf(name));
    // Closed after writing, but not written: the same file as measured.
    if (auto m = m_measured.find(name); m != m_measured.end() && state.exists && m->second == state) return;
    m_pending[name] = {m_seq++, now + kSettle, state};
}

// False when the folder is gone and the watch must end.
bool Watcher::readEvents() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return true;
        }
        const Clock::time_point now = Clock::now();
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                scan(false);
                continue;
            }
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                m_err << "zeprin-cli: " << m_o.folder << ": the watched folder is gone\n";
                m_failed = true;
                return false;
            }
            if (ev->len == 0) continue;
            const std::string name(ev->name);
            if (!isImageFileName(name)) continue;
            if (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                arrived(name, now);
            } else if (ev->mask & IN_MODIFY) {
                if (auto p = m_pending.find(name); p != m_pending.end()) p->second.due = now + kSettle;
            } else if (ev->mask & IN_MOVED_FROM) {
                // Renamed: it arrives under its new name, if that is in this folder.
                m_pending.erase(name);
            }
        }
    }
}

int Watcher::timeoutMs() const {
    if (m_pending.empty()) return -1;
    Clock::time_point first = Clock::time_point::max();
    for (const auto& [name, p] : m_pending) first = std::min(first, p.due);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
}

void Watcher::processDue() {
    for (;;) {
        if (m_stop || m_signals.requested()) return;
        const Clock::time_point now = Clock::now();
        auto next = m_pending.end();
        for (auto p = m_pending.begin(); p != m_pending.end(); ++p)
            if (p->second.due <= now && (next == m_pending.end() || p->second.seq < next->second.seq)) next = p;
        if (next == m_pending.end()) return;
        const std::string name = next->first;
        Pending& p = next->second;
        const FileState state = look(pathOf(name));
        if (state.exists && state != p.seen) {
            p.seen = state;
            p.due = now + kSettle;
            p.cutShort = false;
            continue;
        }
        // An event without a change does not bring a cut-short picture's error forward.
        if (p.cutShort && state.exists && now < p.giveUp) {
            p.due = p.giveUp;
            continue;
        }
        const Pending taken = p;
        m_pending.erase(next);
        if (state.exists) m_measured[name] = state;
        ImageResult r = m_measurer.measure(pathOf(name));  // a file that vanished gives its error row
        if (r.cutShort && !taken.cutShort && state.exists && m_o.settleMax.count() > 0) {
            // Still being written, most likely: read again once it has grown and settled.
            const Clock::time_point read = Clock::now();
            m_pending[name] = {taken.seq, read + m_o.settleMax, state, true, read + m_o.settleMax};
            continue;
        }
        report(std::move(r));
    }
}

void Watcher::report(ImageResult r) {
    if (m_o.tolerance) judge(r, *m_o.tolerance);
    ++m_count;
    if (!r.measured()) {
        m_failed = true;
        m_err << "zeprin-cli: " << failureLine(r) << "\n";
    } else if (!r.note.empty()) {
        m_failed = true;
        m_err << "zeprin-cli: " << r.image << ": " << r.note << "\n";
    }
    if (!r.warning.empty()) {
        m_failed = true;
        m_err << warningLines(r);
    }
    if (r.judgement == "NG") m_ng = true;
    if (!emit(m_formatter->record(r))) m_stop = true;
}

bool Watcher::emit(const std::string& text) {
    if (text.empty()) return true;
    const std::string whole = m_lineEndFirst + text;
    if (!m_log) {
        m_out << whole << std::flush;
        m_lineEndFirst.clear();
        return true;
    }
    if (!m_log->append(whole)) {
        m_err << "zeprin-cli: " << m_log->path() << ": cannot write the log: " << m_log->error()
              << "; the watch stops, every result before this one is in the log\n";
        m_failed = true;
        return false;
    }
    m_lineEndFirst.clear();
    return true;
}

int Watcher::run() {
    if (const int bad = openOutput()) return bad;
    const ImageMeasurer::Prepared prepared = m_measurer.prepare(m_o.setup, m_err);
    if (!prepared.ready) return 1;
    m_failed = prepared.reported;
    if (!startWatching()) return 1;
    if (isTerminal(m_err)) m_err << "zeprin-cli: watching " << m_o.folder << " (Ctrl-C ends the watch)\n";
    scan(true);
    while (!m_stop && !m_signals.requested()) {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_signals.fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, timeoutMs());
        if (n < 0 && errno != EINTR) {
            m_err << "zeprin-cli: cannot wait for files: " << std::strerror(errno) << "\n";
            m_failed = true;
            break;
        }
        if (m_signals.requested()) break;
        if (n > 0 && (fds[0].revents & POLLIN) && !readEvents()) break;
        processDue();
    }
    if (m_signals.requested())
        m_err << "zeprin-cli: watch ended by " << m_signals.signalName() << " after " << m_count << " images\n";
    return status();
}

}  // namespace

int watchFolder(const WatchOptions& options, std::ostream& out, std::ostream& err) {
    return Watcher(options, out, err).run();
}

}  // namespace zeprin::internal
