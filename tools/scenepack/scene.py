"""Scene descriptions and the one interpreter that turns a description into a pack.

A description says what stands where: the ground, groups of props of the catalogue's kinds,
camera paths, sun rays and the few special nodes. It holds no geometry and no images; those come
from the catalogue (assets.py). Seeds make every pack reproducible byte for byte.
"""

from collections import Counter
from dataclasses import dataclass, field, replace
import numpy as np

from . import assets, mesh
from .pack import PackBuilder, key_times, look_at, placement

CAMERA_KEYS = 1000  # keys from 0 to 33,300 ms


@dataclass
class Ground:
    size: float  # side of the square ground, centred on the origin
    cells: int  # grid cells per side of one tile ((cells + 1)^2 vertices, at most 65,536)
    relief: float  # height of the hills
    tiling: float = 24.0  # repeats of the soil texture over the ground
    tiles: int = 1  # tiles per side: "Ground", or "Ground_01" and on when there are several


@dataclass
class Props:
    kind: str  # an entry of assets.KINDS
    count: int
    area: tuple = (-60.0, -60.0, 60.0, 60.0)  # x0, y0, x1, y1 where instances stand
    variants: int = 1  # distinct materials, used in turn
    scale: tuple = (0.8, 1.2)
    group: str = None  # name of a plain parent node at the area's centre
    children_first: bool = False  # write the children before their parent
    casts_shadow: bool = False  # darkens the ground's light map under each instance
    key_step: int = 0  # animated, keys this far apart (33: thirty a second, 33 and 34 ms steps)


@dataclass
class LocalLight:
    """A point light, or a spot light when it has a cone, shining down on (x, y)."""
    name: str
    at: tuple  # x, y, height above the ground
    colour: tuple
    range: float
    attenuation: tuple = (1.0, 0.0, 0.0)  # constant, linear, quadratic
    cone: tuple = None  # falloff, theta, phi


@dataclass
class CameraPath:
    waypoints: list  # (x, y) points the camera passes, in order
    eye_height: float = 1.7
    fov: float = 49.34  # vertical field of view, degrees
    look_ahead: float = 0.08  # how far along the path (0..1) the camera looks
    target: tuple = None  # (x, y, height over the ground) the camera keeps looking at instead
    name: str = None  # the camera's own name, in place of the one its group and place give
    keys: int = CAMERA_KEYS
    metadata: dict = None  # the camera object's JSON metadata


@dataclass
class Description:
    seed: int
    texture_size: int
    ground: Ground
    props: list
    camera_groups: list  # list of groups, each a list of CameraPath
    rays: int = 0  # sun-ray billboards "bb_Ray_NN"
    occluder: tuple = None  # (x, y, angle) of the "Occluder" quad, standing upright
    panorama: bool = False
    texture_sizes: dict = field(default_factory=dict)  # format -> sides given to its images in turn; else texture_size
    sun: tuple = (0.45, -0.35, 0.82)  # direction toward the sun
    lights: list = field(default_factory=list)  # LocalLight, after the sun
    billboards: list = field(default_factory=list)  # (name, x, y, lift) of sun-ray quads, e.g. "bb2_", "bb3"
    fireflies: tuple = ((-3.0, 3.0, 4.3),)  # (x, y, height over the ground) of each firefly dummy


def height_function(ground, seed):
    rng = np.random.default_rng(seed)
    waves = [(rng.uniform(0.02, 0.08), rng.uniform(0.02, 0.08), rng.uniform(0, 6), rng.uniform(0.3, 1.0))
             for _ in range(4)]

    def height(x, y):
        return ground.relief * sum(a * np.sin(fx * x + p) * np.cos(fy * y + p) for fx, fy, p, a in waves)

    return height


def _positions(props, rng):
    x0, y0, x1, y1 = props.area
    return np.stack([rng.uniform(x0, x1, props.count), rng.uniform(y0, y1, props.count)], 1)


def _shadows(spots, size):
    """Ground shadow amount over the light map's unit square from (x, y, radius) spots."""

    def shade(u, v):
        total = np.zeros_like(u)
        for x, y, r in spots:
            su, sv = x / size + 0.5, 0.5 - y / size
            total += 0.7 * np.exp(-((u - su) ** 2 + (v - sv) ** 2) / (r / size) ** 2)
        return np.clip(total, 0, 0.85)

    return shade


class Interpreter:
    def __init__(self, description):
        self.d = description
        self.rng = np.random.default_rng(description.seed)
        self.builder = PackBuilder()
        self.height = height_function(description.ground, description.seed)
        self._instances = Counter()  # instances made so far per kind
        self.catalogue = assets.Catalogue(self.builder, self.rng, description.texture_size, sun=description.sun,
                                          sides={fmt: iter(sides) for fmt, sides in description.texture_sizes.items()})

    def build(self):
        # Each row has its own random source: a row added at the end leaves the others in place.
        rows = [(props, np.random.default_rng([self.d.seed, row])) for row, props in enumerate(self.d.props)]
        placed = [(props, rng, _positions(props, rng)) for props, rng in rows]
        spots = [(x, y, 3.0) for props, _, at in placed if props.casts_shadow for x, y in at]
        self.catalogue.ground_light = _shadows(spots, self.d.ground.size)
        self._ground()
        for props, rng, at in placed:
            self._props(props, rng, at)
        self._specials()
        sun = np.asarray(self.d.sun) * 100.0
        self.builder.directional_light("Sun", look_at(sun, (0, 0, 0)), (1.0, 0.6307, 0.099, 0))
        self._local_lights()
        for g, group in enumerate(self.d.camera_groups):
            for c, path in enumerate(group):
                self._camera("Camera_%02d_%02d" % (g + 1, c + 1), path)
        self.builder.environment((1, 1, 1, 0))
        self.builder.metadata({"generator": "tools/build_pack.py", "seed": self.d.seed})
        return self.builder

    def _ground(self):
        g = self.d.ground
        material = self.catalogue.material("Ground", 0)
        for i in range(g.tiles * g.tiles):
            shape = mesh.heightfield(g.size, g.cells, self.height, g.tiling, (i % g.tiles, i // g.tiles), g.tiles)
            shape.colours = np.full((shape.vertex_count, 4), 255, np.uint8)
            shape.colours[:, :3] = (200 + 55 * np.clip(shape.normals[:, 2:3], 0, 1)).astype(np.uint8)
            name = "Ground" if g.tiles == 1 else "Ground_%02d" % (i + 1)
            self.builder.geometry(name, [(shape, material, 0x352)])

    def _instance(self, props, rng, index, x, y, parent_at):
        material = self.catalogue.material(props.kind, index % props.variants)
        meshes = assets.KINDS[props.kind].meshes(self.catalogue, material, rng)
        z = float(self.height(x, y))
        matrix = placement(x - parent_at[0], y - parent_at[1], z - parent_at[2], rng.uniform(0, 2 * np.pi),
                           rng.uniform(*props.scale))
        return meshes, matrix

    def _props(self, props, rng, at):
        parent_at = (0.0, 0.0, 0.0)
        if props.group:
            x0, y0, x1, y1 = props.area
            parent_at = ((x0 + x1) / 2, (y0 + y1) / 2, 0.0)
        add_parent = lambda: self.builder.node(props.group, placement(*parent_at))
        if props.group and not props.children_first:
            add_parent()
        for i, (x, y) in enumerate(at):
            meshes, matrix = self._instance(props, rng, i, x, y, parent_at)
            self._instances[props.kind] += 1  # several rows of one kind number on
            name = "%s_%02d" % (props.kind, self._instances[props.kind])
            self.builder.geometry(name, meshes, matrix, parent=props.group, keys=_sway(matrix, props.key_step))
        if props.group and props.children_first:
            add_parent()

    def _special(self, kind, name, matrix=None):
        """One object of a kind that stands once (or a few times) at a chosen place."""
        meshes = assets.KINDS[kind].meshes(self.catalogue, self.catalogue.material(kind, 0), self.rng)
        self.builder.geometry(name, meshes, matrix)

    def _above_ground(self, x, y, lift, angle=0.0):
        return placement(x, y, float(self.height(x, y)) + lift, angle)

    def _specials(self):
        d = self.d
        for i in range(d.rays):
            angle = 2 * np.pi * i / d.rays
            self._special("Ray", "bb_Ray_%02d" % (i + 1), self._above_ground(25 * np.cos(angle), 25 * np.sin(angle), 2))
        if d.occluder:
            x, y, angle = d.occluder
            # The occluder is a quad in its local XY plane: turn local Y up before placing it.
            upright = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, -1, 0, 0], [0, 0, 0, 1.0]])
            self._special("Occluder", "Occluder", upright @ self._above_ground(x, y, 6, angle))
        if d.panorama:
            self._special("Panorama", "Panorama")
        for name, x, y, lift in d.billboards:
            self._special("Ray", name, self._above_ground(x, y, lift))
        for i, (x, y, lift) in enumerate(d.fireflies):
            self.builder.node("Dummy_Firefly%02d" % (i + 1), self._above_ground(x, y, lift))
        self.builder.node("Leaffall_Oak01", self._above_ground(5, 5, 8))

    def _local_lights(self):
        for light in self.d.lights:
            x, y, lift = light.at
            z = float(self.height(x, y)) + lift
            matrix = look_at((x, y, z), (x + 0.5, y, z - 5.0))  # shining down, slightly ahead
            self.builder.local_light(light.name, matrix, light.cone is not None, light.colour, light.range,
                                     light.attenuation, light.cone or (0.0, 0.0, 0.0))

    def _camera(self, name, path):
        name = path.name or name
        points = np.asarray(path.waypoints, np.float64)
        t = np.linspace(0, 1, path.keys)
        keys = []
        for time, s in zip(key_times(path.keys), t):
            eye = self._on_path(points, s, path.eye_height)
            keys.append((time, look_at(eye, self._look_point(points, s, path, eye))))
        self.builder.camera(name, keys, path.fov, path.metadata)

    def _look_point(self, points, s, path, eye):
        if path.target:
            x, y, lift = path.target
            return np.array([x, y, float(self.height(x, y)) + lift])
        if s + path.look_ahead <= 1.0:
            return self._on_path(points, s + path.look_ahead, path.eye_height)
        # Past the last waypoint: keep the path's final direction.
        return eye + self._on_path(points, 1.0, 0) - self._on_path(points, 1.0 - path.look_ahead, 0)

    def _on_path(self, points, s, eye_height):
        """Point at parameter s (0..1) of the Catmull-Rom curve through the waypoints."""
        n = len(points) - 1
        f = min(s * n, n - 1e-9)
        i = int(f)
        u = f - i
        p = [points[max(i - 1, 0)], points[i], points[i + 1], points[min(i + 2, n)]]
        xy = 0.5 * ((2 * p[1]) + (-p[0] + p[2]) * u + (2 * p[0] - 5 * p[1] + 4 * p[2] - p[3]) * u ** 2
                    + (-p[0] + 3 * p[1] - 3 * p[2] + p[3]) * u ** 3)
        return np.array([xy[0], xy[1], float(self.height(xy[0], xy[1])) + eye_height])


def _sway(matrix, step, keys=31):
    """Keys of a prop leaning back and forth about its base, `step` ms apart; none when still."""
    if not step:
        return None
    times = key_times(keys) if step == 33 else [n * step for n in range(keys)]
    result = []
    for n, time in enumerate(times):
        lean = 0.08 * np.sin(2 * np.pi * n / (keys - 1))
        tilt = np.eye(4)
        tilt[1, 1:3], tilt[2, 1:3] = (np.cos(lean), np.sin(lean)), (-np.sin(lean), np.cos(lean))
        result.append((time, tilt @ matrix))
    return result


def build(description):
    """The pack of a description; a kind of description may name an interpreter of its own."""
    return getattr(description, "interpreter", Interpreter)(description).build()


def with_counts(description, factor, variants, **changes):
    """The description with every prop count scaled and `variants` materials per kind (the
    scale option)."""
    props = [replace(p, count=max(variants, int(p.count * factor)), variants=variants) for p in description.props]
    return replace(description, props=props, **changes)


def turned(path, angle, scale=1.0):
    """The camera path turned about the origin (and scaled from it)."""
    c, s = np.cos(angle), np.sin(angle)
    points = [(scale * (c * x - s * y), scale * (s * x + c * y)) for x, y in path.waypoints]
    return replace(path, waypoints=points)
