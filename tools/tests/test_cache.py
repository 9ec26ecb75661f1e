"""The content cache: a pack is made once per state of the tools, then served from the folder
named by their hash; a change of any source makes a new folder."""

import tempfile
import unittest
from pathlib import Path
from unittest import mock

from scenepack import cache
from tests.cache_root import CacheRootTest


class CacheTest(CacheRootTest):
    def make(self):
        self.calls += 1
        return b"pack %d" % self.calls, "report %d" % self.calls

    def test_a_pack_is_made_once_and_then_served_from_the_cache(self):
        first = cache.built("forest-build.sss", self.make)
        second = cache.built("forest-build.sss", self.make)
        self.assertEqual((b"pack 1", "report 1"), first)
        self.assertEqual(first, second)
        self.assertEqual(1, self.calls)
        folder = Path(self.root.name) / ("content-" + cache.key())
        self.assertEqual(b"pack 1", (folder / "forest-build.sss").read_bytes())
        self.assertEqual([], list(folder.glob("*.part")))  # nothing left aside

    def test_a_pack_without_its_report_is_made_again(self):
        cache.built("test-build.sss", self.make)
        (cache.folder() / "test-build.sss.txt").unlink()
        self.assertEqual((b"pack 2", "report 2"), cache.built("test-build.sss", self.make))

    def test_the_key_follows_every_source(self):
        with tempfile.TemporaryDirectory() as folder:
            sources = [Path(folder) / name for name in ("a.py", "b.py")]
            for path in sources:
                path.write_text("x = 1\n")
            with mock.patch.object(cache, "sources", return_value=sources):
                before = cache.key()
                self.assertEqual(before, cache.key())
                sources[1].write_text("x = 2\n")
                self.assertNotEqual(before, cache.key())

    def test_the_tools_own_files_are_among_the_sources(self):
        names = {p.name for p in cache.sources()}
        for name in ("build_pack.py", "descriptions.py", "trees.py", "Scene_pb2.py"):
            self.assertIn(name, names)


if __name__ == "__main__":
    unittest.main()
