"""A test whose content cache ($DUSKMERE_CACHE) is a fresh temporary folder, `self.root`, with a
count of the makes the cache asked for."""

import os
import tempfile
import unittest
from unittest import mock


class CacheRootTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        self.addCleanup(self.root.cleanup)
        patcher = mock.patch.dict(os.environ, {"DUSKMERE_CACHE": self.root.name})
        patcher.start()
        self.addCleanup(patcher.stop)
        self.calls = 0
