"""Poisson-disc sampling and the clearance of paths, on their own: the spacings and clearances a
forest relies on hold for any paths handed in."""

import unittest

import numpy as np

from scenepack.forest import placement


def segment_distance(points, a, b):
    """Exact distance from points (n, 2) to the segment a-b."""
    a, b = np.asarray(a, np.float64), np.asarray(b, np.float64)
    t = np.clip(((points - a) @ (b - a)) / max((b - a) @ (b - a), 1e-12), 0, 1)
    return np.linalg.norm(points - (a + t[:, None] * (b - a)), axis=1)


class PoissonDiscTest(unittest.TestCase):
    def test_no_two_points_closer_than_the_larger_spacing(self):
        # (spacing at a point, candidates): one spacing, and one that changes across the area.
        cases = [(lambda x, y: np.full(np.shape(x), 1.5), 4000),
                 (lambda x, y: np.where(x < 0, 1.5, 4.0), 6000)]
        for spacing, candidates in cases:
            points = placement.poisson_disc(np.random.default_rng(1), (-20, -20, 20, 20), spacing,
                                            candidates=candidates)
            self.assertGreater(len(points), 50)
            d = np.linalg.norm(points[:, None, :2] - points[None, :, :2], axis=-1)
            wanted = np.maximum(points[:, None, 2], points[None, :, 2])
            np.fill_diagonal(d, np.inf)
            self.assertTrue((d >= wanted - 1e-9).all())

    def test_points_already_standing_are_kept_apart_from(self):
        existing = [(0.0, 0.0, 5.0)]
        points = placement.poisson_disc(np.random.default_rng(2), (-10, -10, 10, 10),
                                        lambda x, y: np.full(np.shape(x), 1.0), candidates=3000, existing=existing)
        self.assertGreater(np.hypot(points[:, 0], points[:, 1]).min(), 5.0)

    def test_the_same_seed_places_the_same_points(self):
        make = lambda: placement.poisson_disc(np.random.default_rng(3), (0, 0, 30, 30),
                                              lambda x, y: np.full(np.shape(x), 2.0), candidates=2000)
        np.testing.assert_array_equal(make(), make())


class PathClearanceTest(unittest.TestCase):
    def test_kept_points_stand_clear_of_every_path(self):
        rng = np.random.default_rng(4)
        points = rng.uniform(-30, 30, (5000, 2))
        paths = [np.array([(-30.0, -5.0), (0.0, 3.0), (30.0, -2.0)]), np.array([(5.0, -30.0), (7.0, 30.0)])]
        for clearance in (1.0, 3.5):
            keep = placement.clear_of_paths(points, paths, clearance)
            exact = np.min([segment_distance(points, a, b) for p in paths for a, b in zip(p[:-1], p[1:])], axis=0)
            self.assertTrue((exact[keep] >= clearance).all(), clearance)
            # Nothing well clear of the paths is thrown away.
            self.assertTrue(keep[exact >= clearance + 0.5].all(), clearance)

    def test_without_paths_everything_is_clear(self):
        self.assertTrue(placement.clear_of_paths(np.zeros((3, 2)), [], 2.0).all())

    def test_clearance_may_differ_per_point(self):
        points = np.array([(0.0, 2.0), (0.0, 2.0)])
        keep = placement.clear_of_paths(points, [np.array([(-5.0, 0.0), (5.0, 0.0)])], np.array([1.0, 3.0]))
        self.assertEqual([True, False], keep.tolist())


if __name__ == "__main__":
    unittest.main()
