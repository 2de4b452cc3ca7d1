// The one place where the command line measures a picture: one image file in, one result out
// (the values under their JSON keys, or why there are none). Everything around it (folders,
// formats, tolerances, the watched folder, statistics) sees only this record.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ImageResult.h"

namespace zeprin {
class Image;
}

namespace zeprin::internal {

// A search window: W × H pixels from (X, Y), plane coordinates (the library's Window; the
// picture plug-in includes this header without the library's).
struct RoiWindow {
    int x = 0, y = 0, width = 0, height = 0;
};

// A search window as --roi1 and --roi2 give it: four whole numbers X,Y,W,H, W and H of 1 or
// more; nothing otherwise.
std::optional<RoiWindow> parseWindow(const std::string& text);

struct MeasureSetup {
    std::string params;                  // parameter list file, or empty
    std::vector<std::string> templates;  // empty, or the two template paths
    std::string diag;                    // folder for the diagnostic tables, or empty
    bool precise = false;                // the precise mode, its centres and reference points
    std::optional<double> minScore;      // a template scoring lower is refused
    std::optional<double> warnScore;     // a template scoring lower is flagged (0: none); else the library's default
    std::optional<RoiWindow> roi1, roi2;  // search windows
    bool keepImage = false;              // each image is kept for its overlay
};

struct OverlayPicture;

class ImageMeasurer {
public:
    ImageMeasurer();
    ~ImageMeasurer();
    ImageMeasurer(const ImageMeasurer&) = delete;
    ImageMeasurer& operator=(const ImageMeasurer&) = delete;

    // Reads the parameters and the templates' offsets. Problems go to err as
    // "zeprin-cli: ..." lines. Returns false when nothing can be measured; imageError then
    // says what every image's result carries, or is empty when the run ends without rows.
    // reported: something was told on err although measuring can go on (exit status 1).
    struct Prepared {
        bool ready = false;
        bool reported = false;
        std::string imageError;
    };
    Prepared prepare(const MeasureSetup& setup, std::ostream& err);

    // The result carries the time it was finished.
    ImageResult measure(const std::string& path);
    // The same for a picture already in memory (a camera's frame), named name in the result.
    ImageResult measure(const std::string& name, const Image& image);

    // Draws the last measured image's result into a picture (see Pictures.h).
    bool writeOverlay(const std::string& path, std::string& why);

private:
    ImageResult measureImage(const std::string& path, const Image* given);

    struct State;
    std::unique_ptr<State> m_state;
};

// Both templates' reference points, as the template setting computes them before its
// confirmation dialog: both templates read first, then each one's offset. messages holds what
// the desktop would have shown, in its order; ok is false when an offset is missing.
struct Offsets {
    bool ok = false;
    double Tx1 = 0, Ty1 = 0, Tx2 = 0, Ty2 = 0;
    double uTx1 = 0, uTy1 = 0, uTx2 = 0, uTy2 = 0;  // the precise reference points' uncertainties
    std::vector<std::string> messages;
};
Offsets computeOffsets(const std::string& t1, const std::string& t2, const std::string& diag, bool precise);

// Makes sure the folder for the diagnostic tables exists; false with a message on err.
bool prepareDiagnosticFolder(const std::string& diag, std::ostream& err);

// A failed image's line on standard error: the image and why, the image named once (the
// messages about the image's own file name it themselves).
std::string failureLine(const ImageResult& result);

// A doubtful result's warning on standard error: each line "zeprin-cli: IMAGE: line".
std::string warningLines(const ImageResult& result);

// The messages one per line.
std::string joinLines(const std::vector<std::string>& messages);

}  // namespace zeprin::internal
