"""bspmaze-study: the inspector's figures over a collection of models.

One row per model x strategy x seed, appended to a CSV or JSON-lines file
as it arrives, so that a study that is stopped resumes where it stopped.
Each model is read and built in a worker process of its own, under limits
of time and memory: a model that crashes it, or passes a limit, gets rows
that say so, and the study goes on. The workers run on this machine, as
many at a time as --jobs says, or with --scheduler on the workers of a Dask
cluster.
"""
import argparse
import concurrent.futures
import csv
import json
import math
import os
import resource
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

SCENE_SUFFIXES = (".iv", ".wrl", ".wrz", ".iv.gz", ".wrl.gz", ".obj", ".stl", ".ply", ".gltf", ".glb",
                  ".dae", ".3ds", ".fbx", ".off")
BASE_COLUMNS = ["file", "strategy", "seed", "status", "reason"]
TIME_COLUMNS = ["read_s", "build_s", "figures_s", "peak_rss_mb"]
# Figures where less is better, for the count of wins.
LOWER_IS_BETTER = ["bsp_poly", "growth", "nodes", "depth_reached", "ray_cost", "point_location_depth",
                   "ray_tests_mean", "ray_visits_mean", "build_ms"]
# Options of the inspector's build that a study passes on, by keyword.
BUILD_OPTIONS = [
    ("--max-depth", "max_depth"), ("--min-split-vertices", "min_split"), ("--candidates", "candidates"),
    ("--balance-weight", "balance_weight"), ("--cut-weight", "cut_weight"),
    ("--sah-traversal-cost", "sah_traversal_cost"), ("--sah-intersection-cost", "sah_intersection_cost"),
    ("--config", "config"), ("--up", "up"), ("--texture", "texture"),
]


def figure_keys(rays):
    """The keys of the inspector's JSON, in its order, for a study with or without rays."""
    import bspmaze
    tree = bspmaze.build(([[0.0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]]), seed=1)
    keys = list(tree.stats(rays=1 if rays else 0))
    return [k for k in keys if k not in ("seed", "scene") and k not in BASE_COLUMNS]


# --------------------------------------------------------------------------
# The worker: one model, every setting asked for, one JSON line per row.

def end_with_parent():
    """Ends this worker, and its reader with it, when the process that started
    it is gone (a Dask worker killed midway): nobody reads its rows any more."""
    parent = os.getppid()

    def watch():
        while True:
            time.sleep(0.5)
            if os.getppid() != parent:
                os.killpg(os.getpgid(0), signal.SIGKILL)
    threading.Thread(target=watch, daemon=True).start()


def run_worker(task):
    end_with_parent()
    if task.get("memory_mib"):
        limit = task["memory_mib"] * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    import bspmaze
    file, combos, settings, rays = task["file"], task["combos"], task["settings"], task["rays"]
    read_keys = {k: settings[k] for k in ("up", "texture") if settings.get(k) is not None}
    build_keys = {k: v for k, v in settings.items() if k not in ("up", "texture") and v is not None}

    def emit(row):
        sys.stdout.write(json.dumps(row) + "\n")
        sys.stdout.flush()

    started = time.monotonic()
    try:
        scene = bspmaze.read(file, **read_keys)
    except bspmaze.ReadError as e:
        for strategy, seed in combos:
            emit({"file": file, "strategy": strategy, "seed": seed, "status": "unreadable", "reason": str(e)})
        return 0
    read_s = time.monotonic() - started
    for strategy, seed in combos:
        row = {"file": file, "strategy": strategy, "seed": seed, "status": "ok", "reason": ""}
        try:
            t0 = time.monotonic()
            tree = bspmaze.build(scene, strategy=strategy, seed=seed, **build_keys)
            t1 = time.monotonic()
            figures = tree.stats(rays=rays)
            t2 = time.monotonic()
        except ValueError as e:
            row.update(status="error", reason=str(e))
            emit(row)
            continue
        except MemoryError:
            row.update(status="memory limit", reason="the build ran out of memory")
            emit(row)
            continue
        figures.pop("seed", None)
        figures.pop("scene", None)
        row.update(figures)
        row.update(read_s=round(read_s, 4), build_s=round(t1 - t0, 4), figures_s=round(t2 - t1, 4),
                   peak_rss_mb=round(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, 1))
        emit(row)
    return 0


# --------------------------------------------------------------------------
# The study's side.

def find_models(paths):
    models = []
    for p in paths:
        if os.path.isdir(p):
            for root, dirs, files in os.walk(p):
                dirs.sort()
                for f in sorted(files):
                    if f.lower().endswith(SCENE_SUFFIXES):
                        models.append(os.path.abspath(os.path.join(root, f)))
        else:
            models.append(os.path.abspath(p))
    return models


class Output:
    """The rows file: read on start (the rows already there), appended to as rows arrive."""

    def __init__(self, path, columns):
        self.path, self.columns = path, columns
        self.csv = not path.endswith((".jsonl", ".ndjson", ".json"))
        self.rows = []
        if os.path.exists(path) and os.path.getsize(path) > 0:
            self.rows = read_rows(path)
            if self.csv:
                with open(path, newline="") as f:
                    header = next(csv.reader(f))
                if header != columns:
                    raise SystemExit("bspmaze-study: %s has other columns than this study's; "
                                     "give another --out" % path)
        self.file = open(path, "a", newline="")
        if self.csv and not self.rows and self.file.tell() == 0:
            csv.writer(self.file).writerow(columns)
            self.file.flush()
        self.lock = threading.Lock()

    def add(self, row):
        with self.lock:
            if self.csv:
                csv.writer(self.file).writerow([cell(row.get(c, "")) for c in self.columns])
            else:
                self.file.write(json.dumps(row) + "\n")
            self.file.flush()
            os.fsync(self.file.fileno())
            self.rows.append(row)


def cell(value):
    return json.dumps(value) if isinstance(value, (list, dict, bool)) else value


def read_rows(path):
    """The rows of a study's file, values as numbers where they are numbers. A
    last line cut short by an interruption is left out."""
    rows = []
    with open(path, newline="") as f:
        if path.endswith((".jsonl", ".ndjson", ".json")):
            for line in f:
                try:
                    rows.append(json.loads(line))
                except ValueError:
                    pass
        else:
            for row in csv.DictReader(f):
                if None in row or any(v is None for v in row.values()):
                    continue
                rows.append({k: parse_cell(v) for k, v in row.items()})
    return rows


def parse_cell(text):
    for kind in (int, float):
        try:
            return kind(text)
        except ValueError:
            pass
    if text in ("true", "false") or text.startswith("["):
        try:
            return json.loads(text)
        except ValueError:
            pass
    return text


def model_rows(task, time_limit, memory_mib, on_row=None, on_start=None, on_end=None, stopping=None):
    """Runs one model's worker process and returns its rows: every row it
    gave, and for the settings it did not get to a row saying why. on_row
    sees each row as it arrives. This is the unit of work both here and on
    a cluster's workers."""
    args = [sys.executable, "-m", "bspmaze_study", "--worker"]
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.path.dirname(os.path.abspath(__file__)),
                                                    env.get("PYTHONPATH", "")] if p)
    # A session of its own: the worker and its reader are ended together.
    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, text=True, start_new_session=True)
    if on_start:
        on_start(proc)
    expired = threading.Event()

    def expire():
        expired.set()
        kill_group(proc)
    timer = threading.Timer(time_limit, expire) if time_limit else None
    if timer:
        timer.start()
    rows, seen = [], set()
    try:
        proc.stdin.write(json.dumps(dict(task, memory_mib=memory_mib)))
        proc.stdin.close()
        for line in proc.stdout:
            try:
                row = json.loads(line)
            except ValueError:
                continue
            seen.add((row["strategy"], row["seed"]))
            rows.append(row)
            if on_row:
                on_row(row)
        err = proc.stderr.read()
        code = proc.wait()
    finally:
        if timer:
            timer.cancel()
        if proc.poll() is None:
            kill_group(proc)
            proc.wait()
        if on_end:
            on_end(proc)
    if stopping is not None and stopping.is_set():
        return rows
    if expired.is_set():
        status, reason = "time limit", "the model took longer than %g s" % time_limit
    elif code < 0:
        name = signal.Signals(-code).name if -code in signal.Signals._value2member_map_ else str(-code)
        status, reason = "crashed", "the worker crashed on this model (%s)" % name
    elif any(sign in err for sign in ("MemoryError", "bad_alloc", "Cannot allocate memory",
                                       "failed to map segment")):
        status, reason = "memory limit", "the model needed more than %d MiB" % memory_mib
    else:
        last = [l for l in err.strip().splitlines() if l.strip()]
        status, reason = "error", (last[-1] if last else "the worker ended with status %d" % code)
    for strategy, seed in task["combos"]:
        if (strategy, seed) not in seen:
            row = {"file": task["file"], "strategy": strategy, "seed": seed, "status": status, "reason": reason}
            rows.append(row)
            if on_row:
                on_row(row)
    return rows


def run_model(task, time_limit, memory_mib, out, progress, stopping):
    """One model on this machine: its rows go to the file as they arrive."""
    def add(row):
        out.add(row)
        progress.done(row["status"] != "ok")
    model_rows(task, time_limit, memory_mib, on_row=add, on_start=progress.running, on_end=progress.finished,
               stopping=stopping)


def cluster_task(task, time_limit, memory_mib):
    """One task on a Dask worker: the same worker process as on this machine,
    started on the worker's machine; its rows come back when it is done."""
    return model_rows(task, time_limit, memory_mib)


def check_worker(model):
    """Run on each Dask worker before the study: what it lacks, or nothing."""
    try:
        import bspmaze  # noqa: F401
    except ImportError as e:
        return "cannot import bspmaze (%s)" % e
    if not os.path.exists(model):
        return "has no file %s (the models must be under the same path on every worker)" % model
    return ""


def connect(address, model):
    """A client of the Dask cluster at address whose workers can run the
    study, or the reason why not."""
    # Dask retries a refused connection until its timeout; one plain attempt
    # first says at once that nothing listens there.
    host, _, port = address.split("://")[-1].rpartition(":")
    if host and port.isdigit():
        try:
            socket.create_connection((host.strip("[]"), int(port)), timeout=10).close()
        except OSError as e:
            return "cannot reach the Dask scheduler at %s (%s)" % (address, e.strerror or e)
    try:
        import distributed
    except ImportError:
        return "--scheduler needs Dask's distributed (apt-get install python3-distributed)"
    import logging
    # A worker lost midway is part of the study's work; Dask's own account of it is not.
    logging.getLogger("distributed").setLevel(logging.ERROR)
    try:
        client = distributed.Client(address, timeout=20, set_as_default=False)
    except (OSError, ValueError) as e:
        return "cannot reach the Dask scheduler at %s (%s)" % (address, e)
    try:
        client.wait_for_workers(1, timeout=60)
        import bspmaze_study
        lacking = {w: why for w, why in client.run(bspmaze_study.check_worker, model).items() if why}
    except ImportError as e:
        client.close()
        return ("the Dask workers at %s cannot import the study's module (%s): every worker needs bspmaze "
                "installed, or PYTHONPATH naming the build's python folder" % (address, e))
    except Exception as e:  # noqa: BLE001 - any failure of the cluster is the study's refusal
        client.close()
        return "the Dask cluster at %s cannot run the study (%s)" % (address, e or type(e).__name__)
    if lacking:
        client.close()
        return "Dask worker %s %s" % next(iter(sorted(lacking.items())))
    return client


def run_on_cluster(client, tasks, time_limit, memory_mib, out, progress):
    """The study's tasks on the cluster's workers, the rows of each appended
    as it finishes. A task is a model, as on this machine (one worker start
    and one read for all its builds), while the models are at least twice
    the workers' threads; with fewer, every model x setting x seed is a task
    of its own, so that a few large models still keep every worker busy. A
    task whose worker dies is run again on another by the scheduler; one
    that fails for another reason is tried twice more."""
    import distributed
    import bspmaze_study
    threads = sum(client.nthreads().values())
    if len(tasks) < 2 * threads:
        tasks = [dict(t, combos=[combo]) for t in tasks for combo in t["combos"]]
    futures = {}
    for one in tasks:
        future = client.submit(bspmaze_study.cluster_task, one, time_limit, memory_mib, retries=2, pure=False,
                               key="bspmaze-study %s %d-%s" % (os.path.basename(one["file"]), len(one["combos"]),
                                                              os.urandom(4).hex()))
        futures[future] = one
    try:
        for future in distributed.as_completed(list(futures), loop=client.loop):
            one = futures[future]
            try:
                rows = future.result()
            except Exception as e:  # noqa: BLE001 - the task's failure becomes its rows
                if isinstance(e, distributed.KilledWorker):
                    status, reason = "crashed", "the model's task ended every Dask worker that ran it"
                else:
                    status, reason = "error", "%s: %s" % (type(e).__name__, e)
                rows = [{"file": one["file"], "strategy": strategy, "seed": seed, "status": status,
                         "reason": reason} for strategy, seed in one["combos"]]
            for row in rows:
                out.add(row)
                progress.done(row["status"] != "ok")
    except KeyboardInterrupt:
        client.cancel(list(futures), force=True)
        return 130
    return 0


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Progress:
    """done, failed, rate and time left on one line of a terminal."""

    def __init__(self, total, show):
        self.total, self.show = total, show
        self.count = self.failed = 0
        self.started = time.monotonic()
        self.procs = set()
        self.lock = threading.Lock()

    def running(self, proc):
        with self.lock:
            self.procs.add(proc)

    def finished(self, proc):
        with self.lock:
            self.procs.discard(proc)

    def done(self, failed):
        with self.lock:
            self.count += 1
            self.failed += failed
            if self.show:
                elapsed = time.monotonic() - self.started
                rate = self.count / elapsed if elapsed > 0 else 0
                left = (self.total - self.count) / rate if rate > 0 else math.inf
                width = 30
                filled = int(width * self.count / max(self.total, 1))
                sys.stderr.write("\r[%s%s] %d/%d done, %d failed, %.1f rows/s, %s left " % (
                    "#" * filled, "." * (width - filled), self.count, self.total, self.failed, rate,
                    "?" if math.isinf(left) else "%d:%02d" % divmod(int(left), 60)))
                sys.stderr.flush()

    def stop_all(self):
        with self.lock:
            for proc in self.procs:
                kill_group(proc)


def summary(rows, strategies):
    """Medians per strategy, and how often each strategy is best on each figure
    among the strategies built for the same model and seed."""
    ok = [r for r in rows if r.get("status") == "ok"]
    figures = [f for f in LOWER_IS_BETTER if any(isinstance(r.get(f), (int, float)) for r in ok)]
    lines = ["%-11s %6s %6s " % ("strategy", "rows", "failed") + " ".join("%14s" % f for f in figures)]
    for s in strategies:
        mine = [r for r in ok if r["strategy"] == s]
        failed = sum(1 for r in rows if r.get("strategy") == s and r.get("status") != "ok")
        medians = [statistics.median([r[f] for r in mine]) if mine else float("nan") for f in figures]
        lines.append("%-11s %6d %6d " % (s, len(mine), failed) + " ".join("%14.4g" % m for m in medians))
    groups = {}
    for r in ok:
        groups.setdefault((r["file"], r["seed"]), []).append(r)
    wins = {s: {f: 0 for f in figures} for s in strategies}
    for group in groups.values():
        if len(group) < 2:
            continue
        for f in figures:
            best = min(r[f] for r in group)
            for r in group:
                if r[f] == best:
                    wins[r["strategy"]][f] += 1
    lines.append("")
    lines.append("wins (best or tied best among the strategies, per model and seed):")
    lines.append("%-11s " % "strategy" + " ".join("%14s" % f for f in figures))
    for s in strategies:
        lines.append("%-11s " % s + " ".join("%14d" % wins[s][f] for f in figures))
    return "\n".join(lines) + "\n", figures


def plot(rows, strategies, figures, path):
    if not figures:
        return "no plot: no build finished"
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return "no plot: matplotlib is not installed (apt-get install python3-matplotlib)"
    ok = [r for r in rows if r.get("status") == "ok"]
    cols = min(5, len(figures))
    rows_ = (len(figures) + cols - 1) // cols
    fig, axes = plt.subplots(rows_, cols, figsize=(3 * cols, 3.2 * rows_), squeeze=False)
    for ax in axes.flat[len(figures):]:
        ax.set_visible(False)
    for ax, f in zip(axes.flat, figures):
        ax.boxplot([[r[f] for r in ok if r["strategy"] == s] or [float("nan")] for s in strategies],
                   labels=strategies)
        ax.set_title(f)
        ax.tick_params(axis="x", rotation=45)
    fig.tight_layout()
    fig.savefig(path)
    return "plot: " + path


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog="bspmaze-study",
        description="Build BSP trees of many models with several strategies and seeds, one row each.")
    p.add_argument("models", nargs="+", metavar="FOLDER|FILE", help="scene files, or folders searched for them")
    p.add_argument("--strategies", default="random,sampled,exhaustive,axial,sah")
    p.add_argument("--seeds", default="1")
    p.add_argument("--rays", type=int, default=0, help="rays cast through each tree for its ray figures")
    for option, key in BUILD_OPTIONS:
        p.add_argument(option, dest=key)
    p.add_argument("--sah-stop", action="store_true")
    p.add_argument("--out", required=True, help="FILE.csv or FILE.jsonl; rows are appended")
    p.add_argument("--jobs", type=int, default=max(1, os.cpu_count() or 1), help="models at a time")
    p.add_argument("--time-limit", type=float, default=600, help="seconds per model (0: none)")
    p.add_argument("--memory-limit", type=int, default=8192, help="MiB per model (0: none)")
    p.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                   help="run the builds on the workers of this Dask cluster (they need bspmaze, and the "
                        "files under the same paths) instead of on this machine")
    p.add_argument("--summary", help="the summary table's file (default: OUT's name with -summary.txt)")
    p.add_argument("--plot", help="the summary plot (default: OUT's name with -summary.png)")
    p.add_argument("--quiet", action="store_true")
    return p.parse_args(argv)


def study(models, strategies=("random", "sampled", "exhaustive", "axial", "sah"), seeds=(1,), rays=0,
          out="study.csv", jobs=None, time_limit=600, memory_limit=8192, quiet=True, scheduler=None,
          **build_options):
    """Runs a study from Python: the same as bspmaze-study with these options
    (build_options by the keywords of bspmaze.build, and up, texture;
    scheduler="tcp://HOST:PORT" runs it on that Dask cluster's workers).
    Returns the rows of the file, old and new."""
    argv = list(models) + ["--strategies", ",".join(strategies), "--seeds", ",".join(map(str, seeds)),
                           "--rays", str(rays), "--out", out, "--time-limit", str(time_limit),
                           "--memory-limit", str(memory_limit)]
    if jobs:
        argv += ["--jobs", str(jobs)]
    if quiet:
        argv.append("--quiet")
    if scheduler:
        argv += ["--scheduler", scheduler]
    names = dict((key, option) for option, key in BUILD_OPTIONS)
    for key, value in build_options.items():
        if key == "sah_stop":
            if value:
                argv.append("--sah-stop")
        elif key in names:
            argv += [names[key], str(value)]
        else:
            raise TypeError("unknown option " + key)
    code = main(argv)
    if code:
        raise RuntimeError("the study failed (status %d)" % code)
    return read_rows(out)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["--worker"]:
        return run_worker(json.loads(sys.stdin.read()))
    args = parse_args(argv)
    import bspmaze
    strategies = [s for s in args.strategies.split(",") if s]
    for s in strategies:
        if s not in bspmaze.STRATEGIES:
            sys.stderr.write("bspmaze-study: unknown strategy \"%s\" (%s)\n" % (s, ", ".join(bspmaze.STRATEGIES)))
            return 2
    try:
        seeds = [int(s) for s in args.seeds.split(",") if s]
    except ValueError:
        sys.stderr.write("bspmaze-study: --seeds takes whole numbers, as 1,2,3\n")
        return 2
    settings = {key: getattr(args, key) for _, key in BUILD_OPTIONS}
    settings["sah_stop"] = args.sah_stop
    # The options are checked once, as the inspector checks them, before any work.
    try:
        bspmaze.build(([[0.0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]]), seed=1,
                      **{k: v for k, v in settings.items() if k not in ("up", "texture") and v is not None})
    except ValueError as e:
        sys.stderr.write("bspmaze-study: %s\n" % e)
        return 2
    models = find_models(args.models)
    if not models:
        sys.stderr.write("bspmaze-study: no scene files in %s\n" % " ".join(args.models))
        return 2

    client = None
    if args.scheduler:
        client = connect(args.scheduler, models[0])
        if isinstance(client, str):
            sys.stderr.write("bspmaze-study: %s\n" % client)
            return 2

    columns = BASE_COLUMNS + figure_keys(args.rays) + TIME_COLUMNS
    out = Output(args.out, columns)
    have = {(r["file"], r["strategy"], int(r["seed"])) for r in out.rows}
    tasks = []
    for m in models:
        combos = [(s, seed) for s in strategies for seed in seeds if (m, s, seed) not in have]
        if combos:
            tasks.append({"file": m, "combos": combos, "settings": settings, "rays": args.rays})
    total = sum(len(t["combos"]) for t in tasks)
    progress = Progress(total, not args.quiet and sys.stderr.isatty())
    stopping = threading.Event()
    if client is not None:
        try:
            if total and not args.quiet:
                sys.stderr.write("bspmaze-study: %d models, %d rows to make (%d there already), on %s\n" % (
                    len(models), total, len(have), args.scheduler))
            code = run_on_cluster(client, tasks, args.time_limit, args.memory_limit, out, progress)
        finally:
            client.close()
        if code:
            sys.stderr.write("\nbspmaze-study: stopped; %d rows kept in %s, run the same command to go on\n" % (
                len(out.rows), args.out))
            return code
        return finish(args, out, strategies, progress)
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(run_model, t, args.time_limit, args.memory_limit, out, progress, stopping)
                       for t in tasks]
            try:
                for f in concurrent.futures.as_completed(futures):
                    f.result()
            except KeyboardInterrupt:
                stopping.set()
                for f in futures:
                    f.cancel()
                progress.stop_all()
                raise
    except KeyboardInterrupt:
        sys.stderr.write("\nbspmaze-study: stopped; %d rows kept in %s, run the same command to go on\n" % (
            len(out.rows), args.out))
        return 130
    return finish(args, out, strategies, progress)


def finish(args, out, strategies, progress):
    """The summary table and its plot, of every row in the file."""
    if progress.show:
        sys.stderr.write("\n")
    table, figures = summary(out.rows, strategies)
    base = os.path.splitext(args.out)[0]
    with open(args.summary or base + "-summary.txt", "w") as f:
        f.write(table)
    sys.stdout.write(table)
    note = plot(out.rows, strategies, figures, args.plot or base + "-summary.png")
    if not args.quiet:
        sys.stderr.write("bspmaze-study: %s\n" % note)
    return 0


if __name__ == "__main__":
    sys.exit(main())
