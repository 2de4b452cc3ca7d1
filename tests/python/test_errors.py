import pickle
from pathlib import Path
from types import SimpleNamespace

import numpy as np
import pytest

import zeprin
from conftest import IMAGE, PARAMS, TEMPLATE1, TEMPLATE2, cli, write_bmp


@pytest.fixture
def files(tmp_path):
    """Pictures and parameter files that cannot be measured, each for its own reason."""
    bad = write_bmp(tmp_path / "bad.bmp", np.zeros((4, 4, 3), np.uint8))
    data = bytearray(Path(bad).read_bytes())
    data[14:18] = (7).to_bytes(4, "little")  # an information header of 7 bytes: no known kind
    Path(bad).write_bytes(bytes(data))
    values = zeprin.read_params(PARAMS)
    bad_t2 = tmp_path / "bad-template2.txt"
    zeprin.write_params(bad_t2, {**values, "m_strTemp2Path": bad})
    pitch0 = tmp_path / "pitch0.txt"
    zeprin.write_params(pitch0, {**values, "Sp": 0})
    return SimpleNamespace(
        bad=bad, missing=str(tmp_path / "missing.bmp"), missing_params=str(tmp_path / "missing.txt"),
        flat=write_bmp(tmp_path / "flat.bmp", np.full(zeprin.load(IMAGE).shape, 128, np.uint8)),
        white=write_bmp(tmp_path / "white.bmp", np.full((5, 5), 255, np.uint8)),
        bad_t2=str(bad_t2), pitch0=str(pitch0))


# The module's call, the command line's for the same failure, the kind, and where the command
# line tells it: in the JSON object's "error" (None), or on standard error after
# "zeprin-cli: PATH: ", the parameter file's path.
FAILURES = [
    ("image with a bad header", lambda f: zeprin.measure(f.bad, params_file=PARAMS),
     lambda f: ["measure", "--json", "--params", PARAMS, f.bad], "PictureRefused", None),
    ("missing image", lambda f: zeprin.measure(f.missing, params_file=PARAMS),
     lambda f: ["measure", "--json", "--params", PARAMS, f.missing], "FileUnreadable", None),
    ("template 1 given with a bad header", lambda f: zeprin.measure(IMAGE, f.bad, TEMPLATE2),
     lambda f: ["measure", "--json", "--templates", f.bad, TEMPLATE2, IMAGE], "PictureRefused", None),
    ("template 2 named by the file with a bad header", lambda f: zeprin.measure(IMAGE, params_file=f.bad_t2),
     lambda f: ["measure", "--json", "--params", f.bad_t2, IMAGE], "PictureRefused", None),
    ("template not found", lambda f: zeprin.measure(f.flat, params_file=PARAMS),
     lambda f: ["measure", "--json", "--params", PARAMS, f.flat], "TemplateNotFound", None),
    ("score below the minimum", lambda f: zeprin.measure(IMAGE, params_file=PARAMS, min_score=0.999),
     lambda f: ["measure", "--json", "--min-score", "0.999", "--params", PARAMS, IMAGE], "ScoreBelowMinimum", None),
    ("pitch below 1, before the missing image is read", lambda f: zeprin.measure(f.missing, params_file=f.pitch0),
     lambda f: ["measure", "--json", "--params", f.pitch0, f.missing], "PitchBelowOne", None),
    ("template without usable lines", lambda f: zeprin.offsets(f.white, TEMPLATE2),
     lambda f: ["offsets", "--json", f.white, TEMPLATE2], "NoUsableLines", None),
    ("not a parameter file", lambda f: zeprin.measure(IMAGE, params_file=IMAGE),
     lambda f: ["measure", "--json", "--params", IMAGE, IMAGE], "NotAParameterFile", lambda f: IMAGE),
    ("missing parameter file", lambda f: zeprin.measure(IMAGE, params_file=f.missing_params),
     lambda f: ["measure", "--json", "--params", f.missing_params, IMAGE], "ParameterFileRefused", lambda f: f.missing_params),
]


@pytest.mark.parametrize("name, call, args, kind, told", FAILURES, ids=[c[0] for c in FAILURES])
def test_errors_carry_their_kind_and_the_command_lines_japanese(files, name, call, args, kind, told):
    with pytest.raises(zeprin.Error) as caught:
        call(files)
    e = caught.value
    assert e.kind == kind
    assert e.japanese and str(e) and str(e) != e.japanese
    rows, run = cli(*args(files), check=False)
    assert run.returncode != 0
    if told is None:
        assert rows[0]["error"] == e.japanese
    else:
        assert not rows and f"zeprin-cli: {told(files)}: {e.japanese}\n" in run.stderr


def test_errors_outside_the_library_and_across_processes(files):
    with pytest.raises(zeprin.Error) as refused:
        zeprin.load(files.bad)
    with pytest.raises(zeprin.Error) as measured:
        zeprin.measure(files.bad, params_file=PARAMS)
    assert refused.value.kind == "PictureRefused" and refused.value.japanese == measured.value.japanese
    with pytest.raises(zeprin.Error) as wide:
        zeprin.measure(np.broadcast_to(np.uint8(7), (2, zeprin.MAX_IMAGE_SIDE + 1)), TEMPLATE1, TEMPLATE2)
    assert wide.value.kind == "Other" and wide.value.japanese
    # A Dask worker's error reaches the client pickled.
    copy = pickle.loads(pickle.dumps(measured.value))
    assert (type(copy), str(copy), copy.kind, copy.japanese) == (zeprin.Error, str(measured.value), "PictureRefused",
                                                                  measured.value.japanese)
    raised_here = zeprin.Error("mine")
    assert isinstance(raised_here, RuntimeError) and (raised_here.kind, raised_here.japanese) == ("Other", "")
