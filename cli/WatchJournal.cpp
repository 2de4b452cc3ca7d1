/*
 * Keeps a file of JSON lines of three kinds: a row, the end of a row's alarm, and the place a
 * row's picture went. Opening reads what an earlier run left, joins the later lines to their rows
 * by id, drops rows the log does not hold, replaces the file with the rest and then opens the one
 * descriptor that appending and reading back share. So open must have succeeded before anything is
 * added or read. Row lines are flushed to disk, the other two kinds are not. Hashing a picture
 * stands apart and supplies the identity a row carries.
 */
#include "cli/WatchJournal.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include "cli/AppendLog.h"
#include "formats/Json.h"
#include "formats/ResultFormat.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

namespace zeprin::internal {
namespace {

// Nanoseconds in one integer, so that two times compare in one step; 64 bits reach to the year
// 2262.
long long mtimeOf(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

template <typename T>
bool numberIn(std::string_view text, T& value) {
    // The number must fill the text: "12" passes, "12x" stops at the x and fails, and an overflow
    // fails through ec. On failure value may already have been changed.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string hex(const XXH128_hash_t& h) {
    // The canonical form has a fixed byte order, so the same content gives the same text on every
    // machine. Its 16 bytes make the 32 digits parseJournalRow insists on.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, h);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : canonical.digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Every text goes into the journal as textOfBytes writes a name, so that whatever bytes a log
// held (a time, a name) come back from the journal as they were and still match the log.
void addText(JsonObject& j, const char* key, std::string_view bytes) { j.addString(key, textOfBytes(bytes)); }

// The bytes of a member that is a string, or nothing.
std::optional<std::string> stringMember(const std::vector<JsonMember>& members, std::string_view key) {
    // A member with the right key but another kind is passed over, which is why the journal writes
    // its numbers as strings too.
    for (const JsonMember& m : members)
        if (m.key == key && m.kind == JsonMember::Kind::String) return bytesOfText(m.text);
    return std::nullopt;
}

// A journal line's kind and what it holds: a row, a row's alarm ended, or a row's picture
// moved.
struct JournalLine {
    std::optional<JournalRow> row;
    std::string done;
    std::string movedId, movedTo;
};

std::optional<JournalLine> parseLine(std::string_view line) {
    std::vector<JsonMember> members;
    if (!parseJsonObject(line, members)) return std::nullopt;
    JournalLine parsed;
    // The two short kinds are tried first; a row's line has neither of their keys, though it may
    // have "to".
    if (const auto id = stringMember(members, "done")) {
        parsed.done = *id;
        return parsed;
    }
    if (const auto id = stringMember(members, "moved")) {
        const auto to = stringMember(members, "to");
        if (!to) return std::nullopt;
        parsed.movedId = *id;
        parsed.movedTo = *to;
        return parsed;
    }
    parsed.row = parseJournalRow(line);
    if (!parsed.row) return std::nullopt;
    return parsed;
}

// Where a row stands in a log: its image with its time, or with its count of earlier rows
// where the log writes no time.
std::string keyOf(const std::string& image, const std::string& time, std::uint64_t nth) {
    // The letter keeps a count from ever matching a time: the third row of a.png is a.png, a zero
    // byte and "n2" without times, or "t" and its time with them.
    return image + '\0' + (time.empty() ? "n" + std::to_string(nth) : "t" + time);
}

}  // namespace

std::optional<ContentId> identifyFile(const std::string& path, bool& changed) {
    // Stays false when the file cannot be opened or read, so the caller can tell that from a file
    // still being written.
    changed = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat before {}, after {};
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    // Each test runs only if those before it held; a directory or device is refused before
    // anything is read.
    bool ok = state && ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && XXH3_128bits_reset(state.get()) == XXH_OK;
    static constexpr std::size_t kChunk = 1 << 18;
    std::unique_ptr<char[]> buffer(ok ? new char[kChunk] : nullptr);
    std::uint64_t size = 0;
    while (ok) {
        const ssize_t n = ::read(fd, buffer.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the end of the file and leaves ok true; a negative count is a read error.
            ok = n == 0;
            break;
        }
        size += static_cast<std::uint64_t>(n);
        ok = XXH3_128bits_update(state.get(), buffer.get(), static_cast<std::size_t>(n)) == XXH_OK;
    }
    ok = ok && ::fstat(fd, &after) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    // The byte count is compared as well: if both stats say 1000 bytes but 900 were read, the hash
    // does not belong to the file.
    if (after.st_size != before.st_size || mtimeOf(after) != mtimeOf(before) ||
        size != static_cast<std::uint64_t>(after.st_size)) {
        changed = true;
        return std::nullopt;
    }
    return ContentId{size, mtimeOf(after), hex(XXH3_128bits_digest(state.get()))};
}

std::string journalRowLine(const JournalRow& row) {
    // Optional members are left out when they have nothing to say, and the reader takes their
    // absence as the default. The fields done and offset are not written: one comes from a line of
    // its own, the other from the line's position.
    JsonObject j;
    addText(j, "row", row.id);
    addText(j, "image", row.image);
    addText(j, "time", row.time);
    j.addString("nth", std::to_string(row.nth));
    if (!row.measured) j.addString("failed", "1");
    if (row.content) {
        j.addString("size", std::to_string(row.content->size));
        j.addString("mtime", std::to_string(row.content->mtimeNs));
        addText(j, "xxh3", row.content->hash);
    }
    if (!row.alarm.empty()) {
        addText(j, "alarm", row.alarm);
        addText(j, "dx2", row.dx2);
        addText(j, "dy2", row.dy2);
    }
    if (!row.movedTo.empty()) addText(j, "to", row.movedTo);
    return j.str() + "\n";
}

std::optional<JournalRow> parseJournalRow(std::string_view line) {
    std::vector<JsonMember> members;
    if (!parseJsonObject(line, members)) return std::nullopt;
    const auto id = stringMember(members, "row"), image = stringMember(members, "image"),
               time = stringMember(members, "time"), nth = stringMember(members, "nth");
    JournalRow row;
    if (!id || !image || !time || !nth || !numberIn(*nth, row.nth)) return std::nullopt;
    row.id = *id;
    row.image = *image;
    row.time = *time;
    row.measured = !stringMember(members, "failed");
    const auto size = stringMember(members, "size"), mtime = stringMember(members, "mtime"),
               hash = stringMember(members, "xxh3");
    // An identity needs all three members, else the row has none. With all three there, a bad
    // number or a hash of another length rejects the whole line.
    if (size && mtime && hash) {
        ContentId c{0, 0, *hash};
        if (!numberIn(*size, c.size) || !numberIn(*mtime, c.mtimeNs) || c.hash.size() != 32) return std::nullopt;
        row.content = std::move(c);
    }
    if (const auto alarm = stringMember(members, "alarm")) {
        row.alarm = *alarm;
        const auto dx2 = stringMember(members, "dx2"), dy2 = stringMember(members, "dy2");
        row.dx2 = dx2 ? *dx2 : "";
        row.dy2 = dy2 ? *dy2 : "";
    }
    if (const auto to = stringMember(members, "to")) row.movedTo = *to;
    return row;
}

WatchJournal::~WatchJournal() {
    if (m_fd >= 0) ::close(m_fd);
}

bool WatchJournal::open(const LogContents& log, std::string& why) {
    std::error_code ec;
    m_existed = std::filesystem::exists(m_path, ec);
    std::vector<JournalRow> rows;
    std::set<std::string> done;
    std::map<std::string, std::string> moved;
    if (m_existed) {
        std::vector<std::uint8_t> bytes;
        if (!readWholeFile(m_path, bytes, why, std::uint64_t{1} << 32)) return false;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            // A last line without its newline is still tried; if it was cut short it fails to
            // parse and is only counted.
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(at, end - at);
            at = end + 1;
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
            auto parsed = parseLine(line);
            if (!parsed) ++m_unreadable;
            else if (parsed->row) rows.push_back(std::move(*parsed->row));
            else if (!parsed->done.empty()) done.insert(parsed->done);
            else moved[parsed->movedId] = parsed->movedTo;
        }
    }
    // The rows the log holds, and of them each image's latest.
    std::set<std::string> inLog;
    std::map<std::string, std::uint64_t> counts;
    // Numbers each image's rows in log order: entries A, B, A get 0, 0 and 1. This must agree with
    // the nth given when the row was journalled.
    for (const LogEntry& e : log.entries) inLog.insert(keyOf(e.image, e.time, counts[e.image]++));
    auto holds = [&](const JournalRow& r) {
        // The second key is for a row journalled with a time whose log has no times.
        return inLog.count(keyOf(r.image, r.time, r.nth)) || (!r.time.empty() && inLog.count(keyOf(r.image, "", r.nth)));
    };
    std::map<std::string, std::size_t> latest;
    std::vector<bool> present(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        present[i] = holds(rows[i]);
        // Later lines overwrite earlier ones, so the last row that reached the log wins.
        if (present[i]) latest[rows[i].image] = i;
    }
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        JournalRow& r = rows[i];
        r.done = r.alarm.empty() || done.count(r.id);
        // With three rows of one image in the log and only the first one's alarm unfinished, the
        // first and third stay.
        if (!present[i] || (latest[r.image] != i && r.done)) continue;
        if (r.done) {
            // Kept for its picture's identity alone.
            r.alarm.clear();
            r.dx2.clear();
            r.dy2.clear();
        } else if (const auto m = moved.find(r.id); m != moved.end()) {
            // The move goes into the row's own line, because the separate moved lines are not
            // carried over.
            r.movedTo = m->second;
        }
        // Taken before the line is added: after a first line of 120 bytes the second starts at
        // 120.
        r.offset = text.size();
        text += journalRowLine(r);
        m_rows.push_back(std::move(r));
    }
    AtomicFile file(m_path);
    if (!file.open()) {
        why = file.error();
        return false;
    }
    file.write(text);
    if (!file.commit()) {
        why = file.error();
        return false;
    }
    // Opened after the replacement, so that it refers to the new file. Reading is allowed too, for
    // rowAt.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (m_fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool WatchJournal::append(std::string_view text, bool flush) {
    // A line cut short would spoil the next one: appendWhole cuts it back off.
    const int err = m_fd < 0 ? EBADF : appendWhole(m_fd, text, flush ? Flush::Data : Flush::None);
    if (!err) return true;
    m_error = std::strerror(err);
    return false;
}

std::optional<std::uint64_t> WatchJournal::addRow(const JournalRow& row) {
    const auto at = addRows({row});
    if (!at) return std::nullopt;
    return at->front();
}

std::optional<std::vector<std::uint64_t>> WatchJournal::addRows(const std::vector<JournalRow>& rows) {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        m_error = std::strerror(m_fd < 0 ? EBADF : errno);
        return std::nullopt;
    }
    std::vector<std::uint64_t> offsets;
    std::string text;
    for (const JournalRow& row : rows) {
        // Offsets are worked out before writing: with 500 bytes in the file, lines of 120 and 130
        // bytes start at 500 and 620. This needs the journal to have no other writer meanwhile.
        offsets.push_back(static_cast<std::uint64_t>(st.st_size) + text.size());
        text += journalRowLine(row);
    }
    if (!append(text, true)) return std::nullopt;
    return offsets;
}

bool WatchJournal::addDone(const std::string& id) {
    JsonObject j;
    addText(j, "done", id);
    return append(j.str() + "\n", false);
}

bool WatchJournal::addMoved(const std::string& id, const std::string& to) {
    JsonObject j;
    addText(j, "moved", id);
    addText(j, "to", to);
    return append(j.str() + "\n", false);
}

std::optional<JournalRow> WatchJournal::rowAt(std::uint64_t offset) {
    std::string line;
    char buffer[4096];
    for (;;) {
        // Reads at a given position, leaving the descriptor's own alone; a line longer than the
        // buffer continues after what has been gathered.
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, static_cast<off_t>(offset + line.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        const std::size_t end = got.find('\n');
        line.append(got.substr(0, end));
        if (end != std::string_view::npos) break;
    }
    // After a read error or past the end the line does not parse and nothing is returned. Later
    // done or moved lines are not consulted here.
    auto row = parseJournalRow(line);
    if (row) row->offset = offset;
    return row;
}

}  // namespace zeprin::internal
