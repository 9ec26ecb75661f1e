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

    def test_alpha_tested_levels_keep_the_cover_of_the_full_image(self):
        rng = np.random.default_rng(5)
        y, x = np.mgrid[0:64, 0:64]
        image = np.zeros((64, 64, 4), np.uint8)
        for cx, cy, r in zip(rng.uniform(0, 64, 60), rng.uniform(0, 64, 60), rng.uniform(1.0, 3.0, 60)):
            image[..., 3][(x - cx) ** 2 + (y - cy) ** 2 < r * r] = 255  # small leaves
        for ref in (25, 76, 127):
            cover = lambda level: float((level[..., 3] >= ref).mean())
            top = cover(image)
            kept, plain = dds.mip_chain(image, ref), dds.mip_chain(image)
            for level in kept[1:4]:
                self.assertAlmostEqual(top, cover(level), delta=0.06, msg=ref)
            # The plain average thins the cover out (or fills it in) as the levels shrink.
            self.assertGreater(max(abs(top - cover(level)) for level in plain[2:5]), 0.1, ref)
            np.testing.assert_array_equal(kept[0], image)
            np.testing.assert_array_equal(kept[3][..., :3], plain[3][..., :3])


if __name__ == "__main__":
    unittest.main()
