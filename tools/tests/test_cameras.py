"""The forest's cameras as the pack builder writes their keys: the 39 names of the control file,
paths as long as each camera's speed carries it in one shot, two groups a place, every key inside
the ground, above it and clear of trunks and rocks, and the view on the place all shot long."""

import unittest

import numpy as np

from scenepack import cameras, descriptions, scene

FOREST = descriptions.FOREST
OBSTACLES = ("Oak", "Pine", "Rock")


def forest_keys():
    """Camera name -> its key matrices (n, 4, 4), written by the forest's interpreter."""
    interpreter = scene.Interpreter(FOREST)
    for g, group in enumerate(FOREST.camera_groups):
        for c, path in enumerate(group):
            interpreter._camera("Camera_%02d_%02d" % (g + 1, c + 1), path)
    return interpreter, {record.object.name: np.array([np.reshape(k.matrix.values, (4, 4))
                                                       for k in record.object.matrixFrame])
                         for record in interpreter.builder.scene.camera}


def obstacles():
    """(x, y) of every trunk and rock, as the interpreter places its rows."""
    points = [scene._positions(props, np.random.default_rng([FOREST.seed, row]))
              for row, props in enumerate(FOREST.props) if props.kind in OBSTACLES]
    return np.concatenate(points)


class ForestCamerasTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.interpreter, cls.keys = forest_keys()
        cls.speeds = cameras.control_values("CameraSelector.Speeds.")

    def test_names_are_the_control_files(self):
        names = [n for group in cameras.camera_names() for n in group]
        self.assertEqual(39, len(names))
        self.assertEqual([5, 6, 6, 6, 4, 4, 4, 4], [len(g) for g in cameras.camera_names()])
        self.assertNotIn("Camera_01_04", names)
        self.assertEqual(sorted(names), sorted(self.speeds))
        self.assertEqual(set(names), set(self.keys))

    def test_paths_last_one_shot_at_their_speed(self):
        for name, matrices in self.keys.items():
            speed = self.speeds[name]
            self.assertEqual(1000, len(matrices), name)
            eyes = matrices[:, 3, :3]
            length = np.linalg.norm(np.diff(eyes, axis=0), axis=1).sum()
            self.assertAlmostEqual(1.0, length / (speed * cameras.SHOT_SECONDS), delta=0.1, msg=name)

    def test_keys_stand_inside_above_the_ground_and_clear_of_trunks(self):
        half = FOREST.ground.size / 2
        trunks = obstacles()
        for name, matrices in self.keys.items():
            eyes = matrices[:, 3, :3]
            self.assertLess(np.abs(eyes[:, :2]).max(), half - 10, name)
            above = eyes[:, 2] - self.interpreter.height(eyes[:, 0], eyes[:, 1])
            self.assertGreaterEqual(above.min(), 1.0, name)
            clearance = np.linalg.norm(trunks[None] - eyes[:, None, :2], axis=2).min()
            self.assertGreater(clearance, 2.0, name)

    def test_two_groups_film_each_place_and_look_at_it_all_shot_long(self):
        for g, group in enumerate(FOREST.camera_groups):
            centre = np.asarray(cameras.PLACES[g % 4]["centre"])
            for path in group:
                matrices = self.keys[path.name]
                eyes, forward = matrices[:, 3, :2], -matrices[:, 2, :2]
                to_place = centre - eyes
                cosine = (forward * to_place).sum(1) / np.linalg.norm(forward, axis=1) / np.linalg.norm(to_place, axis=1)
                self.assertGreater(cosine.min(), 0.98, path.name)
                self.assertLess(np.linalg.norm(to_place, axis=1).max(), 25)


if __name__ == "__main__":
    unittest.main()


class FireflyGladeTest(unittest.TestCase):
    def test_the_swarms_box_floats_over_the_glade_the_first_groups_film(self):
        (x, y, lift), = FOREST.fireflies
        size = {axis: cameras.control_values("Fireflies.Dummy_Firefly01.Size.")[axis] for axis in "xyz"}
        height = scene.height_function(FOREST.ground, FOREST.seed)
        gx, gy = np.meshgrid(np.linspace(x - size["x"] / 2, x + size["x"] / 2, 9),
                             np.linspace(y - size["y"] / 2, y + size["y"] / 2, 13))
        bottom = float(height(x, y)) + lift - size["z"] / 2
        self.assertGreater(bottom - height(gx, gy).max(), 0.3)
        for g in (0, 4):  # the glade's two groups
            self.assertLess(np.hypot(*(np.asarray(cameras.PLACES[g % 4]["centre"]) - (x, y))), 2.0)
