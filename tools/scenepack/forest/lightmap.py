"""The ground's light map, baked for the pack's sun: the slope's Lambert term, the shadows that
the crowns and trunks throw along the sun's direction, and the ambient occlusion under the
canopy and at the foot of every trunk.

The map covers the ground's square once, as the ground's coordinate set 1 does: u runs with x,
v against y. Values are halved (0.5 is full light): the shader doubles the light map.
"""

from dataclasses import dataclass

import numpy as np

from .fields import smoothstep

SKY, SUN = 0.6, 0.7  # light from the open sky and from the sun on level ground (1 is white)


@dataclass
class Caster:
    x: float
    y: float
    crown_height: float  # height of the crown's centre above the ground
    crown_radius: float  # across
    crown_depth: float  # half its height
    trunk_radius: float
    height: float
    density: float  # how much of the sun the crown holds back


def texel_centres(size, ground_size):
    """World x, y of every texel centre of a map over the ground (rows of v, columns of u)."""
    t = (np.arange(size) + 0.5) / size
    x = (t - 0.5) * ground_size
    y = (0.5 - t) * ground_size
    return np.meshgrid(x, y)


def ground_uv(positions, ground_size):
    """Light-map coordinates of world positions (n, 3 or 2) over the ground."""
    p = np.asarray(positions, np.float64)
    return np.stack([p[:, 0] / ground_size + 0.5, 0.5 - p[:, 1] / ground_size], 1).astype(np.float32)


def _window(size, ground_size, x0, y0, x1, y1):
    """Index ranges (rows, columns) of the texels inside a world rectangle."""
    scale = size / ground_size
    c0, c1 = int(np.floor((x0 + ground_size / 2) * scale)), int(np.ceil((x1 + ground_size / 2) * scale))
    r0, r1 = int(np.floor((ground_size / 2 - y1) * scale)), int(np.ceil((ground_size / 2 - y0) * scale))
    return slice(max(r0, 0), min(r1, size)), slice(max(c0, 0), min(c1, size))


def bake(size, ground_size, height, casters, sun):
    sun = np.asarray(sun, np.float64) / np.linalg.norm(sun)
    x, y = texel_centres(size, ground_size)
    step = ground_size / size
    dzdx = np.gradient(height(x, y), step, axis=1)
    dzdy = -np.gradient(height(x, y), step, axis=0)  # rows run toward -y
    lambert = np.clip((-dzdx * sun[0] - dzdy * sun[1] + sun[2]) / np.sqrt(dzdx ** 2 + dzdy ** 2 + 1), 0, 1)
    sunlit = np.ones((size, size))
    ambient = np.ones((size, size))
    flat = np.hypot(sun[0], sun[1])
    along = sun[:2] / max(flat, 1e-9)
    for c in casters:
        # The crown's shadow: an ellipse on the ground, stretched along the sun's azimuth.
        reach = c.crown_height / max(sun[2], 0.05) * flat
        sx, sy = c.x - along[0] * reach, c.y - along[1] * reach
        stretch = np.hypot(c.crown_depth * flat, c.crown_radius * sun[2]) / max(sun[2], 0.05)
        stretch = max(stretch, c.crown_radius)
        extent = max(stretch, c.crown_radius) + 1.0
        x0, x1 = min(sx, c.x) - extent, max(sx, c.x) + extent
        y0, y1 = min(sy, c.y) - extent, max(sy, c.y) + extent
        rows, cols = _window(size, ground_size, x0, y0, x1, y1)
        wx, wy = x[rows, cols] - sx, y[rows, cols] - sy
        a = wx * along[0] + wy * along[1]
        b = -wx * along[1] + wy * along[0]
        inside = np.hypot(a / stretch, b / c.crown_radius)
        shadow = c.density * (1 - smoothstep(0.55, 1.0, inside))
        # The trunk's shadow: a narrow band from its foot away from the sun.
        tx, ty = x[rows, cols] - c.x, y[rows, cols] - c.y
        ta = -(tx * along[0] + ty * along[1])
        tb = np.abs(-tx * along[1] + ty * along[0])
        trunk_length = c.height * 0.45 / max(sun[2], 0.05) * flat
        trunk = 0.6 * (ta > 0) * (ta < trunk_length) * (1 - smoothstep(c.trunk_radius * 0.6, c.trunk_radius * 1.4, tb))
        sunlit[rows, cols] *= 1 - np.maximum(shadow, trunk)
        # Occlusion: the canopy overhead and the trunk's foot.
        d = np.hypot(tx, ty)
        ambient[rows, cols] *= (1 - 0.28 * c.density * np.exp(-(d / c.crown_radius) ** 2)
                                - 0.35 * np.exp(-(d / (c.trunk_radius * 3.5)) ** 2))
    # Slopes turned to the low sun catch more of it than level ground does.
    light = SKY * ambient + SUN * sunlit * np.minimum(lambert / max(sun[2], 0.05), 1.5)
    return np.clip(light * 0.5, 0.0, 1.0)


def image(light):
    """RGBA of the baked light: the sun's share warm, the shade a little cooler."""
    grey = light * 255
    return np.clip(np.stack([grey * 1.02, grey, grey * 0.94, np.full_like(grey, 255)], -1), 0, 255).astype(np.uint8)
