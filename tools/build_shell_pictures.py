#!/usr/bin/env python3
"""The shell's pictures: the preview (a forest at dusk, 152 x 112, baseline JPEG) and the program
icon (the same forest, square, thirteen sizes). Painted procedurally until the renderer can take
the preview from a screenshot of the scene; the same seed always gives the same bytes."""

import argparse

import numpy as np
from PIL import Image

ICON_SIZES = [16, 20, 24, 28, 32, 40, 48, 56, 64, 72, 96, 128, 256]


def sky(height, width):
    """Dusk: deep blue above, a warm band over the horizon."""
    rows = np.linspace(0.0, 1.0, height)[:, None]
    top = np.array([0.10, 0.12, 0.30])
    glow = np.array([0.95, 0.55, 0.30])
    weight = rows ** 2.2
    colour = top * (1 - weight[..., None]) + glow * weight[..., None]
    return np.broadcast_to(colour, (height, width, 3)).copy()


def add_sun(image, centre_x, centre_y, radius):
    height, width, _ = image.shape
    ys, xs = np.mgrid[0:height, 0:width]
    distance = np.hypot(xs - centre_x, ys - centre_y) / radius
    halo = np.clip(1.2 - distance, 0, 1) ** 2
    image += halo[..., None] * np.array([0.5, 0.35, 0.15])


def add_tree_row(image, rng, base_y, tree_height, count, colour, spread):
    """A row of conifers: stacked triangles on a trunk, darker rows in front."""
    height, width, _ = image.shape
    ys, xs = np.mgrid[0:height, 0:width]
    for _ in range(count):
        centre = rng.uniform(-0.05, 1.05) * width
        tall = tree_height * rng.uniform(0.7, 1.3)
        half_width = tall * spread
        top = base_y - tall
        inside = (ys >= top) & (ys <= base_y) & (np.abs(xs - centre) <= half_width * (ys - top) / tall)
        trunk = (np.abs(xs - centre) <= max(0.6, half_width * 0.08)) & (ys >= base_y - tall * 0.15) & (ys <= base_y + 2)
        image[inside | trunk] = colour


def add_fireflies(image, rng, count, below_y):
    height, width, _ = image.shape
    for _ in range(count):
        x = int(rng.uniform(0, width))
        y = int(rng.uniform(below_y, height))
        image[max(0, y - 1):y + 1, max(0, x - 1):x + 1] = [1.0, 0.95, 0.55]


def forest(width, height, seed=7):
    rng = np.random.default_rng(seed)
    image = sky(height, width)
    add_sun(image, width * 0.62, height * 0.62, height * 0.35)
    horizon = height * 0.72
    rows = [  # far to near: lighter, bluer, smaller
        (horizon - height * 0.02, height * 0.22, 18, [0.28, 0.22, 0.30], 0.28),
        (horizon + height * 0.06, height * 0.34, 12, [0.14, 0.13, 0.18], 0.30),
        (horizon + height * 0.20, height * 0.55, 7, [0.05, 0.06, 0.07], 0.32),
    ]
    ground = np.arange(height) >= horizon + height * 0.05
    image[ground] = image[ground] * 0.25 + np.array([0.05, 0.06, 0.05])
    for base, tall, count, colour, spread in rows:
        add_tree_row(image, rng, base, tall, count, np.array(colour), spread)
    add_fireflies(image, rng, max(3, width * height // 1500), horizon)
    return Image.fromarray((np.clip(image, 0, 1) * 255).astype(np.uint8), "RGB")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--preview", required=True, help="the JPEG to write")
    parser.add_argument("--icon", required=True, help="the ICO to write")
    arguments = parser.parse_args()
    forest(152, 112).save(arguments.preview, "JPEG", quality=92, progressive=False, optimize=False)
    icon = forest(256, 256).convert("RGBA")
    icon.save(arguments.icon, "ICO", sizes=[(size, size) for size in ICON_SIZES], bitmap_format="bmp")


if __name__ == "__main__":
    main()
