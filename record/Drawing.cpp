// What the view draws for each display mode.
#include "platform/Canvas.h"
#include "record/ImageProc.h"

namespace zeprin {

void CImageProc::DrawDisplay(Canvas&) {}
void CImageProc::DrawBitmap(Canvas&) {}
void CImageProc::DrawResult(Canvas&) {}

}  // namespace zeprin
