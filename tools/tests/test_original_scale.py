"""The original-scale pack of the load benchmarks: its cameras, turned copies of the forest's
named paths, each go by a name of their own (a copy keeping its source's name would be refused
as a second object of that name)."""

import unittest

from scenepack import descriptions, scene


class OriginalScaleCamerasTest(unittest.TestCase):
    def test_every_camera_claims_its_own_name(self):
        description = descriptions.original_scale(descriptions.ORIGINAL_SCALE_BASE)
        interpreter = scene.Interpreter(description)
        for g, group in enumerate(description.camera_groups):
            for c, path in enumerate(group):
                interpreter._camera("Camera_%02d_%02d" % (g + 1, c + 1), path)
        names = [record.object.name for record in interpreter.builder.scene.camera]
        self.assertEqual(39, len(set(names)))
        self.assertIn("Camera_08_04", names)


if __name__ == "__main__":
    unittest.main()
