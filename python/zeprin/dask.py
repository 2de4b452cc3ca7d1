"""Measuring many images on a Dask cluster.

    import zeprin.dask
    from dask.distributed import Client

    if __name__ == "__main__":
        client = Client("tcp://scheduler:8786")
        results = zeprin.dask.measure_many("/archive/2024/**/*.bmp", "mark1.bmp", "mark2.bmp",
                                           params_file="line3.txt", client=client)

The images go to the workers in batches, about two per worker, each sized by the work its files
hold; the workers need the package zeprin and read the image files themselves, so the paths must name the same files on every worker. Relative paths are made
absolute here, from this process's current folder. Templates given as paths are read once per
worker.
"""

import ast as _ast
import atexit as _atexit
import glob as _glob
import multiprocessing as _multiprocessing
import os as _os
import sys as _sys
import threading as _threading

import zeprin as _zeprin
from zeprin import _core

__all__ = ["measure_many", "local_cluster", "KEEP_MEMORY"]

# How long the workers have to join a scheduler that has none, and to answer the check that
# they can import the package.
_WORKER_TIMEOUT = 60.0

# The name endings of the pictures a folder gives, in any case, as the command line takes them.
_PICTURE_EXTENSIONS = (".bmp", ".png", ".tif", ".tiff")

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


def _measure_one(item, template1, template2, values, precise, min_score, diag_dir, threads, warn_score, roi1=None,
                 roi2=None, offset_uncertainty=None):
    """One image's result dict: the command line's JSON object. item is (the path as the
    caller named it, the absolute path, why it is not measured or None)."""
    shown, path, problem = item
    result = {"image": shown}
    if problem is not None:
        result["error"] = problem
        return result
    try:
        m = _core.measure(path, _template(template1, 1), _template(template2, 2), values, precise, min_score, diag_dir,
                          threads, warn_score, roi1, roi2, offset_uncertainty)
    except Exception as e:  # one image's failure, whatever it is, is that image's row
        result["error"] = str(e)
        return result
    result.update(m.as_dict())
    return result


def _measure_batch(items, template1, template2, values, precise, min_score, diag_dir, threads, warn_score, roi1=None,
                   roi2=None, offset_uncertainty=None):
    """The result dicts of a batch of images, in its order: one task measures many, so that a
    task's own cost (a few milliseconds of scheduling and transfer) is spread over them."""
    return [_measure_one(item, template1, template2, values, precise, min_score, diag_dir, threads, warn_score, roi1,
                         roi2, offset_uncertainty) for item in items]


# What a batch of images is sized by: the measurement's cost estimated from each file's size
# (a colour frame of 800 x 600 pixels, 1.4 MB as a bitmap, takes about 2.5 ms in the standard
# mode on one core, one of 1224 x 1024 about 8 ms; the precise mode several times that), so that each task carries enough work
# to make its own cost small, and there are still two tasks per worker to share the work
# out evenly and to show progress.
_SECONDS_PER_BYTE = 3e-9
_SECONDS_PER_IMAGE = 1e-3
_PRECISE_FACTOR = 5.0
_TASKS_PER_WORKER = 2
_BATCH_SECONDS = (0.1, 2.0)  # the least and the most work a batch is given


def _estimated_seconds(item, precise):
    """An image's cost as the caller's file system sees its file (the workers may see other
    files under the same path, or none here: then the cost of an average frame)."""
    try:
        size = _os.stat(item[1]).st_size if item[2] is None else 0
    except (OSError, ValueError):  # not there, or a name no system call takes
        size = 4 << 20
    return (_SECONDS_PER_IMAGE + _SECONDS_PER_BYTE * size) * (_PRECISE_FACTOR if precise else 1.0)


def _batches(items, workers, precise):
    """items cut into consecutive batches of about the same estimated work: two per worker,
    each within _BATCH_SECONDS."""
    costs = [_estimated_seconds(item, precise) for item in items]
    low, high = _BATCH_SECONDS
    target = min(max(sum(costs) / (_TASKS_PER_WORKER * max(1, workers)), low), high)
    batches, batch, work = [], [], 0.0
    for item, cost in zip(items, costs):
        batch.append(item)
        work += cost
        if work >= target:
            batches.append(batch)
            batch, work = [], 0.0
    if batch:
        batches.append(batch)
    return batches


def _is_picture_name(name):
    extension = _os.path.splitext(name)[1]
    return not name.startswith(".") and extension.isascii() and extension.lower() in _PICTURE_EXTENSIONS


def _folder_items(shown, path):
    """The pictures directly in a folder, in the byte order of their names; or the folder's
    row with the reason it gives none."""
    try:
        with _os.scandir(path) as entries:
            names = [e.name for e in entries if _is_picture_name(e.name) and e.is_file()]
    except OSError as e:
        return [(shown, path, f"cannot read the folder: {e.strerror or e}")]
    if not names:
        return [(shown, path, "no image files (" + ", ".join(_PICTURE_EXTENSIONS) + ") directly in the folder")]
    names.sort(key=_os.fsencode)
    return [(_os.path.join(shown, name), _os.path.join(path, name), None) for name in names]


def _items(paths):
    """What to measure, as _measure_one takes it: a folder gives its pictures, a glob pattern
    its matches (refused when there are none)."""
    if isinstance(paths, (str, bytes, _os.PathLike)):
        pattern = _os.fsdecode(paths)
        if _glob.has_magic(pattern):
            found = sorted(_glob.glob(pattern, recursive=True), key=_os.fsencode)
            if not found:
                raise ValueError(f"no file matches {pattern!r}")
        else:
            found = [pattern]  # one path; measuring it says why it cannot be read
        unique = True
    else:
        found = [_os.fsdecode(p) for p in paths]
        unique = False
    items, seen = [], set()
    for shown in found:
        path = _os.path.abspath(shown)
        for item in _folder_items(shown, path) if _os.path.isdir(path) else [(shown, path, None)]:
            # A recursive pattern matches a folder and the pictures in it.
            if unique and item[2] is None:
                if item[1] in seen:
                    continue
                seen.add(item[1])
            items.append(item)
    return items


def _travelling(given, prepared):
    """A template as the workers take it: a converted one goes as what it was made from (an
    array or a path travels), and a path as an absolute one."""
    template = _zeprin._picture(given if isinstance(prepared, _core.Image) else prepared)
    return _os.path.abspath(template) if isinstance(template, str) else template


def measure_many(paths, template1=None, template2=None, *, params=None, params_file=None, precise=False,
                 min_score=None, warn_score=0.5, diag_dir=None, threads=1, roi1=None, roi2=None, client=None,
                 n_workers=2, as_bag=False):
    """Measures every image of paths on a Dask cluster, in batches of images sized to the work.

    paths: a list of paths, or one path or glob pattern such as "frames/**/*.bmp" (a pattern
    that matches nothing raises ValueError). A folder, in the list or matched, stands for
    every .bmp, .png, .tif and .tiff file directly in it, in name order, as
    ``zeprin-cli measure FOLDER`` takes it. Relative paths are taken from this process's
    current folder, whatever folder the workers run in.

    The templates and parameters are as for zeprin.measure, put together once here (the
    offsets computed once); templates given as paths are read once per worker. Returns a list
    of dicts in the order of the paths, each the object that ``zeprin-cli measure --json``
    prints: "image" (the path as given, or as the folder or pattern gave it) and the values,
    or "image" and "error" with the reason when the image could not be measured (a folder
    without pictures is such a row, too). A result whose template scores below warn_score (as
    for zeprin.measure) has "warning" besides its values, as the command line writes it.

    client: a dask.distributed.Client to run on (a local cluster or a scheduler's address,
    Client("tcp://scheduler:8786")). Its workers are checked first: when none joins within a
    minute, or one cannot import zeprin, RuntimeError says so and names them. Without a
    client, a local cluster of n_workers processes (local_cluster) is started at the first
    call and kept for the later ones with as many workers until the process ends; the script
    that calls this must then start its work under ``if __name__ == "__main__":``, as every
    program that starts processes must (RuntimeError otherwise).

    threads: threads per measurement, 1 so that the workers share the cores; 0 for one per
    core; at most four per core and never above 256. roi1, roi2: search windows, as for
    zeprin.measure (with both, each picture is read only in their rows).

    as_bag: return a dask.bag.Bag of the same dicts instead, not yet computed; it runs on the
    client given (or the default scheduler) when computed, e.g. bag.to_dataframe(), without
    the check of the workers.
    """
    min_score, threads = _zeprin._min_score(min_score), _zeprin._threads(threads)
    warn_score = _zeprin._warn_score(warn_score)
    roi1, roi2 = _zeprin._roi(roi1, "roi1"), _zeprin._roi(roi2, "roi2")
    items = _items(paths)
    t1, t2, values, uncertainty = _zeprin._prepare(template1, template2, params, params_file, precise, diag_dir)
    folder = _zeprin._folder(diag_dir)
    folder = _os.path.abspath(folder) if folder else folder  # "" writes no tables, as None
    args = (values, precise, min_score, folder, threads, warn_score, roi1, roi2, uncertainty)
    t1, t2 = _travelling(template1, t1), _travelling(template2, t2)

    if as_bag:
        import dask.bag

        # A partition is a task: batches as for a cluster of n_workers.
        bag = dask.bag.from_sequence(items, npartitions=max(1, len(_batches(items, n_workers, precise))))
        return bag.map(_measure_one, t1, t2, *args)

    if not items:
        return []
    return _run(client if client is not None else _local_client(n_workers), items, t1, t2, args)


# Distributed starts its workers with MALLOC_TRIM_THRESHOLD_ set, which makes the C library
# hand every large block back to the system when it is freed, so that memory freed by one task
# is fresh pages for the next, dear where page faults are dear (virtual machines). The library
# keeps the memory it reads pictures into, searches them and fits the precise mode's templates
# with from one measurement to the next, so neither mode needs these; the local cluster still
# sets them, for whatever else a worker frees, and callers may set them on workers of their own.
KEEP_MEMORY = {"MALLOC_TRIM_THRESHOLD_": str(256 << 20), "MALLOC_MMAP_THRESHOLD_": str(32 << 20)}


_GUARD_ADVICE = ("start the work under 'if __name__ == \"__main__\":' in the script, or pass client= a client "
                 "of your own")


def _is_main_guard(test):
    """Whether an if's condition compares __name__ with "__main__"."""
    for node in _ast.walk(test):
        if isinstance(node, _ast.Compare):
            sides = [node.left, *node.comparators]
            if (any(isinstance(n, _ast.Name) and n.id == "__name__" for n in sides)
                    and any(isinstance(n, _ast.Constant) and n.value == "__main__" for n in sides)):
                return True
    return False


def _unguarded_main_line():
    """The line of the main script (run by its path or as python -m module) from which this
    call comes when that line lies outside "if __name__ == '__main__':"; else None. A worker
    process that the multiprocessing module spawns runs such a script again, and that line."""
    main = _sys.modules.get("__main__")
    path = getattr(main, "__file__", None)
    name = getattr(getattr(main, "__spec__", None), "name", "")
    if not path or name == "__main__" or name.endswith(".__main__"):
        return None  # interactive, -c, or a package's __main__, which a worker does not run again
    frame = _sys._getframe(1)
    while frame is not None and not (frame.f_code.co_name == "<module>" and frame.f_globals is vars(main)):
        frame = frame.f_back
    if frame is None:
        return None
    try:
        with open(path, "rb") as f:
            tree = _ast.parse(f.read())
    except (OSError, SyntaxError, ValueError):
        return None
    line = frame.f_lineno
    for node in tree.body:
        if isinstance(node, _ast.If) and _is_main_guard(node.test) and node.lineno <= line <= node.end_lineno:
            return None
    return line


def _refuse_in_a_starting_process():
    # A worker process starts by running the main script again, as "__mp_main__": a script
    # that starts the cluster outside "if __name__ == '__main__':" would start one there, and
    # the process starting the first would wait for ever while its workers fail and restart.
    # Refused in the script's own process, before any worker starts, where it can be seen;
    # and in a worker that starts nonetheless.
    if getattr(_multiprocessing.current_process(), "_inheriting", False):
        raise RuntimeError("zeprin.dask starts worker processes, which run the main script again: " + _GUARD_ADVICE)
    import dask

    if dask.config.get("distributed.worker.multiprocessing-method", "spawn") in ("spawn", "forkserver"):
        line = _unguarded_main_line()
        if line is not None:
            raise RuntimeError(f"zeprin.dask starts worker processes, which run the main script "
                               f"{_sys.modules['__main__'].__file__} again, and with it line {line}: " + _GUARD_ADVICE)


def local_cluster(n_workers=2):
    """A dask.distributed.LocalCluster as measure_many starts one: n_workers processes of one
    thread, no dashboard, workers that keep freed memory for the next frame (KEEP_MEMORY)."""
    _refuse_in_a_starting_process()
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


# The local cluster of the calls without a client, started once per process: its workers
# keep the templates they have read, and a call does not wait for processes to start.
_local = None  # (n_workers, cluster, client)
_local_lock = _threading.RLock()
_closed_at_exit = False


def _close_local():
    global _local
    with _local_lock:
        if _local is not None:
            _, cluster, client = _local
            _local = None
            client.close()
            cluster.close()


def _local_client(n_workers):
    global _local, _closed_at_exit
    _refuse_in_a_starting_process()
    from dask.distributed import Client

    with _local_lock:
        if _local is not None and _local[0] == n_workers and _local[2].status == "running":
            return _local[2]
        _close_local()
        cluster = local_cluster(n_workers)
        try:
            client = Client(cluster, set_as_default=False)
        except BaseException:
            cluster.close()
            raise
        if not _closed_at_exit:
            _atexit.register(_close_local)
            _closed_at_exit = True
        _local = (n_workers, cluster, client)
        return client


def _worker_ready():
    """Run on each worker: that it can unpickle this function is that it imports zeprin."""
    return _core.__version__


def _check_workers(client, timeout):
    """Refuses a cluster whose tasks would never finish: one without workers, or with workers
    that cannot import zeprin (they could not even read a task)."""
    address = getattr(client.scheduler, "address", None) or "the scheduler"
    try:
        client.wait_for_workers(1, timeout=timeout)
    except TimeoutError:
        raise RuntimeError(f"no worker joined {address} within {timeout:g} s") from None
    try:
        answers = client.run(_worker_ready, on_error="return", callback_timeout=timeout)
    except TimeoutError:
        raise RuntimeError(f"the workers of {address} did not answer within {timeout:g} s") from None
    failed = {worker: answer for worker, answer in answers.items() if isinstance(answer, BaseException)}
    if failed:
        # An exception raised before the function ran comes as a plain Exception that names it.
        reasons = "; ".join(f"{worker}: {e}" if type(e) is Exception else f"{worker}: {type(e).__name__}: {e}"
                            for worker, e in sorted(failed.items()))
        raise RuntimeError(f"{len(failed)} of the {len(answers)} workers of {address} cannot import zeprin "
                           f"(install the module there, or set their PYTHONPATH): {reasons}")


def _worker_slots(client):
    """How many tasks the cluster runs at once: its workers' threads."""
    try:
        workers = client.scheduler_info()["workers"].values()
        return max(1, sum(int(w.get("nthreads", 1)) for w in workers))
    except Exception:  # a scheduler that does not tell: as many as two workers
        return 2


# The workers found able to measure, by scheduler: a later call on the same workers is not
# held up by checking them again.
_checked = {}
_checked_lock = _threading.Lock()


def _workers_of(client):
    try:
        return frozenset(client.scheduler_info()["workers"])
    except Exception:  # a scheduler that does not tell: checked each time
        return None


def _run(client, items, t1, t2, args):
    address = getattr(client.scheduler, "address", None)
    workers = _workers_of(client)
    with _checked_lock:
        known = workers and _checked.get(address) == workers
    if not known:
        _check_workers(client, _WORKER_TIMEOUT)
        workers = _workers_of(client)
        if workers:
            with _checked_lock:
                _checked[address] = workers
    # Arrays go to every worker once rather than with every task.
    t1, t2 = (client.scatter(t, broadcast=True) if not isinstance(t, str) else t for t in (t1, t2))
    batches = _batches(items, _worker_slots(client), args[1])
    futures = client.map(_measure_batch, batches, template1=t1, template2=t2, values=args[0], precise=args[1],
                         min_score=args[2], diag_dir=args[3], threads=args[4], warn_score=args[5], roi1=args[6],
                         roi2=args[7], offset_uncertainty=args[8], pure=False)
    return [result for batch in client.gather(futures) for result in batch]
