// Which template pixels count: the marks are cut out on white, and white is left out.
#pragma once

namespace zeprin::internal {

// S = B + G + R of a pure white pixel: template pixels at or above it are masked out of every
// pass of the search.
inline constexpr int kWhiteSum = 765;

// S from which the symmetry method leaves a template pixel out as near-white.
inline constexpr int kNearWhiteSum = 762;

}  // namespace zeprin::internal
