// The result logs' reader on arbitrary bytes, as watch (restarting on its own log), stats and
// chart meet them. Besides the sanitizers' findings, a run stops when a reading breaks its
// rules: CSV rows written back field by field read back the same; a log is blank exactly when
// it holds nothing but blanks, a refused one says why; every result says where it stands, an
// image's name survives being written into a log again, a failed result has no value marked
// absent or wrong, a measured one never both; and the statistics of the results, with and
// without a tolerance, are written in every form. Then zeprin-cli stats reads the same bytes
// as a log file, with and without a period.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "cli/LogRead.h"
#include "cli/Stats.h"
#include "formats/ResultFormat.h"
#include "formats/Timestamp.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace zeprin;
using namespace zeprin::internal;

void csvRoundTrip(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    if (!parseCsv(text, rows)) return;  // a quote left open: nothing to write back
    // The reader takes one byte-order mark off, so a first field that starts with one keeps it
    // only behind another.
    std::string written(kUtf8Bom);
    for (const auto& row : rows) {
        FUZZ_CHECK(!row.empty());
        for (std::size_t f = 0; f < row.size(); ++f) written += (f ? "," : "") + csvField(row[f]);
        written += "\r\n";
    }
    std::vector<std::vector<std::string>> again;
    FUZZ_CHECK(parseCsv(written, again));
    FUZZ_CHECK(again == rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    csvRoundTrip(text);

    LogContents log;
    std::string why;
    const bool read = parseLog(text, log, why);
    std::string_view body = text;
    if (body.substr(0, kUtf8Bom.size()) == kUtf8Bom) body.remove_prefix(kUtf8Bom.size());
    FUZZ_CHECK(log.blank == (body.find_first_not_of(" \t\r\n") == std::string_view::npos));
    if (!read) {
        FUZZ_CHECK(!why.empty() && !log.blank && log.format == OutputFormat::Csv && log.entries.empty());
        return 0;
    }
    FUZZ_CHECK(log.format == OutputFormat::Json || log.format == OutputFormat::Csv);
    FUZZ_CHECK((log.unreadable == 0) == log.firstUnreadable.empty());
    if (log.blank) FUZZ_CHECK(log.entries.empty() && log.unreadable == 0);

    RunSummary summary, judged;
    judged.tolerance = Tolerance{5, 5};
    for (const LogEntry& e : log.entries) {
        FUZZ_CHECK(!e.at.empty());
        FUZZ_CHECK(bytesOfText(textOfBytes(e.image)) == e.image);
        for (int v = 0; v < 4; ++v) {
            const auto value = static_cast<LogValue>(v);
            if (!e.measured()) FUZZ_CHECK(!e.lacks(value) && e.wrongValue(value).empty());
            else FUZZ_CHECK(!(e.lacks(value) && !e.wrongValue(value).empty()));
        }
        (void)parseIsoTime(e.time);
        summary.add(e.measured(), e.judgement, e.dx2, e.dy2, e.x, e.y);
        judged.add(e.measured(), e.judgement, e.dx2, e.dy2, e.x, e.y);
    }
    FUZZ_CHECK(summary.count == log.entries.size());
    for (OutputFormat f : {OutputFormat::Plain, OutputFormat::Json, OutputFormat::Csv}) {
        FUZZ_CHECK(!summaryText(summary, f).empty());
        FUZZ_CHECK(!summaryText(judged, f).empty());
    }

    // The command that reads logs, on the same bytes as a file.
    const std::string path = fuzz::writeInput("log", data, size);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"stats", path}, {"stats", "--json", "--tolerance", "3,4", "--since", "2024-05-01",
                                                    "--until", "2030-01-01T00:00:00Z", path}}) {
        std::ostringstream out, err;
        const int status = runCli(args, out, err);
        FUZZ_CHECK(status == 0 || status == 1);
        FUZZ_CHECK(status == 0 || !err.str().empty());
    }
    return 0;
}
