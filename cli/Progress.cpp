/*
 * Keeps one terminal line up to date by returning to its start and writing over it. update draws
 * the line and hide erases it; m_shown ties the two together, so that hide writes nothing when no
 * line stands and a disabled object stays silent to its end.
 */
#include "cli/Progress.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace zeprin::internal {
namespace {

// Rounding comes before the split, so 59.6 gives "1:00" and not "0:60"; 3725 gives "1:02:05".
std::string clock(double seconds) {
    const long s = std::lround(seconds);
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

}  // namespace

bool isTerminal(const std::ostream& err) { return &err == &std::cerr && ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::ostream& err, std::size_t total, bool enabled)
    : m_err(err), m_total(total), m_enabled(enabled) {}

Progress::~Progress() { hide(); }

// 50 of 200 after 10 s is 5.0 images/s, and the 150 left at that rate give "0:30 left".
std::string Progress::text(std::size_t done, std::size_t total, double elapsed) {
    std::string s = std::to_string(done) + "/" + std::to_string(total) + " images";
    if (done == 0 || elapsed <= 0) return s;
    const double rate = static_cast<double>(done) / elapsed;
    char buf[64];
    std::snprintf(buf, sizeof buf, "  %.1f images/s", rate);
    s += buf;
    if (done < total) s += "  " + clock(static_cast<double>(total - done) / rate) + " left";
    return s;
}

void Progress::update(std::size_t done) {
    if (!m_enabled) return;
    const Clock::time_point now = Clock::now();
    // The first line, one after hide and the last (done == total) are drawn at once; the 100 ms
    // hold back only those between.
    if (m_shown && done < m_total && now - m_lastDraw < std::chrono::milliseconds(100)) return;
    m_lastDraw = now;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Erasing to the end of the line takes away what a longer line left.
    m_err << "\r" << text(done, m_total, elapsed) << "\x1b[K" << std::flush;
    m_shown = true;
}

void Progress::hide() {
    if (!m_shown) return;
    m_err << "\r\x1b[K" << std::flush;
    m_shown = false;
}

}  // namespace zeprin::internal
