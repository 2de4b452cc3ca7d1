// The parameter dialog's texts.
#include "record/ImageProc.h"

namespace zeprin {

void CImageProc::EditParameters() {}

}  // namespace zeprin
