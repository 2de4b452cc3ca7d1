// Template reference points by symmetry on a plane view of any size. The template is reduced
// to mean colour signals of its columns and rows (near-white pixels left out, scaled by 200);
// in each direction the axis about which the signal is most symmetric among twenty candidates
// around the middle is refined to a fraction of a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Planes.h"

namespace zeprin::internal {

inline constexpr int kSignalMargin = 10;
inline constexpr int kSymmetryCandidates = 20;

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

// The four signals (S, B, G, R) along one direction; entry i belongs to line i - 10, and the
// lines + 20 entries include both margins.
struct LineSignals {
    std::vector<std::int32_t> S, B, G, R;
};

// Both directions' signals, symmetry values and axes of one template.
struct TemplateSymmetry {
    int width = 0, height = 0;
    LineSignals gx, gy;             // column and row signals
    std::vector<double> MTx, MTy;   // symmetry values, indexed like the signals
    SymmetryAxis x{0, false}, y{0, false};
};

// The symmetry of template n (1 or 2: template 2 finds its y axis in the summed S signal
// alone). False when no row or no column has a valid pixel: the means would divide by zero.
bool templateSymmetry(const PlaneView& t, int n, TemplateSymmetry& out);

}  // namespace zeprin::internal
