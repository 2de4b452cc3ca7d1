// zeprin-cli live over frames made in memory: the samples moved by known whole-pixel offsets
// are measured at those offsets, one result per frame with its frame id, time stamp, skipped
// and incomplete counts, in watch's keys and columns; a frame that cannot be measured is an
// error row; NG frames kept as pictures and their commands run. On the simulated cameras: a
// lost camera logged and opened again, broken frames counted as they come.
#include <arv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/Json.h"
#include "cli/Live.h"
#include "cli/LogRead.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"
#include "LiveChild.h"

namespace zeprin::test {
using namespace zeprin::internal;
namespace {

// Frames handed out in turn, then none.
class ListSource : public FrameSource {
public:
    explicit ListSource(std::vector<Frame> frames) : m_frames(std::move(frames)) {}
    std::optional<Frame> next(std::chrono::milliseconds) override {
        if (m_next >= m_frames.size()) return std::nullopt;
        return m_frames[m_next++];
    }
    std::uint64_t incompleteFrames() const override { return 3; }

private:
    std::vector<Frame> m_frames;
    std::size_t m_next = 0;
};

constexpr int kMargin = 8;

// The sample picture less kMargin columns and rows, its top-left corner at (ox, oy) of the
// sample (oy counted from the top), so that its marks lie ox further left and oy further up.
Image cut(const Image& sample, int ox, int oy) {
    const int w = sample.width(), h = sample.height();
    std::vector<std::uint8_t> top(static_cast<std::size_t>(w) * h * 3);
    sample.copyBgr(top.data(), w * 3, false);
    return Image::fromBgr(w - kMargin, h - kMargin, &top[(static_cast<std::size_t>(oy) * w + ox) * 3], w * 3, false);
}

struct Offset {
    int ox, oy;
};
const Offset kOffsets[] = {{0, 0}, {3, 0}, {0, 5}, {7, 2}, {4, 8}, {1, 1}};

std::vector<Frame> movedSamples() {
    const Image sample = Image::load(std::string(ZEPRIN_SOURCE_DIR) + "/samples/image.bmp");
    std::vector<Frame> frames;
    std::uint64_t id = 40;
    for (const Offset& o : kOffsets) {
        Frame f;
        f.image = cut(sample, o.ox, o.oy);
        f.id = id;
        f.timestamp = 1'700'000'000'123'456'789ull + id * 33'333'333ull;  // beyond a double's exact range
        f.skipped = id % 3;
        frames.push_back(f);
        id += 1 + id % 2;
    }
    return frames;
}

LiveOptions options() {
    LiveOptions o;
    o.camera = "cam0";
    o.setup.params = "samples/zeprin-params.txt";
    return o;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

double number(const std::vector<JsonMember>& members, const std::string& key) {
    for (const JsonMember& m : members)
        if (m.key == key) return m.kind == JsonMember::Kind::Number ? m.number : std::nan("");
    return std::nan("");
}

TEST(Live, MovedFramesAreMeasuredAtTheirOffsetsOneLineEach) {
    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    const std::vector<Frame> frames = movedSamples();
    ListSource source(frames);
    LiveOptions o = options();
    o.format = OutputFormat::Json;
    o.frames = frames.size();
    std::ostringstream out, err;
    ASSERT_EQ(runLive(o, source, out, err), 0) << err.str();
    EXPECT_NE(err.str().find("cam0: 3 frames arrived incomplete"), std::string::npos) << err.str();

    std::istringstream lines(out.str());
    std::vector<std::vector<JsonMember>> results;
    for (std::string line; std::getline(lines, line);) {
        std::vector<JsonMember> m;
        ASSERT_TRUE(parseJsonObject(line, m)) << line;
        results.push_back(m);
    }
    ASSERT_EQ(results.size(), frames.size()) << out.str();
    const std::vector<JsonMember>& first = results[0];
    for (std::size_t k = 0; k < results.size(); ++k) {
        const auto& r = results[k];
        ASSERT_GE(r.size(), 5u);
        EXPECT_EQ(r[0].key, "image");
        EXPECT_EQ(r[0].text, "cam0");
        EXPECT_EQ(r[1].key, "time");
        EXPECT_EQ(r[2].key, "frame");
        EXPECT_EQ(r[2].text, std::to_string(frames[k].id));
        EXPECT_EQ(r[3].key, "timestamp");
        EXPECT_EQ(r[3].text, std::to_string(frames[k].timestamp));
        EXPECT_EQ(r[4].key, "skipped");
        EXPECT_EQ(r[4].text, std::to_string(frames[k].skipped));
        // The source's 3 broken frames came before the first.
        EXPECT_EQ(r[5].key, "incomplete");
        EXPECT_EQ(r[5].text, k == 0 ? "3" : "0");
        // Each mark lies ox further left and oy further up (plane y grows upwards).
        const Offset o = kOffsets[k];
        for (const char* x : {"Mxmax1_3", "Mxmax2_3"}) EXPECT_EQ(number(r, x), number(first, x) - o.ox) << k;
        for (const char* y : {"Mymax1_3", "Mymax2_3"}) EXPECT_EQ(number(r, y), number(first, y) + o.oy) << k;
        EXPECT_NEAR(number(r, "Xc1"), number(first, "Xc1") - o.ox, 1e-9) << k;
        EXPECT_NEAR(number(r, "Yc2"), number(first, "Yc2") + o.oy, 1e-9) << k;
        EXPECT_NEAR(number(r, "DX2"), number(first, "DX2"), 1e-9) << k;
        EXPECT_NEAR(number(r, "DY2"), number(first, "DY2"), 1e-9) << k;
    }
}

TEST(Live, CsvLogGoesOnAcrossRunsAndStatsReadIt) {
    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    TempDir dir;
    const std::string log = dir.file("live.csv");
    const std::vector<Frame> frames = movedSamples();
    for (int run = 0; run < 2; ++run) {
        std::vector<Frame> some(frames.begin() + run * 2, frames.begin() + run * 2 + 2);
        // A frame too small for the templates: an error row, and the run goes on.
        if (run == 1) {
            Frame tiny;
            tiny.image = cut(Image::load("samples/template1.bmp"), 0, 0);
            tiny.id = 999;
            some.insert(some.begin(), tiny);
        }
        ListSource source(some);
        LiveOptions o = options();
        o.format = OutputFormat::Csv;
        o.output = log;
        o.tolerance = Tolerance{1000, 1000};
        o.frames = some.size();
        std::ostringstream out, err;
        EXPECT_EQ(runLive(o, source, out, err), run == 0 ? 0 : 1) << err.str();
        EXPECT_EQ(out.str(), "");
        if (run == 1) {
            EXPECT_NE(err.str().find("cam0 frame 999: "), std::string::npos) << err.str();
        }
    }
    LogContents contents;
    std::string why;
    ASSERT_TRUE(readLog(log, contents, why)) << why;
    ASSERT_GE(contents.columns.size(), 7u);
    EXPECT_EQ(contents.columns[0], "image");
    EXPECT_EQ(contents.columns[1], "time");
    EXPECT_EQ(contents.columns[2], "frame");
    EXPECT_EQ(contents.columns[3], "timestamp");
    EXPECT_EQ(contents.columns[4], "skipped");
    EXPECT_EQ(contents.columns[5], "incomplete");
    EXPECT_EQ(contents.columns[6], "Mxmax1");
    ASSERT_EQ(contents.entries.size(), 5u);  // one header in all
    EXPECT_FALSE(contents.entries[2].measured());
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        EXPECT_TRUE(contents.entries[i].measured()) << i;
        EXPECT_EQ(contents.entries[i].judgement, "OK") << i;
    }
    const std::string text = readText(log);
    EXPECT_NE(text.find("\r\ncam0," + contents.entries[0].time + "," + std::to_string(frames[0].id) + "," +
                        std::to_string(frames[0].timestamp) + "," + std::to_string(frames[0].skipped) + ",3,"),
              std::string::npos)
        << text;
}

// NG frames kept as pictures named by their frame id, never over one already there, and no
// more once the folder holds --save-ng-max; each kept picture measures as its row; the NG
// command runs for each NG frame, told where its picture is (empty once none is kept).
TEST(Live, NgFramesAreKeptUpToTheBoundAndTheirCommandsRun) {
    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    TempDir dir;
    const std::string kept = dir.file("ng"), told = dir.file("told.txt");
    std::filesystem::create_directory(kept);
    writeFile(kept + "/frame-40.bmp", std::string("an earlier run's"));  // the first frame's name, taken
    const std::vector<Frame> frames = movedSamples();
    ListSource source(frames);
    LiveOptions o = options();
    o.format = OutputFormat::Json;
    o.frames = frames.size();
    o.tolerance = Tolerance{0, 0};  // every frame NG
    o.saveNg = kept;
    o.saveNgMax = 4;
    o.onNg = {"sh", "-c", "echo \"$ZEPRIN_FRAME $ZEPRIN_JUDGEMENT $ZEPRIN_IMAGE\" >> " + told};
    std::ostringstream out, err;
    ASSERT_EQ(runLive(o, source, out, err), 3) << err.str();
    EXPECT_EQ(count(err.str(), "holds 4 NG frames (--save-ng-max 4): no more are kept"), 1u) << err.str();

    const auto results = jsonLines(out.str());
    ASSERT_EQ(results.size(), frames.size()) << out.str();
    EXPECT_EQ(readText(kept + "/frame-40.bmp"), "an earlier run's");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(kept)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-40-1.bmp", "frame-40.bmp", "frame-41.bmp", "frame-43.bmp"}));
    // The kept pictures give their rows' numbers to the last bit.
    const std::vector<std::pair<std::string, std::size_t>> pictures = {{"frame-40-1.bmp", 0}, {"frame-43.bmp", 2}};
    for (const auto& [name, row] : pictures) {
        const CliRun m = runCli({"measure", "--params", "samples/zeprin-params.txt", "--json", kept + "/" + name});
        const auto again = jsonLines(m.out);
        ASSERT_EQ(again.size(), 1u) << m.err;
        for (const char* key : {"Xc1", "Yc1", "Xc2", "Yc2", "DX2", "DY2", "score1", "score2"})
            EXPECT_EQ(number(again[0], key), number(results[row], key)) << name << " " << key;
    }
    std::vector<std::string> lines;
    std::istringstream in(readText(told));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"40 NG " + kept + "/frame-40-1.bmp", "41 NG " + kept + "/frame-41.bmp",
                                               "43 NG " + kept + "/frame-43.bmp", "45 NG ", "47 NG ", "49 NG "}));
}

// The search windows reach the measurement (a window too small for its template makes each
// frame an error row); options that need another are refused before any camera is opened.
TEST(Live, SearchWindowsAreUsedAndOptionsWithoutTheirPartnersRefused) {
    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    const std::vector<Frame> frames = movedSamples();
    ListSource source({frames[0]});
    LiveOptions o = options();
    o.format = OutputFormat::Json;
    o.frames = 1;
    o.setup.roi1 = RoiWindow{0, 0, 4, 4};
    std::ostringstream out, err;
    EXPECT_EQ(runLive(o, source, out, err), 1);
    const auto rows = jsonLines(out.str());
    ASSERT_EQ(rows.size(), 1u) << out.str();
    EXPECT_EQ(rows[0].back().key, "error") << out.str();

    const std::vector<std::string> base = {"live", "--camera", "cam0", "--params", "samples/zeprin-params.txt"};
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--on-ng", "true"}, "--on-ng needs --tolerance"},
        {{"--tolerance", "5,5", "--on-ng-timeout", "3"}, "--on-ng-timeout needs --on-ng"},
        {{"--save-ng", "ng"}, "--save-ng needs --tolerance"},
        {{"--tolerance", "5,5", "--save-ng-max", "3"}, "--save-ng-max needs --save-ng"},
        {{"--tolerance", "5,5", "--save-ng", "ng", "--save-ng-max", "0"}, "--save-ng-max needs a whole number"},
        {{"--roi1", "1,2,3"}, "--roi1 needs X,Y,W,H"},
        {{"--trigger", "on"}, "--trigger needs off, software or line1"},
    };
    for (const auto& [extra, why] : refused) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 2) << why;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    }
}

// The frame ids of a log's results (its lines must all be whole).
std::vector<double> frameIds(const std::string& log) {
    std::vector<double> ids;
    const std::string text = readText(log);
    const auto lines = jsonLines(text);
    EXPECT_TRUE(text.empty() || !lines.empty()) << text;
    for (const auto& r : lines)
        if (r.size() >= 3 && r[2].key == "frame") ids.push_back(r[2].number);
    return ids;
}

// The real program on Aravis's simulated camera, stopped by SIGTERM: it ends after the frame
// in hand, every line whole, the frame ids rising.
TEST(Live, TheProgramOnTheSimulatedCameraStopsOnSigterm) {
    TempDir dir;
    const std::string log = dir.file("live.jsonl"), err = dir.file("err.txt");
    Child child({"live", "--fake", "--camera", "Fake_1", "--params", "samples/zeprin-params.txt", "--warn-score", "0",
                 "--output", log},
                err);
    ASSERT_TRUE(waitUntil([&] { return child.exited() || jsonLines(readText(log)).size() >= 3; })) << readText(err);
    ASSERT_EQ(child.stop(), 0) << readText(err);

    const std::string text = readText(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<double> ids = frameIds(log);
    ASSERT_GE(ids.size(), 3u) << text;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) && std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    EXPECT_NE(readText(err).find("live ended by SIGTERM after " + std::to_string(ids.size()) + " frames"),
              std::string::npos)
        << readText(err);
}

// A GigE Vision camera that goes away (Aravis's simulator on the loopback interface, stopped)
// is told and logged as an error row with its time, opened again once it is back, and
// measuring goes on: every frame written once. A run whose --frames N were not reached (here
// ended by SIGTERM) has status 1, and so has a run in which the camera was lost.
TEST(Live, ALostCameraIsLoggedAndOpenedAgainWithNothingWrittenTwice) {
    ArvGvFakeCamera* fake = arv_gv_fake_camera_new("lo", "ZEPRIN-LIVE");
    if (!fake || !arv_gv_fake_camera_is_running(fake)) {
        if (fake) g_object_unref(fake);
        GTEST_SKIP() << "Aravis's GigE Vision simulator cannot serve on the loopback interface here";
    }
    TempDir dir;
    const std::string log = dir.file("live.jsonl"), err = dir.file("err.txt");
    Child child({"live", "--camera", "127.0.0.1", "--params", "samples/zeprin-params.txt", "--warn-score", "0",
                 "--frames", "100000", "--output", log},
                err);
    const bool measuring = waitUntil([&] { return child.exited() || frameIds(log).size() >= 3; });
    g_object_unref(fake);  // the cable pulled
    ASSERT_TRUE(measuring) << readText(err);
    ASSERT_TRUE(waitUntil([&] { return child.exited() || readText(err).find("is lost") != std::string::npos; }))
        << readText(err);
    const std::size_t before = frameIds(log).size();
    fake = arv_gv_fake_camera_new("lo", "ZEPRIN-LIVE");  // and put back
    ASSERT_TRUE(fake && arv_gv_fake_camera_is_running(fake));
    const bool resumed = waitUntil([&] { return child.exited() || frameIds(log).size() >= before + 3; });
    const int status = child.stop();
    g_object_unref(fake);
    ASSERT_TRUE(resumed) << readText(err);
    EXPECT_EQ(status, 1) << readText(err);

    const std::string told = readText(err);
    EXPECT_EQ(count(told, "zeprin-cli: camera 127.0.0.1 is lost: it no longer answers"), 1u) << told;
    EXPECT_EQ(count(told, "the camera is back"), 1u) << told;
    const std::vector<double> ids = frameIds(log);
    EXPECT_NE(told.find("live ended by SIGTERM after " + std::to_string(ids.size()) + " of 100000 frames"),
              std::string::npos)
        << told;
    // One error row, with its time, between the frames before the loss and those after it.
    const auto lines = jsonLines(readText(log));
    std::vector<std::size_t> errors;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() == 3 && lines[i][2].key == "error") errors.push_back(i);
    ASSERT_EQ(errors.size(), 1u) << readText(log);
    const auto& row = lines[errors[0]];
    EXPECT_EQ(row[0].text, "127.0.0.1");
    EXPECT_EQ(row[1].key, "time");
    EXPECT_NE(row[2].text.find("is lost"), std::string::npos);
    EXPECT_EQ(errors[0], before);
    // Each session's frames in order, each once; the other lines are whole results.
    ASSERT_GE(ids.size(), before + 3);
    std::size_t drops = 0;
    for (std::size_t i = 1; i < ids.size(); ++i) drops += ids[i] <= ids[i - 1];
    EXPECT_LE(drops, 1u) << "a frame written twice, or out of order";
}

// A stream that loses frames on the way and then recovers: Aravis's in-process simulator,
// its frames for a while filled by a pattern that writes nothing, so that they arrive without
// their data as frames whose packets were lost do. Those are counted and told, never measured;
// measuring goes on with the whole ones after them.
void fillNothing(ArvBuffer*, void*, guint32, guint32, ArvPixelFormat) {}

class LossyStretch : public FrameSource {
public:
    explicit LossyStretch(Camera& cam) : m_cam(cam) {}
    std::optional<Frame> next(std::chrono::milliseconds timeout) override {
        if (m_handed == 2 && !m_lossFrom) {
            setFill(fillNothing);
            m_lossFrom = std::chrono::steady_clock::now();
        }
        const bool losing = m_lossFrom && !m_recovered;
        if (losing && std::chrono::steady_clock::now() - *m_lossFrom > std::chrono::milliseconds(600)) {
            setFill(nullptr);  // the simulator's own picture again
            m_recovered = true;
        }
        std::optional<Frame> f = m_cam.next(timeout);
        // Frames filled before the loss began may still come meanwhile: passed over.
        if (losing) return std::nullopt;
        if (f) ++m_handed;
        return f;
    }
    std::uint64_t incompleteFrames() const override { return m_cam.incompleteFrames(); }

private:
    void setFill(ArvFakeCameraFillPattern fill) {
        auto* device = arv_camera_get_device(static_cast<ArvCamera*>(m_cam.aravisCamera()));
        arv_fake_camera_set_fill_pattern(arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device)), fill, nullptr);
    }

    Camera& m_cam;
    int m_handed = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lossFrom;
    bool m_recovered = false;
};

TEST(Live, FramesLostOnTheWayAreCountedAndNeverMeasured) {
    ScopedChdir here(ZEPRIN_SOURCE_DIR);
    enableFakeCamera();
    Camera cam("Fake_1");
    cam.start();
    LossyStretch source(cam);
    LiveOptions o = options();
    o.format = OutputFormat::Json;
    o.setup.warnScore = 0;
    o.frames = 4;
    std::ostringstream out, err;
    ASSERT_EQ(runLive(o, source, out, err), 0) << err.str();
    cam.stop();

    const auto results = jsonLines(out.str());
    ASSERT_EQ(results.size(), 4u) << out.str();
    for (const auto& r : results) {
        ASSERT_GE(r.size(), 7u);
        EXPECT_EQ(r[6].key, "Mxmax1") << "not measured: " << out.str();
    }
    // The frames lost between the second and third results (25 a second) were never written,
    // and the third result counts them.
    const std::uint64_t lost = cam.incompleteFrames();
    EXPECT_GE(lost, 5u);
    EXPECT_GT(results[2][2].number - results[1][2].number, static_cast<double>(lost)) << out.str();
    for (std::size_t k = 0; k < results.size(); ++k) {
        EXPECT_EQ(results[k][5].key, "incomplete");
        EXPECT_EQ(results[k][5].number, k == 2 ? static_cast<double>(lost) : 0.0) << out.str();
    }
    EXPECT_NE(err.str().find("cam0: " + std::to_string(lost) + " frames arrived incomplete and were not measured"),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace zeprin::test
