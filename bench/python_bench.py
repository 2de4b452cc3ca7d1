"""The Python module's costs, as ratios.

1. Per call: one measurement through zeprin.measure (NumPy arrays in, a Measurement out)
   against the same measurement through the C++ API (zeprin_python_overhead_bench, Google
   Benchmark), on a tiny scene where the call's own cost shows and on the samples.
2. Throughput: zeprin.dask.measure_many over a batch of frame files with 1 and 2 worker
   processes on a local cluster, against a plain loop of zeprin.measure over the same files.

    python3 bench/python_bench.py CPP_BENCH [--frames N] [--size WxH]

Run by scripts/bench-python.sh, which builds the module and CPP_BENCH first.
"""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import timeit
import warnings
from pathlib import Path

import numpy as np

import zeprin
import zeprin.dask

ROOT = Path(__file__).resolve().parents[1]


def write_bmp(path, bgr):
    h, w = bgr.shape[:2]
    stride = (w * 3 + 3) & ~3
    rows = np.zeros((h, stride), np.uint8)
    rows[:, : w * 3] = bgr[::-1].reshape(h, w * 3)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, rows.size, 2835, 2835, 0, 0)
    Path(path).write_bytes(struct.pack("<2sIHHI", b"BM", 54 + rows.size, 0, 0, 54) + info + rows.tobytes())
    return str(path)


def texture(rng, h, w):
    """Smooth colour texture with grain, no pure white: templates cut from it are found."""
    grid = rng.integers(0, 255, (h // 8 + 2, w // 8 + 2, 3)).astype(np.float64)
    ys, xs = np.arange(h) / 8, np.arange(w) / 8
    y0, x0 = ys.astype(int), xs.astype(int)
    fy, fx = (ys - y0)[:, None, None], (xs - x0)[None, :, None]
    smooth = (grid[y0][:, x0] * (1 - fy) * (1 - fx) + grid[y0 + 1][:, x0] * fy * (1 - fx)
              + grid[y0][:, x0 + 1] * (1 - fy) * fx + grid[y0 + 1][:, x0 + 1] * fy * fx)
    return np.clip(smooth + rng.integers(-8, 8, smooth.shape), 0, 254).astype(np.uint8)


def scene(rng, h, w, t1, t2):
    """An image and two templates cut from it, some of their pixels white (left out)."""
    image = texture(rng, h, w)
    templates = []
    for (th, tw), (y, x) in zip((t1, t2), ((h // 5, w // 6), (h // 2, w // 2))):
        t = image[y:y + th, x:x + tw].copy()
        t[(np.add.outer(np.arange(th) // 3 * 3, np.arange(tw) // 5 * 7) % 20) < 3] = 255
        templates.append(t)
    return image, templates[0], templates[1]


def per_call(fn, seconds_per_repeat=0.5, repeats=7):
    """Seconds per call, the least of repeats of about seconds_per_repeat each: the machine's
    other work only ever adds time."""
    timer = timeit.Timer(fn)
    n, _ = timer.autorange()
    n = max(1, int(n * seconds_per_repeat / 0.2))
    return min(t / n for t in timer.repeat(repeats, n))


def overhead(cpp_bench, folder):
    rng = np.random.default_rng(20240611)
    scenes = {"tiny": scene(rng, 48, 64, (12, 12), (8, 10)),
              "samples": tuple(zeprin.load(ROOT / "samples" / f) for f in ("image.bmp", "template1.bmp",
                                                                          "template2.bmp"))}
    for name, pictures in scenes.items():
        for suffix, picture in zip(("image", "t1", "t2"), pictures):
            write_bmp(folder / f"{name}_{suffix}.bmp", picture)
    run = subprocess.run([cpp_bench, str(folder), *scenes, "--benchmark_format=json", "--benchmark_repetitions=7",
                          "--benchmark_min_time=0.5"], check=True, capture_output=True, text=True)
    cpp = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b["run_type"] == "iteration":
            name = b["run_name"].split("/", 1)[1]
            cpp[name] = min(cpp.get(name, 1.0), b["real_time"] * 1e-6)

    print("Per call, one thread (least of 7 runs of 0.5 s):")
    print(f"  {'scene':<9} {'C++ API':>10} {'arrays':>10} {'ratio':>6} {'converted':>10} {'ratio':>6}")
    for name, (image, t1, t2) in scenes.items():
        tx1, ty1, tx2, ty2 = zeprin.offsets(t1, t2)
        params = {"Tx1": tx1, "Ty1": ty1, "Tx2": tx2, "Ty2": ty2}
        arrays = per_call(lambda: zeprin.measure(image, t1, t2, params=params, threads=1))
        converted = [zeprin._core.image(p) for p in (image, t1, t2)]
        images = per_call(lambda: zeprin.measure(*converted, params=params, threads=1))
        c = cpp[name]
        print(f"  {name:<9} {c * 1e6:>8.1f}µs {arrays * 1e6:>8.1f}µs {arrays / c:>6.2f} "
              f"{images * 1e6:>8.1f}µs {images / c:>6.2f}")
    print("  (arrays: NumPy arrays converted on each call; converted: pictures converted once)")


def throughput(folder, frames, size):
    from dask.distributed import Client

    w, h = size
    rng = np.random.default_rng(7)
    image, t1, t2 = scene(rng, h, w, (96, 96), (48, 64))
    paths = []
    for k in range(frames):
        shifted = np.roll(image, (int(rng.integers(-20, 20)), int(rng.integers(-20, 20))), axis=(0, 1))
        paths.append(write_bmp(folder / f"frame{k:03}.bmp", shifted))
    t1p, t2p = write_bmp(folder / "mark1.bmp", t1), write_bmp(folder / "mark2.bmp", t2)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a texture's mirror axes are no concern here
        params = dict(zip(("Tx1", "Ty1", "Tx2", "Ty2"), zeprin.offsets(t1p, t2p)))

    def loop(threads):
        start = time.perf_counter()
        results = []
        for p in paths:
            results.append({"image": p, **zeprin.measure(p, t1p, t2p, params=params, threads=threads).as_dict()})
        return time.perf_counter() - start, results

    loop(1)  # files into the page cache, workspaces made
    runs = {"loop, 1 thread per measurement": min(loop(1)[0] for _ in range(3))}
    loop_results = loop(1)[1]
    runs["loop, 2 threads per measurement"] = min(loop(2)[0] for _ in range(3))
    clusters = [(1, "", zeprin.dask.local_cluster), (2, "", zeprin.dask.local_cluster)]
    for workers, note, make in clusters:
        start = time.perf_counter()
        with make(workers) as cluster, Client(cluster) as client:
            started = time.perf_counter() - start
            zeprin.dask.measure_many(paths[:workers * 2], t1p, t2p, params=params, client=client)  # warm
            best = None
            for _ in range(3):
                start = time.perf_counter()
                results = zeprin.dask.measure_many(paths, t1p, t2p, params=params, client=client)
                best = min(best or 1e9, time.perf_counter() - start)
            assert results == loop_results, "the cluster's results differ from the loop's"
        name = f"measure_many, {workers} worker{'s' if workers > 1 else ''}{note}"
        runs[name] = best
        runs[f"  (cluster start: {name})"] = started

    base = runs["loop, 1 thread per measurement"]
    print(f"\nThroughput: {frames} frames of {w} × {h}, templates 96 × 96 and 64 × 48, pitches 4/2 (best of 3):")
    for name, seconds in runs.items():
        if name.startswith("  "):
            print(f"  {name.strip():<66} {seconds:>6.2f} s")
        else:
            print(f"  {name:<52} {frames / seconds:>6.1f} images/s  ×{base / seconds:.2f} the loop")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cpp_bench", help="zeprin_python_overhead_bench")
    parser.add_argument("--frames", type=int, default=40)
    parser.add_argument("--size", default="1224x1024", help="frame size WxH")
    args = parser.parse_args()
    # The environment as it comes: the library keeps its working memory between calls, with
    # or without allocator variables.
    print(f"CPU: {os.cpu_count()} logical; Python {sys.version.split()[0]}, zeprin {zeprin.__version__}")
    with tempfile.TemporaryDirectory(prefix="zeprin-bench-") as tmp:
        folder = Path(tmp)
        overhead(args.cpp_bench, folder)
        throughput(folder, args.frames, tuple(int(v) for v in args.size.split("x")))


if __name__ == "__main__":
    main()
