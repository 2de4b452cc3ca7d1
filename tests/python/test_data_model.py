"""The data model is declared once, in the library's public header: the parameters, the
measurement options and the measurement's values. The module and the command line follow
it; these tests hold them to it."""
import inspect
import re
import subprocess

import zeprin
from conftest import ROOT, cli_path

HEADER = (ROOT / "include" / "zeprin" / "zeprin.h").read_text(encoding="utf-8")

# Each measurement option of the library: the module's keyword and the command line's flag
# (None where the command line has none: it always uses every core).
OPTIONS = {
    "threads": ("threads", None),
    "diagnosticFolder": ("diag_dir", "--diag"),
    "precise": ("precise", "--precise"),
    "minScore": ("min_score", "--min-score"),
    "warnScore": ("warn_score", "--warn-score"),
}


def struct_members(name):
    body = re.search(r"struct %s \{(.*?)\n\};" % name, HEADER, re.S).group(1)
    members = []
    for line in body.splitlines():
        code = line.split("//")[0].strip()
        m = re.match(r"(?:int|double|bool|std::string)\s+(.*);$", code)
        if m:
            members += [part.split("=")[0].strip() for part in m.group(1).split(",")]
    return members


def test_every_measure_option_is_a_keyword_and_a_flag():
    assert sorted(struct_members("MeasureOptions")) == sorted(OPTIONS)
    keywords = inspect.signature(zeprin.measure).parameters
    usage = subprocess.run([cli_path(), "--help"], capture_output=True, text=True).stdout
    for keyword, flag in OPTIONS.values():
        assert keyword in keywords
        if flag:
            assert flag in usage


def test_the_parameters_are_the_headers_with_their_defaults():
    # The offsets' uncertainties (uTx1 ...) come from the precise reference point, not the file.
    members = [m for m in struct_members("Parameters") if not m.startswith("uT")]
    # The module's names: the two template paths, then the library's parameters in order.
    assert list(zeprin.PARAMETER_NAMES[2:]) == members
    defaults = zeprin._core.parameter_values(None)
    for name in members:
        declared = re.search(r"\b%s = ([0-9.]+)" % name, HEADER.split("struct Parameters {")[1]).group(1)
        assert float(defaults[name]) == float(declared), name


def test_the_measurement_fields_are_the_headers():
    declared = re.findall(r'\{"(\w+)", &Measurement::\w+, nullptr\}|\{"(\w+)", nullptr, &Measurement::\w+\}', HEADER)
    names = [whole or real for whole, real in declared]
    measured = zeprin.measure("samples/image.bmp", params_file="samples/zeprin-params.txt")
    assert list(measured.as_dict()) == names
