"""The dusk sky: the "Skybox.sss" pack of one dome, "Skybox_Dome", inside which the camera
stands. Its image is a latitude-longitude map: the gradient from the horizon to the zenith, the
sun's glow where the forest's sun stands, and soft clouds lit from that side.

The horizon has the scene's fog colour, so that the fogged forest meets the sky without a seam.
"""

from dataclasses import dataclass
from typing import ClassVar

import numpy as np

from .. import dds
from ..mesh import lathe
from ..pack import CLAMP_UV, Map, PackBuilder
from .fields import fractal, smoothstep
from .textures import named_rng, to_rgba

HORIZON = (1.0, 0.71674, 0.37561)  # the scene's default fog colour
# Colours from the horizon up: warm haze, a rose band, violet, then the deep blue of the zenith.
GRADIENT = [(255, 183, 96), (236, 150, 110), (170, 120, 140), (92, 92, 150), (40, 50, 100)]
GRADIENT_STOPS = [0.0, 0.08, 0.22, 0.5, 1.0]
DOME_RADIUS = 400.0


def _directions(width, height):
    v, u = (np.mgrid[0:height, 0:width] + 0.5) / np.array([height, width])[:, None, None]
    azimuth, elevation = u * 2 * np.pi, (0.5 - v) * np.pi
    c = np.cos(elevation)
    return np.stack([c * np.cos(azimuth), c * np.sin(azimuth), np.sin(elevation)], -1), elevation


def _sample_wrapped(image, px, py):
    """Bilinear lookup of a tileable image at pixel coordinates (any range)."""
    h, w = image.shape
    x0, y0 = np.floor(px).astype(int), np.floor(py).astype(int)
    fx, fy = px - x0, py - y0
    at = lambda yy, xx: image[yy % h, xx % w]
    return ((at(y0, x0) * (1 - fx) + at(y0, x0 + 1) * fx) * (1 - fy)
            + (at(y0 + 1, x0) * (1 - fx) + at(y0 + 1, x0 + 1) * fx) * fy)


def sky_image(width, sun):
    """The dome's RGBA image, `width` x `width` / 2."""
    height = width // 2
    sun = np.asarray(sun, np.float64) / np.linalg.norm(sun)
    direction, elevation = _directions(width, height)
    up = np.clip(elevation / (np.pi / 2), 0, 1)
    rgb = np.stack([np.interp(up ** 0.8, GRADIENT_STOPS, np.asarray(GRADIENT)[:, c]) for c in range(3)], -1)
    angle = np.arccos(np.clip(direction @ sun, -1, 1))
    # The sun's side of the sky is warmer: the glow spreads far along the horizon.
    halo = np.exp(-angle / 0.45) * (1 - 0.5 * up)
    rgb += halo[..., None] * np.array([70, 40, 0.0])
    # Clouds on a plane above the forest, thinning toward the zenith and fading at the horizon.
    noise = fractal((512, 512), named_rng("clouds"), 1.2, stretch=(1.0, 2.5), lowest=2)
    lift = np.maximum(direction[..., 2], 0.02)
    px, py = direction[..., 0] / lift * 90, direction[..., 1] / lift * 90
    cover = smoothstep(0.48, 0.72, _sample_wrapped(noise, px, py))
    cover *= smoothstep(0.02, 0.18, elevation) * (1 - 0.6 * up)
    lit = np.exp(-angle / 0.8)
    cloud = np.array([120, 95, 120.0]) * (1 - lit[..., None]) + np.array([255, 170, 130.0]) * lit[..., None]
    rgb = rgb * (1 - 0.85 * cover[..., None]) + cloud * 0.85 * cover[..., None]
    # The sun's disc and its close glare stay in front of the clouds.
    core = np.exp(-(angle / 0.02) ** 2) + 0.6 * np.exp(-(angle / 0.08) ** 2)
    rgb = rgb + core[..., None] * np.array([255, 230, 170.0])
    below = elevation < 0
    rgb[below] = np.asarray(HORIZON) * 255  # under the horizon: the fog's colour
    return to_rgba(np.clip(rgb, 0, 255).astype(np.float32))


def dome(rings=24, segments=48):
    """A sphere seen from inside: set 0 is the latitude-longitude map (u the azimuth from +X,
    v 0 at the zenith)."""
    elevation = np.linspace(np.pi / 2, -np.pi / 2, rings + 1)
    profile = np.stack([DOME_RADIUS * np.maximum(np.cos(elevation), 1e-3), DOME_RADIUS * np.sin(elevation)], 1)
    shape = lathe(profile, segments)
    shape.normals *= -1
    return shape


@dataclass
class Sky:
    sun: tuple  # direction toward the sun, the forest's own
    width: int = 2048  # side of the dome's image (its height is half)
    interpreter: ClassVar = None  # set below: the builder of this kind of description


class SkyBuilder:
    def __init__(self, description):
        self.d = description

    def build(self):
        builder = PackBuilder()
        rgba = sky_image(self.d.width, self.d.sun)
        image = builder.raw_image("Skybox_Dusk.dds", dds.encode(rgba, "DXT1"), rgba.shape[1], rgba.shape[0])
        material = builder.material("Skybox_Dusk", [Map("Diffuse", image, 0, CLAMP_UV)], alpha_ref=0)
        builder.geometry("Skybox_Dome", [(dome(), material, 0x112)])
        # White ambient, as in the forest pack: the lit dome shows its image's dusk colours unchanged.
        builder.environment((1, 1, 1, 0))
        builder.metadata({"generator": "tools/build_pack.py", "sky": "dusk"})
        return builder


Sky.interpreter = SkyBuilder
