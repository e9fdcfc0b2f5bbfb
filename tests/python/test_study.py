"""bspmaze-study on a small folder: every row with its status, a study
stopped midway and run again gives the table of one that was not, and a
Dask cluster on this machine gives the table of the local run, also when
one of its workers is killed midway."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

import bspmaze_study

SOURCE = os.environ.get("BSPMAZE_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("BSPMAZE_BIN", os.path.join(SOURCE, "build", "bin"))
STUDY = [sys.executable, "-m", "bspmaze_study"]
# Measurements of one run rather than figures of the tree.
MEASURED = {"load_ms", "harvest_ms", "build_ms", "emit_ms", "peak_rss_mb", "rays_per_second",
            "read_s", "build_s", "figures_s"}


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    d = tmp_path_factory.mktemp("models")
    shutil.copy(os.path.join(SOURCE, "scenes", "bludiste.wrl"), d / "maze.wrl")
    subprocess.run([os.path.join(BIN, "spheregen"), "--spheres", "2", "--out", str(d / "spheres.iv")],
                   check=True, capture_output=True)
    (d / "broken.wrl").write_text("not a scene at all\n")
    shutil.copy(os.path.join(SOURCE, "fuzz", "known-library-crashes", "nurbs-without-display.iv"),
                d / "crashes-reader.iv")
    (d / "notes.txt").write_text("not a model: left out\n")
    return d


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def table(rows):
    return sorted(json.dumps({k: v for k, v in r.items() if k not in MEASURED}, sort_keys=True)
                  for r in rows)


def test_every_row_with_its_status(folder, tmp_path):
    out = str(tmp_path / "rows.jsonl")
    done = subprocess.run(STUDY + [str(folder), "--strategies", "random,axial", "--seeds", "1,2",
                                   "--rays", "50", "--out", out, "--quiet", "--jobs", "2"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    rows = bspmaze_study.read_rows(out)
    assert len(rows) == 4 * 2 * 2
    by_model = {}
    for r in rows:
        by_model.setdefault(os.path.basename(r["file"]), set()).add((r["status"], r["reason"]))
    assert by_model["maze.wrl"] == {("ok", "")} and by_model["spheres.iv"] == {("ok", "")}
    (status, reason), = by_model["broken.wrl"]
    assert status == "unreadable" and "not a scene format this program reads" in reason
    (status, reason), = by_model["crashes-reader.iv"]
    assert status == "unreadable" and "the reader crashed on this file" in reason
    maze = next(r for r in rows if r["file"].endswith("maze.wrl") and r["strategy"] == "axial" and r["seed"] == 2)
    expected = json.loads(subprocess.run(
        [os.path.join(BIN, "bspmaze-inspect"), "--json", "--quiet", "--strategy", "axial", "--seed", "2",
         "--rays", "50", str(folder / "maze.wrl")], capture_output=True, text=True, check=True).stdout)
    for key, value in expected.items():
        if key not in MEASURED and key not in ("scene", "seed"):
            assert maze[key] == value, key
    # The summary: a line per strategy, and the wins.
    assert "random" in done.stdout and "wins" in done.stdout


def test_a_stopped_study_resumes_to_the_same_table(folder, tmp_path):
    args = [str(folder), "--strategies", "sampled,sah", "--seeds", "3,4", "--quiet", "--jobs", "1"]
    whole = str(tmp_path / "whole.csv")
    subprocess.run(STUDY + args + ["--out", whole], check=True, capture_output=True)

    stopped = str(tmp_path / "stopped.csv")
    child = subprocess.Popen(STUDY + args + ["--out", stopped], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and len(bspmaze_study.read_rows(stopped)
                                                  if os.path.exists(stopped) else []) < 2:
            time.sleep(0.01)
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 130, err
    kept = bspmaze_study.read_rows(stopped)
    assert 2 <= len(kept) < 16
    subprocess.run(STUDY + args + ["--out", stopped], check=True, capture_output=True)
    assert table(bspmaze_study.read_rows(stopped)) == table(bspmaze_study.read_rows(whole))


def test_a_model_past_the_time_limit_gets_rows_saying_so(folder, tmp_path):
    out = str(tmp_path / "rows.jsonl")
    subprocess.run(STUDY + [str(folder / "maze.wrl"), "--strategies", "random,sah", "--time-limit", "0.05",
                            "--out", out, "--quiet"], check=True, capture_output=True)
    rows = bspmaze_study.read_rows(out)
    assert [(r["strategy"], r["status"], r["reason"]) for r in rows] == \
        [(s, "time limit", "the model took longer than 0.05 s") for s in ("random", "sah")]


def test_the_study_from_python(folder, tmp_path):
    import bspmaze
    out = str(tmp_path / "rows.csv")
    rows = bspmaze.study([str(folder / "spheres.iv")], strategies=["axial"], seeds=[1, 2], out=out,
                         max_depth=5)
    assert [(r["strategy"], r["seed"], r["status"], r["depth_limit"]) for r in rows] in (
        [("axial", 1, "ok", 5), ("axial", 2, "ok", 5)], [("axial", 2, "ok", 5), ("axial", 1, "ok", 5)])
    assert rows == bspmaze_study.read_rows(out)


def test_bad_options_are_refused_before_any_work(folder, tmp_path):
    for option, message in [(["--max-depth", "0"], "--max-depth needs a whole number"),
                            (["--strategies", "best"], "unknown strategy"),
                            (["--scheduler", "tcp://127.0.0.1:%d" % free_port()], "cannot reach the Dask scheduler")]:
        done = subprocess.run(STUDY + [str(folder), "--out", str(tmp_path / "x.csv")] + option,
                              capture_output=True, text=True)
        assert done.returncode == 2 and message in done.stderr
        assert not os.path.exists(tmp_path / "x.csv")


# --------------------------------------------------------------------------
# On a Dask cluster: a scheduler and two workers on the loopback address.

@pytest.fixture
def clusters(tmp_path):
    """A function that starts a cluster, with its workers' PYTHONPATH led by
    the folders given, and gives (its address, its workers' processes); every
    process started is ended by pid when the test is done."""
    pytest.importorskip("distributed")
    import distributed
    procs = []

    def start_cluster(first_on_path=()):
        here = tmp_path / ("cluster%d" % len(procs))
        here.mkdir()
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(
            list(first_on_path) + [os.path.dirname(bspmaze_study.__file__)] +
            [p for p in [os.environ.get("PYTHONPATH")] if p]))

        def start(*args):
            procs.append(subprocess.Popen([sys.executable, "-m"] + list(args), env=env, cwd=here,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            return procs[-1]
        address_file = here / "scheduler.json"
        scheduler = start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                          "--no-dashboard", "--scheduler-file", str(address_file))
        deadline = time.monotonic() + 60
        while not address_file.exists() or not address_file.read_text().strip():
            assert time.monotonic() < deadline and scheduler.poll() is None, "the scheduler did not start"
            time.sleep(0.1)
        address = json.loads(address_file.read_text())["address"]
        assert address.startswith("tcp://127.0.0.1:")
        # No nanny: the worker's pid is the worker, and killing it loses its task.
        workers = [start("distributed.cli.dask_worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                         "--no-nanny", "--no-dashboard", "--local-directory", str(here / ("w%d" % i)))
                   for i in range(2)]
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
        return address, workers
    try:
        yield start_cluster
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
            p.wait()


@pytest.fixture
def cluster(clusters):
    return clusters()


SMALL_STUDY = ["--strategies", "random,axial", "--seeds", "1,2", "--rays", "50", "--quiet"]


def test_a_cluster_gives_the_local_table(folder, tmp_path, cluster):
    address, workers = cluster
    local, remote = str(tmp_path / "local.jsonl"), str(tmp_path / "cluster.jsonl")
    subprocess.run(STUDY + [str(folder), "--out", local, "--jobs", "2"] + SMALL_STUDY,
                   check=True, capture_output=True)
    done = subprocess.run(STUDY + [str(folder), "--out", remote, "--scheduler", address] + SMALL_STUDY,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "wins" in done.stdout
    rows = bspmaze_study.read_rows(remote)
    assert len(rows) == 16 and table(rows) == table(bspmaze_study.read_rows(local))


def test_a_worker_killed_midway_costs_no_row(folder, tmp_path, cluster):
    address, workers = cluster
    local, remote = str(tmp_path / "local.jsonl"), str(tmp_path / "cluster.jsonl")
    subprocess.run(STUDY + [str(folder), "--out", local, "--jobs", "2"] + SMALL_STUDY,
                   check=True, capture_output=True)
    child = subprocess.Popen(STUDY + [str(folder), "--out", remote, "--scheduler", address] + SMALL_STUDY,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and len(bspmaze_study.read_rows(remote)
                                                  if os.path.exists(remote) else []) < 3:
            time.sleep(0.01)
        workers[0].kill()
        workers[0].wait()
        before = len(bspmaze_study.read_rows(remote))
        _, err = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    rows = bspmaze_study.read_rows(remote)
    assert 3 <= before < 16 and len(rows) == 16
    assert table(rows) == table(bspmaze_study.read_rows(local))


def test_a_study_on_the_cluster_from_python(folder, tmp_path, cluster):
    import bspmaze
    address, _ = cluster
    rows = bspmaze.study([str(folder / "spheres.iv")], strategies=["axial"], seeds=[1, 2],
                         out=str(tmp_path / "rows.csv"), max_depth=5, scheduler=address)
    assert sorted((r["seed"], r["status"], r["depth_limit"]) for r in rows) == [(1, "ok", 5), (2, "ok", 5)]


def test_a_cluster_whose_workers_lack_bspmaze_is_refused(folder, tmp_path, clusters):
    shadow = tmp_path / "shadow"
    shadow.mkdir()
    (shadow / "bspmaze.py").write_text("raise ImportError('bspmaze is not installed here')\n")
    address, _ = clusters([str(shadow)])
    out = tmp_path / "rows.csv"
    done = subprocess.run(STUDY + [str(folder), "--out", str(out), "--scheduler", address],
                          capture_output=True, text=True)
    assert done.returncode == 2
    assert "cannot import bspmaze (bspmaze is not installed here)" in done.stderr
    assert not out.exists()
