#!/usr/bin/python3
"""The Python module's build from arrays and its rays against bspmaze-inspect,
measured in one run on the same scene (a benchmark, not a test).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py \\
        [--triangles 1000000] [--rays 100000] [--repeat 3] [--bin build/bin]

For each of --repeat rounds: the inspector's build phase (build_ms of its
--json with the reference configuration, seed 1) and its --rays time (rays
over rays_per_second); then bspmaze.build from the scene's arrays (the wall
time of the call, so the copy of the arrays into the tree's store counts)
and cast_rays of as many random rays on a fresh tree (its leaves packed
within the time, as the inspector's are). The ratios are of the medians and
of the fastest rounds.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import bspmaze


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--triangles", type=int, default=1_000_000)
    p.add_argument("--rays", type=int, default=100_000)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--strategy", default=None)
    p.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as d:
        scene_file = os.path.join(d, "maze.wrl")
        subprocess.run([os.path.join(a.bin, "mazegen"), "--triangles", str(a.triangles), "--no-textures",
                        "--quiet", "--out", scene_file], check=True)
        strategy = ["--strategy", a.strategy] if a.strategy else []
        scene = bspmaze.read(scene_file)
        arrays = (np.ascontiguousarray(scene.vertices), np.ascontiguousarray(scene.triangles))
        inspect_build, inspect_rays, module_build, module_rays, module_phase = [], [], [], [], []
        for _ in range(a.repeat):
            out = subprocess.run([os.path.join(a.bin, "bspmaze-inspect"), "--json", "--quiet", "--seed", "1",
                                  "--rays", str(a.rays), *strategy, scene_file],
                                 capture_output=True, text=True, check=True).stdout
            r = json.loads(out)
            inspect_build.append(r["build_ms"] / 1000)
            inspect_rays.append(r["rays"] / r["rays_per_second"])
            started = time.perf_counter()
            tree = bspmaze.build(arrays, seed=1, **({"strategy": a.strategy} if a.strategy else {}))
            module_build.append(time.perf_counter() - started)
            module_phase.append(tree.times["build_ms"] / 1000)
            assert tree.stats()["bsp_poly"] == r["bsp_poly"], "not the inspector's tree"
            rng = np.random.default_rng(1)
            lo, hi = scene.vertices.min(axis=0), scene.vertices.max(axis=0)
            origins = rng.uniform(lo, hi, (a.rays, 3))
            directions = rng.normal(size=(a.rays, 3))
            started = time.perf_counter()
            tree.cast_rays(origins, directions)
            module_rays.append(time.perf_counter() - started)
            del tree
        print("scene: maze of %d triangles; %d rays; %d rounds" % (len(scene), a.rays, a.repeat))
        print("build  the module's own build phase (without taking the arrays): median %.3f s, fastest %.3f s" % (
            statistics.median(module_phase), min(module_phase)))
        # On a shared machine the fastest round is the least disturbed one.
        for name, m in (("median", statistics.median), ("fastest", min)):
            print("build  %-7s inspector %.3f s  module from arrays %.3f s  ratio %.3f" % (
                name, m(inspect_build), m(module_build), m(module_build) / m(inspect_build)))
            print("rays   %-7s inspector %.3f s  module cast_rays   %.3f s  ratio %.3f" % (
                name, m(inspect_rays), m(module_rays), m(module_rays) / m(inspect_rays)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
