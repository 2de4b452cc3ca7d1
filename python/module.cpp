// zeprin._core: libzeprin's API for Python. Pictures come in as paths, NumPy arrays or
// converted images; the measurement runs without the GIL, each thread in its own workspace.
// The library's failures become zeprin.Error, with their kind and both texts. The package's
// __init__.py puts the parameters together and documents the public calls.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "api/Errors.h"
#include "formats/Messages.h"
#include "formats/ParamFile.h"
#include "formats/ParamGrid.h"
#include "formats/ParamTable.h"
#include "imageio/Picture.h"
#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"
#include "zeprin/zeprin.h"

namespace py = pybind11;

namespace zeprin::internal {
namespace {

// An ErrorKind as Python's zeprin.Error.kind names it.
const char* kindName(ErrorKind kind) {
    // There is no default case, so a compiler that warns of unhandled enumerators points at a kind
    // added without its name. The return after the switch serves any value not listed. The names
    // are repeated in the docstring of Error below, which has to change with them.
    switch (kind) {
        case ErrorKind::Other: return "Other";
        case ErrorKind::PitchBelowOne: return "PitchBelowOne";
        case ErrorKind::EmptyPicture: return "EmptyPicture";
        case ErrorKind::TemplateLargerThanImage: return "TemplateLargerThanImage";
        case ErrorKind::TemplateNotFound: return "TemplateNotFound";
        case ErrorKind::TemplateNotFoundPrecise: return "TemplateNotFoundPrecise";
        case ErrorKind::ScoreBelowMinimum: return "ScoreBelowMinimum";
        case ErrorKind::NoUsableLines: return "NoUsableLines";
        case ErrorKind::TemplateNotLoaded: return "TemplateNotLoaded";
        case ErrorKind::TemplateNumber: return "TemplateNumber";
        case ErrorKind::OutOfMemory: return "OutOfMemory";
        case ErrorKind::FileUnreadable: return "FileUnreadable";
        case ErrorKind::PictureRefused: return "PictureRefused";
        case ErrorKind::NoTemplatePath: return "NoTemplatePath";
        case ErrorKind::DiagnosticFolder: return "DiagnosticFolder";
        case ErrorKind::NotAParameterFile: return "NotAParameterFile";
        case ErrorKind::ParameterFileRefused: return "ParameterFileRefused";
        case ErrorKind::WindowCannotHoldTemplate: return "WindowCannotHoldTemplate";
    }
    return "Other";
}

// zeprin.Error, made once as the module is imported and kept for the life of the interpreter.
py::handle errorType;

// The bare class name without its module, so a NumPy array is called "ndarray" in a message.
std::string typeName(const py::handle& v) { return py::str(py::type::of(v).attr("__name__")); }

// A path as the file system takes it: str (encoded as os.fsencode encodes it, so that names
// that are no UTF-8 come back byte for byte), bytes, or an os.PathLike of either. A NUL would
// cut the name short where the system reads it, as Python's own file functions refuse it.
std::string fsPath(const py::handle& obj, const std::string& what) {
    // PyOS_FSPath gives a new reference, hence the steal. It passes str and bytes through and asks
    // other objects for their __fspath__. When it fails, its exception is cleared before the
    // TypeError is thrown, so that the message names the argument concerned.
    const py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(obj.ptr()));
    if (!path) {
        PyErr_Clear();
        throw py::type_error(what + " must be a path (str, bytes or os.PathLike), not " + typeName(obj));
    }
    // A bytes object is only borrowed, since path keeps it alive; encoding a str makes a new
    // object, which is stolen. If the str cannot be encoded, the result is null with Python's
    // exception set, and error_already_set carries that exception on unchanged.
    const py::bytes bytes = PyBytes_Check(path.ptr())
                                ? py::reinterpret_borrow<py::bytes>(path)
                                : py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(path.ptr()));
    if (!bytes) throw py::error_already_set();
    std::string s = bytes;
    if (s.find('\0') != std::string::npos) throw py::value_error(what + " holds a NUL character");
    return s;
}

// A path back as os.fsdecode gives it: a name that is no UTF-8 keeps its bytes as surrogates.
py::str fsText(const std::string& path) {
    // Undoes the encoding step of fsPath with the same file system encoding and error handler, so
    // a path handed to Python here comes back through fsPath with the same bytes.
    auto s = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<py::ssize_t>(path.size())));
    if (!s) throw py::error_already_set();
    return s;
}

py::list fsTexts(const std::vector<std::string>& paths) {
    py::list l;
    for (const std::string& p : paths) l.append(fsText(p));
    return l;
}

// A message holds the paths as the system gave them, which need not be UTF-8.
py::str messageText(const std::string& text) {
    // With surrogateescape a byte that is not UTF-8 becomes a lone surrogate (0x83 turns into
    // U+DC83). Strict decoding would raise a UnicodeDecodeError in place of the failure being
    // reported.
    auto s = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "surrogateescape"));
    if (!s) throw py::error_already_set();
    return s;
}

// The Python exception for an Error: str() the English text, .kind and .japanese besides.
void raiseError(const Error& e) {
    // Needs the GIL, as it calls the Python class to make an instance. The attributes set on the
    // instance hide the class-wide defaults given at import. PyErr_SetObject takes its own
    // references, so error may be released when the function ends.
    const py::object error = errorType(messageText(e.what()));
    error.attr("kind") = kindName(e.kind());
    error.attr("japanese") = messageText(e.japanese());
    PyErr_SetObject(errorType.ptr(), error.ptr());
}

// More threads than this only cost memory (each its stack and buffers) and time.
int maxThreads() {
    // hardware_concurrency may return 0 when the number is unknown, which counts as 1. The limit
    // is then 4; with 8 processors it is 32, and from 64 processors on it stays at 256. It is
    // worked out once, so MAX_THREADS and the check in measure agree.
    static const int limit = static_cast<int>(std::min(4u * std::max(1u, std::thread::hardware_concurrency()), 256u));
    return limit;
}

// Written as Python prints a tuple, with the comma that a single dimension needs: (5,) but (4, 6,
// 3).
std::string shapeText(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) s += (i ? ", " : "") + std::to_string(a.shape(i));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// A picture as the caller gave it, taken apart while the GIL is held and turned into an
// Image without it. The array stays referenced by the caller for the whole call.
struct Source {
    // source fills one of image, path and data, and make tests them in the order image, data,
    // path. An array is described by its first element, its size and its strides; the other two
    // forms leave those fields at their defaults.
    std::optional<Image> image;
    std::string path;
    Image::Role role = Image::Role::Image;  // names the file in a failure's Japanese text
    const std::uint8_t* data = nullptr;
    int width = 0, height = 0;
    // Strides are in bytes, as NumPy gives them, and may be negative: in a[::-1] data points at
    // the row that lies last in memory and each step goes back one row.
    py::ssize_t rowStride = 0, columnStride = 0, channelStride = 0;
    bool colour = false;

    // Touches no Python object, which is what lets the callers run it after releasing the GIL. It
    // may read a file or copy a whole picture, so it is the slow half of taking an argument in;
    // the checks that need Python have been made in source.
    Image make() const {
        if (image) return *image;
        if (!data) return Image::load(path, role);
        const py::ssize_t packed = colour ? 3 : 1;
        // Only the pixels within a row have to be adjacent, because the row stride is passed on. A
        // crop such as a[10:20, 30:40] of a packed colour picture keeps column stride 3 and
        // channel stride 1, so it is converted without the extra copy.
        if (columnStride == packed && (!colour || channelStride == 1))
            return colour ? Image::fromBgr(width, height, data, rowStride, false)
                          : Image::fromGrey(width, height, data, rowStride, false);
        // Pixels or samples apart in memory (a column slice, a channel reversal, a transpose):
        // gathered into packed rows first (source has refused sizes beyond kMaxImageSide).
        const std::size_t rowBytes = static_cast<std::size_t>(width) * packed;
        // For a[:, ::2, ::-1] of a packed colour picture the column stride is 6 and the channel
        // stride -1: sample c of pixel x is read at row + 6 * x - c and written at out + 3 * x +
        // c.
        std::vector<std::uint8_t> packedRows(rowBytes * height);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = data + y * rowStride;
            std::uint8_t* out = packedRows.data() + y * rowBytes;
            for (int x = 0; x < width; ++x)
                for (py::ssize_t c = 0; c < packed; ++c) out[x * packed + c] = row[x * columnStride + c * channelStride];
        }
        const auto stride = static_cast<std::ptrdiff_t>(rowBytes);
        return colour ? Image::fromBgr(width, height, packedRows.data(), stride, false)
                      : Image::fromGrey(width, height, packedRows.data(), stride, false);
    }
};

// what names the picture in a failure's text; n is 0 for the image, else the template's number.
Source source(const py::handle& obj, const char* what, int n) {
    // Sorts an argument into the forms make knows and makes the checks that need Python, so it
    // must run with the GIL held. A wrong type raises TypeError and a wrong dtype or shape
    // ValueError, while an array that is too large raises zeprin.Error.
    Source s;
    s.role = n == 1 ? Image::Role::Template1 : n == 2 ? Image::Role::Template2 : Image::Role::Image;
    // An Image already converted is taken as it is; n has no effect on it, since role is used only
    // when a file is loaded.
    if (py::isinstance<Image>(obj)) {
        s.image = obj.cast<Image>();
        return s;
    }
    if (!py::isinstance<py::array>(obj)) {
        // Tested here, ahead of fsPath, so that the message for an unsuitable object can name
        // arrays as well as paths.
        const bool path = PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) ||
                          PyObject_HasAttrString(obj.ptr(), "__fspath__");
        if (!path)
            throw py::type_error(std::string(what) + " must be a path or a NumPy array, not " + typeName(obj));
        s.path = fsPath(obj, what);
        return s;
    }
    const auto a = py::reinterpret_borrow<py::array>(obj);
    // Kind 'u' with an item size of one byte is uint8 alone. Bool, int8 and wider or floating
    // types are refused rather than converted, since scaling them to 0..255 would need a rule the
    // caller has not given.
    if (a.dtype().kind() != 'u' || a.itemsize() != 1)
        throw py::value_error(std::string(what) + " must be an array of uint8, not " +
                              std::string(py::str(a.dtype())));
    // ndim is tested before shape(2) is read, because asking for an axis the array does not have
    // throws. Shapes such as height × width × 1 or × 4 are refused too.
    if (!(a.ndim() == 2 || (a.ndim() == 3 && a.shape(2) == 3)))
        throw py::value_error(std::string(what) + " must be an array of height × width (grey) or height × width × 3 "
                              "(blue, green, red), not of shape " + shapeText(a));
    if (a.shape(0) == 0 || a.shape(1) == 0)
        throw py::value_error(std::string(what) + " is an empty array (shape " + shapeText(a) + ")");
    // Compared in NumPy's own wide sizes, before the casts to int below could shorten them.
    if (a.shape(0) > kMaxImageSide || a.shape(1) > kMaxImageSide) {
        const std::string reason = std::string(what) + " is an array of " + std::to_string(a.shape(1)) + " × " +
                                   std::to_string(a.shape(0)) + " pixels, larger than " +
                                   std::to_string(kMaxImageSide) + " × " + std::to_string(kMaxImageSide) +
                                   ", the most that can be measured";
        // The same English sentence serves as both texts of the Error, so .japanese holds it too.
        throw Error(ErrorKind::Other, reason, reason);
    }
    s.data = static_cast<const std::uint8_t*>(a.data());
    s.height = static_cast<int>(a.shape(0));
    s.width = static_cast<int>(a.shape(1));
    s.rowStride = a.strides(0);
    s.columnStride = a.strides(1);
    s.colour = a.ndim() == 3;
    // A grey picture has one sample per pixel, so make reads it with c = 0 and the channel stride
    // plays no part.
    s.channelStride = s.colour ? a.strides(2) : 0;
    return s;
}

// Each thread measures in its own workspace, kept for its buffers and transform plans.
Workspace& threadWorkspace() {
    // Made at the thread's first use and destroyed when the thread ends. Measurements run with the
    // GIL released, so several may be under way at once; a workspace of its own for each thread
    // spares them a lock.
    static thread_local Workspace workspace;
    return workspace;
}

// An exact comparison, upper and lower case told apart. The pointer leads into kParams itself, not
// to a copy: parameterValues subtracts the table's start from it to get the index of the value.
const ParamDef* findParam(const std::string& name) {
    for (const ParamDef& p : kParams)
        if (name == p.symbol) return &p;
    return nullptr;
}

std::string paramNames() {
    std::string s;
    for (const ParamDef& p : kParams) s += (s.empty() ? "" : ", ") + std::string(p.symbol);
    return s;
}

// Python's abstract classes of numbers and mappings, looked up once and kept for the life of
// the interpreter (never released: no destructor runs after it is gone).
py::handle abstractClass(const char* module, const char* name) {
    return py::object(py::module_::import(module).attr(name)).release();
}

// One value of the mapping, checked against its parameter's kind.
ParamValue paramValue(const ParamDef& p, const py::handle& v) {
    static const py::handle integral = abstractClass("numbers", "Integral"), real = abstractClass("numbers", "Real");
    const std::string name = p.symbol;
    // Python's bool is a subclass of int, so True would pass the number checks below as 1; it is
    // singled out here to be refused.
    const bool isBool = PyBool_Check(v.ptr());
    switch (p.kind()) {
        case kPath: return fsPath(v, name);
        case kInteger: {
            // numbers.Integral lets in integers that are no subclass of int, such as NumPy's. A
            // float is refused even when its value is whole, such as 3.0.
            if (isBool || !(PyLong_Check(v.ptr()) || py::isinstance(v, integral)))
                throw py::type_error(name + " must be an integer, not " + typeName(v));
            // Turned into a real Python int first, because the conversion that follows reads an
            // int object.
            const py::int_ i(py::reinterpret_borrow<py::object>(v));
            int overflow = 0;
            const long long value = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
            // Both tests are needed: 2**40 fits long long and fails the range, while 2**70 does
            // not fit, comes back as -1 and shows only in the overflow flag.
            if (overflow || value < INT32_MIN || value > INT32_MAX)
                throw py::value_error(name + " = " + std::string(py::repr(i)) + " is out of range");
            return static_cast<std::int32_t>(value);
        }
        case kReal: {
            if (isBool || !(PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr()) || py::isinstance(v, real)))
                throw py::type_error(name + " must be a number, not " + typeName(v));
            double d = PyFloat_AsDouble(v.ptr());
            // -1.0 is a valid value as well as the mark of a failure, so PyErr_Occurred decides.
            // An integer such as 10**400 becomes infinity here and is then refused by the check
            // for finite numbers; any other exception is passed on.
            if (d == -1.0 && PyErr_Occurred()) {
                if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
                PyErr_Clear();  // an integer beyond the doubles' range
                d = HUGE_VAL;
            }
            if (!std::isfinite(d)) throw py::value_error(name + " must be a finite number");
            // The command line takes its parameters from a file, which keeps 99 characters of a
            // value written as "%f": a larger one would be read back as another number.
            if (valueText(d).size() > ParamGrid::kCellText)
                throw py::value_error(name + " = " + std::string(py::repr(py::float_(d))) +
                                      " is out of range: a parameter list file holds it only below 1e91 in magnitude");
            return d;
        }
    }
    return {};
}

// The fourteen values: the table's defaults, replaced by what the mapping names.
ParameterValues parameterValues(const py::handle& mapping) {
    // None and an empty mapping both give the plain defaults. A dict is recognised quickly; other
    // mappings are accepted through collections.abc.Mapping, which is why the entries are read by
    // calling items() and not through the dict interface.
    static const py::handle mappingClass = abstractClass("collections.abc", "Mapping");
    ParameterValues values = defaultParameterValues();
    if (mapping.is_none()) return values;
    if (!PyDict_Check(mapping.ptr()) && !py::isinstance(mapping, mappingClass))
        throw py::type_error("the parameters must be a mapping of their names to values, not " + typeName(mapping));
    for (const auto& item : py::reinterpret_borrow<py::object>(mapping).attr("items")()) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        const py::handle key = pair[0];
        const ParamDef* p = py::isinstance<py::str>(key) ? findParam(key.cast<std::string>()) : nullptr;
        // An unknown name, or a key that is no str, is an error and not skipped: otherwise a
        // misspelt parameter would quietly leave its default in force.
        if (!p)
            throw py::value_error("no parameter is named " + std::string(py::repr(key)) + "; the names are " +
                                  paramNames());
        // The distance from the table's start is the parameter's index, and values keeps the
        // table's order.
        values[static_cast<std::size_t>(p - kParams.data())] = paramValue(*p, pair[1]);
    }
    return values;
}

// The API's parameters follow the table's after the two paths, by name and kind (checked
// where the library reads parameter files); value i of the table is field i - kTextTx1.
static_assert(std::size(kParameterFields) + kTextTx1 == kParamCount);

// Each entry of kParameterFields holds a pointer to a whole-number member or to a real one, and
// the null one tells which applies. std::get throws if the variant holds the other type;
// paramValue keeps to this by storing std::int32_t for kInteger and double for kReal. The two
// paths at the table's head are left out.
Parameters engineParameters(const ParameterValues& v) {
    Parameters p;
    for (std::size_t i = 0; i < std::size(kParameterFields); ++i) {
        const auto& f = kParameterFields[i];
        if (f.whole) p.*f.whole = std::get<std::int32_t>(v[kTextTx1 + i]);
        else p.*f.real = std::get<double>(v[kTextTx1 + i]);
    }
    return p;
}

// The reverse of engineParameters, with the two template paths added. The braces around the whole
// number choose the variant's integer alternative and would not compile if the value had to be
// narrowed.
ParameterValues fileValues(const ParameterFile& file) {
    ParameterValues v = defaultParameterValues();
    v[kTextTemp1Path] = file.template1;
    v[kTextTemp2Path] = file.template2;
    for (std::size_t i = 0; i < std::size(kParameterFields); ++i) {
        const auto& f = kParameterFields[i];
        if (f.whole) v[kTextTx1 + i] = std::int32_t{file.parameters.*f.whole};
        else v[kTextTx1 + i] = file.parameters.*f.real;
    }
    return v;
}

// The strings among the values are paths and go through fsText, so that bytes which are no UTF-8
// survive; numbers become int or float. Keys are inserted in the table's order, which a dict
// keeps.
py::dict valuesDict(const ParameterValues& values) {
    py::dict d;
    for (std::size_t i = 0; i < kParamCount; ++i)
        std::visit(
            [&](const auto& v) {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) d[kParams[i].symbol] = fsText(v);
                else d[kParams[i].symbol] = v;
            },
            values[i]);
    return d;
}

// The uncertainties of a precise measurement by name, None without them.
py::object uncertaintyDict(const Measurement& m) {
    // Also serves as the property Measurement.uncertainty, where None stands for a measurement
    // without uncertainties; measurementDict leaves its key out in that case.
    if (!m.uncertainty) return py::none();
    py::dict u;
    for (const auto& f : kUncertaintyFields) u[f.name] = (*m.uncertainty).*f.real;
    return u;
}

// Besides as_dict, equality and pickling are built on this dict, so an entry added here by hand
// must also be read in measurementFrom. The two low-score flags and the unwritten tables are not
// in it; pickling carries them separately.
py::dict measurementDict(const Measurement& m) {
    py::dict d;
    for (const auto& f : kMeasurementFields) {
        if (f.whole) d[f.name] = m.*f.whole;
        else d[f.name] = m.*f.real;
    }
    if (m.uncertainty) d["uncertainty"] = uncertaintyDict(m);
    if (!m.warning.empty()) d["warning"] = m.warning;
    return d;
}

// Rebuilds a pickled measurement. A name from the two field tables that the dict lacks raises
// KeyError, whereas "uncertainty" and "warning" may be missing, as measurementDict writes them
// only when there is something to write.
Measurement measurementFrom(const py::dict& d, std::vector<std::string> tablesNotWritten, bool lowScore1,
                            bool lowScore2) {
    Measurement m;
    for (const auto& f : kMeasurementFields) {
        if (f.whole) m.*f.whole = d[f.name].cast<int>();
        else m.*f.real = d[f.name].cast<double>();
    }
    if (d.contains("uncertainty")) {
        const py::dict u = d["uncertainty"].cast<py::dict>();
        Measurement::Uncertainty v;
        for (const auto& f : kUncertaintyFields) v.*f.real = u[f.name].cast<double>();
        m.uncertainty = v;
    }
    if (d.contains("warning")) m.warning = d["warning"].cast<std::string>();
    m.lowScore1 = lowScore1;
    m.lowScore2 = lowScore2;
    m.tablesNotWritten = std::move(tablesNotWritten);
    return m;
}

// A diagnostic folder: none when None or empty.
std::string folderPath(const py::handle& dir) { return dir.is_none() ? std::string() : fsPath(dir, "diag_dir"); }

using Roi = std::optional<std::tuple<int, int, int, int>>;
using OffsetUncertainty = std::optional<std::tuple<double, double, double, double>>;

// Works in two halves. With the GIL held, the arguments are taken apart and checked, so that a
// wrong one is refused before any file is read; then the GIL is released and the pictures are
// loaded, converted and measured from C++ data alone. The result becomes a Python object after the
// return, when the GIL is held again.
Measurement measure(const py::handle& image, const py::handle& template1, const py::handle& template2,
                    const py::handle& params, bool precise, std::optional<double> minScore, const py::handle& diagDir,
                    int threads, double warnScore, const Roi& roi1, const Roi& roi2,
                    const OffsetUncertainty& offsetUncertainty) {
    // The elements of the braces are evaluated from left to right, so an unsuitable image is
    // reported before an unsuitable template.
    const Source sources[] = {source(image, "image", 0), source(template1, "template1", 1),
                              source(template2, "template2", 2)};
    // Template paths in the mapping are checked like its other values but not used:
    // engineParameters leaves them out, and the templates come as arguments of their own.
    Parameters p = engineParameters(parameterValues(params));
    // The tuple's order is uTx1, uTy1, uTx2, uTy2. Without it the four keep the values
    // engineParameters left in them.
    if (offsetUncertainty) std::tie(p.uTx1, p.uTy1, p.uTx2, p.uTy2) = *offsetUncertainty;
    if (threads < 0 || threads > maxThreads())
        throw py::value_error("threads is " + std::to_string(threads) + "; it is 0 (one per processor core) to " +
                              std::to_string(maxThreads()) + " (four per processor core, at most 256)");
    if (minScore && !std::isfinite(*minScore)) throw py::value_error("min_score must be a finite number");
    // Written as a negation so that NaN, for which both comparisons are false, is refused as well.
    if (!(warnScore >= 0 && warnScore <= 1))
        throw py::value_error("warn_score is " + std::string(py::repr(py::float_(warnScore))) +
                              "; it is a number from 0 to 1 (0 flags nothing)");
    checkParameters(p);  // as the command line: the pitches before any picture is read
    MeasureOptions options;
    options.threads = threads;
    options.diagnosticFolder = folderPath(diagDir);
    options.precise = precise;
    if (minScore) options.minScore = *minScore;
    options.warnScore = warnScore;
    // Pairs of pointers let both windows share one check. A window that was not given is skipped
    // and leaves its option at the default. Only the size is checked here, since the picture's own
    // size is not known yet.
    for (auto [from, to] : {std::pair{&roi1, &options.roi1}, std::pair{&roi2, &options.roi2}}) {
        if (!*from) continue;
        const auto [x, y, w, h] = **from;
        if (w < 1 || h < 1) throw py::value_error("a search window's width and height are 1 or more");
        *to = Window{x, y, w, h};
    }
    // An exception thrown from here on unwinds through this object, which takes the GIL back
    // before the translator makes the Python exception.
    py::gil_scoped_release nogil;
    // The templates before the image: a template that cannot be read is told without reading
    // the image. A file is read by the thread's workspace, into the memory it keeps from one
    // picture to the next (and with both windows, only where they need it).
    const Image t1 = sources[1].make(), t2 = sources[2].make();
    // Neither an Image nor array data means a path, which is handed over unread; the other two
    // forms are made into an Image first.
    if (!sources[0].image && !sources[0].data) return threadWorkspace().measure(sources[0].path, t1, t2, p, options);
    return threadWorkspace().measure(sources[0].make(), t1, t2, p, options);
}

// The folder is turned into a string while the GIL is held, and the tuple is built after the block
// has taken it back. The tuple's items carry no names, so their order has to match the docstring
// of template_offset below.
py::tuple templateOffset(const py::handle& templ, int n, bool precise, const py::handle& diagDir) {
    const Source s = source(templ, n == 1 ? "template1" : "template2", n);
    const std::string folder = folderPath(diagDir);
    TemplateOffset o;
    {
        py::gil_scoped_release nogil;
        o = threadWorkspace().templateOffset(s.make(), n, folder, precise);
    }
    return py::make_tuple(o.Tx, o.Ty, o.clearX, o.clearY, fsTexts(o.tablesNotWritten), o.uTx, o.uTy);
}

// n affects only how a failure names the picture, through the word passed to source and the role
// given to Image::load. An Image handed in comes back as a copy.
Image toImage(const py::handle& obj, int n) {
    if (n < 0 || n > 2) throw py::value_error("n is 0 for the image, 1 or 2 for a template, not " + std::to_string(n));
    const Source s = source(obj, n == 0 ? "image" : n == 1 ? "template1" : "template2", n);
    py::gil_scoped_release nogil;
    return s.make();
}

// Rows top-down, as NumPy holds pictures; a picture stored without colour as height × width.
py::array load(const py::handle& file) {
    const std::string path = fsPath(file, "path");
    Picture pic;
    std::string reason;
    bool ok, unread = false;
    {
        py::gil_scoped_release nogil;
        // unread tells the two failures apart: set, the file could not be read; clear, it was read
        // but its content refused.
        ok = loadPicture(path, pic, reason, &unread);
    }
    if (!ok) {
        // The failure Image::load reports for the same file.
        Failure f = Failure::of(unread ? FailureKind::FileUnreadable : FailureKind::PictureRefused);
        f.path = path;
        f.detail = reason;
        throw errorOf(f);
    }
    const auto h = static_cast<py::ssize_t>(pic.height), w = static_cast<py::ssize_t>(pic.width);
    if (pic.grey) {
        py::array_t<std::uint8_t> a({h, w});
        std::uint8_t* out = a.mutable_data();
        // The picture keeps its bottom row first, so the rows are copied in reverse: with h = 3,
        // array row 0 comes from stored row 2.
        for (py::ssize_t r = 0; r < h; ++r) std::memcpy(out + r * w, pic.pixels.data() + (h - 1 - r) * w, w);
        return a;
    }
    // Pixels that already have three channels are moved, not copied, because pic's pixels are not
    // needed again; other layouts go through bgrOf. The size stays readable in pic after the move.
    const std::vector<std::uint8_t> bgr = pic.channels == 3 ? std::move(pic.pixels) : bgrOf(pic);
    const std::size_t rowBytes = static_cast<std::size_t>(pic.width) * 3;
    py::array_t<std::uint8_t> a({h, w, py::ssize_t{3}});
    std::uint8_t* out = a.mutable_data();
    for (py::ssize_t r = 0; r < h; ++r) std::memcpy(out + r * rowBytes, bgr.data() + (h - 1 - r) * rowBytes, rowBytes);
    return a;
}

// The dict holds all the parameters, the two paths included, under the names and in the types that
// parameterValues takes back.
py::dict readParams(const py::handle& name) {
    const std::string path = fsPath(name, "path");
    ParameterFile file;
    {
        py::gil_scoped_release nogil;
        file = readParameterFile(path);
    }
    return valuesDict(fileValues(file));
}

void writeParams(const py::handle& name, const py::handle& mapping) {
    const std::string path = fsPath(name, "path");
    // The whole text is put together and converted before the file is opened, so a refused value
    // or an unrepresentable character leaves a file already at that path untouched.
    const auto bytes = utf8ToCp932(parameterFileText(parameterValues(mapping)));
    if (!bytes)
        throw Error(ErrorKind::Other, path + ": a template path holds characters that Shift-JIS cannot represent",
                    path + ": " + msg::notRepresentable("テンプレートのパス"));
    AtomicFile file(path);
    // Only a commit that returns true counts as success. A failed open skips the writing, and it
    // and a failed commit both end at the throw below, which takes its reason from file.error().
    if (file.open()) {
        file.write(*bytes);
        if (file.commit()) return;
    }
    throw Error(ErrorKind::Other, path + ": " + file.error(), msg::cannotWrite(path, file.error()));
}

}  // namespace
}  // namespace zeprin::internal

#ifdef ZEPRIN_HAS_CAMERAS
namespace zeprin::internal {
void bindCameras(py::module_& m);  // camera.cpp
}
#endif

// The order of the steps counts. Error has to exist before raiseError can use it and before
// CameraLost is derived from it. Image and Measurement are registered ahead of the functions that
// take or return them, so that pybind11 can write the Python names into the signatures it
// generates.
PYBIND11_MODULE(_core, m) {
    using namespace zeprin;
    using namespace zeprin::internal;
    m.doc() = "The extension behind the package zeprin; use the package's functions.";
    m.attr("__version__") = libraryVersion();
    m.attr("MAX_IMAGE_SIDE") = kMaxImageSide;
    m.attr("MAX_THREADS") = maxThreads();
    errorType = py::exception<Error>(m, "Error", PyExc_RuntimeError).release();
    errorType.attr("__doc__") = R"(Why something could not be measured or read.

str(e) is the English text; e.japanese the text that ZEPRIN's desktop and command line show
for the same failure; e.kind names its kind: "PitchBelowOne", "EmptyPicture",
"TemplateLargerThanImage", "TemplateNotFound", "TemplateNotFoundPrecise", "ScoreBelowMinimum",
"NoUsableLines", "TemplateNotLoaded", "TemplateNumber", "OutOfMemory", "FileUnreadable",
"PictureRefused", "NoTemplatePath", "DiagnosticFolder", "NotAParameterFile",
"ParameterFileRefused", "WindowCannotHoldTemplate", or "Other".)";
    // Defaults on the class itself, so that an Error raised from Python code, which does not pass
    // through raiseError, still has both attributes.
    errorType.attr("kind") = kindName(ErrorKind::Other);
    errorType.attr("japanese") = "";
    // Only the library's Error is caught. Anything else leaves the lambda for the next translator;
    // the py::type_error and py::value_error thrown above become TypeError and ValueError through
    // pybind11's own.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Error& e) {
            raiseError(e);
        }
    });

    // No constructor is bound, so Python code obtains an Image from the function image below.
    py::class_<Image>(m, "Image", "A picture converted for measuring: blue, green and red planes.")
        .def_property_readonly("width", &Image::width)
        .def_property_readonly("height", &Image::height)
        .def("__repr__", [](const Image& i) {
            return "<zeprin image " + std::to_string(i.width()) + " × " + std::to_string(i.height()) + ">";
        });
    m.def("image", &toImage, py::arg("source"), py::arg("n") = 0,
          "A path or array converted once, to be measured many times; n = 1 or 2 names it template n in failures.");

    py::class_<Measurement> measurement(m, "Measurement", R"(The result of one measurement (zeprin.measure).

Positions are plane coordinates: x from the left, y from the picture's bottom row.
Mxmax1, Mymax1: template 1's best position in the coarse pass, in lattice indices (pixels / Sp).
Mxmax1_2, Mymax1_2 and Mxmax1_3, Mymax1_3: in the medium and fine passes, in pixels; each the
position of the template's pixel (0, 0). Mxmax2 ... Mymax2_3: the same for template 2.
Xc1, Yc1, Xc2, Yc2: the templates' reference points in the image, sub-pixel.
X, Y: Xc2 - Xc1, Yc2 - Yc1 in pixels. DX2, DY2: X * Kx + Ox, Y * Ky + Oy in micrometres.
score1, score2: each template's normalised correlation (-1 to 1) at its fine best.
low_score1, low_score2: the template's score is below warn_score, so its best position is
doubtful (most likely a wrong match); the values stand as measured.
warning: then the warning ZEPRIN's desktop and command line show (Japanese, one line per
template); else None.
uncertainty: with the precise mode, the standard uncertainties of Xc1 ... DY2 by name; else None.
tables_not_written: diagnostic tables that could not be written (the measurement stands).
as_dict(): the values under the keys of zeprin-cli measure --json.)");
    // The attributes come from the same table that measurementDict and measurementFrom walk, so an
    // entry added to it reaches the attributes, the dict and the pickle together.
    for (const auto& f : kMeasurementFields) {
        if (f.whole) measurement.def_readonly(f.name, f.whole);
        else measurement.def_readonly(f.name, f.real);
    }
    measurement.def_readonly("low_score1", &Measurement::lowScore1)
        .def_readonly("low_score2", &Measurement::lowScore2)
        .def_property_readonly("warning",
                               [](const Measurement& r) -> py::object {
                                   if (r.warning.empty()) return py::none();
                                   return py::str(r.warning);
                               })
        .def_property_readonly("uncertainty", &uncertaintyDict)
        .def_property_readonly("tables_not_written", [](const Measurement& r) { return fsTexts(r.tablesNotWritten); })
        .def("as_dict", &measurementDict,
             "The values under the keys of zeprin-cli measure --json, in its order (without \"image\").")
        .def("__repr__",
             [](const Measurement& r) {
                 // The !r format writes a float as Python's repr does, with the fewest digits that
                 // read back as the same number; std::to_string would stop at six decimals.
                 return std::string(py::str("Measurement(DX2={!r}, DY2={!r}, Xc1={!r}, Yc1={!r}, Xc2={!r}, Yc2={!r})")
                                        .format(r.DX2, r.DY2, r.Xc1, r.Yc1, r.Xc2, r.Yc2));
             })
        .def("__eq__",
             [](const Measurement& a, const py::object& b) -> py::object {
                 // NotImplemented lets Python ask the other operand and then fall back to
                 // identity, so a comparison with an unrelated object gives False and no
                 // exception.
                 if (!py::isinstance<Measurement>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 // Compared by what as_dict gives, so two results that differ only in their
                 // unwritten tables are equal.
                 return py::bool_(measurementDict(a).equal(measurementDict(b.cast<Measurement>())));
             })
        .def(py::pickle(
            [](const Measurement& r) {
                // The items are read back by position below, so anything new belongs at the end,
                // with a test of the tuple's size for pickles that lack it.
                return py::make_tuple(measurementDict(r), fsTexts(r.tablesNotWritten), r.lowScore1, r.lowScore2);
            },
            [](const py::tuple& t) {
                std::vector<std::string> unwritten;
                for (const py::handle& path : t[1].cast<py::list>())
                    unwritten.push_back(fsPath(path, "a table's path"));
                // Measurements pickled before the flags were kept have none.
                const bool flagged = t.size() >= 4;
                // The test of flagged comes first in each condition, so items 2 and 3 are not
                // touched in a shorter tuple and both flags are then false.
                return measurementFrom(t[0].cast<py::dict>(), std::move(unwritten), flagged && t[2].cast<bool>(),
                                       flagged && t[3].cast<bool>());
            }));

    // The default of warn_score is read from a fresh MeasureOptions, so the number is written only
    // in the library.
    m.def("measure", &measure, py::arg("image"), py::arg("template1"), py::arg("template2"), py::arg("params"),
          py::arg("precise"), py::arg("min_score"), py::arg("diag_dir"), py::arg("threads"),
          py::arg("warn_score") = MeasureOptions{}.warnScore, py::arg("roi1") = py::none(), py::arg("roi2") = py::none(),
          py::arg("offset_uncertainty") = py::none(),
          "Measures with a complete parameter mapping (and the reference points' uncertainties "
          "uTx1, uTy1, uTx2, uTy2 where known); see zeprin.measure.");
    m.def("template_offset", &templateOffset, py::arg("template"), py::arg("n"), py::arg("precise"), py::arg("diag_dir"),
          "(Tx, Ty, clear_x, clear_y, tables_not_written, uTx, uTy) of template n by the symmetry "
          "method (uTx, uTy: the precise mode's uncertainties, else 0).");
    m.def("load", &load, py::arg("path"), "See zeprin.load.");
    m.def("read_params", &readParams, py::arg("path"), "See zeprin.read_params.");
    m.def("write_params", &writeParams, py::arg("path"), py::arg("mapping"), "See zeprin.write_params.");
    // The way through ParameterValues also evens out the types: a NumPy integer comes back as int,
    // a whole number given for a real parameter as float, and a path object as str.
    m.def("parameter_values", [](const py::handle& mapping) { return valuesDict(parameterValues(mapping)); },
          py::arg("mapping"), "The fourteen values: the defaults replaced by the mapping's, checked.");
#ifdef ZEPRIN_HAS_CAMERAS
    bindCameras(m);
#endif
}
