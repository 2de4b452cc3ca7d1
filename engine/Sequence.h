// The measurement sequence, once for every caller: the checks of the pictures and parameters,
// the coarse, medium and fine passes of template 1 and then of template 2, the sub-pixel
// centres, the displacement, the match scores and, in the precise mode, the refinement. The
// caller owns the grids and hears of each pass as it ends (for its table) through a sink; the
// record and the public API's workspace differ only in their sinks.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/Failure.h"
#include "engine/Passes.h"
#include "engine/Planes.h"

namespace zeprin::internal {

class SearchWorkspace;

// A rectangle of the image in plane coordinates: columns x to x + width - 1, rows y to
// y + height - 1.
struct SearchWindow {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
};

struct SequenceParameters {
    double Tx1 = 0, Ty1 = 0, Tx2 = 0, Ty2 = 0;
    double Kx = 1, Ky = 1, Ox = 0, Oy = 0;
    int Sp = 4, Sp2 = 2;
    // The offsets' standard uncertainties where known; the precise mode's figures include them.
    double uTx1 = 0, uTy1 = 0, uTx2 = 0, uTy2 = 0;
};

struct SequenceOptions {
    // Refine the centres by the model fit; a pass that finds nothing then does not end the
    // measurement (the template is searched again over the whole image).
    bool precise = false;
    // Score each template's fine best by its normalised correlation (the precise mode always
    // scores its own start).
    bool scores = false;
    // A template whose score is lower is refused; checked once both templates are measured.
    std::optional<double> minScore;
    // Each template's search window, if any: the coarse pass tries only the lattice positions
    // of the whole image's lattice whose template lies in the window (taken within the image),
    // and the medium and fine passes refine around its best as they do in the whole search, so
    // the result is the whole search's wherever that one's coarse best lies in the window. A
    // window without such a position is refused (WindowCannotHoldTemplate); the precise mode
    // takes no mark that it found again outside the window.
    std::optional<SearchWindow> window[2];
};

// One template's best positions (coarse in lattice indices, medium and fine in pixels), its
// reference point in the image and its score.
struct TemplateBests {
    std::int32_t Mxmax = 0, Mymax = 0, Mxmax_2 = 0, Mymax_2 = 0, Mxmax_3 = 0, Mymax_3 = 0;
    double Xc = 0, Yc = 0;
    double score = 0;
};

struct Uncertainties {
    double Xc1 = 0, Yc1 = 0, Xc2 = 0, Yc2 = 0, X = 0, Y = 0, DX2 = 0, DY2 = 0;
};

// What the sequence updates. A pass that finds nothing leaves its fields as they came in, so a
// caller that starts from its previous results keeps them where the sequence stopped.
struct SequenceResult {
    TemplateBests t[2];
    double X = 0, Y = 0, DX2 = 0, DY2 = 0;
    std::optional<Uncertainties> uncertainty;  // the precise mode's, when it completed
};

class SequenceSink {
public:
    virtual ~SequenceSink() = default;
    // Where the pass of template n scores candidate (i, j) of xs × ys; the fine pass's grid must
    // also hold the cells one beyond each end of both ranges. A null grid keeps no scores (only
    // the coarse pass may be given one).
    virtual GridView grid(int n, Pass pass, const AxisRange& xs, const AxisRange& ys) = 0;
    // A pass that found its best, with the results so far: the moment for its table.
    virtual void passed(int n, Pass pass, const SequenceResult& r, const AxisRange& xs, const AxisRange& ys,
                        const GridView& grid) = 0;
};

// The parameters' pitches alone, checked before any picture is read.
std::optional<Failure> checkPitches(int Sp, int Sp2);

// The pictures' sizes: none empty, neither template larger than the image.
std::optional<Failure> checkPictures(const PlaneView& image, const PlaneView& t1, const PlaneView& t2);

// The coarse lattice of template n (a template of tpW × tpH) in an image of imgW × imgH: the
// whole image's, or a window's part of it; the failure when the window holds none of it.
std::optional<Failure> coarseRanges(int n, int imgW, int imgH, int tpW, int tpH, int Sp,
                                    const std::optional<SearchWindow>& window, AxisRange& xs, AxisRange& ys);

// Measures both templates in the image. Nothing when the measurement completed; the failure
// otherwise. Memory that cannot be had throws std::bad_alloc, with r as far as it got.
std::optional<Failure> measureSequence(SearchWorkspace& ws, const PlaneView& image, const PlaneView& t1,
                                       const PlaneView& t2, const SequenceParameters& p, const SequenceOptions& options,
                                       SequenceSink& sink, SequenceResult& r);

// The precise mode's refinement of both centres from the passes' fine bests in r (a template
// whose passes found nothing, passed false, is searched again over the whole image): r's
// centres, displacement, scores and uncertainties replaced. The failure when a template was
// not found, or (given both templates' search windows) was found again only outside its
// window; r then left as it was.
std::optional<Failure> refineCentres(SearchWorkspace& ws, const PlaneView& image, const PlaneView& t1,
                                     const PlaneView& t2, const bool passed[2], const SequenceParameters& p,
                                     SequenceResult& r, const std::optional<SearchWindow>* windows = nullptr);

}  // namespace zeprin::internal
