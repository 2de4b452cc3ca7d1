import ast
import pickle
import threading
from pathlib import Path

import numpy as np
import pytest

import zeprin
import zeprin.dask
from conftest import (IMAGE, PARAMS, TEMPLATE1, TEMPLATE2, cli, cli_measure, measurement_of, same_values, write_bmp,
                      write_grey_png)


def test_the_samples_measure_as_the_command_line_measures_them():
    cases = [
        (dict(params_file=PARAMS), ["--params", PARAMS]),
        (dict(template1=TEMPLATE1, template2=TEMPLATE2), ["--templates", TEMPLATE1, TEMPLATE2]),
        (dict(template1=TEMPLATE1, template2=TEMPLATE2, params_file=PARAMS),
         ["--params", PARAMS, "--templates", TEMPLATE1, TEMPLATE2]),
    ]
    for kwargs, args in cases:
        [expected] = cli_measure(*args, IMAGE)
        same_values(zeprin.measure(IMAGE, **kwargs).as_dict(), expected)


def test_offsets_are_the_command_lines():
    [expected], _ = cli("offsets", "--json", TEMPLATE1, TEMPLATE2)
    got = zeprin.offsets(TEMPLATE1, TEMPLATE2)
    assert got == tuple(expected[k] for k in ("Tx1", "Ty1", "Tx2", "Ty2"))
    assert got == zeprin.offsets(zeprin.load(TEMPLATE1), zeprin.load(TEMPLATE2))


def test_parameters_named_in_the_mapping_replace_the_files():
    params = {"Kx": 2.5, "Oy": -3.0, "Sp": 3, "Sp2": 1, "Tx1": 30.5}
    file = zeprin.read_params(PARAMS)
    m = zeprin.measure(IMAGE, params_file=PARAMS, params=params)
    expected = zeprin.measure(IMAGE, params={**file, **params})
    assert m == expected
    assert m.DX2 == m.X * 2.5 and m.DY2 == m.Y * 1.0 + -3.0


# Every way NumPy may hold the pixels measures as the file they came from.
def _layouts(bgr):
    rgb = np.ascontiguousarray(bgr[..., ::-1])
    padded = np.zeros((bgr.shape[0] * 2, bgr.shape[1] + 7, 3), np.uint8)
    padded[::2, 5:-2] = bgr
    bottom_up = np.ascontiguousarray(bgr[::-1])
    mirrored = np.ascontiguousarray(bgr[:, ::-1])
    read_only = bgr.copy()
    read_only.setflags(write=False)
    return {
        "contiguous": bgr,
        "channels of RGB memory": rgb[..., ::-1],
        "every other row of a wider array": padded[::2, 5:-2],
        "rows stored bottom-up": bottom_up[::-1],
        "columns stored right to left": mirrored[:, ::-1],
        "Fortran order": np.asfortranarray(bgr),
        "planes": np.moveaxis(np.ascontiguousarray(np.moveaxis(bgr, 2, 0)), 0, 2),
        "read-only": read_only,
    }


def _grey(bgr):
    return ((bgr[..., 0].astype(np.uint16) + bgr[..., 1] * 2 + bgr[..., 2]) // 4).astype(np.uint8)


@pytest.fixture(scope="module")
def pictures():
    return [zeprin.load(p) for p in (IMAGE, TEMPLATE1, TEMPLATE2)]


@pytest.mark.parametrize("layout", list(_layouts(np.zeros((2, 2, 3), np.uint8))))
def test_colour_arrays_of_every_layout_measure_as_their_files(pictures, layout):
    [expected] = cli_measure("--templates", TEMPLATE1, TEMPLATE2, IMAGE)
    arrays = [_layouts(p)[layout] for p in pictures]
    same_values(zeprin.measure(*arrays).as_dict(), expected)


@pytest.mark.parametrize("layout", ["contiguous", "every other row of a wider array", "rows stored bottom-up",
                                    "columns stored right to left", "Fortran order"])
def test_grey_arrays_measure_as_grey_files(pictures, layout, tmp_path):
    greys = [_grey(p) for p in pictures]
    files = [write_bmp(tmp_path / f"{n}.bmp", g) for n, g in zip(("image", "t1", "t2"), greys)]
    # In grey, the sharp template 1 scores 0.40 where it matches the blurred image: below the
    # default floor of a doubtful match, which is not what this test is about.
    [expected] = cli_measure("--warn-score", "0", "--templates", files[1], files[2], files[0])
    arrays = [_layouts(np.repeat(g[:, :, None], 3, axis=2))[layout][..., 0] for g in greys]
    same_values(zeprin.measure(*arrays, warn_score=0).as_dict(), expected)


def test_an_arrays_last_row_is_plane_row_0(pictures):
    image, _, t2 = pictures
    m = zeprin.measure(image, TEMPLATE1, t2)
    # Template 2 was cut from the image: its fine best, the plane position of its pixel (0, 0)
    # (bottom left), puts it on the very pixels it came from.
    h, w = t2.shape[:2]
    top = image.shape[0] - 1 - m.Mymax2_3 - (h - 1)
    marked = ~np.all(t2 == 255, axis=2)
    assert m.score2 == 1.0
    assert np.array_equal(image[top:top + h, m.Mxmax2_3:m.Mxmax2_3 + w][marked], t2[marked])


def test_load_gives_rows_top_down_in_blue_green_red(tmp_path):
    bgr = np.arange(4 * 5 * 3, dtype=np.uint8).reshape(4, 5, 3)
    colour = zeprin.load(write_bmp(tmp_path / "c.bmp", bgr))
    assert colour.dtype == np.uint8 and np.array_equal(colour, bgr)
    grey = bgr[..., 1]
    loaded = zeprin.load(write_grey_png(tmp_path / "g.png", grey))
    assert loaded.shape == (4, 5) and np.array_equal(loaded, grey)


def test_converted_pictures_measure_as_paths():
    [expected] = cli_measure("--templates", TEMPLATE1, TEMPLATE2, IMAGE)
    images = [zeprin._core.image(p) for p in (IMAGE, TEMPLATE1, TEMPLATE2)]
    same_values(zeprin.measure(*images).as_dict(), expected)


BAD_ARRAYS = [
    ("float64", np.zeros((8, 8), np.float64), ValueError, "uint8"),
    ("uint16", np.zeros((8, 8, 3), np.uint16), ValueError, "uint8"),
    ("int8", np.zeros((8, 8), np.int8), ValueError, "uint8"),
    ("one dimension", np.zeros(64, np.uint8), ValueError, "shape (64,)"),
    ("four channels", np.zeros((8, 8, 4), np.uint8), ValueError, "shape (8, 8, 4)"),
    ("four dimensions", np.zeros((2, 8, 8, 3), np.uint8), ValueError, "shape"),
    ("no rows", np.zeros((0, 8), np.uint8), ValueError, "empty"),
    ("no columns", np.zeros((8, 0, 3), np.uint8), ValueError, "empty"),
    ("a list", [[1, 2], [3, 4]], TypeError, "path or a NumPy array"),
    ("too wide", np.broadcast_to(np.uint8(7), (2, zeprin.MAX_IMAGE_SIDE + 1)), zeprin.Error, "larger than"),
]


@pytest.mark.parametrize("name, bad, error, words", BAD_ARRAYS, ids=[c[0] for c in BAD_ARRAYS])
@pytest.mark.parametrize("role", ["image", "template1", "template2"])
def test_bad_arrays_are_refused_with_a_reason(pictures, name, bad, error, words, role):
    arrays = dict(zip(("image", "template1", "template2"), pictures))
    arrays[role] = bad
    params = {"Tx1": 1.0, "Ty1": 1.0, "Tx2": 1.0, "Ty2": 1.0}
    with pytest.raises(error, match=role) as e:
        zeprin.measure(arrays["image"], arrays["template1"], arrays["template2"], params=params)
    assert words in str(e.value)


def test_bad_input_raises_with_the_reason(tmp_path):
    not_a_picture = tmp_path / "notes.bmp"
    not_a_picture.write_text("not a picture")
    small = np.zeros((10, 10, 3), np.uint8)
    cases = [
        (lambda: zeprin.measure(small, TEMPLATE1, TEMPLATE2), zeprin.Error, "larger than the image"),
        (lambda: zeprin.measure(IMAGE, params_file=PARAMS, params={"Sp": 0}), zeprin.Error, "Sp"),
        (lambda: zeprin.measure(IMAGE, params_file=PARAMS, params={"Tx3": 1.0}), ValueError, "Tx3"),
        (lambda: zeprin.measure(IMAGE, params_file=PARAMS, params={"Sp": 1.5}), TypeError, "Sp"),
        (lambda: zeprin.measure(IMAGE, params_file=PARAMS, params={"Kx": float("nan")}), ValueError, "Kx"),
        (lambda: zeprin.measure(IMAGE, params_file=PARAMS, params=[("Kx", 1.0)]), TypeError, "mapping"),
        (lambda: zeprin.measure(IMAGE, TEMPLATE1), ValueError, "template2"),
        (lambda: zeprin.measure(IMAGE, params_file=PARAMS, threads=-1), ValueError, "threads"),
        (lambda: zeprin.measure(str(tmp_path / "missing.bmp"), params_file=PARAMS), zeprin.Error, "missing.bmp"),
        (lambda: zeprin.measure(not_a_picture, params_file=PARAMS), zeprin.Error, "notes.bmp"),
        (lambda: zeprin.measure(IMAGE, params_file=PARAMS, min_score=1.5), zeprin.Error, "template 1"),
        (lambda: zeprin.load(not_a_picture), zeprin.Error, "notes.bmp"),
        (lambda: zeprin.read_params(IMAGE), zeprin.Error, "image.bmp"),
        (lambda: zeprin.read_params(tmp_path / "missing.txt"), zeprin.Error, "missing.txt"),
        (lambda: zeprin.offsets(np.full((5, 5), 255, np.uint8), TEMPLATE2), zeprin.Error, "template 1"),
    ]
    for call, error, words in cases:
        with pytest.raises(error) as e:
            call()
        assert words in str(e.value)
    assert issubclass(zeprin.Error, RuntimeError) and not issubclass(zeprin.Error, ValueError)


def test_the_precise_mode_is_the_command_lines():
    runs = [(["measure", "--json", "--precise", "--params", PARAMS, IMAGE],
             lambda: zeprin.measure(IMAGE, params_file=PARAMS, precise=True).as_dict()),
            # Offsets found here carry their uncertainties into the centres', as --templates.
            (["measure", "--json", "--precise", "--templates", TEMPLATE1, TEMPLATE2, IMAGE],
             lambda: zeprin.measure(IMAGE, TEMPLATE1, TEMPLATE2, precise=True).as_dict()),
            (["offsets", "--json", "--precise", TEMPLATE1, TEMPLATE2],
             lambda: dict(zip(("Tx1", "Ty1", "Tx2", "Ty2"), zeprin.offsets(TEMPLATE1, TEMPLATE2, precise=True))))]
    for args, ours in runs:
        rows, run = cli(*args, check=False)
        assert run.returncode == 0, run.stderr
        same_values(ours(), measurement_of(rows[0]))


def test_parameter_files_round_trip_byte_for_byte(tmp_path):
    values = zeprin.read_params(PARAMS)
    assert tuple(values) == zeprin.PARAMETER_NAMES
    out = tmp_path / "p.txt"
    zeprin.write_params(out, values)
    assert out.read_bytes() == Path(PARAMS).read_bytes()
    changed = {**values, "m_strTemp1Path": "テンプレート/t1.bmp", "Kx": 0.125, "Sp2": 3}
    zeprin.write_params(out, changed)
    assert zeprin.read_params(out) == changed
    zeprin.write_params(out, {"Ox": 2.0})
    assert zeprin.read_params(out) == {**zeprin._core.parameter_values(None), "Ox": 2.0}


def test_a_refused_write_leaves_the_file_whole(tmp_path):
    out = tmp_path / "p.txt"
    zeprin.write_params(out, {"Kx": 3.0})
    before = out.read_bytes()
    for mapping, error in [({"m_strTemp1Path": "\U0001f600.bmp"}, zeprin.Error), ({"Kx": "3"}, TypeError),
                           ({"Sp": 2**40}, ValueError), ({"kx": 3.0}, ValueError)]:
        with pytest.raises(error):
            zeprin.write_params(out, mapping)
        assert out.read_bytes() == before
    with pytest.raises(zeprin.Error):
        zeprin.write_params(tmp_path / "no folder" / "p.txt", {})


def test_two_threads_measuring_at_once_give_the_results_of_one(pictures):
    image, t1, t2 = pictures
    shifted = np.roll(image, (9, -14), axis=(0, 1))
    jobs = [(image, {}), (shifted, {}), (image, {"Sp": 2, "Sp2": 1}), (shifted, {"Sp": 3})]
    serial = [zeprin.measure(img, t1, t2, params=p) for img, p in jobs]
    barrier = threading.Barrier(2)
    results = {}

    def worker(k):
        barrier.wait()
        results[k] = [zeprin.measure(img, t1, t2, params=p) for img, p in jobs * 3]

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results[0] == serial * 3 and results[1] == serial * 3


def test_diagnostic_tables_are_the_command_lines(tmp_path):
    cases = [(dict(params_file=PARAMS), ["--params", PARAMS]),
             (dict(template1=TEMPLATE1, template2=TEMPLATE2), ["--templates", TEMPLATE1, TEMPLATE2])]
    for k, (kwargs, args) in enumerate(cases):
        ours, theirs = tmp_path / f"ours{k}", tmp_path / f"theirs{k}"
        cli_measure(*args, "--diag", str(theirs), IMAGE)
        assert zeprin.measure(IMAGE, diag_dir=ours, **kwargs).tables_not_written == []
        names = sorted(p.name for p in theirs.iterdir())
        assert names == sorted(p.name for p in ours.iterdir())
        for name in names:
            assert (ours / name).read_bytes() == (theirs / name).read_bytes(), name


def test_a_wrong_match_is_flagged_as_the_command_line_flags_it(tmp_path):
    # A ring drawn on white, which the image does not hold: template 2 lands on the texture.
    yy, xx = np.mgrid[:37, :37]
    cover = np.exp(-((np.hypot(xx - 18, yy - 18) - 11.5) / 1.5) ** 2)[:, :, None]
    ring = write_bmp(tmp_path / "ring.bmp", np.round(255 - cover * (255 - np.array([40, 45, 60]))))
    args = ["--templates", TEMPLATE1, ring, IMAGE]
    plain = zeprin.measure(IMAGE, TEMPLATE1, ring, warn_score=0)
    assert plain.score1 > 0.8 and plain.score2 < 0.3
    for warn_score, low1, low2 in [(0.5, False, True), (0.9, True, True), (0.05, False, False), (0, False, False)]:
        rows, run = cli("measure", "--json", "--warn-score", str(warn_score), *args, check=False)
        if low1 or low2:
            with pytest.warns(zeprin.LowScoreWarning) as told:
                m = zeprin.measure(IMAGE, TEMPLATE1, ring, warn_score=warn_score)
            assert [str(w.message) for w in told] == [m.warning]
            assert m.warning == rows[0]["warning"] and m.warning.count("警告") == low1 + low2
            assert run.returncode == 1 and run.stderr.startswith(f"zeprin-cli: {IMAGE}: 警告: テンプレート")
        else:
            m = zeprin.measure(IMAGE, TEMPLATE1, ring, warn_score=warn_score)
            assert m.warning is None and "warning" not in rows[0] and run.returncode == 0
        assert (m.low_score1, m.low_score2) == (low1, low2)
        # The values stand as measured, and are the command line's.
        same_values(m.as_dict(), measurement_of(rows[0]))
        assert {k: v for k, v in m.as_dict().items() if k != "warning"} == plain.as_dict()
        copy = pickle.loads(pickle.dumps(m))
        assert copy == m and (copy.low_score1, copy.low_score2, copy.warning) == (low1, low2, m.warning)
    # The default floor is the command line's.
    rows, run = cli("measure", "--json", *args, check=False)
    with pytest.warns(zeprin.LowScoreWarning):
        m = zeprin.measure(IMAGE, TEMPLATE1, ring)
    assert run.returncode == 1 and m.low_score2
    same_values(m.as_dict(), measurement_of(rows[0]))


WINDOWS = dict(roi1=(121, 101, 150, 110), roi2=(370, 270, 110, 90))


def test_search_windows_holding_the_marks_give_the_whole_searchs_result(pictures, tmp_path):
    whole = zeprin.measure(IMAGE, params_file=PARAMS)
    [expected] = cli_measure("--params", PARAMS, "--roi1", "121,101,150,110", "--roi2", "370,270,110,90", IMAGE)
    same_values(zeprin.measure(IMAGE, params_file=PARAMS, **WINDOWS).as_dict(), expected)
    assert zeprin.measure(pictures[0], params_file=PARAMS, **WINDOWS) == whole
    # A grey file, read only in the windows' rows.
    grey, t1, t2 = write_grey_png(tmp_path / "grey.png", _grey(pictures[0])), _grey(pictures[1]), _grey(pictures[2])
    assert (zeprin.measure(grey, t1, t2, warn_score=0, **WINDOWS) == zeprin.measure(grey, t1, t2, warn_score=0))


@pytest.mark.parametrize("roi, error", [
    ((1, 2, 3), ValueError), ((1, 2, 0, 4), ValueError), ((1, 2, 3, 2**31), ValueError), ("1,2,3,4", TypeError),
    ((1.5, 2, 3, 4), TypeError), (5, TypeError)])
def test_a_search_window_is_four_whole_numbers(roi, error):
    with pytest.raises(error, match="roi1"):
        zeprin.measure(IMAGE, params_file=PARAMS, roi1=roi)


def test_a_window_that_cannot_hold_its_template_is_refused():
    with pytest.raises(zeprin.Error) as e:
        zeprin.measure(IMAGE, params_file=PARAMS, roi2=(370, 270, 40, 90))
    assert e.value.kind == "WindowCannotHoldTemplate"
    assert e.value.japanese.startswith("テンプレート2の探索窓（x 370, y 270, 40 × 90）には、テンプレート（48 × 40）を")


def test_measurements_pickle_and_compare():
    m = zeprin.measure(IMAGE, params_file=PARAMS)
    copy = pickle.loads(pickle.dumps(m))
    assert copy == m and copy.as_dict() == m.as_dict() and "DX2=" in repr(m)
    assert m != zeprin.measure(IMAGE, params_file=PARAMS, params={"Ox": 1.0})


def test_the_stub_names_what_the_package_offers():
    stub = Path(zeprin.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text())
    names = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    names |= {t.target.id for t in tree.body if isinstance(t, ast.AnnAssign)}
    assert set(zeprin.__all__) <= names
    fields = {t.target.id for c in tree.body if isinstance(c, ast.ClassDef) and c.name == "Measurement"
              for t in c.body if isinstance(t, ast.AnnAssign)}
    assert set(zeprin.measure(IMAGE, params_file=PARAMS).as_dict()) <= fields
    tree = ast.parse(stub.with_name("dask.pyi").read_text())
    names = {n.name for n in tree.body if isinstance(n, ast.FunctionDef)}
    names |= {t.target.id for t in tree.body if isinstance(t, ast.AnnAssign)}
    assert set(zeprin.dask.__all__) <= names


def test_the_measurements_fields_are_the_command_lines_keys_in_order():
    for precise in (False, True):
        rows, _ = cli("measure", "--json", *(["--precise"] if precise else []), "--params", PARAMS, IMAGE)
        expected = measurement_of(rows[0])
        m = zeprin.measure(IMAGE, params_file=PARAMS, precise=precise)
        got = m.as_dict()
        assert list(got) == list(expected)
        assert all(getattr(m, k) == got[k] for k in got if k != "uncertainty")
        if precise:
            assert list(m.uncertainty) == list(expected["uncertainty"]) and m.uncertainty == got["uncertainty"]
        else:
            assert m.uncertainty is None


def test_the_stub_names_exactly_the_measurements_attributes_and_the_parameters():
    tree = ast.parse(Path(zeprin.__file__).with_name("__init__.pyi").read_text())
    classes = {c.name: c for c in tree.body if isinstance(c, ast.ClassDef)}

    def fields(name):
        return [(t.target.id, ast.unparse(t.annotation)) for t in classes[name].body if isinstance(t, ast.AnnAssign)]

    public = [n for n in dir(zeprin.Measurement) if not n.startswith("_")]
    assert {n for n, _ in fields("Measurement")} == {n for n in public if not callable(getattr(zeprin.Measurement, n))}
    methods = {f.name for f in classes["Measurement"].body if isinstance(f, ast.FunctionDef)}
    assert methods == {n for n in public if callable(getattr(zeprin.Measurement, n))}
    defaults = zeprin._core.parameter_values(None)
    kinds = [(k, type(v).__name__) for k, v in defaults.items()]
    assert fields("Parameters") == kinds and [k for k, _ in kinds] == list(zeprin.PARAMETER_NAMES)
    assert [(k, t.__name__) for k, t in zeprin.Parameters.__annotations__.items()] == kinds
    assert {n for n, _ in fields("Error")} == {"kind", "japanese"}


def test_a_wrong_template_is_told_before_the_image_is_read(tmp_path):
    # An image that cannot be read: had it been read first, its own failure would be told.
    frame = tmp_path / "frame.bmp"
    frame.write_bytes(b"BM" + bytes(20))
    missing = str(tmp_path / "missing.bmp")
    params = tmp_path / "params.txt"
    zeprin.write_params(params, {**zeprin.read_params(PARAMS), "m_strTemp1Path": missing})
    for call in (lambda: zeprin.measure(frame, params_file=params),
                 lambda: zeprin.measure(frame, missing, TEMPLATE2, params={"Tx1": 1, "Ty1": 1}),
                 lambda: zeprin.measure(frame, TEMPLATE1, TEMPLATE2, params_file=PARAMS, params={"Sp": 0})):
        with pytest.raises(zeprin.Error) as e:
            call()
        assert "frame.bmp" not in str(e.value) and e.value.kind in ("FileUnreadable", "PitchBelowOne")
    _, run = cli("measure", "--params", str(params), str(frame), check=False)
    assert run.returncode == 1 and "テンプレート1" in run.stderr and "missing.bmp" in run.stderr, run.stderr
