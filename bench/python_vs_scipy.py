#!/usr/bin/env python3
"""hullsmith.convex_hull against scipy.spatial.ConvexHull (Qhull) on the
benchmark's clouds and models: HullSmith's default job (vertex limit 256)
and its full hull (no limit), each against Qhull's full hull, median of
several runs, as a Markdown table.

    python3 bench/python_vs_scipy.py [--models DIR] [--reps N] [--quick]
    python3 bench/python_vs_scipy.py --threads [--reps N]

--threads instead times 8 gaussian clouds of 300,000 points (limit 256)
hulled one after the other and from a ThreadPoolExecutor of 8 (the module
releases the interpreter lock while it builds); run it unpinned.

Run it in the virtual environment the README's Python section makes.
"""

import argparse
import statistics
import struct
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import scipy.spatial

import hullsmith

MODELS = ["Cube.off", "woody.obj", "suzanne.obj", "Wuson.off", "featuretype.STL", "teapot.obj", "spot.obj",
          "fandisk.obj", "rocker-arm.obj", "cycloidal.ply", "1002_tray_bottom.STL", "stanford-bunny.obj",
          "nefertiti.obj", "ogre.obj", "counter.unitsmm.STL"]


def cloud(kind, n, seed):
    """The benchmark's kinds of cloud (its own generator's numbers differ)."""
    rng = np.random.default_rng(seed)
    if kind == "cube":
        return rng.uniform(-1, 1, size=(n, 3))
    if kind == "ball":
        p = rng.uniform(-1, 1, size=(2 * n, 3))
        return p[np.einsum("ij,ij->i", p, p) <= 1][:n]
    p = rng.normal(size=(n, 3))
    return p / np.linalg.norm(p, axis=1)[:, None] if kind == "sphere" else p


def read_obj(data):
    rows = [line.split()[1:4] for line in data.decode("latin-1").splitlines() if line.startswith("v ")]
    return np.array(rows, dtype=np.float64)


def read_off(data):
    words = [w for line in data.decode("latin-1").splitlines() for w in line.split("#")[0].split()]
    assert words[0] == "OFF"
    n = int(words[1])
    return np.array(words[4:4 + 3 * n], dtype=np.float64).reshape(n, 3)


PLY_TYPES = {"char": "i1", "uchar": "u1", "short": "i2", "ushort": "u2", "int": "i4", "uint": "u4",
             "float": "f4", "double": "f8", "int8": "i1", "uint8": "u1", "int16": "i2", "uint16": "u2",
             "int32": "i4", "uint32": "u4", "float32": "f4", "float64": "f8"}


def read_ply(data):
    end = data.index(b"end_header") + len(b"end_header")
    end = data.index(b"\n", end) + 1
    header = data[:end].decode("latin-1").splitlines()
    fmt = header[1].split()[1]
    count, props, in_vertex = 0, [], False
    for line in header:
        w = line.split()
        if w[:1] == ["element"]:
            in_vertex = w[1] == "vertex"
            if in_vertex:
                count = int(w[2])
        elif w[:1] == ["property"] and in_vertex:
            props.append((w[-1], PLY_TYPES[w[1]]))
    if fmt == "ascii":
        rows = data[end:].decode("latin-1").splitlines()[:count]
        names = [p[0] for p in props]
        table = np.array([r.split()[:len(props)] for r in rows], dtype=np.float64)
        return table[:, [names.index(a) for a in "xyz"]]
    order = "<" if fmt == "binary_little_endian" else ">"
    vertex = np.frombuffer(data, dtype=np.dtype([(n, order + t) for n, t in props]), count=count, offset=end)
    return np.stack([vertex[a].astype(np.float64) for a in "xyz"], axis=1)


def read_stl(data):
    if len(data) >= 84:
        n = struct.unpack("<I", data[80:84])[0]
        if 84 + 50 * n == len(data):
            facets = np.frombuffer(data, dtype=np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")]),
                                   count=n, offset=84)
            return facets["v"].reshape(-1, 3).astype(np.float64)
    rows = [line.split()[1:4] for line in data.decode("latin-1").splitlines() if line.strip().startswith("vertex")]
    return np.array(rows, dtype=np.float64)


def read_model(path):
    data = path.read_bytes()
    return {"obj": read_obj, "off": read_off, "ply": read_ply, "stl": read_stl}[path.suffix[1:].lower()](data)


def median_ms(job, reps):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        job()
        times.append(time.perf_counter() - start)
    return 1000.0 * statistics.median(times)


def threads(reps):
    clouds = [cloud("gaussian", 300_000, 777 + i) for i in range(8)]

    def job(points):
        return hullsmith.convex_hull(points, max_vertices=256)

    alone = [job(c).vertices.tobytes() for c in clouds]
    serial = median_ms(lambda: [job(c) for c in clouds], reps)
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = [h.vertices.tobytes() for h in pool.map(job, clouds)]
        parallel = median_ms(lambda: list(pool.map(job, clouds)), reps)
    assert together == alone
    print(f"8 gaussian clouds of 300,000 points, limit 256: {serial / 1000:.2f} s one after the other, "
          f"{parallel / 1000:.2f} s from a ThreadPoolExecutor of 8 ({serial / parallel:.1f} times as fast)")


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--models", type=Path, default=here.parent.parent / "shared" / "models")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="clouds of 10,000 and 100,000 points only")
    parser.add_argument("--threads", action="store_true", help="the threads line instead of the table")
    args = parser.parse_args()
    if args.threads:
        threads(args.reps)
        return

    sizes = [10000, 100000] if args.quick else [10000, 100000, 1000000]
    inputs = [(f"{kind} {n}", cloud(kind, n, 12345 + n)) for kind in ("cube", "ball", "sphere", "gaussian")
              for n in sizes]
    for name in MODELS:
        path = args.models / name
        if path.exists():
            inputs.append((name, read_model(path)))
        else:
            print(f"python_vs_scipy: no {path}, skipped", file=sys.stderr)

    print("| cloud | points | default (ms) | full (ms) | scipy (ms) | scipy / default | scipy / full | "
          "vertices default / full / scipy |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, points in inputs:
        points = np.ascontiguousarray(points, dtype=np.float64)
        default = hullsmith.convex_hull(points, max_vertices=256)
        full = hullsmith.convex_hull(points)
        t_default = median_ms(lambda: hullsmith.convex_hull(points, max_vertices=256), args.reps)
        t_full = median_ms(lambda: hullsmith.convex_hull(points), args.reps)
        try:
            qhull = scipy.spatial.ConvexHull(points)
        except scipy.spatial.QhullError:  # a flat cloud: Qhull has no 3-D hull of it (HullSmith gives its box)
            print(f"| {name} | {len(points)} | {t_default:.1f} | {t_full:.1f} | flat: none | | | "
                  f"{len(default.vertices)} / {len(full.vertices)} / - |", flush=True)
            continue
        t_qhull = median_ms(lambda: scipy.spatial.ConvexHull(points), args.reps)
        print(f"| {name} | {len(points)} | {t_default:.1f} | {t_full:.1f} | {t_qhull:.1f} | "
              f"{t_qhull / t_default:.2f} | {t_qhull / t_full:.2f} | "
              f"{len(default.vertices)} / {len(full.vertices)} / {len(qhull.vertices)} |", flush=True)


if __name__ == "__main__":
    main()
