"""The packs the build makes: the product's forest and the small packs of the tests.

To grow the forest, add Props rows (kinds from assets.KINDS; a new kind is one entry there) or
camera paths. Every row draws from a random source of its own, so a row added at the end leaves
the earlier ones where they stood.
"""

from dataclasses import replace

import numpy as np

from . import cameras, forest
from .scene import CameraPath, Description, Ground, LocalLight, Props, turned, with_counts

FOREST = Description(
    seed=2026,
    texture_size=256,
    ground=Ground(size=160.0, cells=128, relief=3.0),
    props=[
        Props("Oak", 14, variants=2, casts_shadow=True),
        Props("Pine", 10, variants=2, area=(-70, 10, 70, 70), casts_shadow=True, group="Pines_North"),
        Props("Fern", 24, variants=2, area=(-30, -30, 30, 30), group="Ferns_Glade", children_first=True),
        Props("Grass", 30, area=(-40, -40, 40, 40), scale=(0.7, 1.4)),
        Props("Rock", 8, variants=2, scale=(0.6, 1.6)),
        Props("Pond", 1, area=(12, -20, 16, -16), scale=(1.0, 1.0)),
    ],
    camera_groups=cameras.forest_camera_groups(),
    rays=8,
    occluder=(0.0, 65.0, 0.0),
    panorama=True,
)

# Every feature of the pack at the smallest sizes: all four vertex formats, every map kind and
# combination, a group whose children come first, two camera groups.
TEST_SCENE = Description(
    seed=7,
    texture_size=32,
    ground=Ground(size=40.0, cells=8, relief=1.0),
    props=[
        Props("Oak", 2, area=(-15, -15, 15, 15), casts_shadow=True),
        Props("Pine", 2, area=(-15, -15, 15, 15), group="Pines", children_first=True),
        Props("Fern", 3, variants=2, area=(-10, -10, 10, 10), group="Ferns"),
        Props("Grass", 2, area=(-10, -10, 10, 10)),
        Props("Rock", 2, area=(-15, -15, 15, 15)),
        Props("Pond", 1, area=(5, 5, 6, 6), scale=(1.0, 1.0)),
        # Animated props: keys in the 33 and 34 ms steps of thirty a second, and in 40 ms steps.
        Props("Fern", 1, area=(-8, 8, -6, 10), key_step=33),
        Props("Grass", 1, area=(6, -10, 8, -8), key_step=40),
    ],
    camera_groups=[[CameraPath([(-15, -15), (0, -10), (10, 0)])],
                   [CameraPath([(10, 10), (0, 0)], fov=57.37), CameraPath([(-5, 10), (5, 12)])]],
    rays=2,
    occluder=(0.0, 18.0, 0.0),
    panorama=True,
    # Every light type and a name with a blank and a dot; billboards of the other two turns.
    lights=[LocalLight("Lamp Post.01", (4, -4, 3), (1.0, 0.8, 0.5, 1.0), 12.0, (1.0, 0.05, 0.01)),
            LocalLight("Glade_Spot", (-4, 4, 6), (0.6, 0.9, 1.0, 1.0), 20.0, (0.5, 0.02, 0.0), (1.0, 0.4, 0.9))],
    billboards=[("bb2_Glow_01", -6, 6, 2), ("bb3Leaf_01", 6, -6, 2)],
)

# The cases of the camera registration and the fireflies: a name that does not match, a group
# gap (no group 2), group 0, one key, a path standing still, field-of-view metadata, two dummies.
_LOOK = (0.0, 0.0, 1.0)
CAMERA_CASES = Description(
    seed=11,
    texture_size=32,
    ground=Ground(size=30.0, cells=4, relief=0.5),
    props=[],
    camera_groups=[[
        CameraPath([(-8, -8), (-6, -8)], target=_LOOK, name="Camera_01_01"),
        CameraPath([(-8, 8), (-8, 6)], target=_LOOK, name="Camera_3_1"),
        CameraPath([(8, 8), (6, 8)], target=_LOOK, name="Camera_00_01"),
        CameraPath([(8, -8), (8, -6)], target=_LOOK, name="Camera_Extra"),
        CameraPath([(5, 0), (5, 0)], target=_LOOK, keys=1, name="Camera_03_02"),
        CameraPath([(0, 5), (0, 5)], target=_LOOK, name="Camera_03_03"),
        CameraPath([(-5, 0), (-5, 2)], target=_LOOK, name="Camera_04_01",
                   metadata={"camera_fov_start": 0.5, "camera_fov_end": 1.0}),
    ]],
    fireflies=((0.0, 0.0, 2.0), (6.0, 0.0, 2.0)),
)

# Image sides near those of the product's original pack (about 240 MB of images): the large
# sides go to the opaque DXT1 images, the original's few DXT5 images are small.
ORIGINAL_IMAGE_SIDES = {
    "DXT1": ([4096, 2048, 1024, 2048, 512, 1024, 4096, 2048, 512, 1024, 2048, 512, 1024, 512, 2048]
             + [4096, 2048, 1024, 512, 1024, 2048, 512, 1024, 512]) * 4,
    "DXT5": [512, 512, 256, 1024] * 20,
}


def original_scale(description):
    """A pack of the product's original size for load benchmarks: about 150 images of the
    original's sides, 16 ground tiles of 65,025 vertices, three times the props and 39 cameras."""
    paths = [path for group in description.camera_groups for path in group]
    paths = (paths * 5)[:5]  # five paths a group, each group turned an eighth further
    # The copies go by their new places' names, not by those of the paths they were turned from.
    groups = [[turned(replace(path, name=None), g * np.pi / 4, 0.9 + 0.05 * c) for c, path in enumerate(paths)]
              for g in range(8)]
    groups[-1] = groups[-1][:4]  # 39 cameras, as the original has
    return with_counts(description, 3.0, variants=15, ground=replace(description.ground, cells=254, tiles=4),
                       texture_sizes=ORIGINAL_IMAGE_SIDES, camera_groups=groups)


# The product's pack: the forest grown around the cameras of the layout above (tools/scenepack/forest),
# and its dusk sky. The sparse layout stays the base of the original-scale pack of the load benchmarks.
GROWN_FOREST = forest.Forest(
    seed=2026,
    texture_size=1024,
    ground=Ground(size=160.0, cells=192, relief=4.0),
    props=[],
    camera_groups=FOREST.camera_groups,
    rays=24,
    occluder=FOREST.occluder,
    sun=forest.DUSK_SUN,
)
SKYBOX = forest.Sky(sun=forest.DUSK_SUN)
ORIGINAL_SCALE_BASE = FOREST

PACKS = {"forest": GROWN_FOREST, "test": TEST_SCENE, "skybox": SKYBOX, "cameras": CAMERA_CASES}
