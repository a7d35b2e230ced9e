"""Makes the README's picture: Suzanne beside her Convex Hull LOD, with the
operator's redo panel open. Run by scripts/blender-screenshot.sh in a
Blender with a window (under Xvfb):
    blender --factory-startup --enable-event-simulate START.blend -P blender/screenshot.py -- ZIP OUTPUT.png
(a file named on the command line keeps the splash screen away)."""

import sys

import bpy

ZIP, OUTPUT = sys.argv[sys.argv.index("--") + 1:][:2]


def view3d():
    window = bpy.context.window_manager.windows[0]
    for area in window.screen.areas:
        if area.type == 'VIEW_3D':
            region = next(r for r in area.regions if r.type == 'WINDOW')
            return window, area, region
    raise RuntimeError("no 3D view")


def setup():
    bpy.ops.preferences.addon_install(filepath=ZIP)
    bpy.ops.preferences.addon_enable(module="hullsmith_lod")
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    bpy.ops.mesh.primitive_monkey_add(location=(0, 0, 0))
    suzanne = bpy.context.active_object
    suzanne.name = "Suzanne"
    suzanne.modifiers.new("Subdivision", 'SUBSURF').levels = 1
    bpy.ops.object.shade_smooth()
    window, area, region = view3d()
    with bpy.context.temp_override(window=window, area=area, region=region):
        # As from the menu, so that the redo panel opens.
        bpy.ops.object.hullsmith_hull_lod('INVOKE_DEFAULT', True, max_vertices=64)
    hull = bpy.data.objects["Suzanne_lod1"]
    # Beside its source for the picture (it is made in the same place).
    hull.location.x += 2.8
    hull.show_wire = True
    space = area.spaces.active
    space.overlay.show_floor = True
    space.shading.type = 'SOLID'
    r3d = space.region_3d
    r3d.view_perspective = 'PERSP'
    from mathutils import Euler, Vector
    r3d.view_rotation = Euler((1.25, 0.0, 0.45)).to_quaternion()
    r3d.view_location = Vector((1.4, 0.0, 0.0))
    r3d.view_distance = 7.5
    bpy.app.timers.register(open_panel, first_interval=1.0)


def open_panel():
    # The redo panel starts folded: click its header.
    window, area, region = view3d()
    hud = next(r for r in area.regions if r.type == 'HUD')
    x, y = hud.x + 40, hud.y + hud.height - 12
    window.event_simulate(type='MOUSEMOVE', value='NOTHING', x=x, y=y)
    window.event_simulate(type='LEFTMOUSE', value='PRESS', x=x, y=y)
    window.event_simulate(type='LEFTMOUSE', value='RELEASE', x=x, y=y)
    # Away from the panel, so that nothing is highlighted.
    window.event_simulate(type='MOUSEMOVE', value='NOTHING', x=700, y=450)
    bpy.app.timers.register(shoot, first_interval=1.5)
    return None


def shoot():
    window, area, region = view3d()
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.screen.screenshot(filepath=OUTPUT)
    bpy.ops.wm.quit_blender()
    return None


bpy.app.timers.register(setup, first_interval=1.0)
