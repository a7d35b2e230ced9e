"""The add-on in a real Blender, headless:
    blender -b --factory-startup --python-exit-code 1 -P test_addon.py -- ZIP MODELS_DIR
Installs the zip as a user does, enables it, and runs the operator on a
scene of sources at several settings. Every new mesh must equal, vertex for
vertex and triangle for triangle, the module's hull of the same coordinates
with the settings in single precision and the result rounded to single
precision."""

import array
import contextlib
import ctypes
import os
import sys
import tempfile
import unittest
from pathlib import Path

import bpy
import numpy as np
from mathutils import Euler, Matrix, Vector

ZIP, MODELS = sys.argv[sys.argv.index("--") + 1:][:2]
ADDON = "hullsmith_lod"
MODEL_FILE = Path(MODELS) / "fandisk.obj"


def f32(x):
    return float(np.float32(x))


def coordinates(mesh):
    co = np.empty(len(mesh.vertices) * 3, np.float32)
    mesh.vertices.foreach_get("co", co)
    return co.reshape(-1, 3)


def polygons(mesh):
    """The faces as tuples of vertex numbers, in order."""
    return [tuple(p.vertices) for p in mesh.polygons]


def triangles(mesh):
    faces = polygons(mesh)
    assert all(len(f) == 3 for f in faces), "every face a triangle"
    return np.array(faces, dtype=np.int64).reshape(-1, 3)


def hulled_points(obj, use_modifiers):
    """The coordinates the hull is to be made of, read independently."""
    if not use_modifiers:
        return coordinates(obj.data).astype(np.float64)
    evaluated = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
    points = coordinates(evaluated.to_mesh()).astype(np.float64)
    evaluated.to_mesh_clear()
    return points


def snapshot(obj):
    """Everything about a source that the operator must leave alone."""
    state = {
        "name": obj.name,
        "type": obj.type,
        "parent": obj.parent.name if obj.parent else None,
        "matrix": [tuple(r) for r in obj.matrix_world],
        "collections": sorted(c.name for c in obj.users_collection),
        "selected": obj.select_get(),
        "modifiers": [(m.name, m.type) for m in getattr(obj, "modifiers", [])],
        "keys": sorted(obj.keys()),
    }
    if obj.type == 'MESH':
        state["data"] = obj.data.name
        state["co"] = coordinates(obj.data).tobytes()
        loops = np.empty(len(obj.data.loops), np.int32)
        obj.data.loops.foreach_get("vertex_index", loops)
        state["loops"] = loops.tobytes()
    return state


@contextlib.contextmanager
def captured_stdout():
    """What Blender itself prints (its reports go to stdout in background mode)."""
    libc = ctypes.CDLL(None)
    with tempfile.TemporaryFile(mode="w+b") as f:
        libc.fflush(None)
        sys.stdout.flush()
        saved = os.dup(1)
        os.dup2(f.fileno(), 1)
        text = []
        try:
            yield text
        finally:
            libc.fflush(None)
            sys.stdout.flush()
            os.dup2(saved, 1)
            os.close(saved)
            f.seek(0)
            text.append(f.read().decode("utf-8", "replace"))
            sys.stdout.write(text[0])


def run_operator(**settings):
    with captured_stdout() as out:
        # As from the menu: the run is one undo step.
        result = bpy.ops.object.hullsmith_hull_lod('EXEC_DEFAULT', True, **settings)
    return result, out[0]


def add_mesh(name, vertices, collection):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata([tuple(v) for v in vertices], [], [])
    obj = bpy.data.objects.new(name, mesh)
    collection.objects.link(obj)
    return obj


def build_scene():
    """The sources, all selected. Returns (sources that get hulls, objects that do not)."""
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    for block in (bpy.data.meshes, bpy.data.collections):
        for item in list(block):
            block.remove(item)
    scene = bpy.context.scene
    root = scene.collection
    props = bpy.data.collections.new("Props")
    collision = bpy.data.collections.new("Collision")
    root.children.link(props)
    props.children.link(collision)

    bpy.ops.mesh.primitive_monkey_add(location=(0, 0, 0))
    suzanne = bpy.context.active_object
    suzanne.name = "Suzanne"
    bpy.ops.mesh.primitive_uv_sphere_add(segments=24, ring_count=12, radius=0.7, location=(3, 0, 0))
    sphere = bpy.context.active_object
    sphere.name = "Sphere"

    # A cube moved, rotated and scaled, under a parent that is transformed
    # itself, linked to two collections.
    rig = bpy.data.objects.new("Rig", None)
    root.objects.link(rig)
    rig.location = (1, -2, 0.5)
    rig.rotation_euler = Euler((0.0, 0.0, 0.7))
    rig.scale = (2, 2, 2)
    bpy.ops.mesh.primitive_cube_add(size=2)
    cube = bpy.context.active_object
    cube.name = "Cube"
    for c in list(cube.users_collection):
        c.objects.unlink(cube)
    props.objects.link(cube)
    collision.objects.link(cube)
    cube.parent = rig
    cube.matrix_parent_inverse = Matrix.Translation((0.25, 0, 0))
    cube.location = (4, 1, -1)
    cube.rotation_euler = Euler((0.3, -0.8, 1.9))
    cube.scale = (0.5, 1.5, 2.5)

    # A cube with an Array modifier: three cubes long when evaluated.
    bpy.ops.mesh.primitive_cube_add(size=1, location=(-4, 0, 0))
    arrayed = bpy.context.active_object
    arrayed.name = "Arrayed"
    array = arrayed.modifiers.new("Array", 'ARRAY')
    array.count = 3

    made = [suzanne, sphere, cube, arrayed]
    if MODEL_FILE.is_file():
        before = set(bpy.data.objects)
        bpy.ops.wm.obj_import(filepath=str(MODEL_FILE))
        imported = [o for o in bpy.data.objects if o not in before]
        assert len(imported) == 1 and imported[0].type == 'MESH', imported
        made.append(imported[0])
    else:
        print(f"SKIPPED: the imported model ({MODEL_FILE} is absent)")

    empty = bpy.data.objects.new("Empty", None)
    root.objects.link(empty)
    tri = add_mesh("Tri", [(0, 0, 0), (1, 0, 0), (0, 1, 1)], root)
    # Four vertices of which two merge: three remain, which span no solid.
    fail = add_mesh("Fail", [(0, 0, 0), (1, 2, 0.5), (2, 0.5, 1), (1e-6, 0, 0)], root)
    # A NAME_lod1 that the user made: never replaced.
    foreign = add_mesh("Foreign", [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)], root)
    foreign_lod = add_mesh("Foreign_lod1", [(5, 5, 5), (6, 5, 5), (5, 6, 5), (5, 5, 6)], root)
    foreign_lod.select_set(False)
    long_name = add_mesh("L" * 60, [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)], root)

    bpy.ops.object.select_all(action='DESELECT')
    for obj in made + [empty, tri, fail, foreign, long_name]:
        obj.select_set(True)
    bpy.context.view_layer.objects.active = suzanne
    bpy.context.view_layer.update()
    bpy.ops.ed.undo_push(message="Sources")
    return made, [empty, tri, fail, foreign, foreign_lod, long_name, rig]


# skin width, vertex limit, merge epsilon, modifiers, exact
SETTINGS = [
    (0.0, 256, 0.001, True, False),
    (0.0, 0, 0.001, False, False),
    (0.5, 256, 0.001, True, False),
    (0.05, 16, 0.001, True, False),
    (-0.1, 32, 0.001, False, False),
    (0.0, 8, 0.05, True, False),
    (0.0, 256, 0.001, True, True),
]


class AddonTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        bpy.ops.preferences.addon_install(filepath=ZIP)
        bpy.ops.preferences.addon_enable(module=ADDON)
        import hullsmith_lod

        cls.addon = hullsmith_lod
        # Installed into the test's own configuration, never the user's.
        config = Path(os.environ["BLENDER_USER_SCRIPTS"]).resolve()
        assert config in Path(hullsmith_lod.__file__).resolve().parents, hullsmith_lod.__file__

    def expected(self, obj, skin, limit, epsilon, use_modifiers, exact):
        points = hulled_points(obj, use_modifiers)
        if exact:
            hull = self.addon.hullsmith.convex_hull(points, exact=True)
            return hull.vertices.astype(np.float32), [tuple(int(i) for i in f) for f in hull.facets]
        hull = self.addon.hullsmith.convex_hull(
            points, max_vertices=limit, skin_width=f32(skin), merge_epsilon=f32(epsilon)
        )
        return hull.vertices.astype(np.float32), [tuple(int(i) for i in f) for f in hull.faces]

    def check_hulls(self, sources, settings, states):
        bpy.context.view_layer.update()
        for source in sources:
            with self.subTest(source=source.name, settings=settings):
                hull = bpy.data.objects[source.name + "_lod1"]
                vertices, faces = self.expected(source, *settings)
                self.assertTrue(np.array_equal(coordinates(hull.data), vertices))
                self.assertEqual(polygons(hull.data), faces)
                self.assertEqual(hull.data.name, source.name + "_lod1")
                self.assertIs(hull.parent, source.parent)
                for a, b in zip(hull.matrix_world, source.matrix_world):
                    self.assertLess((Vector(a) - Vector(b)).length, 1e-5)
                self.assertEqual(set(hull.users_collection), set(source.users_collection))
                self.assertEqual(len(hull.modifiers), 0)
                self.assertFalse(hull.select_get())
        for obj in bpy.data.objects:
            self.assertNotRegex(obj.name, r"\.\d{3}$|_lod1_lod1")
        for mesh in bpy.data.meshes:
            self.assertNotRegex(mesh.name, r"_lod1\.\d{3}$")
        for name, state in states.items():
            self.assertEqual(snapshot(bpy.data.objects[name]), state, name)
        self.assertEqual(bpy.context.view_layer.objects.active.name, "Suzanne")

    def test_runs_at_several_settings_replace_and_undo(self):
        made, others = build_scene()
        sources = made + others
        states = {o.name: snapshot(o) for o in sources}
        names = [o.name for o in made]
        first_objects = None
        for settings in SETTINGS:
            skin, limit, epsilon, use_modifiers, exact = settings
            result, out = run_operator(
                skin_width=skin,
                max_vertices=limit,
                merge_epsilon=epsilon,
                use_modifiers=use_modifiers,
                use_exact=exact,
            )
            self.assertEqual(result, {'FINISHED'})
            # Reports in the status bar: the skipped and the failed, by name.
            # Fail's four points, unmerged, have an exact hull.
            hulls = made + [bpy.data.objects["Fail"]] if exact else made
            for text in (
                f"{len(hulls)} hulls made",
                "Empty (not a mesh)",
                "Tri (3 vertices, fewer than four)",
                "Foreign (Foreign_lod1 exists and is not its hull)",
                "L" * 60 + " (name too long to add _lod1)",
            ) + (() if exact else ("no hull for Fail (",)):
                self.assertIn(text, out)
            for name in ("Empty_lod1", "Tri_lod1") + (() if exact else ("Fail_lod1",)):
                self.assertNotIn(name, bpy.data.objects)
            self.check_hulls(hulls, settings, states)
            # A second run replaces the hull objects it made, in place.
            objects = [bpy.data.objects[n + "_lod1"].as_pointer() for n in names]
            if first_objects is None:
                first_objects = objects
                # A material given to a hull stays through the next runs.
                bpy.data.objects["Sphere_lod1"].data.materials.append(bpy.data.materials.new("Collision"))
            self.assertEqual(bpy.data.objects["Sphere_lod1"].data.materials[0].name, "Collision")
            self.assertEqual(objects, first_objects)

        # Undo takes back one run: the hulls of the settings before.
        bpy.ops.ed.undo()
        made = [bpy.data.objects[n] for n in names]
        self.check_hulls(made, SETTINGS[-2], states)
        for _ in SETTINGS[:-1]:
            bpy.ops.ed.undo()
        for name in names:
            self.assertNotIn(name + "_lod1", bpy.data.objects)
        for name, state in states.items():
            self.assertEqual(snapshot(bpy.data.objects[name]), state, name)

    def test_cube_with_skin_width_is_the_pushed_out_cube(self):
        # Independent of the module: the cube from -1 to 1 with skin width
        # 0.5 is the cube from -1.5 to 1.5, 8 vertices, 12 outward triangles.
        build_scene()
        bpy.ops.object.select_all(action='DESELECT')
        bpy.data.objects["Cube"].select_set(True)
        for skin in (0.0, 0.5):
            with self.subTest(skin=skin):
                run_operator(skin_width=skin, max_vertices=256, merge_epsilon=0.001, use_modifiers=True, use_exact=False)
                mesh = bpy.data.objects["Cube_lod1"].data
                co = coordinates(mesh)
                self.assertEqual(co.shape, (8, 3))
                self.assertTrue(np.array_equal(np.abs(co), np.full((8, 3), 1.0 + skin, np.float32)))
                faces = triangles(mesh)
                self.assertEqual(faces.shape, (12, 3))
                a, b, c = co[faces[:, 0]], co[faces[:, 1]], co[faces[:, 2]]
                outward = np.einsum("ij,ij->i", np.cross(b - a, c - a), a + b + c)
                self.assertTrue((outward > 0).all())

    def test_exact_hulls_of_a_cube_a_flat_grid_and_a_line(self):
        build_scene()
        root = bpy.context.scene.collection
        bpy.ops.mesh.primitive_grid_add(x_subdivisions=5, y_subdivisions=3, size=2)
        bpy.context.active_object.name = "Grid"
        add_mesh("Line", [(0, 0, 0), (1, 1, 1), (3, 3, 3), (2, 2, 2)], root)
        bpy.ops.object.select_all(action='DESELECT')
        for name in ("Cube", "Grid", "Line"):
            bpy.data.objects[name].select_set(True)
        result, out = run_operator(use_exact=True, use_modifiers=True)
        self.assertIn("2 hulls made; no hull for Line (its vertices lie on one line)", out)
        self.assertNotIn("Line_lod1", bpy.data.objects)
        # Faces merged: six squares; the flat grid is one square.
        for name, faces in (("Cube", 6), ("Grid", 1)):
            mesh = bpy.data.objects[name + "_lod1"].data
            co = coordinates(mesh)
            self.assertEqual(co.shape[0], 8 if name == "Cube" else 4)
            self.assertTrue((np.abs(co[:, :2]) == 1).all())
            self.assertEqual([len(f) for f in polygons(mesh)], [4] * faces)

    def test_nothing_to_hull_is_cancelled(self):
        build_scene()
        bpy.ops.object.select_all(action='DESELECT')
        bpy.data.objects["Empty"].select_set(True)
        bpy.data.objects["Tri"].select_set(True)
        before = len(bpy.data.objects)
        result, out = run_operator()
        self.assertEqual(result, {'CANCELLED'})
        self.assertIn("0 hulls made; skipped Empty (not a mesh), Tri (3 vertices", out)
        self.assertEqual(len(bpy.data.objects), before)

    def test_enable_and_disable_add_and_remove_the_operator_and_menu_entry(self):
        def in_menu():
            return any(getattr(f, "__module__", "") == ADDON for f in bpy.types.VIEW3D_MT_object._dyn_ui_initialize())

        self.assertTrue(in_menu())
        bpy.ops.preferences.addon_disable(module=ADDON)
        try:
            self.assertFalse(hasattr(bpy.types, "OBJECT_OT_hullsmith_hull_lod"))
            self.assertFalse(in_menu())
        finally:
            bpy.ops.preferences.addon_enable(module=ADDON)
        self.assertTrue(hasattr(bpy.types, "OBJECT_OT_hullsmith_hull_lod"))
        self.assertTrue(in_menu())

    def test_without_numpy_the_hulls_are_the_same(self):
        # Debian's blender does not pull in numpy: the add-on must not need it.
        made, _ = build_scene()

        def hulls():
            state = {}
            for obj in made:
                mesh = bpy.data.objects[obj.name + "_lod1"].data
                co = array.array("f", bytes(12 * len(mesh.vertices)))
                mesh.vertices.foreach_get("co", co)
                state[obj.name] = (co.tobytes(), [tuple(p.vertices) for p in mesh.polygons])
            return state

        settings = [dict(skin_width=s, max_vertices=m, use_exact=e) for s, m, e in
                    ((0.0, 256, False), (0.05, 16, False), (0.0, 0, True))]
        want = []
        for setting in settings:
            run_operator(**setting)
            want.append(hulls())
        bpy.ops.preferences.addon_disable(module=ADDON)
        loaded = {n: m for n, m in sys.modules.items() if n == ADDON or n.startswith(ADDON + ".")}
        for name in loaded:
            del sys.modules[name]
        numpy = sys.modules["numpy"]
        sys.modules["numpy"] = None  # import numpy now fails, as where it is not installed
        got = []
        try:
            bpy.ops.preferences.addon_enable(module=ADDON)
            for setting in settings:
                result, _ = run_operator(**setting)
                self.assertEqual(result, {'FINISHED'})
                got.append(hulls())
            with self.assertRaisesRegex(ImportError, "convex_hull needs numpy"):
                sys.modules[ADDON].hullsmith.convex_hull([[0, 0, 0]])
        finally:
            sys.modules["numpy"] = numpy
            bpy.ops.preferences.addon_disable(module=ADDON)
            for name in [n for n in sys.modules if n == ADDON or n.startswith(ADDON + ".")]:
                del sys.modules[name]
            sys.modules.update(loaded)
            bpy.ops.preferences.addon_enable(module=ADDON)
        self.assertEqual(got, want)

if __name__ == "__main__":
    outcome = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(AddonTest)
    )
    if not outcome.wasSuccessful():
        raise SystemExit(1)
