#include "cli/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zeprin::internal {
namespace {

volatile std::sig_atomic_t g_signal = 0;
int g_pipe = -1;
struct sigaction g_previous[2];
struct sigaction g_previousFileSize;
constexpr int kSignals[2] = {SIGINT, SIGTERM};

extern "C" void onStopSignal(int sig) {
    const int saved = errno;
    g_signal = sig;
    const char byte = 1;
    // A full pipe already holds a wake-up: the lost byte is no loss.
    if (g_pipe >= 0 && ::write(g_pipe, &byte, 1) < 0) g_signal = sig;
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_read = fds[0];
    m_write = fds[1];
    g_signal = 0;
    g_pipe = m_write;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Restarted calls keep the measuring code free of EINTR; the pipe wakes the poll anyway.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
    // A file-size limit then fails the write that passes it, which is reported, instead of
    // ending the program in the middle of a line.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &g_previousFileSize);
    m_installed = true;
}

StopSignals::~StopSignals() {
    if (m_installed) {
        for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
        ::sigaction(SIGXFSZ, &g_previousFileSize, nullptr);
    }
    g_pipe = -1;
    if (m_read >= 0) ::close(m_read);
    if (m_write >= 0) ::close(m_write);
}

bool StopSignals::requested() const { return g_signal != 0; }

const char* StopSignals::signalName() const {
    switch (g_signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "";
    }
}

}  // namespace zeprin::internal
