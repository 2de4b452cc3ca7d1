// What the view draws for each display mode.
#include "record/Drawing.h"

#include "platform/Canvas.h"
#include "record/ImageProc.h"

namespace zeprin::internal {
namespace {

// Bytes of the slot's pixel block: the reader keeps bfSize - bfOffBits bytes.
std::size_t pixelBlockSize(const BITMAPFILEHEADER& bf) {
    return bf.bfSize >= bf.bfOffBits ? bf.bfSize - bf.bfOffBits : 0;
}

}  // namespace

void CImageProc::DrawDisplay(Canvas& dc) {
    switch (m_nDispMode) {
        case 1: DrawBitmap(dc); break;
        case 2: CaptureWindow(dc); break;
        case 3: DrawResult(dc); break;
        default: break;
    }
}

void CImageProc::DrawBitmap(Canvas& dc) {
    if (!m_pbiImg || !m_pBitsImg) return;
    dc.drawBitmap(*m_pbiImg, m_pBitsImg, pixelBlockSize(m_bfImg));
}

void CImageProc::DrawResult(Canvas& dc) {
    if (!m_pbiImg || !m_pBitsImg) return;
    // A measurement that stopped after reading its image left the last result, which
    // belongs to another picture: the picture is shown alone.
    if (!m_bResultOfImage) {
        DrawBitmap(dc);
        return;
    }
    ResultDrawing r;
    r.info = m_pbiImg;
    r.bits = m_pBitsImg;
    r.bitsSize = pixelBlockSize(m_bfImg);
    r.DX2 = DX2;
    r.DY2 = DY2;
    r.Xc1 = Xc1;
    r.Yc1 = Yc1;
    r.X = X;
    r.Y = Y;
    r.MR = MR;
    r.DM = DM;
    if (m_precise) r.precise = PreciseLine{m_precise->score1, m_precise->score2, m_precise->uDX2, m_precise->uDY2};
    r.warning = m_strWarning;
    r.judgement = m_strJudgement;
    drawResult(dc, r);
}

}  // namespace zeprin::internal
