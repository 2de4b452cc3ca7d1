// A big grey frame through the API: a 16384 × 16384 grey picture with two grey templates, all
// written as 8-bit grey bitmaps, read and measured at pitches 4/2 in a fresh process per run:
// the whole search (Image::load, then Workspace::measure), and the search in a 1024 × 1024
// window around each mark (Workspace::measure on the file, which reads only the rows the
// windows need). Each run prints the time of the read, of the measurement and of both, and the
// process's peak resident memory (VmHWM) per pixel of the frame; the windows' results must be
// the whole search's, number for number.
//
//   zeprin_big_frame [runs] [threads]      (default 3 runs, 0 threads: one per core)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zeprin/zeprin.h"

// Run normally, the program builds its test pictures in a temporary directory, then starts its own
// executable again with --child for each measurement. The child measures and prints one line of
// twelve numbers, which the parent reads through a pipe into a Run. The order of those numbers is
// a contract between measureChild's printf, runChild's sscanf and the fields of Run, so change
// them together. The whole search must come before the windows, whose results are compared with
// its last run.
extern char** environ;

namespace {

constexpr int kSide = 16384;

struct Cut {
    int w, h, x0, y0;  // template size and where it is cut from the frame (plane coordinates)
};
// These origins are also the expected answers: runChild rejects a run that reports other
// positions. None of the four coordinates is a multiple of the coarse pitch 4.
constexpr Cut kCuts[] = {{128, 128, 5001, 4003}, {64, 48, 11702, 12501}};

void put16(std::ofstream& f, std::uint16_t v) { f.put(static_cast<char>(v & 255)).put(static_cast<char>(v >> 8)); }
// Low half first, so the bytes are little-endian on any host: 1078 (0x436) goes out as 36 04 00
// 00.
void put32(std::ofstream& f, std::uint32_t v) {
    put16(f, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(f, static_cast<std::uint16_t>(v >> 16));
}

// A bottom-up 8-bit bitmap with a grey colour table; row(y, out) gives plane row y.
template <typename Row>
void writeGreyBitmap(const std::string& path, int w, int h, Row row) {
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 gives 8, and 64 stays 64.
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) + 3) & ~3u;
    const std::uint32_t bits = stride * static_cast<std::uint32_t>(h);
    std::ofstream f(path, std::ios::binary);
    f.put('B').put('M');
    // File size: 14 + 40 bytes of headers, 256 colour entries of 4 bytes, then the pixels. For the
    // frame that is 268436534, which still fits the 32-bit field.
    put32(f, 54 + 1024 + bits);
    put32(f, 0);
    put32(f, 54 + 1024);
    put32(f, 40);
    put32(f, static_cast<std::uint32_t>(w));
    // A positive height marks the rows as bottom-up, so plane row 0, written first, is the bottom
    // one.
    put32(f, static_cast<std::uint32_t>(h));
    put16(f, 1);
    put16(f, 8);
    for (int k = 0; k < 6; ++k) put32(f, k == 1 ? bits : k == 4 ? 256 : 0);
    // Entry v is the grey v, so a pixel's byte is its grey value.
    for (int v = 0; v < 256; ++v) f.put(static_cast<char>(v)).put(static_cast<char>(v)).put(static_cast<char>(v)).put(0);
    // Reused for each row; row() fills only the first w bytes, so the padding stays zero.
    std::vector<std::uint8_t> line(stride, 0);
    for (int y = 0; y < h; ++y) {
        row(y, line.data());
        f.write(reinterpret_cast<const char*>(line.data()), stride);
    }
}

// Deterministic bit mixing with wrapping unsigned arithmetic. The templates depend on this: they
// are computed again from coordinates, not copied from the frame.
std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Smooth grey texture: a bilinear blend of an 8-pixel grid of random values, plus grain; 0 to 254.
std::uint8_t texture(int x, int y) {
    const int gx = x / 8, gy = y / 8, fx = x % 8, fy = y % 8;
    auto g = [](int i, int j) { return static_cast<int>(hash(static_cast<std::uint32_t>(i * 40013 + j * 7 + 1)) & 255); };
    // The four weights add up to 64, hence the division. At (5001, 4003), fx = 1 and fy = 3 give
    // 35 + 5 + 21 + 3.
    const int v = (g(gx, gy) * (8 - fx) * (8 - fy) + g(gx + 1, gy) * fx * (8 - fy) + g(gx, gy + 1) * (8 - fx) * fy +
                   g(gx + 1, gy + 1) * fx * fy) / 64;
    // The factor 16411 exceeds the frame's width, so each pixel of the frame hashes a different
    // number.
    const int grain = static_cast<int>(hash(static_cast<std::uint32_t>(y) * 16411u + static_cast<std::uint32_t>(x)) & 15);
    // The grain shifts the value by -8 to 7. Stopping at 254 keeps 255 for the templates' white
    // pixels.
    return static_cast<std::uint8_t>(std::clamp(v + grain - 8, 0, 254));
}

// Blocks of 5 × 3 pixels are wholly white or not. Block (0, 0) gives 0 and is white, block (1, 0)
// gives 7 and is not, block (3, 0) gives 21 % 20 = 1 and is.
bool white(int x, int y) { return ((x / 5) * 7 + (y / 3) * 3) % 20 < 3; }

// Value of the status line that starts with key; atol skips the blanks before the number and stops
// at the unit. Gives -1 if no line matches.
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A 1024 × 1024 window around a cut, off the coarse lattice.
zeprin::Window windowAround(const Cut& c) { return zeprin::Window{c.x0 - 449, c.y0 - 447, 1024, 1024}; }

int measureChild(const std::string& dir, int threads, bool windows) {
    using namespace zeprin;
    const long before = statusKb("VmHWM:");
    Workspace ws;
    Parameters p;
    p.Sp = 4;
    p.Sp2 = 2;
    p.Tx1 = 63.5, p.Ty1 = 64.25, p.Tx2 = 31.75, p.Ty2 = 23.5;
    MeasureOptions o;
    o.threads = threads;
    // Loaded before the clock starts, so the templates' reading is in neither time.
    const Image t1 = Image::load(dir + "/template1.bmp"), t2 = Image::load(dir + "/template2.bmp");
    const auto start = std::chrono::steady_clock::now();
    // With windows this stays equal to start, so the load time prints as 0 and the measurement
    // carries the read.
    auto loaded = start;
    Measurement m;
    if (windows) {
        o.roi1 = windowAround(kCuts[0]);
        o.roi2 = windowAround(kCuts[1]);
        m = ws.measure(dir + "/frame.bmp", t1, t2, p, o);  // the read is part of the measurement
    } else {
        const Image image = Image::load(dir + "/frame.bmp");
        loaded = std::chrono::steady_clock::now();
        m = ws.measure(image, t1, t2, p, o);
    }
    const auto done = std::chrono::steady_clock::now();
    // 17 significant digits bring a double back unchanged, which the parent's exact comparison
    // needs. The peak is a high-water mark, so it still covers an image already released.
    std::printf("%ld %ld %.6f %.6f %d %d %d %d %.17g %.17g %.17g %.17g\n", before, statusKb("VmHWM:"),
                seconds(start, loaded), seconds(loaded, done), m.Mxmax1_3, m.Mymax1_3, m.Mxmax2_3, m.Mymax2_3, m.Xc1,
                m.Yc1, m.Xc2, m.Yc2);
    return 0;
}

struct Run {
    long before = 0, peak = 0;
    double load = 0, measure = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double Xc1 = 0, Yc1 = 0, Xc2 = 0, Yc2 = 0;
};

bool runChild(const std::string& dir, const std::string& threads, bool windows, Run& r) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Named, writable strings, because argv takes char*; they must outlive the spawn call.
    std::string self = "/proc/self/exe", child = "--child", folder = dir, t = threads, w = windows ? "1" : "0";
    std::vector<char*> args = {self.data(), child.data(), folder.data(), t.data(), w.data(), nullptr};
    pid_t pid;
    const bool spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // Without this the parent would hold a write end itself, and read would wait forever if the
    // child ended without printing.
    close(fds[1]);
    if (!spawned) {
        close(fds[0]);
        return false;
    }
    char buf[512] = {};
    // One read is enough: stdout on a pipe is buffered, so the short line arrives whole when the
    // child exits. The spare byte keeps buf terminated.
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A run counts only if all twelve numbers parse and both marks are found exactly where they
    // were cut.
    return n > 0 &&
           std::sscanf(buf, "%ld %ld %lf %lf %d %d %d %d %lf %lf %lf %lf", &r.before, &r.peak, &r.load, &r.measure,
                       &r.x1, &r.y1, &r.x2, &r.y2, &r.Xc1, &r.Yc1, &r.Xc2, &r.Yc2) == 12 &&
           r.x1 == kCuts[0].x0 && r.y1 == kCuts[0].y0 && r.x2 == kCuts[1].x0 && r.y2 == kCuts[1].y0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--child")
        return measureChild(argv[2], std::atoi(argv[3]), std::string(argv[4]) == "1");
    // At least one run, also for text that is no number, so totals has an element for the median.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string threads = argc > 2 ? argv[2] : "0";

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zeprin-big-frame";
    std::filesystem::create_directories(dir);
    writeGreyBitmap((dir / "frame.bmp").string(), kSide, kSide, [](int y, std::uint8_t* out) {
        for (int x = 0; x < kSide; ++x) out[x] = texture(x, y);
    });
    for (int n = 0; n < 2; ++n) {
        const Cut& c = kCuts[n];
        writeGreyBitmap((dir / ("template" + std::to_string(n + 1) + ".bmp")).string(), c.w, c.h,
                        [&c](int y, std::uint8_t* out) {
                            // Template pixel (x, y) repeats frame pixel (x0 + x, y0 + y) except
                            // where the pattern is white.
                            for (int x = 0; x < c.w; ++x) out[x] = white(x, y) ? 255 : texture(c.x0 + x, c.y0 + y);
                        });
    }

    std::printf("A %d x %d grey frame (8-bit bitmap) with grey templates of 128 x 128 and 64 x 48, pitches 4/2,\n"
                "%s thread(s), a fresh process per run:\n",
                kSide, kSide, threads == "0" ? "one per core" : threads.c_str());
    const double pixels = static_cast<double>(kSide) * kSide;
    Run whole;
    for (bool windows : {false, true}) {
        std::printf(windows ? "search windows of 1024 x 1024 (the file measured, the read included):\n"
                            : "whole search (Image::load, then measure):\n");
        std::vector<double> totals;
        for (int k = 0; k < runs; ++k) {
            Run r;
            if (!runChild(dir.string(), threads, windows, r)) {
                std::fprintf(stderr, "the measuring process failed\n");
                return 1;
            }
            // From kB to bytes per pixel: 262144 kB would be 1.00.
            const double peak = r.peak * 1024.0 / pixels;
            if (windows)
                std::printf("  read and measure %.3f s; peak %.1f MB = %.2f bytes per pixel\n", r.measure,
                            r.peak / 1024.0, peak);
            else
                std::printf("  read %.3f s + measure %.3f s = %.3f s; peak %.1f MB = %.2f bytes per pixel\n", r.load,
                            r.measure, r.load + r.measure, r.peak / 1024.0, peak);
            totals.push_back(r.load + r.measure);
            if (!windows) whole = r;
            if (windows && (r.Xc1 != whole.Xc1 || r.Yc1 != whole.Yc1 || r.Xc2 != whole.Xc2 || r.Yc2 != whole.Yc2)) {
                std::fprintf(stderr, "the windows' result differs from the whole search's\n");
                return 1;
            }
        }
        std::sort(totals.begin(), totals.end());
        // For an even number of runs this is the upper middle value: the third of four.
        std::printf("  median %.3f s\n", totals[totals.size() / 2]);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
