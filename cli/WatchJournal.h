// The watch's journal, kept beside its log (LOG.journal): what the log's columns cannot say.
// For each row, written and flushed to disk before the row goes into the log: the row's own
// id, the picture's identity (its size, modification time and a hash of its content) and, for
// an NG row whose command is due, the command's input. After the command has ended, a line
// saying so. A watch restarted on its log learns from it which content each name had when it
// was measured, and which alarms had not finished; a line whose row never reached the log is
// dropped, so nothing is ever raised for a row that does not exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/LogRead.h"

namespace zeprin::internal {

// A picture's identity: a file written again with other bytes never shares its hash.
struct ContentId {
    std::uint64_t size = 0;
    long long mtimeNs = 0;
    std::string hash;  // XXH3 128-bit, 32 hexadecimal digits
    bool sameContent(const ContentId& other) const { return size == other.size && hash == other.hash; }
};

// Reads a file whole and hashes it. Nothing when it cannot be read, or when it changed while
// it was read (changed is then true).
std::optional<ContentId> identifyFile(const std::string& path, bool& changed);

struct JournalRow {
    std::string id;     // unique for every row, and the same when its alarm is raised again
    std::string image;  // as the log names it
    std::string time;   // as the log writes it
    // The rows the log held for this image before this one: for logs without a time column.
    std::uint64_t nth = 0;
    bool measured = true;               // false for an error row
    std::optional<ContentId> content;  // none when the picture could not be read
    // The NG command's input and values when one was due; alarm is empty when none was.
    std::string alarm, dx2, dy2;
    std::string movedTo;  // where the picture went, when that was journalled
    bool done = false;    // the command has ended
    std::uint64_t offset = 0;  // where its line starts in the journal
};

class WatchJournal {
public:
    explicit WatchJournal(std::string path) : m_path(std::move(path)) {}
    ~WatchJournal();
    WatchJournal(const WatchJournal&) = delete;
    WatchJournal& operator=(const WatchJournal&) = delete;

    // Reads the journal, when there is one, keeps of its rows those the log holds (matched on
    // the image and the time, or the image and its count of earlier rows where the log has no
    // times): each image's latest row and every row whose alarm has not finished. The journal
    // is then rewritten with only these (replacing it whole, or not at all) and opened for
    // appending. false with why when it cannot be read or written.
    bool open(const LogContents& log, std::string& why);

    bool existed() const { return m_existed; }
    std::size_t unreadable() const { return m_unreadable; }
    const std::vector<JournalRow>& rows() const { return m_rows; }
    const std::string& path() const { return m_path; }

    // Appends a row's line and flushes it to disk (fdatasync). The offset of its line, or
    // nothing with error() when it could not be written whole (nothing of it stays then).
    std::optional<std::uint64_t> addRow(const JournalRow& row);
    // The lines of several rows with one write and one flush: their offsets in order, or
    // nothing with error() when they could not be written whole (none of them stays then).
    std::optional<std::vector<std::uint64_t>> addRows(const std::vector<JournalRow>& rows);
    // Appends that a row's alarm has ended, or where its picture went. These are not flushed
    // at once: one lost with the power raises the alarm once more, or names where the picture
    // was.
    bool addDone(const std::string& id);
    bool addMoved(const std::string& id, const std::string& to);
    // The row whose line starts at offset.
    std::optional<JournalRow> rowAt(std::uint64_t offset);

    const std::string& error() const { return m_error; }

private:
    bool append(std::string_view text, bool flush);

    std::string m_path;
    int m_fd = -1;
    bool m_existed = false;
    std::size_t m_unreadable = 0;
    std::vector<JournalRow> m_rows;
    std::string m_error;
};

// The journal's line for a row, and a line read back (nothing when it is not a row's line).
std::string journalRowLine(const JournalRow& row);
std::optional<JournalRow> parseJournalRow(std::string_view line);

}  // namespace zeprin::internal
