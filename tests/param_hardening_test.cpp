// Parameter list files as editors and other programs leave them: other line ends, cut or
// overlong cells, stray bytes and numbers the C library reads in surprising ways. Each file is
// either loaded with exactly the values it gives, or refused with a message and no parameter
// changed.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <variant>

#include "formats/ParamFile.h"
#include "record/RecordParams.h"
#include "formats/ParamTable.h"
#include "platform/TextCodec.h"
#include "formats/Messages.h"
#include "support/ScriptedPrompts.h"
#include "support/TestFiles.h"

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// The fourteen parameters, in the record's order.
using Params = ParameterValues;

// Sets a number of the kind its parameter holds.
void set(Params& p, ParamText at, double value) {
    if (kParams[at].kind() == kInteger) p[at] = static_cast<std::int32_t>(value);
    else p[at] = value;
}

Params params(std::string path1, std::string path2, std::array<double, kParamCount - 2> numbers) {
    Params p;
    p[kTextTemp1Path] = std::move(path1);
    p[kTextTemp2Path] = std::move(path2);
    for (std::size_t i = 0; i < numbers.size(); ++i) set(p, ParamText(kTextTemp2Path + 1 + i), numbers[i]);
    return p;
}

// Equal bit for bit, so that -0 and 0 differ.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectParams(const Params& actual, const Params& expected) {
    for (std::size_t i = 0; i < kParamCount; ++i) {
        const char* name = kParams[i].symbol;
        ASSERT_EQ(actual[i].index(), expected[i].index()) << name;
        if (kParams[i].kind() == kReal) {
            const double a = std::get<double>(actual[i]), e = std::get<double>(expected[i]);
            EXPECT_TRUE(same(a, e)) << name << ": " << a << " expected " << e;
        } else {
            EXPECT_EQ(actual[i], expected[i]) << name;
        }
    }
}

// What the record holds before each read: the defaults and two paths.
const Params kBefore = params("old1.bmp", "old2.bmp", {0, 0, 0, 0, 1, 1, 0, 0, 4, 2, 5, 40});
// What the file as written gives.
const Params kWritten = params("t1.bmp", "marks\\t2.bmp", {31.5, 23.5, 23.65, 20.3, 1.25, 0.75, -3, 2.5, 3, 1, 6, 30});

// The file's lines in UTF-8, as the writer lays them out for kWritten.
std::vector<std::string> writtenLines() {
    const std::string text = parameterFileText(kWritten);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Joins the lines in Shift-JIS with the given line end.
std::string join(const std::vector<std::string>& lines, const std::string& eol = "\r\n", bool finalEol = true) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += *utf8ToCp932(lines[i]);
        if (i + 1 < lines.size() || finalEol) out += eol;
    }
    return out;
}

// The lines with the value cell (column 3) of one row replaced.
std::vector<std::string> withValue(int row, const std::string& value) {
    auto lines = writtenLines();
    std::string& l = lines[row];
    std::size_t start = 0;
    for (int tab = 0; tab < 3; ++tab) start = l.find('\t', start) + 1;
    l.replace(start, l.find('\t', start) - start, value);
    return lines;
}

std::string replaced(std::string s, const std::string& what, const std::string& with) {
    s.replace(s.find(what), what.size(), with);
    return s;
}

struct Case {
    std::string name;
    std::string bytes;
    // Loaded: the parameters it gives. Refused: empty, with part of the message.
    std::optional<Params> loaded;
    std::string reason;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    auto loads = [&](std::string name, std::string bytes, std::function<void(Params&)> change = nullptr) {
        Params p = kWritten;
        if (change) change(p);
        c.push_back({std::move(name), std::move(bytes), p, ""});
    };
    auto refused = [&](std::string name, std::string bytes, std::string reason) {
        c.push_back({std::move(name), std::move(bytes), std::nullopt, std::move(reason)});
    };
    const std::string notFinite = "は有限の数ではありません";

    // Line ends and the file's first bytes.
    loads("as written", join(writtenLines()));
    loads("lines end with LF alone", join(writtenLines(), "\n"));
    loads("no line end after the last line", join(writtenLines(), "\r\n", false));
    loads("lines end with CR CR LF", join(writtenLines(), "\r\r\n"));
    refused("UTF-8 byte-order mark", "\xEF\xBB\xBF" + join(writtenLines()), msg::kWrongFileType);
    refused("lines end with CR alone: one line", join(writtenLines(), "\r"), msg::kWrongFileType);
    refused("first line in lower case", replaced(join(writtenLines()), "ZEPRIN", "zeprin"), msg::kWrongFileType);
    refused("0-byte file", "", msg::kWrongFileType);
    loads("first line ZEPRIN followed by a TAB and more", replaced(join(writtenLines()), "ZEPRIN", "ZEPRIN\tv2"));

    // Cells.
    loads("a CR inside a value is dropped", join(withValue(9, "1.2\r5")));
    loads("a zero byte ends a value", join(withValue(9, std::string("1.25\0" "99", 7))));
    loads("a value cell of 150 bytes keeps its first 99",
          join(withValue(9, std::string(98, '0') + "1" + std::string(51, '5'))), [](Params& p) { set(p, kTextKx, 1); });
    loads("a path of 300 bytes is kept whole", replaced(join(writtenLines()), "t1.bmp", std::string(294, 'a') + "t1.bmp"),
          [](Params& p) { p[kTextTemp1Path] = std::string(294, 'a') + "t1.bmp"; });
    {
        auto lines = writtenLines();
        lines[9] += "\tx\ty\tz\tw\tv\tu\tlast";
        loads("a line of 12 cells", join(lines));
        for (int i = 0; i < 200; ++i) lines.push_back("junk\t" + std::to_string(i) + "\t\t99\t");
        loads("217 lines and more than 10 cells", join(lines));
    }
    {
        auto lines = writtenLines();
        lines.resize(11);
        loads("a file of 11 lines: the missing values read as 0", join(lines), [](Params& p) {
            for (ParamText t : {kTextOx, kTextOy, kTextMR, kTextDM, kTextSp, kTextSp2}) set(p, t, 0);
        });
    }
    loads("an empty value reads as 0", join(withValue(6, "")), [](Params& p) { set(p, kTextTy1, 0); });
    loads("text that is no number reads as 0", join(withValue(7, "abc")), [](Params& p) { set(p, kTextTx2, 0); });

    // Bytes that are not Shift-JIS.
    refused("a path with a byte that is not Shift-JIS", replaced(join(writtenLines()), "t1.bmp", "t1\x80.bmp"),
            "テンプレートのパスがシフトJISの文字として読めません");
    refused("a path ending in half a double-byte character", replaced(join(writtenLines()), "t1.bmp", "t1.bmp\x81"),
            "シフトJISの文字として読めません");
    loads("a remark with bytes that are not Shift-JIS", replaced(join(writtenLines()), "DM\t", "DM\xFF\xFD\t"));
    loads("a value followed by bytes that are not Shift-JIS",
          replaced(join(withValue(9, "1.25")), "\t1.25\t", "\t1.25\xA0\x80\t"));

    // Numbers.
    refused("1e309 is beyond a double", join(withValue(9, "1e309")), "Kx（10 行目）の値「1e309」" + notFinite);
    refused("-1e309", join(withValue(11, "-1e309")), "Ox（12 行目）の値「-1e309」" + notFinite);
    refused("nan", join(withValue(5, "nan")), "Tx1（6 行目）の値「nan」" + notFinite);
    refused("INF", join(withValue(16, "INF")), "DM（17 行目）の値「INF」" + notFinite);
    refused("infinity in MR", join(withValue(15, "-infinity")), "MR（16 行目）の値「-infinity」" + notFinite);
    loads("1e308 is a double", join(withValue(9, "1e308")), [](Params& p) { set(p, kTextKx, 1e308); });
    loads("4.9e-324 is the least double", join(withValue(9, "4.9e-324")), [](Params& p) { set(p, kTextKx, 4.9e-324); });
    loads("0x10 reads as hexadecimal, as the C library reads it", join(withValue(9, "0x10")),
          [](Params& p) { set(p, kTextKx, 16); });
    loads("-0 stays negative zero", join(withValue(12, "-0")), [](Params& p) { set(p, kTextOy, -0.0); });
    loads("leading blanks and a tail", join(withValue(13, "  12abc")), [](Params& p) { set(p, kTextSp, 12); });
    loads("pitch -0 reads as 0", join(withValue(13, "-0")), [](Params& p) { set(p, kTextSp, 0); });
    loads("pitch 1.9 reads as 1", join(withValue(14, "1.9")), [](Params& p) { set(p, kTextSp2, 1); });
    loads("a 12-digit pitch stops at the largest int", join(withValue(13, "123456789012")),
          [](Params& p) { set(p, kTextSp, INT_MAX); });
    loads("a negative 12-digit pitch stops at the least int", join(withValue(14, "-123456789012")),
          [](Params& p) { set(p, kTextSp2, INT_MIN); });
    loads("a pitch of 1e309 is the integer 1", join(withValue(13, "1e309")), [](Params& p) { set(p, kTextSp, 1); });
    return c;
}

TEST(ParamHardening, EachFileIsLoadedAsItReadsOrRefusedWithNothingChanged) {
    TempDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("params.txt");
        writeFile(path, c.bytes);
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        storeParameterValues(*rec, kBefore);
        prompts.files = {path};
        prompts.confirms = {true};
        rec->ReadParameterFile();

        EXPECT_EQ(rec->m_strPath, path);
        if (c.loaded) {
            EXPECT_EQ(prompts.log, (std::vector<std::string>{"open: (*.txt)|*.txt||", "confirm: " + msg::kSetParameters}));
            expectParams(parameterValues(*rec), *c.loaded);
        } else {
            const auto messages = prompts.messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
            EXPECT_EQ(prompts.confirms.size(), 1u) << "asked to set parameters from a refused file";
            expectParams(parameterValues(*rec), kBefore);
        }
    }
}

// The bytes alone, without a record or a question, give the same values or the same reason.
TEST(ParamHardening, TheParseOfTheBytesAloneAgrees) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto parsed =
            parseParameterFile({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
        if (c.loaded) {
            ASSERT_TRUE(std::holds_alternative<ParameterValues>(parsed));
            expectParams(std::get<ParameterValues>(parsed), *c.loaded);
        } else {
            ASSERT_TRUE(std::holds_alternative<ParamFileError>(parsed));
            const std::string message = parameterFileMessage(std::get<ParamFileError>(parsed), "params.txt");
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

// A file read back from what the writer wrote gives the same parameters (to six decimals),
// also at the edges: the int limits for the pitches, negative zero, and a real value whose
// "%f" text (98 bytes) just fits a cell.
TEST(ParamHardening, ExtremeValuesSurviveASaveAndLoad) {
    TempDir dir;
    ScriptedPrompts prompts;
    auto rec = makeRecord(&prompts);
    Params p = kWritten;
    set(p, kTextSp, INT_MAX);
    set(p, kTextSp2, INT_MIN);
    set(p, kTextOy, -0.0);
    set(p, kTextKx, 1e90);
    set(p, kTextOx, -1e-7);  // "%f" gives -0.000000, which reads back as negative zero
    storeParameterValues(*rec, p);
    const std::string path = dir.file("extreme.txt");
    prompts.files = {path, path};
    prompts.confirms = {true};
    rec->WriteParameterFile();
    storeParameterValues(*rec, kBefore);
    rec->ReadParameterFile();
    set(p, kTextOx, -0.0);
    expectParams(parameterValues(*rec), p);
    EXPECT_TRUE(prompts.messages().empty());
}

// Shift-JIS has look-alikes of some characters but not the characters themselves; saving one
// in a path would read back as its look-alike, a path naming another file ("¥" even as the
// folder separator "\"). Such a path is not written; the others survive a save and load.
TEST(ParamHardening, PathsThatShiftJisWouldChangeAreNotWritten) {
    TempDir dir;
    const std::string path = dir.file("params.txt");
    const char* changed[] = {"¢", "£", "¬", "〜", "‖", "−", "¥", "‾", "—"};
    for (const char* c : changed) {
        SCOPED_TRACE(c);
        writeFile(path, std::string("previous"));
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        rec->m_strTemp2Path = std::string("C:\\marks") + c + "\\t2.bmp";
        prompts.files = {path};
        rec->WriteParameterFile();
        EXPECT_EQ(prompts.messages(), std::vector<std::string>{msg::notRepresentable("テンプレートのパス")});
        EXPECT_EQ(readText(path), "previous");
    }
    const char* kept[] = {"～", "￠", "①", "ｶ", "髙", "﨑", "―", "∥", "－", "表"};
    for (const char* c : kept) {
        SCOPED_TRACE(c);
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        const std::string p2 = std::string("C:\\marks") + c + "\\t2.bmp";
        rec->m_strTemp2Path = p2;
        prompts.files = {path, path};
        prompts.confirms = {true};
        rec->WriteParameterFile();
        rec->m_strTemp2Path.clear();
        rec->ReadParameterFile();
        EXPECT_EQ(rec->m_strTemp2Path, p2);
        EXPECT_TRUE(prompts.messages().empty());
    }
}

// Pitches at the edges of int reach the search, which must neither overflow nor read outside
// its planes: the measurement either completes or stops with a message.
TEST(ParamHardening, ExtremePitchesMeasureOrStopWithAMessage) {
    TempDir dir;
    ScopedChdir cd(ZEPRIN_SOURCE_DIR);
    const std::pair<int, int> pitches[] = {{INT_MAX, 2}, {4, INT_MAX}, {INT_MAX, INT_MAX}, {600, 599}};
    for (auto [sp, sp2] : pitches) {
        SCOPED_TRACE(std::to_string(sp) + ", " + std::to_string(sp2));
        ScriptedPrompts prompts;
        auto rec = makeRecord(&prompts);
        rec->m_strDiagDir = dir.path();
        rec->m_strTemp1Path = "samples/template1.bmp";
        rec->m_strTemp2Path = "samples/template2.bmp";
        rec->Tx1 = 31.5, rec->Ty1 = 23.5, rec->Tx2 = 23.65, rec->Ty2 = 20.3;
        rec->Sp = sp;
        rec->Sp2 = sp2;
        prompts.files = {"samples/image.bmp"};
        rec->ProcessImage();
        const auto messages = prompts.messages();
        EXPECT_TRUE(rec->m_nDispMode == 3 || messages.size() > 1) << "stopped without saying why";
        EXPECT_EQ(rec->m_bLoadOK, 1);
    }
}

}  // namespace
}  // namespace zeprin::test
