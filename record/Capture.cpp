// The window capture: "bitmap出力" chooses the file and asks for a capture; the next paint
// of the view draws as before and writes what the client area shows.
#include <cstring>

#include "formats/Capture.h"
#include "platform/AtomicFile.h"
#include "platform/Canvas.h"
#include "record/Drawing.h"
#include "record/ImageProc.h"
#include "formats/Messages.h"

namespace zeprin::internal {

void CImageProc::OutputBitmap() {
    auto path = prompts().saveFile(dlg::captureSave());
    if (!path) return;
    m_strPath = *path;
    m_nPrevMode = m_nDispMode;
    m_nDispMode = 2;
}

void CImageProc::CaptureWindow(Canvas& dc) {
    if (m_nPrevMode == 3) DrawResult(dc);
    else DrawBitmap(dc);
    // With nothing to show, the window holds the background and the date line; the line is
    // drawn again here, as the capture's erase took it away.
    if (m_nPrevMode == 0) dc.textOut(10, 10, formatDateTimeLine(m_clock()));

    // A surface without a window (a printer) has nothing to capture: it prints as the mode
    // the capture replaces, and the capture waits for the screen's next paint.
    Capture32 capture;
    if (!dc.grabClient(capture)) return;

    // The mode goes back before anything is reported: a message box repaints the view, and
    // that paint must not capture again.
    m_nDispMode = m_nPrevMode;

    std::vector<std::uint8_t> bytes;
    if (!encodeCapture(capture, bytes)) {
        prompts().message(msg::cannotWrite(m_strPath, msg::kCaptureTooLarge));
        return;
    }
    AtomicFile file(m_strPath);
    if (file.open()) {
        file.write(bytes.data(), bytes.size());
        if (file.commit()) return;
    }
    prompts().message(msg::cannotWrite(m_strPath, file.error()));
}

}  // namespace zeprin::internal
