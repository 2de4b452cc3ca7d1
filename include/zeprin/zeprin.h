// ZEPRIN's measuring engine for programs of their own: finds two templates in a picture to a
// fraction of a pixel and reports where template 2 lies relative to template 1, in pixels and
// in micrometres. One header; link the CMake target zeprin::zeprin (find_package(zeprin)).
//
//   zeprin::Image image = zeprin::Image::load("frame.png");
//   zeprin::Image t1 = zeprin::Image::load("mark1.bmp"), t2 = zeprin::Image::load("mark2.bmp");
//   zeprin::Workspace ws;
//   zeprin::TemplateOffset o1 = ws.templateOffset(t1, 1), o2 = ws.templateOffset(t2, 2);
//   zeprin::Parameters p;
//   p.Tx1 = o1.Tx, p.Ty1 = o1.Ty, p.Tx2 = o2.Tx, p.Ty2 = o2.Ty;
//   zeprin::Measurement m = ws.measure(image, t1, t2, p);   // throws zeprin::Error
//
// Positions are plane coordinates: x is the column from the left, y the row counted from the
// picture's bottom row, whatever the file's own row order. Within 800 × 600 pixels (templates
// within 600 × 600) the results are those of the desktop program to the last bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#define ZEPRIN_API __attribute__((visibility("default")))

namespace zeprin {

// The library's version, "major.minor".
ZEPRIN_API const char* libraryVersion();

// Neither side of an image may exceed this many pixels.
inline constexpr int kMaxImageSide = 16384;

// What kind of failure an Error is, for programs to act on.
enum class ErrorKind {
    Other,                    // bad arguments to the library itself
    PitchBelowOne,            // Sp or Sp2 below 1
    EmptyPicture,             // an image or template without pixels
    TemplateLargerThanImage,
    TemplateNotFound,         // no position of a pass scored above 0
    TemplateNotFoundPrecise,  // the precise fit found no place where the template matches
    ScoreBelowMinimum,        // MeasureOptions::minScore
    NoUsableLines,            // no row or column of the template for the symmetry method
    TemplateNotLoaded,
    TemplateNumber,           // a template is numbered 1 or 2
    OutOfMemory,
    FileUnreadable,           // a file that could not be read
    PictureRefused,           // a file that holds no picture the library can use
    NoTemplatePath,
    DiagnosticFolder,         // the folder for the diagnostic tables cannot be used
    NotAParameterFile,
    ParameterFileRefused,
    WindowCannotHoldTemplate,  // a search window holds no position of the template on the coarse lattice
};

// Why something could not be done. what() is the English text; japanese() the text that
// ZEPRIN's desktop and command line show for the same failure.
class ZEPRIN_API Error : public std::runtime_error {
public:
    explicit Error(const std::string& english);
    Error(ErrorKind kind, const std::string& english, const std::string& japanese);
    ErrorKind kind() const noexcept { return m_kind; }
    const std::string& japanese() const noexcept { return m_japanese; }

private:
    ErrorKind m_kind = ErrorKind::Other;
    std::string m_japanese;
};

// A value or the reason why there is none: what the try... calls return instead of throwing.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::string error;     // English
    ErrorKind kind = ErrorKind::Other;
    std::string japanese;  // the same in the system's own words

    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

// A picture as the engine measures it: 8-bit blue, green and red per pixel. Used as a
// template, its pure white pixels (255, 255, 255) are left out of the search. Copies share
// the pixels, which never change, so one image may be measured by several threads at once.
class ZEPRIN_API Image {
public:
    Image();

    // Windows bitmaps (1, 4, 8, 16, 24 and 32 bits), PNG (8 and 16 bits, grey, grey + alpha,
    // RGB, RGBA, palette) and TIFF (8 and 16 bits, grey and RGB; uncompressed, LZW, Deflate,
    // PackBits; first page), told apart by content. A grey sample v is B = G = R = v; 16-bit
    // samples are rounded to 8 bits (v × 255 / 65535, half up); alpha is ignored.
    // The role names the picture in the failure's Japanese text (処理画像, テンプレート1, ...).
    enum class Role { Image, Template1, Template2 };
    static Image load(const std::string& path, Role role = Role::Image);
    static Image decode(std::span<const std::uint8_t> bytes);
    static Outcome<Image> tryLoad(const std::string& path, Role role = Role::Image) noexcept;
    static Outcome<Image> tryDecode(std::span<const std::uint8_t> bytes) noexcept;

    // From pixels in memory: B, G, R of pixel x of a row at x × 3, rows rowBytes apart, the
    // first row the bottom one when bottomUp, else the top one.
    static Image fromBgr(int width, int height, const std::uint8_t* pixels, std::ptrdiff_t rowBytes,
                         bool bottomUp = true);
    // From grey values, one byte per pixel.
    static Image fromGrey(int width, int height, const std::uint8_t* pixels, std::ptrdiff_t rowBytes,
                          bool bottomUp = true);

    int width() const;
    int height() const;
    bool empty() const;

    struct Bgr {
        std::uint8_t b, g, r;
        bool operator==(const Bgr&) const = default;
    };
    // The pixel at plane position (x, y).
    Bgr pixel(int x, int y) const;
    // Every pixel as B, G, R bytes, rows rowBytes apart (at least 3 × width), the bottom row
    // first when bottomUp, else the top one.
    void copyBgr(std::uint8_t* out, std::ptrdiff_t rowBytes, bool bottomUp = true) const;

    struct Planes;  // the library's own
    explicit Image(std::shared_ptr<const Planes> planes);

private:
    friend class Workspace;
    std::shared_ptr<const Planes> m_planes;
};

// The fourteen measurement parameters but the two template paths, with their defaults.
struct Parameters {
    double Tx1 = 0, Ty1 = 0;  // template 1's offset: from its pixel (0, 0) to its reference point
    double Tx2 = 0, Ty2 = 0;  // template 2's offset
    double Kx = 1, Ky = 1;    // magnification, micrometres per pixel
    double Ox = 0, Oy = 0;    // offset correction, micrometres
    int Sp = 4;               // coarse pitch, pixels (at least 1)
    int Sp2 = 2;              // medium pitch, pixels (at least 1)
    double MR = 5, DM = 40;   // carried with the others; the measurement does not use them
    // Standard uncertainties of the offsets where they are known (found by the precise
    // reference point, TemplateOffset::uTx ...); the precise mode's uncertainties include them.
    // Not part of the parameter list file.
    double uTx1 = 0, uTy1 = 0, uTx2 = 0, uTy2 = 0;
};

// A rectangle of a picture in plane coordinates: columns x to x + width - 1, rows y to
// y + height - 1 (y from the bottom row).
struct Window {
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool operator==(const Window&) const = default;
};

struct MeasureOptions {
    int threads = 0;  // 0: one per processor core
    // When not empty, the diagnostic tables OUT1_1.txt ... OUT2_3.txt are written into this
    // folder (created if missing), byte for byte as the desktop program writes them.
    std::string diagnosticFolder;
    // The precise mode: each template's fine best is checked by a model fit of the template to
    // the image (where the fit finds no mark there, the template is searched again over the
    // whole image at pitch 1), and its position is refined to a hundredth of a pixel. Xc1 ...
    // DY2 are then the precise ones, with their uncertainties; the passes' best positions and
    // tables stay the search's. A pass that finds nothing does not end a precise measurement.
    bool precise = false;
    // A template whose score (below) is lower is not taken as found.
    double minScore = 0;
    // A template whose score is lower is taken as found, but its result is flagged as
    // doubtful (Measurement::lowScore1, lowScore2, warning): a template that is not in the
    // image still has a best position, and scores low there. 0 (or less) flags nothing.
    double warnScore = 0.5;
    // Search windows: template 1 (2) is searched for only at the positions of the coarse
    // lattice where it lies within roi1 (roi2), the lattice being the whole image's (every Sp
    // pixels from pixel (0, 0)); the medium and fine passes then refine around the coarse best
    // as always, up to Sp + Sp2 + 1 pixels beyond the window. So the result is the whole
    // search's, number for number, wherever that one's coarse best lies in the window, and the
    // cost grows with the window, not the image. A window reaching past the image is taken
    // within it; one that holds no such position is refused (WindowCannotHoldTemplate). With
    // the precise mode, a mark searched for again is taken only within its window.
    std::optional<Window> roi1, roi2;
};

struct Measurement {
    // Best positions of each pass: coarse in lattice indices (pixels / Sp), medium and fine in
    // pixels, each the position of the template's pixel (0, 0) in the image.
    int Mxmax1 = 0, Mymax1 = 0, Mxmax1_2 = 0, Mymax1_2 = 0, Mxmax1_3 = 0, Mymax1_3 = 0;
    int Mxmax2 = 0, Mymax2 = 0, Mxmax2_2 = 0, Mymax2_2 = 0, Mxmax2_3 = 0, Mymax2_3 = 0;
    double Xc1 = 0, Yc1 = 0;  // template 1's reference point, sub-pixel, in image pixels
    double Xc2 = 0, Yc2 = 0;  // template 2's reference point
    double X = 0, Y = 0;      // Xc2 - Xc1, Yc2 - Yc1, pixels
    double DX2 = 0, DY2 = 0;  // X × Kx + Ox, Y × Ky + Oy, micrometres
    // The normalised correlation (-1 to 1) of each template with the image at its fine best
    // (with the precise mode, at the whole pixel where its refinement started).
    double score1 = 0, score2 = 0;
    // Each template's score is below MeasureOptions::warnScore: its best position is doubtful
    // (most likely a wrong match). The numbers stand as measured.
    bool lowScore1 = false, lowScore2 = false;
    // Then the warning that ZEPRIN's desktop and command line show under such a result, in
    // their words (Japanese), one line per template; empty when neither score is low.
    std::string warning;
    // With the precise mode: the standard uncertainty (one sigma) of each result, estimated
    // from the fit's residuals and curvature; pixels, DX2 and DY2 micrometres. The template
    // offsets count as exact.
    struct Uncertainty {
        double Xc1 = 0, Yc1 = 0, Xc2 = 0, Yc2 = 0;
        double X = 0, Y = 0, DX2 = 0, DY2 = 0;
    };
    std::optional<Uncertainty> uncertainty;
    // Diagnostic tables that could not be written (the measurement itself stands).
    std::vector<std::string> tablesNotWritten;
};

// The data model in one place: the parameters and the measurement's values by name, in the
// order that the parameter list file, the command line's JSON keys and CSV columns and the
// Python module's attributes follow. Each names a whole (int) or a real (double) member.
template <typename Record>
struct Field {
    const char* name;
    int Record::*whole;
    double Record::*real;
};

inline constexpr Field<Parameters> kParameterFields[] = {
    {"Tx1", nullptr, &Parameters::Tx1}, {"Ty1", nullptr, &Parameters::Ty1}, {"Tx2", nullptr, &Parameters::Tx2},
    {"Ty2", nullptr, &Parameters::Ty2}, {"Kx", nullptr, &Parameters::Kx},   {"Ky", nullptr, &Parameters::Ky},
    {"Ox", nullptr, &Parameters::Ox},   {"Oy", nullptr, &Parameters::Oy},   {"Sp", &Parameters::Sp, nullptr},
    {"Sp2", &Parameters::Sp2, nullptr}, {"MR", nullptr, &Parameters::MR},   {"DM", nullptr, &Parameters::DM},
};

inline constexpr Field<Measurement> kMeasurementFields[] = {
    {"Mxmax1", &Measurement::Mxmax1, nullptr},     {"Mymax1", &Measurement::Mymax1, nullptr},
    {"Mxmax1_2", &Measurement::Mxmax1_2, nullptr}, {"Mymax1_2", &Measurement::Mymax1_2, nullptr},
    {"Mxmax1_3", &Measurement::Mxmax1_3, nullptr}, {"Mymax1_3", &Measurement::Mymax1_3, nullptr},
    {"Mxmax2", &Measurement::Mxmax2, nullptr},     {"Mymax2", &Measurement::Mymax2, nullptr},
    {"Mxmax2_2", &Measurement::Mxmax2_2, nullptr}, {"Mymax2_2", &Measurement::Mymax2_2, nullptr},
    {"Mxmax2_3", &Measurement::Mxmax2_3, nullptr}, {"Mymax2_3", &Measurement::Mymax2_3, nullptr},
    {"Xc1", nullptr, &Measurement::Xc1},           {"Yc1", nullptr, &Measurement::Yc1},
    {"Xc2", nullptr, &Measurement::Xc2},           {"Yc2", nullptr, &Measurement::Yc2},
    {"X", nullptr, &Measurement::X},               {"Y", nullptr, &Measurement::Y},
    {"DX2", nullptr, &Measurement::DX2},           {"DY2", nullptr, &Measurement::DY2},
    {"score1", nullptr, &Measurement::score1},     {"score2", nullptr, &Measurement::score2},
};

inline constexpr Field<Measurement::Uncertainty> kUncertaintyFields[] = {
    {"Xc1", nullptr, &Measurement::Uncertainty::Xc1}, {"Yc1", nullptr, &Measurement::Uncertainty::Yc1},
    {"Xc2", nullptr, &Measurement::Uncertainty::Xc2}, {"Yc2", nullptr, &Measurement::Uncertainty::Yc2},
    {"X", nullptr, &Measurement::Uncertainty::X},     {"Y", nullptr, &Measurement::Uncertainty::Y},
    {"DX2", nullptr, &Measurement::Uncertainty::DX2}, {"DY2", nullptr, &Measurement::Uncertainty::DY2},
};

// The value of a field as a double.
template <typename Record>
double fieldValue(const Record& r, const Field<Record>& f) {
    return f.whole ? static_cast<double>(r.*f.whole) : r.*f.real;
}

// A template's reference point by the symmetry method, in template pixels from its pixel
// (0, 0). clearX / clearY are false where no mirror axis stood out and the middle was taken.
// With the precise mode, the centre about which the template matches its half-turn (or, in a
// direction where it does not, its mirror image) at any sub-pixel position, with standard
// uncertainties; clear is false where neither matches.
struct TemplateOffset {
    double Tx = 0, Ty = 0;
    bool clearX = false, clearY = false;
    std::vector<std::string> tablesNotWritten;
    double uTx = 0, uTy = 0;  // precise mode only
};

// Refuses (Error PitchBelowOne) parameters no measurement can use, before any picture is read.
ZEPRIN_API void checkParameters(const Parameters& p);

// The fourteen parameters and the template paths, as a parameter list file holds them (the
// tab-separated Shift-JIS file of the desktop's "パラメータ出力").
struct ParameterFile {
    std::string template1, template2;  // as written: relative paths are the reader's to resolve
    Parameters parameters;
};
// Reads the file; Error (NotAParameterFile, ParameterFileRefused, FileUnreadable) otherwise.
ZEPRIN_API ParameterFile readParameterFile(const std::string& path);
ZEPRIN_API Outcome<ParameterFile> tryReadParameterFile(const std::string& path) noexcept;

// The buffers and transform plans of the measurements, kept from one call to the next. One
// workspace serves one thread at a time; separate workspaces may measure concurrently.
class ZEPRIN_API Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(Workspace&&) noexcept;
    Workspace& operator=(Workspace&&) noexcept;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Both templates in the image: coarse, medium and fine pass each, then the centres and the
    // displacement. Refused (Error) when a picture is empty, a template is larger than the
    // image, a pitch is below 1, a search window cannot hold its template, a template is not
    // found, or memory runs out. A grey image (held as one value a pixel: Image::fromGrey, or a
    // file without colour) with grey templates is searched in one plane instead of three, with
    // the same numbers.
    Measurement measure(const Image& image, const Image& template1, const Image& template2, const Parameters& p,
                        const MeasureOptions& options = {});
    Outcome<Measurement> tryMeasure(const Image& image, const Image& template1, const Image& template2,
                                    const Parameters& p, const MeasureOptions& options = {}) noexcept;

    // The same on a picture file, read as Image::load reads it (a failure names it as the
    // image), but with both search windows (roi1 and roi2) and without the precise mode, a
    // grey picture is read only in the rows the measurement can look at: the windows' rows and
    // Sp + Sp2 + 1 more on either side. The file is read through, and only those rows are kept,
    // so that memory and time grow with the windows rather than the picture.
    Measurement measure(const std::string& imagePath, const Image& template1, const Image& template2,
                        const Parameters& p, const MeasureOptions& options = {});
    Outcome<Measurement> tryMeasure(const std::string& imagePath, const Image& template1, const Image& template2,
                                    const Parameters& p, const MeasureOptions& options = {}) noexcept;

    // Template n's (1 or 2) reference point: template 2 finds its y axis in the sum of the
    // colours alone, as the desktop program does. With a folder, its tables OUTm4_1.txt and
    // OUTm4_2.txt (template 1) or OUTm4_21.txt and OUTm4_22.txt (template 2) are written there
    // (not with the precise mode, which has no such tables).
    TemplateOffset templateOffset(const Image& templ, int n, const std::string& diagnosticFolder = {},
                                  bool precise = false);
    Outcome<TemplateOffset> tryTemplateOffset(const Image& templ, int n, const std::string& diagnosticFolder = {},
                                              bool precise = false) noexcept;

    struct State;  // the library's own

private:
    std::unique_ptr<State> m_state;
};

}  // namespace zeprin
