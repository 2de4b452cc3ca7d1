#include "cli/Live.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cameras.h"
#include "cli/Progress.h"
#include "cli/ResultLog.h"
#include "cli/StopSignals.h"

namespace zeprin::internal {

namespace {

using namespace std::chrono_literals;

// How often a wait for a frame looks for a stop; and after how long without frames that is told.
constexpr auto kPoll = 200ms;
constexpr auto kQuiet = 5s;

class Live {
public:
    Live(const LiveOptions& o, FrameSource& source, std::ostream& out, std::ostream& err)
        : m_o(o), m_source(source), m_out(out), m_err(err) {}

    int run();

private:
    int openOutput();
    void report(ImageResult r);
    bool emit(const std::string& text);
    int status() const { return m_failed ? 1 : m_ng ? 3 : 0; }

    const LiveOptions& m_o;
    FrameSource& m_source;
    std::ostream& m_out;
    std::ostream& m_err;
    std::unique_ptr<ResultFormatter> m_formatter;
    ResultLog m_results{m_o.output, "the run", m_out, m_err};
    ImageMeasurer m_measurer;
    StopSignals m_signals;
    std::uint64_t m_count = 0;
    bool m_failed = false;
    bool m_ng = false;
    bool m_stop = false;
};

int Live::openOutput() {
    if (const int bad = m_results.read(m_o.format, false)) return bad;
    m_formatter = std::make_unique<ResultFormatter>(m_results.format(), m_o.tolerance.has_value(), m_o.setup.precise);
    m_formatter->setSourceColumns({"frame", "timestamp", "skipped"});
    return m_results.open(*m_formatter);
}

bool Live::emit(const std::string& text) {
    if (m_results.write(text)) return true;
    m_failed = true;
    return false;
}

void Live::report(ImageResult r) {
    if (m_o.tolerance) judge(r, *m_o.tolerance);
    ++m_count;
    const std::string frame = r.image + " frame " + std::to_string(r.source.empty() ? 0 : r.source[0].value);
    if (!r.measured()) {
        m_failed = true;
        m_err << "zeprin-cli: " << frame << ": " << r.error << "\n";
    } else if (!r.note.empty()) {
        m_failed = true;
        m_err << "zeprin-cli: " << frame << ": " << r.note << "\n";
    }
    if (!r.warning.empty()) {
        m_failed = true;
        ImageResult named = r;
        named.image = frame;
        m_err << warningLines(named);
    }
    if (r.judgement == "NG") m_ng = true;
    if (!emit(m_formatter->record(r))) m_stop = true;
}

int Live::run() {
    if (const int bad = openOutput()) return bad;
    const ImageMeasurer::Prepared prepared = m_measurer.prepare(m_o.setup, m_err);
    if (!prepared.ready) return 1;
    m_failed = prepared.reported;
    if (isTerminal(m_err))
        m_err << "zeprin-cli: measuring the frames of " << m_o.camera
              << (m_o.trigger == "Line1" ? " as Line1 triggers them" : "") << " (Ctrl-C ends)\n";
    // A line's triggers come when the line says: waiting for them is no fault to tell.
    const bool quietIsNormal = m_o.trigger == "Line1";
    auto lastFrame = std::chrono::steady_clock::now();
    bool quietTold = false;
    while (!m_stop && !m_signals.requested() && (m_o.frames == 0 || m_count < m_o.frames)) {
        std::optional<Frame> f = m_source.next(kPoll);
        if (!f) {
            if (!quietIsNormal && !quietTold && std::chrono::steady_clock::now() - lastFrame >= kQuiet) {
                m_err << "zeprin-cli: " << m_o.camera << ": no frame for "
                      << std::chrono::duration_cast<std::chrono::seconds>(kQuiet).count() << " s; still waiting\n";
                quietTold = true;
            }
            continue;
        }
        lastFrame = std::chrono::steady_clock::now();
        quietTold = false;
        ImageResult r = m_measurer.measure(m_o.camera, f->image);
        r.source = {{"frame", f->id}, {"timestamp", f->timestamp}, {"skipped", f->skipped}};
        report(std::move(r));
    }
    if (const std::uint64_t broken = m_source.incompleteFrames())
        m_err << "zeprin-cli: " << m_o.camera << ": " << broken << (broken == 1 ? " frame" : " frames")
              << " arrived incomplete and " << (broken == 1 ? "was" : "were") << " not measured\n";
    if (m_signals.requested())
        m_err << "zeprin-cli: live ended by " << m_signals.signalName() << " after " << m_count << " frames\n";
    return status();
}

// The camera of the options, opened again when it is lost (its cable pulled, its power off):
// one attempt a second, told once when it goes and once when it is back.
class CameraSource : public FrameSource {
public:
    CameraSource(const LiveOptions& o, std::ostream& err) : m_o(o), m_err(err) {}

    // Opens the camera with the options' settings and starts it; Error when it cannot be.
    void open() {
        auto camera = std::make_unique<Camera>(m_o.camera);
        if (!m_o.pixelFormat.empty()) camera->setPixelFormat(m_o.pixelFormat);
        if (m_o.exposure) camera->setExposure(*m_o.exposure);
        if (m_o.gain) camera->setGain(*m_o.gain);
        if (!m_o.trigger.empty()) camera->setTrigger(m_o.trigger);
        camera->start();
        m_camera = std::move(camera);
        m_asked = false;
    }

    std::optional<Frame> next(std::chrono::milliseconds timeout) override {
        if (m_camera && m_camera->lost()) {
            m_incomplete += m_camera->incompleteFrames();
            m_camera.reset();
            m_err << "zeprin-cli: " << m_o.camera << ": the camera is lost; trying to open it again every second\n";
            m_nextTry = std::chrono::steady_clock::now() + kRetry;
        }
        if (!m_camera) {
            const auto now = std::chrono::steady_clock::now();
            if (now < m_nextTry) {
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(timeout, m_nextTry - now));
                return std::nullopt;
            }
            m_nextTry = now + kRetry;
            try {
                open();
            } catch (const Error&) {
                return std::nullopt;
            }
            m_err << "zeprin-cli: " << m_o.camera << ": the camera is back; measuring again\n";
        }
        if (m_o.trigger == "Software" && !askForFrame()) return std::nullopt;
        std::optional<Frame> f = m_camera->next(timeout);
        if (f) m_asked = false;
        return f;
    }

    std::uint64_t incompleteFrames() const override {
        return m_incomplete + (m_camera ? m_camera->incompleteFrames() : 0);
    }

private:
    // Fires the software trigger for the next frame, unless one is on its way; again when the
    // frame it asked for has not come within kRetrigger (the trigger or the frame lost). False
    // when the camera refused it (told once until it takes one again).
    bool askForFrame() {
        const auto now = std::chrono::steady_clock::now();
        if (m_asked && now - m_askedAt < kRetrigger) return true;
        try {
            m_camera->trigger();
        } catch (const Error& e) {
            if (!m_triggerFailed && !m_camera->lost()) m_err << "zeprin-cli: " << e.what() << "; trying again\n";
            m_triggerFailed = true;
            std::this_thread::sleep_for(kPoll);
            return false;
        }
        m_triggerFailed = false;
        m_asked = true;
        m_askedAt = now;
        return true;
    }

    static constexpr auto kRetry = std::chrono::seconds(1);
    static constexpr auto kRetrigger = std::chrono::seconds(2);
    const LiveOptions& m_o;
    std::ostream& m_err;
    std::unique_ptr<Camera> m_camera;
    std::uint64_t m_incomplete = 0;
    std::chrono::steady_clock::time_point m_nextTry{};
    bool m_asked = false;  // a software trigger fired, its frame not yet here
    std::chrono::steady_clock::time_point m_askedAt{};
    bool m_triggerFailed = false;
};

struct Usage {
    std::string error;
};

std::optional<double> number(const std::string& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

LiveOptions parseLive(const std::vector<std::string>& args) {
    LiveOptions o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) -> const std::string& {
            if (i + 1 >= args.size()) throw Usage{std::string(name) + " needs a value"};
            return args[++i];
        };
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
            if (!pixelFormatByName(o.pixelFormat))
                throw Usage{"--pixel-format " + o.pixelFormat +
                            " cannot be measured: give Mono8, Mono10, Mono12, Mono16, RGB8, BGR8, BayerRG8, BayerGR8, "
                            "BayerGB8 or BayerBG8"};
        } else if (a == "--trigger") {
            const std::string& v = value("--trigger");
            if (v == "software") o.trigger = "Software";
            else if (v == "line1") o.trigger = "Line1";
            else throw Usage{"--trigger needs software or line1"};
        } else if (a == "--fake") o.fake = true;
        else if (a.starts_with("-")) throw Usage{"unknown option " + a};
        else throw Usage{"live takes no argument " + a};
    }
    if (o.camera.empty()) throw Usage{"live needs --camera ID (zeprin-cli cameras lists them)"};
    if (o.setup.params.empty() && o.setup.templates.empty())
        throw Usage{"live needs --params FILE or --templates T1.bmp T2.bmp"};
    return o;
}

}  // namespace

int runLive(const LiveOptions& options, FrameSource& source, std::ostream& out, std::ostream& err) {
    return Live(options, source, out, err).run();
}

int liveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LiveOptions o;
    try {
        o = parseLive(args);
    } catch (const Usage& u) {
        err << "zeprin-cli: " << u.error << "\nusage:" << (kLiveUsage + 6);
        return 2;
    }
    if (o.fake) enableFakeCamera();
    try {
        CameraSource source(o, err);
        source.open();
        return runLive(o, source, out, err);
    } catch (const Error& e) {
        err << "zeprin-cli: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace zeprin::internal
