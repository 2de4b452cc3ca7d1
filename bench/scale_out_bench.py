"""What scale-out costs, with two builds of the Python module side by side in one run (an
earlier one, "before", and this one, "after"), each in fresh processes with the environment as
it comes (no allocator variables):

1. Per call, one thread: the samples (800 x 600) and a 1224 x 1024 colour frame, each
   measured from its bitmap file (the path) and from a NumPy array, after 5 warm-up calls;
   processor time and page faults per call.
2. Throughput: zeprin.dask.measure_many over a batch of frame files (the samples' 800 x 600
   picture moved about) on a local cluster of 2 worker processes (zeprin.dask.local_cluster)
   against a plain loop of zeprin.measure over the same files, in the standard and the
   precise mode (best of 3), with the processor time both took.
3. A 16384 x 16384 colour frame (a 24-bit bitmap of 805 MB): the peak resident memory of the
   measurement (above what its process held before, the interpreter and the modules), read
   and measured whole, and with 1024 x 1024 search windows (the file measured); and the time
   until a wrong template path is refused with that frame as the image.

    python3 bench/scale_out_bench.py BEFORE_PYTHONPATH AFTER_PYTHONPATH [--frames N] [--skip-big]

Run by scripts/bench-scale-out.sh, which builds both.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Run in a child process with one build's module on its path: prints one JSON object.
CHILD = r'''
import json, os, resource, sys, time, warnings
import numpy as np
sys.path.insert(0, os.environ["ZEPRIN_BENCH_DIR"])
import python_bench as pb
import zeprin

def faults():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_minflt, time.process_time()

def per_call(folder):
    out = {}
    samples = os.path.join(os.environ["ZEPRIN_BENCH_DIR"], "..", "samples")
    scenes = {"samples": [os.path.join(samples, f) for f in ("image.bmp", "template1.bmp", "template2.bmp")],
              "frame": [str(folder / f) for f in ("frame.bmp", "mark1.bmp", "mark2.bmp")]}
    for scene, (image, t1, t2) in scenes.items():
        params = dict(zip(("Tx1", "Ty1", "Tx2", "Ty2"), zeprin.offsets(t1, t2)))
        T1, T2 = zeprin._core.image(t1, 1), zeprin._core.image(t2, 2)
        for name, source in (("path", image), ("array", zeprin.load(image))):
            for _ in range(5):
                zeprin.measure(source, T1, T2, params=params, threads=1)
            n = 40
            f0, c0 = faults()
            for _ in range(n):
                zeprin.measure(source, T1, T2, params=params, threads=1)
            f1, c1 = faults()
            out[f"{scene} {name}"] = {"ms": (c1 - c0) / n * 1e3, "faults": (f1 - f0) / n}
    return out

def row(p, t1, t2, params, precise):
    try:
        return {"image": p, **zeprin.measure(p, t1, t2, params=params, precise=precise, threads=1).as_dict()}
    except zeprin.Error as e:
        return {"image": p, "error": str(e)}

def throughput(folder, precise):
    import zeprin.dask
    from dask.distributed import Client
    paths = sorted(str(p) for p in folder.glob("line[0-9]*.bmp"))
    t1, t2 = str(folder / "line_mark1.bmp"), str(folder / "line_mark2.bmp")
    params = dict(zip(("Tx1", "Ty1", "Tx2", "Ty2"), zeprin.offsets(t1, t2, precise=precise)))
    def loop():
        start, cpu0 = time.perf_counter(), time.process_time()
        rows = [row(p, t1, t2, params, precise) for p in paths]
        return time.perf_counter() - start, time.process_time() - cpu0, rows
    loop()
    best_loop, loop_cpu, rows = min(loop() for _ in range(3))
    cpu = lambda: time.process_time()
    with zeprin.dask.local_cluster(2) as cluster, Client(cluster) as client:
        zeprin.dask.measure_many(paths[:4], t1, t2, params=params, precise=precise, client=client)
        best, best_cpu = 1e9, 0.0
        for _ in range(3):
            before = sum(client.run(cpu).values()) + cpu()
            start = time.perf_counter()
            got = zeprin.dask.measure_many(paths, t1, t2, params=params, precise=precise, client=client)
            seconds = time.perf_counter() - start
            if seconds < best:
                best, best_cpu = seconds, sum(client.run(cpu).values()) + cpu() - before
    return {"loop": best_loop, "loop_cpu": loop_cpu, "dask": best, "dask_cpu": best_cpu, "same": got == rows,
            "errors": sum("error" in r for r in rows)}

def big(folder, windows, wrong_template):
    frame = str(folder / "big.bmp")
    t1, t2 = str(folder / "big1.bmp"), str(folder / "big2.bmp")
    params = {"Tx1": 63.5, "Ty1": 64.25, "Tx2": 31.75, "Ty2": 23.5}
    kw = dict(roi1=(5001 - 449, 4003 - 447, 1024, 1024), roi2=(11702 - 449, 12501 - 447, 1024, 1024)) if windows else {}
    baseline = status_mb("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak from here on
    start = time.perf_counter()
    try:
        m = zeprin.measure(frame, str(folder / "missing.bmp") if wrong_template else t1, t2, params=params, **kw)
        result = [m.Mxmax1_3, m.Mymax1_3, m.Mxmax2_3, m.Mymax2_3]
    except zeprin.Error as e:
        result = str(e)
    seconds = time.perf_counter() - start
    return {"seconds": seconds, "peak_mb": status_mb("VmHWM") - baseline, "result": result}

def status_mb(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024

what, folder = sys.argv[1], __import__("pathlib").Path(sys.argv[2])
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    if what == "per_call":
        out = per_call(folder)
    elif what.startswith("dask"):
        out = throughput(folder, what == "dask_precise")
    else:
        out = big(folder, what == "big_windows", what == "big_wrong")
print(json.dumps(out))
'''


def child(pythonpath, what, folder):
    env = {k: v for k, v in os.environ.items() if not k.startswith("MALLOC_")}
    env.update(PYTHONPATH=pythonpath, ZEPRIN_BENCH_DIR=str(HERE))
    run = subprocess.run([sys.executable, "-c", CHILD, what, str(folder)], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"{what} with {pythonpath} failed:\n{run.stderr}")
    return json.loads(run.stdout.strip().splitlines()[-1])


def write_frames(folder, frames):
    """A 1224 x 1024 textured frame and its marks (python_bench's scene) for the cost per call;
    for the throughput, frames of the samples' 800 x 600 picture moved by up to 20 pixels (a
    station's frames, on which the precise mode finds its marks), with the samples' templates."""
    import numpy as np
    import python_bench as pb
    import zeprin

    rng = np.random.default_rng(7)
    image, t1, t2 = pb.scene(rng, 1024, 1224, (96, 96), (48, 64))
    pb.write_bmp(folder / "frame.bmp", image)
    pb.write_bmp(folder / "mark1.bmp", t1)
    pb.write_bmp(folder / "mark2.bmp", t2)
    samples = HERE.parent / "samples"
    image = zeprin.load(samples / "image.bmp")
    for k in range(frames):
        shifted = np.roll(image, (int(rng.integers(-20, 20)), int(rng.integers(-20, 20))), axis=(0, 1))
        pb.write_bmp(folder / f"line{k:03}.bmp", shifted)
    for n in (1, 2):
        pb.write_bmp(folder / f"line_mark{n}.bmp", zeprin.load(samples / f"template{n}.bmp"))


def write_big(folder):
    """The grey texture of zeprin_big_frame, in colour: B the texture, G and R turned from it."""
    import numpy as np

    side = 16384

    def hash32(x):
        x = x.astype(np.uint32)
        x ^= x >> 16
        x *= np.uint32(0x7FEB352D)
        x ^= x >> 15
        x *= np.uint32(0x846CA68B)
        x ^= x >> 16
        return x

    def texture(xs, ys):
        gx, gy, fx, fy = xs // 8, ys // 8, xs % 8, ys % 8
        g = lambda i, j: (hash32(i * 40013 + j * 7 + 1) & 255).astype(np.int64)
        v = (g(gx, gy) * (8 - fx) * (8 - fy) + g(gx + 1, gy) * fx * (8 - fy) + g(gx, gy + 1) * (8 - fx) * fy
             + g(gx + 1, gy + 1) * fx * fy) // 64
        grain = (hash32(ys.astype(np.uint64) * 16411 + xs.astype(np.uint64)) & 15).astype(np.int64)
        return np.clip(v + grain - 8, 0, 254).astype(np.uint8)

    def bgr(grey):
        return np.stack([grey, (grey // 2 + 60).astype(np.uint8), (250 - grey // 3).astype(np.uint8)], axis=-1)

    def write(path, w, h, rows):
        import struct

        stride = (w * 3 + 3) & ~3
        with open(path, "wb") as f:
            f.write(struct.pack("<2sIHHI", b"BM", 54 + stride * h, 0, 0, 54))
            f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
            pad = bytes(stride - 3 * w)
            for y0 in range(0, h, 256):  # bottom-up: plane row y first
                block = rows(y0, min(h, y0 + 256))
                for r in block:
                    f.write(r.tobytes() + pad)

    xs = np.arange(side, dtype=np.int64)
    write(folder / "big.bmp", side, side,
          lambda y0, y1: bgr(texture(xs[None, :], np.arange(y0, y1, dtype=np.int64)[:, None])))
    for name, (w, h, x0, yb) in (("big1.bmp", (128, 128, 5001, 4003)), ("big2.bmp", (64, 48, 11702, 12501))):
        tx, ty = np.arange(w, dtype=np.int64)[None, :], np.arange(h, dtype=np.int64)[:, None]
        white = ((tx // 5) * 7 + (ty // 3) * 3) % 20 < 3
        grey = texture(tx + x0, ty + yb)
        pixels = bgr(grey)
        pixels[white] = 255
        write(folder / name, w, h, lambda a, b: pixels[a:b])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before", help="PYTHONPATH of the earlier build's module")
    parser.add_argument("after", help="PYTHONPATH of this build's module")
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--skip-big", action="store_true", help="leave out the 16384 x 16384 frame")
    args = parser.parse_args()
    sys.path[:0] = [str(HERE), args.after]  # python_bench (the scenes it writes) imports zeprin
    builds = {"before": args.before, "after": args.after}
    with tempfile.TemporaryDirectory(prefix="zeprin-scale-out-") as tmp:
        folder = Path(tmp)
        write_frames(folder, args.frames)
        print(f"CPU: {os.cpu_count()} logical; Python {sys.version.split()[0]}; no MALLOC_* variables")
        print("\n1. Per call, one thread, processor time and page faults (after 5 calls):")
        for name, path in builds.items():
            r = child(path, "per_call", folder)
            for scene, label in (("samples", "samples 800 x 600"), ("frame", "frame 1224 x 1024")):
                p, a = r[f"{scene} path"], r[f"{scene} array"]
                print(f"  {name:<7} {label}: path {p['ms']:6.2f} ms {p['faults']:6.0f} faults   "
                      f"array {a['ms']:6.2f} ms {a['faults']:6.0f} faults   path/array {p['ms'] / a['ms']:.2f}")
        print(f"\n2. {args.frames} frames of 800 x 600: measure_many on 2 workers against a loop (best of 3;\n"
              "   processor time of the workers and this process over the loop's):")
        for mode in ("dask", "dask_precise"):
            for name, path in builds.items():
                r = child(path, mode, folder)
                label = "precise " if mode == "dask_precise" else "standard"
                notes = ("" if r["same"] else "   RESULTS DIFFER") + (f"   ({r['errors']} error rows)" if r["errors"] else "")
                print(f"  {label} {name:<7} loop {r['loop']:6.2f} s   2 workers {r['dask']:6.2f} s   "
                      f"×{r['loop'] / r['dask']:.2f} the loop   processor time ×{r['dask_cpu'] / r['loop_cpu']:.2f}{notes}")
        if args.skip_big:
            return
        write_big(folder)
        print("\n3. A 16384 x 16384 colour frame (24-bit bitmap, 805 MB), pitches 4/2, a fresh process each;\n"
              "   peak memory above the process's before the call:")
        for name, path in builds.items():
            whole = child(path, "big_whole", folder)
            windows = child(path, "big_windows", folder)
            wrong = child(path, "big_wrong", folder)
            same = whole["result"] == windows["result"]
            print(f"  {name:<7} whole {whole['seconds']:6.2f} s peak {whole['peak_mb']:7.0f} MB   "
                  f"windows {windows['seconds']:6.2f} s peak {windows['peak_mb']:7.0f} MB"
                  f"{'' if same else '   RESULTS DIFFER'}   "
                  f"wrong template refused in {wrong['seconds']:.3f} s, peak {wrong['peak_mb']:.0f} MB")


if __name__ == "__main__":
    main()
