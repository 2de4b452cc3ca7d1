from collections.abc import Iterable
from typing import Any, Final, Union

from dask.bag.core import Bag
from dask.distributed import Client, LocalCluster

from . import ParamMapping, Picture, StrPath

KEEP_MEMORY: Final[dict[str, str]]

def local_cluster(n_workers: int = 2) -> LocalCluster: ...
def measure_many(
    paths: Union[StrPath, Iterable[StrPath]],
    template1: Picture | None = None,
    template2: Picture | None = None,
    *,
    params: ParamMapping | None = None,
    params_file: StrPath | None = None,
    precise: bool = False,
    min_score: float | None = None,
    warn_score: float = 0.5,
    diag_dir: StrPath | None = None,
    threads: int = 1,
    roi1: tuple[int, int, int, int] | None = None,
    roi2: tuple[int, int, int, int] | None = None,
    client: Client | None = None,
    n_workers: int = 2,
    as_bag: bool = False,
) -> Union[list[dict[str, Any]], Bag]: ...
