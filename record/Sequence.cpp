// The image processing command: read the image and both templates, then the engine's
// measurement sequence over the record's planes and grids, each pass followed by its table,
// and the view switched to the result.
#include <string>

#include "engine/Sequence.h"
#include "formats/Messages.h"
#include "platform/AtomicFile.h"
#include "record/Search.h"

namespace zeprin::internal {
namespace {

// The record's grids (never cleared) and its six tables, each written right after its pass,
// before the next pass changes the grid.
class RecordSink final : public SequenceSink {
public:
    explicit RecordSink(CImageProc& rec) : m_rec(rec) {}

    GridView grid(int n, Pass pass, const AxisRange& xs, const AxisRange& ys) override {
        double* M = n == 1 ? m_rec.M1 : m_rec.M2;
        return pass == Pass::Coarse ? GridView{M, kPlaneStride, 1} : recordGrid(M, xs, ys);
    }

    void passed(int n, Pass pass, const SequenceResult& r, const AxisRange&, const AxisRange&,
                const GridView&) override {
        storeRecordResults(m_rec, r);
        if (m_rec.m_bDiagOut != 1) return;
        static constexpr const char* kNames[2][3] = {{"OUT1_1.txt", "OUT1_2.txt", "OUT1_3.txt"},
                                                     {"OUT2_1.txt", "OUT2_2.txt", "OUT2_3.txt"}};
        const int p = static_cast<int>(pass);
        bool written = true;
        switch (pass) {
            case Pass::Coarse: written = n == 1 ? m_rec.WriteOut1_1() : m_rec.WriteOut2_1(); break;
            case Pass::Medium: written = n == 1 ? m_rec.WriteOut1_2() : m_rec.WriteOut2_2(); break;
            case Pass::Fine: written = n == 1 ? m_rec.WriteOut1_3() : m_rec.WriteOut2_3(); break;
        }
        if (!written) unwritten += joinPath(m_rec.m_strDiagDir, kNames[n - 1][p]) + "\n";
    }

    std::string unwritten;

private:
    CImageProc& m_rec;
};

}  // namespace

void CImageProc::RunImageProcessing() {
    if (m_strTemp1Path.empty()) SetTemplates();
    ProcessImage();
}

void CImageProc::RunImageProcessing(const std::string& imagePath) {
    if (m_strTemp1Path.empty()) SetTemplates();
    ProcessImageFrom(&imagePath);
}

void CImageProc::ProcessImage() { ProcessImageFrom(nullptr); }

void CImageProc::RunImageProcessingOnFrame(const std::string& name, const std::vector<std::uint8_t>& bitmapFile) {
    if (m_strTemp1Path.empty()) SetTemplates();
    ProcessLoadedImage([&] { LoadProcessFrame(name, bitmapFile); });
}

void CImageProc::ProcessImageFrom(const std::string* imagePath) {
    ProcessLoadedImage([&] {
        if (imagePath) LoadProcessImage(*imagePath);
        else ReadProcessImage();
    });
}

void CImageProc::ProcessLoadedImage(const std::function<void()>& load) {
    // A pitch below 1 has no lattice to search; refuse before asking for an image.
    if (const auto f = checkPitches(Sp, Sp2)) {
        prompts().message(msg::japanese(*f));
        return;
    }

    load();
    if (m_bLoadOK != 1) return;
    ReadTemplate1();
    if (m_bLoadOK != 1) return;
    ReadTemplate2();
    if (m_bLoadOK != 1) return;

    const PlaneView image = recordImage(*this);
    const PlaneView t1 = recordTemplate(templateRefs(*this, 1)), t2 = recordTemplate(templateRefs(*this, 2));
    if (const auto f = checkPictures(image, t1, t2)) {
        prompts().message(msg::japanese(*f));
        return;
    }

    // From here the passes change the results: a precise result of an earlier measurement no
    // longer describes them.
    m_precise.reset();
    m_strWarning.clear();
    RecordSink sink(*this);
    SequenceResult r = recordResults(*this);
    SequenceOptions options;
    options.precise = m_bPrecise;
    // Every result carries both scores, flagged below the floor or not.
    options.scores = true;
    const std::optional<Failure> failure =
        measureSequence(searchWork(), image, t1, t2, recordParameters(*this), options, sink, r);
    // A template lost by a pass is told before the tables that were not written; one lost by
    // the precise fit, which comes after every table, after them.
    const bool afterTables = failure && failure->kind == FailureKind::TemplateNotFoundPrecise;
    if (failure && !afterTables) prompts().message(msg::japanese(*failure));
    if (!sink.unwritten.empty()) prompts().message(msg::tablesNotWritten(sink.unwritten));
    if (afterTables) prompts().message(msg::japanese(*failure));
    if (failure) return;
    storeRecordResults(*this, r);
    m_strWarning = msg::lowScoreWarning(r.t[0].score, r.t[1].score, m_warnScore);
    m_score1 = r.t[0].score;
    m_score2 = r.t[1].score;
    m_measuredAt = std::chrono::system_clock::now();
    m_strJudgement.clear();
    if (m_tolerance) {
        ImageResult judged;
        judged.values = {{"DX2", DX2, false}, {"DY2", DY2, false}};
        judge(judged, *m_tolerance);
        m_strJudgement = judged.judgement;
    }
    ++m_nMeasurements;
    m_bResultOfImage = true;
    m_nDispMode = 3;
}

}  // namespace zeprin::internal
