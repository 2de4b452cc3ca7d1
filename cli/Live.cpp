/*
 * Runs the live command: parses its options, opens the camera and measures frame after frame until
 * the wanted count, a stop signal or an output that cannot be written ends it. liveCommand() hands
 * a CameraSource to runLive(), and the loop in Live::run() pulls frames from it, measures them and
 * passes them to report(), which judges, saves, writes the row and starts the NG command in that
 * order. The output, the folder for NG frames and the measurer are prepared before the first
 * frame. Trouble on the way mostly sets flags, from which status() makes the exit status at the
 * end.
 */
#include "cli/Live.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cameras.h"
#include "cli/NgCommand.h"
#include "cli/Progress.h"
#include "cli/ResultLog.h"
#include "cli/StopSignals.h"
#include "formats/BitmapEncode.h"
#include "formats/Timestamp.h"
#include "platform/AtomicFile.h"
#include "platform/CNumber.h"

namespace zeprin::internal {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often a wait for a frame looks for a stop; and after how long without frames that is told.
constexpr auto kPoll = 200ms;
constexpr auto kQuiet = 5s;

// Both words bring their own leading space: 1 gives "1 frame", and 0 gives "0 frames".
std::string plural(std::uint64_t n, const char* one, const char* more) {
    return std::to_string(n) + (n == 1 ? one : more);
}

// One line on a terminal, redrawn in place at most ten times a second: what the run has done.
class StatusLine {
public:
    // When disabled, nothing is ever shown, so hide() has nothing to erase and no escape sequence
    // reaches a redirected stream.
    StatusLine(std::ostream& err, bool enabled) : m_err(err), m_enabled(enabled) {}
    ~StatusLine() { hide(); }
    void show(const std::string& text) {
        if (!m_enabled) return;
        const auto now = Clock::now();
        // The limit holds while a line is on the screen. After hide() the next text is drawn at
        // once, so the status returns right after a message. A text that comes too early is
        // dropped, not kept for later.
        if (m_shown && now - m_drawn < 100ms) return;
        // Back to the first column, then the rest of the line is erased, so a shorter text leaves
        // no tail of a longer one.
        m_err << "\r" << text << "\x1b[K" << std::flush;
        m_shown = true;
        m_drawn = now;
    }
    void hide() {
        if (!m_shown) return;
        m_err << "\r\x1b[K" << std::flush;
        m_shown = false;
    }

private:
    std::ostream& m_err;
    bool m_enabled;
    bool m_shown = false;
    Clock::time_point m_drawn{};
};

// One run from the opening of the output to the exit status. Options, source and streams are held
// by reference and must outlive it.
class Live {
public:
    Live(const LiveOptions& o, FrameSource& source, std::ostream& out, std::ostream& err)
        : m_o(o), m_source(source), m_out(out), m_err(err),
          m_line(err, isTerminal(err)),
          m_resultsOnTerminal(o.output.empty() && &out == &std::cout && ::isatty(STDOUT_FILENO) == 1) {}

    int run();

private:
    int openOutput();
    int prepareSaving();
    void report(ImageResult r, const Frame& frame);
    void lost(const std::string& why);
    std::string saveFrame(const Frame& frame);
    void raiseNg(const ImageResult& r, const std::string& saved);
    void finishCommands();
    bool emit(const std::string& text);
    void drawStatus();
    // The stream on which messages go, the status line cleared first.
    std::ostream& tell() {
        m_line.hide();
        return m_err;
    }
    // A failure outranks an NG: 1 for anything that failed, for fewer frames than asked or for a
    // failed NG command, then 3 for an NG frame, else 0. With --frames 10, a run stopped after 7
    // gives 1 even if one of them was NG.
    int status() const {
        const bool short_ = m_o.frames && m_count < m_o.frames;
        return m_failed || short_ || (m_commands && m_commands->failed()) ? 1 : m_ng ? 3 : 0;
    }

    const LiveOptions& m_o;
    FrameSource& m_source;
    std::ostream& m_out;
    std::ostream& m_err;
    StatusLine m_line;
    // True when the rows go to the same terminal as the status line may; emit() then clears that
    // line before writing.
    bool m_resultsOnTerminal;
    std::unique_ptr<ResultFormatter> m_formatter;
    std::unique_ptr<ResultFormatter> m_ngFormatter;  // the NG command's JSON
    std::unique_ptr<NgCommands> m_commands;
    // Initialized from m_o, m_out and m_err, so it has to be declared after them.
    ResultLog m_results{m_o.output, "the run", m_out, m_err};
    ImageMeasurer m_measurer;
    StopSignals m_signals;
    std::uint64_t m_count = 0;      // frames' results written
    std::uint64_t m_ngCount = 0;
    std::uint64_t m_skipped = 0;
    std::uint64_t m_incompleteSeen = 0;  // the source's count at the last result
    std::uint64_t m_saved = 0;      // NG frames in the --save-ng folder
    // Set once the bound has been told, so that message comes once and later NG frames are skipped
    // silently.
    bool m_saveFull = false;
    bool m_incompleteColumn = true;
    std::optional<Clock::time_point> m_lostAt;
    // The source's trouble as last told, to notice a change.
    std::string m_trouble;
    bool m_failed = false;
    bool m_ng = false;
    bool m_stop = false;
};

// The existing log is read first because its format and columns decide how the formatter is set
// up, and the formatter is needed to open the log for writing. A result other than 0 is the exit
// status.
int Live::openOutput() {
    if (const int bad = m_results.read(m_o.format, false)) return bad;
    const LogContents& log = m_results.contents();
    m_formatter = std::make_unique<ResultFormatter>(m_results.format(), m_o.tolerance.has_value(), m_o.setup.precise);
    // A CSV log begun before results had their "incomplete" column goes on in its own columns.
    std::vector<std::string> source = {"frame", "timestamp", "skipped", "incomplete"};
    if (m_results.format() == OutputFormat::Csv && !log.blank &&
        std::find(log.columns.begin(), log.columns.end(), "incomplete") == log.columns.end()) {
        // Drops "incomplete", which therefore must stay last in the list. The flag makes run()
        // leave out the value as well, so columns and values keep the same number.
        source.pop_back();
        m_incompleteColumn = false;
    }
    m_formatter->setSourceColumns(source);
    m_ngFormatter = std::make_unique<ResultFormatter>(OutputFormat::Json, m_o.tolerance.has_value(), m_o.setup.precise);
    m_ngFormatter->setSourceColumns({"frame", "timestamp", "skipped", "incomplete"});
    return m_results.open(*m_formatter);
}

// The --save-ng folder: made if missing; the NG frames it holds already count towards its bound.
int Live::prepareSaving() {
    if (m_o.saveNg.empty()) return 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(m_o.saveNg, ec);
    // Creating files in a folder takes both write and search permission, so both are asked for
    // before the first frame.
    if (!fs::is_directory(m_o.saveNg, ec) || ::access(m_o.saveNg.c_str(), W_OK | X_OK) != 0) {
        m_err << "zeprin-cli: " << m_o.saveNg << ": cannot keep the NG frames there: "
              << (ec ? ec.message() : errno ? std::string(std::strerror(errno)) : std::string("not a folder")) << "\n";
        return 1;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(m_o.saveNg, ec)) {
        const std::string name = e.path().filename().string();
        // The pattern has to match the names that saveFrame() gives, "frame-12.bmp" as well as
        // "frame-12-1.bmp"; otherwise a second run would begin its count too low.
        if (name.starts_with("frame-") && name.ends_with(".bmp")) ++m_saved;
    }
    return 0;
}

// False means that the row was not written; both callers then set m_stop, which ends the loop.
bool Live::emit(const std::string& text) {
    if (m_resultsOnTerminal) m_line.hide();
    if (m_results.write(text)) return true;
    m_failed = true;
    return false;
}

// Called after each wait that ends without a loss and before the new frame is measured, so the
// counts are those up to the frame before. The incomplete frames are asked of the source directly.
void Live::drawStatus() {
    std::string text = "zeprin-cli: " + m_o.camera + ": " + plural(m_count, " frame", " frames") + " measured";
    if (m_o.tolerance) text += ", " + std::to_string(m_ngCount) + " NG";
    text += ", " + std::to_string(m_skipped) + " skipped, " + std::to_string(m_source.incompleteFrames()) + " incomplete";
    if (m_lostAt) text += "; the camera is lost";
    m_line.show(text);
}

// The frame as measured, a 24-bit bitmap named by its frame id (another name beside it when
// that one is taken: a camera opened again counts anew); its path, or empty when not kept.
std::string Live::saveFrame(const Frame& f) {
    if (m_o.saveNg.empty() || m_saveFull) return {};
    // Frames from earlier runs are in m_saved too, so a folder that is already full takes none
    // from this run.
    if (m_saved >= m_o.saveNgMax) {
        tell() << "zeprin-cli: " << m_o.saveNg << " holds " << m_saved << " NG frames (--save-ng-max " << m_o.saveNgMax
               << "): no more are kept\n";
        m_saveFull = true;
        return {};
    }
    const std::string base = "frame-" + std::to_string(f.id);
    std::string path = joinPath(m_o.saveNg, base + ".bmp");
    std::error_code ec;
    // symlink_status does not follow links, so a link that leads nowhere also counts as a taken
    // name. With frame-12.bmp there, frame-12-1.bmp is tried next, then frame-12-2.bmp.
    for (int k = 1; std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found; ++k)
        path = joinPath(m_o.saveNg, base + "-" + std::to_string(k) + ".bmp");
    const int w = f.image.width(), h = f.image.height();
    // Three bytes per pixel without padding between rows; the stride handed to copyBgr below must
    // agree with this size.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 3);
    f.image.copyBgr(rows.data(), static_cast<std::ptrdiff_t>(w) * 3, true);
    const std::vector<std::uint8_t> bytes = encodeBitmap24(w, h, rows);
    AtomicFile file(path);
    if (file.open()) file.write(bytes.data(), bytes.size());
    if (!file.commit()) {
        tell() << "zeprin-cli: " << path << ": cannot keep the NG frame: " << file.error() << "\n";
        // A frame that could not be kept makes the exit status 1, but its row is still written and
        // the run goes on.
        m_failed = true;
        return {};
    }
    // Counted after the commit, so a failed write uses up none of the bound.
    ++m_saved;
    return path;
}

// Needs m_commands to be set. The frame id is taken from the first source value, where run() puts
// it. ZEPRIN_IMAGE is empty when the frame was not kept.
void Live::raiseNg(const ImageResult& r, const std::string& saved) {
    std::vector<std::string> env = {"ZEPRIN_CAMERA=" + m_o.camera,
                                    "ZEPRIN_FRAME=" + std::to_string(r.source.empty() ? 0 : r.source[0].value),
                                    "ZEPRIN_IMAGE=" + saved,
                                    "ZEPRIN_JUDGEMENT=" + r.judgement,
                                    "ZEPRIN_DX2=" + formatShortest(r.value("DX2")),
                                    "ZEPRIN_DY2=" + formatShortest(r.value("DY2")),
                                    "ZEPRIN_TIME=" + isoTime(r.time)};
    const std::string name = r.image + " frame " + std::to_string(r.source.empty() ? 0 : r.source[0].value);
    m_commands->run(name, m_ngFormatter->record(r), std::move(env));
}

// Takes its own copy of the result because judge() writes into it. Judging comes first: the row,
// the saving and the NG command all depend on the judgement.
void Live::report(ImageResult r, const Frame& f) {
    if (m_o.tolerance) judge(r, *m_o.tolerance);
    // A frame whose measurement failed counts as well, so --frames bounds the frames handled, not
    // the good ones.
    ++m_count;
    m_skipped += f.skipped;
    const std::string frame = r.image + " frame " + std::to_string(f.id);
    if (!r.measured()) {
        m_failed = true;
        tell() << "zeprin-cli: " << frame << ": " << r.error << "\n";
    } else if (!r.note.empty()) {
        m_failed = true;
        tell() << "zeprin-cli: " << frame << ": " << r.note << "\n";
    }
    if (!r.warning.empty()) {
        // A doubtful result still gets its row with the values, yet the run ends with status 1.
        m_failed = true;
        // A copy is renamed so that the warning names the frame while the row keeps the plain
        // image name.
        ImageResult named = r;
        named.image = frame;
        tell() << warningLines(named);
    }
    const bool ng = r.judgement == "NG";
    if (ng) {
        m_ng = true;
        ++m_ngCount;
    }
    // The picture is kept before its row is written: a row never names a frame that was not.
    const std::string saved = ng ? saveFrame(f) : std::string();
    // A row that cannot be written ends the run before the NG command is started, so no command is
    // raised for a frame missing from the results.
    if (!emit(m_formatter->record(r))) {
        m_stop = true;
        return;
    }
    if (ng && m_commands) raiseNg(r, saved);
}

// A lost camera: an error row with the time, told at once.
void Live::lost(const std::string& why) {
    // While this is set, the status line says so, no quiet spell is told, and run() watches for
    // the camera's return. The failure flag stays set even if the camera comes back.
    m_lostAt = Clock::now();
    m_failed = true;
    tell() << "zeprin-cli: " << why << "; trying to open it again every second\n";
    ImageResult r;
    r.image = m_o.camera;
    r.error = why;
    r.time = std::chrono::system_clock::now();
    // This row does not raise m_count: a loss uses up none of the frames asked for.
    if (!emit(m_formatter->record(r))) m_stop = true;
}

// Called once the loop has ended. The commands are checked first so that idle() answers for their
// present state; if some remain, finishNgCommands() is given the same two calls to go on with.
void Live::finishCommands() {
    if (!m_commands) return;
    m_commands->check();
    if (m_commands->idle()) return;
    finishNgCommands(*m_commands, m_signals, tell(), [this] { m_commands->check(); },
                     [this] { return m_commands->idle(); });
}

// Returns early with an exit status when the output, the folder or the measurer cannot be
// prepared; no frame has been asked for by then.
int Live::run() {
    if (const int bad = openOutput()) return bad;
    if (const int bad = prepareSaving()) return bad;
    const ImageMeasurer::Prepared prepared = m_measurer.prepare(m_o.setup, m_err);
    if (!prepared.ready) return 1;
    // Template messages told during preparation already settle the exit status at 1 at best,
    // although the measuring goes on.
    m_failed = prepared.reported;
    if (!m_o.onNg.empty()) m_commands = std::make_unique<NgCommands>(m_o.onNg, m_o.onNgLimit, m_err);
    if (isTerminal(m_err))
        m_err << "zeprin-cli: measuring the frames of " << m_o.camera
              << (m_o.trigger == "Line1" ? " as Line1 triggers them" : "") << " (Ctrl-C ends)\n";
    // A line's triggers come when the line says: waiting for them is no fault to tell.
    const bool quietIsNormal = m_o.trigger == "Line1";
    // Starts as if a frame had just come, so the quiet time is counted from the start of the loop.
    auto lastFrame = Clock::now();
    std::uint64_t incompleteAtLastFrame = m_source.incompleteFrames();
    bool quietTold = false;
    // A frames value of 0 means no bound. The wait below is limited to kPoll, so a stop signal is
    // noticed within about 200 ms when no frame is coming.
    while (!m_stop && !m_signals.requested() && (m_o.frames == 0 || m_count < m_o.frames)) {
        if (m_commands) m_commands->check();
        std::optional<Frame> f;
        try {
            f = m_source.next(kPoll);
        } catch (const CameraLost& e) {
            lost(e.what());
            // Back to the loop's condition, since lost() may have asked for a stop when its row
            // could not be written.
            continue;
        }
        // Looked at on a timeout as well as on a frame, so the return is told before the first new
        // picture. The quiet clock starts afresh, or the time of the loss would count as silence.
        if (m_lostAt && m_source.connected()) {
            tell() << "zeprin-cli: " << m_o.camera << ": the camera is back; measuring again\n";
            m_lostAt.reset();
            lastFrame = Clock::now();
            quietTold = false;
        }
        // Told when the text changes, not on every pass. An empty text is remembered without a
        // message, so the same trouble is told again if it comes back later.
        if (const std::string trouble = m_source.trouble(); trouble != m_trouble) {
            if (!trouble.empty()) tell() << "zeprin-cli: " << trouble << "; trying again\n";
            m_trouble = trouble;
        }
        drawStatus();
        if (!f) {
            // Told once for each silence: the next measured frame or the camera's return resets
            // the flag. A lost camera has been told of already.
            if (!m_lostAt && !quietIsNormal && !quietTold && Clock::now() - lastFrame >= kQuiet) {
                // Incomplete frames since the last whole one tell a camera whose data gets lost on
                // the way from one that sends nothing.
                const std::uint64_t broken = m_source.incompleteFrames() - incompleteAtLastFrame;
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kQuiet).count();
                if (broken)
                    tell() << "zeprin-cli: " << m_o.camera << ": no whole frame for " << seconds << " s: "
                           << plural(broken, " frame", " frames")
                           << " arrived incomplete (packets lost on the network?); still waiting\n";
                else
                    tell() << "zeprin-cli: " << m_o.camera << ": no frame for " << seconds << " s; still waiting\n";
                quietTold = true;
            }
            continue;
        }
        lastFrame = Clock::now();
        quietTold = false;
        ImageResult r = m_measurer.measure(m_o.camera, f->image);
        // Read after the measurement, so frames that broke while it ran are counted in this row.
        const std::uint64_t incomplete = m_source.incompleteFrames();
        // The frame id must stay first: raiseNg() reads it by position.
        r.source = {{"frame", f->id}, {"timestamp", f->timestamp}, {"skipped", f->skipped}};
        // The source counts from its beginning, the row holds the increase: with 5 at the last row
        // and 7 now, it says 2.
        if (m_incompleteColumn) r.source.push_back({"incomplete", incomplete - m_incompleteSeen});
        m_incompleteSeen = incomplete;
        incompleteAtLastFrame = incomplete;
        report(std::move(r), *f);
    }
    // From here on messages go to m_err directly, so the status line must be gone.
    m_line.hide();
    if (const std::uint64_t broken = m_source.incompleteFrames())
        m_err << "zeprin-cli: " << m_o.camera << ": " << plural(broken, " frame", " frames") << " arrived incomplete and "
              << (broken == 1 ? "was" : "were") << " not measured\n";
    if (m_signals.requested()) {
        m_err << "zeprin-cli: live ended by " << m_signals.signalName() << " after " << m_count;
        if (m_o.frames) m_err << " of " << m_o.frames;
        m_err << " frames\n";
    }
    // Before status(), which also asks whether an NG command failed.
    finishCommands();
    return status();
}

// The camera of the options, kept acquiring through losses (the library's LiveCamera).
class CameraSource : public FrameSource {
public:
    // The camera is started on construction, which liveCommand() does before runLive(): an Error
    // thrown here ends the command before any output is opened.
    explicit CameraSource(const LiveOptions& o) : m_camera(o.camera, settingsOf(o)) { m_camera.start(); }

    std::optional<Frame> next(std::chrono::milliseconds timeout) override { return m_camera.next(timeout); }
    std::uint64_t incompleteFrames() const override { return m_camera.incompleteFrames(); }
    bool connected() const override { return m_camera.connected(); }
    std::string trouble() const override { return m_camera.trouble(); }

private:
    // Static because it runs while m_camera is still being constructed and may not rely on the
    // object.
    static CameraSettings settingsOf(const LiveOptions& o) {
        CameraSettings s;
        s.pixelFormat = o.pixelFormat;
        s.exposure = o.exposure;
        s.gain = o.gain;
        s.trigger = o.trigger;
        return s;
    }

    LiveCamera m_camera;
};

// Thrown by parseLive() for a wrong command line and caught in liveCommand(), where it becomes
// exit status 2.
struct Usage {
    std::string error;
};

// The whole text must be a number: "6dB" gives nothing. The finite test is needed because
// from_chars also accepts "inf" and "nan".
std::optional<double> number(const std::string& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Starts at index 1, so the first argument is not looked at. A repeated option takes its last
// value. Rules that tie options together are checked after the loop, so their order on the command
// line does not matter.
LiveOptions parseLive(const std::vector<std::string>& args) {
    LiveOptions o;
    bool onNgTimeout = false, saveNgMax = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value, so the loop goes on behind it. The value is taken whatever it
        // looks like, which is why "--gain -3" works.
        auto value = [&](const char* name) -> const std::string& {
            if (i + 1 >= args.size()) throw Usage{std::string(name) + " needs a value"};
            return args[++i];
        };
        // Giving the same format twice is accepted; only two different ones clash.
        auto format = [&](OutputFormat f) {
            if (o.format && *o.format != f) throw Usage{"--json and --csv exclude each other"};
            o.format = f;
        };
        if (a == "--camera") o.camera = value("--camera");
        else if (a == "--params") o.setup.params = value("--params");
        else if (a == "--templates") {
            if (i + 2 >= args.size()) throw Usage{"--templates needs two templates"};
            o.setup.templates = {args[i + 1], args[i + 2]};
            i += 2;
        } else if (a == "--precise") o.setup.precise = true;
        else if (a == "--min-score") {
            o.setup.minScore = number(value("--min-score"));
            if (!o.setup.minScore) throw Usage{"--min-score needs a number (e.g. 0.8)"};
        } else if (a == "--warn-score") {
            o.setup.warnScore = number(value("--warn-score"));
            if (!o.setup.warnScore || *o.setup.warnScore < 0 || *o.setup.warnScore > 1)
                throw Usage{"--warn-score needs a number from 0 to 1 (e.g. 0.5; 0 flags nothing)"};
        } else if (a == "--tolerance") {
            o.tolerance = parseTolerance(value("--tolerance"));
            if (!o.tolerance) throw Usage{"--tolerance needs two numbers of 0 or more, DX,DY in µm (e.g. 5,5)"};
        } else if (a == "--json") format(OutputFormat::Json);
        else if (a == "--csv") format(OutputFormat::Csv);
        else if (a == "--output") o.output = value("--output");
        else if (a == "--frames") {
            const std::string& v = value("--frames");
            // 0 is refused below because the run takes it to mean no bound.
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.frames);
            if (ec != std::errc() || end != v.data() + v.size() || o.frames == 0)
                throw Usage{"--frames needs a whole number of 1 or more"};
        } else if (a == "--exposure") {
            o.exposure = number(value("--exposure"));
            if (!o.exposure || *o.exposure <= 0) throw Usage{"--exposure needs a time in µs above 0 (e.g. 10000)"};
        } else if (a == "--gain") {
            o.gain = number(value("--gain"));
            if (!o.gain) throw Usage{"--gain needs a number of dB (e.g. 6)"};
        } else if (a == "--pixel-format") {
            o.pixelFormat = value("--pixel-format");
            // Tested while parsing, so an unusable format is a usage error told before the camera
            // is opened.
            if (!pixelFormatByName(o.pixelFormat))
                throw Usage{"--pixel-format " + o.pixelFormat +
                            " cannot be measured: give Mono8, Mono10, Mono12, Mono16, RGB8, BGR8, BayerRG8, BayerGR8, "
                            "BayerGB8 or BayerBG8"};
        } else if (a == "--trigger") {
            const std::string& v = value("--trigger");
            // The option's lower-case words become the names kept in the settings; run() compares
            // with "Line1" exactly. Off is the empty string.
            if (v == "software") o.trigger = "Software";
            else if (v == "line1") o.trigger = "Line1";
            else if (v == "off") o.trigger.clear();
            else throw Usage{"--trigger needs off, software or line1"};
        } else if (a == "--roi1" || a == "--roi2") {
            const auto w = parseWindow(value(a.c_str()));
            if (!w) throw Usage{a + " needs X,Y,W,H: four whole numbers, W and H of 1 or more (e.g. 100,80,400,300)"};
            (a == "--roi1" ? o.setup.roi1 : o.setup.roi2) = w;
        } else if (a == "--on-ng") {
            std::string why;
            const auto words = splitCommand(value("--on-ng"), why);
            if (!words) throw Usage{"--on-ng: " + why};
            // The program is looked for now, not at the first NG, so a mistyped command does not
            // surface in the middle of a run.
            if (!programRunnable(words->front(), why)) throw Usage{"--on-ng: " + why};
            o.onNg = *words;
        } else if (a == "--on-ng-timeout") {
            const std::optional<double> s = number(value("--on-ng-timeout"));
            if (!s || !(*s > 0 && *s <= 86400))
                throw Usage{"--on-ng-timeout needs a number of seconds above 0, up to 86400 (e.g. 60)"};
            // Rounded up to whole milliseconds: 0.0004 s becomes 1 ms, so a limit above 0 never
            // turns into 0.
            o.onNgLimit = std::chrono::milliseconds(static_cast<long long>(std::ceil(*s * 1000)));
            // Remembered apart from the limit, whose value alone does not show that the option was
            // given; the check after the loop needs to know.
            onNgTimeout = true;
        } else if (a == "--save-ng") {
            o.saveNg = value("--save-ng");
            if (o.saveNg.empty()) throw Usage{"--save-ng needs a folder"};
        } else if (a == "--save-ng-max") {
            const std::string& v = value("--save-ng-max");
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.saveNgMax);
            if (ec != std::errc() || end != v.data() + v.size() || o.saveNgMax == 0)
                throw Usage{"--save-ng-max needs a whole number of 1 or more"};
            saveNgMax = true;
        } else if (a == "--fake") o.fake = true;
        else if (a.starts_with("-")) throw Usage{"unknown option " + a};
        else throw Usage{"live takes no argument " + a};
    }
    if (o.camera.empty()) throw Usage{"live needs --camera ID (zeprin-cli cameras lists them)"};
    if (o.setup.params.empty() && o.setup.templates.empty())
        throw Usage{"live needs --params FILE or --templates T1.bmp T2.bmp"};
    if (!o.onNg.empty() && !o.tolerance) throw Usage{"--on-ng needs --tolerance DX,DY: without it nothing is NG"};
    if (onNgTimeout && o.onNg.empty()) throw Usage{"--on-ng-timeout needs --on-ng"};
    if (!o.saveNg.empty() && !o.tolerance) throw Usage{"--save-ng needs --tolerance DX,DY: without it nothing is NG"};
    if (saveNgMax && o.saveNg.empty()) throw Usage{"--save-ng-max needs --save-ng"};
    return o;
}

}  // namespace

// Takes any FrameSource, so the same run works with frames that come from something other than
// CameraSource.
int runLive(const LiveOptions& options, FrameSource& source, std::ostream& out, std::ostream& err) {
    return Live(options, source, out, err).run();
}

// Returns 2 for a wrong command line, 1 for an Error from the camera or the run, and otherwise
// what the run itself returns.
int liveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LiveOptions o;
    try {
        o = parseLive(args);
    } catch (const Usage& u) {
        err << "zeprin-cli: " << u.error << "\nusage:" << (kLiveUsage + 6);
        return 2;
    }
    // Has to come before the CameraSource, whose constructor already starts the camera.
    if (o.fake) enableFakeCamera();
    try {
        CameraSource source(o);
        return runLive(o, source, out, err);
    } catch (const Error& e) {
        err << "zeprin-cli: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace zeprin::internal
