"""Measuring many images on a Dask cluster.

    import zeprin.dask
    from dask.distributed import Client

    client = Client("tcp://scheduler:8786")
    results = zeprin.dask.measure_many("/archive/2024/**/*.bmp", "mark1.bmp", "mark2.bmp",
                                       params_file="line3.txt", client=client)

Each image is one task; the workers need the package zeprin and read the image files
themselves, so the paths must name the same files on every worker. Templates given as paths
are read once per worker.
"""

import glob as _glob
import os as _os
import threading as _threading

import zeprin as _zeprin
from zeprin import _core

__all__ = ["measure_many", "local_cluster", "KEEP_MEMORY"]

# The templates a worker has converted, by path and the file's identity, so that a rewritten
# template file is read again.
_templates = {}
_templates_lock = _threading.Lock()


def _template(source, n):
    if not isinstance(source, str):
        return source
    st = _os.stat(source)
    key = (source, st.st_mtime_ns, st.st_size, st.st_ino)
    with _templates_lock:
        image = _templates.get(key)
    if image is None:
        image = _core.image(source, n)
        with _templates_lock:
            _templates[key] = image
    return image


def _measure_one(path, template1, template2, values, precise, min_score, diag_dir, threads):
    """One image's result dict: the command line's JSON object."""
    result = {"image": path}
    try:
        m = _core.measure(path, _template(template1, 1), _template(template2, 2), values, precise, min_score, diag_dir,
                          threads)
    except (_zeprin.Error, ValueError, OSError) as e:
        result["error"] = str(e)
        return result
    result.update(m.as_dict())
    return result


def _paths(paths):
    if isinstance(paths, (str, bytes, _os.PathLike)):
        pattern = _os.fsdecode(paths)
        found = sorted(_glob.glob(pattern, recursive=True))
        if not found and not _glob.has_magic(pattern):
            found = [pattern]  # one path; measuring it says why it cannot be read
        return found
    return [_os.fsdecode(p) for p in paths]


def measure_many(paths, template1=None, template2=None, *, params=None, params_file=None, precise=False,
                 min_score=None, diag_dir=None, threads=1, client=None, n_workers=2, as_bag=False):
    """Measures every image of paths (a list, or a glob pattern such as "frames/**/*.bmp"),
    one Dask task each.

    The templates and parameters are as for zeprin.measure, put together once here (the
    offsets computed once); templates given as paths are read once per worker. Returns a list
    of dicts in the order of the paths, each the object that ``zeprin-cli measure --json``
    prints: "image" and the values, or "image" and "error" with the reason when the image
    could not be measured.

    client: a dask.distributed.Client to run on (a local cluster or a scheduler's address,
    Client("tcp://scheduler:8786")). Without one, a local cluster of n_workers processes
    (local_cluster) is started for the call and closed after it. Workers started otherwise
    measure faster with the variables of KEEP_MEMORY in their environment. threads: threads per measurement, 1 so that the
    workers share the cores; 0 for one per core.

    as_bag: return a dask.bag.Bag of the same dicts instead, not yet computed; it runs on the
    client given (or the default scheduler) when computed, e.g. bag.to_dataframe().
    """
    paths = _paths(paths)
    t1, t2, values = _zeprin._prepare(template1, template2, params, params_file, precise, diag_dir)
    args = (values, precise, None if min_score is None else float(min_score), _zeprin._folder(diag_dir),
            int(threads))
    # A converted template does not travel: arrays and paths do.
    t1 = template1 if isinstance(t1, _core.Image) else t1
    t2 = template2 if isinstance(t2, _core.Image) else t2
    t1, t2 = _zeprin._picture(t1), _zeprin._picture(t2)

    if as_bag:
        import dask.bag

        bag = dask.bag.from_sequence(paths, npartitions=max(1, len(paths)))
        return bag.map(_measure_one, t1, t2, *args)

    if not paths:
        return []
    if client is not None:
        return _run(client, paths, t1, t2, args)
    from dask.distributed import Client

    with local_cluster(n_workers) as cluster, Client(cluster) as own:
        return _run(own, paths, t1, t2, args)


# Distributed starts its workers with MALLOC_TRIM_THRESHOLD_ set, which makes the C library
# hand every large block back to the system when it is freed: each frame's pictures are then
# fresh pages, and where page faults are dear (virtual machines) they cost several times the
# measurement. Workers that only measure keep them for the next frame.
KEEP_MEMORY = {"MALLOC_TRIM_THRESHOLD_": str(256 << 20), "MALLOC_MMAP_THRESHOLD_": str(32 << 20)}


def local_cluster(n_workers=2):
    """A dask.distributed.LocalCluster as measure_many starts one: n_workers processes of one
    thread, no dashboard, workers that keep freed memory for the next frame (KEEP_MEMORY)."""
    import dask
    from dask.distributed import LocalCluster

    # The nanny takes a variable from this process's environment before its configuration, and
    # leaves its own there, where they would outlive the call: both put back as they were once
    # the workers are started.
    before = {k: _os.environ.get(k) for k in KEEP_MEMORY}
    try:
        _os.environ.update(KEEP_MEMORY)
        with dask.config.set({f"distributed.nanny.pre-spawn-environ.{k}": v for k, v in KEEP_MEMORY.items()}):
            # The scheduler's HTTP server on any free port, never one in use.
            return LocalCluster(n_workers=n_workers, threads_per_worker=1, processes=True, dashboard_address=":0",
                                scheduler_kwargs={"dashboard": False})
    finally:
        for k, v in before.items():
            if v is None:
                _os.environ.pop(k, None)
            else:
                _os.environ[k] = v


def _run(client, paths, t1, t2, args):
    # Arrays go to every worker once rather than with every task.
    t1, t2 = (client.scatter(t, broadcast=True) if not isinstance(t, str) else t for t in (t1, t2))
    futures = client.map(_measure_one, paths, template1=t1, template2=t2, values=args[0], precise=args[1],
                         min_score=args[2], diag_dir=args[3], threads=args[4], pure=False)
    return client.gather(futures)
