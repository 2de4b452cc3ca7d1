// Where a long run's results go (watch, live): standard output, or a log that is continued.
// A log already there sets the format and the columns, a last line cut short is ended before
// the first new result, and every result is appended whole and made durable (AppendLog).
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/AppendLog.h"
#include "cli/LogRead.h"
#include "formats/ResultFormat.h"

namespace zeprin::internal {

class ResultLog {
public:
    // path empty: the results go to out. run names the run in the message when writing fails
    // ("the watch stops").
    ResultLog(std::string path, std::string run, std::ostream& out, std::ostream& err)
        : m_path(std::move(path)), m_run(std::move(run)), m_out(out), m_err(err) {}

    // Reads what the log holds and settles the format: the one given, else the log's, else
    // JSON Lines for a log and plain text for the screen. 0, or the exit status with the
    // message told: 1 when the log cannot be read, 2 when it is of another format than given.
    // tellUnreadable: lines that are no result are counted on err.
    int read(std::optional<OutputFormat> given, bool tellUnreadable);
    const LogContents& contents() const { return m_contents; }
    OutputFormat format() const { return m_format; }

    // Checks a CSV log's columns against the formatter's (2 when they differ, why added to
    // the message), opens the log and writes the header into a blank one (1 when it cannot).
    int open(const ResultFormatter& formatter, std::string_view columnsWhy = {});

    // Appends text (one or more whole lines) with one write and one flush; false when the log
    // cannot take it (none of it is in it then), with the message told unless tell is false,
    // and the run should stop.
    bool write(const std::string& text, bool tell = true);

private:
    std::string m_path;
    std::string m_run;
    std::ostream& m_out;
    std::ostream& m_err;
    LogContents m_contents;
    OutputFormat m_format = OutputFormat::Json;
    std::unique_ptr<AppendLog> m_log;
    std::string m_lineEndFirst;  // put before the first result when the log ends mid-line
};

}  // namespace zeprin::internal
