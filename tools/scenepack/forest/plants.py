"""Meshes of the understory and the ground's furniture: ferns whose vertex colours weight their
waving, grass tufts, boulders and stones, mushrooms, berries, moss patches lying on the ground,
and the pond's water. Shapes are in their own space, base at the origin, Z up, unless a function
says it builds in world space."""

import numpy as np

from ..mesh import Mesh, crossed_quads, lathe, merge


def fern(rng):
    """Fronds arching out of the centre: each a strip of four segments that rises, then droops.
    Vertex colour is the waving weight: black at the root, white at the tips."""
    length = rng.uniform(0.7, 1.3)
    parts = []
    count = int(rng.integers(6, 10))
    for i in range(count):
        angle = 2 * np.pi * i / count + rng.uniform(-0.3, 0.3)
        t = np.linspace(0, 1, 5)
        out = length * 0.85 * t
        up = length * (0.55 * np.sin(np.pi * t * 0.75) - 0.15 * t ** 2) * rng.uniform(0.8, 1.2)
        width = length * 0.32
        left = np.stack([np.full(5, -width / 2), -out, up], 1)
        right = np.stack([np.full(5, width / 2), -out, up], 1)
        positions = np.stack([left, right], 1).reshape(-1, 3)
        c, s = np.cos(angle), np.sin(angle)
        positions = positions @ np.array([[c, s, 0], [-s, c, 0], [0, 0, 1.0]])
        normal = np.array([-s * -0.45, c * -0.45, 0.9])
        uv = np.stack([np.tile([0.0, 1.0], 5), np.repeat(1 - t, 2)], 1)
        weight = np.repeat(t, 2)[:, None] * 255
        colours = np.concatenate([np.repeat(weight, 3, 1), np.full((10, 1), 255)], 1).astype(np.uint8)
        k = np.arange(4) * 2
        tris = np.concatenate([np.stack([k, k + 1, k + 3], 1), np.stack([k, k + 3, k + 2], 1)])
        parts.append(Mesh(positions.astype(np.float32), np.tile(normal / np.linalg.norm(normal), (10, 1)).astype(np.float32),
                          tris, [uv.astype(np.float32), uv.astype(np.float32)], colours))
    return merge(parts)


def grass_tuft(rng):
    return crossed_quads(rng.uniform(0.5, 0.9), rng.uniform(0.3, 0.65), 3)


def _icosphere(subdivisions):
    t = (1 + np.sqrt(5)) / 2
    vertices = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
                (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    vertices = [np.array(v, np.float64) / np.linalg.norm(v) for v in vertices]
    for _ in range(subdivisions):
        middle = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                v = vertices[a] + vertices[b]
                vertices.append(v / np.linalg.norm(v))
                middle[key] = len(vertices) - 1
            return middle[key]

        faces = [f for a, b, c in faces for f in
                 ((a, mid(a, b), mid(a, c)), (b, mid(b, c), mid(a, b)), (c, mid(a, c), mid(b, c)),
                  (mid(a, b), mid(b, c), mid(a, c)))]
    return np.array(vertices), np.array(faces)


def _smooth_normals(positions, triangles):
    p = positions[triangles]
    face = np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0])
    normals = np.zeros_like(positions)
    for corner in range(3):
        np.add.at(normals, triangles[:, corner], face)
    return normals / np.maximum(np.linalg.norm(normals, axis=1, keepdims=True), 1e-12)


def boulder(rng, radius, subdivisions=2):
    """A lumpy, flattened stone, a quarter of it below the ground. Texture coordinates are
    projected from the side and the top, one repeat per metre."""
    unit, faces = _icosphere(subdivisions)
    k = rng.normal(0, 1, (5, 3)) * 1.6
    phase = rng.uniform(0, 2 * np.pi, 5)
    lumps = 1 + 0.22 * np.cos(unit @ k.T + phase).mean(1) * 2
    positions = unit * lumps[:, None] * radius
    positions[:, 2] = positions[:, 2] * 0.65 + radius * 0.65 * 0.5
    uv = np.stack([positions[:, 0] + 0.6 * positions[:, 1], positions[:, 2] + 0.6 * positions[:, 1]], 1)
    return Mesh(positions.astype(np.float32), _smooth_normals(positions, faces).astype(np.float32), faces,
                [uv.astype(np.float32), uv.astype(np.float32)])


def mushroom(rng):
    """A stem and a domed cap. Set 0: the cap in the image's top half, the stem in its bottom
    half."""
    stem_r, tall, cap_r = rng.uniform(0.01, 0.022), rng.uniform(0.05, 0.13), rng.uniform(0.035, 0.08)
    stem = lathe([(stem_r * 1.2, 0), (stem_r, tall * 0.5), (stem_r * 0.9, tall)], 6)
    phi = np.linspace(0, np.pi / 2, 4)
    cap = lathe([(cap_r * 0.6, tall * 0.95)] + [(cap_r * np.cos(p) + 1e-3, tall * 0.95 + cap_r * 0.7 * np.sin(p))
                                                for p in phi], 8)
    stem.uvs[0][:, 1] = 0.5 + 0.5 * stem.uvs[0][:, 1]
    cap.uvs[0][:, 1] = 0.5 * (1 - cap.uvs[0][:, 1])
    return merge([stem, cap])


def berry(radius):
    unit, faces = _icosphere(0)
    positions = unit * radius
    uv = (unit[:, :2] * 0.5 + 0.5)
    return Mesh(positions.astype(np.float32), unit.astype(np.float32), faces,
                [uv.astype(np.float32), uv.astype(np.float32)])


def ground_patch(x, y, radius, height, lift=0.04, cells=4):
    """A square of the ground around (x, y), `lift` metres above it, in world space: moss lying on
    the slope. Set 0 spans the square once."""
    t = np.linspace(-radius, radius, cells + 1)
    gy, gx = np.meshgrid(y + t, x + t, indexing="ij")
    gz = height(gx, gy) + lift
    positions = np.stack([gx, gy, gz], -1).reshape(-1, 3)
    step = t[1] - t[0]
    dzdx = (height(gx + step, gy) - height(gx - step, gy)) / (2 * step)
    dzdy = (height(gx, gy + step) - height(gx, gy - step)) / (2 * step)
    normals = np.stack([-dzdx, -dzdy, np.ones_like(gz)], -1).reshape(-1, 3)
    normals /= np.linalg.norm(normals, axis=1, keepdims=True)
    u, v = np.meshgrid(np.linspace(0, 1, cells + 1), np.linspace(1, 0, cells + 1))
    uv = np.stack([u, v], -1).reshape(-1, 2)
    r, c = np.mgrid[0:cells, 0:cells]
    a = (r * (cells + 1) + c).ravel()
    tris = np.concatenate([np.stack([a, a + 1, a + cells + 2], 1), np.stack([a, a + cells + 2, a + cells + 1], 1)])
    return Mesh(positions.astype(np.float32), normals.astype(np.float32), tris,
                [uv.astype(np.float32), uv.astype(np.float32)])


def water(length, width, segments=24):
    """The pond's surface: an ellipse of the given half-extents in the XY plane, a fan around its
    centre, larger than the shore (the ground hides what lies beyond it)."""
    angle = np.linspace(0, 2 * np.pi, segments, endpoint=False)
    rim = np.stack([np.cos(angle) * length, np.sin(angle) * width, np.zeros(segments)], 1)
    positions = np.concatenate([[(0, 0, 0)], rim])
    uv = positions[:, :2] / (2 * max(length, width)) + 0.5
    i = np.arange(segments)
    tris = np.stack([np.zeros(segments, int), 1 + i, 1 + (i + 1) % segments], 1)
    return Mesh(positions.astype(np.float32), np.tile([0, 0, 1.0], (segments + 1, 1)).astype(np.float32), tris,
                [uv.astype(np.float32), uv.astype(np.float32)])
