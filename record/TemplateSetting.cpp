// The template setting sequence: choose and read both templates, compute their offsets, and
// show all parameters for confirmation.
#include <string>

#include "record/ImageProc.h"
#include "formats/Messages.h"

namespace zeprin::internal {

void CImageProc::SetTemplates() {
    prompts().message(msg::kChooseTemplate1);
    auto path1 = prompts().openFile(dlg::bitmapOpen());
    if (!path1) return;
    // The reader takes the path from the record; a file it cannot use gives its message and
    // leaves the record as it was, the path included, so no offset is ever computed from a
    // template held before.
    std::string previous = m_strTemp1Path;
    m_strTemp1Path = *path1;
    ReadTemplate1();
    if (m_bLoadOK != 1) {
        m_strTemp1Path = previous;
        return;
    }

    prompts().message(msg::kChooseTemplate2);
    auto path2 = prompts().openFile(dlg::bitmapOpen());
    if (!path2) return;
    previous = m_strTemp2Path;
    m_strTemp2Path = *path2;
    ReadTemplate2();
    if (m_bLoadOK != 1) {
        m_strTemp2Path = previous;
        return;
    }

    if (m_bPrecise) {
        CalcPreciseTemplateOffset(1);
        CalcPreciseTemplateOffset(2);
    } else {
        CalcTemplate1Offset();
        CalcTemplate2Offset();
    }
    EditParameters();
}

}  // namespace zeprin::internal
