// The window capture: "bitmap出力" chooses the file and asks for a capture; the next paint
// of the view draws as before and writes what the client area shows.
#include <cstring>

#include "bitmap/Capture.h"
#include "platform/AtomicFile.h"
#include "platform/Canvas.h"
#include "record/Drawing.h"
#include "record/ImageProc.h"
#include "record/Texts.h"

namespace zeprin {

bool encodeCapture(const Capture32& capture, std::vector<std::uint8_t>& out) {
    if (capture.width < 0 || capture.height < 0) return false;
    const std::uint64_t rowBytes = std::uint64_t{static_cast<std::uint32_t>(capture.width)} * 4;
    const std::uint64_t imageBytes = rowBytes * static_cast<std::uint32_t>(capture.height);
    // The sizes must fit the headers' 32-bit fields.
    if (imageBytes + 54 > 0xFFFFFFFFull || capture.pixels.size() != imageBytes) return false;

    BITMAPFILEHEADER bf{};
    bf.bfType = kBitmapSignature;
    bf.bfSize = static_cast<std::uint32_t>(imageBytes + 54);
    bf.bfOffBits = 54;
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = capture.width;
    bi.biHeight = capture.height;
    bi.biPlanes = 1;
    bi.biBitCount = 32;
    bi.biCompression = BI_RGB;
    bi.biSizeImage = static_cast<std::uint32_t>(imageBytes);

    out.resize(54 + static_cast<std::size_t>(imageBytes));
    std::memcpy(out.data(), &bf, 14);
    std::memcpy(out.data() + 14, &bi, 40);
    // The capture holds rows top to bottom; the file stores the bottom row first.
    for (int y = 0; y < capture.height; ++y) {
        const std::uint8_t* src = capture.pixels.data() + static_cast<std::size_t>(capture.height - 1 - y) * rowBytes;
        std::memcpy(out.data() + 54 + static_cast<std::size_t>(y) * rowBytes, src, static_cast<std::size_t>(rowBytes));
    }
    return true;
}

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

}  // namespace zeprin
