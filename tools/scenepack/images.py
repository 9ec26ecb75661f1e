"""Procedural RGBA images (H x W x 4 uint8) for the scenes: tileable noise and the few motifs a
forest needs. Every function takes a numpy random generator so a pack is reproducible."""

import io

import numpy as np
from PIL import Image


def noise(size, rng, octaves=4, base=4):
    """Tileable value noise in 0..1 of a square side `size`: octaves of upsampled random grids."""
    total = np.zeros((size, size), np.float32)
    amplitude, weight = 1.0, 0.0
    for octave in range(octaves):
        cells = min(base << octave, size)
        grid = rng.random((cells, cells)).astype(np.float32)
        reps = size // cells
        # Bilinear upsampling with wrap-around keeps the noise tileable.
        t = (np.arange(size) % reps + 0.5) / reps - 0.5
        i = np.arange(size) // reps
        w = np.where(t < 0, 1 + t, t)
        i0 = np.where(t < 0, i - 1, i) % cells
        i1 = (i0 + 1) % cells
        rows = grid[i0] * (1 - w)[:, None] + grid[i1] * w[:, None]
        layer = rows[:, i0] * (1 - w)[None, :] + rows[:, i1] * w[None, :]
        total += amplitude * layer
        weight += amplitude
        amplitude *= 0.5
    return total / weight


def tinted(size, rng, dark, light, alpha=None, octaves=4):
    """Noise mapped between two RGB colours; alpha from an optional (size, size) mask."""
    n = noise(size, rng, octaves)[..., None]
    rgb = np.asarray(dark, np.float32) * (1 - n) + np.asarray(light, np.float32) * n
    a = np.full((size, size, 1), 255.0) if alpha is None else alpha[..., None] * 255.0
    return np.clip(np.concatenate([rgb, a], -1), 0, 255).astype(np.uint8)


def leaf_mask(size, rng, count):
    """Alpha mask of scattered ellipse leaves on a card: 1 inside a leaf."""
    y, x = np.mgrid[0:size, 0:size] / size
    mask = np.zeros((size, size), np.float32)
    for cx, cy, r, angle in zip(rng.random(count), rng.random(count) * 0.9 + 0.05,
                                rng.uniform(0.04, 0.09, count), rng.uniform(0, np.pi, count)):
        dx, dy = x - cx, y - cy
        u = dx * np.cos(angle) + dy * np.sin(angle)
        v = -dx * np.sin(angle) + dy * np.cos(angle)
        mask = np.maximum(mask, ((u / r) ** 2 + (v / (r * 0.45)) ** 2 < 1).astype(np.float32))
    return mask


def blade_mask(size, rng, count):
    """Alpha mask of grass blades rising from the bottom edge."""
    y, x = np.mgrid[0:size, 0:size] / size
    height = 1 - y
    mask = np.zeros((size, size), np.float32)
    for base, tall, lean in zip(rng.random(count), rng.uniform(0.5, 1.0, count), rng.uniform(-0.2, 0.2, count)):
        centre = base + lean * height
        width = 0.025 * (1 - height / tall)
        mask = np.maximum(mask, ((np.abs(x - centre) < width) & (height < tall)).astype(np.float32))
    return mask


def frond_mask(size):
    """A fern frond: a central rib with leaflets narrowing toward the tip (top)."""
    y, x = np.mgrid[0:size, 0:size] / size
    along = 1 - y
    half = 0.45 * (1 - along) * (0.6 + 0.4 * np.abs(np.sin(along * 40)))
    return (np.abs(x - 0.5) < half + 0.01).astype(np.float32)


def normal_map(height, strength=4.0):
    """Tangent-space normal map of a (size, size) height field in 0..1."""
    dx = (np.roll(height, -1, 1) - np.roll(height, 1, 1)) * strength
    dy = (np.roll(height, -1, 0) - np.roll(height, 1, 0)) * strength
    n = np.stack([-dx, -dy, np.ones_like(height)], -1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    rgb = (n * 0.5 + 0.5) * 255
    return np.concatenate([rgb, np.full(height.shape + (1,), 255.0)], -1).astype(np.uint8)


def light_map(size, sun, shade, sky=0.35):
    """Grey light map: ambient sky plus the sun's Lambert term, darkened by a shadow mask.

    `shade` is a callable (u, v) -> 0..1 shadow amount over the map's unit square; `sun` the
    direction toward the sun."""
    v, u = np.mgrid[0:size, 0:size] / (size - 1)
    lit = sky + (1 - sky) * max(float(sun[2]), 0.0) * (1 - shade(u, v))
    grey = np.clip(lit * 255, 0, 255)
    return np.stack([grey, grey, grey * 0.95, np.full_like(grey, 255)], -1).astype(np.uint8)


def sun_ray(width, height):
    """A soft vertical streak fading toward its ends, for the sun-ray billboards."""
    y, x = np.mgrid[0:height, 0:width]
    across = np.exp(-(((x - width / 2) / (width / 5)) ** 2))
    along = np.sin(np.pi * y / (height - 1))
    a = across * along * 255
    return np.stack([np.full_like(a, 255), np.full_like(a, 240), np.full_like(a, 200), a], -1).astype(np.uint8)


def png(rgba):
    buffer = io.BytesIO()
    Image.fromarray(rgba, "RGBA").save(buffer, "PNG", optimize=True)
    return buffer.getvalue()
