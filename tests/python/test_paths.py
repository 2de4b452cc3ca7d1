"""Paths as str, bytes or os.PathLike, and names that are not UTF-8 (Shift-JIS names written
by Windows), taken byte for byte wherever a path is taken."""
import os
import pickle
import shutil
from pathlib import Path

import numpy as np
import pytest

import zeprin
from conftest import IMAGE, PARAMS, TEMPLATE1, TEMPLATE2

KINDS = {"str": os.fsdecode, "bytes": os.fsencode, "Path": lambda p: Path(os.fsdecode(p))}


@pytest.fixture
def sjis(tmp_path):
    """The samples under Shift-JIS names (no UTF-8) in a Shift-JIS-named folder, as bytes paths."""
    folder = os.path.join(os.fsencode(tmp_path), "測定".encode("cp932"))
    os.mkdir(folder)
    names = {}
    for key, source, name in [("image", IMAGE, "画像.bmp"), ("t1", TEMPLATE1, "テンプレート1.bmp"),
                              ("t2", TEMPLATE2, "テンプレート2.bmp"), ("params", PARAMS, "パラメータ.txt")]:
        names[key] = os.path.join(folder, name.encode("cp932"))
        shutil.copyfile(source, names[key])
    with pytest.raises(UnicodeDecodeError):
        names["image"].decode("utf-8")
    names["folder"] = folder
    return names


@pytest.mark.parametrize("kind", list(KINDS))
def test_every_path_may_be_str_bytes_or_pathlike_with_a_shift_jis_name(sjis, kind):
    p = {k: KINDS[kind](v) for k, v in sjis.items()}
    expected = zeprin.measure(IMAGE, TEMPLATE1, TEMPLATE2, params_file=PARAMS)
    diag = os.path.join(p["folder"], KINDS[kind]("診断".encode("cp932")))
    os.mkdir(diag)
    assert zeprin.measure(p["image"], p["t1"], p["t2"], params_file=p["params"], diag_dir=diag) == expected
    assert len(os.listdir(diag)) > 0
    assert np.array_equal(zeprin.load(p["image"]), zeprin.load(IMAGE))
    assert zeprin.offsets(p["t1"], p["t2"], diag_dir=diag) == zeprin.offsets(TEMPLATE1, TEMPLATE2)
    out = os.path.join(p["folder"], KINDS[kind]("出力.txt".encode("cp932")))
    zeprin.write_params(out, zeprin.read_params(p["params"]))
    assert Path(os.fsdecode(out)).read_bytes() == Path(PARAMS).read_bytes()
    # The templates named by the parameters, as paths of any kind.
    named = {**zeprin.read_params(PARAMS), "m_strTemp1Path": p["t1"], "m_strTemp2Path": p["t2"]}
    assert zeprin.measure(p["image"], params=named) == zeprin.measure(IMAGE, params_file=PARAMS)


def test_a_name_that_is_not_utf8_comes_back_as_os_fsdecode_gives_it(sjis, tmp_path):
    missing = sjis["image"] + b".missing"
    with pytest.raises(zeprin.Error) as e:
        zeprin.measure(missing, params_file=PARAMS)
    assert os.fsdecode(missing) in str(e.value) and os.fsdecode(missing) in e.value.japanese
    # A diagnostic folder that is a file: the tables not written are named by their paths.
    blocked = sjis["folder"] + b"/" + "ファイル".encode("cp932")
    Path(os.fsdecode(blocked)).write_bytes(b"")
    with pytest.raises(zeprin.Error) as e:
        zeprin.measure(IMAGE, params_file=PARAMS, diag_dir=blocked)
    assert e.value.kind == "DiagnosticFolder" and os.fsdecode(blocked) in str(e.value)
    # A parameter file cannot hold a name that Shift-JIS text cannot spell; nothing is written.
    out = tmp_path / "p.txt"
    with pytest.raises(zeprin.Error):
        zeprin.write_params(out, {"m_strTemp1Path": b"\xff.bmp"})
    assert not out.exists()
    assert zeprin._core.parameter_values({"m_strTemp1Path": b"\xff.bmp"})["m_strTemp1Path"] == os.fsdecode(b"\xff.bmp")


def test_tables_not_written_keep_their_names_through_pickling(sjis):
    # A folder where a table should be: that table is not written, the measurement stands.
    blocked = os.path.join(sjis["folder"], b"OUT1_1.txt")
    os.mkdir(blocked)
    with pytest.warns(UserWarning, match="not written"):
        m = zeprin.measure(IMAGE, params_file=PARAMS, diag_dir=sjis["folder"])
    assert m.tables_not_written == [os.fsdecode(blocked)]
    assert pickle.loads(pickle.dumps(m)).tables_not_written == [os.fsdecode(blocked)]


BAD_PATHS = [
    ("a NUL inside", lambda: zeprin.measure("samples/image.bmp\0.txt", params_file=PARAMS), ValueError, "NUL"),
    ("a NUL in bytes", lambda: zeprin.load(b"samples/image.bmp\0"), ValueError, "NUL"),
    ("a NUL in the parameter file's name", lambda: zeprin.read_params(PARAMS + "\0"), ValueError, "NUL"),
    ("a NUL in a template named by the parameters",
     lambda: zeprin.measure(IMAGE, params={"m_strTemp1Path": TEMPLATE1 + "\0", "m_strTemp2Path": TEMPLATE2}),
     ValueError, "m_strTemp1Path"),
    ("a NUL in the diagnostic folder", lambda: zeprin.measure(IMAGE, params_file=PARAMS, diag_dir="d\0"),
     ValueError, "diag_dir"),
    ("a number for a path", lambda: zeprin.load(7), TypeError, "path"),
    ("a number for a parameter's path", lambda: zeprin.measure(IMAGE, params={"m_strTemp1Path": 7}), TypeError,
     "m_strTemp1Path"),
]


@pytest.mark.parametrize("name, call, error, words", BAD_PATHS, ids=[c[0] for c in BAD_PATHS])
def test_paths_no_system_call_can_take_are_refused(name, call, error, words):
    with pytest.raises(error) as e:
        call()
    assert words in str(e.value)
