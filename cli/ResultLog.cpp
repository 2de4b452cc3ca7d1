/*
 * Continues a log or fills standard output, in steps that need their order: read learns what the
 * log holds and settles the format, open checks the columns and opens the file, and write then
 * appends. What read found stays in m_contents and m_format, which open relies on.
 */
#include "cli/ResultLog.h"

#include <filesystem>
#include <ostream>

namespace zeprin::internal {

int ResultLog::read(std::optional<OutputFormat> given, bool tellUnreadable) {
    // A reference, so the checks below see what readLog fills in.
    const LogContents& log = m_contents;
    if (!m_path.empty()) {
        std::error_code ec;
        if (std::filesystem::exists(m_path, ec)) {
            std::string why;
            if (!readLog(m_path, m_contents, why)) {
                m_err << "zeprin-cli: " << m_path << ": cannot continue this log: " << why << "\n";
                return 1;
            }
            if (tellUnreadable && log.unreadable)
                m_err << "zeprin-cli: " << m_path << ": " << log.unreadable
                      << (log.unreadable == 1 ? " line is" : " lines are") << " no result (the first: "
                      << log.firstUnreadable << ")\n";
        }
    }
    m_format = given ? *given : m_path.empty() ? OutputFormat::Plain : OutputFormat::Json;
    if (!given && !log.blank) m_format = log.format;
    // Only a given format can differ here, as without one the line above took the log's: CSV given
    // for a JSON Lines log ends with 2.
    if (!log.blank && m_format != log.format) {
        m_err << "zeprin-cli: " << m_path << " is a " << (log.format == OutputFormat::Csv ? "CSV" : "JSON Lines")
              << " log: give " << (log.format == OutputFormat::Csv ? "--csv" : "--json") << " or another log\n";
        return 2;
    }
    return 0;
}

int ResultLog::open(const ResultFormatter& formatter, std::string_view columnsWhy) {
    const LogContents& log = m_contents;
    // CSV values are told apart by their place alone, so other columns would put them under the
    // wrong heads.
    if (m_format == OutputFormat::Csv && !log.blank && log.columns != formatter.columns()) {
        m_err << "zeprin-cli: " << m_path << ": the log's columns are not this run's" << columnsWhy
              << "; give another log\n";
        return 2;
    }
    // Nothing is written yet: the line end goes out in front of the next text, in the same append.
    if (!log.endsWithLineEnd) m_lineEndFirst = m_format == OutputFormat::Csv ? "\r\n" : "\n";
    if (!m_path.empty()) {
        m_log = std::make_unique<AppendLog>(m_path);
        if (!m_log->open()) {
            m_err << "zeprin-cli: " << m_path << ": cannot open the log: " << m_log->error() << "\n";
            return 1;
        }
    }
    if (log.blank && !write(formatter.header())) return 1;
    return 0;
}

bool ResultLog::write(const std::string& text, bool tell) {
    if (text.empty()) return true;
    const std::string whole = m_lineEndFirst + text;
    if (!m_log) {
        m_out << whole << std::flush;
        m_lineEndFirst.clear();
        return true;
    }
    if (!m_log->append(whole)) {
        if (!tell) return false;
        m_err << "zeprin-cli: " << m_log->path() << ": cannot write the log: " << m_log->error() << "; " << m_run
              << " stops, every result before this one is in the log\n";
        return false;
    }
    // Dropped only after the append succeeded, so that a repeated write still ends the cut line
    // first.
    m_lineEndFirst.clear();
    return true;
}

}  // namespace zeprin::internal
