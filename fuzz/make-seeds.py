#!/usr/bin/env python3
"""Writes the seed corpus of the fuzzers (fuzz/corpus/<target>/), one small
input per kind of case, in the byte layouts that BuildHullCase.h and
CarveCase.h decode. Run again after changing a layout."""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
random.seed(8)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def build_hull(flags, limit_mode, skin_mode, eps_mode, stride, point_mode, extras, count, extra=b"", points=b""):
    head = bytes([flags, limit_mode, skin_mode, eps_mode, stride, point_mode, extras]) + struct.pack("<H", count)
    return head + extra + points


def raw(points):
    return b"".join(struct.pack("<3d", *p) for p in points)


# Grid mode: levels = 2 + ((mode >> 2) & 15), a byte b gives (b % levels) - levels // 2.
def grid_mode(levels, hostile=False):
    return (3 if hostile else 1) | ((levels - 2) << 2)


cube = [(x, y, z) for x in (0, 2) for y in (0, 2) for z in (0, 2)]
grid_cube = bytes(c for p in cube for c in p)
# skin table index 0 = 0.0; epsilon table index 0 = 0.001f; unit/offset index 0.
write("build_hull", "cube_grid", build_hull(1, 0, 0, 0, 0, grid_mode(3), 0, 8, bytes([0, 0, 0, 0]), grid_cube))
sphere = [(math.sin(t) * math.cos(u), math.sin(t) * math.sin(u), math.cos(t))
          for t, u in ((random.uniform(0, math.pi), random.uniform(0, 2 * math.pi)) for _ in range(60))]
write("build_hull", "sphere_raw", build_hull(1, 0, 0, 0, 0, 0, 2, 60, bytes([0, 0]), raw(sphere)))
write("build_hull", "sphere_polygons_limit", build_hull(2, 2, 0, 0, 0, 0, 0, 60, bytes([10, 0, 0]), raw(sphere)))
# Skin width 0.1 (table index 4) with the flag: the carved hull.
write("build_hull", "cube_carved", build_hull(5, 0, 4, 0, 0, grid_mode(3), 2, 8, bytes([4, 0, 0, 0]), grid_cube))
# Skin width -0.1 (index 5): the shrunk plain hull.
write("build_hull", "cube_shrunk", build_hull(5, 0, 5, 0, 0, grid_mode(3), 0, 8, bytes([5, 0, 0, 0]), grid_cube))
flat = bytes(c for x in range(4) for y in range(4) for c in (x, y, 0))
write("build_hull", "flat_grid", build_hull(1, 0, 0, 0, 0, grid_mode(5), 0, 16, bytes([0, 0, 0, 0]), flat))
line = bytes(c for x in range(6) for c in (x, x, x))
write("build_hull", "line_grid", build_hull(1, 0, 0, 0, 0, grid_mode(7), 0, 6, bytes([0, 0, 0, 0]), line))
ties = bytes(random.randrange(256) for _ in range(3 * 200))
write("build_hull", "coarse_ties", build_hull(1, 0, 0, 0, 0, grid_mode(3), 2, 200, bytes([0, 0, 0, 0]), ties))
hostile = bytes(random.randrange(256) for _ in range(3 * 40))
write("build_hull", "hostile_values", build_hull(1, 0, 0, 0, 0, 2, 0, 40, bytes([0, 0]), hostile))
write("build_hull", "hostile_mixed", build_hull(1, 0, 0, 0, 0, grid_mode(9, True), 0, 40, bytes([0, 0, 0, 0]), bytes(random.randrange(256) for _ in range(120))))
# Stride 24 + 13 (gaps, unaligned) and stride 8 (overlapping points).
write("build_hull", "stride_gaps", build_hull(1, 0, 0, 0, 64 | 13, 0, 0, 30, bytes([0, 0]), raw(sphere[:30])))
write("build_hull", "stride_overlap", build_hull(1, 0, 0, 0, 128 | 8, 0, 0, 30, bytes([0, 0]), raw(sphere[:30])))
write("build_hull", "huge_values", build_hull(1, 0, 0, 0, 0, grid_mode(3), 0, 8, bytes([0, 0, 5, 5]), grid_cube))
write("build_hull", "huge_count", build_hull(1, 0, 0, 0, 128, 0, 4, 3, bytes([0, 0]), raw(sphere[:3])))

# Carve: tolerance, unit, box corner (3 grid bytes), extents (3), cut count, cuts, skin, plane limit.
def carve(tol, unit, corner, extents, cuts, tail):
    return bytes([tol, unit]) + bytes(corner) + bytes(extents) + bytes([len(cuts)]) + b"".join(cuts) + bytes(tail)


def through_vertex(normal, vertex, t, nudge, normalise=True):
    return bytes([0 if normalise else 4]) + bytes(n % 17 for n in normal) + bytes([vertex, t, nudge])


def grid(n):
    return n + 8


cuts = [through_vertex((grid(1), grid(1), grid(1)), 7, 128, 0), through_vertex((grid(-1), grid(2), grid(0)), 3, 60, 0)]
write("carve", "box_two_cuts", carve(0, 0, [8, 8, 8], [0, 0, 0], cuts, [1, 30]))
corner = [through_vertex((grid(1), grid(1), grid(1)), 7, 0, 0)]
write("carve", "touch_corner", carve(0, 0, [8, 8, 8], [0, 0, 0], corner, [1, 30]))
edge = [through_vertex((grid(1), grid(1), grid(0)), 7, 0, 0)]
write("carve", "touch_edge", carve(0, 0, [8, 8, 8], [0, 0, 0], edge, [1, 30]))
faces = [bytes([3, 1, 0]), bytes([7, 2, 1]), bytes([3, 0, 3])]
write("carve", "face_planes", carve(0, 0, [8, 8, 8], [0, 0, 0], faces, [2, 30]))
many = [through_vertex((random.randrange(17), random.randrange(17), random.randrange(17)), random.randrange(256),
                       random.randrange(256), random.randrange(10)) for _ in range(60)]
write("carve", "many_cuts", carve(0, 0, [8, 8, 8], [1, 1, 1], many, [3, 35]))
write("carve", "tiny_tolerance", carve(3, 2, [0, 16, 8], [4, 7, 5], many[:30], [5, 35]))
hostile_cuts = [bytes([2, 4, 5, 6, 7]), bytes([2, 0, 0, 0, 2]), bytes([1]) + struct.pack("<4d", 1, 0, 0, -0.5)]
write("carve", "hostile_planes", carve(0, 0, [8, 8, 8], [0, 0, 0], hostile_cuts, [0, 10]))

# Model load: the first byte chooses the extension (obj ply stl off gltf glb fbx dae 3ds xyz, then Assimp's others).
OBJ = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n"
PLY = (b"ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
       b"element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n")
STL = (b"solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
       b"endsolid t\n")
OFF = b"OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n"
GLTF = (b'{"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],"meshes":[{"primitives":'
        b'[{"attributes":{"POSITION":0}}]}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,'
        b'"type":"VEC3","max":[1,1,0],"min":[0,0,0]}],"bufferViews":[{"buffer":0,"byteLength":36}],'
        b'"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,'
        b'AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]}')
XYZ = b"# points\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0.5, 0.5, 0.5\n"
DAE = (b'<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
       b'<library_geometries><geometry id="g"><mesh><source id="p"><float_array id="a" count="9">0 0 0 1 0 0 0 1 0'
       b'</float_array><technique_common><accessor source="#a" count="3" stride="3"><param name="X" type="float"/>'
       b'<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>'
       b'<vertices id="v"><input semantic="POSITION" source="#p"/></vertices><triangles count="1">'
       b'<input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles></mesh></geometry>'
       b'</library_geometries><library_visual_scenes><visual_scene id="s"><node><instance_geometry url="#g"/>'
       b'</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>')
binary_stl = b"\0" * 80 + struct.pack("<I", 1) + struct.pack("<12f", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0) + b"\0\0"
for index, name, body in ((0, "cube.obj", OBJ), (1, "tetra.ply", PLY), (2, "facet.stl", STL), (2, "binary.stl", binary_stl),
                          (3, "tetra.off", OFF), (4, "triangle.gltf", GLTF), (7, "triangle.dae", DAE), (9, "points.xyz", XYZ),
                          (0, "empty.obj", b""), (1, "cut.ply", PLY[:60])):
    write("model_load", name, bytes([index]) + body)
