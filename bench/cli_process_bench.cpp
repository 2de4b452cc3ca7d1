// The command line's cost as a production script pays it: one whole zeprin-cli process per
// picture (start-up, libraries, reading, measuring, exit), against the same measurement made
// in-process through the library. Both are processor time (user + system, every thread), so
// the comparison does not depend on the machine's load. The peak resident memory of the
// process is reported too.
//
// Target: the process costs at most 2 × the in-process measurement + 10 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zeprin/zeprin.h"

extern char** environ;

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }
double cpuOf(const rusage& u) { return seconds(u.ru_utime) + seconds(u.ru_stime); }

std::vector<double> processCpu, processPeakMb, apiCpu;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void CliProcess(benchmark::State& state) {
    std::vector<std::string> args = {ZEPRIN_CLI_PATH, "measure", "--params", "samples/zeprin-params.txt",
                                     "samples/image.bmp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("zeprin-cli could not be started");
            break;
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("zeprin-cli failed");
            break;
        }
        state.SetIterationTime(cpuOf(usage));
        processCpu.push_back(cpuOf(usage));
        processPeakMb.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["peak_MB"] = median(processPeakMb);
}

void ApiInProcess(benchmark::State& state) {
    const zeprin::ParameterFile file = zeprin::readParameterFile("samples/zeprin-params.txt");
    const zeprin::Image image = zeprin::Image::load("samples/image.bmp");
    const zeprin::Image t1 = zeprin::Image::load(file.template1), t2 = zeprin::Image::load(file.template2);
    zeprin::Workspace ws;
    for (auto _ : state) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        benchmark::DoNotOptimize(ws.measure(image, t1, t2, file.parameters));
        ::getrusage(RUSAGE_SELF, &after);
        const double cpu = cpuOf(after) - cpuOf(before);
        state.SetIterationTime(cpu);
        apiCpu.push_back(cpu);
    }
}

// A workspace's first measurement: its buffers and transform plans made on the way, as a fresh
// process makes them.
void ApiFirstMeasurement(benchmark::State& state) {
    const zeprin::ParameterFile file = zeprin::readParameterFile("samples/zeprin-params.txt");
    const zeprin::Image image = zeprin::Image::load("samples/image.bmp");
    const zeprin::Image t1 = zeprin::Image::load(file.template1), t2 = zeprin::Image::load(file.template2);
    for (auto _ : state) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        {
            zeprin::Workspace ws;
            benchmark::DoNotOptimize(ws.measure(image, t1, t2, file.parameters));
        }
        ::getrusage(RUSAGE_SELF, &after);
        state.SetIterationTime(cpuOf(after) - cpuOf(before));
    }
}

}  // namespace

BENCHMARK(ApiFirstMeasurement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(CliProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(ApiInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

int main(int argc, char** argv) {
    if (::chdir(ZEPRIN_SOURCE_DIR) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double process = median(processCpu), api = median(apiCpu);
    const double limit = 2 * api + 0.010;
    std::printf("\nmedian processor time: zeprin-cli measure %.1f ms (peak %.1f MB), in-process %.1f ms\n",
                process * 1e3, median(processPeakMb), api * 1e3);
    std::printf("target: process <= 2 x in-process + 10 ms = %.1f ms: %s\n", limit * 1e3,
                process <= limit ? "met" : "NOT MET");
    return 0;
}
