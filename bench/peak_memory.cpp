// Peak resident memory of one measurement through the API, beside the frame's own size: the
// benchmarks' frame and templates are written as 24-bit bitmaps, and a fresh process of this
// program loads them (Image::load) and measures both templates once; its peak resident set
// (VmHWM) is set against the frame's 8-bit RGB bytes.
//
//   zeprin_peak_memory [Sp Sp2 threads]            (default 1 1 1)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Frame.h"

extern char** environ;

namespace zeprin::internal::bench {
namespace {

// Low byte first, the order a bitmap's header needs on whatever machine this runs; put32 builds on
// it, low half first, so 54 is written as 54, 0, 0, 0.
void put16(std::ofstream& f, std::uint16_t v) { f.put(static_cast<char>(v & 255)).put(static_cast<char>(v >> 8)); }
void put32(std::ofstream& f, std::uint32_t v) {
    put16(f, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(f, static_cast<std::uint16_t>(v >> 16));
}

// A bottom-up 24-bit bitmap.
void writeBitmap(const std::string& path, const Pixels& p) {
    // Each bitmap row must fill a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to
    // 16, while the frame's 2448 pixels give 7344 and need no padding.
    const std::uint32_t stride = (static_cast<std::uint32_t>(p.w) * 3 + 3) & ~3u;
    const std::uint32_t bits = stride * static_cast<std::uint32_t>(p.h);
    std::ofstream f(path, std::ios::binary);
    f.put('B').put('M');
    // The pixels start after 54 bytes: a 14-byte file header and a 40-byte info header.
    put32(f, 54 + bits);
    put32(f, 0);
    put32(f, 54);
    put32(f, 40);
    put32(f, static_cast<std::uint32_t>(p.w));
    // A positive height tells readers that the bottom row comes first, which is why the loop below
    // can write the rows from y = 0 upwards.
    put32(f, static_cast<std::uint32_t>(p.h));
    put16(f, 1);
    put16(f, 24);
    // The last six header fields: only the second, the size of the pixel data, is set; a zero in
    // the first means uncompressed.
    for (int k = 0; k < 6; ++k) put32(f, k == 1 ? bits : 0);
    const std::vector<char> pad(stride - static_cast<std::uint32_t>(p.w) * 3, 0);
    for (int y = 0; y < p.h; ++y) {
        f.write(reinterpret_cast<const char*>(p.at(0, y)), std::streamsize{3} * p.w);
        f.write(pad.data(), static_cast<std::streamsize>(pad.size()));
    }
}

// The figure in kB after the key, or -1 when no line starts with it. atol skips the blanks before
// the number and stops at the unit.
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

// Runs in a process of its own because the high-water mark never falls: building the frame here
// would already have raised it.
int measureChild(const std::string& dir, int Sp, int Sp2, int threads) {
    const long before = statusKb("VmHWM:");
    Workspace ws;
    Parameters p;
    p.Sp = Sp;
    p.Sp2 = Sp2;
    MeasureOptions o;
    o.threads = threads;
    const Image image = Image::load(dir + "/frame.bmp");
    const Measurement m =
        ws.measure(image, Image::load(dir + "/template1.bmp"), Image::load(dir + "/template2.bmp"), p, o);
    // The parent parses this line with sscanf, so the order of the four numbers must match there.
    std::printf("%ld %ld %d %d\n", before, statusKb("VmHWM:"), m.Mxmax1_3, m.Mymax2_3);
    return 0;
}

}  // namespace
}  // namespace zeprin::internal::bench

int main(int argc, char** argv) {
    using namespace zeprin::internal::bench;
    if (argc == 6 && std::string(argv[1]) == "--child")
        return measureChild(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    const std::string Sp = argc > 1 ? argv[1] : "1", Sp2 = argc > 2 ? argv[2] : "1", threads = argc > 3 ? argv[3] : "1";

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zeprin-peak-memory";
    std::filesystem::create_directories(dir);
    {
        const Pixels f = frame();
        writeBitmap((dir / "frame.bmp").string(), f);
        writeBitmap((dir / "template1.bmp").string(), cut(f, kTemplates[0]));
        writeBitmap((dir / "template2.bmp").string(), cut(f, kTemplates[1]));
    }

    int fds[2];
    if (pipe(fds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The argument array takes pointers to writable characters, so these strings must outlive the
    // spawn call.
    std::string self = "/proc/self/exe", child = "--child", folder = dir.string();
    char* args[] = {self.data(), child.data(), folder.data(), const_cast<char*>(Sp.c_str()),
                    const_cast<char*>(Sp2.c_str()), const_cast<char*>(threads.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ) != 0) return 1;
    // With the parent's write end closed, a child that dies silently makes read return 0 instead
    // of blocking forever.
    close(fds[1]);
    char buf[256] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    int status = 0;
    waitpid(pid, &status, 0);
    long before = 0, peak = 0;
    int x = 0, y = 0;
    // A peak counts only if the child also found both templates where they were cut.
    if (n <= 0 || std::sscanf(buf, "%ld %ld %d %d", &before, &peak, &x, &y) != 4 || x != kTemplates[0].x0 ||
        y != kTemplates[1].y0) {
        std::fprintf(stderr, "the measuring process failed\n");
        return 1;
    }
    // About 14.3 MB for 2448 × 2048; a peak of 150000 kB would print as 10.21 x.
    const double rgb = 3.0 * kW * kH;
    std::printf("Peak resident memory, load + measurement of a %d x %d frame at pitches %s/%s, %s thread(s):\n"
                "  %.1f MB peak (%.1f MB before loading), the frame's RGB bytes %.1f MB: %.2f x (limit 12 x)\n",
                kW, kH, Sp.c_str(), Sp2.c_str(), threads.c_str(), peak / 1024.0, before / 1024.0, rgb / 1048576.0,
                peak * 1024.0 / rgb);
    std::filesystem::remove_all(dir);
    return 0;
}
