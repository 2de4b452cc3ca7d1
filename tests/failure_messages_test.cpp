// One failure, one text: the desktop's record and the command line give the same Japanese
// words for the same failure, whatever the picture's format and size.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "formats/ParamFile.h"
#include "platform/TextCodec.h"
#include "record/ImageProc.h"
#include "support/CliRun.h"
#include "support/PictureWriters.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

using Pixel = std::function<Bgr(int, int)>;  // (x, y) in plane coordinates

struct Scene {
    const char* name;
    int width, height;  // the image
    Pixel image;
    int Sp = 4;
};

Bgr flat(int, int) { return Bgr{90, 100, 110}; }
Bgr textured(int x, int y) { return texture(x, y, 7); }

// The image as each format stores it; the large frame is the same scene beyond what the
// record holds.
std::vector<std::uint8_t> encode(const std::string& format, int w, int h, const Pixel& px) {
    auto sample = [&](int c, int r, int s) -> std::uint32_t {
        const Bgr p = px(c, h - 1 - r);  // rows from the top in the file
        return s == 0 ? p.r : s == 1 ? p.g : p.b;
    };
    if (format == "png") return writePng(w, h, PngForm{}, sample);
    if (format == "tif") return writeTiff(w, h, TiffForm{}, sample);
    return bitmap24(w, h, px);
}

class FailureMessages : public ::testing::Test {
protected:
    void SetUp() override {
        t1 = writeBitmap24(dir, "t1.bmp", 12, 10, [](int x, int y) { return texture(x, y, 3); });
        t2 = writeBitmap24(dir, "t2.bmp", 30, 10, [](int x, int y) { return texture(x, y, 5); });
    }

    std::string paramFile(int Sp) {
        ParameterValues v = defaultParameterValues();
        v[kTextTemp1Path] = t1;
        v[kTextTemp2Path] = t2;
        v[kTextSp] = std::int32_t{Sp};
        const std::string path = dir.file("params" + std::to_string(Sp) + ".txt");
        writeFile(path, *utf8ToCp932(parameterFileText(v)));
        return path;
    }

    // What the desktop's 画像処理 shows last when it measures the image at path.
    std::string recordMessage(const std::string& path, int Sp) {
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        rec->m_bDiagOut = 0;
        rec->m_strTemp1Path = t1;
        rec->m_strTemp2Path = t2;
        rec->Sp = Sp;
        prompts.files.push_back(path);
        rec->ProcessImage();
        const auto messages = prompts.messages();
        return messages.empty() ? std::string() : messages.back();
    }

    // What the command line reports for the image at path: the text after the program's name
    // and, where the message does not name it itself, the image.
    std::string cliMessage(const std::string& path, int Sp) {
        const CliRun r = runCli({"measure", "--params", paramFile(Sp), path});
        EXPECT_EQ(r.status, 1) << r.err;
        std::string text = r.err;
        const std::string program = "zeprin-cli: ";
        if (text.rfind(program, 0) == 0) text.erase(0, program.size());
        if (text.rfind(path + ": ", 0) == 0) text.erase(0, path.size() + 2);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    TempDir dir;
    std::string t1, t2;
};

TEST_F(FailureMessages, EachKindReadsTheSameOnTheDesktopAndTheCommandLineInEveryFormat) {
    const Scene scenes[] = {
        {"template not found (no position scores above 0)", 80, 60, flat},
        {"template larger than the image", 20, 40, textured},
        {"coarse pitch below 1", 80, 60, textured, 0},
    };
    for (const Scene& s : scenes) {
        const std::string bmp = dir.file("image.bmp");
        writeFile(bmp, encode("bmp", s.width, s.height, s.image));
        const std::string expected = recordMessage(bmp, s.Sp);
        ASSERT_FALSE(expected.empty()) << s.name;
        for (const std::string format : {"bmp", "png", "tif"}) {
            const std::string path = dir.file(std::string("image.") + format);
            writeFile(path, encode(format, s.width, s.height, s.image));
            EXPECT_EQ(cliMessage(path, s.Sp), expected) << s.name << ", " << format;
        }
    }
    // A frame beyond the record's 800 × 600 fails in the same words as a small one.
    const std::string smallFrame = dir.file("small.bmp"), largeFrame = dir.file("large.png");
    writeFile(smallFrame, encode("bmp", 80, 60, flat));
    writeFile(largeFrame, encode("png", 1000, 700, flat));
    EXPECT_EQ(cliMessage(largeFrame, 4), recordMessage(smallFrame, 4));
}

TEST_F(FailureMessages, FilesThatCannotBeUsedReadTheSameAndNameTheFileOnce) {
    const std::string missing = dir.file("missing.bmp");
    const std::string damaged = dir.file("damaged.bmp");
    writeFile(damaged, std::string("BM\x10\0\0\0\0\0", 8));
    for (const std::string& path : {missing, damaged}) {
        const std::string expected = recordMessage(path, 4);
        ASSERT_NE(expected.find(path), std::string::npos) << expected;
        EXPECT_EQ(cliMessage(path, 4), expected);
        const CliRun r = runCli({"measure", "--params", paramFile(4), path});
        const auto first = r.err.find(path);
        EXPECT_EQ(r.err.find(path, first + 1), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace zeprin::test
