"""The built-in music: a calm piece in D major for soft pads, a bell melody and a low bass, at
66 beats a minute, three passes over an eight-chord progression that returns to its start."""

import numpy as np

from synth import RATE, Loop, circular_reverb, envelope

BEAT = 60.0 / 66
BAR = 4 * BEAT

# MIDI notes of each chord (two bars each), ending where it began.
PROGRESSION = [
    [50, 57, 61, 64, 66],  # Dmaj9
    [47, 54, 57, 62, 66],  # Bm7
    [43, 50, 54, 59, 62],  # Gmaj7
    [45, 52, 57, 59, 64],  # A sus
    [50, 57, 62, 64, 69],  # D add9
    [42, 54, 57, 61, 64],  # F#m7
    [43, 50, 55, 59, 64],  # G6
    [45, 52, 55, 61, 64],  # A7
]
SCALE = [62, 64, 66, 69, 71, 74, 76, 78, 81]  # D major pentatonic over two octaves


def hertz(note):
    return 440.0 * 2 ** ((note - 69) / 12.0)


def pad_note(note, seconds, random):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = hertz(note)
    tone = sum(np.sin(2 * np.pi * f * (1 + d) * t + random.uniform(0, 6.28)) for d in (-0.003, 0.0, 0.0035))
    tone += 0.25 * np.sin(2 * np.pi * 2 * f * t)
    return tone * envelope(n, 1.6, 2.2) / 3.5


def bell(note, seconds):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = hertz(note)
    partials = [(1.0, 1.0, 1.6), (2.0, 0.35, 0.9), (3.01, 0.15, 0.5), (4.2, 0.06, 0.3)]
    tone = sum(a * np.sin(2 * np.pi * f * r * t) * np.exp(-t / d) for r, a, d in partials)
    attack = int(0.006 * RATE)
    tone[:attack] *= np.linspace(0, 1, attack)
    return tone


def bass_note(note, seconds):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    f = hertz(note - 12)
    return (np.sin(2 * np.pi * f * t) + 0.2 * np.sin(4 * np.pi * f * t)) * envelope(n, 0.25, 1.2)


def melody(random, chord):
    """Notes of one bar pair: (beat offset, scale note, length in beats), near the chord's tones."""
    notes = []
    beat = 0.0
    while beat < 8:
        length = random.choice([1.0, 1.5, 2.0, 3.0])
        if random.random() < 0.72:
            near = [s for s in SCALE if any((s - c) % 12 == 0 for c in chord)] or SCALE
            notes.append((beat, random.choice(near + SCALE[:4]), length))
        beat += length
    return notes


def render(passes=3, seed=7):
    random = np.random.default_rng(seed)
    chord_seconds = 2 * BAR
    loop = Loop(passes * len(PROGRESSION) * chord_seconds)
    for pass_index in range(passes):
        for index, chord in enumerate(PROGRESSION):
            start = (pass_index * len(PROGRESSION) + index) * chord_seconds
            # Pads overlap into the next chord; past the loop's end they sound over its start.
            for note in chord[1:]:
                loop.add(start * RATE, pad_note(note, chord_seconds + 1.8, random), pan=random.uniform(-0.5, 0.5),
                         gain=0.11)
            loop.add(start * RATE, bass_note(chord[0], chord_seconds), gain=0.2)
            if pass_index == 0 and index < 2:
                continue  # the first bars are pads alone
            for beat, note, length in melody(random, chord):
                loop.add((start + beat * BEAT) * RATE, bell(note, length * BEAT + 2.5),
                         pan=random.uniform(-0.35, 0.35), gain=0.13)
    return circular_reverb(loop.samples, random, 2.8, 0.45)
