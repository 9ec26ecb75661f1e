"""The block compressor against its own decoder, and the DDS layout the texture loader expects."""

import struct
import unittest

import numpy as np

from scenepack import dds


def gradient(side):
    y, x = np.mgrid[0:side, 0:side]
    return np.stack([x * 255 // (side - 1), y * 255 // (side - 1), 255 - x * 255 // (side - 1),
                     (x + y) * 255 // (2 * side - 2)], -1).astype(np.uint8)


class DdsTest(unittest.TestCase):
    def test_round_trip_stays_close(self):
        image = gradient(64)
        for fmt, channels in (("DXT1", 3), ("DXT5", 4)):
            decoded = dds.decode(dds.encode(image, fmt), 64, 64, fmt)
            error = np.abs(decoded[..., :channels] - image[..., :channels]).max()
            self.assertLess(error, 12, fmt)

    def test_flat_and_two_colour_blocks_are_exact(self):
        image = np.zeros((8, 8, 4), np.uint8)
        image[:, :4] = (255, 0, 0, 255)
        image[:, 4:] = (0, 0, 255, 0)
        image[4:, 4:] = (0, 255, 0, 128)
        decoded = dds.decode(dds.encode(image, "DXT5"), 8, 8, "DXT5")
        np.testing.assert_array_equal(decoded, image.astype(np.float32))

    def test_header_and_full_mip_chain(self):
        for fmt, width, height in (("DXT1", 64, 32), ("DXT5", 16, 64)):
            data = dds.encode(np.zeros((height, width, 4), np.uint8), fmt)
            self.assertEqual(data[:4], b"DDS ")
            size, _, h, w, _, _, levels = struct.unpack("<7I", data[4:32])
            self.assertEqual((size, h, w), (124, height, width))
            self.assertEqual(levels, int(np.log2(max(width, height))) + 1)
            self.assertEqual(data[84:88], fmt.encode())
            chain = sum(dds.level_size(max(width >> i, 1), max(height >> i, 1), fmt) for i in range(levels))
            self.assertEqual(len(data), 128 + chain)


if __name__ == "__main__":
    unittest.main()
