/*
 * Runs the template setting dialogue from start to finish with scripted answers and checks the
 * state each way out leaves in the record. The fixture first fills the record with old templates,
 * paths and offsets, so both changed and kept values can be seen. File answers and parameter edits
 * are queued before the call. Afterwards the tests compare the order of the prompts, the record's
 * fields and the number of diagnostic files. The last test enters through image processing, which
 * asks for templates first when template 1 has no path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "formats/ParamTexts.h"
#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// A plus sign mirror-symmetric about the pixel (cx, cy) on white: its offsets are (cx, cy).
std::function<Bgr(int, int)> markAt(int cx, int cy) {
    // The square has to be tested before the arms, which cross it. Both depend on distances alone,
    // which puts the axes exactly on cx and cy and lets the tests expect whole numbers.
    return [=](int x, int y) {
        const int ax = std::abs(x - cx), ay = std::abs(y - cy);
        if (ax <= 2 && ay <= 2) return Bgr{40, 40, 210};
        if ((ax <= 1 && ay <= 9) || (ay <= 1 && ax <= 9)) return Bgr{150, 50, 20};
        return Bgr{255, 255, 255};
    };
}

// These are entries as the scripted prompts log them: a kind, a colon and the text or filter
// shown. The parameter dialog is logged as plain \"edit\".
const std::string kPrompt1 = "message: " + msg::kChooseTemplate1;
const std::string kPrompt2 = "message: " + msg::kChooseTemplate2;
const std::string kOpen = "open: " + dlg::bitmapOpen().filter;
const char* const kDiagFiles[] = {"OUTm4_1.txt", "OUTm4_2.txt", "OUTm4_21.txt", "OUTm4_22.txt"};

class TemplateSetting : public ::testing::Test {
protected:
    // Also called by the table test before each of its cases, so it must rebuild everything a case
    // can change. The old and new bitmaps differ in width, 20 and 22 against 61, which tells the
    // tests which one is loaded.
    void SetUp() override {
        old1 = writeBitmap24(dir, "old1.bmp", 20, 10, [](int x, int y) { return texture(x, y, 1); });
        old2 = writeBitmap24(dir, "old2.bmp", 22, 12, [](int x, int y) { return texture(x, y, 2); });
        new1 = writeBitmap24(dir, "new1.bmp", 61, 41, markAt(27, 16));
        new2 = writeBitmap24(dir, "new2.bmp", 61, 41, markAt(33, 18));
        bad = dir.file("bad.bmp");
        writeFile(bad, std::string("not a bitmap"));

        // An earlier run left templates, paths and offsets in the record.
        prompts = ScriptedPrompts();
        // The new record gets the address of the same prompts member, whose queues and log have
        // just been emptied.
        rec = makeRecord(&prompts);
        rec->m_strDiagDir = dir.file("diag");
        // The temporary folder outlives a single case, so the tables of the case before are
        // cleared here; otherwise diagFiles() would count them too.
        std::filesystem::remove_all(rec->m_strDiagDir);
        std::filesystem::create_directory(rec->m_strDiagDir);
        rec->m_strTemp1Path = old1;
        rec->m_strTemp2Path = old2;
        rec->ReadTemplate1();
        rec->ReadTemplate2();
        // Offsets that neither new bitmap gives, so an unchanged value is easy to tell from a
        // computed one.
        rec->Tx1 = 1.5;
        rec->Ty1 = 2.5;
        rec->Tx2 = 3.5;
        rec->Ty2 = 4.5;
    }

    int diagFiles() const {
        int n = 0;
        for (const char* f : kDiagFiles) n += fileExists(rec->m_strDiagDir + "/" + f);
        return n;
    }

    TempDir dir;
    std::string old1, old2, new1, new2, bad;
    ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec;
};

TEST_F(TemplateSetting, EveryWayOutLeavesTheRecordAsTheTableSays) {
    // The values index the paths array below, so both must keep the same order. Cancel takes the
    // first place, whose empty path is not used: it is queued as no answer.
    enum Answer { Cancel, New1, New2, Bad, Missing };
    const struct {
        const char* exit;
        std::vector<Answer> files;
        int dialog;  // 0 none shown, 1 cancelled, 2 confirmed with Tx1 and the second path edited
        std::vector<std::string> log;  // an entry "reader" is the reader's own message
        bool path1New, path2New;
        int width1, width2;
        bool computed;
        std::string path2Edited;
    } cases[] = {
        {"first file dialog not confirmed", {Cancel}, 0, {kPrompt1, kOpen}, false, false, 20, 22, false, ""},
        {"template 1 unreadable", {Missing}, 0, {kPrompt1, kOpen, "reader"}, false, false, 20, 22, false, ""},
        {"second file dialog not confirmed", {New1, Cancel}, 0, {kPrompt1, kOpen, kPrompt2, kOpen}, true, false, 61, 22, false, ""},
        {"template 2 unreadable", {New1, Bad}, 0, {kPrompt1, kOpen, kPrompt2, kOpen, "reader"}, true, false, 61, 22, false, ""},
        {"parameter dialog cancelled", {New1, New2}, 1, {kPrompt1, kOpen, kPrompt2, kOpen, "edit"}, true, true, 61, 61, true, ""},
        {"parameter dialog confirmed", {New1, New2}, 2, {kPrompt1, kOpen, kPrompt2, kOpen, "edit"}, true, true, 61, 61, true,
         "edited.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        SetUp();
        for (Answer a : c.files) {
            const std::string paths[] = {"", new1, new2, bad, dir.file("missing.bmp")};
            prompts.files.push_back(a == Cancel ? std::nullopt : std::optional<std::string>(paths[a]));
        }
        // Returning false stands for cancelling the dialog. The offsets are already stored by
        // then, so this case still expects the computed values.
        if (c.dialog == 1) prompts.edits.push_back([](ParameterTexts&) { return false; });
        if (c.dialog == 2)
            prompts.edits.push_back([&](ParameterTexts& t) {
                t[kTextTx1] = "12.5";
                // No bitmap of this name is written, yet the expected width of template 2 stays
                // 61: confirming stores the path and does not load from it.
                t[kTextTemp2Path] = c.path2Edited;
                return true;
            });

        rec->SetTemplates();

        // Stops the test when the lengths differ, since the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(prompts.log.size(), c.log.size());
        for (std::size_t i = 0; i < c.log.size(); ++i) {
            // Searching backwards from position 0 can match at the very start alone, so this
            // checks how the message begins and leaves the rest open.
            if (c.log[i] == "reader") EXPECT_EQ(prompts.log[i].rfind("message: テンプレート", 0), 0u) << prompts.log[i];
            else EXPECT_EQ(prompts.log[i], c.log[i]);
        }
        for (const FileDialog& d : prompts.dialogs) EXPECT_EQ(d, dlg::bitmapOpen());

        EXPECT_EQ(rec->m_strTemp1Path, c.path1New ? new1 : old1);
        // An edited path wins over the chosen one, and the chosen one over the old one.
        EXPECT_EQ(rec->m_strTemp2Path, !c.path2Edited.empty() ? c.path2Edited : c.path2New ? new2 : old2);
        EXPECT_EQ(rec->Template1Width(), c.width1);
        EXPECT_EQ(rec->Template2Width(), c.width2);
        // Checks the loaded pixels as well as the width. The corner of the new bitmap is white, 3
        // × 255 = 765; the old one has the texture's channel sum there.
        EXPECT_EQ(rec->Tp1S[0], c.width1 == 61 ? 765 : texture(0, 0, 1).b + texture(0, 0, 1).g + texture(0, 0, 1).r);

        if (c.computed) {
            // The edit changed just this offset, so 12.5 replaces 27 after confirming while the
            // other three keep their computed values.
            EXPECT_EQ(rec->Tx1, c.dialog == 2 ? 12.5 : 27.0);
            EXPECT_EQ(rec->Ty1, 16.0);
            EXPECT_EQ(rec->Tx2, 33.0);
            EXPECT_EQ(rec->Ty2, 18.0);
            EXPECT_EQ(diagFiles(), 4);
            // The dialog showed the chosen paths and the computed offsets.
            ASSERT_EQ(prompts.shownTexts.size(), 1u);
            const ParameterTexts& shown = prompts.shownTexts[0];
            EXPECT_EQ(shown[kTextTemp1Path], new1);
            EXPECT_EQ(shown[kTextTemp2Path], new2);
            EXPECT_EQ(shown[kTextTx1], "27.000000");
            EXPECT_EQ(shown[kTextTy2], "18.000000");
        } else {
            // Holds even where template 1 has already been replaced: offsets are computed after
            // both bitmaps are read, so leaving at the second file keeps all four old ones.
            EXPECT_EQ(rec->Tx1, 1.5);
            EXPECT_EQ(rec->Ty1, 2.5);
            EXPECT_EQ(rec->Tx2, 3.5);
            EXPECT_EQ(rec->Ty2, 4.5);
            EXPECT_EQ(diagFiles(), 0);
        }
    }
}

TEST_F(TemplateSetting, NoDiagnosticFilesWhenTheFlagIsOff) {
    rec->m_bDiagOut = 0;
    // No edit is queued here, and the parameter dialog is still expected to be shown once.
    prompts.files = {new1, new2};
    rec->SetTemplates();
    EXPECT_EQ(rec->Tx1, 27.0);
    EXPECT_EQ(rec->Ty2, 18.0);
    EXPECT_EQ(prompts.shownTexts.size(), 1u);
    EXPECT_EQ(diagFiles(), 0);
}

TEST_F(TemplateSetting, ImageProcessingSetsTheTemplatesFirstOnlyWithoutATemplatePath) {
    const std::string imagePrompt = "message: " + msg::kChooseImage;

    // Clearing template 1's path is enough to bring up the whole template dialogue, although the
    // path of template 2 is still set.
    rec->m_strTemp1Path.clear();
    prompts.files = {new1, new2, std::nullopt};  // the image dialog is cancelled
    prompts.edits.push_back([](ParameterTexts&) { return true; });
    rec->RunImageProcessing();
    EXPECT_EQ(prompts.log, (std::vector<std::string>{kPrompt1, kOpen, kPrompt2, kOpen, "edit", imagePrompt, kOpen}));
    EXPECT_EQ(rec->m_nDispMode, 0);

    // The first run stored the template paths even though its image dialog was cancelled, so this
    // one goes straight to the image prompt.
    prompts.log.clear();
    rec->RunImageProcessing();
    EXPECT_EQ(prompts.log, (std::vector<std::string>{imagePrompt, kOpen}));
}

}  // namespace
}  // namespace zeprin::test
