// Speed of the template search, the symmetry method and the diagnostic tables, beside the
// peer an engineer would reach for: OpenCV's matchTemplate (TM_CCOEFF_NORMED with a
// one-channel mask) on the same inputs, single-threaded. Inputs are synthetic with a fixed
// seed. After the runs a summary prints every figure as a ratio to its peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/SearchWorkspace.h"
#include "formats/Messages.h"
#include "platform/TextCodec.h"
#include "record/ImageProc.h"

#ifdef ZEPRIN_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace zeprin::internal::bench {
namespace {

// The record's planes are stored column by column: pixel (x, y) sits at x * 600 + y. A column has
// room for 600 rows, so kImgH may equal kStride but not exceed it, or the bottom rows would run
// into the next column.
constexpr int kStride = 600;
constexpr int kImgW = 800, kImgH = 600;

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{64, 48}, {128, 128}, {256, 256}};

// This text becomes part of the benchmark names, and the summary builds the same names again to
// look the times up. A change of format on one side alone makes the ratio lines vanish without an
// error.
std::string sizeName(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

void setSize(BITMAPINFO*& bi, int w, int h) {
    // The header is allocated below as a byte array, so it is released as one too. A pointer
    // passed in must therefore be null or come from the same kind of allocation.
    delete[] reinterpret_cast<std::uint8_t*>(bi);
    // The trailing () zeroes the block, which leaves the header fields not set below at 0.
    auto* block = new std::uint8_t[sizeof(BITMAPINFO)]();
    bi = reinterpret_cast<BITMAPINFO*>(block);
    bi->bmiHeader.biSize = 40;
    bi->bmiHeader.biWidth = w;
    bi->bmiHeader.biHeight = h;
    bi->bmiHeader.biBitCount = 24;
}

// An 800 × 600 image of smooth colour texture (fixed seed) and a template cut from it at
// (301, 207), about 15 % of whose pixels are pure white in small blobs.
std::unique_ptr<CImageProc> makeRecord(Size t) {
    auto rec = std::make_unique<CImageProc>();
    setSize(rec->m_pbiImg, kImgW, kImgH);
    setSize(rec->m_pbiTp1, t.w, t.h);
    // The generator restarts from the same seed on each call, and the draws don't depend on the
    // template size. Two records made in one run thus hold the same image, and a benchmark and its
    // peer work on equal pixels. Changing the order of the draws changes the picture.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> noise(0, 255);
    // Three channels of grid nodes, 8 pixels apart. 800 / 8 = 100 cells need 101 nodes across and
    // 600 / 8 = 75 cells need 76 down, because the blend also reads the nodes at gx + 1 and gy +
    // 1.
    std::vector<int> coarse(3 * 101 * 76);
    for (int& v : coarse) v = noise(rng);
    for (int x = 0; x < kImgW; ++x)
        for (int y = 0; y < kImgH; ++y) {
            const int k = x * kStride + y;
            int c[3];
            for (int ch = 0; ch < 3; ++ch) {
                // Bilinear blend of an 8-pixel grid of random values, plus fine noise.
                const int gx = x / 8, gy = y / 8, fx = x % 8, fy = y % 8;
                auto at = [&](int i, int j) { return coarse[(ch * 101 + i) * 76 + j]; };
                // The four weights add up to 64, hence the division. With fx = 2 and fy = 4 they
                // are 24, 8, 24 and 8.
                const int v = (at(gx, gy) * (8 - fx) * (8 - fy) + at(gx + 1, gy) * fx * (8 - fy) +
                               at(gx, gy + 1) * (8 - fx) * fy + at(gx + 1, gy + 1) * fx * fy) / 64;
                // The fine noise spans -8 to 7. The upper limit is 254, not 255, so that no image
                // pixel is pure white: that value is kept for the blobs in the template.
                c[ch] = std::min(254, std::max(0, v + noise(rng) / 16 - 8));
            }
            rec->ImgB[k] = static_cast<std::int16_t>(c[0]);
            rec->ImgG[k] = static_cast<std::int16_t>(c[1]);
            rec->ImgR[k] = static_cast<std::int16_t>(c[2]);
            rec->ImgS[k] = static_cast<std::int16_t>(c[0] + c[1] + c[2]);
        }
    // Moves the cut left or up just far enough to stay inside the image. A 600 x 600 template
    // gives 301 - 101 = 200 and 207 - 207 = 0; the sizes up to 256 x 256 stay at (301, 207). The
    // template must not be larger than the image.
    const int atX = 301 - std::max(0, 301 + t.w - kImgW), atY = 207 - std::max(0, 207 + t.h - kImgH);
    for (int x = 0; x < t.w; ++x)
        for (int y = 0; y < t.h; ++y) {
            const int k = x * kStride + y;
            const int src = (atX + x) * kStride + atY + y;
            // Blobs are 5 pixels wide and 3 high. 7 and 3 share no factor with 20, so the
            // remainders spread evenly over the blocks and 3 of 20 come out white, the 15 %. Block
            // (0, 0) gives 0 and is white, block (1, 0) gives 7 and is not, block (0, 7) gives 21
            // % 20 = 1 and is.
            const bool white = ((x / 5) * 7 + (y / 3) * 3) % 20 < 3;
            rec->Tp1B[k] = white ? 255 : rec->ImgB[src];
            rec->Tp1G[k] = white ? 255 : rec->ImgG[src];
            rec->Tp1R[k] = white ? 255 : rec->ImgR[src];
            // A white pixel sums to 765, any other to at most 3 * 254 = 762, so this plane alone
            // tells the two apart. The mask made for OpenCV relies on that.
            rec->Tp1S[k] = static_cast<std::int16_t>(rec->Tp1B[k] + rec->Tp1G[k] + rec->Tp1R[k]);
        }
    return rec;
}

void useThreads(CImageProc& rec, int threads) { rec.searchWork().options.threads = threads; }

// ---------------------------------------------------------------------------------------
// (a) The whole image processing of the bundled samples at their pitches, tables included.

// Answers the record's file dialogs from a list, and keeps what it is told besides.
class BenchPrompts final : public Prompts {
public:
    // Taken from the front, one name per dialog. With the list empty, openFile gives no name
    // instead of waiting for a user.
    std::deque<std::string> files;
    // Whatever is left here counts as a failure in processSamples. Nothing clears it between
    // iterations, so a single message is enough.
    std::vector<std::string> messages;

    void message(const std::string& text) override {
        // The prompts that ask for a file the list already gives.
        if (text == msg::kChooseImage || text == msg::kChooseTemplate1 || text == msg::kChooseTemplate2) return;
        messages.push_back(text);
    }
    bool confirm(const std::string&) override { return true; }
    std::optional<std::string> openFile(const FileDialog&) override {
        if (files.empty()) return std::nullopt;
        std::string f = files.front();
        files.pop_front();
        return f;
    }
    std::optional<std::string> saveFile(const FileDialog&) override { return std::nullopt; }
    bool editParameters(ParameterTexts&) override { return true; }
};

void processSamples(benchmark::State& state) {
    const std::filesystem::path root = ZEPRIN_SOURCE_DIR;
    const std::filesystem::path diag = std::filesystem::temp_directory_path() / "zeprin-bench-tables";
    std::filesystem::create_directories(diag);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(root);  // the parameter file names the templates from here
    // Declared before the record, which keeps a bare pointer to it: locals are destroyed in
    // reverse order, so the prompts outlive the record.
    BenchPrompts prompts;
    auto rec = std::make_unique<CImageProc>();
    rec->m_pPrompts = &prompts;
    rec->m_bDiagOut = 1;
    rec->m_strDiagDir = diag.string();
    useThreads(*rec, static_cast<int>(state.range(0)));
    // Read once, outside the timed loop, so the figure covers the image processing and not the
    // parameter file. The name is relative to the source folder entered above.
    prompts.files.assign({"samples/zeprin-params.txt"});
    rec->ReadParameterFile();
    for (auto _ : state) {
        // The dialog answer is used up by each run and has to be given again. assign replaces the
        // list, so nothing left over reaches the next iteration.
        prompts.files.assign({"samples/image.bmp"});
        rec->ProcessImage();
        if (rec->m_nDispMode != 3 || !prompts.messages.empty()) state.SkipWithError("the samples were not measured");
    }
    // The current folder belongs to the whole process. It is put back so that the benchmarks that
    // follow, and relative paths in general, don't depend on whether this one ran.
    std::filesystem::current_path(old);
}

// ---------------------------------------------------------------------------------------
// (b), (c) The coarse pass at pitch 1 and 4; (d) the medium and fine passes.

void coarse(benchmark::State& state, Size t, int pitch, int threads, SumsMethod method = SumsMethod::Auto) {
    auto rec = makeRecord(t);
    rec->Sp = pitch;
    useThreads(*rec, threads);
    rec->searchWork().options.method = method;
    rec->CoarseMatch1();  // transform plans and buffers are made once, on the first pass
    for (auto _ : state) benchmark::DoNotOptimize(rec->CoarseMatch1());
    // Names the method the last pass really used. Under Auto this is the only sign of which one
    // was chosen, and so of which forced "method/" run to compare with.
    state.SetLabel(rec->searchWork().lastMethod() == SumsMethod::Fft ? "fft" : "direct");
}

void mediumFine(benchmark::State& state, Size t, int threads) {
    auto rec = makeRecord(t);
    useThreads(*rec, threads);
    // Run once and untimed, ahead of the two passes that follow it in the search. The loop then
    // times the medium and fine passes together, as one figure.
    rec->CoarseMatch1();
    for (auto _ : state) {
        rec->MediumMatch1();
        benchmark::DoNotOptimize(rec->FineMatch1());
    }
}

// ---------------------------------------------------------------------------------------
// (e) The symmetry method on a 600 × 600 template.

void symmetry(benchmark::State& state) {
    auto rec = makeRecord({600, 600});
    // Diagnostic output is off here, unlike in processSamples, so that the figure is the method's
    // alone.
    rec->m_bDiagOut = 0;
    for (auto _ : state) {
        rec->CalcTemplate1Offset();
        benchmark::DoNotOptimize(rec->Tx1);
    }
}

// ---------------------------------------------------------------------------------------
// (f) The coarse table of a pitch-1 measurement, and the same bytes written the way the C
// library's formatted output writes them (snprintf per label and cell, fputs).

// Both tables go to memory-backed storage where there is one (/dev/shm), so that the figures
// compare formatting and writing rather than the disk.
std::string tableFolder() {
    const std::filesystem::path shm = "/dev/shm";
    const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    return (base / "zeprin-bench-tables").string();
}

// Holds one finished coarse pass for both table benchmarks, so they format the same scores. At
// pitch 1 a 128 x 128 template in the 800 x 600 image gives 673 x 473 = 318329 cells.
struct TableFixture {
    std::unique_ptr<CImageProc> rec;
    std::string dir;
    TableFixture() : rec(makeRecord({128, 128})) {
        rec->Sp = 1;
        rec->CoarseMatch1();
        dir = tableFolder();
        std::filesystem::create_directories(dir);
        rec->m_strDiagDir = dir;
    }
};

TableFixture& tableFixture() {
    // Built on the first call, which both callers make before their timed loop. A run whose filter
    // leaves the table benchmarks out never pays for the search.
    static TableFixture f;
    return f;
}

bool writeCoarseWithPrintf(const CImageProc& rec, const std::string& path) {
    // Binary mode keeps the "\r\n" written below as it is on any platform; the result is later
    // compared byte for byte.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    char line[64];
    static const std::string title = *utf8ToCp932("テンプレート１粗マッチング") + "\r\n";
    std::fputs(title.c_str(), f);
    const int Sp = rec.Sp;
    // The best position is held in pitch steps, and times Sp it becomes pixels: step 75 at pitch 4
    // is pixel 300.
    std::snprintf(line, sizeof line, "Mxmax1=\t%d\tMymax1=\t%d\r\n", rec.Mxmax1 * Sp, rec.Mymax1 * Sp);
    std::fputs(line, f);
    // The last offset at which the template still fits, in steps. The loops include it, so there
    // are NX + 1 columns and NY + 1 rows.
    const int NX = (rec.ImageWidth() - rec.Template1Width()) / Sp;
    const int NY = (rec.ImageHeight() - rec.Template1Height()) / Sp;
    std::fputs("\t", f);
    for (int i = 0; i <= NX; ++i) {
        std::snprintf(line, sizeof line, "%d\t", i * Sp);
        std::fputs(line, f);
    }
    std::fputs("\r\n", f);
    for (int j = 0; j <= NY; ++j) {
        std::snprintf(line, sizeof line, "%d\t", j * Sp);
        std::fputs(line, f);
        for (int i = 0; i <= NX; ++i) {
            // The scores are indexed by step, not by pixel, with the same 600 stride as the
            // planes; only the labels are multiplied by Sp.
            std::snprintf(line, sizeof line, "%e\t", rec.M1[i * kStride + j]);
            std::fputs(line, f);
        }
        std::fputs("\r\n", f);
    }
    // Buffered text may reach the file only here, so a full disk can show up first in this result.
    return std::fclose(f) == 0;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void tableOurs(benchmark::State& state) {
    auto& f = tableFixture();
    for (auto _ : state)
        if (!f.rec->WriteOut1_1()) state.SkipWithError("OUT1_1.txt not written");
    // The size is read back after the loop, outside the timing, and turns the time into a rate in
    // bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(slurp(f.dir + "/OUT1_1.txt").size()));
}

void tablePrintf(benchmark::State& state) {
    auto& f = tableFixture();
    const std::string path = f.dir + "/printf.txt";
    for (auto _ : state)
        if (!writeCoarseWithPrintf(*f.rec, path)) state.SkipWithError("printf.txt not written");
    // Writes the other table afresh, so the comparison doesn't need tableOurs to have run first.
    // If the bytes differ the run is marked as an error, and the summary then prints no ratio for
    // it.
    f.rec->WriteOut1_1();
    if (slurp(path) != slurp(f.dir + "/OUT1_1.txt")) state.SkipWithError("the two tables differ");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(slurp(path).size()));
}

// ---------------------------------------------------------------------------------------
// The peer: cv::matchTemplate, TM_CCOEFF_NORMED, a one-channel mask of the counted pixels.

#ifdef ZEPRIN_HAVE_OPENCV
struct CvPair {
    cv::Mat image, templ, mask;
};

// The record's planes as OpenCV images; step 4 takes every fourth pixel of both, the pair that
// the pitch-4 coarse pass works on.
CvPair cvPair(const CImageProc& rec, Size t, int step) {
    // Rounded up, because pixel 0 is taken as well: at step 4 the image becomes 200 x 150 and a 64
    // x 48 template 16 x 12. The last index, (iw - 1) * step, stays inside the picture.
    const int iw = (kImgW + step - 1) / step, ih = (kImgH + step - 1) / step;
    const int tw = (t.w + step - 1) / step, th = (t.h + step - 1) / step;
    CvPair p{cv::Mat(ih, iw, CV_8UC3), cv::Mat(th, tw, CV_8UC3), cv::Mat(th, tw, CV_8UC1)};
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x) {
            // The record runs down columns while OpenCV addresses by row and then column, hence
            // (y, x) on one side and x * stride on the other.
            const int k = x * step * kStride + y * step;
            p.image.at<cv::Vec3b>(y, x) = cv::Vec3b(rec.ImgB[k], rec.ImgG[k], rec.ImgR[k]);
        }
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            const int k = x * step * kStride + y * step;
            p.templ.at<cv::Vec3b>(y, x) = cv::Vec3b(rec.Tp1B[k], rec.Tp1G[k], rec.Tp1R[k]);
            // 0 takes a pixel out of the match. These are the white ones, whose sum is 765.
            p.mask.at<std::uint8_t>(y, x) = rec.Tp1S[k] >= 765 ? 0 : 255;
        }
    return p;
}

void peer(benchmark::State& state, Size t, int step) {
    // Applies to OpenCV as a whole, not just to this benchmark.
    cv::setNumThreads(1);
    auto rec = makeRecord(t);
    const CvPair p = cvPair(*rec, t, step);
    cv::Mat result;
    for (auto _ : state) {
        cv::matchTemplate(p.image, p.templ, result, cv::TM_CCOEFF_NORMED, p.mask);
        benchmark::DoNotOptimize(result.data);
    }
}
#endif

// ---------------------------------------------------------------------------------------
// Control: a loop with no shared data, split over one or two threads. Its ratio tells how much
// of a second core the machine gave during the run (other programs may be using it).

void spin(long n, double* out) {
    // Summed in a local and stored once at the end, so two threads don't write to neighbouring
    // memory while they loop.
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
            // Both cases do the same total work, here as two halves of 20000000. A fully free
            // second core brings the ratio near 0.5, a busy one nearer 1. join must come before b
            // is read.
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
            // A plain run is stored only if the name has no entry yet, while a median overwrites.
            // With repetitions the first run is held until the median arrives; without them it
            // stays.
            if (median || (r.run_type == Run::RT_Iteration && !m_times.count(r.run_name.function_name)))
                m_times[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        out << "\nRatios of medians, below 1 means ZEPRIN is faster. Wall time, and CPU time of the\n"
               "calling thread where both sides run on one thread (steadier on a busy machine):\n";
        auto ratio = [&](const std::string& ours, const std::string& theirs, const std::string& what) {
            // Prints nothing if either side is missing: filtered out, ended in an error, or built
            // without OpenCV.
            if (!m_times.count(ours) || !m_times.count(theirs)) return;
            const Times a = m_times.at(ours), b = m_times.at(theirs);
            // CPU time covers the calling thread only. With two threads it would leave out the
            // other one's work and flatter the ratio, so just the wall time is shown.
            const bool oneThread = ours.find("threads:2") == std::string::npos;
            out << "  " << what << std::string(what.size() < 72 ? 72 - what.size() : 1, ' ') << "wall "
                << fixed3(a.wall / b.wall);
            if (oneThread) out << "   cpu " << fixed3(a.cpu / b.cpu);
            out << "\n";
        };
        for (Size s : kSizes) {
            const std::string n = sizeName(s);
            ratio("coarse/pitch1/" + n + "/threads:1", "opencv/masked/" + n,
                  "(b) coarse pitch 1, " + n + ", 1 thread / OpenCV");
            ratio("coarse/pitch1/" + n + "/threads:2", "opencv/masked/" + n,
                  "(b) coarse pitch 1, " + n + ", 2 threads / OpenCV");
            ratio("coarse/pitch1/" + n + "/threads:2", "coarse/pitch1/" + n + "/threads:1",
                  "(b) coarse pitch 1, " + n + ", 2 threads / 1 thread");
        }
        for (Size s : kSizes) {
            const std::string n = sizeName(s);
            ratio("coarse/pitch4/" + n + "/threads:1", "opencv/masked-subsampled4/" + n,
                  "(c) coarse pitch 4, " + n + ", 1 thread / OpenCV on the 4x-subsampled pair");
            ratio("coarse/pitch4/" + n + "/threads:2", "opencv/masked-subsampled4/" + n,
                  "(c) coarse pitch 4, " + n + ", 2 threads / OpenCV on the 4x-subsampled pair");
        }
        ratio("table/coarse-pitch1/zeprin", "table/coarse-pitch1/snprintf",
              "(f) pitch-1 coarse table / snprintf + fputs, same bytes");
        ratio("control/independent-loop/threads:2", "control/independent-loop/threads:1",
              "control: a loop with no shared data, 2 threads / 1 thread");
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
    // Arg is what processSamples reads as its thread count; the "threads:1" in the name is only
    // text. The two have to be kept in step by hand.
    RegisterBenchmark("samples/process-image/threads:1", processSamples)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("samples/process-image/threads:2", processSamples)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int pitch : {1, 4})
        for (Size s : kSizes) {
            for (int threads : {1, 2})
                RegisterBenchmark(("coarse/pitch" + std::to_string(pitch) + "/" + sizeName(s) + "/threads:" +
                                   std::to_string(threads)).c_str(),
                                  [=](benchmark::State& st) { coarse(st, s, pitch, threads); })
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            // Each method forced, single-threaded: shows what the automatic choice weighs.
            for (SumsMethod m : {SumsMethod::Direct, SumsMethod::Fft})
                RegisterBenchmark(("method/pitch" + std::to_string(pitch) + "/" + sizeName(s) +
                                   (m == SumsMethod::Fft ? "/fft" : "/direct")).c_str(),
                                  [=](benchmark::State& st) { coarse(st, s, pitch, 1, m); })
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
#ifdef ZEPRIN_HAVE_OPENCV
            // The pitch doubles as the peer's sampling step, so each coarse pass has an OpenCV run
            // on the same pixels. The summary looks up both of these prefixes.
            RegisterBenchmark(((pitch == 1 ? "opencv/masked/" : "opencv/masked-subsampled4/") + sizeName(s)).c_str(),
                              [=](benchmark::State& st) { peer(st, s, pitch); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#endif
        }
    // The large template is as high as the image, which leaves offsets in x only, 0 to 200.
    for (Size s : {Size{128, 128}, Size{600, 600}})
        for (int threads : {1, 2})
            RegisterBenchmark(("medium+fine/" + sizeName(s) + "/threads:" + std::to_string(threads)).c_str(),
                              [=](benchmark::State& st) { mediumFine(st, s, threads); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("control/independent-loop/threads:1", control)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("control/independent-loop/threads:2", control)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("symmetry/600x600", symmetry)->UseRealTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("table/coarse-pitch1/zeprin", tableOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("table/coarse-pitch1/snprintf", tablePrintf)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace zeprin::internal::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken its own flags out of argv, so what remains is a mistyped
    // option. Stopping here avoids a long run with the wrong settings.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("cpu_model", zeprin::internal::bench::cpuModel());
    benchmark::AddCustomContext("tables_written_to", zeprin::internal::bench::tableFolder());
    benchmark::AddCustomContext("simd", zeprin::internal::simdName(zeprin::internal::SimdLevel::Auto));
#ifdef ZEPRIN_HAVE_OPENCV
    benchmark::AddCustomContext("peer", "OpenCV " CV_VERSION " cv::matchTemplate TM_CCOEFF_NORMED, masked, 1 thread");
#else
    benchmark::AddCustomContext("peer", "none (OpenCV not found): no ratios to the peer");
#endif
    zeprin::internal::bench::registerAll();
    // Takes the place of the default console output; its Finalize prints the ratios once the runs
    // are over. The context lines above must be added before that, as they are printed ahead of
    // the first result.
    zeprin::internal::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
