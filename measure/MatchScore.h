// The match score: how well a template fits the image at one whole-pixel position, as the
// normalised correlation of all its counted samples (B, G and R of every pixel that is not
// pure white, pooled) with the image samples under them. 1 for an exact copy, also under any
// gain and offset of the grey levels; about 0 where nothing matches.
#pragma once

#include <cstdint>

#include "measure/Planes.h"

namespace zeprin {

// The coarse pass's score at pitch 1: (N × STI − SI × ST) / √|(N × STT − ST²)(N × SII − SI²)|
// over the template's counted samples, 0 where either factor is 0 (a flat template or a flat
// window). 0 too where the template's window at (x, y) leaves the image.
double matchScore(const PlaneView& image, const PlaneView& tmpl, std::int64_t x, std::int64_t y);

// The same with every template pixel counted, white ones too: for a mark drawn on white the
// white around it is part of what should match.
double wholeMatchScore(const PlaneView& image, const PlaneView& tmpl, std::int64_t x, std::int64_t y);

}  // namespace zeprin
