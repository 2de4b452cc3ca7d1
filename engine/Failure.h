// Why a measurement, a template offset or a picture could not be had: a kind and the values
// its message needs. The texts, one per language, are in the message catalogue
// (formats/Messages.h); the engine itself never words a failure.
#pragma once

#include <cstdint>
#include <string>

namespace zeprin::internal {

enum class FailureKind {
    PitchBelowOne,            // pitch (0 coarse Sp, 1 medium Sp2), value
    EmptyPicture,             // n
    TemplateLargerThanImage,  // n, the sizes
    TemplateNotFound,         // n, pass: no position of the pass scored above 0
    TemplateNotFoundPrecise,  // n, detail: the precise fit found no place that matches
    ScoreBelowMinimum,        // n, score, minScore
    NoUsableLines,            // n: every row or column of the template is near-white or black
    TemplateNotLoaded,        // n: no template to compute an offset from
    TemplateNumber,           // n: neither 1 nor 2
    OutOfMemory,              // the sizes, where known
    FileUnreadable,           // n, path, detail: the file could not be read
    PictureRefused,           // n, path, detail: the file was read but holds no usable picture
    NoTemplatePath,           // n
    DiagnosticFolder,         // path, detail
    NotAParameterFile,        // path
    ParameterFileRefused,     // path, detail
    WindowCannotHoldTemplate,  // n, the window as given, value Sp, the sizes: no coarse position in it
};

enum class Pass { Coarse, Medium, Fine };

struct Failure {
    FailureKind kind{};
    // 0 the image, 1 or 2 a template (for PitchBelowOne: 0 Sp, 1 Sp2).
    int n = 0;
    Pass pass = Pass::Coarse;
    std::int64_t value = 0;  // a pitch as given
    // Sizes: template (w, h) and image (w, h); OutOfMemory gives the image in imageW, imageH.
    std::int64_t tpW = 0, tpH = 0, imageW = 0, imageH = 0;
    // A search window as given (plane coordinates).
    std::int64_t windowX = 0, windowY = 0, windowW = 0, windowH = 0;
    double score = 0, minScore = 0;
    std::string path;
    std::string detail;  // a reason from below (a file's, a fit's), in the words it came with

    static Failure of(FailureKind kind, int n = 0) {
        Failure f;
        f.kind = kind;
        f.n = n;
        return f;
    }
};

}  // namespace zeprin::internal
