// One measurement through the C++ API, timed on the pictures that bench/python_bench.py times
// through the Python module, so that the script can give the module's cost per call as a ratio.
// The pictures are those it writes: SCENE_image.bmp, SCENE_t1.bmp, SCENE_t2.bmp in a folder.
//
//   zeprin_python_overhead_bench FOLDER SCENE... [--benchmark_... flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "zeprin/zeprin.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: zeprin_python_overhead_bench FOLDER SCENE...\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string scene = argv[i];
        const std::string base = folder + "/" + scene;
        zeprin::Image image = zeprin::Image::load(base + "_image.bmp");
        zeprin::Image t1 = zeprin::Image::load(base + "_t1.bmp");
        zeprin::Image t2 = zeprin::Image::load(base + "_t2.bmp");
        zeprin::Workspace offsets;
        zeprin::Parameters p;
        const zeprin::TemplateOffset o1 = offsets.templateOffset(t1, 1), o2 = offsets.templateOffset(t2, 2);
        p.Tx1 = o1.Tx, p.Ty1 = o1.Ty, p.Tx2 = o2.Tx, p.Ty2 = o2.Ty;
        // One thread, as the script measures: the call's own cost, not the engine's scaling.
        benchmark::RegisterBenchmark(("measure/" + scene).c_str(), [=](benchmark::State& state) {
            zeprin::Workspace ws;
            zeprin::MeasureOptions options;
            options.threads = 1;
            for (auto _ : state) benchmark::DoNotOptimize(ws.measure(image, t1, t2, p, options));
        })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
