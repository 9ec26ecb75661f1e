"""Circular synthesis: every sound is rendered onto a loop of a fixed number of samples, and
whatever runs past the end continues at the start, so the loop has no seam."""

import numpy as np

RATE = 44100


class Loop:
    """A stereo loop of `seconds`; add() wraps around the end."""

    def __init__(self, seconds):
        self.length = int(round(seconds * RATE))
        self.samples = np.zeros((2, self.length))

    def add(self, start, mono, pan=0.0, gain=1.0):
        """Adds a mono sound at sample `start`, panned from -1 (left) to 1 (right)."""
        index = (int(start) + np.arange(len(mono))) % self.length
        left, right = np.sqrt(0.5 * (1 - pan)), np.sqrt(0.5 * (1 + pan))
        np.add.at(self.samples[0], index, gain * left * mono)
        np.add.at(self.samples[1], index, gain * right * mono)

    def add_stereo(self, stereo, gain=1.0):
        self.samples += gain * stereo

    def time(self):
        return np.arange(self.length) / RATE


def periodic_noise(length, random, low, high, tilt=0.0):
    """Noise whose spectrum lies mainly between low and high Hz (soft second-order edges), falling
    by `tilt` dB per octave; built in the frequency domain, so it repeats exactly every `length`
    samples."""
    frequencies = np.fft.rfftfreq(length, 1.0 / RATE)
    ratio = np.maximum(frequencies, 1e-9) / low
    magnitude = ratio ** (-tilt / 6.02) * ratio ** 2 / (1 + ratio ** 2) / (1 + (frequencies / high) ** 4)
    magnitude[0] = 0
    spectrum = magnitude * np.exp(2j * np.pi * random.random(len(frequencies)))
    noise = np.fft.irfft(spectrum, n=length)
    return noise / np.max(np.abs(noise))


def periodic_envelope(length, random, cycles, depth):
    """A slow positive modulation made of whole cycles over the loop: 1 +- depth."""
    t = np.arange(length) / length
    wave = sum(np.sin(2 * np.pi * (c * t + random.random())) / (i + 1) for i, c in enumerate(cycles))
    wave /= np.max(np.abs(wave))
    return 1.0 + depth * wave


def smooth_noise(length, random, highest_hz):
    """A random, smooth, repeating control signal in -1..1 with nothing above highest_hz."""
    noise = periodic_noise(length, random, 0.05, highest_hz)
    return noise / np.max(np.abs(noise))


def circular_reverb(stereo, random, seconds, level):
    """A diffuse tail by circular convolution with decaying noise, so the loop stays seamless."""
    length = stereo.shape[1]
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    out = np.empty_like(stereo)
    for channel in range(2):
        impulse = np.zeros(length)
        impulse[:n] = random.standard_normal(n) * np.exp(-6.9 * t / seconds)
        impulse /= np.sqrt(np.sum(impulse ** 2))
        wet = np.fft.irfft(np.fft.rfft(stereo[channel]) * np.fft.rfft(impulse), n=length)
        out[channel] = stereo[channel] + level * wet
    return out


def envelope(n, attack, release):
    """Attack and release ramps (seconds) over n samples, sustaining at 1 between them."""
    env = np.ones(n)
    a, r = min(int(attack * RATE), n), min(int(release * RATE), n)
    if a:
        env[:a] = np.sin(0.5 * np.pi * np.arange(a) / a) ** 2
    if r:
        env[n - r:] *= np.cos(0.5 * np.pi * np.arange(r) / r) ** 2
    return env


def peak_dbfs(samples):
    return 20 * np.log10(np.max(np.abs(samples)) + 1e-12)
