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

namespace zeprin {

class CImageProc;
class CliPrompts;

struct ResultValue {
    const char* key;
    double value;
    bool integer;  // written as a whole number ("%d") rather than in the shortest double form
};

struct ImageResult {
    std::string image;             // the path as given or found
    std::string error;             // why the image was not measured; empty when it was
    std::vector<ResultValue> values;  // in the order of resultKeys(); empty on error
    // With the precise mode: the standard uncertainties, in the order of uncertaintyKeys().
    std::vector<ResultValue> uncertainty;
    std::string note;              // measured, but something was reported (a table not written)
    std::string judgement;         // "OK", "NG", or empty without a tolerance or on error

    bool measured() const { return error.empty(); }
    // The value under key; NaN when absent.
    double value(std::string_view key) const;
};

// The keys of a measured image after "image", in output order.
const std::vector<const char*>& resultKeys();
// The keys of the precise mode's "uncertainty" object.
const std::vector<const char*>& uncertaintyKeys();

struct MeasureSetup {
    std::string params;                  // parameter list file, or empty
    std::vector<std::string> templates;  // empty, or the two template paths
    std::string diag;                    // folder for the diagnostic tables, or empty
    bool precise = false;                // the precise mode, its centres and reference points
    std::optional<double> minScore;      // a template scoring lower is refused
};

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

    ImageResult measure(const std::string& path);

    // Draws the last measured image's result into a picture (see Overlay.h).
    bool writeOverlay(const std::string& path, std::string& why);

private:
    // Pictures the record cannot hold (other formats and depths, larger sizes) go to the engine
    // library; what the record holds is measured by the record, as the desktop measures it.
    ImageResult measureWithEngine(const std::string& path);

    struct Engine;
    std::unique_ptr<CliPrompts> m_prompts;
    std::unique_ptr<CImageProc> m_rec;
    std::unique_ptr<Engine> m_engine;
    bool m_lastByRecord = false;
    bool m_precise = false;
    std::optional<double> m_minScore;
};

// True when the file is a 24-bit, uncompressed, bottom-up bitmap within maxWidth × maxHeight
// by its headers: one the record measures. Anything else is left to the engine library.
bool recordTakes(const std::string& path, int maxWidth, int maxHeight);

// Why a measurement whose template n scores below the --min-score is refused (the engine
// library's words).
std::string scoreBelow(int n, double score, double minScore);

// Shared with the offsets command, which works on the record too.
// Prepares the record's diagnostic output; false with a message on err when the folder is unusable.
bool setUpDiagnostics(CImageProc& rec, const std::string& diag, std::ostream& err);
// Reads both templates and computes their offsets, as the template setting does before its
// confirmation dialog: through the record for the bitmaps it holds, through the engine library
// for any other picture, and for every picture in the precise mode. False when a template
// cannot be read or is refused; the reasons are then among the prompts' messages.
bool computeOffsets(CImageProc& rec, const std::string& t1, const std::string& t2, bool precise = false);

}  // namespace zeprin
