"""Convex Hull LOD: adds NAME_lod1, the convex hull of each selected mesh,
built by the HullSmith library exactly as the HullSmith tool plug-in builds
it (a skin width and a vertex limit, merge epsilon 0.001, all in single
precision; vertices and triangles in the library's order)."""

bl_info = {
    "name": "HullSmith Convex Hull LOD",
    "author": "HullSmith",
    "version": (0, 1, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Object > Convex Hull LOD",
    "description": "Adds NAME_lod1, the convex hull of every selected mesh, under a vertex limit and a skin width",
    "category": "Object",
}

import array

import bpy
from bpy.props import BoolProperty, FloatProperty, IntProperty

# The module's numpy-free calls: Debian's blender package does not pull in
# numpy, which Blender's own builds bring.
from . import hullsmith
from .hullsmith import _hullsmith

# Marks the objects this operator made, with the name of their source, so
# that a second run replaces its own NAME_lod1 and never someone else's.
SOURCE_KEY = "hullsmith_lod_source"
SUFFIX = "_lod1"
# Blender cuts longer names, which would break the NAME_lod1 rule.
MAX_NAME_BYTES = 63
# Exact hulls without a surface to make a mesh of.
NO_SURFACE = {"segment": "its vertices lie on one line", "point": "its vertices coincide"}


def _f32(value):
    """The value rounded to single precision, widened back to double."""
    return array.array("f", [value])[0]


def _coordinates(mesh):
    """The vertices' x, y, z in turn, float32."""
    co = array.array("f", bytes(12 * len(mesh.vertices)))
    mesh.vertices.foreach_get("co", co)
    return co


def _hull_mesh(name, vertices, sizes, corners):
    """A new mesh with exactly these vertices (float32 x, y, z) and faces
    (sizes[f] of the vertex numbers in corners each), in this order."""
    starts = array.array("i", bytes(4 * len(sizes)))
    at = 0
    for f, size in enumerate(sizes):
        starts[f] = at
        at += size
    mesh = bpy.data.meshes.new(name)
    mesh.vertices.add(len(vertices) // 3)
    mesh.vertices.foreach_set("co", vertices)
    mesh.loops.add(len(corners))
    mesh.loops.foreach_set("vertex_index", corners)
    mesh.polygons.add(len(sizes))
    mesh.polygons.foreach_set("loop_start", starts)
    mesh.polygons.foreach_set("loop_total", sizes)
    mesh.update(calc_edges=True)
    return mesh


def _place_like(obj, source):
    """Gives obj the source's parent, world matrix and collections."""
    obj.parent = source.parent
    if source.parent is not None:
        obj.parent_type = source.parent_type
        if source.parent_type == 'BONE':
            obj.parent_bone = source.parent_bone
        elif source.parent_type in {'VERTEX', 'VERTEX_3'}:
            obj.parent_vertices = source.parent_vertices
        obj.matrix_parent_inverse = source.matrix_parent_inverse.copy()
    obj.matrix_world = source.matrix_world.copy()
    wanted = list(source.users_collection)
    for collection in list(obj.users_collection):
        if collection not in wanted:
            collection.objects.unlink(obj)
    for collection in wanted:
        if obj.name not in collection.objects:
            collection.objects.link(obj)


class OBJECT_OT_hullsmith_hull_lod(bpy.types.Operator):
    """Add NAME_lod1, the convex hull of each selected mesh, beside it (the sources are not changed)"""

    bl_idname = "object.hullsmith_hull_lod"
    bl_label = "Convex Hull LOD"
    bl_options = {'REGISTER', 'UNDO'}

    skin_width: FloatProperty(
        name="Skin Width",
        description="Inflates the hull by this distance in the mesh's own coordinates; "
        "a negative width shrinks the vertices towards their centre first",
        default=0.0,
        soft_min=-1.0,
        soft_max=1.0,
        step=1,
        precision=4,
    )
    max_vertices: IntProperty(
        name="Max Vertices",
        description="Vertex limit of the hull's growth (0 for none); a skin width carves the grown hull, "
        "which can then have more vertices",
        default=256,
        min=0,
        soft_max=4096,
    )
    use_modifiers: BoolProperty(
        name="Apply Modifiers",
        description="Hull the mesh as its modifiers, shape keys and constraints leave it (as shown in the "
        "viewport), not the mesh it was modelled as",
        default=True,
    )
    use_exact: BoolProperty(
        name="Exact Hull",
        description="The exact convex hull instead: every vertex inside or on it, its corners exactly the "
        "extreme vertices, coplanar triangles merged into one face (skin width, vertex limit and merge "
        "epsilon do not apply)",
        default=False,
    )
    merge_epsilon: FloatProperty(
        name="Merge Epsilon",
        description="Vertices closer than this fraction of the mesh's extent on every axis count as one",
        default=0.001,
        min=0.0,
        soft_max=0.1,
        step=0.01,
        precision=6,
    )

    @classmethod
    def poll(cls, context):
        if context.mode != 'OBJECT':
            cls.poll_message_set("Switch to Object Mode")
            return False
        return True

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.use_property_decorate = False
        column = layout.column()
        column.active = not self.use_exact
        column.prop(self, "skin_width")
        column.prop(self, "max_vertices")
        layout.prop(self, "use_modifiers")
        layout.prop(self, "use_exact")
        layout.separator()
        layout.label(text="Advanced")
        column = layout.column()
        column.active = not self.use_exact
        column.prop(self, "merge_epsilon")

    def execute(self, context):
        settings = {
            "max_vertices": int(self.max_vertices),
            "skin_width": _f32(self.skin_width),
            "merge_epsilon": _f32(self.merge_epsilon),
        }
        depsgraph = context.evaluated_depsgraph_get() if self.use_modifiers else None
        sources = sorted(context.selected_objects, key=lambda o: o.name)

        # All hulls first, from the sources as they are, then the new objects.
        made, skipped, failed = [], [], []
        for source in sources:
            name = source.name + SUFFIX
            if source.type != 'MESH':
                skipped.append(f"{source.name} (not a mesh)")
                continue
            if len(name.encode()) > MAX_NAME_BYTES:
                skipped.append(f"{source.name} (name too long to add {SUFFIX})")
                continue
            earlier = bpy.data.objects.get(name)
            if earlier is not None and (earlier.library is not None or earlier.get(SOURCE_KEY) != source.name):
                skipped.append(f"{source.name} ({name} exists and is not its hull)")
                continue
            if depsgraph is not None:
                evaluated = source.evaluated_get(depsgraph)
                points = _coordinates(evaluated.to_mesh())
                evaluated.to_mesh_clear()
            else:
                points = _coordinates(source.data)
            count = len(points) // 3
            if count < 4:
                skipped.append(f"{source.name} ({count} vertices, fewer than four)")
                continue
            try:
                if self.use_exact:
                    shape, vertices, sizes, corners = _hullsmith.build_exact_floats(points)
                    # A flat mesh gives one polygon; a line or a point no surface.
                    if shape in NO_SURFACE:
                        failed.append(f"{source.name} ({NO_SURFACE[shape]})")
                        continue
                    sizes = array.array("i", sizes)
                else:
                    built = _hullsmith.build_floats(points, **settings)
                    if built is None:
                        failed.append(f"{source.name} (the library found no hull for these {count} points: fewer "
                                      "than four remain after merging, or none that span a solid)")
                        continue
                    vertices, corners = built
                    sizes = array.array("i", [3]) * (len(corners) // 12)
            except ValueError as e:  # a coordinate that is not finite
                failed.append(f"{source.name} ({e})")
                continue
            # uint32 vertex numbers, all below 2**31: the same bits as int32.
            made.append((source, name, earlier, array.array("f", vertices), sizes, array.array("i", corners)))

        for source, name, earlier, vertices, sizes, corners in made:
            mesh = _hull_mesh(name, vertices, sizes, corners)
            if earlier is None:
                obj = bpy.data.objects.new(name, mesh)
                obj[SOURCE_KEY] = source.name
            else:
                obj, old = earlier, earlier.data
                # Materials the user gave the earlier hull stay on it.
                if old is not None:
                    for material in old.materials:
                        mesh.materials.append(material)
                obj.data = mesh
                if old is not None and old.users == 0:
                    bpy.data.meshes.remove(old)
                mesh.name = name
            _place_like(obj, source)

        replaced = sum(1 for m in made if m[2] is not None)
        parts = [f"{len(made)} hull{'s' if len(made) != 1 else ''} made"]
        if replaced:
            parts[0] += f" ({replaced} replaced)"
        if skipped:
            parts.append("skipped " + ", ".join(skipped))
        if failed:
            parts.append("no hull for " + ", ".join(failed))
        # A warning, not an error, for a hull that fails: the others are
        # made, and a script calling the operator should not stop.
        level = 'WARNING' if skipped or failed or not made else 'INFO'
        self.report({level}, "Convex Hull LOD: " + "; ".join(parts))
        return {'FINISHED'} if made else {'CANCELLED'}


def menu_func(self, context):
    self.layout.separator()
    self.layout.operator(OBJECT_OT_hullsmith_hull_lod.bl_idname, icon='MESH_ICOSPHERE')


def register():
    bpy.utils.register_class(OBJECT_OT_hullsmith_hull_lod)
    bpy.types.VIEW3D_MT_object.append(menu_func)


def unregister():
    bpy.types.VIEW3D_MT_object.remove(menu_func)
    bpy.utils.unregister_class(OBJECT_OT_hullsmith_hull_lod)
