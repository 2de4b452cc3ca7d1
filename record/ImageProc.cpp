/*
 * Sets up and tears down the measurement record. The constructor clears the planes, grids and
 * results, loads the default parameters through the parameter table, and leaves the three bitmap
 * slots empty. It then takes the display mode number from a one-character file in the current
 * directory. The destructor frees the buffers the slots hold, and the size getters read each
 * slot's bitmap header.
 */
#include "record/ImageProc.h"

#include "record/RecordParams.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zeprin::internal {

NullPrompts CImageProc::s_nullPrompts;

namespace {

std::tm localNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // The _r form fills the caller's own tm instead of a buffer shared by the whole process.
    localtime_r(&t, &tm);
    return tm;
}

// The one character of the mode file as a decimal number; anything but a digit reads as 0.
int readModeFile(const char* curDir) {
    std::string path = std::string(curDir) + "/モード.txt";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    int c = std::fgetc(f);
    std::fclose(f);
    // The digit '3' gives 3; an empty file makes fgetc return EOF, which is outside the range and
    // gives 0.
    return (c >= '0' && c <= '9') ? c - '0' : 0;
}

}  // namespace

CImageProc::CImageProc() {
    // The record's memory starts zero-filled.
    std::memset(m_szCurDir, 0, sizeof m_szCurDir);
    // Here plane is a pointer, so sizeof plane would clear only a few bytes; the size has to come
    // from a member array, and all four image planes share it.
    for (auto* plane : {ImgS, ImgB, ImgG, ImgR}) std::memset(plane, 0, sizeof ImgS);
    for (auto* plane : {Tp1S, Tp1B, Tp1G, Tp1R, Tp2S, Tp2B, Tp2G, Tp2R}) std::memset(plane, 0, sizeof Tp1S);
    std::memset(M1, 0, sizeof M1);
    std::memset(M2, 0, sizeof M2);
    std::memset(&m_bfImg, 0, sizeof m_bfImg);
    std::memset(&m_bfTp1, 0, sizeof m_bfTp1);
    std::memset(&m_bfTp2, 0, sizeof m_bfTp2);
    m_nPrevMode = 0;
    Mxmax1 = Mymax1 = Mxmax1_2 = Mymax1_2 = Mxmax1_3 = Mymax1_3 = 0;
    Mxmax2 = Mymax2 = Mxmax2_2 = Mymax2_2 = Mxmax2_3 = Mymax2_3 = 0;
    Xc1 = Yc1 = Xc2 = Yc2 = 0.0;
    Tx1 = Ty1 = Tx2 = Ty2 = 0.0;
    X = Y = DX2 = DY2 = 0.0;

    m_nFileLen = 0;
    m_pFileBuf = nullptr;

    // This gives Kx, Ky, Ox, Oy, Sp, Sp2, MR and DM their first values and replaces the zeros just
    // put in Tx1 to Ty2.
    storeParameterValues(*this, defaultParameterValues());

    m_pbiImg = nullptr;
    m_pBitsImg = nullptr;
    m_pbiTp1 = nullptr;
    m_pBitsTp1 = nullptr;
    m_pbiTp2 = nullptr;
    m_pBitsTp2 = nullptr;
    m_nDispMode = 0;
    m_bLoadOK = 0;
    m_bDiagOut = 1;

    // At most 254 characters and the terminating zero; a longer directory leaves it empty,
    // and the mode file is then looked for at the root.
    if (!::getcwd(m_szCurDir, 255)) m_szCurDir[0] = '\0';

    // Must follow getcwd, since the path is built from m_szCurDir.
    m_nMode = readModeFile(m_szCurDir);

    m_pPrompts = &s_nullPrompts;
    m_clock = localNow;
}

CImageProc::~CImageProc() {
    // The headers are released as byte arrays, so whatever fills these slots must allocate them
    // with new std::uint8_t[]. Empty slots are null, which delete[] accepts.
    delete[] reinterpret_cast<std::uint8_t*>(m_pbiImg);
    delete[] m_pBitsImg;
    delete[] reinterpret_cast<std::uint8_t*>(m_pbiTp1);
    delete[] m_pBitsTp1;
    delete[] reinterpret_cast<std::uint8_t*>(m_pbiTp2);
    delete[] m_pBitsTp2;
    delete[] m_pFileBuf;
}

namespace {
// A null header reads as size 0, so callers can ask for the size of an empty slot.
int widthOf(const BITMAPINFO* bi) { return bi ? bi->bmiHeader.biWidth : 0; }
int heightOf(const BITMAPINFO* bi) { return bi ? bi->bmiHeader.biHeight : 0; }
}  // namespace

int CImageProc::ImageWidth() const { return widthOf(m_pbiImg); }
int CImageProc::ImageHeight() const { return heightOf(m_pbiImg); }
int CImageProc::Template1Width() const { return widthOf(m_pbiTp1); }
int CImageProc::Template1Height() const { return heightOf(m_pbiTp1); }
int CImageProc::Template2Width() const { return widthOf(m_pbiTp2); }
int CImageProc::Template2Height() const { return heightOf(m_pbiTp2); }

}  // namespace zeprin::internal
