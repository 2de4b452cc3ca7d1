#include <gtest/gtest.h>

#include "formats/ParamFile.h"
#include "formats/ParamGrid.h"
#include "platform/TextCodec.h"
#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

class ParamFileFixture : public ::testing::Test {
protected:
    void SetUp() override { rec = makeRecord(&prompts); }

    void write(const std::string& path) {
        prompts.files.push_back(path);
        rec->WriteParameterFile();
    }

    void read(const std::string& path, bool confirm = true) {
        prompts.files.push_back(path);
        prompts.confirms.push_back(confirm);
        rec->ReadParameterFile();
    }

    TempDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec;
};

TEST_F(ParamFileFixture, WritesTheDefaultsByteForByte) {
    write(dir.file("p.txt"));
    EXPECT_EQ(prompts.log, std::vector<std::string>{"save: (*.txt)|*.txt|||txt|ZEPRINパラメータ"});
    EXPECT_EQ(rec->m_strPath, dir.file("p.txt"));
    const std::string expected =
        "ZEPRIN\r\n"
        "設定パラメータリスト\r\n"
        "テンプレート１のパス\t\t\r\n"
        "テンプレート２のパス\t\t\r\n"
        "No\t記号\t単位\t値\tパラメータ名称（備考）\r\n"
        "1\tTx1\t実数\t0.000000\tテンプレート１Xオフセット（ピクセル）\r\n"
        "2\tTｙ1\t実数\t0.000000\tテンプレート１Yオフセット（ピクセル）\r\n"
        "3\tTx2\t実数\t0.000000\tテンプレート2Xオフセット（ピクセル）\r\n"
        "4\tTy2\t実数\t0.000000\tテンプレート2Yオフセット（ピクセル）\r\n"
        "5\tKx\t実数\t1.000000\tX倍率係数（μm/ピクセル）\r\n"
        "6\tKy\t実数\t1.000000\tY倍率係数（μm/ピクセル）\r\n"
        "7\tOx\t実数\t0.000000\tXオフセット補正値（μm）\r\n"
        "8\tOｙ\t実数\t0.000000\tYオフセット補正値（μm）\r\n"
        "9\tSp\t整数\t4\t粗検出ピッチ（ピクセル）\r\n"
        "10\tSp2\t整数\t2\t中検出ピッチ（ピクセル）\r\n"
        "11\tMR\t実数\t5.000000\t表示倍率切替半径（ピクセル）\r\n"
        "12\tDM\t実数\t40.000000\t拡大表示倍率（ピクセル）\r\n";
    const std::string bytes = readText(dir.file("p.txt"));
    EXPECT_EQ(bytes, *utf8ToCp932(expected));
    // Shift-JIS as the Windows peers write it: μ, the full-width ｙ, ＼ never the yen sign.
    EXPECT_NE(bytes.find("\x83\xCA"), std::string::npos);
    EXPECT_NE(bytes.find("T\x82\x99" "1"), std::string::npos);
}

TEST_F(ParamFileFixture, RoundTripRoundsRealsToSixDecimals) {
    rec->m_strTemp1Path = "C:\\marks\\テンプレート1.bmp";
    rec->m_strTemp2Path = "/data/t2 with spaces.bmp";
    rec->Tx1 = 12.3456789;
    rec->Ty1 = -0.0000004;
    rec->Tx2 = 31.5;
    rec->Ty2 = 1e6 / 3;
    rec->Kx = 2.5;
    rec->Ky = 0.125;
    rec->Ox = -3;
    rec->Oy = 7.0000006;
    rec->Sp = 5;
    rec->Sp2 = 3;
    rec->MR = 0;
    rec->DM = -40;
    write(dir.file("p.txt"));
    EXPECT_NE(readText(dir.file("p.txt")).find("\\marks\\"), std::string::npos);

    auto other = makeRecord(&prompts);
    prompts.files.push_back(dir.file("p.txt"));
    prompts.confirms.push_back(true);
    other->ReadParameterFile();
    EXPECT_EQ(prompts.log.back(), "confirm: パラメータを設定しますか？");
    EXPECT_EQ(other->m_strTemp1Path, rec->m_strTemp1Path);
    EXPECT_EQ(other->m_strTemp2Path, rec->m_strTemp2Path);
    EXPECT_EQ(other->Tx1, 12.345679);
    EXPECT_EQ(other->Ty1, -0.0);
    EXPECT_EQ(other->Tx2, 31.5);
    EXPECT_EQ(other->Ty2, 333333.333333);
    EXPECT_EQ(other->Kx, 2.5);
    EXPECT_EQ(other->Ky, 0.125);
    EXPECT_EQ(other->Ox, -3.0);
    EXPECT_EQ(other->Oy, 7.000001);
    EXPECT_EQ(other->Sp, 5);
    EXPECT_EQ(other->Sp2, 3);
    EXPECT_EQ(other->MR, 0.0);
    EXPECT_EQ(other->DM, -40.0);
    EXPECT_EQ(other->m_nFileLen, static_cast<int>(readText(dir.file("p.txt")).size()));
}

TEST_F(ParamFileFixture, ReaderTakesPositionsNotNames) {
    // LF-only lines, a first line with more cells, rows in a foreign order, values that are
    // no numbers, and a last line without its line end.
    const std::string text =
        "ZEPRIN\tcomment\n\n\tx\t/t/one.bmp\n\tx\t/t/two.bmp\n\n"
        "1\tKx\t実数\t9.5\n2\tTy1\t\t12abc\n3\t\t\tabc\n4\n5\n6\n7\n8\n9\t\t\t2.9\n10\t\t\t-7";
    writeFile(dir.file("p.txt"), *utf8ToCp932(text));
    read(dir.file("p.txt"));
    EXPECT_EQ(rec->m_strTemp1Path, "/t/one.bmp");
    EXPECT_EQ(rec->m_strTemp2Path, "/t/two.bmp");
    EXPECT_EQ(rec->Tx1, 9.5);  // the row decides, not the symbol
    EXPECT_EQ(rec->Ty1, 12.0);
    EXPECT_EQ(rec->Tx2, 0.0);
    EXPECT_EQ(rec->Kx, 0.0);  // an empty cell
    EXPECT_EQ(rec->Sp, 2);
    EXPECT_EQ(rec->Sp2, -7);  // stored as read; the measurement refuses it
    EXPECT_EQ(rec->MR, 0.0);  // rows the file never reaches
}

TEST_F(ParamFileFixture, RefusalsAndCancelChangeNoParameter) {
    write(dir.file("good.txt"));
    auto other = makeRecord(&prompts);
    other->Kx = 3;
    other->m_strTemp1Path = "keep";
    auto check = [&] {
        EXPECT_EQ(other->Kx, 3.0);
        EXPECT_EQ(other->m_strTemp1Path, "keep");
    };
    // Cancel at the question: the buffer is the file's, the parameters stay.
    prompts.files.push_back(dir.file("good.txt"));
    prompts.confirms.push_back(false);
    other->ReadParameterFile();
    check();
    EXPECT_EQ(other->m_nFileLen, static_cast<int>(readText(dir.file("good.txt")).size()));

    for (const std::string& content : {std::string("\xEF\xBB\xBFZEPRIN\r\n"), std::string("zeprin\r\n"), std::string()}) {
        writeFile(dir.file("bad.txt"), content);
        prompts.log.clear();
        prompts.files.push_back(dir.file("bad.txt"));
        other->ReadParameterFile();
        EXPECT_EQ(prompts.messages(), std::vector<std::string>{msg::kWrongFileType});
        check();
    }
    // A path that is not Shift-JIS text.
    writeFile(dir.file("bad.txt"), std::string("ZEPRIN\r\n\r\nx\t\t\x82\r\n"));
    prompts.log.clear();
    prompts.files.push_back(dir.file("bad.txt"));
    other->ReadParameterFile();
    ASSERT_EQ(prompts.messages().size(), 1u);
    check();
    // A file that cannot be opened: only the path changes.
    prompts.log.clear();
    prompts.files.push_back(dir.file("none.txt"));
    other->ReadParameterFile();
    EXPECT_EQ(other->m_strPath, dir.file("none.txt"));
    EXPECT_EQ(prompts.messages().size(), 1u);
    check();
    // Cancelled dialog: nothing at all.
    prompts.log.clear();
    other->ReadParameterFile();
    EXPECT_EQ(prompts.log, std::vector<std::string>{"open: (*.txt)|*.txt||"});
    EXPECT_EQ(other->m_strPath, dir.file("none.txt"));
}

TEST_F(ParamFileFixture, WriterNeverLeavesAHalfFile) {
    writeFile(dir.file("p.txt"), std::string("previous"));
    // A path that Shift-JIS cannot hold.
    rec->m_strTemp1Path = "/marks/한국.bmp";
    write(dir.file("p.txt"));
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(readText(dir.file("p.txt")), "previous");
    // A folder that does not exist, and a target that is a folder.
    rec->m_strTemp1Path.clear();
    write(dir.file("missing/p.txt"));
    write(dir.path());
    EXPECT_EQ(prompts.messages().size(), 3u);
    EXPECT_NE(prompts.messages()[1].find(dir.file("missing/p.txt")), std::string::npos);
    // Cancel writes nothing.
    prompts.log.clear();
    rec->WriteParameterFile();
    EXPECT_EQ(prompts.log.size(), 1u);
}

TEST(ParamGrid, CutsCellsLikeTheFixedGrid) {
    std::string twelve;
    for (int i = 1; i <= 12; ++i) twelve += "f" + std::to_string(i) + (i < 12 ? "\t" : "\r\n");
    const std::string long150(150, 'a');
    std::string text = "ZEPRIN\r\n" + twelve + "x\t\t" + long150 + "\r\n\t\t\t" + long150 + "\r\n";
    for (int i = 4; i < 130; ++i) text += "r" + std::to_string(i) + "\n";
    ParamGrid g(text.data(), text.size());
    EXPECT_EQ(g.cell(1, 9), "f12");                   // fields from the tenth on land in column 9
    EXPECT_EQ(g.cell(1, 8), "f9");
    EXPECT_EQ(g.cell(2, 2), long150);                  // a path cell keeps its whole field
    EXPECT_EQ(g.cell(3, 3), std::string(99, 'a'));    // any other cell its first 99 bytes
    EXPECT_EQ(g.cell(99, 0), "r129");                  // lines from the hundredth on land in row 99
    EXPECT_EQ(g.cell(50, 1), "");
    const std::string cut = "ZEPRIN\tx\ty";  // a last field without its line end
    EXPECT_EQ(ParamGrid(cut.data(), cut.size()).cell(0, 2), "y");
    const std::string cr = "ZEP\rRIN\r\n";   // carriage returns are dropped wherever they are
    EXPECT_EQ(ParamGrid(cr.data(), cr.size()).cell(0, 0), "ZEPRIN");
}

}  // namespace
}  // namespace zeprin::test
