#!/usr/bin/python3
"""Makes the renderer's sounds and the sound tests' demo files:

    build_sound.py --out DIR
ambient01.ogg (the forest ambience loop), music01.ogg (the built-in music), demo01.ogg and
demo02.wav (two short demo tracks) and "Duskmere Sample.m3u" (a playlist of the demo tracks with
one missing entry). All 44.1 kHz 16-bit stereo; the loops repeat without a seam, every file peaks
below -1 dBFS after encoding (checked by decoding it again with oggdec). Files these tools made
before are copied from the content cache ($DUSKMERE_CACHE, default ~/.cache/duskmere), in a
folder named by the hash of the tools' sources and the numpy and oggenc versions.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "sound"))

import ambient  # noqa: E402
import music  # noqa: E402
from synth import RATE, Loop, envelope, peak_dbfs  # noqa: E402

TOOLS = os.path.dirname(os.path.abspath(__file__))
# The renderer decodes the ambient loop into one buffer in steps of 100000 bytes and announces 40
# of them to its loading screen: 22.5 s of 16-bit stereo are 3,969,000 bytes, 40 steps.
AMBIENT_SECONDS = 22.5
FILES = ("ambient01.ogg", "music01.ogg", "demo01.ogg", "demo02.wav", "Duskmere Sample.m3u")

PEAK_TARGET_DBFS = -3.0  # before encoding; Vorbis overshoots a little
PEAK_LIMIT_DBFS = -1.0


def to_pcm16(stereo, peak_dbfs):
    scaled = stereo * (10 ** (peak_dbfs / 20) / np.max(np.abs(stereo)))
    return np.round(np.clip(scaled, -1, 1) * 32767).astype("<i2").T.copy()


def write_wave(path, pcm):
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(pcm.tobytes())


def read_wave(path):
    with wave.open(path, "rb") as source:
        return np.frombuffer(source.readframes(source.getnframes()), dtype="<i2").reshape(-1, 2)


def encode_ogg(stereo, path, quality):
    """Encodes at a level whose decoded peak stays below the limit; returns that peak in dBFS."""
    with tempfile.TemporaryDirectory() as work:
        source, decoded = os.path.join(work, "in.wav"), os.path.join(work, "out.wav")
        level = PEAK_TARGET_DBFS
        while True:
            write_wave(source, to_pcm16(stereo, level))
            subprocess.run(["oggenc", "-Q", "-q", str(quality), "-o", path, source], check=True)
            subprocess.run(["oggdec", "-Q", "-o", decoded, path], check=True)
            peak = peak_dbfs(read_wave(decoded) / 32768.0)
            if peak < PEAK_LIMIT_DBFS:
                return peak
            level -= 0.5


def demo_arpeggio(seconds=12.0):
    loop = Loop(seconds + 3.0)
    step = music.BEAT / 2
    notes = [62, 66, 69, 74, 69, 66] * int(seconds / (6 * step) + 1)
    for index, note in enumerate(notes[: int(seconds / step)]):
        loop.add(index * step * RATE, music.bell(note, 2.5), pan=0.3 * np.sin(index), gain=0.2)
    return loop.samples


def demo_pad(seconds=5.0):
    random = np.random.default_rng(3)
    loop = Loop(seconds)
    for note in (50, 57, 62, 66):
        loop.add(0, music.pad_note(note, seconds, random) * envelope(int(seconds * RATE), 0.3, 0.8), gain=0.3)
    return loop.samples


PLAYLIST = (
    "#EXTM3U\r\n"
    "#EXTINF:12,Duskmere - Demo arpeggio\r\n"
    "demo01.ogg\r\n"
    "#EXTINF:5,Duskmere - Demo pad\r\n"
    "demo02.wav\r\n"
    "#EXTINF:30,Duskmere - A track that is not there\r\n"
    "demo03.mp3\r\n"
)


def make(folder):
    """Writes every file of FILES into folder; returns the report lines."""
    out = lambda name: os.path.join(folder, name)  # noqa: E731
    report = []
    for name, samples, quality in (("ambient01.ogg", ambient.render(AMBIENT_SECONDS), 3),
                                   ("music01.ogg", music.render(), 4),
                                   ("demo01.ogg", demo_arpeggio(), 2)):
        peak = encode_ogg(samples, out(name), quality)
        report.append("%s: %.1f s, peak %.2f dBFS" % (name, samples.shape[1] / RATE, peak))
    pad = demo_pad()
    write_wave(out("demo02.wav"), to_pcm16(pad, PEAK_TARGET_DBFS))
    report.append("demo02.wav: %.1f s, peak %.2f dBFS" % (pad.shape[1] / RATE, PEAK_TARGET_DBFS))
    with open(out("Duskmere Sample.m3u"), "wb") as playlist:
        playlist.write(PLAYLIST.encode("ascii"))
    return report


def cache_folder():
    digest = hashlib.sha256()
    sources = [os.path.abspath(__file__)] + sorted(
        os.path.join(TOOLS, "sound", name) for name in os.listdir(os.path.join(TOOLS, "sound"))
        if name.endswith(".py"))
    for path in sources:
        with open(path, "rb") as source:
            digest.update(os.path.relpath(path, TOOLS).encode() + b"\0" + source.read() + b"\0")
    encoder = subprocess.run(["oggenc", "--version"], check=True, capture_output=True, text=True).stdout
    digest.update(("%s %s" % (np.__version__, encoder)).encode())
    root = os.environ.get("DUSKMERE_CACHE") or os.path.join(os.path.expanduser("~"), ".cache", "duskmere")
    return os.path.join(root, "sound-" + digest.hexdigest()[:16])


def built():
    """The cache folder holding every file of FILES, made now when the cache lacks it. The folder
    appears whole or not at all (made aside, then renamed)."""
    folder = cache_folder()
    complete = lambda: all(os.path.exists(os.path.join(folder, name)) for name in FILES)  # noqa: E731
    if complete():
        return folder
    aside = "%s.%d.part" % (folder, os.getpid())
    os.makedirs(aside)
    report = make(aside)
    with open(os.path.join(aside, "report.txt"), "w") as text:
        text.write("\n".join(report) + "\n")
    if os.path.exists(folder) and not complete():
        shutil.rmtree(folder)  # damaged: replaced whole
    try:
        os.rename(aside, folder)
    except OSError:  # made meanwhile by another build
        shutil.rmtree(aside)
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder of the content")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    folder = built()
    for name in FILES:
        shutil.copyfile(os.path.join(folder, name), os.path.join(args.out, name))
    with open(os.path.join(folder, "report.txt")) as report:
        print(report.read(), end="")


if __name__ == "__main__":
    main()
