// The four bitmap reads of the record and the splitting of 24-bit pixels into colour planes.
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "formats/BitmapFile.h"
#include "platform/FileRead.h"
#include "record/ImageProc.h"
#include "formats/Messages.h"

namespace zeprin::internal {
namespace {

// Generous bounds on what is worth reading at all; the parser checks the rest.
constexpr std::uint64_t kMaxDisplayFile = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxMeasureFile = std::uint64_t{64} << 20;

struct Slot {
    BITMAPFILEHEADER& header;
    BITMAPINFO*& info;
    std::uint8_t*& bits;
};

// Frees the slot's blocks and stores the parsed ones: both pointers always come from one read.
// The file's own block becomes the pixel block, its pixels moved to its start, so a read
// holds the file in memory once.
void replaceSlot(Slot slot, const ParsedBitmap& parsed, FileBytes& file) {
    auto info = std::make_unique<std::uint8_t[]>(parsed.info.size());
    std::memcpy(info.get(), parsed.info.data(), parsed.info.size());
    if (!parsed.bits.empty()) std::memmove(file.data.get(), parsed.bits.data(), parsed.bits.size());
    delete[] reinterpret_cast<std::uint8_t*>(slot.info);
    delete[] slot.bits;
    slot.header = parsed.fileHeader;
    slot.info = reinterpret_cast<BITMAPINFO*>(info.release());
    slot.bits = file.data.release();
}

enum class Use { Display, Image, Template };

// Reads and checks the whole file, and only then replaces the slot. On failure the operator
// is told why and the slot is left as it was.
bool readIntoSlot(CImageProc& rec, const std::string& path, Slot slot, Use use, const std::string& what) {
    FileBytes file;
    std::string reason;
    bool read = false;
    try {
        read = readWholeFile(path, file, reason, use == Use::Display ? kMaxDisplayFile : kMaxMeasureFile);
    } catch (const std::bad_alloc&) {
        reason = msg::kOutOfMemory;
    }
    if (!read) {
        rec.prompts().message(msg::cannotOpen(what, path, reason));
        return false;
    }
    ParsedBitmap parsed;
    const std::span<const std::uint8_t> bytes(file.data.get(), file.size);
    bool ok = use == Use::Display
                  ? parseBitmapForDisplay(bytes, parsed, reason)
                  : parseBitmapForMeasurement(bytes,
                                              use == Use::Image ? MeasureLimits{kImageMaxWidth, kImageMaxHeight}
                                                                : MeasureLimits{kTemplateMaxWidth, kTemplateMaxHeight},
                                              parsed, reason);
    if (!ok) {
        rec.prompts().message(use == Use::Display ? msg::cannotShow(path, reason) : msg::cannotMeasure(what, path, reason));
        return false;
    }
    replaceSlot(slot, parsed, file);
    return true;
}

// The image slot holds another picture: the results no longer describe it.
void imageReplaced(CImageProc& rec) {
    rec.m_bResultOfImage = false;
    rec.m_strImagePath = rec.m_strPath;
}

void split(const BITMAPINFO* info, const std::uint8_t* bits, std::int16_t* S, std::int16_t* B, std::int16_t* G,
           std::int16_t* R) {
    const int w = info->bmiHeader.biWidth;
    const int h = info->bmiHeader.biHeight;
    const int stride = ((3 * w + 3) / 4) * 4;
    if (h <= 0) return;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = bits + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = row + 3 * x;
            const int i = x * kPlaneStride + y;
            B[i] = px[0];
            G[i] = px[1];
            R[i] = px[2];
            S[i] = static_cast<std::int16_t>(px[0] + px[1] + px[2]);
        }
    }
}

}  // namespace

void CImageProc::ReadDisplayBitmap() {
    auto path = prompts().openFile(dlg::bitmapOpen());
    if (!path) return;
    m_strPath = *path;
    if (readIntoSlot(*this, m_strPath, Slot{m_bfImg, m_pbiImg, m_pBitsImg}, Use::Display, msg::kWhatBitmap))
        imageReplaced(*this);
}

void CImageProc::ReadProcessImage() {
    prompts().message(msg::kChooseImage);
    auto path = prompts().openFile(dlg::bitmapOpen());
    if (!path) {
        m_bLoadOK = 0;
        return;
    }
    LoadProcessImage(*path);
}

void CImageProc::LoadProcessImage(const std::string& path) {
    m_strPath = path;
    if (!readIntoSlot(*this, m_strPath, Slot{m_bfImg, m_pbiImg, m_pBitsImg}, Use::Image, msg::kWhatImage)) {
        m_bLoadOK = 0;
        return;
    }
    imageReplaced(*this);
    SplitProcessImage(m_pBitsImg);
    m_bLoadOK = 1;
}

void CImageProc::LoadProcessFrame(const std::string& name, const std::vector<std::uint8_t>& bitmapFile) {
    m_bLoadOK = 0;
    ParsedBitmap parsed;
    std::string reason;
    if (!parseBitmapForMeasurement(bitmapFile, MeasureLimits{kImageMaxWidth, kImageMaxHeight}, parsed, reason)) {
        prompts().message(msg::cannotMeasure(msg::kWhatImage, name, reason));
        return;
    }
    // The slot takes a block of its own, as from a file read.
    FileBytes copy;
    copy.data = std::make_unique<std::uint8_t[]>(bitmapFile.size());
    copy.size = bitmapFile.size();
    std::memcpy(copy.data.get(), bitmapFile.data(), bitmapFile.size());
    const std::ptrdiff_t at = parsed.bits.data() - bitmapFile.data();
    parsed.bits = std::span<const std::uint8_t>(copy.data.get() + at, parsed.bits.size());
    replaceSlot(Slot{m_bfImg, m_pbiImg, m_pBitsImg}, parsed, copy);
    m_bResultOfImage = false;
    m_strImagePath = name;
    SplitProcessImage(m_pBitsImg);
    m_bLoadOK = 1;
}

namespace {

// Reads template n from its stored path into its slot and planes; the load flag tells.
void readTemplate(CImageProc& rec, int n, const std::string& path, Slot slot,
                  void (CImageProc::*splitInto)(const std::uint8_t*)) {
    rec.m_bLoadOK = 0;
    if (path.empty()) {
        rec.prompts().message(msg::noTemplatePath(n));
        return;
    }
    if (!readIntoSlot(rec, path, slot, Use::Template, msg::whatTemplate(n))) return;
    (rec.*splitInto)(slot.bits);
    rec.m_bLoadOK = 1;
}

}  // namespace

void CImageProc::ReadTemplate1() {
    readTemplate(*this, 1, m_strTemp1Path, Slot{m_bfTp1, m_pbiTp1, m_pBitsTp1}, &CImageProc::SplitTemplate1);
}

void CImageProc::ReadTemplate2() {
    readTemplate(*this, 2, m_strTemp2Path, Slot{m_bfTp2, m_pbiTp2, m_pBitsTp2}, &CImageProc::SplitTemplate2);
}

void CImageProc::SplitProcessImage(const std::uint8_t* bits) { split(m_pbiImg, bits, ImgS, ImgB, ImgG, ImgR); }
void CImageProc::SplitTemplate1(const std::uint8_t* bits) { split(m_pbiTp1, bits, Tp1S, Tp1B, Tp1G, Tp1R); }
void CImageProc::SplitTemplate2(const std::uint8_t* bits) { split(m_pbiTp2, bits, Tp2S, Tp2B, Tp2G, Tp2R); }

}  // namespace zeprin::internal
