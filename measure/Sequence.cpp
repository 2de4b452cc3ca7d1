// The image processing command: read the image and both templates, run the six passes each
// followed by its table, in the precise mode refine the centres, and switch the view to the
// result.
#include <string>

#include "measure/Search.h"
#include "platform/AtomicFile.h"
#include "record/Texts.h"

namespace zeprin {

void CImageProc::RunImageProcessing() {
    if (m_strTemp1Path.empty()) SetTemplates();
    ProcessImage();
}

void CImageProc::ProcessImage() {
    // A pitch below 1 has no lattice to search; refuse before asking for an image.
    if (Sp < 1) {
        prompts().message(msg::invalidPitch("Sp", "粗検出ピッチ", Sp));
        return;
    }
    if (Sp2 < 1) {
        prompts().message(msg::invalidPitch("Sp2", "中検出ピッチ", Sp2));
        return;
    }

    ReadProcessImage();
    if (m_bLoadOK != 1) return;
    ReadTemplate1();
    if (m_bLoadOK != 1) return;
    ReadTemplate2();
    if (m_bLoadOK != 1) return;

    for (int n : {1, 2}) {
        const int tpW = n == 1 ? Template1Width() : Template2Width();
        const int tpH = n == 1 ? Template1Height() : Template2Height();
        if (tpW > ImageWidth() || tpH > ImageHeight()) {
            prompts().message(msg::templateLargerThanImage(n, tpW, tpH, ImageWidth(), ImageHeight()));
            return;
        }
    }

    // Each table is written right after its pass, before the next pass changes the grid. A
    // pass that finds nothing ends the measurement: its best position would be stale.
    std::string unwritten;
    struct Stage {
        bool (CImageProc::*pass)();
        bool (CImageProc::*table)();
        int n;
        const char* passName;
        const char* tableName;
    };
    static constexpr Stage kStages[] = {
        {&CImageProc::CoarseMatch1, &CImageProc::WriteOut1_1, 1, "粗マッチング", "OUT1_1.txt"},
        {&CImageProc::MediumMatch1, &CImageProc::WriteOut1_2, 1, "中マッチング", "OUT1_2.txt"},
        {&CImageProc::FineMatch1, &CImageProc::WriteOut1_3, 1, "精マッチング", "OUT1_3.txt"},
        {&CImageProc::CoarseMatch2, &CImageProc::WriteOut2_1, 2, "粗マッチング", "OUT2_1.txt"},
        {&CImageProc::MediumMatch2, &CImageProc::WriteOut2_2, 2, "中マッチング", "OUT2_2.txt"},
        {&CImageProc::FineMatch2, &CImageProc::WriteOut2_3, 2, "精マッチング", "OUT2_3.txt"},
    };
    // From here the passes change the results: a precise result of an earlier measurement no
    // longer describes them.
    m_precise.reset();
    bool complete = true;
    bool passed[2] = {true, true};
    for (const Stage& stage : kStages) {
        if (!passed[stage.n - 1]) continue;
        if (!(this->*stage.pass)()) {
            // The precise mode searches the whole image again for a template the passes lost.
            if (m_bPrecise) {
                passed[stage.n - 1] = false;
                continue;
            }
            prompts().message(msg::templateNotFound(stage.n, stage.passName));
            complete = false;
            break;
        }
        if (m_bDiagOut == 1 && !(this->*stage.table)()) {
            unwritten += joinPath(m_strDiagDir, stage.tableName) + "\n";
        }
    }
    if (!unwritten.empty()) prompts().message(msg::tablesNotWritten(unwritten));
    if (complete && m_bPrecise) complete = PreciseCentres(passed[0], passed[1]);
    if (complete) m_nDispMode = 3;
}

}  // namespace zeprin
