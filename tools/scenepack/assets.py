"""The forest's catalogue: for each kind of prop, its images, its material and its meshes.

A kind is one entry of KINDS: a function that makes the kind's material (once per pack and
variant) and one that makes an instance's meshes. Scenes name kinds; they never build images or
materials themselves.
"""

from dataclasses import dataclass, field

import numpy as np

from . import dds, images, mesh
from .pack import CLAMP_UV, Map

# Colours of the motifs, dark and light ends of their noise.
BARK = ((45, 32, 22), (110, 85, 60))
LEAVES = ((25, 60, 20), (90, 150, 50))
NEEDLES = ((15, 45, 25), (50, 100, 50))
FERN = ((30, 80, 25), (110, 170, 60))
GRASS = ((50, 90, 30), (140, 180, 70))
ROCK = ((80, 80, 75), (160, 155, 145))
SOIL = ((60, 45, 30), (120, 95, 60))
MOSS = ((40, 70, 25), (100, 130, 50))
WATER = ((20, 40, 50), (60, 90, 100))
SKY = ((120, 150, 170), (200, 215, 225))


@dataclass
class Catalogue:
    """What one pack's kinds share: the builder, the random source, the texture side, the shared
    light maps and the materials made so far."""

    builder: object
    rng: np.random.Generator
    texture_size: int
    ground_light: object = None  # callable (u, v) -> shadow amount, set by the scene's ground
    sun: tuple = None  # direction toward the sun, from the description
    sides: dict = field(default_factory=dict)  # format -> iterator of sides for new images (scale option)
    materials: dict = field(default_factory=dict)
    _encoded: dict = field(default_factory=dict)

    def image(self, name, fmt, make, size=None):
        """The pack's image of that name, made by make(size, rng) on first use; equal motifs and
        sizes share their bytes (the scale option repeats motifs under many names)."""
        if self.builder.has_image(name):
            return name
        size = size or next(self.sides.get(fmt, iter(())), self.texture_size)
        key = (make, size, fmt)
        if key not in self._encoded:
            rgba = make(size, self.rng)
            data = images.png(rgba) if fmt == "PNG" else dds.encode(rgba, fmt)
            self._encoded[key] = (data, rgba.shape[1], rgba.shape[0])
        return self.builder.raw_image(name, *self._encoded[key])

    def material(self, kind, variant):
        """The material of a kind's variant, made on first use."""
        name = "%s_%02d" % (kind, variant + 1)
        if name not in self.materials:
            self.materials[name] = KINDS[kind].material(self, name)
        return self.materials[name]


# Motifs: (size, rng) -> rgba -----------------------------------------------------------------------


def _bark(size, rng):
    return images.tinted(size, rng, *BARK, octaves=5)


def _leaves(size, rng):
    return images.tinted(size, rng, *LEAVES, alpha=images.leaf_mask(size, rng, 60))


def _needles(size, rng):
    return images.tinted(size, rng, *NEEDLES, alpha=images.blade_mask(size, rng, 80))


def _fern(size, rng):
    return images.tinted(size, rng, *FERN, alpha=images.frond_mask(size))


def _grass(size, rng):
    return images.tinted(size, rng, *GRASS, alpha=images.blade_mask(size, rng, 40))


def _rock(size, rng):
    return images.tinted(size, rng, *ROCK, octaves=6)


def _ripples(size, rng):
    return images.normal_map(images.noise(size, rng, 5), strength=2.0)


def _rock_normals(size, rng):
    return images.normal_map(images.noise(size, rng, octaves=6))


def _soil(size, rng):
    return images.tinted(size, rng, *SOIL, octaves=6)


def _moss(size, rng):
    return images.tinted(size, rng, *MOSS, octaves=5)


def water(size, rng):
    return images.tinted(size, rng, *WATER)


def water_reflection(size, rng):
    return images.tinted(size, rng, (0, 0, 0), (255, 255, 255), alpha=images.noise(size, rng, 3))


def _sky(size, rng):
    return images.tinted(size, rng, *SKY, octaves=3)


def _object_light(size, rng):
    """Light map of props: brighter toward the top of the unit square (the sky side)."""
    return images.light_map(size, (0, 0, 1), lambda u, v: 0.6 * v)


def _ray(size, rng):
    return images.sun_ray(size // 2, size)


# Kinds -------------------------------------------------------------------------------------------


@dataclass
class Kind:
    material: object  # (catalogue, material name) -> the name, or names, handed to meshes
    meshes: object  # (catalogue, what material gave, rng) -> [(Mesh, material name, FVF)]


def _lit(cat, name, colour_kind, motif, fmt, alpha_ref=127, mix=False, extra=()):
    """A material of a colour map on set 0 and the props' light map on set 1."""
    colour = cat.image(name + ".dds", fmt, motif)
    light = cat.image("Props_Light.dds", "DXT1", _object_light)
    maps = [Map(colour_kind, colour, 0), Map("Light", light, 1)] + list(extra)
    return cat.builder.material(name, maps, alpha_ref=alpha_ref, mix_metadata=mix)


def _ground_material(cat, name):
    soil = cat.image(name + "_Soil.dds", "DXT1", _soil)
    moss = cat.image(name + "_Moss.dds", "DXT1", _moss)
    light = cat.image(name + "_Light.dds", "DXT1",
                      lambda size, rng: images.light_map(size, cat.sun, cat.ground_light), size=cat.texture_size * 2)
    return cat.builder.material(name, [Map("Diffuse", soil, 0), Map("Light", light, 1), Map("Diffuse2", moss, 2)],
                                alpha_ref=0, two_sided=False, mix_metadata=True)


def _tree_materials(cat, name, motif):
    bark = _lit(cat, name + "_Bark", "Diffuse", _bark, "DXT1", mix=True)
    crown = _lit(cat, name + "_Crown", "DiffuseAlpha", motif, "DXT5", mix=True)
    return bark, crown


def _broadleaf_meshes(cat, materials, rng):
    bark, crown = materials
    height = rng.uniform(6, 9)
    trunk = mesh.lathe([(0.35, 0), (0.28, height * 0.5), (0.12, height)], 10, v_repeat=3)
    cards = [mesh.crossed_quads(4.5, 3.5, 3).transformed(_lift(height * f))
             for f in (0.45, 0.65, 0.8)]
    return [(trunk, bark, 0x212), (mesh.merge(cards), crown, 0x212)]


def _pine_meshes(cat, materials, rng):
    bark, crown = materials
    height = rng.uniform(8, 12)
    trunk = mesh.lathe([(0.3, 0), (0.08, height)], 8, v_repeat=4)
    tiers = [mesh.crossed_quads(4.0 * (1 - f), 2.5, 2).transformed(_lift(height * (0.25 + 0.7 * f)))
             for f in np.linspace(0, 0.85, 5)]
    return [(trunk, bark, 0x212), (mesh.merge(tiers), crown, 0x212)]


def _lift(z):
    m = np.eye(4)
    m[3, 2] = z
    return m


def _fern_meshes(cat, material, rng):
    shape = mesh.fern(rng.uniform(0.8, 1.4), 7, rng)
    tint = rng.uniform(0.75, 1.0, (shape.vertex_count, 1))
    shape.colours = np.clip(np.concatenate([tint * 255, tint * 255, tint * 230, np.full_like(tint, 255)], 1),
                            0, 255).astype(np.uint8)
    return [(shape, material, 0x252)]


def _grass_meshes(cat, material, rng):
    return [(mesh.crossed_quads(rng.uniform(0.8, 1.2), rng.uniform(0.4, 0.7), 3), material, 0x112)]


def _rock_material(cat, name):
    normals = cat.image(name + "_Normal.dds", "DXT1", _rock_normals)
    return _lit(cat, name, "Diffuse", _rock, "DXT1", alpha_ref=0, extra=[Map("Bump", normals, 0)])


def _rock_meshes(cat, material, rng):
    return [(mesh.rock(rng.uniform(0.6, 1.8), rng), material, 0x212)]


def _water_material(cat, name):
    """Water with ripples and a reflection mask under the props' light: the scene's bump effect
    with a diffuse mix."""
    colour = cat.image(name + ".dds", "DXT1", water)
    ripples = cat.image(name + "_Ripples.dds", "DXT1", _ripples)
    reflection = cat.image(name + "_Env.dds", "DXT5", water_reflection)
    light = cat.image("Props_Light.dds", "DXT1", _object_light)
    return cat.builder.material(name, [Map("Diffuse", colour, 0), Map("Light", light, 1), Map("Bump", ripples, 0),
                                       Map("EnvAlpha", reflection, 0)], alpha_ref=0, two_sided=False, mix_metadata=True)


def _water_meshes(cat, material, rng):
    return [(mesh.quad(rng.uniform(6, 10), rng.uniform(4, 7), axis="z"), material, 0x212)]


def _ray_material(cat, name):
    # The sun-ray billboards keep the material and image names of the product pack; the sun-ray
    # effect takes the alpha of its one diffuse map.
    ray = cat.image("Ray_new_01.png", "PNG", _ray)
    return cat.builder.material("Ray 02", [Map("Diffuse", ray, 0)], alpha_ref=0, diffuse_alpha=0.0)


def _ray_meshes(cat, material, rng):
    return [(mesh.quad(1.5, rng.uniform(12, 18)), material, 0x112)]


def _panorama_material(cat, name):
    sky = cat.image("Panorama_01_01.dds", "DXT1", _sky)
    return cat.builder.material(name, [Map("Diffuse", sky, 0, CLAMP_UV)], alpha_ref=0)


def _panorama_meshes(cat, material, rng):
    band = mesh.lathe([(180, -5), (180, 60)], 24)
    band.normals *= -1  # seen from inside
    return [(band, material, 0x112)]


def _occluder_material(cat, name):
    return cat.builder.material(name, [Map("Diffuse", cat.image(name + ".dds", "DXT1", _rock), 0)], alpha_ref=0)


def _occluder_meshes(cat, material, rng):
    return [(mesh.quad(30, 12, axis="z"), material, 0x112)]


KINDS = {
    "Ground": Kind(_ground_material, None),  # meshes come from the scene's ground
    "Oak": Kind(lambda cat, name: _tree_materials(cat, name, _leaves), _broadleaf_meshes),
    "Pine": Kind(lambda cat, name: _tree_materials(cat, name, _needles), _pine_meshes),
    "Fern": Kind(lambda cat, name: _lit(cat, name, "DiffuseAlpha", _fern, "DXT5", alpha_ref=76), _fern_meshes),
    "Grass": Kind(lambda cat, name: cat.builder.material(
        name, [Map("DiffuseAlpha", cat.image(name + ".dds", "DXT5", _grass), 0)], alpha_ref=25), _grass_meshes),
    "Rock": Kind(_rock_material, _rock_meshes),
    "Pond": Kind(_water_material, _water_meshes),
    "Ray": Kind(_ray_material, _ray_meshes),
    "Panorama": Kind(_panorama_material, _panorama_meshes),
    "Occluder": Kind(_occluder_material, _occluder_meshes),
}
