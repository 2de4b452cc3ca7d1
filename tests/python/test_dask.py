import contextlib
import faulthandler
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import zeprin
import zeprin.dask
from conftest import IMAGE, PARAMS, ROOT, TEMPLATE1, TEMPLATE2, write_bmp


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    """The sample, two shifted copies of it and a file that is no picture, in a folder."""
    folder = tmp_path_factory.mktemp("frames")
    image = zeprin.load(IMAGE)
    paths = [IMAGE]
    for k, shift in enumerate([(3, -5), (-11, 8)]):
        paths.append(write_bmp(folder / f"shifted{k}.bmp", np.roll(image, shift, axis=(0, 1))))
    broken = folder / "broken.bmp"
    broken.write_bytes(b"BM" + bytes(20))
    paths.append(str(broken))
    return paths


def serial(paths, **kwargs):
    results = []
    for p in paths:
        try:
            results.append({"image": p, **zeprin.measure(p, **kwargs).as_dict()})
        except zeprin.Error as e:
            results.append({"image": p, "error": str(e)})
    return results


def test_measure_many_on_a_local_cluster_of_two_workers_equals_the_serial_run(images):
    # A cluster that does not come up must not hold the suite for long.
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        got = zeprin.dask.measure_many(images, TEMPLATE1, TEMPLATE2, params_file=PARAMS, n_workers=2)
        # The cluster is started once for the process, not for each call.
        cluster = zeprin.dask._local[1]
        again = zeprin.dask.measure_many(images[:1], TEMPLATE1, TEMPLATE2, params_file=PARAMS, n_workers=2)
        assert zeprin.dask._local[1] is cluster and len(cluster.workers) == 2
    finally:
        zeprin.dask._close_local()
        faulthandler.cancel_dump_traceback_later()
    expected = serial(images, template1=TEMPLATE1, template2=TEMPLATE2, params_file=PARAMS)
    assert got == expected and again == expected[:1]
    assert "error" in got[-1] and all("error" not in r for r in got[:-1])


def test_array_templates_go_to_the_workers_of_a_client(images):
    from dask.distributed import Client

    arrays = [zeprin.load(TEMPLATE1), zeprin.load(TEMPLATE2)]
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        with zeprin.dask.local_cluster(2) as cluster, Client(cluster) as client:
            got = zeprin.dask.measure_many(images, *arrays, params={"Oy": 2.5}, client=client)
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert got == serial(images, template1=arrays[0], template2=arrays[1], params={"Oy": 2.5})


def test_a_bag_and_a_glob_give_the_same_dicts(images):
    folder = images[1].rsplit("/", 1)[0]
    arrays = [zeprin.load(TEMPLATE1), zeprin.load(TEMPLATE2)]
    bag = zeprin.dask.measure_many(folder + "/*.bmp", *arrays, params={"Kx": 0.5}, as_bag=True)
    got = bag.compute(scheduler="synchronous")
    paths = sorted(images[1:])
    assert got == serial(paths, template1=arrays[0], template2=arrays[1], params={"Kx": 0.5})
    assert zeprin.dask.measure_many([], TEMPLATE1, TEMPLATE2) == []


def test_search_windows_reach_every_task(images):
    windows = dict(roi1=(100, 80, 200, 150), roi2=(340, 240, 160, 140))
    bag = zeprin.dask.measure_many(images, TEMPLATE1, TEMPLATE2, params_file=PARAMS, as_bag=True, **windows)
    got = bag.compute(scheduler="synchronous")
    assert got == serial(images, template1=TEMPLATE1, template2=TEMPLATE2, params_file=PARAMS, **windows)
    assert got == serial(images, template1=TEMPLATE1, template2=TEMPLATE2, params_file=PARAMS)
    with pytest.raises(ValueError, match="roi2"):
        zeprin.dask.measure_many(images, TEMPLATE1, TEMPLATE2, roi2=(0, 0, 0, 0))


def test_precise_offsets_reach_every_task_with_their_uncertainties(images):
    bag = zeprin.dask.measure_many(images[:2], TEMPLATE1, TEMPLATE2, precise=True, as_bag=True)
    got = bag.compute(scheduler="synchronous")
    assert got == serial(images[:2], template1=TEMPLATE1, template2=TEMPLATE2, precise=True)
    assert all(row["uncertainty"]["Xc1"] > 0 for row in got if "error" not in row)


@contextlib.contextmanager
def in_process_cluster(n_workers, **kwargs):
    """A scheduler and n_workers workers in this process, quick to start, and a client of it."""
    from dask.distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=n_workers, threads_per_worker=1, processes=False, dashboard_address=":0",
                           scheduler_kwargs={"dashboard": False}, **kwargs)
    with cluster, Client(cluster, set_as_default=False) as client:
        yield cluster, client


@pytest.fixture(scope="module")
def threads_cluster():
    """A cluster of two workers in this process, sharing its folder."""
    with in_process_cluster(2) as (_, client):
        yield client


@pytest.fixture
def bounded():
    """Whatever hangs ends the run with the threads' stacks rather than holding it."""
    faulthandler.dump_traceback_later(120, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


def test_one_name_no_system_call_takes_is_one_error_row(tmp_path, threads_cluster, bounded):
    sjis = os.path.join(os.fsencode(tmp_path), "画像.bmp".encode("cp932"))
    shutil.copyfile(IMAGE, sjis)
    paths = [sjis, IMAGE + "\0.bmp", Path(IMAGE)]
    got = zeprin.dask.measure_many(paths, params_file=PARAMS, client=threads_cluster)
    measured = {"image": None, **zeprin.measure(IMAGE, params_file=PARAMS).as_dict()}
    assert got[0] == {**measured, "image": os.fsdecode(sjis)}
    assert got[1]["image"] == IMAGE + "\0.bmp" and "NUL" in got[1]["error"]
    assert got[2] == {**measured, "image": IMAGE}


def test_folders_give_their_pictures_in_name_order_and_a_pattern_must_match(tmp_path):
    tiny = np.zeros((4, 4, 3), np.uint8)
    frames = tmp_path / "frames"
    (frames / "sub").mkdir(parents=True)
    for name in ["b.bmp", "a.BMP", "Z.tif", "c.png", "d.TIFF", ".hidden.bmp", "notes.txt", "sub/deep.bmp"]:
        write_bmp(frames / name, tiny)
    (frames / "e.bmp").mkdir()  # a folder, not a picture
    (tmp_path / "empty").mkdir()

    def shown(paths, **kwargs):
        bag = zeprin.dask.measure_many(paths, TEMPLATE1, TEMPLATE2, params={"Tx1": 1.0, "Ty1": 1.0, "Tx2": 1.0,
                                                                           "Ty2": 1.0}, as_bag=True)
        return [(r["image"], r.get("error", "")) for r in bag.compute(scheduler="synchronous")]

    pictures = [str(frames / n) for n in ["Z.tif", "a.BMP", "b.bmp", "c.png", "d.TIFF"]]
    assert [image for image, _ in shown(str(frames))] == pictures
    assert [image for image, _ in shown([frames, IMAGE])] == pictures + [IMAGE]
    # A pattern's folders are taken alike, and a picture matched twice is measured once.
    assert [image for image, _ in shown(str(tmp_path / "fr*"))] == pictures
    everything = shown(str(frames / "**"))
    assert [image for image, _ in everything] == pictures + [str(frames / n) for n in ("e.bmp", "notes.txt",
                                                                                       "sub/deep.bmp")]
    assert "no image files" in everything[-3][1] and "no image files" not in everything[-2][1]
    [(image, error)] = shown(tmp_path / "empty")
    assert image == str(tmp_path / "empty") and "no image files" in error
    with pytest.raises(ValueError, match="no file matches"):
        zeprin.dask.measure_many(str(tmp_path / "*.png"), TEMPLATE1, TEMPLATE2)
    assert zeprin.dask.measure_many([], TEMPLATE1, TEMPLATE2) == []


def test_relative_paths_are_taken_from_the_callers_folder(tmp_path, monkeypatch):
    # Images, templates, parameter file and diagnostic folder named relative to the source tree,
    # measured after the caller has moved elsewhere.
    (tmp_path / "diag").mkdir()
    relative_diag = os.path.relpath(tmp_path / "diag")
    bag = zeprin.dask.measure_many("samples/image.bmp", params_file=PARAMS, diag_dir=relative_diag, as_bag=True)
    monkeypatch.chdir(tmp_path / "diag")
    [row] = bag.compute(scheduler="synchronous")
    monkeypatch.undo()
    assert row == {"image": "samples/image.bmp", **zeprin.measure(IMAGE, params_file=PARAMS).as_dict()}
    assert sorted(p.name for p in (tmp_path / "diag").iterdir())[:2] == ["OUT1_1.txt", "OUT1_2.txt"]
    # An empty folder name writes no tables, as measure takes it.
    (tmp_path / "none").mkdir()
    monkeypatch.chdir(tmp_path / "none")
    bag = zeprin.dask.measure_many([ROOT / IMAGE], ROOT / TEMPLATE1, ROOT / TEMPLATE2, diag_dir="", as_bag=True)
    assert "error" not in bag.compute(scheduler="synchronous")[0] and not any((tmp_path / "none").iterdir())


def _worker(address, folder, *extra):
    """A worker process of its own, run in folder."""
    package = os.path.dirname(os.path.dirname(zeprin.__file__))
    return subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                             "--no-nanny", "--no-dashboard", *extra], cwd=folder, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env={**os.environ, "PYTHONPATH": package})


def test_workers_in_other_folders_and_workers_without_zeprin(tmp_path, bounded):
    poison = tmp_path / "without_zeprin.py"
    poison.write_text("import sys\nsys.modules['zeprin'] = None\n")
    with in_process_cluster(0, protocol="tcp://", host="127.0.0.1") as (cluster, client):
        workers = [_worker(cluster.scheduler_address, tmp_path)]
        try:
            client.wait_for_workers(1, timeout=60)
            got = zeprin.dask.measure_many([IMAGE], TEMPLATE1, TEMPLATE2, client=client)
            assert got == serial([IMAGE], template1=TEMPLATE1, template2=TEMPLATE2)
            [healthy] = client.scheduler_info()["workers"]
            workers.append(_worker(cluster.scheduler_address, tmp_path, "--preload", str(poison)))
            client.wait_for_workers(2, timeout=60)
            [unhealthy] = set(client.scheduler_info()["workers"]) - {healthy}
            with pytest.raises(RuntimeError, match="1 of the 2 workers .* cannot import zeprin") as e:
                zeprin.dask.measure_many([IMAGE], TEMPLATE1, TEMPLATE2, client=client)
            assert unhealthy in str(e.value) and healthy not in str(e.value)
        finally:
            for w in workers:
                w.terminate()
            for w in workers:
                w.wait(timeout=30)


def test_a_scheduler_without_workers_is_refused(monkeypatch, bounded):
    monkeypatch.setattr(zeprin.dask, "_WORKER_TIMEOUT", 0.5)
    with in_process_cluster(0) as (_, client):
        with pytest.raises(RuntimeError, match="no worker joined"):
            zeprin.dask.measure_many([IMAGE], TEMPLATE1, TEMPLATE2, client=client)


SCRIPT = """\
import zeprin.dask

rows = zeprin.dask.measure_many([{image!r}], {t1!r}, {t2!r})
"""


@pytest.mark.parametrize("run_as", ["path", "module"])
def test_a_script_without_the_main_guard_is_refused_before_a_worker_starts(tmp_path, run_as):
    script = tmp_path / "unguarded.py"
    script.write_text(SCRIPT.format(image=str(ROOT / IMAGE), t1=str(ROOT / TEMPLATE1), t2=str(ROOT / TEMPLATE2)))
    how = [str(script)] if run_as == "path" else ["-m", "unguarded"]
    run = subprocess.run([sys.executable, *how], capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert run.returncode == 1
    assert f"{script} again, and with it line 3" in run.stderr
    assert 'if __name__ == "__main__":' in run.stderr and "Traceback" in run.stderr
    assert "freeze_support" not in run.stderr and "Restarting worker" not in run.stderr


def test_the_guard_is_told_from_the_lines_outside_it(tmp_path):
    script = tmp_path / "guarded.py"
    script.write_text("import zeprin.dask\n"
                      "outside = zeprin.dask._unguarded_main_line()\n"
                      "def main():\n"
                      "    return zeprin.dask._unguarded_main_line()\n"
                      "if '__main__' == __name__:\n"
                      "    print(outside, main())\n")
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert (run.returncode, run.stdout) == (0, "2 None\n"), run.stderr
