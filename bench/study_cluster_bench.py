#!/usr/bin/python3
"""bspmaze-study on this machine against the same study on a Dask cluster of
two one-thread workers on 127.0.0.1, in one run (a benchmark, not a test).

    PYTHONPATH=build/python /usr/bin/python3 bench/study_cluster_bench.py \\
        [--models 6] [--triangles 20000] [--repeat 3] [--bin build/bin]

Makes --models mazes and as many scenes of spheres of about --triangles
triangles, starts a scheduler and two workers, and for each of --repeat
rounds times the whole study (every strategy, seed 1, --rays 1000) with
--jobs 1, --jobs 2 and --scheduler, each against --jobs 1 of the same
round. Ends the processes it started, by pid.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--models", type=int, default=6, help="mazes, and as many scenes of spheres")
    p.add_argument("--triangles", type=int, default=20000)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="study-cluster-bench-")
    models = os.path.join(work, "models")
    os.mkdir(models)
    for seed in range(1, args.models + 1):
        subprocess.run([os.path.join(args.bin, "mazegen"), "--seed", str(seed), "--triangles", str(args.triangles),
                        "--no-textures", "--out", os.path.join(models, "maze%d.wrl" % seed)],
                       check=True, capture_output=True)
        subprocess.run([os.path.join(args.bin, "spheregen"), "--seed", str(seed), "--triangles",
                        str(args.triangles), "--out", os.path.join(models, "spheres%d.iv" % seed)],
                       check=True, capture_output=True)
    procs = []
    # The workers run in the work folder: a relative PYTHONPATH would not find bspmaze there.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p))

    def start(*argv):
        procs.append(subprocess.Popen([sys.executable, "-m"] + list(argv), cwd=work, env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    try:
        address_file = os.path.join(work, "scheduler.json")
        start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
              "--scheduler-file", address_file)
        while not os.path.exists(address_file) or not os.path.getsize(address_file):
            time.sleep(0.1)
        with open(address_file) as f:
            address = json.load(f)["address"]
        for i in range(2):
            start("distributed.cli.dask_worker", address, "--host", "127.0.0.1", "--nthreads", "1",
                  "--no-nanny", "--no-dashboard", "--local-directory", os.path.join(work, "w%d" % i))
        import distributed
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
        modes = [("--jobs 1", ["--jobs", "1"]), ("--jobs 2", ["--jobs", "2"]),
                 ("cluster 2x1", ["--scheduler", address])]
        times = {name: [] for name, _ in modes}
        for round_ in range(args.repeat):
            for name, extra in modes:
                out = os.path.join(work, "rows.csv")
                if os.path.exists(out):
                    os.remove(out)
                t0 = time.monotonic()
                subprocess.run([os.path.join(args.bin, "bspmaze-study"), models, "--rays", "1000", "--out", out,
                                "--quiet"] + extra, check=True, stdout=subprocess.DEVNULL)
                times[name].append(time.monotonic() - t0)
            print("round %d: %s  (load %s)" % (round_ + 1, ", ".join(
                "%s %.2f s" % (name, times[name][-1]) for name, _ in modes), os.getloadavg()[0]))
        ref = times["--jobs 1"]
        print("%d models of about %d triangles, 5 strategies, --rays 1000:" % (2 * args.models, args.triangles))
        for name, _ in modes:
            t = times[name]
            print("  %-12s median %.2f s, best %.2f s; against --jobs 1: median %.2f, best %.2f" % (
                name, statistics.median(t), min(t),
                statistics.median(a / b for a, b in zip(t, ref)), min(t) / min(ref)))
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
