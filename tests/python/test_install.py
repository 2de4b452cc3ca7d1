"""The installed module: the python component alone gives a package that imports and measures."""
import os
import shutil
import subprocess
import sys

import pytest

import zeprin
from conftest import IMAGE, PARAMS, ROOT

CHECK = """\
import zeprin, zeprin.dask
m = zeprin.measure({image!r}, params_file={params!r})
libraries = {{line.split()[-1] for line in open("/proc/self/maps") if "libzeprin" in line}}
print(zeprin.__file__, *sorted(libraries), repr(m.DX2), sep="\\n")
"""


def test_the_python_component_installs_a_module_that_imports_with_its_library(tmp_path):
    build, folder = os.environ.get("ZEPRIN_BUILD_DIR"), os.environ.get("ZEPRIN_PYTHON_INSTALL_DIR")
    cmake = shutil.which("cmake")
    if not (build and folder and cmake):
        pytest.skip("ZEPRIN_BUILD_DIR and ZEPRIN_PYTHON_INSTALL_DIR name no build to install (CTest sets them)")
    prefix = tmp_path / "prefix"
    run = subprocess.run([cmake, "--install", build, "--component", "python", "--prefix", str(prefix)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert not (prefix / "include").exists()  # the header and CMake package are zeprin_dev's
    site = prefix / folder
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(site)
    run = subprocess.run([sys.executable, "-c", CHECK.format(image=IMAGE, params=PARAMS)], capture_output=True,
                         text=True, timeout=120, cwd=ROOT, env=env)
    assert run.returncode == 0, run.stderr
    # libzeprin, and libzeprin-camera where the module has cameras: each the installed one.
    module, *libraries, dx2 = run.stdout.splitlines()
    assert module == str(site / "zeprin" / "__init__.py")
    assert libraries
    for library in libraries:
        assert os.path.realpath(library).startswith(str(prefix / "lib") + "/")
    assert float(dx2) == zeprin.measure(IMAGE, params_file=PARAMS).DX2
