// The window capture.
#include "platform/Canvas.h"
#include "record/ImageProc.h"

namespace zeprin {

void CImageProc::OutputBitmap() {}
void CImageProc::CaptureWindow(Canvas&) {}

}  // namespace zeprin
