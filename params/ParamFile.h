// The parameter list file's text, as the writer lays it out (UTF-8; Shift-JIS on disk).
#pragma once

#include <string>

#include "record/ImageProc.h"

namespace zeprin {

std::string parameterFileText(const CImageProc& rec);

}  // namespace zeprin
