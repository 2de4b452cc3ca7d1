import json
import os
import shutil
import struct
import subprocess
import zlib
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = Path("samples")
IMAGE = str(SAMPLES / "image.bmp")
TEMPLATE1 = str(SAMPLES / "template1.bmp")
TEMPLATE2 = str(SAMPLES / "template2.bmp")
PARAMS = str(SAMPLES / "zeprin-params.txt")


@pytest.fixture(autouse=True)
def in_source_tree(monkeypatch):
    # The sample parameter file names its templates relative to the source tree, for the
    # command line and the module alike.
    monkeypatch.chdir(ROOT)


def cli_path():
    cli = os.environ.get("ZEPRIN_CLI") or shutil.which("zeprin-cli")
    if not cli:
        pytest.skip("ZEPRIN_CLI names no command line to compare with")
    return cli


def cli(*args, check=True):
    """The command line's JSON objects, one per line, and its exit status."""
    run = subprocess.run([cli_path(), *args], capture_output=True, text=True, cwd=ROOT)
    if check:
        assert run.returncode == 0, run.stderr
    return [json.loads(line) for line in run.stdout.splitlines() if line.strip()], run


def measurement_of(row):
    """A result of zeprin-cli measure --json without the keys that name the file and the moment."""
    return {k: v for k, v in row.items() if k not in ("image", "time")}


def cli_measure(*args):
    """The results of zeprin-cli measure --json, without the "image" and "time" keys."""
    rows, _ = cli("measure", "--json", *args)
    return [measurement_of(row) for row in rows]


def same_values(result, expected):
    """Every value the command line gives, equal to the last bit and of the same kind (JSON
    writes a whole real without a fraction, so an integer there may stand for a float)."""
    missing = set(expected) - set(result)
    assert not missing, f"keys missing: {sorted(missing)}"
    for key, value in expected.items():
        got = result[key]
        if isinstance(value, dict):
            same_values(got, value)
            continue
        same_kind = type(got) is type(value) or (type(got) is float and type(value) is int)
        assert same_kind and got == value, f"{key}: {got!r} != {value!r}"


def write_bmp(path, bgr):
    """A 24-bit bitmap of an array of rows top-down (H x W x 3 B, G, R, or H x W grey)."""
    bgr = np.asarray(bgr, dtype=np.uint8)
    if bgr.ndim == 2:
        bgr = np.repeat(bgr[:, :, None], 3, axis=2)
    h, w = bgr.shape[:2]
    stride = (w * 3 + 3) & ~3
    rows = np.zeros((h, stride), np.uint8)
    rows[:, : w * 3] = bgr[::-1].reshape(h, w * 3)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, rows.size, 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + rows.size, 0, 0, 14 + len(info))
    Path(path).write_bytes(head + info + rows.tobytes())
    return str(path)


def write_grey_png(path, grey):
    """An 8-bit grey PNG of an H x W array, rows top-down."""
    grey = np.asarray(grey, dtype=np.uint8)
    h, w = grey.shape

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + grey[r].tobytes() for r in range(h))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    Path(path).write_bytes(png)
    return str(path)
