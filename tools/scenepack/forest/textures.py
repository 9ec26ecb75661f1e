"""The forest's procedural images, each an RGBA array (H x W x 4 uint8) made by a function of the
side alone: bark with its height field for the normal maps, leaf and needle atlases (2 x 2 cells
of clusters with alpha), fern fronds, grass, the soil with its leaf litter, moss, rock, mushrooms and
berries with their normal maps, the canopy light map and the distant tree line.

Every image draws from a random source seeded by its own name, so it is the same in every build
whatever else the pack holds.
"""

import zlib

import numpy as np

from .. import images
from .fields import fractal, smoothstep


def named_rng(name):
    return np.random.default_rng(zlib.crc32(name.encode()))


def to_rgba(rgb, alpha=None):
    a = np.ones(rgb.shape[:2], np.float32) if alpha is None else alpha
    return np.clip(np.concatenate([rgb, a[..., None] * 255.0], -1), 0, 255).astype(np.uint8)


def _ramp(value, colours):
    """Colours (RGB, 0..255) spread evenly over 0..1, interpolated at each value."""
    colours = np.asarray(colours, np.float32)
    stops = np.linspace(0, 1, len(colours))
    return np.stack([np.interp(value, stops, colours[:, c]) for c in range(3)], -1).astype(np.float32)


# Leaf and needle stamps ---------------------------------------------------------------------------


def _profile(kind, u):
    """Half width (0..1) of a leaf along its length u (0 base, 1 tip)."""
    body = np.maximum(np.sin(np.pi * np.clip(u, 0, 1) ** 0.8), 0.0)
    if kind == "oak":
        return body ** 0.8 * (0.72 + 0.28 * np.cos(u * 5.5 * 2 * np.pi))
    if kind == "birch":
        return body ** 1.3 * (0.93 + 0.07 * np.cos(u * 14 * 2 * np.pi))
    if kind == "blade":
        return 1.0 - np.clip(u, 0, 1) ** 1.5
    if kind == "needle":
        return np.where(u < 0.92, 1.0, (1 - u) / 0.08)
    return body  # a plain oval


class Canvas:
    """RGB and coverage of a square image; stamps may wrap around (tileable ground images)."""

    def __init__(self, size, background, wrap=False):
        self.size, self.wrap = size, wrap
        self.rgb = np.empty((size, size, 3), np.float32)
        self.rgb[:] = background
        self.alpha = np.zeros((size, size), np.float32)

    def leaf(self, x, y, length, width, angle, colour, kind, vein=0.25):
        """A leaf from its base (x, y) pointing along `angle` (radians, 0 = up), sizes in pixels."""
        r = int(length + width) + 2
        ys, xs = np.mgrid[-r:r + 1, -r:r + 1].astype(np.float32)
        along, across = np.sin(angle), -np.cos(angle)
        u = (xs * along + ys * across) / max(length, 1e-3)
        v = (xs * -across + ys * along) / max(width, 1e-3)
        half = _profile(kind, u)
        inside = (u >= 0) & (u <= 1) & (np.abs(v) <= half)
        if not inside.any():
            return
        # Lighter toward the midrib, darker at the edge: the leaf reads as curved.
        shade = 1.0 - vein * np.clip(np.abs(v) / np.maximum(half, 1e-3), 0, 1) ** 2
        rows, cols = np.arange(-r, r + 1) + int(y), np.arange(-r, r + 1) + int(x)
        if self.wrap:
            rows, cols = rows % self.size, cols % self.size
        else:
            keep_r, keep_c = (rows >= 0) & (rows < self.size), (cols >= 0) & (cols < self.size)
            inside &= keep_r[:, None] & keep_c[None, :]
            rows, cols = np.clip(rows, 0, self.size - 1), np.clip(cols, 0, self.size - 1)
        rr, cc = np.nonzero(inside)
        self.rgb[rows[rr], cols[cc]] = np.asarray(colour, np.float32) * shade[rr, cc, None]
        self.alpha[rows[rr], cols[cc]] = 1.0

    def image(self):
        # Texels outside the leaves take the leaves' mean colour, so the mips do not darken edges.
        covered = self.alpha > 0
        if covered.any() and not covered.all():
            self.rgb[~covered] = self.rgb[covered].mean(0)
        return to_rgba(self.rgb, self.alpha)


def _stem(canvas, rng, x0, y0, length, angle, width, colour, bend=0.3):
    """A thin curved stem from (x0, y0); returns its points (for attaching leaves)."""
    t = np.linspace(0, 1, 24)
    angles = angle + bend * rng.uniform(-1, 1) * t
    xs = x0 + np.cumsum(np.sin(angles)) * length / len(t)
    ys = y0 - np.cumsum(np.cos(angles)) * length / len(t)
    for i in range(len(t) - 1):
        canvas.leaf(xs[i], ys[i], length / len(t) * 1.6, width * (1 - 0.6 * t[i]), angles[i], colour, "needle", 0.0)
    return xs, ys, angles


LEAF_COLOURS = {
    "oak": [(52, 88, 30), (78, 112, 38), (104, 120, 40), (122, 110, 42)],
    "birch": [(88, 126, 40), (118, 150, 52), (150, 160, 60), (170, 150, 50)],
    "bush": [(48, 92, 36), (70, 120, 44), (96, 132, 52)],
    "shrub": [(40, 80, 40), (60, 104, 48), (82, 118, 50)],
}
LEAF_SHAPES = {"oak": ("oak", 0.22, 0.5), "birch": ("birch", 0.15, 0.5), "bush": ("oval", 0.14, 0.55),
               "shrub": ("oval", 0.1, 0.6)}  # stamp, length (of the cell), width (of the length)


def _atlas(size, name, background, side_twigs, dress):
    """2 x 2 cells, each a main twig rising from the cell's bottom centre with side twigs
    (side_twigs(rng, ox, oy, cell) -> [(x, y, length, angle)]); dress(canvas, rng, cell, stem)
    puts the leaves or needles along each twig's points."""
    rng = named_rng(name)
    canvas = Canvas(size, background)
    cell = size // 2
    for c in range(4):
        ox, oy = (c % 2) * cell, (c // 2) * cell
        twigs = [(ox + cell * 0.5, oy + cell * 0.98, cell * 0.9, rng.uniform(-0.12, 0.12))]
        for x, y, length, angle in twigs + side_twigs(rng, ox, oy, cell):
            dress(canvas, rng, cell, _stem(canvas, rng, x, y, length, angle, cell * 0.013, (75, 58, 40), bend=0.2))
    return canvas.image()


def leaf_atlas(species, size):
    """Leaf clusters: leaves alternating along every twig, smaller toward the tip."""
    kind, leaf_length, leaf_width = LEAF_SHAPES[species]
    palette = np.asarray(LEAF_COLOURS[species], np.float32)

    def side_twigs(rng, ox, oy, cell):
        return [(ox + cell * rng.uniform(0.4, 0.6), oy + cell * rng.uniform(0.45, 0.9), cell * 0.5,
                 (-1) ** k * rng.uniform(0.5, 1.0)) for k in range(6)]

    def dress(canvas, rng, cell, stem):
        xs, ys, angles = stem
        for i in range(3, len(xs)):
            side = 1 if i % 2 else -1
            length = cell * leaf_length * rng.uniform(0.75, 1.15) * (1.0 - 0.35 * i / len(xs))
            colour = palette[rng.integers(len(palette))] * rng.uniform(0.85, 1.1)
            canvas.leaf(xs[i], ys[i], length, length * leaf_width, angles[i] + side * rng.uniform(0.5, 1.1), colour,
                        kind)
        canvas.leaf(xs[-1], ys[-1], cell * leaf_length, cell * leaf_length * leaf_width, angles[-1], palette[0] * 1.1,
                    kind)

    return _atlas(size, "leaves-" + species, (60, 90, 40), side_twigs, dress)


NEEDLE_COLOURS = {"pine": [(40, 72, 38), (58, 92, 44), (76, 104, 50)], "spruce": [(24, 56, 36), (34, 70, 44), (48, 84, 50)]}


def needle_atlas(species, size):
    """Needle sprays: long tufts for the pine, short dense needles for the spruce."""
    long = species == "pine"
    palette = np.asarray(NEEDLE_COLOURS[species], np.float32)

    def side_twigs(rng, ox, oy, cell):
        return [(ox + cell * 0.5, oy + cell * rng.uniform(0.3, 0.85), cell * 0.4, s * rng.uniform(0.5, 0.9))
                for s in (-1, 1, -1, 1)]

    def dress(canvas, rng, cell, stem):
        xs, ys, angles = stem
        for i in range(1, len(xs)):
            for _ in range(5 if long else 9):
                needle = cell * (rng.uniform(0.18, 0.26) if long else rng.uniform(0.06, 0.1))
                spread = rng.uniform(0.3, 0.9) * rng.choice([-1, 1])
                colour = palette[rng.integers(len(palette))] * rng.uniform(0.85, 1.15)
                canvas.leaf(xs[i], ys[i], needle, cell * 0.006, angles[i] + spread, colour, "needle", 0.1)

    return _atlas(size, "needles-" + species, (40, 70, 40), side_twigs, dress)


def fern_frond(size):
    """One frond standing in the image: a rachis up the middle, paired leaflets shrinking toward
    the tip (top), each leaflet lobed."""
    rng = named_rng("fern")
    canvas = Canvas(size, (60, 110, 40))
    xs, ys, angles = _stem(canvas, rng, size * 0.5, size * 0.99, size * 0.97, 0.0, size * 0.012, (70, 100, 40),
                           bend=0.1)
    for i in range(2, len(xs)):
        t = i / len(xs)
        length = size * 0.42 * (1 - t) ** 0.8 + size * 0.03
        for side in (-1, 1):
            colour = np.array([58, 112, 36]) * rng.uniform(0.85, 1.15)
            canvas.leaf(xs[i], ys[i], length, length * 0.2, angles[i] + side * 1.25, colour, "birch", 0.3)
    return canvas.image()


def grass_tuft(size):
    """Blades rising from the bottom edge, green with a few dry ones, lighter toward the tips."""
    rng = named_rng("grass")
    canvas = Canvas(size, (90, 120, 50))
    for _ in range(70):
        dry = rng.random() < 0.2
        colour = np.array([120, 112, 64] if dry else [56, 96, 34]) * rng.uniform(0.8, 1.2)
        canvas.leaf(rng.uniform(0.15, 0.85) * size, size - 1, rng.uniform(0.45, 0.97) * size, size * 0.018,
                    rng.normal(0, 0.22), colour, "blade", 0.35)
    return canvas.image()


# Bark --------------------------------------------------------------------------------------------


def _bark_height(species, size):
    rng = named_rng("bark-" + species)
    shape = (size, size)
    if species == "birch":
        base = fractal(shape, rng, 1.2, stretch=(1, 1))
        lenticels = smoothstep(0.78, 0.84, fractal(shape, rng, 0.6, stretch=(10, 0.6), lowest=4))
        return 0.7 + 0.3 * base - 0.5 * lenticels
    if species == "pine":
        plates = fractal(shape, rng, 1.4, stretch=(1, 2.2), lowest=3)
        cracks = 1 - smoothstep(0.02, 0.12, np.abs(plates - 0.5))
        return np.clip(plates * 0.6 + 0.4 - 0.8 * cracks * 0.6, 0, 1)
    if species == "spruce":
        return fractal(shape, rng, 0.9, stretch=(1, 1.5), lowest=6)
    if species == "dead":
        return 1 - np.abs(2 * fractal(shape, rng, 1.0, stretch=(1, 12), lowest=3) - 1) ** 0.6
    # oak: deep vertical furrows between ridges
    ridges = 1 - np.abs(2 * fractal(shape, rng, 1.3, stretch=(1, 6), lowest=3) - 1)
    return np.clip(ridges ** 1.5 + 0.15 * fractal(shape, rng, 0.7, lowest=8), 0, 1)


BARK_COLOURS = {
    "oak": [(28, 24, 20), (70, 60, 48), (110, 100, 86)],
    "pine": [(50, 28, 18), (120, 66, 38), (160, 100, 64)],
    "birch": [(30, 28, 26), (190, 184, 172), (232, 228, 218)],
    "spruce": [(40, 30, 24), (88, 70, 56), (120, 104, 88)],
    "dead": [(50, 48, 44), (116, 110, 100), (160, 154, 144)],
}


def bark(species, size):
    height = _bark_height(species, size)
    grain = fractal((size, size), named_rng("grain-" + species), 0.5, lowest=16)
    return to_rgba(_ramp(np.clip(height * 0.9 + 0.1 * grain, 0, 1), BARK_COLOURS[species]))


def bark_gloss(species, size):
    """Gloss mask of a bark (its alpha): the worn ridges shine, the furrows stay dull."""
    height = _bark_height(species, size)
    return to_rgba(np.full((size, size, 3), 255, np.float32), np.clip(height - 0.4, 0, 1) * 0.8)


def bark_normals(species, size):
    return images.normal_map(_bark_height(species, size), strength=6.0)


# Water -------------------------------------------------------------------------------------------


def water_ripples(size):
    """Normal map of the pond's faint ripples."""
    return images.normal_map(fractal((size, size), named_rng("ripples"), 0.8, stretch=(1, 3), lowest=6), strength=2.0)


# Ground ------------------------------------------------------------------------------------------

LITTER = [(120, 76, 36), (150, 96, 40), (92, 60, 34), (170, 120, 50), (110, 90, 50)]


def soil(size):
    """Dark forest soil under a layer of fallen leaves and twigs; tileable."""
    rng = named_rng("soil")
    base = _ramp(fractal((size, size), rng, 1.0, lowest=3), [(40, 30, 22), (74, 56, 38), (100, 80, 56)])
    canvas = Canvas(size, (0, 0, 0), wrap=True)
    canvas.rgb = base
    # One repeat covers about 6.7 m of ground: leaves of 6 to 12 cm.
    for _ in range(int(size * size / 250)):
        leaf = size * rng.uniform(0.009, 0.018)
        colour = np.asarray(LITTER[rng.integers(len(LITTER))], np.float32) * rng.uniform(0.55, 0.95)
        canvas.leaf(rng.uniform(0, size), rng.uniform(0, size), leaf, leaf * 0.5, rng.uniform(0, 2 * np.pi), colour,
                    ("oak", "birch", "oval")[rng.integers(3)], 0.35)
    for _ in range(int(size * size / 8000)):
        canvas.leaf(rng.uniform(0, size), rng.uniform(0, size), size * rng.uniform(0.02, 0.05), size * 0.003,
                    rng.uniform(0, 2 * np.pi), (54, 40, 28), "needle", 0.0)
    return to_rgba(canvas.rgb)


def moss(size):
    """Cushions of moss: mottled greens with fine grain; tileable."""
    rng = named_rng("moss")
    clumps = fractal((size, size), rng, 1.1, lowest=4)
    grain = fractal((size, size), rng, 0.2, lowest=64)
    return to_rgba(_ramp(np.clip(0.7 * clumps + 0.3 * grain, 0, 1), [(30, 50, 20), (62, 92, 32), (110, 130, 50)]))


def moss_patch(size):
    """A ragged patch of moss that fades out toward the image's edge."""
    rng = named_rng("moss-patch")
    y, x = (np.mgrid[0:size, 0:size] + 0.5) / size * 2 - 1
    edge = 1 - np.hypot(x, y) + 0.45 * (fractal((size, size), rng, 0.8, lowest=3) - 0.5)
    alpha = smoothstep(0.05, 0.12, edge).astype(np.float32)
    rgb = _ramp(fractal((size, size), rng, 0.4, lowest=32), [(34, 56, 22), (70, 104, 36), (118, 140, 56)])
    return to_rgba(rgb, alpha)


def rock(size):
    """Grey stone with darker cracks and pale lichen."""
    rng = named_rng("rock")
    height = _rock_height(size)
    rgb = _ramp(height, [(60, 60, 58), (118, 116, 110), (160, 156, 148)])
    lichen = smoothstep(0.62, 0.7, fractal((size, size), rng, 0.9, lowest=6))
    rgb = rgb * (1 - 0.6 * lichen[..., None]) + np.array([150, 160, 110], np.float32) * 0.6 * lichen[..., None]
    return to_rgba(rgb)


def _rock_height(size):
    return fractal((size, size), named_rng("rock-height"), 1.0, lowest=4)


def rock_normals(size):
    return images.normal_map(_rock_height(size), strength=8.0)


def mushroom(size, cap=((120, 70, 40), (160, 110, 60)), spots=False):
    """Cap colours in the top half (the cap's coordinates), the pale stem in the bottom half."""
    rng = named_rng("mushroom-%d" % spots)
    noise = fractal((size, size), rng, 0.8, lowest=4)
    rgb = _ramp(noise, [cap[0], cap[1]])
    if spots:
        rgb = np.where((smoothstep(0.7, 0.74, fractal((size, size), rng, 0.6, lowest=12)) > 0.5)[..., None],
                       np.float32(235), rgb)
    rgb[size // 2:] = _ramp(noise[size // 2:], [(200, 190, 170), (235, 228, 210)])
    return to_rgba(rgb)


def red_mushroom(size):
    return mushroom(size, ((150, 30, 20), (200, 50, 30)), spots=True)


def mushroom_normals(size):
    """Soft wrinkles on the cap (the top half), fine fibres along the stem (the bottom half)."""
    rng = named_rng("mushroom-relief")
    height = fractal((size, size), rng, 1.0, lowest=4)
    height[size // 2:] = fractal((size, size), rng, 0.8, stretch=(1, 6), lowest=4)[size // 2:]
    return images.normal_map(height, strength=3.0)


BERRY_COLOURS = [[(90, 10, 20), (170, 20, 30), (210, 60, 60)], [(16, 16, 40), (40, 44, 90), (80, 90, 140)]]


def berry(size, variant):
    """Red berries, or blue-black ones."""
    noise = fractal((size, size), named_rng("berry-%d" % variant), 0.8, lowest=3)
    return to_rgba(_ramp(noise, BERRY_COLOURS[variant % len(BERRY_COLOURS)]))


def berry_normals(size):
    """The faint dimples of a berry's skin."""
    return images.normal_map(fractal((size, size), named_rng("berry-relief"), 0.9, lowest=6), strength=2.0)


def canopy_light(size):
    """Light over a plant: u how far out of the crown (0 at the axis), v 0 at the top and 1 at the
    ground. Inside and low is darker: sky light that the crown holds back."""
    v, u = (np.mgrid[0:size, 0:size] + 0.5) / size
    light = 0.22 + 0.28 * (1 - v) ** 0.8 + 0.12 * u
    grey = np.clip(light, 0, 1) * 255
    return to_rgba(np.stack([grey, grey * 0.97, grey * 0.9], -1))


def tree_line(size):
    """Distant trees against the sky, for the backdrop band: dark blue-green crowns, conifers and
    rounded ones, over a solid base; width four times the height."""
    rng = named_rng("tree-line")
    height, width = size // 4, size
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    top = np.full(width, height * 0.4)
    for _ in range(int(width / 14)):
        cx, h, w = rng.uniform(0, width), height * rng.uniform(0.25, 0.55), rng.uniform(6, 22)
        d = np.abs((np.arange(width) - cx + width / 2) % width - width / 2)  # wraps around the band
        crown = h * (1 - d / w) if rng.random() < 0.6 else h * np.sqrt(np.clip(1 - (d / w) ** 2, 0, 1))
        top = np.maximum(top, height * 0.4 + crown * (d < w))
    alpha = (height - y < top[None, :]).astype(np.float32)
    shade = fractal((height, width), rng, 0.8, lowest=8)
    rgb = _ramp(0.3 * shade + 0.7 * y / height, [(60, 62, 70), (34, 40, 42), (20, 26, 26)])
    canvas_rgb = np.where(alpha[..., None] > 0, rgb, rgb.mean((0, 1)))
    return to_rgba(canvas_rgb, alpha)
