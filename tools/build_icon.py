#!/usr/bin/python3
"""Draws a program icon (a gear over a dusk-coloured disc) and writes it as a Windows ".ico" with
the usual sizes.

    build_icon.py --style large|small --out Configurator.ico
"large" holds 16 to 256 pixels; "small" the 16- and 32-pixel images of the lighter variant.
"""

import argparse
import math

from PIL import Image, ImageDraw

STYLES = {
    "large": {"sizes": [16, 24, 32, 48, 64, 128, 256], "disc": (52, 40, 92), "gear": (240, 178, 96)},
    "small": {"sizes": [16, 32], "disc": (84, 66, 140), "gear": (255, 214, 140)},
}
SUPERSAMPLE = 4  # drawn large, then reduced, for smooth edges
TEETH = 8


def gear_outline(centre, outer, inner):
    """Polygon of a gear with square-ish teeth around centre."""
    points = []
    steps = TEETH * 4
    for step in range(steps):
        angle = 2 * math.pi * step / steps
        radius = outer if step % 4 in (0, 1) else inner
        points.append((centre + radius * math.cos(angle), centre + radius * math.sin(angle)))
    return points


def draw_icon(side, style):
    big = side * SUPERSAMPLE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    centre = big / 2
    draw.ellipse((big * 0.02, big * 0.02, big * 0.98, big * 0.98), fill=style["disc"] + (255,))
    draw.polygon(gear_outline(centre, big * 0.40, big * 0.31), fill=style["gear"] + (255,))
    hole = big * 0.13
    draw.ellipse((centre - hole, centre - hole, centre + hole, centre + hole), fill=style["disc"] + (255,))
    return image.resize((side, side), Image.LANCZOS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--style", choices=sorted(STYLES), required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    style = STYLES[args.style]
    largest = max(style["sizes"])
    draw_icon(largest, style).save(args.out, format="ICO", sizes=[(s, s) for s in style["sizes"]])


if __name__ == "__main__":
    main()
