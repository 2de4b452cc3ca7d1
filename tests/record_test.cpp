/*
 * Builds records in a temporary working directory and checks the state they start in, both the
 * fixed defaults and the mode read from a file there, so the directory has to be changed before
 * makeRecord runs.
 */
#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

TEST(Record, StartsWithTheDefaults) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    auto rec = makeRecord();
    EXPECT_EQ(rec->m_nMode, 0);
    EXPECT_EQ(rec->Kx, 1.0);
    EXPECT_EQ(rec->Ky, 1.0);
    EXPECT_EQ(rec->Ox, 0.0);
    EXPECT_EQ(rec->Oy, 0.0);
    EXPECT_EQ(rec->Sp, 4);
    EXPECT_EQ(rec->Sp2, 2);
    EXPECT_EQ(rec->MR, 5.0);
    EXPECT_EQ(rec->DM, 40.0);
    EXPECT_EQ(rec->Tx1, 0.0);
    EXPECT_EQ(rec->Ty2, 0.0);
    EXPECT_TRUE(rec->m_strTemp1Path.empty());
    EXPECT_TRUE(rec->m_strTemp2Path.empty());
    EXPECT_TRUE(rec->m_strPath.empty());
    EXPECT_EQ(rec->m_nDispMode, 0);
    EXPECT_EQ(rec->m_bLoadOK, 0);
    EXPECT_EQ(rec->m_bDiagOut, 1);
    EXPECT_EQ(rec->m_pbiImg, nullptr);
    EXPECT_EQ(rec->m_pBitsTp2, nullptr);
    EXPECT_EQ(rec->m_pFileBuf, nullptr);
    EXPECT_EQ(rec->m_nFileLen, 0);
    // Elements far into both arrays show that clearing is not limited to their start.
    EXPECT_EQ(rec->M1[479999], 0.0);
    EXPECT_EQ(rec->Tp2R[359999], 0);
    EXPECT_EQ(std::string(rec->m_szCurDir), dir.path());
}

TEST(Record, ReadsOneCharacterOfTheModeFile) {
    // "12" gives 1 because the second character is ignored; a letter, a blank or an empty file
    // gives 0.
    const struct {
        const char* content;
        int mode;
    } cases[] = {{"7", 7}, {"12", 1}, {"x", 0}, {" ", 0}, {"", 0}, {"9\r\n", 9}};
    for (const auto& c : cases) {
        TempDir dir;
        ScopedChdir cd(dir.path());
        writeFile(dir.file("モード.txt"), std::string(c.content));
        EXPECT_EQ(makeRecord()->m_nMode, c.mode) << "mode file \"" << c.content << "\"";
    }
}

}  // namespace
}  // namespace zeprin::test
