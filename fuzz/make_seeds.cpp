// Writes the seed files of the fuzz targets into OUTDIR/bitmap, OUTDIR/params and OUTDIR/sjis:
// small bitmaps of every header size, bit count and compression, parameter list files as the
// writer and editors leave them, and Japanese text in Shift-JIS and UTF-8.
//
//   zeprin-fuzz-seeds OUTDIR
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/ParamFile.h"
#include "record/RecordParams.h"
#include "platform/TextCodec.h"
#include "support/BitmapBuilder.h"

namespace {

using namespace zeprin;
using namespace zeprin::internal;
using zeprin::test::BmpShape;

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "zeprin-fuzz-seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    write(path, std::string(bytes.begin(), bytes.end()));
}

void bitmaps(const std::filesystem::path& dir) {
    int n = 0;
    auto add = [&](const std::string& name, const BmpShape& s) {
        write(dir / (std::to_string(n++) + "-" + name + ".bmp"), zeprin::test::buildBitmap(s));
    };
    for (std::uint32_t header : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
        for (std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
            BmpShape s;
            s.headerSize = header;
            s.bitCount = bits;
            s.width = 3;
            s.height = 2;
            add("h" + std::to_string(header) + "-b" + std::to_string(bits), s);
        }
    BmpShape s;
    s.width = 3;
    s.height = 2;
    BmpShape v = s;
    v.bitCount = 16;
    v.compression = BI_BITFIELDS;
    v.masks = {0xF800, 0x07E0, 0x001F};
    add("bitfields16", v);
    v.bitCount = 32;
    v.headerSize = 108;
    v.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    add("bitfields32-v4", v);
    v = s;
    v.height = -2;
    add("top-down", v);
    v = s;
    v.bitCount = 8;
    v.compression = BI_RLE8;
    v.pixelBytes = 8;
    add("rle8", v);
    v.bitCount = 4;
    v.compression = BI_RLE4;
    add("rle4", v);
    v = s;
    v.bitCount = 0;
    v.compression = BI_JPEG;
    v.pixelBytes = 4;
    v.fill = 0xFF;
    add("jpeg", v);
    v.compression = BI_PNG;
    v.fill = 0x89;
    add("png", v);
    v = s;
    v.bitCount = 8;
    v.clrUsed = 2;
    v.paletteEntries = 2;
    v.fill = 200;
    add("indices-beyond-table", v);
    v = s;
    v.width = 1;
    v.height = 1;
    add("1x1", v);
    v = s;
    v.offBits = 70;
    add("gap-before-pixels", v);
}

void parameterFiles(const std::filesystem::path& dir) {
    auto rec = std::make_unique<CImageProc>();
    rec->m_strTemp1Path = "samples\\template1.bmp";
    rec->m_strTemp2Path = "C:\\測定\\テンプレート２.bmp";
    rec->Tx1 = 31.5, rec->Ty1 = -23.25, rec->Kx = 1.25, rec->Oy = -0.5, rec->Sp = 3, rec->Sp2 = 1;
    const std::string text = *utf8ToCp932(parameterFileText(parameterValues(*rec)));
    write(dir / "written.txt", text);
    std::string lf = text;
    for (std::size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
    write(dir / "lf-only.txt", lf);
    write(dir / "no-final-line-end.txt", text.substr(0, text.size() - 2));
    std::string wide = text;
    wide.insert(wide.find("\r\n", wide.find("Kx")), "\tx\ty\tz\tw\tv\tu\tlast");
    write(dir / "twelve-cells.txt", wide);
    write(dir / "bom.txt", "\xEF\xBB\xBF" + text);
}

void texts(const std::filesystem::path& dir) {
    auto rec = std::make_unique<CImageProc>();
    const std::string utf8 = parameterFileText(parameterValues(*rec)) + "C:\\画像\\①～￥\\ｶﾀｶﾅ.bmp";
    write(dir / "utf8.txt", utf8);
    write(dir / "cp932.txt", *utf8ToCp932(utf8));
    write(dir / "ascii.txt", std::string("samples/template1.bmp"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zeprin-fuzz-seeds OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (const char* d : {"bitmap", "params", "sjis"}) std::filesystem::create_directories(out / d);
    bitmaps(out / "bitmap");
    parameterFiles(out / "params");
    texts(out / "sjis");
    return 0;
}
