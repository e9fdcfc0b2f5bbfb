"""The Python module against the programs: the same trees and figures as
bspmaze-inspect, rays against a brute force, cells against point location,
the programs' reasons as exceptions, and Ctrl+C heard during long work.

Run by CTest with PYTHONPATH at the built module and BSPMAZE_BIN at the
built programs; BSPMAZE_SOURCE_DIR names the checkout.
"""
import json
import os
import signal
import subprocess
import sys
import textwrap
import time
import tracemalloc

import numpy as np
import pytest

import bspmaze

SOURCE = os.environ.get("BSPMAZE_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("BSPMAZE_BIN", os.path.join(SOURCE, "build", "bin"))
MAZE = os.path.join(SOURCE, "scenes", "bludiste.wrl")
CRASHES = os.path.join(SOURCE, "fuzz", "known-library-crashes")

# Figures that are measurements of one run, not of the tree.
MEASURED = {"load_ms", "harvest_ms", "build_ms", "emit_ms", "peak_rss_mb", "rays_per_second"}


def inspect(scene, *options, tree_file=None):
    args = [os.path.join(BIN, "bspmaze-inspect"), "--json", "--quiet", *options]
    if tree_file:
        args += ["--tree", tree_file]
    done = subprocess.run(args + [scene], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def inspector_error(*args):
    done = subprocess.run([os.path.join(BIN, "bspmaze-inspect"), *args],
                          capture_output=True, text=True)
    assert done.returncode != 0
    # The program's own line (the libraries may have written theirs).
    line = next(l for l in done.stderr.splitlines() if l.startswith("bspmaze-inspect: "))
    return line.split(": ", 1)[1]


@pytest.fixture(scope="session")
def spheres(tmp_path_factory):
    """A curved scene: three UV spheres, a plane of its own for nearly every triangle."""
    path = str(tmp_path_factory.mktemp("scenes") / "spheres.iv")
    subprocess.run([os.path.join(BIN, "spheregen"), "--spheres", "3", "--out", path],
                   check=True, capture_output=True)
    return path


@pytest.fixture(scope="session")
def maze():
    return bspmaze.read(MAZE)


@pytest.fixture(scope="session")
def maze_tree(maze):
    return bspmaze.build(maze, strategy="sah", seed=7)


@pytest.mark.parametrize("strategy", bspmaze.STRATEGIES)
@pytest.mark.parametrize("which", ["maze", "spheres"])
def test_tree_equals_the_inspectors(which, strategy, spheres, tmp_path):
    path = MAZE if which == "maze" else spheres
    dot = str(tmp_path / "tree.dot")
    expected = inspect(path, "--strategy", strategy, "--seed", "11", tree_file=dot)
    tree = bspmaze.build(bspmaze.read(path), strategy=strategy, seed=11)
    got = tree.stats()
    assert {k: v for k, v in got.items() if k not in MEASURED} == \
        {k: v for k, v in expected.items() if k not in MEASURED}
    # Node for node: every node's level, outcome, triangles and plane.
    with open(dot) as f:
        assert tree.to_dot() == f.read()
    assert tree.title == expected["title"]


def test_settings_reach_the_build_as_the_inspectors_options(maze):
    options = ["--strategy", "sampled", "--max-depth", "6", "--min-split-vertices", "40",
               "--candidates", "9", "--balance-weight", "20", "--cut-weight", "30",
               "--sah-traversal-cost", "2", "--sah-intersection-cost", "0.5", "--seed", "5",
               "--rays", "300"]
    expected = inspect(MAZE, *options)
    tree = bspmaze.build(maze, strategy=1, max_depth=6, min_split=40, candidates=9,
                         balance_weight=20, cut_weight=30, sah_traversal_cost=2,
                         sah_intersection_cost=0.5, seed=5)
    got = tree.stats(rays=300)
    assert {k: v for k, v in got.items() if k not in MEASURED} == \
        {k: v for k, v in expected.items() if k not in MEASURED}


def test_read_turns_a_y_up_model_as_the_inspector_does(tmp_path):
    dot = str(tmp_path / "tree.dot")
    expected = inspect(MAZE, "--up", "y", "--seed", "2", tree_file=dot)
    turned = bspmaze.read(MAZE, up="y")
    plain = bspmaze.read(MAZE).vertices
    # +y turned into +z (and +z into -y).
    assert np.allclose(turned.vertices[:, 2], plain[:, 1], atol=1e-5)
    assert np.allclose(turned.vertices[:, 1], -plain[:, 2], atol=1e-5)
    tree = bspmaze.build(turned, seed=2)
    assert tree.title == expected["title"]
    with open(dot) as f:
        assert tree.to_dot() == f.read()


def test_scene_arrays_and_a_build_from_them(maze):
    v, t = maze.vertices, maze.triangles
    assert v.dtype == np.float64 and v.shape == (3 * len(maze), 3)
    assert t.dtype == np.int64 and t.shape == (len(maze), 3)
    assert maze.material_index.shape == (len(maze),)
    assert maze.material_index.max() < len(maze.materials["diffuse"])
    assert maze.vertices is v and not v.flags.writeable
    # The same triangles as plain arrays, shared corners and all, give the
    # same tree as the scene read from its file.
    unique, inverse = np.unique(v, axis=0, return_inverse=True)
    from_arrays = bspmaze.build((unique, inverse.reshape(-1, 3).astype(np.int32)), seed=3)
    from_file = bspmaze.build(maze, seed=3)
    assert from_arrays.to_dot() == from_file.to_dot()
    assert from_arrays.stats()["bsp_poly"] == from_file.stats()["bsp_poly"]


def test_builds_from_threads_are_those_built_one_after_another(maze):
    import concurrent.futures
    seeds = [1, 2, 3, 4]
    alone = [bspmaze.build(maze, strategy="sampled", seed=s).to_dot() for s in seeds]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda s: bspmaze.build(maze, strategy="sampled", seed=s).to_dot(), seeds))
    assert together == alone


def test_export_writes_the_inspectors_file(tmp_path):
    expected, got = tmp_path / "inspector.iv", tmp_path / "module.iv"
    subprocess.run([os.path.join(BIN, "bspmaze-inspect"), "--quiet", "--seed", "4", "--export", str(expected),
                    MAZE], check=True, capture_output=True)
    bspmaze.build(bspmaze.read(MAZE), seed=4).export(str(got))
    assert got.read_bytes() == expected.read_bytes()
    with pytest.raises(OSError, match="unknown extension"):
        bspmaze.build(bspmaze.read(MAZE), seed=4).export(str(tmp_path / "x.unknown"))


def test_node_and_leaf_arrays(maze_tree, maze):
    nodes, leaves = maze_tree.nodes, maze_tree.leaves
    stats = maze_tree.stats()
    assert nodes["plane"].shape == (stats["nodes"], 4)
    inner = nodes["leaf"] < 0
    assert inner.sum() == stats["inner_nodes"] and np.isfinite(nodes["plane"][inner]).all()
    assert nodes["depth"].max() == stats["depth_reached"]
    assert len(leaves["node"]) == stats["leaves"]
    assert leaves["offsets"][-1] == stats["bsp_poly"] == len(leaves["source"])
    # Whole triangles are the scene's own; pieces lie in their source's plane.
    src = leaves["source"]
    assert (src >= 0).all()
    whole = ~leaves["piece"]
    scene = maze.vertices[maze.triangles]
    assert np.array_equal(leaves["triangles"][whole], scene[src[whole]])
    a, b, c = (scene[src][:, k] for k in range(3))
    normal = np.cross(b - a, c - a)
    normal /= np.linalg.norm(normal, axis=1)[:, None]
    off = np.abs(((leaves["triangles"].mean(axis=1) - a) * normal).sum(axis=1))
    assert off.max() < 1e-4


def hit_distances(origins, units, corners):
    """The exact test of every ray against every triangle, as the programs do it
    (Moeller and Trumbore in double precision): rays x triangles distances."""
    def cross(x, y):
        return np.stack([x[..., 1] * y[..., 2] - x[..., 2] * y[..., 1],
                         x[..., 2] * y[..., 0] - x[..., 0] * y[..., 2],
                         x[..., 0] * y[..., 1] - x[..., 1] * y[..., 0]], axis=-1)

    def dot(x, y):
        return x[..., 0] * y[..., 0] + x[..., 1] * y[..., 1] + x[..., 2] * y[..., 2]

    o, d = origins[:, None, :], units[:, None, :]
    p0 = corners[None, :, 0]
    e1, e2 = corners[None, :, 1] - p0, corners[None, :, 2] - p0
    p = cross(d, e2)
    det = dot(e1, p)
    with np.errstate(divide="ignore", invalid="ignore"):
        inv = 1.0 / det
        s = o - p0
        u = dot(s, p) * inv
        q = cross(s, e1)
        v = dot(d, q) * inv
        t = dot(e2, q) * inv
        hit = (det != 0) & (u >= 0) & (u <= 1) & (v >= 0) & (u + v <= 1) & (t >= 0)
    return np.where(hit, t, np.inf)


def test_cast_rays_equals_the_brute_force(maze_tree):
    leaves = maze_tree.leaves
    corners = leaves["triangles"]
    rng = np.random.default_rng(5)
    n = 600
    origins = rng.uniform(-30, 30, (n, 3))
    origins[:, 2] = rng.uniform(-1, 4, n)
    # A third start on a triangle, some rays point away from everything.
    on = rng.integers(0, len(corners), n // 3)
    w = rng.dirichlet([1, 1, 1], n // 3)
    origins[: n // 3] = np.einsum("rk,rkx->rx", w, corners[on])
    directions = rng.normal(size=(n, 3)) * rng.uniform(0.1, 10, (n, 1))
    directions[-50:] = [0, 0, 1]
    origins[-50:, 2] = 10
    got = maze_tree.cast_rays(origins, directions)

    length = np.linalg.norm(directions, axis=1)
    t = hit_distances(origins, directions / length[:, None], corners)
    nearest = t.min(axis=1)
    expected_t = nearest / length
    assert np.array_equal(got["t_hit"], expected_t)
    hit = np.isfinite(expected_t)
    assert 0.2 < hit.mean() < 0.95 and not hit[-50:].any()
    # The triangle: the source of a nearest piece (several when pieces meet).
    for r in np.flatnonzero(hit):
        assert got["triangle_ids"][r] in leaves["source"][t[r] == nearest[r]]
    assert (got["triangle_ids"][~hit] == -1).all()
    assert got["t_hit"].dtype == np.float64 and got["triangle_ids"].dtype == np.int64
    assert (got["leaves_entered"] >= 1).all()
    assert (got["triangles_tested"] >= 0).all()


def test_cast_rays_reads_float64_arrays_in_place(maze_tree):
    n = 200_000
    origins = np.zeros((n, 3))
    directions = np.tile([0.0, 0.0, -1.0], (n, 1))
    maze_tree.cast_rays(origins[:10], directions[:10])  # packs the leaves first
    tracemalloc.start()
    got = maze_tree.cast_rays(origins, directions)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    results = sum(a.nbytes for a in got.values())
    assert peak < results + origins.nbytes // 4, "an input array was copied"
    assert all(a.flags.owndata and a.shape == (n,) for a in got.values())


def test_locate_agrees_with_the_cells(maze_tree):
    cells = maze_tree.cells()
    assert len(cells) == maze_tree.stats()["leaves"]
    centres, kept = [], []
    for leaf, (vertices, faces) in enumerate(cells):
        if len(vertices) < 4:
            continue
        centres.append(vertices.mean(axis=0))
        kept.append(leaf)
    found = maze_tree.locate(np.array(centres))
    assert np.array_equal(found, kept)
    # Random points: inside the cell of the leaf they are located in.
    rng = np.random.default_rng(2)
    points = rng.uniform(-24, 24, (300, 3))
    points[:, 2] = rng.uniform(0, 2, 300)
    for p, leaf in zip(points, maze_tree.locate(points)):
        vertices, faces = cells[leaf]
        for face in faces:
            a, b, c = vertices[face[:3]]
            normal = np.cross(b - a, c - a)
            assert np.dot(p - a, normal) <= 1e-9 * np.linalg.norm(normal) * 50


@pytest.mark.parametrize("call, reason", [
    (lambda: bspmaze.read("/nonexistent/maze.wrl"), ["/nonexistent/maze.wrl"]),
    (lambda: bspmaze.read(os.path.join(CRASHES, "nurbs-without-display.iv")),
     [os.path.join(CRASHES, "nurbs-without-display.iv")]),
    (lambda: bspmaze.read(__file__), [__file__]),
])
def test_read_errors_carry_the_programs_reasons(call, reason):
    with pytest.raises(bspmaze.ReadError) as raised:
        call()
    assert str(raised.value) == inspector_error(*reason)


@pytest.mark.parametrize("settings, options", [
    ({"max_depth": 0}, ["--max-depth", "0"]),
    ({"strategy": "nope"}, ["--strategy", "nope"]),
    ({"cut_weight": -1}, ["--cut-weight", "-1"]),
    ({"sah_traversal_cost": "x"}, ["--sah-traversal-cost", "x"]),
])
def test_bad_settings_carry_the_inspectors_reasons(maze, settings, options):
    with pytest.raises(ValueError) as raised:
        bspmaze.build(maze, **settings)
    assert str(raised.value) == inspector_error(*options, MAZE)


@pytest.mark.parametrize("arrays, reason", [
    ((np.zeros((4, 2)), [[0, 1, 2]]), "vertices must be"),
    ((np.zeros((4, 3)), [[0, 1]]), "triangles must be"),
    ((np.zeros((4, 3)), [[0, 1, 4]]), "names vertex 4"),
])
def test_bad_arrays_are_refused(arrays, reason):
    with pytest.raises(ValueError, match=reason):
        bspmaze.build(arrays)


LONG_WORK = textwrap.dedent("""
    import signal, sys, time
    import numpy as np
    import bspmaze
    scene = bspmaze.read(sys.argv[1])
    tree = bspmaze.build(scene, strategy="random", seed=1, max_depth=4) if sys.argv[2] == "cast" else None
    rays = np.random.default_rng(1).normal(size=(2_000_000 if tree else 1, 3))
    print("ready", flush=True)
    try:
        if tree:
            tree.cast_rays(rays, rays)
        else:
            bspmaze.build(scene, strategy="exhaustive", seed=1, max_depth=1000, min_split=1)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", time.monotonic())
""")


@pytest.mark.parametrize("work", ["build", "cast"])
def test_ctrl_c_stops_long_work(work, tmp_path):
    scene = str(tmp_path / "many.iv")
    subprocess.run([os.path.join(BIN, "spheregen"), "--triangles", "150000", "--out", scene],
                   check=True, capture_output=True)
    child = subprocess.Popen([sys.executable, "-c", LONG_WORK, scene, work],
                             stdout=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.5)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    words = out.split()
    assert words[0] == "interrupted", out
    assert float(words[1]) - sent < 0.3, "%.3f s after the signal" % (float(words[1]) - sent)
