"""Smooth random fields of the forest: values of (x, y) in metres for stands and clearings, and
tileable fractal noise images for the textures. Both come from a numpy random generator, so a
seed fixes them."""

import numpy as np


class Waves:
    """A smooth field in 0..1 at any point: a few plane waves of random directions and phases
    whose wavelengths lie in `wavelengths` (metres)."""

    def __init__(self, rng, wavelengths, count=6):
        angles = rng.uniform(0, 2 * np.pi, count)
        lengths = rng.uniform(*wavelengths, count)
        self.k = np.stack([np.cos(angles), np.sin(angles)], 1) * (2 * np.pi / lengths)[:, None]
        self.phase = rng.uniform(0, 2 * np.pi, count)

    def __call__(self, x, y):
        x, y = np.asarray(x, np.float64), np.asarray(y, np.float64)
        total = sum(np.cos(k[0] * x + k[1] * y + p) for k, p in zip(self.k, self.phase))
        return 0.5 + 0.5 * total / len(self.phase)


def fractal(shape, rng, roughness=1.0, stretch=(1.0, 1.0), lowest=2.0):
    """Tileable fractal noise of (height, width) in 0..1: white noise filtered in frequency space
    by a 1/f^roughness falloff. `stretch` (x, y) lengthens the features along an axis (bark
    furrows), `lowest` drops the waves longer than a 1/lowest of the image (no single blotch)."""
    h, w = shape
    fy = np.fft.fftfreq(h)[:, None] * h * stretch[1]
    fx = np.fft.rfftfreq(w)[None, :] * w * stretch[0]
    f = np.hypot(fx, fy)
    spectrum = np.fft.rfft2(rng.standard_normal((h, w)))
    spectrum *= np.where(f < lowest, 0.0, 1.0 / np.maximum(f, 1e-6) ** (roughness + 1.0))
    image = np.fft.irfft2(spectrum, s=(h, w))
    image -= image.min()
    return (image / max(image.max(), 1e-12)).astype(np.float32)


def smoothstep(edge0, edge1, value):
    t = np.clip((np.asarray(value, np.float64) - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3 - 2 * t)
