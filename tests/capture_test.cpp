/*
 * Follows a capture of the display from the request to the bytes of the bitmap on disk.
 * OutputBitmap puts the chosen path in m_strPath, the current mode in m_nPrevMode and 2 in
 * m_nDispMode, and the next DrawDisplay on a canvas with a client picture draws, grabs, writes the
 * file and puts the previous mode back. The CaptureWindow tests set those three fields by hand and
 * so start at the draw. What a grab yields is the canvas's client picture, whose pixels tell their
 * own position, so row order and byte order show in the file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/Capture.h"
#include "formats/Messages.h"
#include "support/LittleEndian.h"
#include "support/RecordingCanvas.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {


// A capture whose every pixel tells its position: blue x, green y, red 7, fourth byte 0.
Capture32 positions(int width, int height) {
    Capture32 c{width, height, {}};
    // The resize fills with zeros, which is what leaves each fourth byte 0.
    c.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &c.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // The cast wraps above 255, so in a picture 700 wide x 256 gives blue 0 again;
            // positions are unique only up to 256 × 256.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
        }
    return c;
}

// Logs the display mode at every message, to see that the mode is back before the operator is told.
class ModeWatchingPrompts final : public Prompts {
public:
    // Must be set before the first message, which reads the mode through it. The record is made
    // with a pointer to the prompts, so this can only be filled in afterwards.
    const CImageProc* rec = nullptr;
    std::vector<std::pair<std::string, int>> messages;
    void message(const std::string& text) override { messages.emplace_back(text, rec->m_nDispMode); }
    bool confirm(const std::string&) override { return false; }
    std::optional<std::string> openFile(const FileDialog&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const FileDialog&) override { return std::nullopt; }
    bool editParameters(ParameterTexts&) override { return false; }
};

TEST(OutputBitmap, AsksForTheFileAndRequestsACapture) {
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    rec->m_nDispMode = 3;
    prompts.files.push_back("/tmp/x/out.bmp");
    rec->OutputBitmap();
    EXPECT_EQ(prompts.log, std::vector<std::string>{"save: ビットマップ(*.bmp)|*.bmp|||bmp|出力画像"});
    EXPECT_EQ(prompts.dialogs.at(0), dlg::captureSave());
    EXPECT_EQ(rec->m_strPath, "/tmp/x/out.bmp");
    EXPECT_EQ(rec->m_nPrevMode, 3);
    EXPECT_EQ(rec->m_nDispMode, 2);

    // The one scripted path is used up, so the dialog yields no file. Had this call stored the
    // current mode all the same, m_nPrevMode would be 2 and the mode shown before the capture
    // would be lost.
    rec->OutputBitmap();  // cancelled: nothing changes
    EXPECT_EQ(rec->m_strPath, "/tmp/x/out.bmp");
    EXPECT_EQ(rec->m_nPrevMode, 3);
    EXPECT_EQ(rec->m_nDispMode, 2);
}

TEST(CaptureWindow, WritesExactHeadersAndBottomUpRows) {
    TempDir dir;
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    rec->m_strPath = dir.file("out.bmp");
    rec->m_nPrevMode = 1;
    rec->m_nDispMode = 2;
    RecordingCanvas dc;
    dc.client = positions(3, 2);
    rec->DrawDisplay(dc);

    // Pixel bytes are 3 × 2 × 4 = 24, and with the 54 header bytes that makes 78. Rows of 32-bit
    // pixels are whole multiples of four bytes, so there is no padding. The positive height 2
    // declares the rows bottom-up.
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                  // bfSize 78, bfOffBits 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0,  // 3 × 2, 1 plane, 32 bits, BI_RGB
        24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // biSizeImage 24, rest 0
        0, 1, 7, 0, 1, 1, 7, 0, 2, 1, 7, 0,                             // bottom row (y 1) first
        0, 0, 7, 0, 1, 0, 7, 0, 2, 0, 7, 0,
    };
    EXPECT_EQ(readFile(dir.file("out.bmp")), expected);
    EXPECT_EQ(rec->m_nDispMode, 1);
    EXPECT_TRUE(prompts.log.empty());
}

TEST(CaptureWindow, ClientOf700By500GivesTheDocumentedSizes) {
    TempDir dir;
    auto rec = makeRecord();
    rec->m_strPath = dir.file("big.bmp");
    rec->m_nPrevMode = 0;
    rec->m_nDispMode = 2;
    RecordingCanvas dc;
    dc.client = positions(700, 500);
    rec->DrawDisplay(dc);
    const auto bytes = readFile(dir.file("big.bmp"));
    // 700 × 500 × 4 = 1400000 pixel bytes after 54 bytes of headers.
    ASSERT_EQ(bytes.size(), 1400054u);
    // 19778 is 0x4D42, the letters BM read as a little-endian word.
    EXPECT_EQ(le16(bytes, 0), 19778);
    EXPECT_EQ(le32(bytes, 2), 1400054u);
    EXPECT_EQ(le32(bytes, 10), 54u);
    EXPECT_EQ(le32(bytes, 14), 40u);
    EXPECT_EQ(le32(bytes, 18), 700u);
    EXPECT_EQ(le32(bytes, 22), 500u);
    EXPECT_EQ(le16(bytes, 28), 32);
    EXPECT_EQ(le32(bytes, 34), 1400000u);
    EXPECT_EQ(rec->m_nDispMode, 0);
}

TEST(CaptureWindow, DrawsAsTheReplacedModeBeforeGrabbing) {
    TempDir dir;
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    prompts.files.push_back(writeBitmap24(dir, "i.bmp", 4, 4, [](int x, int y) { return texture(x, y); }));
    rec->ReadDisplayBitmap();
    rec->m_bResultOfImage = true;  // the results stand for a measurement of this picture
    // The mode is requested anew in each round, because the draw before it has put m_nDispMode
    // back to prev.
    for (int prev : {3, 1, 0}) {
        rec->m_strPath = dir.file("c.bmp");
        rec->m_nPrevMode = prev;
        rec->m_nDispMode = 2;
        RecordingCanvas dc;
        dc.client = positions(2, 2);
        rec->DrawDisplay(dc);
        // Mode 0 showed nothing but the date line, which the capture draws again.
        ASSERT_EQ(dc.log.size(), prev == 3 ? 11u : prev == 0 ? 3u : 2u) << prev;
        // Rows of 4 pixels at 3 bytes are 12 bytes, already a multiple of four, so 4 rows make 48.
        EXPECT_EQ(dc.log.front(), "bitmap 4 x 4 (48 bytes)");
        if (prev == 0) {
            EXPECT_EQ(dc.log[1].rfind("text 10,10 ", 0), 0u) << dc.log[1];
        }
        EXPECT_EQ(dc.log.back(), "grab");
        EXPECT_EQ(rec->m_nDispMode, prev);
    }
}

TEST(CaptureWindow, PrintingKeepsTheCaptureForTheScreen) {
    TempDir dir;
    auto rec = makeRecord();
    rec->m_strPath = dir.file("later.bmp");
    rec->m_nPrevMode = 3;
    rec->m_nDispMode = 2;
    // Without a client picture nothing can be grabbed, so mode 2, the path and the previous mode
    // must survive this draw for the screen to use.
    RecordingCanvas printer;  // no window
    rec->DrawDisplay(printer);
    EXPECT_EQ(rec->m_nDispMode, 2);
    EXPECT_FALSE(fileExists(dir.file("later.bmp")));

    RecordingCanvas screen;
    screen.client = positions(1, 1);
    rec->DrawDisplay(screen);
    EXPECT_EQ(rec->m_nDispMode, 3);
    // One pixel of 4 bytes after the 54 header bytes.
    EXPECT_EQ(readFile(dir.file("later.bmp")).size(), 58u);
}

TEST(CaptureWindow, FailureNamesTheFileRestoresTheModeAndKeepsTheOldFile) {
    TempDir dir;
    ModeWatchingPrompts prompts;
    auto rec = makeRecord(&prompts);
    prompts.rec = rec.get();

    // No such folder.
    const std::string missing = dir.file("no-such-folder/out.bmp");
    rec->m_strPath = missing;
    rec->m_nPrevMode = 3;
    rec->m_nDispMode = 2;
    RecordingCanvas dc;
    dc.client = positions(2, 2);
    rec->DrawDisplay(dc);
    ASSERT_EQ(prompts.messages.size(), 1u);
    // Only the start of the message is compared, since the reason that follows the file name comes
    // from the failed write.
    EXPECT_EQ(prompts.messages[0].first.rfind(msg::cannotWrite(missing, ""), 0), 0u) << prompts.messages[0].first;
    EXPECT_EQ(prompts.messages[0].second, 3);  // the mode was back before the message
    EXPECT_EQ(rec->m_nDispMode, 3);

    // A capture the headers cannot describe: the existing file stays as it was.
    const std::string existing = dir.file("old.bmp");
    writeFile(existing, std::string("old content"));
    rec->m_strPath = existing;
    rec->m_nPrevMode = 1;
    rec->m_nDispMode = 2;
    Capture32 broken = positions(2, 2);
    // Leaves 15 bytes where 2 × 2 × 4 = 16 are due, so width and height no longer match the pixel
    // data.
    broken.pixels.pop_back();
    dc.client = broken;
    rec->DrawDisplay(dc);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].first, msg::cannotWrite(existing, msg::kCaptureTooLarge));
    EXPECT_EQ(readText(existing), "old content");
    EXPECT_EQ(rec->m_nDispMode, 1);
}

TEST(EncodeCapture, RefusesSizesBeyondTheHeaderFields) {
    std::vector<std::uint8_t> out;
    // 65536 × 16384 × 4 is exactly 2^32, one more than a 32-bit field can hold.
    Capture32 huge{65536, 16384, {}};  // 4 GiB of pixels: biSizeImage would wrap
    EXPECT_FALSE(encodeCapture(huge, out));
    EXPECT_FALSE(encodeCapture(Capture32{-1, 1, {}}, out));
    // An empty picture is accepted and gives the headers alone.
    EXPECT_TRUE(encodeCapture(Capture32{0, 0, {}}, out));
    EXPECT_EQ(out.size(), 54u);
}

}  // namespace
}  // namespace zeprin::test
