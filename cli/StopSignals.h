// SIGINT and SIGTERM as a request to stop between two images: while an object of this class
// lives, either signal writes a byte into a pipe that a poll can wait on, and nothing else
// happens in the handler. A second signal ends the program the usual way, for an operator
// who does not want to wait for the image in hand. SIGXFSZ is ignored meanwhile, so a file
// size limit fails a write instead of ending the program in the middle of a line.
#pragma once

namespace zeprin::internal {

class StopSignals {
public:
    StopSignals();   // installs the handlers (one object at a time)
    ~StopSignals();  // restores the previous handlers
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop was asked for; -1 when no pipe could be made.
    int fd() const { return m_read; }
    // True once a stop was asked for.
    bool requested() const;
    // The signal's name ("SIGINT", "SIGTERM"), or "" before one arrived.
    const char* signalName() const;

private:
    int m_read = -1;
    int m_write = -1;
    bool m_installed = false;
};

}  // namespace zeprin::internal
