/*
 * Drives the record's parameter dialog through scripted answers and checks the way from values to
 * texts and back. Each test queues its answers in the prompts before calling EditParameters, which
 * shows the record as texts, lets an answer edit them, and stores them only when the answer
 * confirms and the texts pass the checks. A refused round logs a message and uses up a second
 * queued answer. The prompts' log and shown texts then tell what happened and in which order.
 */
#include <gtest/gtest.h>

#include "formats/ParamTexts.h"
#include "record/RecordParams.h"
#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The returned closure copies ok and edit, so it can wait in the queue after this call ends. An
// empty edit leaves the texts as shown, and edits are made even when ok is false, as when someone
// types and then cancels.
std::function<bool(ParameterTexts&)> press(bool ok, std::function<void(ParameterTexts&)> edit = {}) {
    return [=](ParameterTexts& t) {
        if (edit) edit(t);
        return ok;
    };
}

TEST(ParamTexts, DefaultsAreShownWithPrintfFormats) {
    auto rec = makeRecord();
    // Reals carry six decimals as %f prints them, while the two integer pitches, 4 and 2, carry
    // none.
    const ParameterTexts expected = {"",         "",         "0.000000", "0.000000", "0.000000",
                                     "0.000000", "1.000000", "1.000000", "0.000000", "0.000000",
                                     "4",        "2",        "5.000000", "40.000000"};
    EXPECT_EQ(parameterTexts(*rec), expected);
}

TEST(ParamTexts, ConfirmingUntouchedTextsRoundsRealsToSixDecimals) {
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    rec->m_strTemp1Path = "/data/t1.bmp";
    rec->Tx1 = 12.3456789;
    // Rounds to zero at six decimals but keeps its sign in the text. The value check further down
    // can't see that sign, since -0.0 == 0.0.
    rec->DM = -0.0000004;
    rec->Sp = 7;
    prompts.edits.push_back(press(true));
    rec->EditParameters();
    ASSERT_EQ(prompts.shownTexts.size(), 1u);
    EXPECT_EQ(prompts.shownTexts[0][kTextTx1], "12.345679");
    EXPECT_EQ(prompts.shownTexts[0][kTextDM], "-0.000000");
    EXPECT_EQ(rec->Tx1, 12.345679);
    EXPECT_EQ(rec->DM, -0.0);
    EXPECT_EQ(rec->Sp, 7);
    EXPECT_EQ(rec->m_strTemp1Path, "/data/t1.bmp");
    EXPECT_EQ(prompts.log, std::vector<std::string>{"edit"});
}

TEST(ParamTexts, CancelStoresNothingAndTheNextOpeningShowsTheRecord) {
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    rec->Tx1 = 12.3456789;
    prompts.edits.push_back(press(false, [](ParameterTexts& t) {
        t.fill("99");
        t[kTextSp] = "0";  // not even checked: nothing is stored
    }));
    prompts.edits.push_back(press(false));
    rec->EditParameters();
    EXPECT_EQ(rec->Tx1, 12.3456789);
    EXPECT_EQ(rec->Kx, 1.0);
    EXPECT_EQ(rec->Sp, 4);
    EXPECT_TRUE(rec->m_strTemp2Path.empty());
    rec->EditParameters();
    // The second opening must be formatted from the record again, not from the cancelled "99"
    // texts.
    EXPECT_EQ(prompts.shownTexts.at(1), parameterTexts(*rec));
    EXPECT_EQ(prompts.log, (std::vector<std::string>{"edit", "edit"}));
}

TEST(ParamTexts, TextsAreReadAsAtofAndAtoiReadThem) {
    // Reading skips leading blanks and stops at the first character that doesn't fit: " -1.5e1x"
    // gives -15, and "2.9" gives 2 in an integer field. Text without a number reads as 0.
    const struct {
        ParamText field;
        const char* text;
        double value;
    } cases[] = {
        {kTextTx1, "abc", 0.0},  {kTextTx1, "12abc", 12.0}, {kTextTx1, "2.9", 2.9},   {kTextKx, "", 0.0},
        {kTextOy, " -1.5e1x", -15.0}, {kTextSp, "12abc", 12}, {kTextSp, "2.9", 2},
        {kTextSp2, " +3", 3},    {kTextMR, "1,5", 1.0},
    };
    for (const auto& c : cases) {
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        // Capturing c by reference works because EditParameters runs the closure within the same
        // loop pass.
        prompts.edits.push_back(press(true, [&](ParameterTexts& t) { t[c.field] = c.text; }));
        rec->EditParameters();
        const ParamValue stored = parameterValues(*rec)[c.field];
        // std::get throws when asked for the type the variant doesn't hold, so the field's kind
        // picks it. A double holds every int32 exactly.
        const double value =
            kParams[c.field].kind() == kInteger ? std::get<std::int32_t>(stored) : std::get<double>(stored);
        EXPECT_EQ(value, c.value) << "text \"" << c.text << "\" in " << kParams[c.field].symbol;
        EXPECT_TRUE(prompts.messages().empty());
    }
}

TEST(ParamTexts, PathsAreStoredAsTyped) {
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    prompts.edits.push_back(press(true, [](ParameterTexts& t) {
        t[kTextTemp1Path] = "  C:\\テンプレート\\a b.bmp ";
        t[kTextTemp2Path] = "no/such/file.bmp";
    }));
    rec->EditParameters();
    EXPECT_EQ(rec->m_strTemp1Path, "  C:\\テンプレート\\a b.bmp ");
    EXPECT_EQ(rec->m_strTemp2Path, "no/such/file.bmp");
}

TEST(ParamTexts, PitchBelowOneOrNoFiniteNumberIsRefusedAndTheDialogRunsAgainOverTheTypedTexts) {
    // "abc" and "" are refused as pitches because they read as 0, which is below 1. "1e309"
    // exceeds the range of a double and becomes infinite.
    const struct {
        ParamText field;
        const char* text;
        std::string message;
    } cases[] = {
        {kTextSp, "0", msg::pitchBelowOne("Sp", "粗検出ピッチ", "0")},
        {kTextSp, "-2", msg::pitchBelowOne("Sp", "粗検出ピッチ", "-2")},
        {kTextSp2, "abc", msg::pitchBelowOne("Sp2", "中検出ピッチ", "abc")},
        {kTextSp2, "", msg::pitchBelowOne("Sp2", "中検出ピッチ", "")},
        {kTextTy2, "inf", msg::notFiniteText("Ty2", "inf")},
        {kTextDM, "1e309", msg::notFiniteText("DM", "1e309")},
        {kTextKx, "nan", msg::notFiniteText("Kx", "nan")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        prompts.edits.push_back(press(true, [&](ParameterTexts& t) {
            t[kTextTx1] = "8.5";
            t[c.field] = c.text;
        }));
        // Only the refused field is retyped, so the 8.5 stored in Tx1 must have been carried over
        // from the first round's texts.
        prompts.edits.push_back(press(true, [&](ParameterTexts& t) { t[c.field] = "3"; }));
        const bool pitch = c.field == kTextSp || c.field == kTextSp2;
        rec->EditParameters();
        EXPECT_EQ(prompts.log, (std::vector<std::string>{"edit", "message: " + c.message, "edit"}));
        ASSERT_EQ(prompts.shownTexts.size(), 2u);
        EXPECT_EQ(prompts.shownTexts[1][c.field], c.text);
        EXPECT_EQ(prompts.shownTexts[1][kTextTx1], "8.5");
        EXPECT_EQ(rec->Tx1, 8.5);
        if (pitch) {
            EXPECT_EQ(c.field == kTextSp ? rec->Sp : rec->Sp2, 3);
        }
    }

    // Cancelling the second round stores nothing of the first.
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    prompts.edits.push_back(press(true, [](ParameterTexts& t) {
        t[kTextTx1] = "8.5";
        t[kTextSp] = "0";
    }));
    prompts.edits.push_back(press(false));
    rec->EditParameters();
    // The 8.5 was valid by itself, yet a refusal of any field keeps the whole round out of the
    // record.
    EXPECT_EQ(rec->Tx1, 0.0);
    EXPECT_EQ(rec->Sp, 4);
    EXPECT_EQ(prompts.log.size(), 3u);
}

}  // namespace
}  // namespace zeprin::test
