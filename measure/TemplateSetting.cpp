// The template setting sequence.
#include "record/ImageProc.h"

namespace zeprin {

void CImageProc::SetTemplates() {}

}  // namespace zeprin
