"""The product's forest: grown trees, clustered understory, a pond in a valley, a baked ground
light map, and a dusk sky of its own pack.

A `Forest` is a scene description (scene.Description) with the forest's own ground plan; its
interpreter (builder.py) keeps the scene interpreter's cameras, sun rays and special nodes and
plants the forest around them. `Sky` describes the "Skybox.sss" pack.
"""

from dataclasses import dataclass, field
from typing import ClassVar

from ..scene import Description
from .builder import ForestInterpreter
from .sky import Sky
from .terrain import Valley

__all__ = ["DUSK_SUN", "Forest", "ForestInterpreter", "Sky", "Valley"]

# Toward the sun, low in the east-south-east: long shadows, a warm horizon, and a direction the
# glare's full arc holds, so that a camera looking at the sun shows the whole glare.
DUSK_SUN = (0.78, -0.55, 0.30)

VARIANTS = {"Oak": 4, "Birch": 4, "Pine": 4, "Spruce": 4, "Snag": 2, "Stump": 2, "Log": 3, "Bush": 3,
            "Shrub": 2, "Fern": 2, "Mushroom": 2}


@dataclass
class Forest(Description):
    valley: Valley = Valley(x=14.0, y=-18.0, length=24.0, width=13.0, angle=0.5, depth=2.6, water=1.0)
    glades: list = field(default_factory=lambda: [(-3.0, 3.0, 13.0), (-32.0, 36.0, 10.0), (40.0, 22.0, 9.0)])
    trails: list = field(default_factory=lambda: [[(-79, -12), (-48, 2), (-20, 8), (-3, 3), (18, 16), (46, 26),
                                                   (79, 30)]])
    variants: dict = field(default_factory=lambda: dict(VARIANTS))
    interpreter: ClassVar = ForestInterpreter
