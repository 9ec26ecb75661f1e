"""Trees and shrubs grown from a branching structure: a trunk (or several stems), two or three
orders of tapered branches as tubes whose bark coordinates run along them, and foliage as
alpha-tested cards along the outer branches (leaf clusters, or needle sprays for conifers).

A species is a table of growth values; a variant is a species grown from a seed of its own, so
one variant is the same tree in every build. Meshes are in the tree's own space, base at the
origin, Z up. Texture set 0 is the bark or the foliage atlas, set 1 the canopy light map
(u: how far out in the crown, v: 0 at the top, 1 at the ground).
"""

from dataclasses import dataclass

import numpy as np

from ..mesh import Mesh, merge

GOLDEN_ANGLE = np.pi * (3 - np.sqrt(5))
BARK_TILE = 1.2  # metres of bark one repeat of the bark image covers around a trunk


@dataclass(frozen=True)
class Species:
    name: str
    height: tuple  # range of heights, metres
    trunk_radius: tuple  # range of the trunk's radius at the base
    crown_base: float  # fraction of the height where the first branches leave the trunk
    branches: int  # first-order branches along the trunk
    children: tuple  # children of each branch of order 1, 2, ... (one entry per further order)
    angle: tuple  # degrees between a branch and its parent, per order
    reach: float  # the longest first-order branch, as a fraction of the height
    shape: str  # "cone": longest at the crown's base (conifers); "dome": longest in the middle
    droop: float  # bend toward the ground per metre of branch (negative: toward the sky)
    crook: float  # random bend per metre
    sides: tuple  # tube sides of the trunk and of each branch order
    foliage: str = None  # None (dead wood), "leaves" or "needles"
    card: float = 1.0  # side of a foliage card, metres
    cards: int = 3  # cards along each outermost branch
    top: float = 1.0  # how much of the height the trunk keeps (a broken snag: less)
    stems: int = 1  # stems from the base (shrubs)
    spread: float = 0.0  # degrees the stems lean apart


@dataclass
class Tree:
    bark: Mesh
    foliage: Mesh  # None for dead wood
    height: float
    crown_radius: float  # largest distance of any part from the trunk's axis
    trunk_radius: float

    @property
    def triangles(self):
        return len(self.bark.triangles) + (len(self.foliage.triangles) if self.foliage is not None else 0)


@dataclass
class _Branch:
    points: np.ndarray  # (n, 3) nodes from base to tip
    radii: np.ndarray  # (n,)
    order: int

    @property
    def length(self):
        return float(np.linalg.norm(np.diff(self.points, axis=0), axis=1).sum())

    def at(self, t):
        """Point, direction and radius at the fraction t of the length."""
        steps = np.linalg.norm(np.diff(self.points, axis=0), axis=1)
        along = np.concatenate([[0], np.cumsum(steps)]) / max(steps.sum(), 1e-9)
        i = min(int(np.searchsorted(along, t, side="right")) - 1, len(steps) - 1)
        f = (t - along[i]) / max(along[i + 1] - along[i], 1e-9)
        point = self.points[i] + (self.points[i + 1] - self.points[i]) * f
        direction = _unit(self.points[i + 1] - self.points[i])
        return point, direction, self.radii[i] + (self.radii[i + 1] - self.radii[i]) * f


def _unit(v):
    v = np.asarray(v, np.float64)
    return v / max(np.linalg.norm(v), 1e-12)


def _perpendicular(d):
    helper = (1.0, 0.0, 0.0) if abs(d[0]) < 0.9 else (0.0, 1.0, 0.0)
    u = _unit(np.cross(d, helper))
    return u, np.cross(d, u)


def _grow_branch(rng, start, direction, length, r0, r1, segments, droop, crook, order):
    step = length / segments
    d = _unit(direction)
    points = [np.asarray(start, np.float64)]
    for _ in range(segments):
        d = _unit(d + crook * step * rng.normal(size=3) + np.array([0, 0, -droop * step]))
        points.append(points[-1] + d * step)
    return _Branch(np.array(points), np.linspace(r0, r1, segments + 1), order)


def _turned(direction, angle_degrees, azimuth):
    """The direction turned away from itself by the angle, toward the azimuth around it."""
    u, v = _perpendicular(direction)
    axis = np.cos(azimuth) * u + np.sin(azimuth) * v
    a = np.radians(angle_degrees)
    return np.cos(a) * direction + np.sin(a) * axis


# Tubes and cards -------------------------------------------------------------------------------


def tube(points, radii, sides, height, cap=False):
    """A tapered tube through the nodes, its frames carried along without twisting. Bark
    coordinates: u around (whole repeats, so the seam matches), v along the length at the same
    texel density."""
    points = np.asarray(points, np.float64)
    n = len(points)
    tangents = np.gradient(points, axis=0)
    tangents /= np.maximum(np.linalg.norm(tangents, axis=1, keepdims=True), 1e-12)
    normal, _ = _perpendicular(tangents[0])
    frames = []
    for t in tangents:  # parallel transport of the first normal
        normal = _unit(normal - t * np.dot(normal, t))
        frames.append((normal, np.cross(t, normal)))
    angle = np.linspace(0, 2 * np.pi, sides + 1)
    cos, sin = np.cos(angle)[None, :, None], np.sin(angle)[None, :, None]
    nn = np.array([f[0] for f in frames])[:, None, :]
    bb = np.array([f[1] for f in frames])[:, None, :]
    radial = cos * nn + sin * bb  # (n, sides + 1, 3)
    positions = points[:, None, :] + radial * np.asarray(radii)[:, None, None]
    repeats = max(1, int(round(2 * np.pi * radii[0] / BARK_TILE)))
    along = np.concatenate([[0], np.cumsum(np.linalg.norm(np.diff(points, axis=0), axis=1))])
    u = np.broadcast_to(angle / (2 * np.pi) * repeats, (n, sides + 1))
    v = np.broadcast_to((along * repeats / max(2 * np.pi * radii[0], 1e-3))[:, None], (n, sides + 1))
    uv = np.stack([u, v], -1).reshape(-1, 2)
    r, c = np.mgrid[0:n - 1, 0:sides]
    a = (r * (sides + 1) + c).ravel()
    b, d, e = a + 1, a + sides + 1, a + sides + 2
    tris = np.concatenate([np.stack([a, b, e], 1), np.stack([a, e, d], 1)])
    shape = Mesh(positions.reshape(-1, 3).astype(np.float32), radial.reshape(-1, 3).astype(np.float32), tris,
                 [uv.astype(np.float32), _canopy_uv(positions.reshape(-1, 3), height, 0.0)])
    return merge([shape, _cap(points[-1], tangents[-1], radii[-1], sides, height)]) if cap else shape


def _cap(centre, axis, radius, sides, height):
    """A flat disc closing a tube's end (a cut stump or log end)."""
    u, v = _perpendicular(axis)
    angle = np.linspace(0, 2 * np.pi, sides, endpoint=False)
    rim = centre + radius * (np.cos(angle)[:, None] * u + np.sin(angle)[:, None] * v)
    positions = np.concatenate([[centre], rim])
    uv = np.concatenate([[(0.5, 0.5)], np.stack([0.5 + 0.5 * np.cos(angle), 0.5 + 0.5 * np.sin(angle)], 1)]) * 0.25
    i = np.arange(sides)
    tris = np.stack([np.zeros(sides, int), 1 + i, 1 + (i + 1) % sides], 1)
    return Mesh(positions.astype(np.float32), np.tile(_unit(axis), (sides + 1, 1)).astype(np.float32), tris,
                [uv.astype(np.float32), _canopy_uv(positions, height, 0.0)])


def _canopy_uv(positions, height, outward):
    v = 1.0 - np.clip(positions[:, 2] / max(height, 1e-3), 0.0, 1.0)
    return np.stack([np.broadcast_to(outward, v.shape), v], 1).astype(np.float32)


def cards(centres, long_axes, normals, size, cells, crown_centre, crown_radius, height):
    """Foliage quads: each starts at its centre on the branch and grows `size` metres along its
    long axis; `cells` picks the quarter of the 2x2 atlas it shows. Normals lean out of the crown
    so that the crown shades as one rounded mass."""
    a = np.array([_unit(v) for v in long_axes])
    n = np.array([_unit(v) for v in normals])
    b = np.cross(n, a)
    b /= np.maximum(np.linalg.norm(b, axis=1, keepdims=True), 1e-12)
    c = np.asarray(centres, np.float64)
    half = size / 2
    corners = np.stack([c - b * half, c - b * half + a * size, c + b * half + a * size, c + b * half], 1)
    positions = corners.reshape(-1, 3)
    out = positions - crown_centre
    out[:, 2] *= 0.6
    out /= np.maximum(np.linalg.norm(out, axis=1, keepdims=True), 1e-9)
    shading = _unit_rows(out * 0.75 + np.repeat(n, 4, axis=0) * 0.25 + (0, 0, 0.2))
    cells = np.asarray(cells)
    inset = 0.004
    cell_u, cell_v = (cells % 2) * 0.5, (cells // 2) * 0.5
    local = np.array([(inset, 0.5 - inset), (inset, inset), (0.5 - inset, inset), (0.5 - inset, 0.5 - inset)])
    uv = (np.stack([cell_u, cell_v], 1)[:, None, :] + local[None, :, :]).reshape(-1, 2)
    k = np.arange(len(c)) * 4
    tris = np.concatenate([np.stack([k, k + 1, k + 2], 1), np.stack([k, k + 2, k + 3], 1)])
    radial = np.hypot(positions[:, 0], positions[:, 1]) / max(crown_radius, 1e-3)
    return Mesh(positions.astype(np.float32), shading.astype(np.float32), tris,
                [uv.astype(np.float32), _canopy_uv(positions, height, np.clip(radial, 0, 1))])


def _unit_rows(v):
    return v / np.maximum(np.linalg.norm(v, axis=1, keepdims=True), 1e-12)


# Growth ------------------------------------------------------------------------------------------

SEGMENTS = (12, 6, 3, 2)  # nodes along the trunk and along each branch order
RADIUS_RATIO = (0.55, 0.6, 0.65)  # a child's radius against its parent's where it leaves


def _length_factor(shape, t):
    """Branch length along the crown (t 0 at its base, 1 at the top) against the longest."""
    if shape == "cone":
        return 0.15 + 0.85 * (1 - t) ** 0.9
    return np.sin(np.pi * (0.3 + 0.7 * t)) * 0.8 + 0.2 * (1 - t)


def _children(rng, species, parent, length, out):
    order = parent.order + 1
    if parent.order > len(species.children):
        return
    count = species.children[parent.order - 1]
    start = rng.uniform(0, 2 * np.pi)
    for i in range(count):
        t = 0.25 + 0.7 * (i + rng.uniform(0.2, 0.8)) / count
        point, direction, radius = parent.at(t)
        child_length = length * rng.uniform(0.4, 0.6) * (1.1 - 0.5 * t)
        angle = species.angle[order - 1] * rng.uniform(0.8, 1.2)
        child = _grow_branch(rng, point, _turned(direction, angle, start + i * GOLDEN_ANGLE * 1.3), child_length,
                             max(radius * RADIUS_RATIO[min(order, 2)], 0.004), 0.003, SEGMENTS[min(order, 3)],
                             species.droop, species.crook, order)
        out.append(child)
        _children(rng, species, child, child_length, out)


def _first_order(rng, species, trunk, height, out):
    start = rng.uniform(0, 2 * np.pi)
    for i in range(species.branches):
        t_crown = (i + rng.uniform(0.2, 0.8)) / species.branches
        t = species.crown_base + (1 - species.crown_base) * t_crown * 0.95
        point, direction, radius = trunk.at(min(t / species.top, 0.98))
        length = species.reach * height * _length_factor(species.shape, t_crown) * rng.uniform(0.8, 1.15)
        # Upper branches rise more steeply than the lower ones.
        angle = species.angle[0] * (1.0 - 0.3 * t_crown) * rng.uniform(0.85, 1.15)
        branch = _grow_branch(rng, point, _turned(direction, angle, start + i * GOLDEN_ANGLE), length,
                              max(radius * RADIUS_RATIO[0] * (1.0 - 0.4 * t_crown), 0.01), 0.005, SEGMENTS[1],
                              species.droop, species.crook, 1)
        out.append(branch)
        _children(rng, species, branch, length, out)


def _outer_foliage(rng, species, branches, height):
    """Card centres, long axes and normals along the branches that carry foliage."""
    last = max(b.order for b in branches)
    carriers = [b for b in branches if b.order >= (1 if species.foliage == "needles" else last)]
    centres, axes, normals = [], [], []
    for branch in carriers:
        count = species.cards if branch.order == last else max(1, species.cards // 2)
        for t in np.linspace(0.3, 1.0, count) + rng.uniform(-0.08, 0.0, count):
            point, direction, _ = branch.at(float(np.clip(t, 0, 1)))
            if species.foliage == "needles":
                # Sprays lie mostly flat along their branch; some turn up, so the crown reads
                # as full from the side too.
                axis = _unit(direction + rng.normal(0, 0.25, 3))
                normal = _unit(np.array([0, 0, 1.0]) + rng.normal(0, 0.7, 3))
            else:
                axis = _unit(direction + rng.normal(0, 0.6, 3) + (0, 0, 0.2))
                normal = _unit(rng.normal(0, 1.0, 3))
            centres.append(point)
            axes.append(axis)
            normals.append(normal)
    return centres, axes, normals


def grow(species, seed):
    """One variant of the species: the same seed grows the same tree."""
    rng = np.random.default_rng(seed)
    height = rng.uniform(*species.height)
    radius = rng.uniform(*species.trunk_radius)
    branches = []
    for stem in range(species.stems):
        direction = _turned(np.array([0, 0, 1.0]), species.spread * rng.uniform(0.5, 1.0) if species.stems > 1
                            else rng.uniform(0, 3), stem * GOLDEN_ANGLE + rng.uniform(0, 1))
        trunk = _grow_branch(rng, (0, 0, -0.3), direction, height * species.top + 0.3, radius,
                             radius * (0.5 if species.top < 1 else 0.12), SEGMENTS[0], 0.0,
                             species.crook * 0.15, 0)
        # The root flare: the lowest ring spreads out into the ground.
        trunk.radii[:2] *= (1.6, 1.2)
        branches.append(trunk)
        _first_order(rng, species, trunk, height, branches)
    reach = max(float(np.hypot(b.points[:, 0], b.points[:, 1]).max()) for b in branches)
    # The outermost twigs of a leafy tree hide inside their foliage cards: no bark for them.
    last = max(b.order for b in branches)
    woody = [b for b in branches if not (species.foliage and b.order == last and last > 1)]
    bark = merge([tube(b.points, b.radii, species.sides[min(b.order, len(species.sides) - 1)], height,
                       cap=b.order == 0 and species.top < 1) for b in woody])
    foliage = None
    if species.foliage:
        centres, axes, normals = _outer_foliage(rng, species, branches, height)
        crown_centre = np.array([0, 0, height * (species.crown_base + 1) / 2])
        foliage = cards(centres, axes, normals, species.card * rng.uniform(0.9, 1.1, len(centres))[:, None],
                        rng.integers(0, 4, len(centres)), crown_centre, reach + species.card, height)
        reach += species.card
    return Tree(bark, foliage, height, reach, radius)


def stump(seed):
    """A cut stump: a short flared tube with its top cut flat."""
    rng = np.random.default_rng(seed)
    radius, height = rng.uniform(0.22, 0.42), rng.uniform(0.3, 0.65)
    z = np.linspace(-0.2, height, 5)
    radii = radius * np.array([1.55, 1.25, 1.05, 1.0, 1.0]) * rng.uniform(0.95, 1.05, 5)
    points = np.stack([rng.normal(0, 0.01, 5), rng.normal(0, 0.01, 5), z], 1)
    return Tree(tube(points, radii, 12, height, cap=True), None, height, radius * 1.55, radius)


def log(seed):
    """A fallen trunk lying along X, centred on the origin, its ends cut."""
    rng = np.random.default_rng(seed)
    length, radius = rng.uniform(3.5, 7.5), rng.uniform(0.18, 0.34)
    branch = _grow_branch(rng, (-length / 2, 0, radius * 0.7), (1, 0, 0), length, radius, radius * 0.75, 8,
                          0.0, 0.05, 0)
    branch.points[:, 2] = radius * 0.7  # lying on the ground
    shape = tube(branch.points, branch.radii, 10, radius * 2, cap=True)
    start = _cap(branch.points[0], branch.points[0] - branch.points[1], branch.radii[0], 10, radius * 2)
    return Tree(merge([shape, start]), None, radius * 1.4, length / 2, radius)


# Species ---------------------------------------------------------------------------------------

SPECIES = {
    "Oak": Species("Oak", (11, 16), (0.32, 0.48), 0.3, 9, (4, 3), (58, 42, 45), 0.42, "dome", 0.06, 0.35,
                   (10, 6, 4, 3), "leaves", 1.6, 4),
    "Birch": Species("Birch", (12, 18), (0.14, 0.22), 0.35, 12, (4, 3), (38, 40, 40), 0.22, "dome", 0.18, 0.25,
                     (8, 5, 3, 3), "leaves", 1.2, 4),
    "Pine": Species("Pine", (15, 21), (0.24, 0.36), 0.6, 16, (5,), (75, 45), 0.22, "cone", -0.02, 0.25,
                    (10, 5, 3), "needles", 1.6, 4),
    "Spruce": Species("Spruce", (12, 19), (0.22, 0.34), 0.08, 26, (4,), (95, 50), 0.24, "cone", 0.1, 0.12,
                      (10, 5, 3), "needles", 1.7, 5),
    "Snag": Species("Snag", (7, 12), (0.2, 0.34), 0.35, 6, (2,), (55, 45), 0.2, "dome", 0.0, 0.3,
                    (10, 6, 4), None, top=0.75),
    "Bush": Species("Bush", (1.4, 2.4), (0.025, 0.04), 0.1, 5, (3,), (40, 45), 0.35, "dome", 0.15, 0.6,
                    (5, 4, 3), "leaves", 0.7, 3, stems=5, spread=30),
    "Shrub": Species("Shrub", (0.6, 0.9), (0.012, 0.02), 0.1, 4, (3,), (45, 50), 0.4, "dome", 0.2, 0.8,
                     (4, 3, 3), "leaves", 0.35, 3, stems=4, spread=40),
}
