"""Triangle meshes in object space and their vertex records in the pack's vertex formats.

A mesh keeps positions, normals, optional vertex colours and up to three texture-coordinate sets
as numpy arrays; `vertex_bytes` lays them out as the FVF code says. Shape functions build the
small set of primitives the scenes are made of.
"""

from dataclasses import dataclass, field

import numpy as np

D3DFVF_XYZ, D3DFVF_NORMAL, D3DFVF_DIFFUSE = 0x002, 0x010, 0x040

# FVF code -> (has vertex colour, texture-coordinate sets); the formats the pack uses.
VERTEX_FORMATS = {
    0x112: (False, 1),
    0x212: (False, 2),
    0x252: (True, 2),
    0x352: (True, 3),
}


def vertex_size(fvf):
    colour, sets = VERTEX_FORMATS[fvf]
    return 24 + (4 if colour else 0) + 8 * sets


@dataclass
class Mesh:
    positions: np.ndarray  # (n, 3) float32
    normals: np.ndarray  # (n, 3) float32
    triangles: np.ndarray  # (m, 3) vertex indices
    uvs: list = field(default_factory=list)  # up to three (n, 2) float32 sets
    colours: np.ndarray = None  # (n, 4) uint8 r, g, b, a; white when absent

    @property
    def vertex_count(self):
        return len(self.positions)

    def vertex_bytes(self, fvf):
        colour, sets = VERTEX_FORMATS[fvf]
        n = self.vertex_count
        floats = lambda a: np.ascontiguousarray(a, dtype="<f4").view(np.uint8)
        columns = [floats(self.positions), floats(self.normals)]
        if colour:
            rgba = self.colours if self.colours is not None else np.full((n, 4), 255, np.uint8)
            columns.append(np.ascontiguousarray(rgba[:, [2, 1, 0, 3]], dtype=np.uint8))  # D3DCOLOR bytes
        for i in range(sets):
            # A set the shape does not define repeats the last one it has.
            columns.append(floats(self.uvs[min(i, len(self.uvs) - 1)]))
        return np.concatenate(columns, axis=1).tobytes()

    def index_bytes(self):
        if self.vertex_count > 0x10000:
            raise ValueError("a mesh of 16-bit indices holds at most 65,536 vertices")
        return self.triangles.astype("<u2").tobytes()

    def transformed(self, matrix):
        """The mesh with positions and normals moved by a 4x4 row-vector matrix."""
        m = np.asarray(matrix, dtype=np.float64)
        positions = self.positions @ m[:3, :3] + m[3, :3]
        normals = self.normals @ np.linalg.inv(m[:3, :3]).T
        normals /= np.linalg.norm(normals, axis=1, keepdims=True)
        return Mesh(positions.astype(np.float32), normals.astype(np.float32), self.triangles,
                    list(self.uvs), self.colours)


def merge(meshes):
    """One mesh of several (same uv-set count), triangles renumbered."""
    offsets = np.cumsum([0] + [m.vertex_count for m in meshes[:-1]])
    sets = len(meshes[0].uvs)
    colours = None
    if any(m.colours is not None for m in meshes):
        colours = np.concatenate([m.colours if m.colours is not None
                                  else np.full((m.vertex_count, 4), 255, np.uint8) for m in meshes])
    return Mesh(np.concatenate([m.positions for m in meshes]),
                np.concatenate([m.normals for m in meshes]),
                np.concatenate([m.triangles + o for m, o in zip(meshes, offsets)]),
                [np.concatenate([m.uvs[i] for m in meshes]) for i in range(sets)], colours)


def _grid_triangles(rows, cols):
    """Two triangles per cell of a (rows+1) x (cols+1) vertex grid, counter-clockwise from +Z."""
    r, c = np.mgrid[0:rows, 0:cols]
    v = (r * (cols + 1) + c).ravel()
    a, b, d, e = v, v + 1, v + cols + 1, v + cols + 2
    return np.stack([np.stack([a, e, b], 1), np.stack([a, d, e], 1)], 1).reshape(-1, 3)


def heightfield(size, cells, height, tiling, tile=(0, 0), tiles=1):
    """One tile of a square ground of side `size` centred on the origin, z = height(x, y); the
    ground is `tiles` x `tiles` tiles of `cells` x `cells` cells each.

    Set 0 tiles `tiling` times over the whole ground, set 1 spans it once (light map), set 2 is
    four times as fine as set 0 (detail map)."""
    t = np.linspace(0.0, 1.0, cells + 1)
    v, u = np.meshgrid((tile[1] + t) / tiles, (tile[0] + t) / tiles, indexing="ij")
    x, y = (u - 0.5) * size, (v - 0.5) * size
    z = height(x, y)
    step = size / (cells * tiles)
    dzdx = np.gradient(z, step, axis=1)
    dzdy = np.gradient(z, step, axis=0)
    normals = np.stack([-dzdx, -dzdy, np.ones_like(z)], -1).reshape(-1, 3)
    normals /= np.linalg.norm(normals, axis=1, keepdims=True)
    positions = np.stack([x, y, z], -1).reshape(-1, 3)
    lightmap = np.stack([u, 1.0 - v], -1).reshape(-1, 2)
    return Mesh(positions.astype(np.float32), normals.astype(np.float32), _grid_triangles(cells, cells),
                [(lightmap * tiling).astype(np.float32), lightmap.astype(np.float32),
                 (lightmap * tiling * 4).astype(np.float32)])


def quad(width, height, axis="y"):
    """A rectangle standing in the XZ plane (facing -Y) or lying in the XY plane (facing +Z), base
    at the origin's level, with both sides' uv running 0 to 1."""
    w = width / 2
    if axis == "y":
        positions = [(-w, 0, 0), (w, 0, 0), (w, 0, height), (-w, 0, height)]
        normal = (0, -1, 0)
    else:
        h = height / 2
        positions = [(-w, -h, 0), (w, -h, 0), (w, h, 0), (-w, h, 0)]
        normal = (0, 0, 1)
    uv = np.array([(0, 1), (1, 1), (1, 0), (0, 0)], np.float32)
    return Mesh(np.array(positions, np.float32), np.tile(np.array(normal, np.float32), (4, 1)),
                np.array([(0, 2, 1), (0, 3, 2)]), [uv, uv.copy()])


def _rotation_z(angle):
    c, s = np.cos(angle), np.sin(angle)
    m = np.eye(4)
    m[0, :2], m[1, :2] = (c, s), (-s, c)
    return m


def crossed_quads(width, height, count):
    """`count` vertical quads turned evenly about Z: grass tufts, foliage cards."""
    return merge([quad(width, height).transformed(_rotation_z(np.pi * i / count)) for i in range(count)])


def lathe(profile, segments, v_repeat=1.0):
    """Surface of revolution about Z of (radius, z) profile points, open at both ends."""
    profile = np.asarray(profile, np.float64)
    rings = len(profile)
    angle = np.linspace(0, 2 * np.pi, segments + 1)
    radius, z = profile[:, 0][:, None], profile[:, 1][:, None]
    x, y = radius * np.cos(angle), radius * np.sin(angle)
    zz = np.broadcast_to(z, x.shape)
    dr = np.gradient(profile[:, 0])[:, None]
    dz = np.gradient(profile[:, 1])[:, None]
    nx, ny, nz = dz * np.cos(angle), dz * np.sin(angle), np.broadcast_to(-dr, x.shape)
    normals = np.stack([nx, ny, nz], -1).reshape(-1, 3)
    normals /= np.maximum(np.linalg.norm(normals, axis=1, keepdims=True), 1e-9)
    u = np.broadcast_to(angle / (2 * np.pi), x.shape)
    v = np.broadcast_to(np.linspace(0, v_repeat, rings)[:, None], x.shape)
    uv = np.stack([u, v], -1).reshape(-1, 2).astype(np.float32)
    tris = _grid_triangles(rings - 1, segments)
    return Mesh(np.stack([x, y, zz], -1).reshape(-1, 3).astype(np.float32), normals.astype(np.float32),
                tris[:, [0, 2, 1]], [uv, uv.copy()])


def rock(radius, rng, rings=8, segments=12):
    """A lumpy half-buried boulder: a squashed sphere with random radial noise."""
    phi = np.linspace(0.15 * np.pi, np.pi * 0.55, rings)
    profile = np.stack([np.sin(phi) * radius, np.cos(phi) * radius * 0.7], 1)
    mesh = lathe(profile[::-1], segments)
    bumps = 1.0 + rng.uniform(-0.18, 0.18, mesh.vertex_count)
    # Keep the seam closed: the last column of each ring repeats the first.
    bumps = bumps.reshape(rings, segments + 1)
    bumps[:, -1] = bumps[:, 0]
    mesh.positions[:, :2] *= bumps.reshape(-1, 1).astype(np.float32)
    return mesh


def fern(length, fronds, rng):
    """Arching fronds: bent quads radiating from the centre."""
    parts = []
    for i in range(fronds):
        frond = quad(length * 0.35, length, axis="y")
        # Bend the frond outward: tip vertices lean along -Y and drop a little.
        tip = frond.positions[:, 2] > 0
        frond.positions[tip, 1] -= length * 0.6
        frond.positions[tip, 2] *= 0.55
        frond.normals[:] = (0, -0.6, 0.8)
        angle = 2 * np.pi * i / fronds + rng.uniform(-0.3, 0.3)
        parts.append(frond.transformed(_rotation_z(angle)))
    return merge(parts)
