// Template reference points by symmetry: the choice of the mirror axis from the symmetry
// values of the twenty candidates, shared by both templates and both directions.
#pragma once

#include "record/ImageProc.h"

namespace zeprin {

inline constexpr int kSignalMargin = 10;
inline constexpr int kSymmetryCandidates = 20;
// A signal of a template as wide or high as the planes allow, with its two margins.
inline constexpr int kSignalCapacity = kTemplateMaxWidth + 2 * kSignalMargin;

struct SymmetryAxis {
    double offset;  // in template pixels
    bool clear;     // false when no candidate stood out and the middle was taken
};

// Chooses the axis for h = size / 2 from MT, indexed like the signals. MT must hold the
// candidates h to h + 19 and, when h >= 1, their outer neighbours h - 1 and h + 20 too.
// The first strictly greatest positive value wins and is refined by the parabola through it
// and its neighbours; where the parabola has no peak the whole candidate is taken. Without a
// positive value, or with twenty equal ones, the axis is the middle candidate h, unrefined.
SymmetryAxis chooseSymmetryAxis(const double* MT, int h);

}  // namespace zeprin
