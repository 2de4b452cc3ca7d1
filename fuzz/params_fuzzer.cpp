// The parameter list file reader on arbitrary bytes. Besides the sanitizers' findings, a run
// stops when a read breaks the reader's rules: a refused file changes no parameter, a loaded
// one gives finite values, and what was loaded survives a save and a second load (real values
// to the six decimals the file keeps).
#include <cmath>
#include <cstring>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "params/ParamGrid.h"
#include "platform/CNumber.h"
#include "record/ImageProc.h"
#include "support/ScriptedPrompts.h"

namespace {

using namespace zeprin;

struct Params {
    std::string path1, path2;
    double reals[10];  // Tx1, Ty1, Tx2, Ty2, Kx, Ky, Ox, Oy, MR, DM
    int Sp, Sp2;
};

Params paramsOf(const CImageProc& r) {
    return {r.m_strTemp1Path, r.m_strTemp2Path, {r.Tx1, r.Ty1, r.Tx2, r.Ty2, r.Kx, r.Ky, r.Ox, r.Oy, r.MR, r.DM},
            r.Sp, r.Sp2};
}

void setParams(CImageProc& r, const Params& p) {
    r.m_strTemp1Path = p.path1;
    r.m_strTemp2Path = p.path2;
    double* reals[10] = {&r.Tx1, &r.Ty1, &r.Tx2, &r.Ty2, &r.Kx, &r.Ky, &r.Ox, &r.Oy, &r.MR, &r.DM};
    for (int i = 0; i < 10; ++i) *reals[i] = p.reals[i];
    r.Sp = p.Sp;
    r.Sp2 = p.Sp2;
}

bool identical(const Params& a, const Params& b) {
    return a.path1 == b.path1 && a.path2 == b.path2 && std::memcmp(a.reals, b.reals, sizeof a.reals) == 0 &&
           a.Sp == b.Sp && a.Sp2 == b.Sp2;
}

const Params kBefore{"before1.bmp", "before2.bmp", {1.5, 2.5, 3.5, 4.5, 1, 1, 0, 0, 5, 40}, 4, 2};

struct Reader {
    test::ScriptedPrompts prompts;
    std::unique_ptr<CImageProc> rec = std::make_unique<CImageProc>();
    Reader() { rec->m_pPrompts = &prompts; }

    // Reads path with OK to the question; true when the parameters were set.
    bool read(const std::string& path) {
        prompts.log.clear();
        prompts.files = {path};
        prompts.confirms = {true};
        rec->ReadParameterFile();
        return prompts.confirms.empty() && prompts.messages().empty();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Reader r;
    CImageProc& rec = *r.rec;

    // The grid alone: every cell is reachable and holds at most 99 bytes, but the path cells.
    const ParamGrid grid(reinterpret_cast<const char*>(data), size);
    for (int row = 0; row < ParamGrid::kRows; ++row)
        for (int col = 0; col < ParamGrid::kColumns; ++col) {
            const std::string cell = grid.cell(row, col);
            FUZZ_CHECK(cell.size() <= ParamGrid::kCellText || (col == 2 && (row == 2 || row == 3)));
            FUZZ_CHECK(cell.find('\0') == std::string::npos);
            if (col == 3) {
                std::string text;
                appendF(text, parseAtof(cell));
                appendE(text, parseAtof(cell));
                appendD(text, parseAtoi(cell));
            }
        }

    setParams(rec, kBefore);
    const std::string path = fuzz::writeInput("params.txt", data, size);
    if (!r.read(path)) {
        FUZZ_CHECK(identical(paramsOf(rec), kBefore));
        return 0;
    }
    const Params loaded = paramsOf(rec);
    for (double v : loaded.reals) FUZZ_CHECK(std::isfinite(v));

    // Save and load again: the same parameters, reals as "%f" left them.
    const std::string saved = fuzz::workFolder() + "/saved.txt";
    r.prompts.log.clear();
    r.prompts.files = {saved};
    rec.WriteParameterFile();
    FUZZ_CHECK(r.prompts.messages().empty());
    setParams(rec, kBefore);
    FUZZ_CHECK(r.read(saved));
    Params expected = loaded;
    for (double& v : expected.reals) {
        const std::string text = formatF(v);
        // A value whose "%f" text is longer than a cell (about 1e92 and more) keeps its
        // first 99 bytes only.
        v = parseAtof(text.substr(0, ParamGrid::kCellText));
    }
    FUZZ_CHECK(identical(paramsOf(rec), expected));
    return 0;
}
