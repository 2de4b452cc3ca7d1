"""ZEPRIN's alignment measurement for Python.

Finds two templates in a picture to a fraction of a pixel and reports where template 2 lies
relative to template 1, in pixels and in micrometres: the measurement of ``zeprin-cli measure``,
with the same numbers to the last bit.

    import zeprin
    image = zeprin.load("frame.png")          # H x W x 3 uint8 (B, G, R), or H x W if stored grey
    m = zeprin.measure(image, "mark1.bmp", "mark2.bmp", params={"Kx": 2.5, "Ky": 2.5})
    print(m.DX2, m.DY2, m.as_dict())

Pictures are NumPy arrays of uint8, height x width (grey) or height x width x 3 (blue, green,
red, as the picture files store them), with their rows top-down as NumPy holds pictures, or
paths of bitmaps, PNG and TIFF files. Positions in the results are plane coordinates, as the
command line gives them: x is the column from the left, y the row counted from the picture's
bottom row, so an array's last row is y = 0.

The fourteen parameters are named as in the parameter list file: ``m_strTemp1Path``,
``m_strTemp2Path``, ``Tx1``, ``Ty1``, ``Tx2``, ``Ty2``, ``Kx``, ``Ky``, ``Ox``, ``Oy``, ``Sp``,
``Sp2`` (integers), ``MR`` and ``DM``. They take what the command line can take from a
parameter list file: the pitches ``Sp`` and ``Sp2`` integers from 1 to 2**31 - 1 (below 1,
Error "PitchBelowOne"), the others finite numbers below 1e91 in magnitude (a file keeps 99
characters of a value written with six decimals); anything else raises ValueError.

Paths may be str, bytes or os.PathLike; a name that is not UTF-8 (a Shift-JIS name from
Windows) is taken byte for byte, as os.fsencode gives it, and paths come back as os.fsdecode
gives them.

Anything that cannot be measured or read raises :class:`zeprin.Error`: ``str(e)`` gives the
reason in English, ``e.japanese`` the message ZEPRIN's desktop and command line show for it,
and ``e.kind`` its kind, such as ``"TemplateNotFound"`` or ``"PictureRefused"``. An array of the
wrong type, shape or size raises ``ValueError``. A measurement releases the GIL, so threads
measure in parallel. :mod:`zeprin.dask` measures many images on a Dask cluster.
"""

import math as _math
import operator as _operator
import os as _os
import typing as _typing
import warnings as _warnings

from ._core import MAX_IMAGE_SIDE, Error, Measurement, __version__
from . import _core

# Shown, and pickled, under the package's name.
Error.__module__ = Measurement.__module__ = __name__

__all__ = [
    "Error", "LowScoreWarning", "Measurement", "Parameters", "PARAMETER_NAMES", "MAX_IMAGE_SIDE", "load", "measure",
    "offsets", "read_params", "write_params", "__version__", "Camera", "CameraLost", "Frame", "HAS_CAMERAS",
    "list_cameras",
]


class LowScoreWarning(UserWarning):
    """A measurement whose template scores below warn_score: its best position is doubtful,
    most likely a wrong match. The message is the measurement's warning."""


#: The fourteen parameters in the file's order.
PARAMETER_NAMES = tuple(_core.parameter_values(None))

#: The parameters as read_params gives them: each name with the type of its value (the paths
#: str, Sp and Sp2 int, the others float).
Parameters = _typing.TypedDict("Parameters", {k: type(v) for k, v in _core.parameter_values(None).items()})
Parameters.__module__ = __name__

_PATH_TYPES = (str, bytes, _os.PathLike)


def _picture(source):
    """A path as str (as os.fsdecode gives it, so that any name the system holds survives);
    arrays and converted images as they are."""
    return _os.fsdecode(source) if isinstance(source, _PATH_TYPES) else source


def _folder(path):
    return None if path is None else _os.fsdecode(path)


def _threads(threads):
    """threads as an int: a whole number (TypeError for another, as for a window's values),
    refused beyond what can help: four per processor core, at most 256."""
    try:
        n = _operator.index(threads)
    except TypeError:
        raise TypeError(f"threads must be a whole number, not {type(threads).__name__}") from None
    if not 0 <= n <= _core.MAX_THREADS:
        raise ValueError(f"threads is {n}; it is 0 (one per processor core) to {_core.MAX_THREADS} "
                         "(four per processor core, at most 256)")
    return n


def _min_score(min_score):
    """min_score as a float, or None; refused unless finite, as the command line refuses it."""
    if min_score is None:
        return None
    score = float(min_score)
    if not _math.isfinite(score):
        raise ValueError(f"min_score must be a finite number, not {score!r}")
    return score


def _warn_score(warn_score):
    """warn_score as a float from 0 to 1, as the command line takes --warn-score."""
    score = float(warn_score)
    if not 0 <= score <= 1:
        raise ValueError(f"warn_score is {score!r}; it is a number from 0 to 1 (0 flags nothing)")
    return score


def _roi(roi, name):
    """A search window (x, y, w, h) as the command line takes --roi1 and --roi2: four whole
    numbers (of 32 bits), w and h of 1 or more; None for none."""
    if roi is None:
        return None
    if isinstance(roi, (str, bytes)) or not hasattr(roi, "__len__"):
        raise TypeError(f"{name} must be (x, y, w, h), not {type(roi).__name__}")
    try:
        values = tuple(_operator.index(v) for v in roi)
    except TypeError as e:
        raise TypeError(f"{name} is (x, y, w, h), whole numbers: {e}") from None
    if len(values) != 4:
        raise ValueError(f"{name} is {values!r}; it is (x, y, w, h): four whole numbers")
    x, y, w, h = values
    if w < 1 or h < 1 or not all(-2**31 <= v < 2**31 for v in values):
        raise ValueError(f"{name} is {values!r}; its width and height are 1 or more, and each value fits in 32 bits")
    return values


def load(path):
    """Reads a bitmap, PNG or TIFF file into a NumPy array.

    Returns, rows top-down: height x width uint8 for a picture stored without colour (a grey or
    grey + alpha PNG, a grey TIFF); height x width x 3 uint8 in blue, green, red order for
    every other picture, bitmaps included, also an 8-bit bitmap whose colour table holds only
    greys (its three values are then equal). Both measure alike. Bitmaps of 1 to 32 bits, PNG
    and TIFF of 8 and 16 bits are read; 16-bit samples are rounded to 8 bits, alpha is
    ignored. Raises Error with the reason when the file cannot be read.
    """
    return _core.load(path)


def read_params(path):
    """The fourteen parameters of a parameter list file (Shift-JIS text), as a dict by name."""
    return _core.read_params(path)


def write_params(path, mapping):
    """Writes a parameter list file as the desktop program writes it.

    The values the mapping does not name take their defaults; an unknown name raises
    ValueError. The file is replaced only once it is written whole.
    """
    _core.write_params(path, mapping)


def _template_offset(template, n, precise, diag_dir, uncertainty=None):
    """Template n's (Tx, Ty); their uncertainties are added to the list uncertainty when given."""
    tx, ty, clear_x, clear_y, unwritten, utx, uty = _core.template_offset(_picture(template), n, precise,
                                                                          _folder(diag_dir))
    for clear, axis, name, value in ((clear_x, "x", "Tx", tx), (clear_y, "y", "Ty", ty)):
        if not clear:
            _warnings.warn(f"template {n} has no clear mirror axis in {axis}; {name}{n} is its middle, {value}",
                           stacklevel=3)
    if unwritten:
        _warnings.warn("diagnostic tables not written: " + ", ".join(unwritten), stacklevel=3)
    if uncertainty is not None:
        uncertainty += [utx, uty]
    return tx, ty


def offsets(template1, template2, *, precise=False, diag_dir=None):
    """The templates' reference points by the symmetry method: (Tx1, Ty1, Tx2, Ty2).

    Each is in template pixels from the template's pixel (0, 0), as the desktop's template
    setting computes them. Where a template has no clear mirror axis its middle is taken and a
    warning says so. With diag_dir, the tables OUTm4_*.txt are written there.
    """
    tx1, ty1 = _template_offset(template1, 1, precise, diag_dir)
    tx2, ty2 = _template_offset(template2, 2, precise, diag_dir)
    return tx1, ty1, tx2, ty2


def _prepare(template1, template2, params, params_file, precise, diag_dir):
    """The templates, the complete parameters of a measurement and the reference points'
    uncertainties (uTx1, uTy1, uTx2, uTy2), as the command line puts them together: a template
    given here has its offsets computed (as --templates; in the precise mode with their
    uncertainties), one taken from the parameters keeps their offsets (as --params, none
    known); the mapping has the last word."""
    given = _core.parameter_values(params)  # checks the mapping
    named = set(params or ())
    values = read_params(params_file) if params_file is not None else dict(given)
    values.update((k, given[k]) for k in named)
    templates = []
    uncertainty = []
    for n, template in ((1, template1), (2, template2)):
        if template is None:
            template = values[f"m_strTemp{n}Path"]
            if not template:
                raise ValueError(f"template{n} is not given, nor named by the parameters (m_strTemp{n}Path)")
        else:
            template = _picture(template)
            if isinstance(template, str):
                values[f"m_strTemp{n}Path"] = template
            if not {f"Tx{n}", f"Ty{n}"} <= named:
                template = _core.image(template, n)  # converted once for both uses
                computed = []
                tx, ty = _template_offset(template, n, precise, diag_dir, computed)
                values[f"Tx{n}"] = given[f"Tx{n}"] if f"Tx{n}" in named else tx
                values[f"Ty{n}"] = given[f"Ty{n}"] if f"Ty{n}" in named else ty
                uncertainty += [0.0 if f"Tx{n}" in named else computed[0], 0.0 if f"Ty{n}" in named else computed[1]]
        if len(uncertainty) < 2 * n:
            uncertainty += [0.0, 0.0]
        templates.append(template)
    return templates[0], templates[1], values, tuple(uncertainty)


def measure(image, template1=None, template2=None, *, params=None, params_file=None, precise=False,
            min_score=None, warn_score=0.5, diag_dir=None, threads=0, roi1=None, roi2=None):
    """Measures where the two templates lie in the image.

    image, template1, template2: NumPy arrays (uint8, H x W or H x W x 3 B, G, R, any strides)
    or paths. Template pixels of pure white (255, 255, 255) are left out of the search.

    The parameters: the defaults (Kx = Ky = 1, Ox = Oy = 0, Sp = 4, Sp2 = 2), or those of
    params_file, with params (a mapping by name) over them. A template passed here gets its
    offsets Tx, Ty computed by the symmetry method, as ``zeprin-cli measure --templates``
    does, unless params names them; a template left None is the one the parameters name, with
    their offsets, as ``zeprin-cli measure --params FILE`` does.

    precise: the precise mode (refused with Error where the engine has none). min_score: a
    template whose correlation score at its best position is lower is not taken as found (a
    finite number). warn_score: a template whose score is lower is taken as found, but the
    result is flagged as doubtful (a template that is not in the image still has a best
    position, and scores low there): low_score1 or low_score2 is True, warning holds the text
    the desktop and the command line show, and a LowScoreWarning is issued. 0 to 1; 0 flags
    nothing. diag_dir: write the diagnostic tables OUT*_*.txt into this folder.
    threads: 0 for one per processor core, at most four per core and never above 256; a
    whole number (TypeError for 1.5, as for the windows' values).
    roi1, roi2: search windows (x, y, w, h) in plane coordinates, as --roi1 and --roi2 of the
    command line: template 1 (2) is searched for only where it lies within its window (the
    coarse lattice staying the whole image's), so the result is the whole search's wherever
    the search finds the mark in the window, at a cost that grows with the window. A window
    reaching past the image is taken within it; one that cannot hold its template raises
    Error (kind "WindowCannotHoldTemplate"). Given both, an image given as a path is read
    only in the rows the windows need (not with precise).

    Returns a Measurement: the best positions of each pass (Mxmax1, Mymax1 coarse, in lattice
    indices; Mxmax1_2 ... medium and Mxmax1_3 ... fine, in pixels), the centres Xc1, Yc1,
    Xc2, Yc2, the displacement X, Y in pixels and DX2, DY2 in micrometres, and the scores.
    Raises Error when the measurement is refused (a template larger than the image or not
    found, a pitch below 1, a file that cannot be read), ValueError for a bad array, an
    unknown parameter or a value out of its range, TypeError for a value of the wrong type.
    """
    threads, min_score, warn_score = _threads(threads), _min_score(min_score), _warn_score(warn_score)
    roi1, roi2 = _roi(roi1, "roi1"), _roi(roi2, "roi2")
    t1, t2, values, uncertainty = _prepare(template1, template2, params, params_file, precise, diag_dir)
    m = _core.measure(_picture(image), t1, t2, values, precise, min_score, _folder(diag_dir), threads, warn_score,
                      roi1, roi2, uncertainty)
    if m.warning is not None:
        _warnings.warn(m.warning, LowScoreWarning, stacklevel=2)
    if m.tables_not_written:
        _warnings.warn("diagnostic tables not written: " + ", ".join(m.tables_not_written), stacklevel=2)
    return m


class Frame(_typing.NamedTuple):
    """A camera's frame: its pixels (height x width x 3 uint8, blue, green, red, rows
    top-down, as zeprin.load gives a colour picture), the camera's frame id, its time stamp in
    nanoseconds, and the complete frames passed over before it because it was newer."""

    image: _typing.Any
    id: int
    timestamp: int
    skipped: int


#: Whether this build takes pictures from cameras (Aravis was found when it was built).
HAS_CAMERAS = hasattr(_core, "Camera")

if HAS_CAMERAS:
    CameraLost = _core.CameraLost
else:
    class CameraLost(Error):  # type: ignore[no-redef]
        pass
CameraLost.__module__ = __name__
CameraLost.__doc__ = """The camera stopped answering (its cable pulled, its power off), raised once by
Camera.next (and so by iterating) within about two seconds of its last frame. The camera
stays in use: the next calls open it again and give its frames once it is back. A zeprin.Error."""


def list_cameras(fake: bool = False) -> _typing.List[_typing.Dict[str, str]]:
    """The GenICam cameras (GigE Vision, USB3 Vision) that can be opened, each a dict with
    "id", "vendor", "model", "serial", "interface" and "address", as ``zeprin-cli cameras
    --json`` gives them. fake: also Aravis's simulated camera, "Fake_1". Raises Error where
    this build has no cameras."""
    if not HAS_CAMERAS:
        raise Error("this zeprin was built without cameras (Aravis)")
    return list(_core.list_cameras(bool(fake)))


class Camera:
    """One camera, opened by its id (as list_cameras gives it) or its address, acquiring while
    used as a context manager; iterating gives its frames as they come, the newest each time
    (Frame: image, id, timestamp, skipped), and raises TimeoutError when none comes within
    timeout seconds. Frames that arrive broken are counted in incomplete_frames, never given.

        with zeprin.Camera("Fake_1", fake=True) as cam:
            for frame in cam:
                m = zeprin.measure(frame.image, "mark1.bmp", "mark2.bmp")

    pixel_format ("Mono8", "Mono10", "Mono12", "Mono16", "RGB8", "BGR8", "BayerRG8",
    "BayerGR8", "BayerGB8", "BayerBG8"), exposure (µs), gain (dB) and region ((x, y, width,
    height) of the sensor) are set on opening when given; the camera's trigger mode is switched
    off, so it runs free whatever another program left on. Raises Error when the camera cannot
    be opened (not there, or held by another program) or refuses a setting.

    The camera is released (another program, or another Camera, may open it at once) when the
    with block ends and by close(); the object cannot be used after that.

    A camera that is lost (its cable pulled, its power off) raises CameraLost from next(),
    once, within about two seconds of its last frame; the calls after it open the camera again
    with the same settings, one attempt a second, and give its frames once it is back
    (TimeoutError meanwhile). To go on through a loss, catch CameraLost and call next() again:

        with zeprin.Camera(id) as cam:
            while True:
                try:
                    frame = cam.next()
                except zeprin.CameraLost:
                    continue  # told; opened again by the next calls
                except TimeoutError:
                    continue  # not back yet
    """

    def __init__(self, id: str, *, fake: bool = False, pixel_format: _typing.Optional[str] = None,
                 exposure: _typing.Optional[float] = None, gain: _typing.Optional[float] = None,
                 region: _typing.Optional[_typing.Tuple[int, int, int, int]] = None, timeout: float = 5.0) -> None:
        if not HAS_CAMERAS:
            raise Error("this zeprin was built without cameras (Aravis)")
        self.timeout = float(timeout)
        self._camera = _core.Camera(
            str(id), bool(fake), None if pixel_format is None else str(pixel_format),
            None if exposure is None else float(exposure), None if gain is None else float(gain),
            None if region is None else tuple(int(v) for v in region))

    def start(self) -> None:
        """Starts acquiring."""
        self._camera.start()

    def stop(self) -> None:
        """Stops acquiring; the camera stays open (start() goes on)."""
        self._camera.stop()

    def close(self) -> None:
        """Releases the camera; done at the end of a with block."""
        self._camera.close()

    def __enter__(self) -> "Camera":
        self.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __iter__(self) -> "Camera":
        return self

    def __next__(self) -> Frame:
        return self.next()

    def next(self, timeout: _typing.Optional[float] = None) -> Frame:
        """The newest frame, waiting at most timeout seconds (the camera's timeout when None);
        TimeoutError when none came, CameraLost when the camera was found lost (see the class)."""
        got = self._camera.next(self.timeout if timeout is None else float(timeout))
        if got is None:
            raise TimeoutError("no frame from the camera within the timeout")
        return Frame(*got)

    @property
    def incomplete_frames(self) -> int:
        """Frames that arrived broken (packets lost on the way), over every opening."""
        return int(self._camera.incomplete_frames)

    @property
    def connected(self) -> bool:
        """Whether the camera is open now: False while it is lost, and after close()."""
        return bool(self._camera.connected)

    @property
    def reconnections(self) -> int:
        """How many times the camera was opened again after a loss."""
        return int(self._camera.reconnections)

    @property
    def info(self) -> _typing.Dict[str, str]:
        return dict(self._camera.info)
