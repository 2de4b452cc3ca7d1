// The record's template offsets by symmetry (SymmetryAxis.h on the record's template planes).
#pragma once

#include "engine/SymmetryAxis.h"
#include "formats/SymmetryTables.h"
#include "record/ImageProc.h"

namespace zeprin::internal {

// A signal of a template as wide or high as the record's planes allow, with its two margins.
inline constexpr int kSignalCapacity = kTemplateMaxWidth + 2 * kSignalMargin;

}  // namespace zeprin::internal
