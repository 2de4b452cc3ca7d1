// Template reference points by symmetry.
#include "record/ImageProc.h"

namespace zeprin {

void CImageProc::CalcTemplate1Offset() {}
void CImageProc::CalcTemplate2Offset() {}

}  // namespace zeprin
