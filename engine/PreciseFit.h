// A template laid over a picture to a hundredth of a pixel: the picture, shifted by the
// sub-pixel offset, is compared with the template under a model of how the two were formed
// (a gain and an offset of the grey levels, and a Gaussian blur of one against the other),
// both seen through the same Gaussian pre-blur, which keeps the unresolved detail above half
// the sampling rate out of the comparison. Gauss–Newton finds the offset, gain, offset of grey
// and blur; the uncertainty comes from the residuals and the fit's curvature, with a model
// part from how far the offset moves when the pre-blur doubles.
#pragma once

#include <cstdint>

#include "engine/Planes.h"

namespace zeprin::internal {

struct FitRequest {
    PlaneView picture;
    PlaneView tmpl;
    // Whole-pixel position of template pixel (0, 0) in the picture, where the fit starts.
    std::int64_t x = 0, y = 0;
    // A mark on white: white template pixels are background, which goes on beyond the
    // template's border. Otherwise white template pixels are left out (as in the search), and
    // the comparison keeps inside the template.
    bool onWhite = false;
    // For a mark on white: the template's white is the picture's own surface, which the ink
    // hides (textured, printed or shaded, as well as white); the fit compares the mark and its
    // edge only, with the surface filled in from the picture around it.
    bool surround = true;
    bool fitBlur = true;
    // Variance in square pixels of the pre-blur that both sides get.
    double preBlur = 2.0;
    // Where above 0, both sides also lose what a Gaussian of variance preBlur + highPass keeps
    // (a difference of Gaussians): slow shading then weighs little against edges.
    double highPass = 0;
    // Largest sub-pixel offset from (x, y) that the fit may reach, in pixels.
    double maxShift = 3.0;
    // With the second fit at twice the pre-blur for the model part of the uncertainty.
    bool modelTerm = true;
    // A fit that explains less than this share of the picture's variation ends without its
    // uncertainty (ux, uy 0): the caller has no use for it.
    double minExplained = 0;
    // Where given (width × height of the template, column by column), only the template
    // positions it marks with 1 are compared.
    const std::uint8_t* only = nullptr;
};

struct FitResult {
    bool ok = false;
    // The template's position is (x + dx, y + dy).
    double dx = 0, dy = 0;
    // Standard uncertainties (one sigma) of dx and dy, and their parts: noise (residuals and
    // curvature) and model (the move at twice the pre-blur).
    double ux = 0, uy = 0;
    double uxNoise = 0, uyNoise = 0;
    double uxModel = 0, uyModel = 0;
    // Relative blur as a Gaussian sigma in pixels: positive where the picture is the blurrier.
    double blur = 0;
    double gain = 0, offset = 0;
    // RMS of the residuals in grey levels, and the share of the picture's variance that the
    // model explains (1 for a perfect fit).
    double rms = 0;
    double explained = 0;
    int samples = 0;
    int iterations = 0;
};

FitResult fitTemplate(const FitRequest& request);

// True when the template is a mark drawn on white: most of its border is pure white.
bool templateOnWhite(const PlaneView& tmpl);

}  // namespace zeprin::internal
