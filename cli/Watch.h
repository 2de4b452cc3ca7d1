// The watched folder: every image that appears in a folder is measured once it is complete
// (closed after writing or moved in, and its size and time unchanged over a short settling
// time), in order of arrival, and its result written at once. An image that reads as cut
// short is read again each time it grows and settles, and gets its error row only once it has
// stayed unchanged for settleMax after such a reading. Images already in the log are not
// measured again after a restart; SIGINT or SIGTERM ends the watch between two images.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/ImageMeasure.h"
#include "cli/ResultFormat.h"

namespace zeprin::internal {

struct WatchOptions {
    MeasureSetup setup;
    std::optional<Tolerance> tolerance;
    std::optional<OutputFormat> format;  // none given: the log's own, else JSON Lines (plain on standard output)
    std::string output;                  // the log appended to, or empty for standard output
    std::string folder;
    // How long an image that reads as cut short may stay unchanged before that is its result.
    std::chrono::milliseconds settleMax{10000};
};

// Returns the exit status: 0 when every image was measured (and OK), 1 when anything failed
// or the log could not be written (the watch then stops), 3 for NG without a failure.
int watchFolder(const WatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zeprin::internal
