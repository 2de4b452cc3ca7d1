from collections.abc import Mapping
from os import PathLike
from typing import Final, NamedTuple, TypedDict, Union

import numpy as np
import numpy.typing as npt

__version__: Final[str]
MAX_IMAGE_SIDE: Final[int]
PARAMETER_NAMES: Final[tuple[str, ...]]

StrPath = Union[str, bytes, PathLike[str], PathLike[bytes]]
Picture = Union[npt.NDArray[np.uint8], StrPath]
ParamValue = Union[StrPath, float, int]
# A mapping of parameters by name; read_params' typed dict is one.
ParamMapping = Union[Mapping[str, ParamValue], "Parameters"]

class Error(RuntimeError):
    kind: str
    japanese: str

class LowScoreWarning(UserWarning): ...

class Parameters(TypedDict):
    m_strTemp1Path: str
    m_strTemp2Path: str
    Tx1: float
    Ty1: float
    Tx2: float
    Ty2: float
    Kx: float
    Ky: float
    Ox: float
    Oy: float
    Sp: int
    Sp2: int
    MR: float
    DM: float

class Measurement:
    Mxmax1: int
    Mymax1: int
    Mxmax1_2: int
    Mymax1_2: int
    Mxmax1_3: int
    Mymax1_3: int
    Mxmax2: int
    Mymax2: int
    Mxmax2_2: int
    Mymax2_2: int
    Mxmax2_3: int
    Mymax2_3: int
    Xc1: float
    Yc1: float
    Xc2: float
    Yc2: float
    X: float
    Y: float
    DX2: float
    DY2: float
    score1: float
    score2: float
    low_score1: bool
    low_score2: bool
    warning: str | None
    uncertainty: dict[str, float] | None
    tables_not_written: list[str]
    def as_dict(self) -> dict[str, Union[int, float, str, dict[str, float]]]: ...

# H × W uint8 for a picture stored without colour (grey or grey + alpha PNG, grey TIFF);
# H × W × 3 uint8 (B, G, R) for any other, bitmaps with a colour table of greys included.
def load(path: StrPath) -> npt.NDArray[np.uint8]: ...
def measure(
    image: Picture,
    template1: Picture | None = None,
    template2: Picture | None = None,
    *,
    params: ParamMapping | None = None,
    params_file: StrPath | None = None,
    precise: bool = False,
    min_score: float | None = None,
    warn_score: float = 0.5,
    diag_dir: StrPath | None = None,
    threads: int = 0,
    roi1: tuple[int, int, int, int] | None = None,
    roi2: tuple[int, int, int, int] | None = None,
) -> Measurement: ...
def offsets(
    template1: Picture, template2: Picture, *, precise: bool = False, diag_dir: StrPath | None = None
) -> tuple[float, float, float, float]: ...
def read_params(path: StrPath) -> Parameters: ...
def write_params(path: StrPath, mapping: ParamMapping) -> None: ...

HAS_CAMERAS: Final[bool]

class Frame(NamedTuple):
    image: npt.NDArray[np.uint8]
    id: int
    timestamp: int
    skipped: int

def list_cameras(fake: bool = False) -> list[dict[str, str]]: ...

class CameraLost(Error): ...

class Camera:
    timeout: float
    def __init__(
        self,
        id: str,
        *,
        fake: bool = False,
        pixel_format: str | None = None,
        exposure: float | None = None,
        gain: float | None = None,
        region: tuple[int, int, int, int] | None = None,
        timeout: float = 5.0,
    ) -> None: ...
    def start(self) -> None: ...
    def stop(self) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> Camera: ...
    def __exit__(self, *exc: object) -> None: ...
    def __iter__(self) -> Camera: ...
    def __next__(self) -> Frame: ...
    def next(self, timeout: float | None = None) -> Frame: ...
    @property
    def incomplete_frames(self) -> int: ...
    @property
    def connected(self) -> bool: ...
    @property
    def reconnections(self) -> int: ...
    @property
    def info(self) -> dict[str, str]: ...
