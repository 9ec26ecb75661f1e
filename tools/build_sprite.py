#!/usr/bin/python3
"""Writes the firefly sprite: an uncompressed 32-bit TGA (8 bits of alpha, top-left origin) of a
soft round glow, white at the centre and fading to nothing before the edge; the effect tints it.

    build_sprite.py --out Firefly.tga [--size 64]
"""

import argparse
import struct

import numpy as np


def glow(size):
    """RGBA rows (size, size, 4) of the glow: a bright core in a wide soft halo."""
    centre = (size - 1) / 2
    y, x = np.mgrid[0:size, 0:size]
    r = np.hypot(x - centre, y - centre) / (size / 2)  # 1 at the middle of an edge
    halo = np.exp(-(r / 0.38) ** 2) * np.clip(1 - r, 0, 1) ** 0.5
    core = np.exp(-(r / 0.1) ** 2)
    alpha = np.clip(0.85 * halo + 0.6 * core, 0, 1)
    rgb = np.clip(0.75 + 0.25 * core, 0, 1)[..., None] * np.ones(3)
    return np.round(np.dstack([rgb, alpha]) * 255).astype(np.uint8)


def tga(rgba):
    """Type 2 (true colour, uncompressed), 32 bits a pixel, BGRA order, rows from the top."""
    height, width = rgba.shape[:2]
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    return header + rgba[..., [2, 1, 0, 3]].tobytes()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--size", type=int, default=64)
    args = parser.parse_args()
    with open(args.out, "wb") as out:
        out.write(tga(glow(args.size)))


if __name__ == "__main__":
    main()
