#!/usr/bin/python3
"""Draws the loading-screen logo (the product name in warm light over a dark band, a row of
tree silhouettes below it) and writes it as a JPEG.

    build_logo.py --font DejaVuSans.ttf --out Logo.jpg
"""

import argparse

from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 960, 300
BACKGROUND = (0, 0, 0)
TITLE = "DUSKMERE"
SUBTITLE = "3D SCREENSAVER"


def draw_trees(draw, base_y):
    """A row of pointed firs of varied height along the bottom."""
    x = 30
    step = 0
    while x < WIDTH - 30:
        height = 60 + (step * 37) % 50
        half = height // 3
        draw.polygon([(x - half, base_y), (x, base_y - height), (x + half, base_y)], fill=(18, 40, 44))
        x += half + 14
        step += 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--font", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    image = Image.new("RGB", (WIDTH, HEIGHT), BACKGROUND)
    glow = Image.new("RGB", (WIDTH, HEIGHT), BACKGROUND)
    title_font = ImageFont.truetype(args.font, 110)
    subtitle_font = ImageFont.truetype(args.font, 34)
    ImageDraw.Draw(glow).text((WIDTH // 2, 110), TITLE, font=title_font, fill=(150, 70, 30), anchor="mm")
    image.paste(glow.filter(ImageFilter.GaussianBlur(12)))
    draw = ImageDraw.Draw(image)
    draw_trees(draw, HEIGHT - 20)
    draw.text((WIDTH // 2, 110), TITLE, font=title_font, fill=(242, 170, 90), anchor="mm")
    draw.text((WIDTH // 2, 190), SUBTITLE, font=subtitle_font, fill=(170, 150, 190), anchor="mm")
    image.save(args.out, "JPEG", quality=90)


if __name__ == "__main__":
    main()
