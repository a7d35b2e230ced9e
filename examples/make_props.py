#!/usr/bin/env python3
"""Writes props.obj, the example model of HullSmith: three small props whose
convex hulls make good collision shapes.

  rock     a lumpy icosphere (162 vertices), convex only in places
  barrel   a bulged cylinder (142 vertices)
  bracket  an L-shaped bracket (12 vertices), far from convex

The model is made here from nothing but arithmetic, so it carries no rights
of others. Run it again to rebuild props.obj byte for byte.
"""
import math
import os


def normalised(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def icosphere(subdivisions):
    t = (1.0 + math.sqrt(5.0)) / 2.0
    verts = [normalised(v) for v in [
        (-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0),
        (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
        (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11),
             (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6), (7, 1, 8),
             (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9),
             (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        midpoints = {}

        def midpoint(a, b):
            key = (min(a, b), max(a, b))
            if key not in midpoints:
                midpoints[key] = len(verts)
                verts.append(normalised(tuple((p + q) / 2 for p, q in zip(verts[a], verts[b]))))
            return midpoints[key]

        refined = []
        for a, b, c in faces:
            ab, bc, ca = midpoint(a, b), midpoint(b, c), midpoint(c, a)
            refined += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = refined
    return verts, faces


def rock():
    verts, faces = icosphere(2)
    lumpy = []
    for x, y, z in verts:
        # A few fixed waves over the sphere give lumps and dents.
        bump = (0.18 * math.sin(3.1 * x + 1.7 * y) + 0.12 * math.sin(4.3 * z - 2.1 * x)
                + 0.08 * math.sin(5.7 * y + 3.3 * z))
        r = 0.9 * (1.0 + bump)
        lumpy.append((-3.0 + r * x * 1.2, 0.9 + r * y * 0.8, r * z))
    return lumpy, faces


def barrel(segments=20, rings=7, height=1.6):
    verts, faces = [], []
    for ring in range(rings):
        t = ring / (rings - 1)
        radius = 0.55 + 0.12 * math.sin(math.pi * t)
        for s in range(segments):
            a = 2.0 * math.pi * s / segments
            verts.append((radius * math.cos(a), height * t, radius * math.sin(a)))
    for ring in range(rings - 1):
        for s in range(segments):
            a, b = ring * segments + s, ring * segments + (s + 1) % segments
            faces += [(a, a + segments, b), (b, a + segments, b + segments)]
    bottom, top = len(verts), len(verts) + 1
    verts += [(0.0, 0.0, 0.0), (0.0, height, 0.0)]
    last = (rings - 1) * segments
    for s in range(segments):
        faces.append((bottom, s, (s + 1) % segments))
        faces.append((top, last + (s + 1) % segments, last + s))
    return verts, faces


def bracket(depth=0.8):
    profile = [(0.0, 0.0), (1.2, 0.0), (1.2, 0.25), (0.25, 0.25), (0.25, 1.2), (0.0, 1.2)]  # counter-clockwise
    n = len(profile)
    verts = [(2.4 + x, y, -depth / 2) for x, y in profile] + [(2.4 + x, y, depth / 2) for x, y in profile]
    cap = [(0, 1, 2), (0, 2, 3), (0, 3, 4), (0, 4, 5)]
    faces = [(n + a, n + b, n + c) for a, b, c in cap] + [(a, c, b) for a, b, c in cap]
    for i in range(n):
        j = (i + 1) % n
        faces += [(j, n + j, n + i), (j, n + i, i)]
    return verts, faces


def orient_outward(verts, faces, centre):
    """Winds every face counter-clockwise seen from outside; the shapes are
    star-shaped about centre."""
    result = []
    for a, b, c in faces:
        pa, pb, pc = verts[a], verts[b], verts[c]
        u = [pb[k] - pa[k] for k in range(3)]
        v = [pc[k] - pa[k] for k in range(3)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        m = [(pa[k] + pb[k] + pc[k]) / 3 - centre[k] for k in range(3)]
        result.append((a, b, c) if sum(n[k] * m[k] for k in range(3)) > 0 else (a, c, b))
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rock_v, rock_f = rock()
    barrel_v, barrel_f = barrel()
    bracket_v, bracket_f = bracket()
    props = [
        ("rock", rock_v, orient_outward(rock_v, rock_f, (-3.0, 0.9, 0.0))),
        ("barrel", barrel_v, orient_outward(barrel_v, barrel_f, (0.0, 0.8, 0.0))),
        ("bracket", bracket_v, bracket_f),
    ]
    lines = ["# HullSmith example model: three props to hull (made by make_props.py)"]
    base = 1
    for name, verts, faces in props:
        lines.append("o " + name)
        lines += ["v %.6f %.6f %.6f" % v for v in verts]
        lines += ["f %d %d %d" % (a + base, b + base, c + base) for a, b, c in faces]
        base += len(verts)
    with open(os.path.join(here, "props.obj"), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
