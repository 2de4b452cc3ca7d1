// zeprin-cli live: every frame a camera delivers measured as it comes, its result written as a
// watch writes an image's (the same keys and columns), with the camera's "frame" id,
// "timestamp" (ns), the frames "skipped" before it and those that arrived "incomplete" before
// it. The newest frame is measured; frames that arrive meanwhile are passed over and counted,
// never queued. SIGINT or SIGTERM ends the run after the frame in hand. A camera that is lost
// is an error row and a message at once, and is opened again every second until it is back.
// With a software trigger, one frame is asked for at a time; with a trigger on a line, the
// frames come when the line tells; without, the camera's trigger mode is switched off.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/ImageMeasure.h"
#include "formats/ResultFormat.h"
#include "zeprin/camera.h"

namespace zeprin::internal {

struct LiveOptions {
    MeasureSetup setup;
    std::optional<Tolerance> tolerance;
    std::optional<OutputFormat> format;  // none given: the log's own, else JSON Lines (plain on standard output)
    std::string output;                  // the log appended to, or empty for standard output
    std::string camera;                  // its id, as "cameras" lists it
    std::uint64_t frames = 0;            // results to write, 0 for no end
    std::optional<double> exposure;      // µs
    std::optional<double> gain;          // dB
    std::string pixelFormat;             // empty: the camera's own
    std::string trigger;                 // the trigger source, "Software" or "Line1"; empty: trigger mode off
    bool fake = false;                   // Aravis's simulated camera may be chosen
    std::vector<std::string> onNg;       // the command for each NG frame, its words
    std::chrono::milliseconds onNgLimit{std::chrono::seconds(60)};
    std::string saveNg;                  // the folder each NG frame is written into, or empty
    std::uint64_t saveNgMax = 1000;      // the NG frames that folder may hold
};

// Where frames come from: the camera, or frames made in memory.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The newest frame, waiting at most timeout; nullopt when none came. CameraLost when the
    // camera was found lost (once for each loss).
    virtual std::optional<Frame> next(std::chrono::milliseconds timeout) = 0;
    // Frames that arrived broken and were not measured, in all.
    virtual std::uint64_t incompleteFrames() const = 0;
    // False while the camera is lost.
    virtual bool connected() const { return true; }
    // Why no frame can come although the camera is there, or empty.
    virtual std::string trouble() const { return {}; }
};

// Measures the source's frames; returns the exit status as watch does: 0 all measured (and
// OK), 1 anything failed or was reported (a lost camera too, and --frames N not reached),
// 2 a log that cannot serve, 3 NG without a failure.
int runLive(const LiveOptions& options, FrameSource& source, std::ostream& out, std::ostream& err);

}  // namespace zeprin::internal
