// The bitmap reader on arbitrary bytes: the parser itself, then the record's display,
// processing-image and template reads of the same bytes as a file. Besides the sanitizers'
// findings, a run stops when a read breaks the reader's rules: an accepted bitmap must fit
// what it is used for, and a refused one must leave the slot, the load flag and the operator
// informed as they should be.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "formats/BitmapFile.h"
#include "fuzz/FuzzSupport.h"
#include "record/ImageProc.h"
#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"

namespace {

using namespace zeprin;
using namespace zeprin::internal;

struct Slot {
    BITMAPFILEHEADER header;
    const BITMAPINFO* info;
    const std::uint8_t* bits;
};

bool same(const Slot& a, const Slot& b) {
    return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && a.info == b.info && a.bits == b.bits;
}

// What every accepted bitmap promises the code that draws or splits it.
void checkParsed(const ParsedBitmap& p, bool measurement, const MeasureLimits& limits) {
    const BITMAPINFOHEADER& h = p.header();
    const int bits = h.biBitCount;
    FUZZ_CHECK(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    FUZZ_CHECK(h.biWidth > 0 && h.biHeight != 0);
    const std::int64_t rows = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
    FUZZ_CHECK(p.bits.size() >= static_cast<std::uint64_t>(bitmapStride(h.biWidth, bits)) * rows);
    FUZZ_CHECK(p.bits.size() == p.fileHeader.bfSize - p.fileHeader.bfOffBits);
    if (bits < 16) FUZZ_CHECK(p.info.size() == 40 + 4 * (std::size_t{1} << bits));
    else FUZZ_CHECK(p.info.size() >= 44);
    if (measurement) {
        FUZZ_CHECK(bits == 24 && h.biCompression == BI_RGB);
        FUZZ_CHECK(h.biHeight > 0 && h.biWidth <= limits.maxWidth && h.biHeight <= limits.maxHeight);
    }
}

struct Reader {
    test::ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec = std::make_unique<CImageProc>();
    Reader() { rec->m_pPrompts = &prompts; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Reader r;
    CImageProc& rec = *r.rec;
    const std::vector<std::uint8_t> file(data, data + size);
    const MeasureLimits imageLimits{kImageMaxWidth, kImageMaxHeight};
    const MeasureLimits templateLimits{kTemplateMaxWidth, kTemplateMaxHeight};

    ParsedBitmap parsed;
    std::string reason;
    const bool display = parseBitmapForDisplay(file, parsed, reason);
    if (display) checkParsed(parsed, false, imageLimits);
    else FUZZ_CHECK(!reason.empty());
    // From the file's first bytes and its length, as a reader that takes the pixels from the
    // file itself: the same verdict for the same reason.
    {
        const IndexScan scan = [&](std::uint64_t at, std::int64_t width, std::int64_t rows, int bits, std::uint32_t n) {
            return firstIndexBeyond(file.data() + at, width, rows, bits, n);
        };
        ParsedBitmap head;
        std::string why;
        const std::span<const std::uint8_t> first(file.data(), std::min(file.size(), kBitmapHeadBytes));
        FUZZ_CHECK(parseBitmapHeadForDisplay(first, file.size(), scan, head, why) == display);
        FUZZ_CHECK(display ? head.info == parsed.info : why == reason);
    }
    const bool image = parseBitmapForMeasurement(file, imageLimits, parsed, reason);
    if (image) checkParsed(parsed, true, imageLimits);
    const bool tmpl = parseBitmapForMeasurement(file, templateLimits, parsed, reason);
    if (tmpl) checkParsed(parsed, true, templateLimits);
    FUZZ_CHECK(!image || display);
    FUZZ_CHECK(!tmpl || image);

    const std::string path = fuzz::writeInput("input.bmp", data, size);

    // Display: the image slot takes the file or stays, the load flag is not touched.
    Slot before{rec.m_bfImg, rec.m_pbiImg, rec.m_pBitsImg};
    rec.m_bLoadOK = 1;
    r.prompts.log.clear();
    r.prompts.files = {path};
    rec.ReadDisplayBitmap();
    FUZZ_CHECK(rec.m_bLoadOK == 1);
    FUZZ_CHECK(r.prompts.messages().empty() == display);
    if (!display) FUZZ_CHECK(same(before, Slot{rec.m_bfImg, rec.m_pbiImg, rec.m_pBitsImg}));

    // Processing image: planes split only from an accepted file.
    before = {rec.m_bfImg, rec.m_pbiImg, rec.m_pBitsImg};
    r.prompts.log.clear();
    r.prompts.files = {path};
    rec.ReadProcessImage();
    FUZZ_CHECK(rec.m_bLoadOK == (image ? 1 : 0));
    FUZZ_CHECK(r.prompts.messages().size() == (image ? 1u : 2u));
    if (!image) FUZZ_CHECK(same(before, Slot{rec.m_bfImg, rec.m_pbiImg, rec.m_pBitsImg}));

    // Template 1.
    before = {rec.m_bfTp1, rec.m_pbiTp1, rec.m_pBitsTp1};
    r.prompts.log.clear();
    rec.m_strTemp1Path = path;
    rec.ReadTemplate1();
    FUZZ_CHECK(rec.m_bLoadOK == (tmpl ? 1 : 0));
    FUZZ_CHECK(r.prompts.messages().size() == (tmpl ? 0u : 1u));
    if (!tmpl) FUZZ_CHECK(same(before, Slot{rec.m_bfTp1, rec.m_pbiTp1, rec.m_pBitsTp1}));
    return 0;
}
