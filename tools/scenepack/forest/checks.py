"""Figures and checks of a finished pack, read back from its messages (a parsed file or the
builder's own): trunk positions, the ground's height under a point, the cameras' keys, the
triangles inside each camera's view, the images' sides and mip chains. The builder reports them
and the host-side tests hold the pack to its budgets with them."""

import json
import re
import struct

import numpy as np

from ..mesh import vertex_size

TREE_KINDS = ("Oak", "Birch", "Pine", "Spruce", "Snag")
TREE_NAME = re.compile(r"^(%s)_\d+$" % "|".join(TREE_KINDS))


def matrix(values):
    return np.asarray(values, np.float64).reshape(4, 4)


def census(pack):
    """Kind -> how many the forest planted, from the pack's metadata (empty for other packs)."""
    return json.loads(pack.metadata or "{}").get("census", {})


def objects(pack):
    return {o.object.name: o for o in pack.geomObject}


def world_matrix(by_name, name):
    """The object's world matrix at its first key (parents first, as the readers link them)."""
    o = by_name[name].object
    local = matrix(o.matrixFrame[0].matrix.values)
    return local @ world_matrix(by_name, o.parentName) if o.parentName else local


def positions(mesh):
    """The mesh's vertex positions (n, 3) from its records."""
    stride = vertex_size(mesh.vertexFormat)
    raw = np.frombuffer(mesh.vertices, np.uint8).reshape(mesh.numVertices, stride)
    return np.ascontiguousarray(raw[:, :12]).view("<f4").reshape(-1, 3).astype(np.float64)


def trunks(pack):
    """World (x, y, z) of every tree's base, and the names."""
    by_name = objects(pack)
    names = [n for n in by_name if TREE_NAME.match(n)]
    bases = np.array([world_matrix(by_name, n)[3, :3] for n in names]).reshape(-1, 3)
    return bases, names


def ground_height(pack, name="Ground"):
    """Height of the ground mesh under points, interpolated over its grid as its triangles do
    within a few millimetres."""
    grid = positions(objects(pack)[name].meshFrame[0].mesh[0])
    side = int(round(np.sqrt(len(grid))))
    z = grid[:, 2].reshape(side, side)
    x0, x1 = grid[:, 0].min(), grid[:, 0].max()
    y0, y1 = grid[:, 1].min(), grid[:, 1].max()

    def height(x, y):
        fx = np.clip((np.asarray(x) - x0) / (x1 - x0) * (side - 1), 0, side - 1 - 1e-9)
        fy = np.clip((np.asarray(y) - y0) / (y1 - y0) * (side - 1), 0, side - 1 - 1e-9)
        i, j = fy.astype(int), fx.astype(int)
        u, v = fx - j, fy - i
        return ((z[i, j] * (1 - u) + z[i, j + 1] * u) * (1 - v) + (z[i + 1, j] * (1 - u) + z[i + 1, j + 1] * u) * v)

    return height


def camera_keys(pack):
    """Camera name -> (keys, 4, 4) matrices."""
    return {c.object.name: np.array([matrix(f.matrix.values) for f in c.object.matrixFrame]) for c in pack.camera}


def _bounds(pack):
    """Per drawable object: world bounding-sphere centre and radius, and its triangle count."""
    by_name = objects(pack)
    centres, radii, triangles = [], [], []
    for name, o in by_name.items():
        if not o.meshFrame:
            continue
        points = np.concatenate([positions(m) for m in o.meshFrame[0].mesh])
        world = points @ world_matrix(by_name, name)[:3, :3] + world_matrix(by_name, name)[3, :3]
        low, high = world.min(0), world.max(0)
        centres.append((low + high) / 2)
        radii.append(np.linalg.norm(high - low) / 2)
        triangles.append(sum(m.numIndices // 3 for m in o.meshFrame[0].mesh))
    return np.array(centres), np.array(radii), np.array(triangles)


def frustum_triangles(pack, every=25):
    """Camera name -> the most triangles of the objects whose bounds reach into its view at any
    of its keys (every `every`-th key is tried), with the projection's planes."""
    centres, radii, triangles = _bounds(pack)
    result = {}
    for camera in pack.camera:
        p = matrix(camera.projectionMatrix.values)
        tan_x, tan_y = 1 / p[0, 0], 1 / p[1, 1]
        near, far = -p[3, 2] / p[2, 2], p[3, 2] / (1 - p[2, 2])
        most = 0
        for frame in camera.object.matrixFrame[::every]:
            m = matrix(frame.matrix.values)
            d = centres - m[3, :3]
            x, y, z = d @ m[0, :3], d @ m[1, :3], d @ -m[2, :3]
            inside = ((z + radii >= near) & (z - radii <= far)
                      & ((np.abs(x) - z * tan_x) / np.hypot(1, tan_x) <= radii)
                      & ((np.abs(y) - z * tan_y) / np.hypot(1, tan_y) <= radii))
            most = max(most, int(triangles[inside].sum()))
        result[camera.object.name] = most
    return result


def dds_levels(data):
    """(width, height, mip levels, format, whether the file holds exactly that chain) of a DDS."""
    height, width = struct.unpack("<2I", data[12:20])
    levels = struct.unpack("<I", data[28:32])[0]
    fmt = data[84:88].decode()
    block = 8 if fmt == "DXT1" else 16
    chain = sum(max(1, (max(width >> i, 1) + 3) // 4) * max(1, (max(height >> i, 1) + 3) // 4) * block
                for i in range(levels))
    return width, height, levels, fmt, len(data) == 128 + chain
