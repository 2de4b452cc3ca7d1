// CImageProc: the one measurement record. It holds the colour planes of the processing image
// and of the two templates, the raw bitmaps the view draws, the fourteen operator parameters,
// the score grids and best positions, the centres and the displacement, and the display mode.
// Its operations take no arguments and pass data to each other through these fields; what
// they ask of the operator goes through m_pPrompts.
//
// The record is large (over 17 MB): create it once, on the heap.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/Messages.h"
#include "formats/ParamTable.h"
#include "formats/ResultFormat.h"
#include "platform/Prompts.h"
#include "platform/BitmapTypes.h"

namespace zeprin::internal {

class Canvas;
class SearchWorkspace;

inline constexpr int kPlaneStride = 600;                // entries per plane column
inline constexpr int kImageMaxWidth = 800;
inline constexpr int kImageMaxHeight = 600;
inline constexpr int kTemplateMaxWidth = 600;
inline constexpr int kTemplateMaxHeight = 600;
inline constexpr int kImagePlaneSize = kImageMaxWidth * kPlaneStride;        // 480,000
inline constexpr int kTemplatePlaneSize = kTemplateMaxWidth * kPlaneStride;  // 360,000

class CImageProc {
public:
    CImageProc();
    virtual ~CImageProc();
    CImageProc(const CImageProc&) = delete;
    CImageProc& operator=(const CImageProc&) = delete;

    // --- Parameters (dialog texts) ---
    void EditParameters();

    // --- Parameter list file ---
    void WriteParameterFile();
    void ReadParameterFile();
    // ReadParameterFile after its dialog; ask: whether to ask before setting the parameters.
    // False, after a message, when the file could not be used.
    bool LoadParameterFile(const std::string& path, bool ask);

    // --- Bitmap reader and colour planes ---
    void ReadDisplayBitmap();
    void ReadProcessImage();
    // ReadProcessImage after its prompt and dialog: reads the file into the image slot.
    void LoadProcessImage(const std::string& path);
    // The same on a picture in memory: the bytes of a bitmap file, named name.
    void LoadProcessFrame(const std::string& name, const std::vector<std::uint8_t>& bitmapFile);
    void ReadTemplate1();
    void ReadTemplate2();
    void SplitProcessImage(const std::uint8_t* bits);
    void SplitTemplate1(const std::uint8_t* bits);
    void SplitTemplate2(const std::uint8_t* bits);

    // --- Window capture ---
    void OutputBitmap();
    void CaptureWindow(Canvas& dc);

    // --- Drawing ---
    void DrawDisplay(Canvas& dc);
    void DrawBitmap(Canvas& dc);
    void DrawResult(Canvas& dc);

    // --- Measurement ---
    // The image processing command from start to end: the template setting first when no
    // template-1 path is set, then the measurement.
    void RunImageProcessing();
    // The same on a picture named beforehand (the program's command line), not asked for.
    void RunImageProcessing(const std::string& imagePath);
    // The same on a picture taken from a camera: the bytes of a bitmap file (encodeBitmap24),
    // read into the image slot as that file would be, under name (the camera and its frame).
    void RunImageProcessingOnFrame(const std::string& name, const std::vector<std::uint8_t>& bitmapFile);
    void ProcessImage();
    // The passes return false when they scored nothing above 0 (the template was not found)
    // or had no position to try; the best-position fields then keep their values.
    bool CoarseMatch1();
    bool MediumMatch1();
    bool FineMatch1();
    bool CoarseMatch2();
    bool MediumMatch2();
    bool FineMatch2();

    // --- Precise mode ---
    // The centres to a hundredth of a pixel, refined from the fine bests; a template whose
    // passes found nothing (passed false) is searched again over the whole image at pitch 1.
    // Replaces the centres and the displacement and fills m_precise; false with a message
    // when a template was not found, the record's results then left as the passes gave them.
    bool PreciseCentres(bool passed1, bool passed2);
    // The reference point of template n at any sub-pixel position, stored as Tx, Ty of the
    // template; false when the template was refused (none read), its offsets then kept.
    bool CalcPreciseTemplateOffset(int n);

    // --- Template centre by symmetry and the template setting sequence ---
    // False when the template was refused (none read, or no usable row or column); its
    // offsets then keep their values.
    bool CalcTemplate1Offset();
    bool CalcTemplate2Offset();
    void SetTemplates();

    // --- Diagnostic tables; each returns false when its file could not be written ---
    bool WriteOut1_1();
    bool WriteOut1_2();
    bool WriteOut1_3();
    bool WriteOut2_1();
    bool WriteOut2_2();
    bool WriteOut2_3();

    // ------------------------------------------------------------------------------------
    // Fields, in the record's order.
    char m_szCurDir[256];

    std::int16_t ImgS[kImagePlaneSize];
    std::int16_t ImgB[kImagePlaneSize];
    std::int16_t ImgG[kImagePlaneSize];
    std::int16_t ImgR[kImagePlaneSize];
    std::int16_t Tp1S[kTemplatePlaneSize];
    std::int16_t Tp1B[kTemplatePlaneSize];
    std::int16_t Tp1G[kTemplatePlaneSize];
    std::int16_t Tp1R[kTemplatePlaneSize];
    std::int16_t Tp2S[kTemplatePlaneSize];
    std::int16_t Tp2B[kTemplatePlaneSize];
    std::int16_t Tp2G[kTemplatePlaneSize];
    std::int16_t Tp2R[kTemplatePlaneSize];

    std::int32_t m_nPrevMode;
    std::int32_t m_nDispMode;
    std::int32_t m_bLoadOK;
    std::int32_t m_bDiagOut;
    std::int32_t m_nMode;

    BITMAPFILEHEADER m_bfImg;
    BITMAPINFO* m_pbiImg;
    std::uint8_t* m_pBitsImg;
    BITMAPFILEHEADER m_bfTp1;
    BITMAPINFO* m_pbiTp1;
    std::uint8_t* m_pBitsTp1;
    BITMAPFILEHEADER m_bfTp2;
    BITMAPINFO* m_pbiTp2;
    std::uint8_t* m_pBitsTp2;

    std::string m_strPath;
    std::string m_strTemp1Path;
    std::string m_strTemp2Path;

    std::int32_t m_nFileLen;
    char* m_pFileBuf;

    std::int32_t Sp;
    std::int32_t Sp2;

    double M1[kImagePlaneSize];
    double M2[kImagePlaneSize];

    std::int32_t Mxmax1, Mymax1;
    std::int32_t Mxmax1_2, Mymax1_2;
    std::int32_t Mxmax1_3, Mymax1_3;
    std::int32_t Mxmax2, Mymax2;
    std::int32_t Mxmax2_2, Mymax2_2;
    std::int32_t Mxmax2_3, Mymax2_3;

    double Xc1, Yc1;
    double Xc2, Yc2;
    double Tx1, Ty1;
    double Tx2, Ty2;
    double X, Y;
    double DX2, DY2;
    double Kx, Ky;
    double Ox, Oy;
    double MR;
    double DM;

    // ------------------------------------------------------------------------------------
    // What the platform gives the operations. Not part of the measurement state.

    // Who answers dialogs and shows messages; never null (NullPrompts until set).
    Prompts* m_pPrompts;
    // Folder the diagnostic tables are written to; empty for the current directory.
    std::string m_strDiagDir;
    // Local time for the view's date and time line; replaceable in tests.
    std::function<std::tm()> m_clock;

    // The precise mode, off by default: the measurement and the template setting give the
    // precise centres and reference points in place of the search's and the symmetry's.
    bool m_bPrecise = false;
    // What the last measurement in the precise mode found besides the centres: each
    // template's match score and the standard uncertainties (pixels, and µm for DX2, DY2).
    // Empty after a measurement that did not use the precise mode or did not complete.
    struct PreciseResult {
        double score1 = 0, score2 = 0;
        double uXc1 = 0, uYc1 = 0, uXc2 = 0, uYc2 = 0;
        double uX = 0, uY = 0, uDX2 = 0, uDY2 = 0;
    };
    std::optional<PreciseResult> m_precise;
    // The standard uncertainties of the reference points the precise template setting found,
    // with the offsets they belong to. A measurement counts them only while the template's Tx,
    // Ty still hold those values: an offset typed in or read from a file has none known.
    struct PreciseOffset {
        double Tx = 0, Ty = 0, uTx = 0, uTy = 0;
        bool set = false;
    };
    PreciseOffset m_preciseOffset[2];

    // The floor of the match score below which a result is flagged as doubtful (a template
    // that is not in the image still has a best position, and scores low there); 0 flags
    // nothing. The numbers stand as measured either way.
    double m_warnScore = msg::kDefaultWarnScore;
    // The last complete measurement's warning for a score below the floor, one line per
    // template, drawn in red under the result; empty when there is none, and emptied when a
    // measurement starts changing the results.
    std::string m_strWarning;

    // The results describe the picture in the image slot. Another picture read into the slot
    // ("bitmap入力", or a measurement that stops after reading its image) clears this until a
    // measurement completes: a result is never drawn over a picture it was not measured on.
    bool m_bResultOfImage = true;
    // The file the picture in the image slot came from; empty while the slot is.
    std::string m_strImagePath;

    // What the last complete measurement found beyond the displacement: each template's
    // match score (its normalised correlation at its best position, 1 = perfect), when it
    // finished, and its verdict by m_tolerance ("OK", "NG", or empty without one).
    double m_score1 = 0, m_score2 = 0;
    std::chrono::system_clock::time_point m_measuredAt{};
    std::string m_strJudgement;
    // Complete measurements since the record was made.
    std::uint64_t m_nMeasurements = 0;
    // Limits of |DX2| and |DY2| in µm that judge each measurement; none judges nothing.
    std::optional<Tolerance> m_tolerance;

    // The parameter list file last read or written, and the parameters as they stood then.
    std::string m_strParamFile;
    std::optional<ParameterValues> m_paramFileValues;

    // Sizes of the slots' bitmaps; 0 when the slot is empty.
    int ImageWidth() const;
    int ImageHeight() const;
    int Template1Width() const;
    int Template1Height() const;
    int Template2Width() const;
    int Template2Height() const;

    Prompts& prompts() { return *m_pPrompts; }

    // Buffers and settings of the template search, made on the first pass and kept.
    SearchWorkspace& searchWork();

private:
    // ProcessImage on the picture the prompt gives, or on the one named.
    void ProcessImageFrom(const std::string* imagePath);
    // ProcessImage after the image slot was filled by load (which sets the load flag).
    void ProcessLoadedImage(const std::function<void()>& load);

    static NullPrompts s_nullPrompts;
    // Made and freed by the search, which alone knows the type.
    std::unique_ptr<SearchWorkspace, void (*)(SearchWorkspace*)> m_pSearchWork{nullptr, nullptr};
};

}  // namespace zeprin::internal
