import faulthandler

import numpy as np
import pytest

import zeprin
import zeprin.dask
from conftest import IMAGE, PARAMS, TEMPLATE1, TEMPLATE2, write_bmp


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
    finally:
        faulthandler.cancel_dump_traceback_later()
    expected = serial(images, template1=TEMPLATE1, template2=TEMPLATE2, params_file=PARAMS)
    assert got == expected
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
