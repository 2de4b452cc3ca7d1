// The engine through its public API on a camera-sized frame: 2448 × 2048 pixels, a 128 × 128
// and a 64 × 48 template, about 15 % of each pure white (masked). Both templates measured
// (coarse, medium and fine pass each, no tables) beside the peer an engineer would reach for:
// two masked cv::matchTemplate calls (TM_CCOEFF_NORMED), single-threaded, on the same pictures
// (at pitches 4/2 on the pair subsampled by 4, which is what the coarse pass sees). Inputs are
// synthetic with a fixed seed. A summary prints every figure as a ratio. Besides, the samples in
// the precise mode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "Frame.h"
#include "zeprin/zeprin.h"

#ifdef ZEPRIN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace zeprin::internal::bench {
namespace {

struct Inputs {
    Pixels frame, t1, t2;
    Image image, template1, template2;
};

const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs i;
        i.frame = frame();
        i.t1 = cut(i.frame, kTemplates[0]);
        i.t2 = cut(i.frame, kTemplates[1]);
        i.image = image(i.frame);
        i.template1 = image(i.t1);
        i.template2 = image(i.t2);
        return i;
    }();
    return in;
}

Parameters pitches(int Sp, int Sp2) {
    Parameters p;
    p.Sp = Sp;
    p.Sp2 = Sp2;
    return p;
}

void check(benchmark::State& state, const Measurement& m) {
    if (m.Mxmax1_3 != kTemplates[0].x0 || m.Mymax2_3 != kTemplates[1].y0)
        state.SkipWithError("the templates were not found where they were cut");
}

// Both templates, warm: the workspace's buffers and plans made by an earlier measurement.
void measureBoth(benchmark::State& state, int Sp, int Sp2, int threads) {
    const Inputs& in = inputs();
    Workspace ws;
    MeasureOptions o;
    o.threads = threads;
    Measurement m = ws.measure(in.image, in.template1, in.template2, pitches(Sp, Sp2), o);
    for (auto _ : state) {
        m = ws.measure(in.image, in.template1, in.template2, pitches(Sp, Sp2), o);
        benchmark::DoNotOptimize(m.DX2);
    }
    check(state, m);
}

// The samples (800 × 600, a mark on white and a cut template) in the precise mode, warm, on one
// thread: the fit's buffers too are those of the earlier measurement. With the page faults of a
// measurement, which the memory kept from one to the next saves.
void measurePrecise(benchmark::State& state) {
    const std::string samples = std::string(ZEPRIN_SOURCE_DIR) + "/samples/";
    const Image image = Image::load(samples + "image.bmp");
    const Image t1 = Image::load(samples + "template1.bmp", Image::Role::Template1);
    const Image t2 = Image::load(samples + "template2.bmp", Image::Role::Template2);
    Parameters p;
    p.Tx1 = 31;
    p.Ty1 = 23;
    p.Tx2 = 23.65;
    p.Ty2 = 20.3;
    Workspace ws;
    MeasureOptions o;
    o.threads = 1;
    o.precise = true;
    Measurement m = ws.measure(image, t1, t2, p, o);
    auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_minflt + u.ru_majflt);
    };
    const double before = faults();
    for (auto _ : state) {
        m = ws.measure(image, t1, t2, p, o);
        benchmark::DoNotOptimize(m.DX2);
    }
    state.counters["page_faults"] = benchmark::Counter(faults() - before, benchmark::Counter::kAvgIterations);
}

// A workspace's first measurement: its buffers and transform plans made on the way.
void measureFirst(benchmark::State& state, int Sp, int Sp2) {
    const Inputs& in = inputs();
    Measurement m;
    for (auto _ : state) {
        Workspace ws;
        MeasureOptions o;
        o.threads = 1;
        m = ws.measure(in.image, in.template1, in.template2, pitches(Sp, Sp2), o);
        benchmark::DoNotOptimize(m.DX2);
    }
    check(state, m);
}

#ifdef ZEPRIN_HAVE_OPENCV
struct CvPair {
    cv::Mat image, templ, mask;
};

// Every step-th pixel of both, top row first as OpenCV stores it.
CvPair cvPair(const Pixels& f, const Pixels& t, int step) {
    auto mat = [step](const Pixels& p, bool maskOnly) {
        const int w = (p.w + step - 1) / step, h = (p.h + step - 1) / step;
        cv::Mat m(h, w, maskOnly ? CV_8UC1 : CV_8UC3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* px = p.at(x * step, p.h - 1 - y * step);
                if (maskOnly) m.at<std::uint8_t>(y, x) = px[0] + px[1] + px[2] >= 765 ? 0 : 255;
                else m.at<cv::Vec3b>(y, x) = cv::Vec3b(px[0], px[1], px[2]);
            }
        return m;
    };
    return CvPair{mat(f, false), mat(t, false), mat(t, true)};
}

void peer(benchmark::State& state, int step) {
    cv::setNumThreads(1);
    const Inputs& in = inputs();
    const CvPair a = cvPair(in.frame, in.t1, step), b = cvPair(in.frame, in.t2, step);
    cv::Mat ra, rb;
    for (auto _ : state) {
        cv::matchTemplate(a.image, a.templ, ra, cv::TM_CCOEFF_NORMED, a.mask);
        cv::matchTemplate(b.image, b.templ, rb, cv::TM_CCOEFF_NORMED, b.mask);
        benchmark::DoNotOptimize(ra.data);
        benchmark::DoNotOptimize(rb.data);
    }
}
#endif

// ---------------------------------------------------------------------------------------
// Control: a loop with no shared data, split over one or two threads. Its ratio tells how much
// of a second core the machine gave during the run (other programs may be using it).

void spin(long n, double* out) {
    double s = 0;
    for (long i = 0; i < n; ++i) s += static_cast<double>(i) * 1e-9;
    *out = s;
}

void control(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    constexpr long kWork = 40000000;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (threads == 1) {
            spin(kWork, &a);
        } else {
            std::thread other(spin, kWork / 2, &b);
            spin(kWork / 2, &a);
            other.join();
        }
        benchmark::DoNotOptimize(a + b);
    }
}

// ---------------------------------------------------------------------------------------
// Summary: the median of each benchmark (or its only run), then every pair as a ratio.

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && !m_times.count(r.run_name.function_name)))
                m_times[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        out << "\nRatios of medians, below 1 means the first is faster. Wall time, and CPU time of the\n"
               "calling thread where both sides run on one thread (steadier on a busy machine):\n";
        auto ratio = [&](const std::string& ours, const std::string& theirs, const std::string& what, bool cpu) {
            if (!m_times.count(ours) || !m_times.count(theirs)) return;
            const Times a = m_times.at(ours), b = m_times.at(theirs);
            out << "  " << what << std::string(what.size() < 70 ? 70 - what.size() : 1, ' ') << "wall "
                << fixed3(a.wall / b.wall);
            if (cpu) out << "   cpu " << fixed3(a.cpu / b.cpu);
            out << "\n";
        };
        ratio("measure/pitch1/threads:1", "opencv/masked-two-templates", "pitches 1/1, 1 thread / OpenCV (target 0.2)",
              true);
        ratio("measure/pitch4/threads:1", "opencv/masked-two-templates-subsampled4",
              "pitches 4/2, 1 thread / OpenCV on the 4x-subsampled pair (target 0.5)", true);
        ratio("measure/pitch1/threads:2", "opencv/masked-two-templates", "pitches 1/1, 2 threads / OpenCV", false);
        ratio("measure/pitch4/threads:2", "opencv/masked-two-templates-subsampled4",
              "pitches 4/2, 2 threads / OpenCV on the 4x-subsampled pair", false);
        ratio("measure/pitch1/threads:2", "measure/pitch1/threads:1", "pitches 1/1, 2 threads / 1 thread", false);
        ratio("measure/pitch4/threads:2", "measure/pitch4/threads:1", "pitches 4/2, 2 threads / 1 thread", false);
        ratio("control/independent-loop/threads:2", "control/independent-loop/threads:1",
              "control: a loop with no shared data, 2 threads / 1 thread", false);
        ratio("measure/pitch1/first", "measure/pitch1/threads:1", "pitches 1/1, a workspace's first / later", true);
        ratio("measure/pitch4/first", "measure/pitch4/threads:1", "pitches 4/2, a workspace's first / later", true);
        out << "\n";
    }

private:
    static std::string fixed3(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%6.3f", v);
        return buf;
    }

    struct Times {
        double wall = 0, cpu = 0;
    };
    std::map<std::string, Times> m_times;
};

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

void registerAll() {
    using benchmark::RegisterBenchmark;
    // The first measurement of the process comes first: the transform plans are new to it too.
    for (auto [Sp, Sp2] : {std::pair{1, 1}, std::pair{4, 2}})
        RegisterBenchmark(("measure/pitch" + std::to_string(Sp) + "/first").c_str(),
                          [=](benchmark::State& s) { measureFirst(s, Sp, Sp2); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    for (auto [Sp, Sp2] : {std::pair{1, 1}, std::pair{4, 2}})
        for (int threads : {1, 2})
            RegisterBenchmark(("measure/pitch" + std::to_string(Sp) + "/threads:" + std::to_string(threads)).c_str(),
                              [=](benchmark::State& s) { measureBoth(s, Sp, Sp2, threads); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("samples/precise/threads:1", measurePrecise)->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int threads : {1, 2})
        RegisterBenchmark(("control/independent-loop/threads:" + std::to_string(threads)).c_str(), control)
            ->Arg(threads)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#ifdef ZEPRIN_HAVE_OPENCV
    RegisterBenchmark("opencv/masked-two-templates", [](benchmark::State& s) { peer(s, 1); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("opencv/masked-two-templates-subsampled4", [](benchmark::State& s) { peer(s, 4); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
#endif
}

}  // namespace
}  // namespace zeprin::internal::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("cpu_model", zeprin::internal::bench::cpuModel());
    benchmark::AddCustomContext("frame", "2448 x 2048, templates 128 x 128 and 64 x 48, 15 % masked");
#ifdef ZEPRIN_HAVE_OPENCV
    benchmark::AddCustomContext("peer", "OpenCV " CV_VERSION " cv::matchTemplate TM_CCOEFF_NORMED, masked, 1 thread");
#else
    benchmark::AddCustomContext("peer", "none (OpenCV not found): no ratios to the peer");
#endif
    zeprin::internal::bench::registerAll();
    zeprin::internal::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
