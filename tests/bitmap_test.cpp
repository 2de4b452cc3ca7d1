#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "formats/BitmapEncode.h"
#include "formats/BitmapFile.h"
#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); }

Bgr distinct(int x, int y) {
    return Bgr{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(20 + y), static_cast<std::uint8_t>(30 + x + y)};
}

class BitmapFixture : public ::testing::Test {
protected:
    void SetUp() override { rec = makeRecord(&prompts); }

    // Reads a file as the processing image through the scripted dialog.
    void readImage(const std::string& path) {
        prompts.files.push_back(path);
        rec->ReadProcessImage();
    }

    long long imagePlaneSum() const {
        long long s = 0;
        for (auto* p : {rec->ImgS, rec->ImgB, rec->ImgG, rec->ImgR}) s = std::accumulate(p, p + kImagePlaneSize, s);
        return s;
    }

    TempDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec;
};

TEST_F(BitmapFixture, SplitsRowsAsStoredWithTheColumnMajor) {
    readImage(writeBitmap24(dir, "a.bmp", 3, 2, distinct));
    ASSERT_EQ(rec->m_bLoadOK, 1);
    EXPECT_EQ(prompts.log, (std::vector<std::string>{"message: " + msg::kChooseImage, "open: ビットマップ(*.BMP)|*.BMP||"}));
    EXPECT_EQ(rec->m_strPath, dir.file("a.bmp"));
    // Second stored row, first column; first stored row, third column.
    EXPECT_EQ(rec->ImgB[1], 10);
    EXPECT_EQ(rec->ImgG[1], 21);
    EXPECT_EQ(rec->ImgR[1], 31);
    EXPECT_EQ(rec->ImgS[1], 62);
    EXPECT_EQ(rec->ImgB[1200], 12);
    EXPECT_EQ(rec->ImgG[1200], 20);
    EXPECT_EQ(rec->ImgR[1200], 32);
    EXPECT_EQ(rec->m_pbiImg->bmiHeader.biWidth, 3);
    EXPECT_EQ(rec->m_bfImg.bfSize - rec->m_bfImg.bfOffBits, 24u);  // stride 12
}

TEST_F(BitmapFixture, OnePixelWideRowsArePadded) {
    auto bytes = bitmap24(1, 3, distinct);
    for (int y = 0; y < 3; ++y) bytes[54 + 4 * y + 3] = 0xEE;  // the padding byte of each row
    writeFile(dir.file("a.bmp"), bytes);
    readImage(dir.file("a.bmp"));
    ASSERT_EQ(rec->m_bLoadOK, 1);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(rec->ImgB[y], 10);
        EXPECT_EQ(rec->ImgG[y], 20 + y);
    }
}

TEST_F(BitmapFixture, FullCapacityFillsTheLastEntries) {
    readImage(writeBitmap24(dir, "a.bmp", 800, 600, [](int, int) { return Bgr{255, 255, 255}; }));
    ASSERT_EQ(rec->m_bLoadOK, 1);
    EXPECT_EQ(rec->ImgS[479999], 765);
    rec->m_strTemp1Path = writeBitmap24(dir, "t.bmp", 600, 600, [](int, int) { return Bgr{10, 20, 30}; });
    rec->ReadTemplate1();
    ASSERT_EQ(rec->m_bLoadOK, 1);
    EXPECT_EQ(rec->Tp1S[359999], 60);
    EXPECT_EQ(rec->Tp1B[359999], 10);
    EXPECT_EQ(rec->Tp1R[359999], 30);
}

TEST_F(BitmapFixture, PixelsComeFromOffBitsAndTheInfoBlockHasRoomForOneEntry) {
    auto plain = bitmap24(2, 2, distinct);
    // Six bytes of junk between the headers and the pixels.
    std::vector<std::uint8_t> bytes(plain.begin(), plain.begin() + 54);
    bytes.insert(bytes.end(), 6, 0xAB);
    bytes.insert(bytes.end(), plain.begin() + 54, plain.end());
    put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    put32(bytes, 10, 60);
    writeFile(dir.file("a.bmp"), bytes);
    readImage(dir.file("a.bmp"));
    ASSERT_EQ(rec->m_bLoadOK, 1);
    EXPECT_EQ(rec->ImgB[0], 10);
    const std::uint32_t offBits = rec->m_bfImg.bfOffBits;  // a packed field: copy before comparing
    EXPECT_EQ(offBits, 60u);
}

TEST_F(BitmapFixture, DisplayReadKeepsTheColourTableOfAnEightBitBitmap) {
    std::vector<RGBQUAD> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = RGBQUAD{static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i), 0};
    BITMAPINFOHEADER bi{40, 4, 2, 1, 8, BI_RGB, 8, 0, 0, 0, 0};
    writeFile(dir.file("p.bmp"), encodeBitmap(bi, colours, {1, 2, 3, 4, 5, 6, 7, 8}));
    prompts.files.push_back(dir.file("p.bmp"));
    rec->ReadDisplayBitmap();
    ASSERT_NE(rec->m_pbiImg, nullptr);
    EXPECT_EQ(rec->m_pbiImg->bmiHeader.biBitCount, 8);
    EXPECT_EQ(rec->m_pbiImg->bmiColors[200].rgbBlue, 200);
    EXPECT_EQ(rec->m_pbiImg->bmiColors[200].rgbRed, 55);
    EXPECT_EQ(rec->m_pBitsImg[7], 8);
    EXPECT_EQ(rec->m_bLoadOK, 0) << "the display read does not touch the load flag";
    EXPECT_TRUE(prompts.messages().empty());
}

TEST_F(BitmapFixture, SmallerTemplateLeavesTheLargerOnesValuesOutside) {
    rec->m_strTemp2Path = writeBitmap24(dir, "big.bmp", 5, 5, [](int, int) { return Bgr{1, 2, 3}; });
    rec->ReadTemplate2();
    BITMAPINFO* first = rec->m_pbiTp2;
    rec->m_strTemp2Path = writeBitmap24(dir, "small.bmp", 2, 2, [](int, int) { return Bgr{7, 8, 9}; });
    rec->ReadTemplate2();
    ASSERT_EQ(rec->m_bLoadOK, 1);
    EXPECT_NE(rec->m_pbiTp2, first);
    EXPECT_EQ(rec->Template2Width(), 2);
    EXPECT_EQ(rec->Tp2B[1 * 600 + 1], 7);
    EXPECT_EQ(rec->Tp2B[4 * 600 + 4], 1);
    EXPECT_EQ(rec->Tp2S[2], 6);
}

TEST_F(BitmapFixture, CancelAndMissingFilesStopTheRead) {
    readImage(writeBitmap24(dir, "a.bmp", 3, 3, distinct));
    ASSERT_EQ(rec->m_bLoadOK, 1);
    const std::string shown = rec->m_strPath;

    rec->ReadProcessImage();  // no answer: cancelled
    EXPECT_EQ(rec->m_bLoadOK, 0);
    EXPECT_EQ(rec->m_strPath, shown);

    readImage(dir.file("missing.bmp"));
    EXPECT_EQ(rec->m_bLoadOK, 0);
    EXPECT_EQ(rec->m_strPath, dir.file("missing.bmp"));
    ASSERT_FALSE(prompts.messages().empty());
    EXPECT_NE(prompts.messages().back().find(dir.file("missing.bmp")), std::string::npos);
    EXPECT_EQ(rec->ImageWidth(), 3);

    rec->m_strTemp1Path.clear();
    rec->m_bLoadOK = 1;
    rec->ReadTemplate1();
    EXPECT_EQ(rec->m_bLoadOK, 0);
    EXPECT_EQ(prompts.messages().back(), msg::noTemplatePath(1));
}

// Every bitmap that cannot be measured correctly is refused with its reason, and the slot, the
// planes and the flag keep their meaning.
TEST_F(BitmapFixture, RefusesWhatCannotBeMeasured) {
    const auto good = bitmap24(4, 3, distinct);
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> make;
        const char* reason;
    } cases[] = {
        {"truncated pixels", [&] { auto b = good; b.pop_back(); return b; }, "途中で切れています"},
        {"pixel block short of stride × height",
         [&] { auto b = good; put32(b, 2, static_cast<std::uint32_t>(b.size() - 1)); return b; }, "画素データが足りません"},
        {"wider than the planes", [&] { return bitmap24(801, 2, distinct); }, "大きすぎます"},
        {"higher than the planes", [&] { return bitmap24(2, 601, distinct); }, "大きすぎます"},
        {"32 bits", [&] { auto b = good; put16(b, 28, 32); return b; }, "24 ビット"},
        {"8 bits",
         [&] {
             BITMAPINFOHEADER bi{40, 4, 3, 1, 8, BI_RGB, 12, 0, 0, 0, 0};
             return encodeBitmap(bi, std::vector<RGBQUAD>(256), std::vector<std::uint8_t>(12));
         },
         "24 ビット"},
        {"RLE8", [&] { auto b = good; put16(b, 28, 8); put32(b, 30, BI_RLE8); return b; }, "RLE8"},
        {"top-down", [&] { auto b = good; put32(b, 22, static_cast<std::uint32_t>(-3)); return b; }, "トップダウン"},
        {"zero width", [&] { auto b = good; put32(b, 18, 0); return b; }, "0 以下"},
        {"zero height", [&] { auto b = good; put32(b, 22, 0); return b; }, "0 以下"},
        {"offset beyond the file", [&] { auto b = good; put32(b, 10, 100000); return b; }, "ファイルの外"},
        {"offset inside the headers", [&] { auto b = good; put32(b, 10, 20); return b; }, "ヘッダーと重なって"},
        {"size below the offset", [&] { auto b = good; put32(b, 2, 40); return b; }, "bfSize"},
        {"size beyond the file", [&] { auto b = good; put32(b, 2, 5000); return b; }, "途中で切れています"},
        {"not a bitmap", [&] { auto b = good; b[0] = 'P'; return b; }, "BMP"},
        {"empty file", [] { return std::vector<std::uint8_t>{}; }, "空"},
        {"headers only", [&] { return std::vector<std::uint8_t>(good.begin(), good.begin() + 54); }, "途中で切れています"},
    };
    readImage(writeBitmap24(dir, "ok.bmp", 5, 5, [](int x, int y) { return texture(x, y); }));
    ASSERT_EQ(rec->m_bLoadOK, 1);
    const BITMAPINFO* info = rec->m_pbiImg;
    const std::uint8_t* bits = rec->m_pBitsImg;
    const long long planes = imagePlaneSum();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.log.clear();
        writeFile(dir.file("bad.bmp"), c.make());
        rec->m_bLoadOK = 1;
        readImage(dir.file("bad.bmp"));
        EXPECT_EQ(rec->m_bLoadOK, 0);
        ASSERT_EQ(prompts.messages().size(), 2u);
        EXPECT_NE(prompts.messages()[1].find(c.reason), std::string::npos) << prompts.messages()[1];
        EXPECT_EQ(rec->m_pbiImg, info);
        EXPECT_EQ(rec->m_pBitsImg, bits);
        EXPECT_EQ(rec->ImageWidth(), 5);
        EXPECT_EQ(imagePlaneSum(), planes);
    }
    // Templates have planes of 600 × 600.
    rec->m_strTemp1Path = writeBitmap24(dir, "wide.bmp", 601, 1, distinct);
    rec->ReadTemplate1();
    EXPECT_EQ(rec->m_bLoadOK, 0);
    EXPECT_EQ(rec->m_pbiTp1, nullptr);
}

}  // namespace
}  // namespace zeprin::test
