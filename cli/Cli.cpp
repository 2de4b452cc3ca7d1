/*
 * Turns a command line into output and an exit status. runCli chooses the command by the first
 * word; for measure, offsets, watch, stats and chart, parseOptions first fills one Options, which
 * the command's function then checks for what it needs. Bad usage is thrown as Usage from wherever
 * it is noticed and becomes status 2 in runCli. measure prepares the templates once, then takes
 * each image through judging, messages, summary and ResultSink. stats and chart share readLogs,
 * which filters the logged results, and judgementOf, which can judge them anew.
 */
#include "cli/Cli.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <filesystem>
#include <memory>
#include <new>
#include <iostream>
#include <optional>
#include <ostream>
#include <unistd.h>

#include "cli/Cameras.h"
#include "cli/Chart.h"
#include "cli/ImageFiles.h"
#include "cli/ImageMeasure.h"
#include "formats/Json.h"
#include "cli/LogRead.h"
#include "cli/NgCommand.h"
#include "cli/Pictures.h"
#include "cli/Progress.h"
#include "formats/ResultFormat.h"
#include "cli/Stats.h"
#include "cli/StopSignals.h"
#include "formats/Timestamp.h"
#include "cli/Watch.h"
#include "platform/AtomicFile.h"
#include "formats/Messages.h"
#include "platform/CNumber.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {
namespace {

// Printed by --help and after each usage error. --help puts the camera commands' usage lines
// straight after it, so its last line has to end with a line break and its indent has to match
// theirs.
constexpr const char* kUsage =
    "usage: zeprin-cli measure (--params FILE | --templates T1.bmp T2.bmp [--params FILE])\n"
    "                          [--precise] [--min-score S] [--warn-score S] [--tolerance DX,DY]\n"
    "                          [--roi1 X,Y,W,H] [--roi2 X,Y,W,H] [--json | --csv] [--output FILE]\n"
    "                          [--summary] [--recursive] [--diag DIR] [--overlay OUT.png|OUT.bmp]\n"
    "                          IMAGE_OR_FOLDER...\n"
    "       zeprin-cli offsets [--precise] [--diag DIR] [--json] TEMPLATE1.bmp TEMPLATE2.bmp\n"
    "       zeprin-cli watch (--params FILE | --templates T1.bmp T2.bmp) [--precise] [--min-score S]\n"
    "                        [--warn-score S] [--tolerance DX,DY] [--roi1 X,Y,W,H] [--roi2 X,Y,W,H]\n"
    "                        [--json | --csv] [--output LOG] [--settle-max S] [--recursive]\n"
    "                        [--done DIR] [--failed DIR] [--on-ng CMD] [--on-ng-timeout S] FOLDER\n"
    "       zeprin-cli stats [--json | --csv] [--tolerance DX,DY] [--since TIME] [--until TIME]\n"
    "                        LOG...\n"
    "       zeprin-cli chart LOG --out FILE.png|FILE.svg [--tolerance DX,DY] [--since TIME]\n"
    "                        [--until TIME]\n"
    "       zeprin-cli --help | --version\n";

// The defaults named in this text (0.5 for --warn-score, 10 and 60 seconds for the watch) are not
// set in this code: an option not given stays empty in Options. A change of a default where it is
// set needs a change here too.
constexpr const char* kHelp =
    "zeprin-cli: finds two templates in 24-bit bitmaps to a fraction of a pixel and reports\n"
    "where template 2 lies relative to template 1, in micrometres.\n"
    "\n"
    "  measure --params FILE IMAGE_OR_FOLDER...\n"
    "      Measures each image with the parameters and template paths of a parameter list\n"
    "      file (as saved by the desktop's \"パラメータ出力\"). Template paths are taken as\n"
    "      written, relative paths from the current directory. A folder stands for every\n"
    "      image file (.bmp, .png, .tif, .tiff) directly in it, in name order.\n"
    "  measure --templates T1.bmp T2.bmp IMAGE_OR_FOLDER...\n"
    "      Measures with these two templates and their offsets computed by the symmetry\n"
    "      method, as the desktop's \"テンプレート設定\" computes them; the other parameters\n"
    "      are the defaults, or those of --params FILE when it is given too.\n"
    "      Each result carries score1 and score2: each template's normalised correlation\n"
    "      (-1 to 1) with the image at its fine best.\n"
    "      --precise    the precise mode: each mark checked (searched again over the whole\n"
    "                   image where the search lost it) and its centre refined to a\n"
    "                   hundredth of a pixel; Xc1 ... DY2 are the precise ones, and JSON gets\n"
    "                   \"uncertainty\": the standard uncertainty (one sigma) of each, in\n"
    "                   pixels and, for DX2 and DY2, µm. With --templates, the offsets are\n"
    "                   the templates' centres of symmetry at any sub-pixel position\n"
    "      --min-score S\n"
    "                   refuse a measurement where a template scores below S\n"
    "      --warn-score S\n"
    "                   flag a result where a template scores below S (0 to 1, default 0.5;\n"
    "                   0 flags nothing) as a doubtful match, most likely a wrong one: the\n"
    "                   result is written with a \"warning\" (JSON; the \"warning\" column of\n"
    "                   CSV), the warning is told on standard error, and the exit status is 1\n"
    "      --tolerance DX,DY\n"
    "                   judge each image: NG when |DX2| > DX or |DY2| > DY (µm), else OK\n"
    "      --roi1 X,Y,W,H, --roi2 X,Y,W,H\n"
    "                   search template 1 (2) only in this window of W × H pixels from (X, Y)\n"
    "                   (x from the left, y from the bottom row): the result is the whole\n"
    "                   search's wherever the search would find the mark in the window, and\n"
    "                   the time grows with the window, not the image (with both windows a\n"
    "                   grey image is read only in their rows). A window reaching past the\n"
    "                   image is taken within it; one that cannot hold its template is an\n"
    "                   image's error\n"
    "      --json       one JSON object per line and image instead of a readable line; \"time\"\n"
    "                   is when it was measured (ISO 8601 with the UTC offset)\n"
    "      --csv        CSV (UTF-8 with a byte-order mark, a header row, the JSON keys as\n"
    "                   columns, a \"warning\" and an \"error\" column)\n"
    "      --output FILE\n"
    "                   write the results into FILE instead of standard output; FILE is\n"
    "                   replaced only once the whole batch is written\n"
    "      --summary    after the batch, the statistics as \"stats\" gives them: on standard\n"
    "                   error when JSON or CSV results go to standard output\n"
    "      --recursive  folders with their subfolders\n"
    "      --diag DIR   write the diagnostic tables OUT1_1.txt ... OUT2_3.txt (and, with\n"
    "                   --templates, OUTm4_1.txt ... OUTm4_22.txt) into DIR (created if\n"
    "                   missing; each image replaces the previous tables)\n"
    "      --overlay OUT.png|OUT.bmp\n"
    "                   draw what the desktop shows after the measurement (the image, the\n"
    "                   result text, the cross and the displacement line) into a picture;\n"
    "                   one image only\n"
    "      A progress line shows on standard error when that is a terminal. SIGINT or\n"
    "      SIGTERM stops the batch after the image in hand; what was measured is written.\n"
    "\n"
    "  offsets TEMPLATE1.bmp TEMPLATE2.bmp\n"
    "      Prints the templates' reference points Tx1, Ty1, Tx2, Ty2 (template pixels) found\n"
    "      by the symmetry method.\n"
    "      --diag DIR   write OUTm4_1.txt, OUTm4_2.txt, OUTm4_21.txt, OUTm4_22.txt into DIR\n"
    "      --json       one JSON object with the keys Tx1, Ty1, Tx2, Ty2\n"
    "      --precise    the centres of symmetry at any sub-pixel position (no tables)\n"
    "\n"
    "  watch (--params FILE | --templates T1.bmp T2.bmp) FOLDER\n"
    "      Measures every image that arrives in FOLDER, once it is complete (closed after\n"
    "      writing or moved in, and unchanged for a quarter of a second), in order of\n"
    "      arrival, and writes each result at once. Images already there are measured\n"
    "      first. Ends on SIGINT or SIGTERM after the image in hand.\n"
    "      --output LOG appends to LOG (JSON Lines unless --csv, or the format LOG has),\n"
    "                   each result made durable before the next; a picture measured\n"
    "                   already (the same content under the same name, as LOG.journal keeps\n"
    "                   it) is not measured again, a new picture under a name in LOG is; a\n"
    "                   write that fails (a full disk) ends the watch with every earlier\n"
    "                   result kept whole\n"
    "      --settle-max S\n"
    "                   a picture that reads as cut short (empty, or ending before its\n"
    "                   picture does) is read again each time it grows and settles; it gets\n"
    "                   its error row once it has stayed unchanged for S seconds after such a\n"
    "                   reading (default 10; 0 gives the error row at once)\n"
    "      --recursive  subfolders too (not hidden or linked ones), those made later too\n"
    "      --done DIR   once its result is in the log, move each measured image into DIR\n"
    "                   (under its name relative to FOLDER; a name taken already gets a suffix:\n"
    "                   part-1.bmp); made if missing\n"
    "      --failed DIR the same for each image that could not be measured\n"
    "      --on-ng CMD  run CMD for each NG image (needs --tolerance), beside the watch: the\n"
    "                   result as one JSON line on its standard input, and ZEPRIN_IMAGE (where\n"
    "                   the image is now), ZEPRIN_JUDGEMENT, ZEPRIN_DX2, ZEPRIN_DY2,\n"
    "                   ZEPRIN_TIME and ZEPRIN_ROW_ID (the same when an alarm that had not\n"
    "                   finished is raised again after a restart) in its environment; its\n"
    "                   output goes to standard error. CMD is split into words at blanks,\n"
    "                   with quotes and backslashes, and run without a shell (give\n"
    "                   sh -c '...' for one). A command that fails is reported; four run at\n"
    "                   once, the others wait their turn\n"
    "      --on-ng-timeout S\n"
    "                   stop a command still running after S seconds (default 60)\n"
    "      --min-score, --warn-score, --roi1, --roi2, --tolerance, --json and --csv as for\n"
    "                   measure\n"
    "\n"
    "  stats [--json | --csv] LOG...\n"
    "      The count, failures and NG count of logs written by measure or watch (JSON Lines\n"
    "      or CSV), and for DX2, DY2 (µm), X and Y (pixels) the mean, the standard deviation\n"
    "      σ (of the sample, n - 1), 3σ, minimum, maximum and range.\n"
    "      --tolerance DX,DY\n"
    "                   also the process capability of DX2 and DY2 against the limits ±DX and\n"
    "                   ±DY: Cp = 2·DX / 6σ, Cpk = (DX - |mean|) / 3σ; NG judged by it\n"
    "      --since TIME, --until TIME\n"
    "                   only the results from TIME on, or before TIME (2024-05-01,\n"
    "                   2024-05-01T06:00, 2024-05-01T06:00:00+09:00; local time without an\n"
    "                   offset)\n"
    "\n"
    "  chart LOG --out FILE.png|FILE.svg [--tolerance DX,DY]\n"
    "      Draws DX2 and DY2 over the run (mean, ±3σ, tolerance, NG marked) and their\n"
    "      scatter with the tolerance box. NG is as the log judged it, or by --tolerance,\n"
    "      whose Cp and Cpk the legend gives. --since and --until as for stats.\n"
    "\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "\n"
    "Exit status: 0 when everything was measured without a complaint (and judged OK), 1 when\n"
    "anything failed or was reported (an unreadable file, a template without a clear symmetry\n"
    "axis, a score below --warn-score, a table or log not written, a stop by a signal during\n"
    "measure), 2 for bad usage,\n"
    "3 when nothing failed but at least one image was NG.\n";

// Thrown for a command line that cannot be carried out. It does not derive from std::exception, so
// the general handler in runCli cannot take it, and it ends with status 2 and the usage text
// instead of status 1.
struct Usage {
    std::string error;
};

enum class Command { Measure, Offsets, Watch, Stats, Chart };

// What the command line said, before any default is put in. The optional members keep "not given"
// apart from a given value, which matters where 0 has a meaning of its own, as for warnScore and
// settleMax.
struct Options {
    std::string params;
    std::vector<std::string> templates;  // empty, or the two template paths
    std::string diag;
    std::optional<OutputFormat> format;
    std::string overlay;
    std::optional<Tolerance> tolerance;
    // Filled by --output of measure and watch and by --out of chart.
    std::string output;
    bool summary = false;
    bool recursive = false;
    bool precise = false;
    std::optional<double> minScore;
    std::optional<double> warnScore;
    std::optional<RoiWindow> roi1, roi2;
    std::optional<double> settleMax;  // seconds
    std::string done, failed;
    // Empty when --on-ng was not given; watch tests for that.
    std::vector<std::string> onNg;       // the command's words
    std::optional<double> onNgTimeout;  // seconds
    std::optional<TimePoint> since, until;
    // The times as typed, kept beside the parsed ones so that messages and the chart show what the
    // user wrote.
    std::string sinceText, untilText;
    std::vector<std::string> inputs;
};

// Seconds from 0 (or above 0 when positive) up to a day: longer is no waiting, and would not
// fit the clock's milliseconds.
std::optional<double> parseSeconds(const std::string& v, bool positive) {
    double s = 0;
    // from_chars does not depend on the locale, so the decimal point is a point everywhere. It
    // stops at the first character that does not fit, and the test of end then refuses such text:
    // "10s" is no number of seconds.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
    // The range is tested in the negated form because "nan" parses as a number and fails every
    // comparison; this way it is refused as well.
    if (ec != std::errc() || end != v.data() + v.size() || !(s >= 0 && s <= 86400) || (positive && s == 0))
        return std::nullopt;
    return s;
}

// Goes through the arguments once. Each option's branch also tests the command, so an option that
// belongs to another command falls through to "unknown option" near the end. A repeated option
// replaces its earlier value; inputs add up. A lone "-" counts as an input.
Options parseOptions(const std::vector<std::string>& args, Command cmd) {
    const bool measure = cmd == Command::Measure, measuring = measure || cmd == Command::Watch;
    Options o;
    // The same format twice is accepted, two different ones are not. offsets has no CSV form, so
    // --csv is told there as an unknown option.
    auto setFormat = [&](OutputFormat f, const std::string& flag) {
        if (o.format && *o.format != f) throw Usage{"--json and --csv exclude each other"};
        if (f == OutputFormat::Csv && cmd == Command::Offsets) throw Usage{"unknown option " + flag};
        o.format = f;
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like, so "--output --json" means a file named
        // --json. It moves i on, while a stays bound to the option's name, which later messages
        // still use.
        auto value = [&](const char* name) {
            if (i + 1 >= args.size()) throw Usage{std::string(name) + " needs a value"};
            return args[++i];
        };
        if (a == "--params" && measuring) o.params = value("--params");
        else if (a == "--templates" && measuring) {
            // Both paths must follow: in "measure --templates A B" i is 1 and the last index
            // needed is 3, of 4 arguments. With one path missing nothing past the end is read.
            if (i + 2 >= args.size()) throw Usage{"--templates needs two bitmaps"};
            o.templates = {args[i + 1], args[i + 2]};
            i += 2;
        } else if (a == "--diag" && (measure || cmd == Command::Offsets)) o.diag = value("--diag");
        else if (a == "--json" && cmd != Command::Chart) setFormat(OutputFormat::Json, a);
        else if (a == "--csv" && cmd != Command::Chart) setFormat(OutputFormat::Csv, a);
        else if (a == "--overlay" && measure) o.overlay = value("--overlay");
        else if (a == "--tolerance" && cmd != Command::Offsets) {
            o.tolerance = parseTolerance(value("--tolerance"));
            if (!o.tolerance) throw Usage{"--tolerance needs two numbers of 0 or more, DX,DY in µm (e.g. 5,5)"};
        } else if (a == "--output" && measuring) o.output = value("--output");
        else if (a == "--out" && cmd == Command::Chart) o.output = value("--out");
        else if (a == "--summary" && measure) o.summary = true;
        else if (a == "--precise" && (measuring || cmd == Command::Offsets)) o.precise = true;
        else if (a == "--min-score" && measuring) {
            const std::string v = value("--min-score");
            double s = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
            // Any finite number will do, negative ones too, because a correlation can go down to
            // -1. The parser also accepts "inf" and "nan", which isfinite keeps out.
            if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(s))
                throw Usage{"--min-score needs a number (e.g. 0.8)"};
            o.minScore = s;
        }
        else if (a == "--warn-score" && measuring) {
            const std::string v = value("--warn-score");
            double s = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
            // Negated like the range in parseSeconds, so that "nan" is refused along with 1.5 and
            // -0.1.
            if (ec != std::errc() || end != v.data() + v.size() || !(s >= 0 && s <= 1))
                throw Usage{"--warn-score needs a number from 0 to 1 (e.g. 0.5; 0 flags nothing)"};
            o.warnScore = s;
        }
        else if ((a == "--roi1" || a == "--roi2") && measuring) {
            const auto w = parseWindow(value(a.c_str()));
            if (!w) throw Usage{a + " needs X,Y,W,H: four whole numbers, W and H of 1 or more (e.g. 100,80,400,300)"};
            (a == "--roi1" ? o.roi1 : o.roi2) = w;
        }
        else if (a == "--settle-max" && cmd == Command::Watch) {
            // 0 is allowed here, unlike for --on-ng-timeout: it asks for the error row at once.
            o.settleMax = parseSeconds(value("--settle-max"), false);
            if (!o.settleMax) throw Usage{"--settle-max needs a number of seconds from 0 to 86400 (e.g. 10)"};
        }
        else if (a == "--recursive" && measuring) o.recursive = true;
        else if (a == "--done" && cmd == Command::Watch) o.done = value("--done");
        else if (a == "--failed" && cmd == Command::Watch) o.failed = value("--failed");
        else if (a == "--on-ng" && cmd == Command::Watch) {
            std::string why;
            // The command is split and its program looked up while the options are read, so a
            // mistyped command ends the start with a usage error instead of showing at the first
            // NG image.
            const auto words = splitCommand(value("--on-ng"), why);
            if (!words) throw Usage{"--on-ng: " + why};
            if (!programRunnable(words->front(), why)) throw Usage{"--on-ng: " + why};
            o.onNg = *words;
        }
        else if (a == "--on-ng-timeout" && cmd == Command::Watch) {
            o.onNgTimeout = parseSeconds(value("--on-ng-timeout"), true);
            if (!o.onNgTimeout) throw Usage{"--on-ng-timeout needs a number of seconds above 0, up to 86400 (e.g. 60)"};
        }
        else if ((a == "--since" || a == "--until") && (cmd == Command::Stats || cmd == Command::Chart)) {
            const std::string v = value(a.c_str());
            const auto t = parseIsoTime(v);
            if (!t) throw Usage{a + " needs a time such as 2024-05-01, 2024-05-01T06:00 or 2024-05-01T06:00:00+09:00"};
            (a == "--since" ? o.since : o.until) = t;
            (a == "--since" ? o.sinceText : o.untilText) = v;
        }
        else if (a == "--") {
            // Everything after "--" is an input, so that files whose names begin with a dash can
            // be given.
            o.inputs.insert(o.inputs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') throw Usage{"unknown option " + a};
        else o.inputs.push_back(a);
    }
    // Tested after the loop, since the two options may come in either order. Equal times are
    // refused too: the period takes its start but not its end, so it would hold nothing.
    if (o.since && o.until && *o.until <= *o.since) throw Usage{"--until " + o.untilText + " is not after --since " + o.sinceText};
    return o;
}

// The values are matched to the members of MeasureSetup by position, so the order here has to
// follow that struct. The last one is true only when an overlay was asked for, which parseOptions
// allows for measure alone.
MeasureSetup setupOf(const Options& o) {
    return {o.params, o.templates, o.diag, o.precise, o.minScore, o.warnScore, o.roi1, o.roi2, !o.overlay.empty()};
}

// Gives 0 only when the offsets were found without any message. Offsets that came with a message
// are still printed, but the status is 1.
int offsets(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.inputs.size() != 2) throw Usage{"offsets needs two templates"};
    const bool json = o.format == OutputFormat::Json;

    // Comes before the computation, so that a folder that cannot be used is told before any work
    // is done.
    if (!prepareDiagnosticFolder(o.diag, err)) return 1;

    const Offsets r = computeOffsets(o.inputs[0], o.inputs[1], o.diag, o.precise);
    // Messages can come with a good result as well as with a failure, so they are told before r.ok
    // is looked at.
    const std::string told = joinLines(r.messages);
    if (!told.empty()) err << "zeprin-cli: " << told << "\n";
    if (!r.ok) {
        // With --json a failure puts an object on out too, so a program reading it gets one line
        // either way. Its text is the messages, or "no offsets" when there were none.
        if (json) {
            JsonObject j;
            j.addString("error", told.empty() ? "no offsets" : told);
            out << j.str() << "\n";
        }
        return 1;
    }
    if (json) {
        JsonObject j;
        j.addNumber("Tx1", r.Tx1);
        j.addNumber("Ty1", r.Ty1);
        j.addNumber("Tx2", r.Tx2);
        j.addNumber("Ty2", r.Ty2);
        out << j.str() << "\n";
    } else {
        out << "Tx1=" << formatF(r.Tx1) << "  Ty1=" << formatF(r.Ty1) << "  Tx2=" << formatF(r.Tx2)
            << "  Ty2=" << formatF(r.Ty2) << "\n";
    }
    return told.empty() ? 0 : 1;
}

// Where the results of a batch go: standard output as they come, or a file that replaces
// its target once the batch is whole.
class ResultSink {
public:
    // Without a path m_file stays null, and the methods below take a null m_file to mean standard
    // output. With a path, open has to succeed before write is called.
    ResultSink(std::ostream& out, const std::string& path) : m_out(out) {
        if (!path.empty()) m_file = std::make_unique<AtomicFile>(path);
    }
    bool open() { return !m_file || m_file->open(); }
    // Results on standard output are flushed one by one, for a program reading them as they come.
    void write(const std::string& text) {
        // Empty text is dropped here, so it causes no flush either.
        if (text.empty()) return;
        if (m_file) m_file->write(text);
        else m_out << text << std::flush;
    }
    // Standard output has nothing left to put in place, so the answer is then true.
    bool commit() { return !m_file || m_file->commit(); }
    // May be called only after open or commit has returned false. Both return true without a file,
    // so m_file is then set; in a sink on standard output this would go through a null pointer.
    const std::string& error() const { return m_file->error(); }

private:
    // A reference, so the stream has to outlive the sink.
    std::ostream& m_out;
    std::unique_ptr<AtomicFile> m_file;
};

// The options are checked first, then the inputs are expanded, the templates prepared and the
// output opened, each step ending the run early if it fails. Only then are images measured one by
// one. The results file is put in place by the commit after the loop, so an early return leaves
// the target alone.
int measure(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.params.empty() && o.templates.empty()) throw Usage{"measure needs --params FILE or --templates T1.bmp T2.bmp"};
    if (o.inputs.empty()) throw Usage{"measure needs at least one image"};
    if (!o.overlay.empty() && !overlayBuilt())
        throw Usage{"--overlay is not available: this zeprin-cli was built without Qt (ZEPRIN_CLI_OVERLAY=OFF)"};
    if (!o.overlay.empty() && !overlayFormatKnown(o.overlay))
        throw Usage{"--overlay needs a file name ending in .png or .bmp"};

    // Rises in two steps: 1 for a failure or complaint, 3 for NG when there was neither. The
    // places that set 1 do so without a test, so 1 replaces an earlier 3.
    int status = 0;
    std::vector<std::string> problems;
    // An input that cannot be expanded is told and makes the status 1, but the images found
    // through the others are still measured.
    const std::vector<std::string> images = expandInputs(o.inputs, o.recursive, problems);
    for (const std::string& p : problems) err << "zeprin-cli: " << p << "\n";
    if (!problems.empty()) status = 1;
    // Counted after folders are expanded: one folder holding two images is refused.
    if (!o.overlay.empty() && images.size() > 1) throw Usage{"--overlay takes one image"};
    // Returns before the output is opened, so a results file from an earlier run stays as it is.
    if (images.empty()) return status;

    const OutputFormat format = o.format.value_or(OutputFormat::Plain);
    const ResultFormatter formatter(format, o.tolerance.has_value(), o.precise);
    ImageMeasurer measurer;
    const ImageMeasurer::Prepared prepared = measurer.prepare(setupOf(o), err);
    if (prepared.reported) status = 1;
    // prepare has three outcomes. Ready: images are measured. Not ready but with an imageError:
    // the loop still runs and gives each image a row with that error. Not ready and without one:
    // nothing can be written, and the run ends here.
    if (!prepared.ready && prepared.imageError.empty()) return 1;

    ResultSink sink(out, o.output);
    // Opened before the first image, so that a path that cannot be written is found before time is
    // spent on measuring.
    if (!sink.open()) {
        err << "zeprin-cli: " << o.output << ": cannot write the results: " << sink.error() << "\n";
        return 1;
    }
    sink.write(formatter.header());
    RunSummary summary;
    summary.tolerance = o.tolerance;
    // Also kept off when the templates are not ready: the loop then only writes error rows.
    Progress progress(err, images.size(), isTerminal(err) && prepared.ready);
    // Results on the same terminal must not be written into the progress line.
    const bool resultsOnTerminal = o.output.empty() && &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
    StopSignals signals;
    std::size_t done = 0;
    for (const std::string& image : images) {
        // The request is looked at only between images, so the image in hand is finished and its
        // result written.
        if (signals.requested()) break;
        // Called before the measurement with the count finished so far: the first image shows 0.
        progress.update(done);
        ImageResult r;
        if (prepared.ready) {
            r = measurer.measure(image);
        } else {  // no template offsets: every image carries why
            r.image = image;
            r.error = prepared.imageError;
            // Set by hand, because no measurement runs here that could supply the time.
            r.time = std::chrono::system_clock::now();
        }
        // Must come before the status, the summary and the record, all of which use the judgement.
        if (o.tolerance) judge(r, *o.tolerance);
        ++done;
        // True when this image will put a message on err; the progress line is then taken away
        // first, so that the two do not mix. Failures for want of ready templates do not count, as
        // they are not repeated on err for each image.
        const bool tells = (!r.measured() && prepared.ready) || !r.note.empty() || !r.warning.empty();
        if (tells || resultsOnTerminal) progress.hide();
        if (!r.measured()) {
            status = 1;
            if (prepared.ready) err << "zeprin-cli: " << failureLine(r) << "\n";
        } else if (!r.note.empty()) {
            // A measured result can still carry a note; that is a complaint, so the status becomes
            // 1 although the result is written.
            status = 1;
            err << "zeprin-cli: " << image << ": " << r.note << "\n";
        }
        if (!r.warning.empty()) {
            status = 1;
            err << warningLines(r);
        }
        // writeOverlay is given no image name: it draws from what the measurer holds after the
        // measure call above, so no other image may be measured in between.
        if (r.measured() && !o.overlay.empty()) {
            std::string why;
            if (!measurer.writeOverlay(o.overlay, why)) {
                status = 1;
                progress.hide();
                err << "zeprin-cli: " << o.overlay << ": cannot write the overlay: " << why << "\n";
            }
        }
        // NG counts only while nothing has failed. An NG image followed by an unreadable one gives
        // 3 and then 1; in the other order the status stays at 1.
        if (r.judgement == "NG" && status == 0) status = 3;
        // Failed images are added too, with measured() false, so that the summary can count them.
        summary.add(r.measured(), r.judgement, r.value("DX2"), r.value("DY2"), r.value("X"), r.value("Y"));
        sink.write(formatter.record(r));
    }
    progress.hide();
    // A signal that arrives during the last image also ends up here: the message then says, for
    // instance, 5 of 5 images, and the status is 1.
    if (signals.requested()) {
        status = 1;
        err << "zeprin-cli: stopped by " << signals.signalName() << " after " << done << " of " << images.size()
            << " images\n";
    }
    // Reached after a stop by a signal as well, so the results measured up to then are put in
    // place.
    if (!sink.commit()) {
        err << "zeprin-cli: " << o.output << ": cannot write the results: " << sink.error()
            << " (the file was left as it was)\n";
        status = 1;
    }
    // Without ready templates nothing was measured, so there is no summary.
    if (!prepared.ready) return 1;
    // With --json alone the summary is plain text on err; with --json and --output it is JSON on
    // standard output, which the results then leave free.
    if (o.summary) {
        // JSON or CSV on standard output stays one kind of text: the summary then goes to
        // standard error, readable.
        const bool toErr = o.output.empty() && format != OutputFormat::Plain;
        (toErr ? err : out) << summaryText(summary, toErr ? OutputFormat::Plain : format);
    }
    return status;
}

// Checks the combinations that parseOptions cannot judge option by option, copies the options over
// and leaves the run and its exit status to watchFolder.
int watch(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.params.empty() && o.templates.empty()) throw Usage{"watch needs --params FILE or --templates T1.bmp T2.bmp"};
    if (o.inputs.size() != 1) throw Usage{"watch needs one folder"};
    if (!o.onNg.empty() && !o.tolerance) throw Usage{"--on-ng needs --tolerance DX,DY: without it nothing is NG"};
    if (o.onNgTimeout && o.onNg.empty()) throw Usage{"--on-ng-timeout needs --on-ng"};
    WatchOptions w;
    w.setup = setupOf(o);
    w.tolerance = o.tolerance;
    // Passed on still optional, unlike in measure, so that watchFolder can tell a chosen format
    // from none and go by the format the log already has.
    w.format = o.format;
    w.output = o.output;
    w.folder = o.inputs[0];
    // Rounds up, so that a time above 0 does not turn into 0: 0.0004 s is 0.4 ms and becomes 1 ms.
    // The day that parseSeconds allows at most is 86400000 ms.
    auto ms = [](double s) { return std::chrono::milliseconds(static_cast<long long>(std::ceil(s * 1000))); };
    // Without the option the default in WatchOptions stays; the same holds for onNgLimit below.
    if (o.settleMax) w.settleMax = ms(*o.settleMax);
    w.recursive = o.recursive;
    w.done = o.done;
    w.failed = o.failed;
    w.onNg = o.onNg;
    if (o.onNgTimeout) w.onNgLimit = ms(*o.onNgTimeout);
    return watchFolder(w, out, err);
}

// The results that stats and chart take by their time: from since on, before until.
struct Period {
    std::optional<TimePoint> since, until;
    std::string sinceText, untilText;

    bool any() const { return since || until; }
    // The start belongs to the period and the end does not, so a result at exactly 06:00 is in the
    // period since 06:00 and not in the one until 06:00. A bound that was not given lets
    // everything pass.
    bool holds(TimePoint t) const { return (!since || t >= *since) && (!until || t < *until); }
    std::string text() const {
        // Gives "from A until B", or one half alone without the blank between. With neither bound
        // it is empty.
        return (since ? "from " + sinceText : std::string()) + (since && until ? " " : "") +
               (until ? "until " + untilText : std::string());
    }
};

Period periodOf(const Options& o) { return {o.since, o.until, o.sinceText, o.untilText}; }

// The judgement of a logged result: by the tolerance when one is given, else as logged.
std::string judgementOf(const LogEntry& e, const std::optional<Tolerance>& tolerance) {
    // A failed result has no values to judge, so it keeps what the log says even when a tolerance
    // is given.
    if (!tolerance || !e.measured()) return e.judgement;
    // A result with just the two values goes through the same judge as in measure, so a log judged
    // again here follows the same limits.
    ImageResult r;
    r.values = {{"DX2", e.dx2, false}, {"DY2", e.dy2, false}};
    judge(r, *tolerance);
    return r.judgement;
}

// Reads every log, telling on err what could not be read or used; false when anything was.
// needed: the values the caller uses. A measured result with a needed value that is neither a
// number nor null is left out; a needed value that is absent (a CSV log without its column, a
// result without it) is told of, and the result's other values kept. A log without any
// result is told of. With a period, only its results are kept; one without a time, or with
// a time that reads as none, is left out and told of, and so is a period without results.
bool readLogs(const std::vector<std::string>& paths, std::initializer_list<LogValue> needed, const Period& period,
              std::vector<LogContents>& logs, std::ostream& err) {
    // Turned false by every complaint, while the results that could be used are still handed over.
    // stats and chart make status 1 of it.
    bool whole = true;
    // Results over all logs before and after the choice by time; they serve the message at the
    // end.
    std::size_t before = 0, kept = 0;
    for (const std::string& path : paths) {
        LogContents log;
        std::string why;
        // A log that cannot be read adds no entry to logs, so logs can be shorter than paths and
        // even empty. chart tests for that.
        if (!readLog(path, log, why)) {
            err << "zeprin-cli: " << path << ": " << why << "\n";
            whole = false;
            continue;
        }
        // Telling and marking go together here, so no message can be given for a log without the
        // status showing it.
        auto tell = [&](const std::string& what) {
            err << "zeprin-cli: " << path << ": " << what << "\n";
            whole = false;
        };
        auto results = [](std::size_t n, const char* one, const char* more) {
            return std::to_string(n) + (n == 1 ? one : more);
        };
        if (log.unreadable)
            tell(std::to_string(log.unreadable) + (log.unreadable == 1 ? " line is" : " lines are") +
                 " no result and left out (the first: " + log.firstUnreadable + ")");
        for (LogValue v : needed) {
            const char* name = kLogValueNames[static_cast<int>(v)];
            // A CSV log without the column is told once for the whole log. Without this step each
            // of its results would be looked at for the lacking value; JSON Lines have no header,
            // so there that is the only way.
            if (log.format == OutputFormat::Csv &&
                std::find(log.columns.begin(), log.columns.end(), name) == log.columns.end()) {
                tell(std::string("no ") + name + " column");
                continue;
            }
            std::size_t lacking = 0;
            std::string first;
            // lacking goes up only for entries that lack the value, and the place of the first one
            // is kept for the message. The entries themselves stay.
            for (const LogEntry& e : log.entries)
                if (e.lacks(v) && lacking++ == 0) first = e.at;
            if (lacking)
                tell(results(lacking, " result has", " results have") + " no " + name + " (the first: " + first + ")");
        }
        std::size_t leftOut = 0;
        std::string first;
        // Stops at the first wrong value of an entry, so a result with two wrong values is counted
        // and removed once.
        std::erase_if(log.entries, [&](const LogEntry& e) {
            for (LogValue v : needed)
                if (!e.wrongValue(v).empty()) {
                    if (leftOut++ == 0) first = e.at + ": " + e.wrongValue(v);
                    return true;
                }
            return false;
        });
        if (leftOut) tell(results(leftOut, " result is", " results are") + " left out (the first: " + first + ")");
        // Said only when nothing above has explained the empty log already.
        if (log.entries.empty() && !leftOut && !log.unreadable) tell("no results");
        if (period.any()) {
            // True for JSON Lines, which have no columns to lack; the messages then count the
            // results without a time.
            const bool column = log.format != OutputFormat::Csv ||
                                std::find(log.columns.begin(), log.columns.end(), "time") != log.columns.end();
            std::size_t untimed = 0, unread = 0;
            std::string firstUntimed, firstUnread;
            // Taken after the wrong values are out and before the times are looked at, so it
            // counts just the results the period could choose from.
            before += log.entries.size();
            // Results without a time or with an unreadable one are counted for a message. Those
            // outside the period go silently, as that is what was asked for.
            std::erase_if(log.entries, [&](const LogEntry& e) {
                if (e.time.empty()) {
                    if (untimed++ == 0) firstUntimed = e.at;
                    return true;
                }
                const auto t = parseIsoTime(e.time);
                if (!t) {
                    if (unread++ == 0) firstUnread = e.at + ": time is no time (\"" + e.time + "\")";
                    return true;
                }
                return !period.holds(*t);
            });
            // A missing column is told once in place of a count of results, since every result of
            // that log lacks its time for the same reason.
            if (!column && untimed) tell("no time column, so none of its results is taken (" + period.text() + ")");
            else if (untimed)
                tell(results(untimed, " result has no time and is", " results have no time and are") +
                     " left out (the first: " + firstUntimed + ")");
            if (unread) tell(results(unread, " result is", " results are") + " left out (the first: " + firstUnread + ")");
            kept += log.entries.size();
        }
        // Pushed even when nothing is left in it, so a caller has to look at the entries too.
        logs.push_back(std::move(log));
    }
    // Told only when there was something to choose from: 40 results before and 0 kept gives this
    // message, while logs that were empty from the start do not.
    if (period.any() && before && !kept) {
        err << "zeprin-cli: no results " << period.text() << "\n";
        whole = false;
    }
    return whole;
}

int stats(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.inputs.empty()) throw Usage{"stats needs at least one log"};
    std::vector<LogContents> logs;
    // These are the values the summary takes, so a log that lacks one of them is told of.
    const bool whole =
        readLogs(o.inputs, {LogValue::DX2, LogValue::DY2, LogValue::X, LogValue::Y}, periodOf(o), logs, err);
    RunSummary summary;
    summary.tolerance = o.tolerance;
    // Results from several logs go into one summary, not one for each log.
    for (const LogContents& log : logs)
        for (const LogEntry& e : log.entries)
            summary.add(e.measured(), judgementOf(e, o.tolerance), e.dx2, e.dy2, e.x, e.y);
    // Written even when readLogs complained: the statistics then cover the results that were kept,
    // and the status says that something was wrong.
    out << summaryText(summary, o.format.value_or(OutputFormat::Plain));
    return whole ? 0 : 1;
}

// The stream for standard output is unused, because the picture goes into a file.
int chart(const Options& o, std::ostream&, std::ostream& err) {
    if (!chartBuilt())
        throw Usage{"chart is not available: this zeprin-cli was built without Qt (ZEPRIN_CLI_OVERLAY=OFF)"};
    if (o.inputs.size() != 1) throw Usage{"chart needs one log"};
    if (o.output.empty() || !chartFormatKnown(o.output)) throw Usage{"chart needs --out FILE.png or FILE.svg"};
    std::vector<LogContents> logs;
    // X and Y are not drawn, so a log without them is no complaint here, though it is one for
    // stats.
    const bool whole = readLogs(o.inputs, {LogValue::DX2, LogValue::DY2}, periodOf(o), logs, err);
    // The only log could not be read, and readLogs has said why.
    if (logs.empty()) return 1;
    const LogContents& log = logs.front();
    if (log.entries.empty()) return 1;  // told by readLogs
    ChartData data;
    // The file name without its folders.
    data.title = "ZEPRIN 測定結果 — " + std::filesystem::path(o.inputs[0]).filename().string();
    data.tolerance = o.tolerance;
    // An open end leaves its side of the dash empty: --since 2024-05-01 alone gives the date, the
    // dash and nothing after it.
    data.period = periodOf(o).any() ? (o.since ? o.sinceText : std::string()) + " – " + (o.until ? o.untilText : std::string())
                                    : std::string();
    // Each entry adds one element to each of the three vectors, failed ones too, so the same index
    // means the same result in all of them.
    for (const LogEntry& e : log.entries) {
        const bool measured = e.measured();
        data.dx2.push_back(measured ? e.dx2 : std::nan(""));
        data.dy2.push_back(measured ? e.dy2 : std::nan(""));
        data.ng.push_back(judgementOf(e, o.tolerance) == "NG");
    }
    std::string why;
    if (!writeChart(data, o.output, why)) {
        err << "zeprin-cli: " << o.output << ": cannot write the chart: " << why << "\n";
        return 1;
    }
    return whole ? 0 : 1;
}

}  // namespace

// The one place where exceptions become exit statuses. The options are parsed inside the try as
// the argument of each command's call, so a Usage from parseOptions and one from the command
// itself are caught alike.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) throw Usage{"no command given"};
        const std::string& cmd = args[0];
        // Answered before any option is parsed, so further arguments are ignored.
        if (cmd == "--help" || cmd == "-h") {
            out << kUsage << kCamerasUsage << kLiveUsage << "\n" << kHelp << "\nCameras:\n" << kCamerasHelp;
            return 0;
        }
        if (cmd == "--version") {
            out << "zeprin-cli (ZEPRIN) " << libraryVersion() << "\n";
            return 0;
        }
        if (cmd == "measure") return measure(parseOptions(args, Command::Measure), out, err);
        if (cmd == "offsets") return offsets(parseOptions(args, Command::Offsets), out, err);
        if (cmd == "watch") return watch(parseOptions(args, Command::Watch), out, err);
        if (cmd == "stats") return stats(parseOptions(args, Command::Stats), out, err);
        if (cmd == "chart") return chart(parseOptions(args, Command::Chart), out, err);
        // cameras and live get the raw arguments and read their own options; parseOptions does not
        // know them.
        if (cmd == "cameras") return camerasCommand(args, out, err);
        if (cmd == "live") return liveCommand(args, out, err);
        throw Usage{"unknown command " + cmd};
    } catch (const Usage& u) {
        err << "zeprin-cli: " << u.error << "\n" << kUsage;
        return 2;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, from which bad_alloc derives; the other way round this
        // message would not be reached.
        err << "zeprin-cli: " << msg::kOutOfMemory << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "zeprin-cli: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace zeprin::internal
