"""The forest's ground: gentle hills and a valley that holds the pond. Heights are a function of
(x, y), so trees, props, cameras and the ground mesh all stand on the same surface."""

from dataclasses import dataclass

import numpy as np

from .fields import Waves


@dataclass(frozen=True)
class Valley:
    x: float  # the pond's centre
    y: float
    length: float  # half-extent of the valley along its axis, metres
    width: float  # half-extent across
    angle: float  # direction of the axis, radians from +X
    depth: float  # how far the valley floor lies below the hills
    water: float  # water level above the valley floor


class Terrain:
    def __init__(self, rng, relief, valley):
        self.hills = Waves(rng, (45.0, 110.0), count=5)
        self.detail = Waves(rng, (12.0, 25.0), count=4)
        self.shore = Waves(rng, (7.0, 16.0), count=5)
        self.relief = relief
        self.valley = valley
        floor = float(self._hills(valley.x, valley.y)) - valley.depth
        self.water_level = floor + valley.water

    def _hills(self, x, y):
        return self.relief * (self.hills(x, y) - 0.5) + 0.25 * self.relief * (self.detail(x, y) - 0.5)

    def valley_distance(self, x, y):
        """Distance from the pond's centre in valley units: 1 at the valley's half-extents."""
        v = self.valley
        dx, dy = np.asarray(x) - v.x, np.asarray(y) - v.y
        c, s = np.cos(v.angle), np.sin(v.angle)
        along, across = (dx * c + dy * s) / v.length, (-dx * s + dy * c) / v.width
        # Coves and points: the shore wanders about the valley's ellipse.
        return np.hypot(along, across) * (0.85 + 0.3 * self.shore(x, y))

    def height(self, x, y):
        d = self.valley_distance(x, y)
        bowl = np.exp(-2.0 * d ** 2)
        # The hills flatten out well before the valley, so the shore is level all round the pond.
        flat = np.exp(-0.5 * d ** 2)
        floor = float(self._hills(self.valley.x, self.valley.y))
        hills = self._hills(x, y)
        return hills + (floor - hills) * flat - self.valley.depth * bowl

    def under_water(self, x, y, margin=0.0):
        """Whether the pond covers the point (or comes within `margin` metres of height of it);
        low ground outside the valley holds no water."""
        return (self.height(x, y) < self.water_level + margin) & (self.valley_distance(x, y) < 1.0)
