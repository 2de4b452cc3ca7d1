#include "cli/Watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include "cli/FileMove.h"
#include "cli/ImageFiles.h"
#include "cli/LogRead.h"
#include "cli/NgCommand.h"
#include "cli/Progress.h"
#include "cli/ResultLog.h"
#include "cli/StopSignals.h"
#include "cli/WatchJournal.h"
#include "formats/Timestamp.h"
#include "platform/AtomicFile.h"
#include "platform/CNumber.h"

namespace zeprin::internal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a file must stay unchanged after its last event before it is read. Writers that
// close and reopen a file between chunks do it far quicker than this.
constexpr auto kSettle = std::chrono::milliseconds(250);
// How long a group of pictures due together may go on measuring before its rows are written:
// the first picture's row waits for the last one's measuring.
constexpr auto kGroupTime = std::chrono::milliseconds(100);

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

// A folder's identity, for telling whether two names are one folder.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> folderId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

// The name of an image in the log relative to the watched folder (key), or "" when it lies
// elsewhere.
std::string nameInFolder(const std::string& image, const std::string& key) {
    const fs::path path(image);
    const std::string parent = folderKey(path.parent_path());
    const std::string file = path.filename().string();
    if (parent == key) return file;
    const std::string prefix = key.back() == '/' ? key : key + "/";
    if (parent.compare(0, prefix.size(), prefix) == 0) return parent.substr(prefix.size()) + "/" + file;
    return {};
}

// This run's part of the rows' ids: 64 random bits, so that no two runs share one.
std::string newRunId() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != sizeof bits)
        bits = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(::getpid()) << 40);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

bool within(const std::string& name, const std::string& folder) {
    return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 && name[folder.size()] == '/';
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
    // What a name held when its latest row was written, from the journal and this run: a
    // picture with the same content is not measured again. A name the log has but m_known
    // does not is known by its name alone (a log begun without a journal).
    struct Known {
        std::optional<ContentId> content;  // none when it could not be read
        bool measured = true;
        std::string rowId;
    };

    int openOutput();
    int openJournal();
    void raiseUnfinished();
    int prepareMoves();
    bool startWatching();
    void watchTree(const std::string& folder);
    void unwatchTree(const std::string& folder);
    void scan(bool startup, const std::string& folder = {});
    void listImages(const std::string& folder, std::vector<std::string>& names);
    bool outFolder(const std::string& path) const;
    void arrived(const std::string& name, Clock::time_point now);
    bool readEvents();
    // A picture measured whose row is not written yet.
    struct Measured {
        ImageResult result;
        std::string name;
        std::optional<ContentId> content;
    };
    void processDue();
    bool measureNext(std::vector<Measured>& group);
    void writeGroup(std::vector<Measured>& group);
    std::string moveAway(const std::string& name, bool measured);
    bool sameAsKnown(const std::string& name, const FileState& state, const Known& known) const;
    void moveKnown(const std::string& name, const Known& known);
    void raiseNg(const ImageResult& result, const std::string& where, const std::string& id);
    void raiseDeferred();
    void checkCommands();
    bool commandsIdle() const { return m_commands->idle() && m_deferred.empty(); }
    void finishCommands();
    int timeoutMs() const;
    std::string pathOf(const std::string& name) const { return joinPath(m_o.folder, name); }
    int status() const { return m_failed || (m_commands && m_commands->failed()) ? 1 : m_ng ? 3 : 0; }

    const WatchOptions& m_o;
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_folderKey;
    std::unique_ptr<ResultFormatter> m_formatter;
    std::unique_ptr<ResultFormatter> m_ngFormatter;  // the NG command's JSON
    std::unique_ptr<NgCommands> m_commands;
    ResultLog m_results{m_o.output, "the watch", m_out, m_err};
    ImageMeasurer m_measurer;
    StopSignals m_signals;
    int m_inotify = -1;
    int m_top = -1;                                // the watched folder's watch
    std::map<int, std::string> m_folders;          // each watch's folder, relative ("" the top)
    std::vector<FolderId> m_outFolders;            // --done and --failed: never watched

    // Images by their names relative to the watched folder ("sub/x.bmp" when recursive).
    std::map<std::string, Pending> m_pending;
    std::map<std::string, FileState> m_measured;  // this run's images, as they were measured
    std::map<std::string, bool> m_inLog;          // names the log held at the start: measured?
    std::map<std::string, Known> m_known;
    std::unique_ptr<WatchJournal> m_journal;  // none when the results go to standard output
    std::map<std::string, std::uint64_t> m_rowsOf;  // each image's rows in the log
    std::string m_runId = newRunId();
    std::uint64_t m_rows = 0;
    // Alarms waiting in the journal for the command's queue to have room (their lines' offsets),
    // in order; where their pictures went, and which rows' alarms have not finished.
    std::deque<std::uint64_t> m_deferred;
    std::map<std::string, std::string> m_movedTo;
    std::set<std::string> m_unfinished;  // from the journal, at the start
    std::uint64_t m_seq = 0;
    std::size_t m_count = 0;
    bool m_failed = false;
    bool m_ng = false;
    bool m_stop = false;
    bool m_doneUnwritten = false;
};

int Watcher::openOutput() {
    // Images in a log that are no result are not known to be measured, so they will be again.
    if (const int bad = m_results.read(m_o.format, true)) return bad;
    const LogContents& log = m_results.contents();
    const OutputFormat format = m_results.format();
    // A CSV log begun before results had their time or warning column goes on in its own
    // columns.
    const bool judged = m_o.tolerance.has_value();
    auto logHas = [&](const char* column) {
        return format != OutputFormat::Csv || log.blank ||
               std::find(log.columns.begin(), log.columns.end(), column) != log.columns.end();
    };
    const bool timed = logHas("time"), warningColumn = logHas("warning");
    m_formatter = std::make_unique<ResultFormatter>(format, judged, m_o.setup.precise, timed, warningColumn);
    m_ngFormatter = std::make_unique<ResultFormatter>(OutputFormat::Json, judged, m_o.setup.precise);
    if (!timed && log.columns == m_formatter->columns())
        m_err << "zeprin-cli: " << m_o.output << " has no time column, so its new rows have none either"
              << " (a new log has the column)\n";
    for (const LogEntry& e : log.entries) {
        const std::string name = nameInFolder(e.image, m_folderKey);
        if (!name.empty()) m_inLog[name] = e.measured();
    }
    if (const int bad = m_results.open(*m_formatter, m_o.tolerance ? " (it has no judgement column)"
                                                                   : " (it has a judgement column: give --tolerance)"))
        return bad;
    if (!m_inLog.empty() && isTerminal(m_err))
        m_err << "zeprin-cli: " << m_inLog.size() << " images already in " << m_o.output << " are not measured again\n";
    return 0;
}

// The journal beside a log: the identities of the pictures its rows were measured from, and
// the alarms that had not finished when the watch last stopped. A log begun without one keeps
// its names, known by name alone; standard output has none.
int Watcher::openJournal() {
    if (m_o.output.empty()) return 0;
    const LogContents& log = m_results.contents();
    for (const LogEntry& e : log.entries) ++m_rowsOf[e.image];
    m_journal = std::make_unique<WatchJournal>(m_o.output + ".journal");
    std::string why;
    if (!m_journal->open(log, why)) {
        m_err << "zeprin-cli: " << m_journal->path() << ": cannot keep the watch's journal: " << why << "\n";
        return 1;
    }
    if (const std::size_t bad = m_journal->unreadable())
        m_err << "zeprin-cli: " << m_journal->path() << ": " << bad << (bad == 1 ? " line was" : " lines were")
              << " unreadable and left out\n";
    if (!m_journal->existed() && !m_inLog.empty())
        m_err << "zeprin-cli: " << m_o.output << " has no journal (" << m_journal->path() << " is begun now): the "
              << m_inLog.size() << (m_inLog.size() == 1 ? " picture" : " pictures")
              << " it names are known by their names alone, those measured from now on by their content\n";
    for (const JournalRow& r : m_journal->rows()) {
        if (!r.done) m_unfinished.insert(r.id);
        const std::string name = nameInFolder(r.image, m_folderKey);
        if (!name.empty()) m_known[name] = {r.content, r.measured, r.id};
    }
    return 0;
}

// The alarms that had not finished when the watch last stopped, raised again in their order
// under their rows' ids; without --on-ng they wait in the journal for a watch that has it.
void Watcher::raiseUnfinished() {
    if (m_unfinished.empty()) return;
    const std::size_t n = m_unfinished.size();
    if (!m_commands) {
        m_err << "zeprin-cli: " << n << (n == 1 ? " NG alarm" : " NG alarms") << " of " << m_o.output
              << " had not finished when the watch last stopped: give --on-ng to raise "
              << (n == 1 ? "it" : "them") << "\n";
        return;
    }
    m_err << "zeprin-cli: " << n << (n == 1 ? " NG alarm" : " NG alarms") << " of " << m_o.output
          << " had not finished when the watch last stopped: raised again\n";
    for (const JournalRow& r : m_journal->rows())
        if (!r.done) m_deferred.push_back(r.offset);
    raiseDeferred();
}

// The folders for moved images: made if missing, and never the watched folder itself.
int Watcher::prepareMoves() {
    const auto watched = folderId(m_o.folder);
    for (const auto& [option, folder] : {std::pair{"--done", &m_o.done}, std::pair{"--failed", &m_o.failed}}) {
        if (folder->empty()) continue;
        std::error_code ec;
        fs::create_directories(*folder, ec);
        const auto id = folderId(*folder);
        if (!id) {
            m_err << "zeprin-cli: " << *folder << ": cannot use the folder for " << option
                  << (ec ? ": " + ec.message() : std::string(": not a folder")) << "\n";
            return 1;
        }
        if (watched && *id == *watched) {
            m_err << "zeprin-cli: " << option << " " << *folder << " is the watched folder: give another one\n";
            return 2;
        }
        if (::access(folder->c_str(), W_OK | X_OK) != 0) {
            m_err << "zeprin-cli: " << *folder << ": cannot use the folder for " << option << ": "
                  << std::strerror(errno) << "\n";
            return 1;
        }
        m_outFolders.push_back(*id);
    }
    return 0;
}

bool Watcher::startWatching() {
    std::error_code ec;
    if (!fs::is_directory(m_o.folder, ec)) {
        m_err << "zeprin-cli: " << m_o.folder << ": not a folder\n";
        return false;
    }
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        m_err << "zeprin-cli: " << m_o.folder << ": cannot watch the folder: " << std::strerror(errno) << "\n";
        return false;
    }
    watchTree("");
    if (m_top < 0) return false;
    return true;
}

// Watches a folder (relative to the watched one) and, when recursive, its subfolders: not
// hidden ones, not linked ones (a link back up would never end), not the folders images are
// moved to.
void Watcher::watchTree(const std::string& folder) {
    const std::string path = folder.empty() ? m_o.folder : pathOf(folder);
    if (!folder.empty() && (!folderId(path) || outFolder(path))) return;
    uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (m_o.recursive) mask |= IN_CREATE;
    if (!folder.empty()) mask |= IN_DONT_FOLLOW;
    const int wd = ::inotify_add_watch(m_inotify, path.c_str(), mask);
    if (wd < 0) {
        m_err << "zeprin-cli: " << path << ": cannot watch the folder: " << std::strerror(errno) << "\n";
        m_failed = true;
        return;
    }
    if (folder.empty()) m_top = wd;
    m_folders[wd] = folder;
    if (!m_o.recursive) return;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeEc;
        if (name[0] != '.' && it->is_directory(typeEc) && !it->is_symlink(typeEc))
            watchTree(folder.empty() ? name : folder + "/" + name);
    }
}

// A folder moved away: its watches go, and so do its images that were waiting.
void Watcher::unwatchTree(const std::string& folder) {
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (it->first != m_top && (it->second == folder || within(it->second, folder))) {
            ::inotify_rm_watch(m_inotify, it->first);
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(m_pending, [&](const auto& p) { return within(p.first, folder); });
}

// Images that are already there: those the watch was started or restarted on, those of a
// folder that was made or moved in, or all of them again when the system's event queue
// overflowed. At the start, images the log has are moved where they belong, if anywhere.
void Watcher::scan(bool startup, const std::string& folder) {
    struct Found {
        std::string name;
        FileState state;
    };
    std::vector<Found> found;
    std::vector<std::string> names;
    listImages(folder, names);
    for (const std::string& name : names) {
        if (m_pending.count(name)) continue;
        const FileState state = look(pathOf(name));
        if (!state.exists) continue;
        if (startup) {
            if (const auto known = m_known.find(name); known != m_known.end()) {
                if (sameAsKnown(name, state, known->second)) {
                    moveKnown(name, known->second);
                    continue;
                }
            } else if (const auto logged = m_inLog.find(name); logged != m_inLog.end()) {
                moveAway(name, logged->second);
                continue;
            }
        }
        if (auto m = m_measured.find(name); m != m_measured.end() && m->second == state) continue;
        found.push_back({name, state});
    }
    // Their arrival is when they were last written.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.state.mtimeNs != b.state.mtimeNs ? a.state.mtimeNs < b.state.mtimeNs : a.name < b.name;
    });
    const Clock::time_point due = Clock::now() + kSettle;
    for (const Found& f : found) m_pending[f.name] = {m_seq++, due, f.state};
}

// The images in a folder (relative to the watched one) by their relative names, and when
// recursive those of its subfolders that are watched.
void Watcher::listImages(const std::string& folder, std::vector<std::string>& names) {
    const std::string path = folder.empty() ? m_o.folder : pathOf(folder);
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        const std::string name = folder.empty() ? file : folder + "/" + file;
        std::error_code typeEc;
        if (it->is_directory(typeEc)) {
            if (m_o.recursive && file[0] != '.' && !it->is_symlink(typeEc) && !outFolder(pathOf(name)))
                listImages(name, names);
        } else if (isImageFileName(file)) {
            names.push_back(name);
        }
    }
    if (ec) {
        m_err << "zeprin-cli: " << path << ": cannot read the folder: " << ec.message() << "\n";
        m_failed = true;
    }
}

// True for the folders images are moved to, which are never watched.
bool Watcher::outFolder(const std::string& path) const {
    const auto id = folderId(path);
    return id && std::find(m_outFolders.begin(), m_outFolders.end(), *id) != m_outFolders.end();
}

void Watcher::arrived(const std::string& name, Clock::time_point now) {
    if (auto p = m_pending.find(name); p != m_pending.end()) {
        p->second.due = now + kSettle;
        return;
    }
    // Even a file whose size and time are as measured: a rewrite can keep both, and its content
    // tells.
    m_pending[name] = {m_seq++, now + kSettle, look(pathOf(name))};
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
                if (m_o.recursive) watchTree("");
                scan(false);
                continue;
            }
            const auto folder = m_folders.find(ev->wd);
            if (folder == m_folders.end()) continue;  // a folder no longer watched
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                if (ev->wd != m_top) {  // a subfolder: its parent tells where it went
                    if (ev->mask & IN_IGNORED) m_folders.erase(folder);
                    continue;
                }
                m_err << "zeprin-cli: " << m_o.folder << ": the watched folder is gone\n";
                m_failed = true;
                return false;
            }
            if (ev->len == 0) continue;
            const std::string name = folder->second.empty() ? std::string(ev->name) : folder->second + "/" + ev->name;
            if (ev->mask & IN_ISDIR) {
                if (!m_o.recursive || ev->name[0] == '.') continue;
                if (ev->mask & IN_MOVED_FROM) unwatchTree(name);
                if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // Images written before its watch was added are found by the scan.
                    watchTree(name);
                    scan(false, name);
                }
                continue;
            }
            if (!isImageFileName(ev->name)) continue;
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
    int wait = -1;
    if (!m_pending.empty()) {
        Clock::time_point first = Clock::time_point::max();
        for (const auto& [name, p] : m_pending) first = std::min(first, p.due);
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        wait = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
    }
    if (m_commands) {
        const int commands = m_commands->timeoutMs();
        if (commands >= 0 && (wait < 0 || commands < wait)) wait = commands;
    }
    return wait;
}

// Measures the pictures due, in order of arrival, a group at a time, and writes each group's
// rows together. A group ends when no picture is due, when it is full, when it has taken its
// time, or when a stop is asked for: what it holds is written first.
void Watcher::processDue() {
    const std::size_t most = std::max<std::size_t>(m_o.groupMax, 1);
    std::vector<Measured> group;
    for (;;) {
        if (m_stop || m_signals.requested()) return;
        const Clock::time_point start = Clock::now();
        while (group.size() < most && !m_signals.requested() && (group.empty() || Clock::now() - start < kGroupTime))
            if (!measureNext(group)) break;
        if (group.empty()) return;
        writeGroup(group);
        group.clear();
        if (m_commands) checkCommands();
    }
}

// Takes the picture due first: measured, it joins the group; one changed since it was seen
// settles again, and one measured already goes where its row put it. False when none is due.
bool Watcher::measureNext(std::vector<Measured>& group) {
    const Clock::time_point now = Clock::now();
    auto next = m_pending.end();
    for (auto p = m_pending.begin(); p != m_pending.end(); ++p)
        if (p->second.due <= now && (next == m_pending.end() || p->second.seq < next->second.seq)) next = p;
    if (next == m_pending.end()) return false;
    const std::string name = next->first;
    Pending& p = next->second;
    const FileState state = look(pathOf(name));
    if (state.exists && state != p.seen) {
        p.seen = state;
        p.due = now + kSettle;
        p.cutShort = false;
        return true;
    }
    // An event without a change does not bring a cut-short picture's error forward.
    if (p.cutShort && state.exists && now < p.giveUp) {
        p.due = p.giveUp;
        return true;
    }
    const Pending taken = p;
    m_pending.erase(next);
    std::optional<ContentId> content;
    if (state.exists) {
        bool changed = false;
        content = identifyFile(pathOf(name), changed);
        if (changed || (content && (content->size != static_cast<std::uint64_t>(state.size) ||
                                    content->mtimeNs != state.mtimeNs))) {
            // Written again while it was read: it settles first.
            m_pending[name] = {taken.seq, now + kSettle, look(pathOf(name))};
            return true;
        }
        m_measured[name] = state;
        const auto known = m_known.find(name);
        if (content && known != m_known.end() && known->second.content &&
            known->second.content->sameContent(*content)) {
            moveKnown(name, known->second);  // measured already: the same picture again
            return true;
        }
    }
    ImageResult r = m_measurer.measure(pathOf(name));  // a file that vanished gives its error row
    if (r.cutShort && !taken.cutShort && state.exists && m_o.settleMax.count() > 0) {
        // Still being written, most likely: read again once it has grown and settled.
        const Clock::time_point read = Clock::now();
        m_pending[name] = {taken.seq, read + m_o.settleMax, state, true, read + m_o.settleMax};
        return true;
    }
    group.push_back({std::move(r), name, std::move(content)});
    return true;
}

// A group's rows: their journal lines with one flush, then the rows with one flush, and only
// then, in order, each picture moved and its alarm raised. When the group does not go in whole
// (a full disk), its rows go in one at a time, as many as fit, as they would have one by one;
// the watch then stops, and the pictures whose rows are not in the log stay where they are.
void Watcher::writeGroup(std::vector<Measured>& group) {
    struct Row {
        std::string id;
        bool alarm = false;
        std::string text;  // the log's line
        std::uint64_t offset = 0;
    };
    std::vector<Row> rows;
    std::vector<JournalRow> lines;
    std::map<std::string, std::uint64_t> earlier;  // each image's rows before it in the group
    for (Measured& m : group) {
        ImageResult& r = m.result;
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
        Row row{m_runId + "-" + std::to_string(++m_rows), r.judgement == "NG" && m_commands, m_formatter->record(r)};
        if (m_journal) {
            // The picture's identity and the alarm due, on disk before the row is.
            JournalRow j;
            j.id = row.id;
            j.image = r.image;
            j.time = r.time == std::chrono::system_clock::time_point{} ? std::string() : isoTime(r.time);
            j.nth = m_rowsOf[r.image] + earlier[r.image]++;
            j.measured = r.measured();
            j.content = m.content;
            if (row.alarm) {
                j.alarm = m_ngFormatter->record(r);
                j.dx2 = formatShortest(r.value("DX2"));
                j.dy2 = formatShortest(r.value("DY2"));
            }
            lines.push_back(std::move(j));
        }
        rows.push_back(std::move(row));
    }

    // The journal's lines: the rows whose lines are on disk.
    std::size_t journalled = rows.size();
    if (m_journal) {
        journalled = 0;
        auto add = [&](std::size_t from, std::size_t to) {
            const auto at = m_journal->addRows({lines.begin() + from, lines.begin() + to});
            if (!at) return false;
            for (std::size_t i = from; i < to; ++i) rows[i].offset = (*at)[i - from];
            journalled = to;
            return true;
        };
        if (!add(0, rows.size()) && rows.size() > 1)
            while (journalled < rows.size() && add(journalled, journalled + 1)) {
            }
        if (journalled < rows.size()) {
            m_err << "zeprin-cli: " << m_journal->path() << ": cannot write the journal: " << m_journal->error()
                  << "; the watch stops, every result before this one is in the log\n";
            m_failed = m_stop = true;
        }
    }
    // The log's rows, of those journalled: the rows in the log.
    std::size_t logged = 0;
    auto text = [&](std::size_t from, std::size_t to) {
        std::string t;
        for (std::size_t i = from; i < to; ++i) t += rows[i].text;
        return t;
    };
    if (journalled > 0 && m_results.write(text(0, journalled), journalled == 1)) logged = journalled;
    if (logged < journalled && journalled > 1)
        while (logged < journalled && m_results.write(rows[logged].text)) ++logged;
    if (logged < journalled) m_failed = m_stop = true;

    // The results are on disk: the images may go, and their alarms be raised.
    for (std::size_t i = 0; i < logged; ++i) {
        const ImageResult& r = group[i].result;
        const std::string& name = group[i].name;
        const Row& row = rows[i];
        ++m_rowsOf[r.image];
        m_known[name] = {group[i].content, r.measured(), row.id};
        const std::string where = moveAway(name, r.measured());
        if (!row.alarm) continue;
        if (m_journal && where != pathOf(name)) m_journal->addMoved(row.id, where);
        if (m_journal && (!m_deferred.empty() || m_commands->full())) {
            // No room in the command's queue: the alarm waits in the journal, behind the others.
            m_deferred.push_back(row.offset);
            if (where != pathOf(name)) m_movedTo[row.id] = where;
            continue;
        }
        raiseNg(r, where, row.id);
    }
}

// True when the picture holds what the name held when its latest row was written.
bool Watcher::sameAsKnown(const std::string& name, const FileState& state, const Known& known) const {
    if (!known.content || known.content->size != static_cast<std::uint64_t>(state.size)) return false;
    bool changed = false;
    const auto now = identifyFile(pathOf(name), changed);
    return now && now->sameContent(*known.content);
}

// A picture measured already (the same content under the same name) goes where its row put
// it; an alarm of its row that has not finished is told where it went.
void Watcher::moveKnown(const std::string& name, const Known& known) {
    const std::string where = moveAway(name, known.measured);
    if (where == pathOf(name) || !m_unfinished.count(known.rowId)) return;
    m_movedTo[known.rowId] = where;
    if (m_journal) m_journal->addMoved(known.rowId, where);
}

// Moves an image whose result the log holds to --done or --failed; returns where it is then.
// An image written again since it was measured is left for its own measurement.
std::string Watcher::moveAway(const std::string& name, bool measured) {
    const std::string& to = measured ? m_o.done : m_o.failed;
    const std::string path = pathOf(name);
    if (to.empty()) return path;
    const auto m = m_measured.find(name);
    const FileState now = look(path);
    if (!now.exists || (m != m_measured.end() && m->second != now)) return path;
    std::string why;
    const auto moved = moveWithoutLoss(path, to, name, why);
    if (!moved) {
        m_err << "zeprin-cli: " << path << ": cannot move it to " << to << ": " << why << " (it stays where it is)\n";
        m_failed = true;
        return path;
    }
    if (m != m_measured.end()) m_measured.erase(m);
    return *moved;
}

void Watcher::raiseNg(const ImageResult& r, const std::string& where, const std::string& id) {
    std::vector<std::string> env = {"ZEPRIN_IMAGE=" + where, "ZEPRIN_JUDGEMENT=" + r.judgement,
                                    "ZEPRIN_DX2=" + formatShortest(r.value("DX2")),
                                    "ZEPRIN_DY2=" + formatShortest(r.value("DY2")), "ZEPRIN_TIME=" + isoTime(r.time),
                                    "ZEPRIN_ROW_ID=" + id};
    m_commands->run(r.image, m_ngFormatter->record(r), std::move(env), id);
}

// The alarms waiting in the journal, in their order, as long as the command's queue has room.
void Watcher::raiseDeferred() {
    while (m_commands && m_journal && !m_deferred.empty() && !m_commands->full()) {
        const std::uint64_t offset = m_deferred.front();
        m_deferred.pop_front();
        const auto row = m_journal->rowAt(offset);
        if (!row || row->alarm.empty()) {
            m_err << "zeprin-cli: " << m_journal->path() << ": cannot read back the NG alarm at byte " << offset
                  << "\n";
            m_failed = true;
            continue;
        }
        std::string where = row->movedTo.empty() ? row->image : row->movedTo;
        if (const auto moved = m_movedTo.find(row->id); moved != m_movedTo.end()) {
            where = moved->second;
            m_movedTo.erase(moved);
        }
        std::vector<std::string> env = {"ZEPRIN_IMAGE=" + where, "ZEPRIN_JUDGEMENT=NG", "ZEPRIN_DX2=" + row->dx2,
                                        "ZEPRIN_DY2=" + row->dy2, "ZEPRIN_TIME=" + row->time,
                                        "ZEPRIN_ROW_ID=" + row->id};
        m_commands->run(row->image, row->alarm, std::move(env), row->id);
    }
}

void Watcher::checkCommands() {
    m_commands->check();
    raiseDeferred();
}

void Watcher::finishCommands() {
    if (!m_commands) return;
    finishNgCommands(*m_commands, m_signals, m_err, [this] { checkCommands(); }, [this] { return commandsIdle(); });
}

int Watcher::run() {
    if (const int bad = openOutput()) return bad;
    if (const int bad = openJournal()) return bad;
    if (const int bad = prepareMoves()) return bad;
    const ImageMeasurer::Prepared prepared = m_measurer.prepare(m_o.setup, m_err);
    if (!prepared.ready) return 1;
    m_failed = prepared.reported;
    if (!startWatching()) return 1;
    if (!m_o.onNg.empty()) {
        m_commands = std::make_unique<NgCommands>(m_o.onNg, m_o.onNgLimit, m_err);
        // Once its command has ended, an alarm is not raised again after a restart.
        m_commands->onEnded([this](const std::string& id) {
            if (m_journal && !m_journal->addDone(id) && !m_doneUnwritten) {
                m_err << "zeprin-cli: " << m_journal->path() << ": cannot write the journal: "
                      << m_journal->error() << " (a restart raises the alarms since once more)\n";
                m_doneUnwritten = true;
            }
        });
    }
    if (isTerminal(m_err)) m_err << "zeprin-cli: watching " << m_o.folder << " (Ctrl-C ends the watch)\n";
    scan(true);
    raiseUnfinished();
    while (!m_stop && !m_signals.requested()) {
        std::vector<pollfd> fds = {{m_inotify, POLLIN, 0}, {m_signals.fd(), POLLIN, 0}};
        if (m_commands) m_commands->addPollFds(fds);
        const int n = ::poll(fds.data(), fds.size(), timeoutMs());
        if (n < 0 && errno != EINTR) {
            m_err << "zeprin-cli: cannot wait for files: " << std::strerror(errno) << "\n";
            m_failed = true;
            break;
        }
        if (m_signals.requested()) break;
        if (n > 0 && (fds[0].revents & POLLIN) && !readEvents()) break;
        if (m_commands) checkCommands();
        processDue();
    }
    if (m_signals.requested())
        m_err << "zeprin-cli: watch ended by " << m_signals.signalName() << " after " << m_count << " images\n";
    finishCommands();
    return status();
}

}  // namespace

int watchFolder(const WatchOptions& options, std::ostream& out, std::ostream& err) {
    return Watcher(options, out, err).run();
}

}  // namespace zeprin::internal
