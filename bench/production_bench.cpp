// The production line's costs: what a watched folder adds per image over measuring the same
// images as a batch, and how long a chart of 100,000 results takes.
//
// Both commands run as the real zeprin-cli in a child process, as a station runs them. The
// watch is timed from the moment a burst of images is moved into its folder until the last
// result is in its log; the batch from its start until it ends. The watch's settling time
// (a quarter of a second of quiet before a file is read) is counted once per burst; the
// counter "ratio_without_settle" takes it out.
//
// What the watch's journal adds per picture, in the process: the hash of the picture's content
// (read from the page cache, as a picture just written is), the journal line flushed before the
// row (fdatasync) and the line after its alarm, beside the log's own durable append (fsync)
// that every row had already. The files lie in the temporary folder's file system, whose
// flushes are what a station's disk would give only when it is the same kind of disk.
//
// Group commit: the watch run in a child process with its rows written one picture at a time
// against written in groups, for a burst and for a lone picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <cmath>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/AppendLog.h"
#include "cli/Pictures.h"
#include "cli/Cli.h"
#include "cli/Watch.h"
#include "cli/WatchJournal.h"
#include "support/Station.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kSettleSeconds = 0.25;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "zeprin-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    std::string program = ZEPRIN_CLI_PATH;
    argv.push_back(program.data());
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The sample parameter file names its templates from the repository's root.
        if (::chdir(ZEPRIN_SOURCE_DIR) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Counts the lines of a growing file, reading only what was added since the last look.
class LineCount {
public:
    explicit LineCount(std::string path) : m_path(std::move(path)) {}
    std::size_t now() {
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_read));
        char buf[1 << 16];
        while (in.read(buf, sizeof buf) || in.gcount()) {
            for (std::streamsize i = 0; i < in.gcount(); ++i) m_lines += buf[i] == '\n';
            m_read += static_cast<std::size_t>(in.gcount());
        }
        return m_lines;
    }

private:
    std::string m_path;
    std::size_t m_read = 0, m_lines = 0;
};

bool watching(pid_t pid) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkEc;
        if (fs::read_symlink(e.path(), linkEc).string() == "anon_inode:inotify") return true;
    }
    return false;
}

// A burst into a watch: an empty watched folder and a new log (and journal), the watch that
// start(log) spawns, the pictures saved in staging and then moved in at once. Seconds from the
// first move to the last of their rows in the log; the watch is stopped then.
template <class Start>
double burstIntoWatch(const std::vector<std::vector<std::uint8_t>>& images, const std::string& staging,
                      const std::string& watched, const std::string& log, Start start) {
    const std::size_t n = images.size();
    fs::remove_all(watched);
    fs::create_directories(watched);
    fs::remove(log);
    fs::remove(log + ".journal");
    const pid_t watcher = start(log);
    while (!watching(watcher)) std::this_thread::sleep_for(1ms);
    for (std::size_t i = 0; i < n; ++i)
        zeprin::test::Station::save(staging + "/w" + std::to_string(i) + ".bmp", images[i]);
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < n; ++i)
        fs::rename(staging + "/w" + std::to_string(i) + ".bmp", watched + "/w" + std::to_string(i) + ".bmp");
    LineCount written(log);
    while (written.now() < n) std::this_thread::sleep_for(1ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ::kill(watcher, SIGTERM);
    int status = 0;
    ::waitpid(watcher, &status, 0);
    return seconds;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// range(0) images of one kind, range(1): 0 the test station's 64 × 48 images (the overhead
// shows most), 1 the bundled 640 × 480 sample with its parameter file.
void BM_WatchOverMeasure(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool sample = state.range(1) == 1;
    Folder root;
    zeprin::test::Station station(root.path);
    const std::string params = sample ? std::string(ZEPRIN_SOURCE_DIR) + "/samples/zeprin-params.txt" : station.params();
    const std::vector<std::uint8_t> sampleBytes = fileBytes(std::string(ZEPRIN_SOURCE_DIR) + "/samples/image.bmp");
    const std::string batch = root.path + "/batch", staging = root.path + "/staging", watched = root.path + "/watched";
    for (const auto& d : {batch, staging, watched}) fs::create_directories(d);
    std::vector<std::vector<std::uint8_t>> images;
    for (int i = 0; i < n; ++i)
        images.push_back(sample ? sampleBytes : station.image(i % 5 - 2, i % 3 - 1, static_cast<unsigned>(i)));
    for (int i = 0; i < n; ++i) zeprin::test::Station::save(batch + "/i" + std::to_string(i) + ".bmp", images[i]);

    double measureSeconds = 0, watchSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        int status = 0;
        ::waitpid(spawn({"measure", "--params", params, "--json", "--output", root.path + "/batch.jsonl", batch}),
                  &status, 0);
        const double measured = std::chrono::duration<double>(Clock::now() - t0).count();

        const double watchedTime = burstIntoWatch(images, staging, watched, root.path + "/watch.jsonl",
                                                  [&](const std::string& log) {
                                                      return spawn({"watch", "--params", params, "--output", log, watched});
                                                  });

        measureSeconds += measured;
        watchSeconds += watchedTime;
        state.SetIterationTime(watchedTime);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["measure_ms_per_image"] = measureSeconds / iterations / n * 1e3;
    state.counters["watch_ms_per_image"] = watchSeconds / iterations / n * 1e3;
    state.counters["ratio"] = watchSeconds / measureSeconds;
    state.counters["ratio_without_settle"] = (watchSeconds - kSettleSeconds * iterations) / measureSeconds;
}
BENCHMARK(BM_WatchOverMeasure)
    ->Args({200, 0})
    ->Args({1000, 0})
    ->Args({100, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A watch in a child process (as zeprin-cli runs it) writing its rows in groups of at most
// groupMax pictures.
pid_t spawnWatch(const std::string& params, const std::string& log, const std::string& folder, std::size_t groupMax) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(ZEPRIN_SOURCE_DIR) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        zeprin::internal::WatchOptions o;
        o.setup.params = params;
        o.output = log;
        o.folder = folder;
        o.groupMax = groupMax;
        std::ostringstream out, err;
        ::_exit(zeprin::internal::watchFolder(o, out, err));
    }
    return pid;
}

// A burst of range(0) of the test station's pictures moved into the watched folder at once,
// timed until the last row is in the log; range(1) the largest group (1: a row at a time, as
// before groups). pictures_per_s leaves the settling time out; the lone picture's latency
// (from its move to its row, settling time included) is its own benchmark below.
void BM_WatchBurst(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Folder root;
    zeprin::test::Station station(root.path);
    const std::string staging = root.path + "/staging", watched = root.path + "/watched";
    fs::create_directories(staging);
    std::vector<std::vector<std::uint8_t>> images;
    for (int i = 0; i < n; ++i) images.push_back(station.image(i % 5 - 2, i % 3 - 1, static_cast<unsigned>(i)));
    double settled = 0;
    for (auto _ : state) {
        const double seconds = burstIntoWatch(images, staging, watched, root.path + "/watch.jsonl",
                                              [&](const std::string& log) {
                                                  return spawnWatch(station.params(), log, watched,
                                                                    static_cast<std::size_t>(state.range(1)));
                                              });
        settled += seconds - kSettleSeconds;
        state.SetIterationTime(seconds);
    }
    state.counters["pictures_per_s"] = static_cast<double>(n) * static_cast<double>(state.iterations()) / settled;
}
BENCHMARK(BM_WatchBurst)->Args({200, 1})->Args({200, 32})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One picture alone in the watched folder, from its move until its row is in the log
// (settling time included); range(0) the largest group, as above.
void BM_WatchLonePicture(benchmark::State& state) {
    Folder root;
    zeprin::test::Station station(root.path);
    const std::string staging = root.path + "/staging", watched = root.path + "/watched";
    for (const auto& d : {staging, watched}) fs::create_directories(d);
    const std::string log = root.path + "/watch.jsonl";
    const pid_t watcher = spawnWatch(station.params(), log, watched, static_cast<std::size_t>(state.range(0)));
    while (!watching(watcher)) std::this_thread::sleep_for(1ms);
    LineCount written(log);
    std::size_t n = 0;
    for (auto _ : state) {
        const std::string name = "/p" + std::to_string(n++) + ".bmp";
        zeprin::test::Station::save(staging + name, station.image(1, -1, static_cast<unsigned>(n)));
        const auto t0 = Clock::now();
        fs::rename(staging + name, watched + name);
        while (written.now() < n) std::this_thread::sleep_for(200us);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    ::kill(watcher, SIGTERM);
    int status = 0;
    ::waitpid(watcher, &status, 0);
}
BENCHMARK(BM_WatchLonePicture)->Arg(1)->Arg(32)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The content hash of one picture of state.range(0) bytes.
void BM_PictureHash(benchmark::State& state) {
    Folder root;
    const std::string path = root.path + "/p.bmp";
    std::vector<char> bytes(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (auto _ : state) {
        bool changed = false;
        auto id = zeprin::internal::identifyFile(path, changed);
        if (!id) state.SkipWithError("unreadable");
        benchmark::DoNotOptimize(id);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PictureHash)->Arg(9270)->Arg(921654)->Arg(5 << 20)->Unit(benchmark::kMicrosecond);

// One row's durable writes: arg 0 the log's append alone (as before the journal), arg 1 with
// the journal's line before it and the alarm's line after it (an NG row with its command).
void BM_RowDurability(benchmark::State& state) {
    Folder root;
    zeprin::internal::AppendLog log(root.path + "/run.jsonl");
    zeprin::internal::WatchJournal journal(root.path + "/run.jsonl.journal");
    std::string why;
    if (!log.open() || !journal.open({}, why)) {
        state.SkipWithError("cannot open");
        return;
    }
    const std::string row =
        "{\"image\": \"/srv/station1/in/part000123.bmp\", \"time\": \"2024-05-01T13:45:12.345+09:00\", \"X\": "
        "12.5, \"Y\": -3.25, \"DX2\": 1.875, \"DY2\": -0.5, \"judgement\": \"NG\"}\n";
    zeprin::internal::JournalRow j;
    j.image = "/srv/station1/in/part000123.bmp";
    j.time = "2024-05-01T13:45:12.345+09:00";
    j.content = zeprin::internal::ContentId{921654, 1714538712345000000, std::string(32, 'a')};
    j.alarm = row;
    j.dx2 = "1.875";
    j.dy2 = "-0.5";
    std::uint64_t n = 0;
    for (auto _ : state) {
        j.id = "51e6bc4169c2c669-" + std::to_string(++n);
        if (state.range(0) && !journal.addRow(j)) state.SkipWithError("journal");
        if (!log.append(row)) state.SkipWithError("log");
        if (state.range(0) && !journal.addDone(j.id)) state.SkipWithError("journal");
    }
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RowDurability)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A log of 100,000 results as a long shift writes it: drift, noise and a few NG.
std::string bigLog(const std::string& folder) {
    const std::string path = folder + "/shift.jsonl";
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    char line[256];
    for (int i = 0; i < 100000; ++i) {
        const double dx = 0.5 * std::sin(i / 9000.0) + noise(random), dy = -0.2 + noise(random);
        const bool ng = std::fabs(dx) > 1.2 || std::fabs(dy) > 1.2;
        std::snprintf(line, sizeof line,
                      "{\"image\": \"line/p%06d.bmp\", \"X\": %.17g, \"Y\": %.17g, \"DX2\": %.17g, \"DY2\": %.17g, "
                      "\"judgement\": \"%s\"}\n",
                      i, dx, dy, dx, dy, ng ? "NG" : "OK");
        out << line;
    }
    return path;
}

void BM_Chart100k(benchmark::State& state, const char* extension) {
    if (!zeprin::internal::chartBuilt()) {
        state.SkipWithError("this build has no charts (ZEPRIN_CLI_OVERLAY=OFF)");
        return;
    }
    Folder root;
    const std::string log = bigLog(root.path), out = root.path + "/chart." + extension;
    std::ostringstream sink, err;
    zeprin::internal::runCli({"chart", log, "--out", out, "--tolerance", "1.2,1.2"}, sink, err);  // Qt's start-up, once
    for (auto _ : state) {
        if (zeprin::internal::runCli({"chart", log, "--out", out, "--tolerance", "1.2,1.2"}, sink, err) != 0)
            state.SkipWithError(err.str().c_str());
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK_CAPTURE(BM_Chart100k, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chart100k, svg, "svg")->Unit(benchmark::kMillisecond);

void BM_Stats100k(benchmark::State& state) {
    Folder root;
    const std::string log = bigLog(root.path);
    for (auto _ : state) {
        std::ostringstream out, err;
        zeprin::internal::runCli({"stats", log}, out, err);
        benchmark::DoNotOptimize(out.str());
    }
}
BENCHMARK(BM_Stats100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
