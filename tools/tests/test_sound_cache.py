"""The sounds' content cache: the files are made once per state of the sound tools, then copied
from the folder named by their hash; a folder appears whole or not at all."""

import os
import unittest
from pathlib import Path
from unittest import mock

import build_sound
from tests.cache_root import CacheRootTest


class SoundCacheTest(CacheRootTest):
    def make(self, folder):
        self.calls += 1
        for name in build_sound.FILES:
            Path(folder, name).write_bytes(b"made %d" % self.calls)
        return ["report %d" % self.calls]

    def test_the_files_are_made_once_and_then_served_whole_from_the_cache(self):
        with mock.patch.object(build_sound, "make", self.make):
            first = build_sound.built()
            second = build_sound.built()
        self.assertEqual(first, second)
        self.assertEqual(1, self.calls)
        self.assertEqual(Path(self.root.name), Path(first).parent)
        self.assertTrue(Path(first).name.startswith("sound-"))
        for name in build_sound.FILES:
            self.assertEqual(b"made 1", Path(first, name).read_bytes())
        self.assertEqual("report 1\n", Path(first, "report.txt").read_text())
        self.assertEqual([], list(Path(self.root.name).glob("*.part")))  # nothing left aside

    def test_a_folder_missing_a_file_is_made_again(self):
        with mock.patch.object(build_sound, "make", self.make):
            folder = build_sound.built()
            os.unlink(os.path.join(folder, "music01.ogg"))
            self.assertEqual(folder, build_sound.built())
        self.assertEqual(2, self.calls)
        for name in build_sound.FILES:  # the whole folder replaced, not patched
            self.assertEqual(b"made 2", Path(folder, name).read_bytes())
        self.assertEqual([], list(Path(self.root.name).glob("*.part")))

    def test_the_ambient_loop_fills_the_loading_steps_the_renderer_announces(self):
        size = round(build_sound.AMBIENT_SECONDS * build_sound.RATE) * 4  # 16-bit stereo
        self.assertEqual(40, -(-size // 100000))


if __name__ == "__main__":
    unittest.main()
