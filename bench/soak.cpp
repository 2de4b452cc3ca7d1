// A long run of the real zeprin-cli, watched from outside: its resident memory, threads and open
// descriptors read from /proc every half second while it works through COUNT pictures.
//
//   live:  Aravis's GigE Vision simulator on the loopback interface, served by this program,
//          sends small RGB8 frames (a 360 x 280 cut of samples/image.bmp, both marks in it) at
//          200 frames/s; zeprin-cli live --frames COUNT measures them as they come.
//   watch: zeprin-cli watch --done measures COUNT pictures (the same cut, as 24-bit bitmaps)
//          that this program moves into its folder one after another, never more than 32
//          waiting; the measured ones are deleted from the done folder as they arrive there.
//
// Printed: the time and rate, the exit status, and for the first and the last tenth of the
// results the resident memory (lowest, median, highest), the threads and the descriptors (lowest
// and highest). Every sample goes to WORKDIR/MODE-samples.csv.
//
//   zeprin_soak live|watch COUNT WORKDIR
#include <arv.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCutX = 120, kCutY = 90, kCutW = 360, kCutH = 280;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "zeprin_soak: %s\n", why.c_str());
    std::exit(1);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The cut of the sample picture, R G B, top row first.
std::vector<std::uint8_t> samplePicture() {
    const std::string b = readFile(fs::path(ZEPRIN_SOURCE_DIR) / "samples/image.bmp");
    const std::uint32_t offset = le32(b, 10), w = le32(b, 18), h = le32(b, 22);
    const std::uint32_t stride = (w * 3 + 3) & ~3u;
    if (b.size() < offset + stride * h || kCutX + kCutW > static_cast<int>(w) || kCutY + kCutH > static_cast<int>(h))
        fail("samples/image.bmp is not the 24-bit sample picture");
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t{3} * kCutW * kCutH);
    for (int y = 0; y < kCutH; ++y)
        for (int x = 0; x < kCutW; ++x) {
            const std::size_t at = offset + (h - 1 - static_cast<std::uint32_t>(kCutY + y)) * stride + (kCutX + x) * 3u;
            for (int c = 2; c >= 0; --c) rgb.push_back(static_cast<std::uint8_t>(b[at + c]));
        }
    return rgb;
}

// A 24-bit bitmap, bottom-up.
std::string bitmap(const std::vector<std::uint8_t>& rgb) {
    const std::uint32_t stride = (kCutW * 3 + 3) & ~3u, bits = stride * kCutH, offset = 54;
    std::string b;
    auto put16 = [&](std::uint32_t v) { b += static_cast<char>(v & 255), b += static_cast<char>(v >> 8 & 255); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    b += "BM";
    put32(offset + bits), put32(0), put32(offset);
    put32(40), put32(kCutW), put32(kCutH), put16(1), put16(24), put32(0), put32(bits), put32(2835), put32(2835);
    put32(0), put32(0);
    for (int y = kCutH - 1; y >= 0; --y) {
        for (int x = 0; x < kCutW; ++x)
            for (int c = 2; c >= 0; --c) b += static_cast<char>(rgb[(static_cast<std::size_t>(y) * kCutW + x) * 3 + c]);
        b.append(stride - kCutW * 3, '\0');
    }
    return b;
}

struct Sample {
    double seconds;
    std::uint64_t done;  // results in the log
    long rssKb;
    long threads;
    long fds;
};

long statusField(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::size_t n = std::strlen(key);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
    return -1;
}

long descriptors(pid_t pid) {
    std::error_code ec;
    long n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return ec ? -1 : n;
}

// Counts the lines of a growing log, reading only what was added.
class LineCounter {
public:
    explicit LineCounter(fs::path path) : m_path(std::move(path)) {}
    std::uint64_t count() {
        if (m_fd < 0) m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) return 0;
        char buf[65536];
        for (ssize_t got; (got = ::read(m_fd, buf, sizeof buf)) > 0;) m_lines += std::count(buf, buf + got, '\n');
        return m_lines;
    }
    ~LineCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    fs::path m_path;
    int m_fd = -1;
    std::uint64_t m_lines = 0;
};

pid_t spawnCli(std::vector<std::string> args, const fs::path& err) {
    args.insert(args.begin(), ZEPRIN_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
    return pid;
}

void report(const char* mode, std::uint64_t count, const std::vector<Sample>& samples, int status) {
    const double seconds = samples.empty() ? 0 : samples.back().seconds;
    const std::uint64_t done = samples.empty() ? 0 : samples.back().done;
    std::printf("%s: %llu of %llu results in %.0f s (%.0f/s), exit status %d, %zu samples\n", mode,
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(count), seconds,
                seconds > 0 ? static_cast<double>(done) / seconds : 0.0, status, samples.size());
    auto window = [&](const char* name, std::uint64_t from, std::uint64_t to) {
        std::vector<long> rss, threads, fds;
        for (const Sample& s : samples)
            if (s.done >= from && s.done <= to && s.rssKb > 0) {
                rss.push_back(s.rssKb), threads.push_back(s.threads), fds.push_back(s.fds);
            }
        if (rss.empty()) {
            std::printf("  %s no sample\n", name);
            return;
        }
        std::sort(rss.begin(), rss.end());
        std::printf("  %-24s RSS %.1f / %.1f / %.1f MB (lowest / median / highest), threads %ld-%ld, descriptors %ld-%ld "
                    "(%zu samples)\n",
                    name, rss.front() / 1024.0, rss[rss.size() / 2] / 1024.0, rss.back() / 1024.0,
                    *std::min_element(threads.begin(), threads.end()), *std::max_element(threads.begin(), threads.end()),
                    *std::min_element(fds.begin(), fds.end()), *std::max_element(fds.begin(), fds.end()), rss.size());
    };
    // The first tenth starts with the first result: before it the program is still starting.
    window("first 10 % of results:", 1, count / 10);
    window("last 10 % of results:", count - count / 10, count);
}

// Samples the child until it ends (or until stop() says to end it, then SIGTERM); the exit status.
template <class Step>
int follow(pid_t pid, const fs::path& log, std::vector<Sample>& samples, Step step) {
    LineCounter lines(log);
    const auto start = Clock::now();
    auto nextSample = start;
    bool stopping = false;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            samples.push_back({std::chrono::duration<double>(Clock::now() - start).count(), lines.count(), 0, 0, 0});
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        const std::uint64_t done = lines.count();
        if (Clock::now() >= nextSample) {
            Sample s{std::chrono::duration<double>(Clock::now() - start).count(), done, statusField(pid, "VmRSS:"),
                     statusField(pid, "Threads:"), descriptors(pid)};
            samples.push_back(s);
            nextSample += std::chrono::milliseconds(500);
        }
        if (!stopping && !step(done)) {
            ::kill(pid, SIGTERM);
            stopping = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void writeSamples(const fs::path& path, const std::vector<Sample>& samples) {
    std::ofstream out(path);
    out << "seconds,results,rss_kb,threads,fds\n";
    for (const Sample& s : samples)
        out << s.seconds << ',' << s.done << ',' << s.rssKb << ',' << s.threads << ',' << s.fds << '\n';
}

struct FillData {
    const std::vector<std::uint8_t>* picture;
};

// The frame's pixels: the picture, whatever the size the buffer says (the simulator tells the data's
// size only after its pattern has filled it).
void fillFrame(ArvBuffer* buffer, void* data, guint32, guint32, ArvPixelFormat format) {
    const auto* fill = static_cast<FillData*>(data);
    if (format != ARV_PIXEL_FORMAT_RGB_8_PACKED || arv_buffer_get_image_width(buffer) != kCutW ||
        arv_buffer_get_image_height(buffer) != kCutH)
        return;
    auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(arv_buffer_get_image_data(buffer, nullptr)));
    std::memcpy(bytes, fill->picture->data(), fill->picture->size());
}

int soakLive(std::uint64_t count, const fs::path& work) {
    const std::vector<std::uint8_t> picture = samplePicture();
    ArvGvFakeCamera* gv = arv_gv_fake_camera_new("lo", "ZEPRIN-SOAK");
    if (!gv || !arv_gv_fake_camera_is_running(gv)) fail("Aravis's GigE Vision simulator cannot serve on lo here");
    ArvFakeCamera* cam = arv_gv_fake_camera_get_fake_camera(gv);
    arv_fake_camera_write_register(cam, ARV_FAKE_CAMERA_REGISTER_WIDTH, kCutW);
    arv_fake_camera_write_register(cam, ARV_FAKE_CAMERA_REGISTER_HEIGHT, kCutH);
    arv_fake_camera_write_register(cam, ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, 5000);
    FillData fill{&picture};
    arv_fake_camera_set_fill_pattern(cam, fillFrame, &fill);

    const fs::path log = work / "live.jsonl";
    fs::remove(log);
    const pid_t pid = spawnCli({"live", "--camera", "127.0.0.1", "--params", std::string(ZEPRIN_SOURCE_DIR) + "/samples/zeprin-params.txt",
                                "--pixel-format", "RGB8", "--warn-score", "0", "--frames", std::to_string(count), "--output", log.string()},
                               work / "live-err.txt");
    std::vector<Sample> samples;
    const int status = follow(pid, log, samples, [](std::uint64_t) { return true; });
    g_object_unref(gv);
    writeSamples(work / "live-samples.csv", samples);
    report("live", count, samples, status);
    return status;
}

int soakWatch(std::uint64_t count, const fs::path& work) {
    const std::string picture = bitmap(samplePicture());
    const fs::path in = work / "in", done = work / "done", stage = work / "stage", log = work / "watch.jsonl";
    for (const fs::path& d : {in, done, stage}) {
        fs::remove_all(d);
        fs::create_directories(d);
    }
    fs::remove(log);
    const pid_t pid = spawnCli({"watch", "--params", std::string(ZEPRIN_SOURCE_DIR) + "/samples/zeprin-params.txt",
                                "--warn-score", "0", "--done", done.string(), "--output", log.string(), in.string()},
                               work / "watch-err.txt");
    std::uint64_t fed = 0;
    std::vector<Sample> samples;
    const int status = follow(pid, log, samples, [&](std::uint64_t measured) {
        // A few pictures waiting at a time, as a station's camera leaves them.
        while (fed < count && fed < measured + 32) {
            char name[32];
            std::snprintf(name, sizeof name, "%07llu.bmp", static_cast<unsigned long long>(fed));
            std::ofstream(stage / name, std::ios::binary).write(picture.data(), static_cast<std::streamsize>(picture.size()));
            fs::rename(stage / name, in / name);
            ++fed;
        }
        std::error_code ec;
        for (fs::directory_iterator it(done, ec), end; !ec && it != end; it.increment(ec)) fs::remove(it->path(), ec);
        return measured < count;
    });
    writeSamples(work / "watch-samples.csv", samples);
    report("watch", count, samples, status);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "live" && mode != "watch") {
        std::fprintf(stderr, "usage: zeprin_soak live|watch COUNT WORKDIR\n");
        return 2;
    }
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    if (count < 10) fail("COUNT must be 10 or more");
    const fs::path work = fs::absolute(argv[3]);
    fs::create_directories(work);
    return mode == "live" ? soakLive(count, work) : soakWatch(count, work);
}
