// A progress line on a terminal while a batch runs: images done of all, images per second
// and the time left, redrawn in place at most ten times a second. Off, it writes nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace zeprin::internal {

// True when err is the process's standard error and that is a terminal.
bool isTerminal(const std::ostream& err);

class Progress {
public:
    Progress(std::ostream& err, std::size_t total, bool enabled);
    ~Progress();  // leaves the terminal line empty
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t done);
    // Clears the line, so that other output to the same terminal starts on an empty line;
    // the next update draws it again.
    void hide();

    // The line's text for done of total after elapsed seconds (no carriage return).
    static std::string text(std::size_t done, std::size_t total, double elapsed);

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& m_err;
    std::size_t m_total;
    bool m_enabled;
    bool m_shown = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastDraw{};
};

}  // namespace zeprin::internal
