"""The values the module takes: the command line's ranges for the parameters, min_score and
warn_score, and
no more threads than can help."""
import math
import os

import pytest

import zeprin
import zeprin.dask
from conftest import IMAGE, PARAMS, TEMPLATE1, TEMPLATE2, cli_measure, same_values

REALS = [n for n, v in zeprin._core.parameter_values(None).items() if isinstance(v, float)]
# Not finite, or beyond the 99 characters a parameter list file keeps of a value written as "%f"
# (a sign, the whole digits, a point and six decimals).
REFUSED = [math.nan, math.inf, -math.inf, 10**400, 1e92, -1e91, 1e300, -1e300]
TAKEN = [0.0, -0.0, 1e-300, 9.99e91, -9.99e90, 7]


@pytest.mark.parametrize("name", REALS)
def test_a_real_parameter_is_refused_unless_a_parameter_file_can_hold_it(name, tmp_path):
    for value in REFUSED:
        with pytest.raises(ValueError, match=name):
            zeprin.measure(IMAGE, params_file=PARAMS, params={name: value})
        with pytest.raises(ValueError, match=name):
            zeprin.write_params(tmp_path / "p.txt", {name: value})
    for value in TAKEN:
        zeprin.write_params(tmp_path / "p.txt", {name: value})
        assert zeprin.read_params(tmp_path / "p.txt")[name] == float(f"{value:f}")


@pytest.mark.parametrize("value, error, kind", [
    (0, zeprin.Error, "PitchBelowOne"), (-3, zeprin.Error, "PitchBelowOne"), (-2**31, zeprin.Error, "PitchBelowOne"),
    (2**31, ValueError, None), (-2**31 - 1, ValueError, None)])
@pytest.mark.parametrize("name", ["Sp", "Sp2"])
def test_a_pitch_is_refused_below_1_and_beyond_32_bits(name, value, error, kind):
    with pytest.raises(error, match=name) as e:
        zeprin.measure(IMAGE, params_file=PARAMS, params={name: value})
    assert getattr(e.value, "kind", None) == kind


def test_far_offsets_measure_as_the_command_line_measures_them(tmp_path):
    params = {**zeprin.read_params(PARAMS), "Tx1": 9e91, "Ty2": -9e90, "Ox": 1e-6}
    file = tmp_path / "far.txt"
    zeprin.write_params(file, params)
    [expected] = cli_measure("--params", str(file), IMAGE)
    same_values(zeprin.measure(IMAGE, params=params).as_dict(), expected)
    same_values(zeprin.measure(IMAGE, params_file=file).as_dict(), expected)


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_min_score_is_refused_unless_finite(value):
    with pytest.raises(ValueError, match="min_score"):
        zeprin.measure(IMAGE, params_file=PARAMS, min_score=value)
    with pytest.raises(ValueError, match="min_score"):
        zeprin.dask.measure_many([IMAGE], params_file=PARAMS, min_score=value)
    with pytest.raises(ValueError, match="min_score"):
        zeprin._core.measure(IMAGE, TEMPLATE1, TEMPLATE2, zeprin.read_params(PARAMS), False, value, None, 1)


@pytest.mark.parametrize("value", [math.nan, math.inf, -0.1, 1.01, -math.inf])
def test_warn_score_is_refused_outside_0_to_1(value):
    for call in (lambda: zeprin.measure(IMAGE, params_file=PARAMS, warn_score=value),
                 lambda: zeprin.dask.measure_many([IMAGE], params_file=PARAMS, warn_score=value),
                 lambda: zeprin._core.measure(IMAGE, TEMPLATE1, TEMPLATE2, zeprin.read_params(PARAMS), False, None,
                                              None, 1, value)):
        with pytest.raises(ValueError, match="warn_score"):
            call()


@pytest.mark.parametrize("threads", [-1, zeprin._core.MAX_THREADS + 1, 100000, 10**9, 10**30])
def test_threads_beyond_four_per_core_are_refused_before_any_is_started(threads):
    with pytest.raises(ValueError, match="threads"):
        zeprin.measure(IMAGE, params_file=PARAMS, threads=threads)
    with pytest.raises(ValueError, match="threads"):
        zeprin.dask.measure_many([IMAGE], params_file=PARAMS, threads=threads)
    if threads < 2**31:
        with pytest.raises(ValueError, match="threads"):
            zeprin._core.measure(IMAGE, TEMPLATE1, TEMPLATE2, zeprin.read_params(PARAMS), False, None, None, threads)


def test_the_thread_limit_is_four_per_core_and_at_most_256():
    limit = zeprin._core.MAX_THREADS
    assert limit == min(256, 4 * os.cpu_count())
    assert zeprin.measure(IMAGE, params_file=PARAMS, threads=min(limit, 8)) == zeprin.measure(IMAGE, params_file=PARAMS)


@pytest.mark.parametrize("threads", [1.5, 2.0, "2", None])
def test_threads_are_whole_numbers(threads):
    for call in (lambda: zeprin.measure(IMAGE, params_file=PARAMS, threads=threads),
                 lambda: zeprin.dask.measure_many([IMAGE], params_file=PARAMS, threads=threads)):
        with pytest.raises(TypeError, match="threads"):
            call()
