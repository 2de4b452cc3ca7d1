// The record's last complete measurement as one result of the outputs: the picture's path,
// every value under its key (the command line's JSON keys and CSV columns), the precise
// mode's uncertainties, the warning of a doubtful match, the verdict and the time.
#pragma once

#include "formats/ImageResult.h"
#include "record/ImageProc.h"

namespace zeprin::internal {

ImageResult recordResult(const CImageProc& rec);

}  // namespace zeprin::internal
