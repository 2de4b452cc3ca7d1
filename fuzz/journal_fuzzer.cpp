// The watch's journal on arbitrary bytes, as a restarted watch meets a journal cut short by a
// crash or written over by someone else. Besides the sanitizers' findings, a run stops when a
// reading breaks its rules: a row's line written back reads back as the same row; a journal
// opened against a log that holds its rows is rewritten into one that reads back as the same
// rows, with no line left unread, and opened once more it stays as it is.
#include <string>
#include <string_view>
#include <vector>

#include "cli/LogRead.h"
#include "cli/WatchJournal.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace zeprin::internal;

bool sameRow(const JournalRow& a, const JournalRow& b) {
    const bool content = a.content.has_value() == b.content.has_value() &&
                         (!a.content || (a.content->size == b.content->size &&
                                         a.content->mtimeNs == b.content->mtimeNs && a.content->hash == b.content->hash));
    return content && a.id == b.id && a.image == b.image && a.time == b.time && a.nth == b.nth &&
           a.measured == b.measured && a.alarm == b.alarm && a.dx2 == b.dx2 && a.dy2 == b.dy2 && a.movedTo == b.movedTo;
}

std::vector<std::string> lines(const std::vector<JournalRow>& rows) {
    std::vector<std::string> out;
    for (const JournalRow& r : rows) out.push_back(journalRowLine(r));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Each line alone, and a log that holds every row read.
    LogContents log;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const auto row = parseJournalRow(text.substr(at, end - at));
        at = end + 1;
        if (!row) continue;
        const auto again = parseJournalRow(journalRowLine(*row));
        FUZZ_CHECK(again && sameRow(*row, *again));
        LogEntry e;
        e.image = row->image;
        e.time = row->time;
        log.entries.push_back(e);
    }

    const std::string path = zeprin::internal::fuzz::writeInput("log.journal", data, size);
    std::string why;
    WatchJournal first(path);
    if (!first.open(log, why)) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    const std::vector<std::string> kept = lines(first.rows());
    WatchJournal second(path);
    FUZZ_CHECK(second.open(log, why));
    FUZZ_CHECK(second.existed() && second.unreadable() == 0);
    FUZZ_CHECK(lines(second.rows()) == kept);
    for (std::size_t i = 0; i < first.rows().size(); ++i) FUZZ_CHECK(sameRow(first.rows()[i], second.rows()[i]));
    return 0;
}
