// Writes the seed files of the fuzz targets into OUTDIR/bitmap, OUTDIR/params, OUTDIR/sjis,
// OUTDIR/log, OUTDIR/journal and OUTDIR/settings: small bitmaps of every header size, bit count
// and compression, parameter list files as the writer and editors leave them, Japanese text in
// Shift-JIS and UTF-8, result logs in JSON Lines and CSV as measure, watch and live write them,
// the watch's journals, and the desktop's settings file.
//
//   zeprin-fuzz-seeds OUTDIR
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/WatchJournal.h"
#include "formats/ImageResult.h"
#include "formats/ParamFile.h"
#include "formats/ResultFormat.h"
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

// A few results of each kind: measured and judged, NG, below the score's floor, failed, with
// names that need escapes (bytes that are no UTF-8, a comma, a quote, a line end, a formula's
// sign), in the standard and the precise mode, with a camera's columns.
std::vector<ImageResult> results(bool precise) {
    std::vector<ImageResult> rs;
    double v = 1.25;
    auto measured = [&](std::string name, std::string judgement) {
        ImageResult r;
        r.image = std::move(name);
        for (const char* key : resultKeys()) r.values.push_back({key, v += 3.5, false});
        if (precise)
            for (const char* key : uncertaintyKeys()) r.uncertainty.push_back({key, 0.015, false});
        r.judgement = std::move(judgement);
        r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714567512345));
        r.source = {{"frame", 41}, {"timestamp", 1714567512345000000}, {"skipped", 2}};
        return r;
    };
    rs.push_back(measured("in/a.bmp", "OK"));
    rs.push_back(measured("in/\xb1\x82, \"quoted\"\nname.bmp", "NG"));
    rs.back().values[0].value = std::numeric_limits<double>::quiet_NaN();
    ImageResult low = measured("=cmd|' /C calc'!A0.bmp", "OK");
    low.warning = "score1=0.12 below 0.5";
    rs.push_back(low);
    ImageResult failed = measured("in/\xff\\x41.png", "");
    failed.values.clear();
    failed.uncertainty.clear();
    failed.error = "テンプレート1が処理画像の中に見つかりません";
    rs.push_back(failed);
    return rs;
}

void logs(const std::filesystem::path& dir) {
    for (const bool precise : {false, true})
        for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Csv}) {
            ResultFormatter formatter(format, true, precise);
            formatter.setSourceColumns({"frame", "timestamp", "skipped"});
            std::string text = formatter.header();
            for (const ImageResult& r : results(precise)) text += formatter.record(r);
            write(dir / ((precise ? "precise" : "standard") + std::string(format == OutputFormat::Csv ? ".csv" : ".jsonl")),
                  text);
        }
    // A CSV log written before the time and warning columns, and one cut short in a quote.
    ResultFormatter old(OutputFormat::Csv, false, false, false, false);
    std::string text = old.header();
    for (const ImageResult& r : results(false)) text += old.record(r);
    write(dir / "old.csv", text);
    write(dir / "cut.csv", text.substr(0, text.find('"', text.find('\n')) + 3));
}

// Journals as the watch keeps them beside its log: rows with their pictures' identities, an NG
// row's alarm, the lines that say an alarm ended or a picture moved, and a line cut short.
void journals(const std::filesystem::path& dir) {
    JournalRow ok;
    ok.id = "51e6bc4169c2c669-1";
    ok.image = "in/a.bmp";
    ok.time = "2026-12-18T09:30:00.125+09:00";
    ok.content = ContentId{1440054, 1766017800125000000LL, "0123456789abcdef0123456789abcdef"};
    JournalRow ng = ok;
    ng.id = "51e6bc4169c2c669-2";
    ng.nth = 1;
    ng.time = "2026-12-18T09:30:01.500+09:00";
    ng.alarm = "{\"image\":\"in/a.bmp\",\"judgement\":\"NG\",\"DX2\":12.5,\"DY2\":-3}\n";
    ng.dx2 = "12.5";
    ng.dy2 = "-3";
    JournalRow failed;
    failed.id = "51e6bc4169c2c669-3";
    failed.image = "in/\xE6\xB8\xAC\xE5\xAE\x9A \"b\".bmp";
    failed.measured = false;
    std::string text = journalRowLine(ok) + journalRowLine(ng) + journalRowLine(failed);
    write(dir / "rows.journal", text);
    text += "{\"moved\":\"51e6bc4169c2c669-2\",\"to\":\"done/a-1.bmp\"}\n{\"done\":\"51e6bc4169c2c669-2\"}\n";
    write(dir / "ended.journal", text);
    write(dir / "cut.journal", text.substr(0, text.size() - 9));
}

void settings(const std::filesystem::path& dir) {
    write(dir / "desktop.conf",
          std::string("[General]\nmisc=1\n\n[Recent%20File%20List]\nFile1=/home/op/\\x6e2c\\x5b9a/a.bmp\n"
                      "File2=\"/tmp/a, b.bmp\"\n\n[Settings]\nCamera=Aravis-Fake-GV01\nPreciseMode=true\n"
                      "PreviewPages=2\nResultsList=false\nTolerance=\"5,5\"\nWarnScore=0.5\n"));
    write(dir / "by-hand.conf", std::string("\xEF\xBB\xBF[Settings]\r\nTolerance=0.2,0.15\r\nWarnScore= 0.75 \r\n"
                                            "Camera=@String(192.168.1.20)\r\nPreviewPages=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x3)\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zeprin-fuzz-seeds OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (const char* d : {"bitmap", "params", "sjis", "log", "journal", "settings"}) std::filesystem::create_directories(out / d);
    bitmaps(out / "bitmap");
    parameterFiles(out / "params");
    texts(out / "sjis");
    logs(out / "log");
    journals(out / "journal");
    settings(out / "settings");
    return 0;
}
