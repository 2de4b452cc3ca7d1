// Measuring a camera's frames as they come: Aravis's in-process simulated camera delivers
// 2048 x 2048 Mono8 frames (its sensor's whole width; it draws a moving ramp) at 30 frames/s,
// and one thread takes the newest frame, measures it with a 128 x 128 and a 64 x 48 masked
// template at pitches 4/2 and appends its line to a log, synced, as zeprin-cli live does. The
// figures: frames measured against frames delivered, the frames passed over, and the latency
// from the frame's time stamp (when the camera filled it) to its line being on disk, median
// and 99th percentile. Standard and precise mode.
#include <arv.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Frame.h"
#include "zeprin/camera.h"

namespace zeprin::internal::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kSide = 2048;
constexpr double kRate = 30;

// A template cut from the frame (plane coordinates), its masked pixels white.
Image templateOf(const Image& frame, const Size& s) {
    Pixels t{s.w, s.h, std::vector<std::uint8_t>(std::size_t{3} * s.w * s.h)};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const Image::Bgr p = frame.pixel(s.x0 + x, s.y0 + y);
            const std::uint8_t v[3] = {p.b, p.g, p.r};
            for (int c = 0; c < 3; ++c) t.at(x, y)[c] = white(x, y) ? 255 : std::min<std::uint8_t>(v[c], 254);
        }
    return image(t);
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void live(benchmark::State& state) {
    const bool precise = state.range(0) != 0;
    enableFakeCamera();
    Camera cam("Fake_1");
    cam.setRegion(0, 0, kSide, kSide);
    cam.setPixelFormat("Mono8");
    GError* e = nullptr;
    arv_camera_set_frame_rate(static_cast<ArvCamera*>(cam.aravisCamera()), kRate, &e);
    if (e) {
        state.SkipWithError(e->message);
        g_error_free(e);
        return;
    }
    cam.start();
    const std::optional<Frame> first = cam.next(5s);
    if (!first) {
        state.SkipWithError("no frame from the simulated camera");
        return;
    }
    const Image t1 = templateOf(first->image, kTemplates[0]), t2 = templateOf(first->image, kTemplates[1]);
    Workspace ws;
    Parameters p;
    MeasureOptions o;
    o.threads = 1;
    o.precise = precise;
    o.warnScore = 0;
    char logName[] = "/tmp/zeprin-camera-bench-XXXXXX";
    const int log = ::mkstemp(logName);
    std::vector<double> latencies;
    std::uint64_t measured = 0, skipped = 0;
    for (auto _ : state) {
        const std::optional<Frame> f = cam.next(5s);
        if (!f) {
            state.SkipWithError("the simulated camera stopped");
            break;
        }
        skipped += f->skipped;
        const Outcome<Measurement> m = ws.tryMeasure(f->image, t1, t2, p, o);
        char line[256];
        const int n = std::snprintf(line, sizeof line, "{\"frame\": %llu, \"DX2\": %.6f, \"DY2\": %.6f}\n",
                                    static_cast<unsigned long long>(f->id), m ? m->DX2 : 0.0, m ? m->DY2 : 0.0);
        if (::write(log, line, static_cast<std::size_t>(n)) != n || ::fsync(log) != 0) {
            state.SkipWithError("the log cannot be written");
            break;
        }
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        latencies.push_back(static_cast<double>(now - static_cast<long long>(f->timestamp)) / 1e6);
        ++measured;
    }
    cam.stop();
    ::close(log);
    ::unlink(logName);
    // Counted, not taken from the frame ids: GigE Vision's ids are 16-bit and wrap.
    const double delivered = static_cast<double>(measured + skipped + cam.incompleteFrames());
    state.counters["delivered"] = delivered;
    state.counters["measured"] = static_cast<double>(measured);
    state.counters["measured/delivered"] = static_cast<double>(measured) / delivered;
    state.counters["skipped"] = static_cast<double>(skipped);
    state.counters["incomplete"] = static_cast<double>(cam.incompleteFrames());
    state.counters["latency_ms_median"] = percentile(latencies, 0.5);
    state.counters["latency_ms_p99"] = percentile(latencies, 0.99);
}

BENCHMARK(live)->ArgName("precise")->Arg(0)->Arg(1)->Iterations(90)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zeprin::internal::bench

BENCHMARK_MAIN();
