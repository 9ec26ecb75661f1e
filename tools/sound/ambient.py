"""The forest ambience: wind in the leaves, a far stream, birds and insects, as one loop."""

import numpy as np

from synth import RATE, Loop, circular_reverb, envelope, periodic_envelope, periodic_noise, smooth_noise


def wind(loop, random):
    n = loop.length
    gusts = periodic_envelope(n, random, [2, 3, 5, 8], 0.55)
    for channel in range(2):
        leaves = periodic_noise(n, random, 350, 7000, tilt=3.0)
        rustle = 0.75 + 0.25 * smooth_noise(n, random, 6.0)
        loop.samples[channel] += 0.08 * leaves * gusts * rustle
        body = periodic_noise(n, random, 60, 400, tilt=2.0)
        loop.samples[channel] += 0.06 * body * gusts


def stream(loop, random):
    n = loop.length
    for channel in range(2):
        water = periodic_noise(n, random, 250, 2500, tilt=1.0)
        babble = 0.7 + 0.3 * smooth_noise(n, random, 12.0)
        loop.samples[channel] += 0.06 * water * babble


def bird_call(random):
    """A call of a few rising or falling whistled syllables."""
    syllables = []
    base = random.uniform(2200, 4200)
    for _ in range(random.integers(2, 6)):
        duration = random.uniform(0.05, 0.16)
        n = int(duration * RATE)
        t = np.arange(n) / RATE
        sweep = random.uniform(-1800, 2200)
        frequency = base + sweep * t / duration + 150 * np.sin(2 * np.pi * random.uniform(20, 45) * t)
        phase = 2 * np.pi * np.cumsum(frequency) / RATE
        tone = np.sin(phase) + 0.15 * np.sin(2 * phase)
        syllables.append(tone * np.hanning(n))
        syllables.append(np.zeros(int(random.uniform(0.03, 0.09) * RATE)))
    return np.concatenate(syllables)


def birds(loop, random, calls):
    for _ in range(calls):
        loop.add(random.integers(0, loop.length), bird_call(random), pan=random.uniform(-0.8, 0.8),
                 gain=random.uniform(0.08, 0.2))


def cricket_train(random):
    """Chirps of a cricket: short pulses of a high carrier."""
    carrier = random.uniform(4300, 5200)
    pulse_n = int(0.018 * RATE)
    gap_n = int(random.uniform(0.022, 0.03) * RATE)
    pulse = np.sin(2 * np.pi * carrier * np.arange(pulse_n) / RATE) * np.hanning(pulse_n)
    chirp = np.concatenate([np.concatenate([pulse, np.zeros(gap_n)]) for _ in range(random.integers(3, 6))])
    pause = np.zeros(int(random.uniform(0.25, 0.5) * RATE))
    train = np.concatenate([np.concatenate([chirp, pause]) for _ in range(random.integers(6, 14))])
    return train * envelope(len(train), 0.4, 0.6)


def insects(loop, random, trains):
    for _ in range(trains):
        loop.add(random.integers(0, loop.length), cricket_train(random), pan=random.uniform(-0.9, 0.9),
                 gain=random.uniform(0.015, 0.035))


def render(seconds, seed=19):
    random = np.random.default_rng(seed)
    loop = Loop(seconds)
    wind(loop, random)
    stream(loop, random)
    birds(loop, random, calls=int(seconds * 0.45))
    insects(loop, random, trains=int(seconds / 6))
    return circular_reverb(loop.samples, random, 1.2, 0.25)
