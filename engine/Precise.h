// The precise mode's centres: the standard search's fine best is checked by its match score
// (where the score is low the mark may have been lost at the coarse pitch, and the template is
// searched again over the whole image at pitch 1), then the position is refined to a hundredth
// of a pixel by the model fit of PreciseFit.h, with its uncertainty.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Planes.h"

namespace zeprin::internal {

class SearchWorkspace;

struct PreciseOptions {
    // The fit at the fine best must explain at least this share of the image's variation there;
    // otherwise the mark may have been lost at the coarse pitch and the template is searched
    // again over the whole image. After that search a weaker fit still counts as found.
    double verifyExplained = 0.9;
    double foundExplained = 0.5;
    // Variance in square pixels of the pre-blur of the fit.
    double preBlur = 2.0;
};

struct PreciseCentre {
    bool found = false;
    std::string reason;  // why not found
    // The whole-pixel position the refinement started from, and its match score.
    std::int32_t x = 0, y = 0;
    double score = 0;
    bool searchedAgain = false;
    // Sub-pixel position of template pixel (0, 0) in the image, and its standard uncertainty.
    double posX = 0, posY = 0;
    double uX = 0, uY = 0;
    // What the fit found besides: the relative blur as a sigma (positive where the image is
    // the blurrier), gain and offset of the grey levels, the mark on white or a cut template.
    double blur = 0, gain = 0, offset = 0;
    bool onWhite = false;
    // The share of the image's variation under the template that the fit explains.
    double explained = 0;
};

// The precise centre of one template from the standard search's fine best (fineX, fineY).
PreciseCentre preciseCentre(SearchWorkspace& ws, const PlaneView& image, const PlaneView& tmpl, std::int32_t fineX,
                            std::int32_t fineY, const PreciseOptions& options = {});

// The template offsets and the conversion to micrometres, as the parameters give them.
struct PreciseParameters {
    double Tx1 = 0, Ty1 = 0, Tx2 = 0, Ty2 = 0;
    double Kx = 1, Ky = 1, Ox = 0, Oy = 0;
    // Standard uncertainties of the template offsets where they are known (found by the
    // precise reference point); 0 where the offsets are taken as given.
    double uTx1 = 0, uTy1 = 0, uTx2 = 0, uTy2 = 0;
};

// A whole precise measurement: both centres, the reference points in the image and the
// displacement, each with its standard uncertainty (with the template offsets' own).
struct PreciseMeasurement {
    bool ok = false;
    PreciseCentre c1, c2;
    double Xc1 = 0, Yc1 = 0, Xc2 = 0, Yc2 = 0;
    double X = 0, Y = 0, DX2 = 0, DY2 = 0;
    double uXc1 = 0, uYc1 = 0, uXc2 = 0, uYc2 = 0;
    double uX = 0, uY = 0, uDX2 = 0, uDY2 = 0;
};

PreciseMeasurement preciseMeasure(SearchWorkspace& ws, const PlaneView& image, const PlaneView& t1, const PlaneView& t2,
                                  std::int32_t fine1X, std::int32_t fine1Y, std::int32_t fine2X, std::int32_t fine2Y,
                                  const PreciseParameters& p, const PreciseOptions& options = {});

}  // namespace zeprin::internal
