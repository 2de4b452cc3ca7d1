// The watched folder: every image that appears in a folder (and, when recursive, in its
// subfolders) is measured once it is complete (closed after writing or moved in, and its size
// and time unchanged over a short settling time), in order of arrival, and its result written
// at once. An image that reads as cut short is read again each time it grows and settles, and
// gets its error row only once it has stayed unchanged for settleMax after such a reading.
// Once its result is in the log, an image may be moved into a folder for measured or for
// failed images, and an NG one raises the operator's command. Images already in the log are
// not measured again after a restart; SIGINT or SIGTERM ends the watch between two groups of
// images, the rows of a group measured being written first.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/ImageMeasure.h"
#include "formats/ResultFormat.h"

namespace zeprin::internal {

struct WatchOptions {
    MeasureSetup setup;
    std::optional<Tolerance> tolerance;
    std::optional<OutputFormat> format;  // none given: the log's own, else JSON Lines (plain on standard output)
    std::string output;                  // the log appended to, or empty for standard output
    std::string folder;
    // How long an image that reads as cut short may stay unchanged before that is its result.
    std::chrono::milliseconds settleMax{10000};
    bool recursive = false;  // subfolders too, those made later among them
    // Where an image goes once its result is in the log: measured ones to done, failed ones to
    // failed (under their names relative to the folder); empty leaves them where they are.
    std::string done, failed;
    std::vector<std::string> onNg;  // the command run for each NG image, as words; or none
    std::chrono::milliseconds onNgLimit{60000};  // after which a command is stopped
    // Pictures due together are measured as a group of at most this many (or as many as about
    // a tenth of a second of measuring takes), and the group's rows are then written with one
    // flush of the journal and one of the log. 1 writes every row on its own.
    std::size_t groupMax = 32;
};

// Returns the exit status: 0 when every image was measured (and OK), 1 when anything failed
// (an image, a move, an NG command) or the log could not be written (the watch then stops),
// 2 for a log or folder that cannot serve, 3 for NG without a failure.
int watchFolder(const WatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zeprin::internal
