"""The grown forest's interpreter: the scene interpreter's cameras, sun rays and special nodes,
around a forest planned by layout.py on the terrain of terrain.py, with grown trees, the
understory in clusters, the baked ground light and the tree line on the horizon.

Objects: trees "Oak_NN", "Birch_NN", "Pine_NN", "Spruce_NN", "Snag_NN", each a variant's meshes
placed once; single props ("Boulder_NN", "Stump_NN", "Log_NN", "Bush_NN", "Shrub_NN"); clusters
of small plants gathered by ground cell ("Fern_NN", "Grass_NN", "Moss_NN", "Mushroom_NN",
"Stones_NN"). Materials are named per variant ("Oak_03_Bark"); images are shared by species.
"""

import zlib
from collections import Counter, defaultdict

import numpy as np

from .. import assets, dds, mesh
from ..mesh import merge
from ..pack import CLAMP_UV, Map, look_at, placement, translation
from ..scene import Interpreter
from . import layout, lightmap, plants, textures, trees
from .fields import Waves, smoothstep
from .placement import distance_to_paths, nearest_distance
from .terrain import Terrain

CAMERA_PATH_SAMPLES = 400  # points per camera path handed to the placement as a polyline
CLUSTER_CELL = 20.0  # metres: small plants of one kind in one cell make one object
BARK = {"Oak": "oak", "Birch": "birch", "Pine": "pine", "Spruce": "spruce", "Snag": "dead"}
FOLIAGE = {"Oak": ("Leaves", "oak"), "Birch": ("Leaves", "birch"), "Pine": ("Needles", "pine"),
           "Spruce": ("Needles", "spruce"), "Bush": ("Leaves", "bush"), "Shrub": ("Leaves", "shrub")}
LEAF_FALL_AREAS = 6  # oak crowns that shed leaves, besides the glade's own area
CROWN_DENSITY = {"leaves": 0.7, "needles": 0.7, None: 0.25}  # share of the sun a crown holds back


def variant_seed(kind, variant):
    """A variant's own seed: the same tree whatever else the pack holds."""
    return zlib.crc32(("%s-%d" % (kind, variant)).encode())


class ForestInterpreter(Interpreter):
    def __init__(self, description):
        super().__init__(description)
        d = description
        self.terrain = Terrain(np.random.default_rng([d.seed, 1]), d.ground.relief, d.valley)
        self.height = self.terrain.height
        self._models = {}
        self._names = Counter()
        self.census = Counter()

    # The whole pack ----------------------------------------------------------------------------

    def build(self):
        d = self.d
        keep_clear = self.camera_polylines() + [np.asarray(t, np.float64) for t in d.trails] + self._occluder_line()
        half = d.ground.size / 2 - 1.0
        plan = layout.plan(np.random.default_rng([d.seed, 2]), self.terrain, (-half, -half, half, half), d.glades,
                           keep_clear, d.variants)
        self._ground(plan, keep_clear)
        for planted in plan.trees:
            self._tree(planted)
        self._leaf_falls(plan)
        self._understory(plan.understory)
        self._pond()
        self._tree_line()
        self._specials()
        sun = np.asarray(d.sun) * 100.0
        self.builder.directional_light("Sun", look_at(sun, (0, 0, 0)), (1.0, 0.6307, 0.099, 0))
        for g, group in enumerate(d.camera_groups):
            for c, path in enumerate(group):
                self._camera("Camera_%02d_%02d" % (g + 1, c + 1), path)
        self.builder.environment((1, 1, 1, 0))
        self.builder.metadata({"generator": "tools/build_pack.py", "seed": d.seed,
                               "census": dict(sorted(self.census.items()))})
        return self.builder

    def camera_polylines(self):
        """Every camera's path in the ground plane, as the cameras' keys follow it."""
        lines = []
        for group in self.d.camera_groups:
            for path in group:
                points = np.asarray(path.waypoints, np.float64)
                lines.append(np.array([self._on_path(points, s, 0.0)[:2]
                                       for s in np.linspace(0, 1, CAMERA_PATH_SAMPLES)]))
        return lines

    def _occluder_line(self):
        if not self.d.occluder:
            return []
        x, y, angle = self.d.occluder
        c, s = np.cos(angle), np.sin(angle)
        return [np.array([(x - 15 * c, y - 15 * s), (x + 15 * c, y + 15 * s)])]

    def _name(self, kind):
        self._names[kind] += 1
        return "%s_%02d" % (kind, self._names[kind])

    # Images and materials ----------------------------------------------------------------------

    def _side(self, fraction):
        """An image side a fraction of the pack's texture side (small motifs)."""
        return max(self.d.texture_size // fraction, 8)

    def _image(self, name, fmt, make, size=None):
        return self.catalogue.image(name, fmt, lambda side, rng: make(side), size)

    def _cutout(self, name, make, alpha_ref, size=None):
        """A DXT5 image for alpha-tested cards, its mips keeping the full image's cover."""
        if not self.builder.has_image(name):
            self.builder.raw_image(name, *self._encoded(make(size or self.d.texture_size), "DXT5", alpha_ref))
        return name

    def _material(self, name, maps, **options):
        if name not in self.catalogue.materials:
            self.catalogue.materials[name] = self.builder.material(name, maps, **options)
        return name

    def _bark_maps(self, bark):
        colour = self._image("Bark_%s.dds" % bark.capitalize(), "DXT1", lambda s: textures.bark(bark, s))
        normals = self._image("Bark_%s_Normal.dds" % bark.capitalize(), "DXT1",
                              lambda s: textures.bark_normals(bark, s))
        gloss = self._image("Bark_%s_Gloss.dds" % bark.capitalize(), "DXT5", lambda s: textures.bark_gloss(bark, s))
        return colour, normals, gloss

    def _light(self, on_ground):
        """The light map a material takes: the ground's for what stands low on it, else the
        canopy's own."""
        if on_ground:
            return "Ground_Light.dds"
        return self._image("Canopy_Light.dds", "DXT1", textures.canopy_light, self._side(4))

    def _bark_material(self, name, bark, on_ground=False):
        colour, normals, gloss = self._bark_maps(bark)
        # The scene's bump effects with a diffuse mix take a gloss mask too.
        maps = [Map("Diffuse", colour, 0), Map("Light", self._light(on_ground), 1), Map("Bump", normals, 0),
                Map("EnvAlpha", gloss, 0)]
        return self._material(name, maps, mix_metadata=True)

    def _foliage_material(self, name, kind, on_ground=False):
        family, motif = FOLIAGE[kind]
        make = ((lambda s: textures.needle_atlas(motif, s)) if family == "Needles"
                else (lambda s: textures.leaf_atlas(motif, s)))
        atlas = self._cutout("%s_%s.dds" % (family, motif.capitalize()), make, 127)
        maps = [Map("DiffuseAlpha", atlas, 0), Map("Light", self._light(on_ground), 1)]
        return self._material(name, maps, alpha_ref=127, mix_metadata=True)

    def _plain_material(self, name, image, fmt, make, size=None, kind="Diffuse", bump=None, alpha_ref=0):
        """A colour map under the ground's light; `bump` the normal map's (name, make), at the
        colour map's size."""
        colour = self._image(image, fmt, make, size)
        maps = [Map(kind, colour, 0), Map("Light", "Ground_Light.dds", 1)]
        if bump:
            maps.append(Map("Bump", self._image(bump[0], "DXT1", bump[1], size), 0))
        return self._material(name, maps, alpha_ref=alpha_ref)

    # Ground ------------------------------------------------------------------------------------

    def _casters(self, plan):
        casters = []
        for p in plan.trees:
            model = self._model(p.kind, p.variant)
            species = trees.SPECIES[p.kind]
            h = model.height * p.scale
            casters.append(lightmap.Caster(
                p.x, p.y, h * (species.crown_base + 1) / 2, model.crown_radius * 0.7 * p.scale,
                h * (1 - species.crown_base) / 2, model.trunk_radius * p.scale, h, CROWN_DENSITY[species.foliage]))
        return casters

    def _ground(self, plan, keep_clear):
        g = self.d.ground
        light = lightmap.bake(self.d.texture_size, g.size, self.height, self._casters(plan), self.d.sun)
        self.builder.raw_image("Ground_Light.dds", *self._encoded(lightmap.image(light), "DXT1"))
        soil = self._image("Ground_Soil.dds", "DXT1", textures.soil)
        moss = self._image("Ground_Moss.dds", "DXT1", textures.moss)
        # No diffuse-mix metadata: it would move the ground from the multimaterial effect to a mix effect.
        material = self._material("Ground_01", [Map("Diffuse", soil, 0), Map("Light", "Ground_Light.dds", 1),
                                                Map("Diffuse2", moss, 2)],
                                  alpha_ref=0, two_sided=False)
        shape = mesh.heightfield(g.size, g.cells, self.height, g.tiling)
        shape.colours = np.full((shape.vertex_count, 4), 255, np.uint8)
        shape.colours[:, 0] = (255 * self._moss(shape.positions, plan, keep_clear, light)).astype(np.uint8)
        self.builder.geometry("Ground", [(shape, material, 0x352)])

    def _encoded(self, rgba, fmt, alpha_ref=None):
        return dds.encode(rgba, fmt, alpha_ref), rgba.shape[1], rgba.shape[0]

    def _moss(self, positions, plan, keep_clear, light):
        """How much moss (against bare soil and leaf litter) covers the ground at each vertex:
        most in the shade by the trunks and on the pond's wet shore, none on the trails."""
        xy = positions[:, :2].astype(np.float64)
        trunks = np.array([(t.x, t.y) for t in plan.trees]).reshape(-1, 2)
        by_trunk = 1 - smoothstep(0.8, 4.5, nearest_distance(xy, trunks))
        uv = lightmap.ground_uv(xy, self.d.ground.size)
        size = light.shape[0]
        texel = light[np.clip((uv[:, 1] * size).astype(int), 0, size - 1), np.clip((uv[:, 0] * size).astype(int), 0, size - 1)]
        shade = 1 - smoothstep(0.15, 0.4, texel)
        shore = 1 - smoothstep(0.45, 0.8, self.terrain.valley_distance(xy[:, 0], xy[:, 1]))
        patches = Waves(np.random.default_rng([self.d.seed, 4]), (6, 18), count=6)(xy[:, 0], xy[:, 1])
        moss = 0.15 + 0.45 * by_trunk + 0.3 * shade + 0.5 * (patches - 0.5) + 0.5 * shore
        trail = smoothstep(0.8, 2.2, distance_to_paths(xy, keep_clear))
        return np.clip(moss, 0, 1) * (0.25 + 0.75 * trail)

    # Trees and single props --------------------------------------------------------------------

    def _model(self, kind, variant):
        key = (kind, variant)
        if key not in self._models:
            seed = variant_seed(kind, variant)
            if kind == "Stump":
                self._models[key] = trees.stump(seed)
            elif kind == "Log":
                self._models[key] = trees.log(seed)
            else:
                self._models[key] = trees.grow(trees.SPECIES[kind], seed)
        return self._models[key]

    def _tree(self, p):
        model = self._model(p.kind, p.variant)
        prefix = "%s_%02d" % (p.kind, p.variant + 1)
        meshes = [(model.bark, self._bark_material(prefix + "_Bark", BARK[p.kind]), 0x212)]
        if model.foliage is not None:
            meshes.append((model.foliage, self._foliage_material(prefix + "_Leaves", p.kind), 0x212))
        self._place(p, meshes)
        self.census[p.kind] += 1

    def _place(self, p, meshes):
        self.builder.geometry(self._name(p.kind), meshes,
                              placement(p.x, p.y, float(self.height(p.x, p.y)), p.angle, p.scale))

    def _on_ground_light(self, shape, matrix):
        """The shape with its set 1 moved onto the ground's light map where it stands."""
        world = shape.transformed(matrix).positions
        lit = mesh.Mesh(shape.positions, shape.normals, shape.triangles, list(shape.uvs), shape.colours)
        lit.uvs[1] = lightmap.ground_uv(world, self.d.ground.size)
        return lit

    def _lying(self, p, half_length):
        """The matrix of a log: turned about Z, tilted along the slope so both ends rest on the
        ground."""
        c, s = np.cos(p.angle), np.sin(p.angle)
        reach = half_length * p.scale
        ends = [float(self.height(p.x + k * reach * c, p.y + k * reach * s)) for k in (-1, 1)]
        pitch = np.arctan2(ends[1] - ends[0], 2 * reach)
        tilt = np.eye(4)
        tilt[0, [0, 2]] = np.cos(pitch), np.sin(pitch)
        tilt[2, [0, 2]] = -np.sin(pitch), np.cos(pitch)
        # On the line through both ends: a log bridges a hollow and sinks a little into a hump.
        return tilt @ placement(p.x, p.y, sum(ends) / 2 - 0.05, p.angle, p.scale)

    def _single(self, p):
        """A prop that stands alone: its meshes lit by the ground's light map where it stands."""
        matrix = placement(p.x, p.y, float(self.height(p.x, p.y)), p.angle, p.scale)
        if p.kind == "Log":
            matrix = self._lying(p, self._model(p.kind, p.variant).crown_radius)
        if p.kind == "Boulder":
            rng = self._rng_at(p)
            meshes = [(plants.boulder(rng, rng.uniform(0.5, 1.4)), self._rock_material("Rock_Boulder"), 0x212)]
        elif p.kind in ("Stump", "Log"):
            model = self._model(p.kind, p.variant)
            meshes = [(model.bark, self._bark_material("%s_%02d" % (p.kind, p.variant + 1), "dead", True), 0x212)]
        else:  # Bush, Shrub
            model = self._model(p.kind, p.variant)
            prefix = "%s_%02d" % (p.kind, p.variant + 1)
            meshes = [(model.bark, self._bark_material(prefix + "_Bark", "oak", True), 0x212),
                      (model.foliage, self._foliage_material(prefix + "_Leaves", p.kind, True), 0x212)]
            if p.kind == "Shrub":
                meshes.append((self._berries(model, p.variant), self._berry_material(p.variant), 0x212))
        meshes = [(self._on_ground_light(shape, matrix), material, fvf) for shape, material, fvf in meshes]
        self.builder.geometry(self._name(p.kind), meshes, matrix)
        self.census[p.kind] += 1

    def _berries(self, model, variant):
        rng = np.random.default_rng(variant_seed("Berry", variant))
        bases = model.foliage.positions[::4]
        picks = bases[rng.choice(len(bases), min(len(bases), 18), replace=False)]
        berry = plants.berry(0.012)
        return merge([berry.transformed(placement(*(p + rng.normal(0, 0.03, 3)))) for p in picks])

    def _berry_material(self, variant):
        name = "Berry_%02d" % (variant + 1)
        return self._plain_material(name, name + ".dds", "DXT1", lambda s: textures.berry(s, variant), self._side(16),
                                    bump=("Berry_Normal.dds", textures.berry_normals))

    # Falling leaves ------------------------------------------------------------------------------

    def _leaf_falls(self, plan):
        """Fall areas in the crowns of the oaks nearest the middle ("Leaffall_Oak01" is the scene's
        own, at the glade), and three leaf templates, twigs of the oak atlas, below the ground where
        nobody sees them."""
        oaks = sorted((p for p in plan.trees if p.kind == "Oak"), key=lambda p: p.x * p.x + p.y * p.y)
        for i, p in enumerate(oaks[:LEAF_FALL_AREAS]):
            crown = float(self.height(p.x, p.y)) + self._model(p.kind, p.variant).height * p.scale * 0.7
            self.builder.node("Leaffall_Oak%02d" % (i + 2), placement(p.x, p.y, crown))
        atlas = self._cutout("Leaves_Oak.dds", lambda s: textures.leaf_atlas("oak", s), 127)
        material = self._material("Leaf_Oak", [Map("Diffuse", atlas, 0)], alpha_ref=127, two_sided=True)
        for c in range(3):
            leaf = mesh.quad(0.16, 0.16, axis="z")
            for uv in leaf.uvs:
                uv[:] = (uv + (c % 2, c // 2)) * 0.5  # one twig of the 2 x 2 atlas
            self.builder.geometry("Leaf_Oak%02d" % (c + 1), [(leaf, material, 0x112)], translation(0.0, 0.0, -20.0))

    # Clusters of small plants -------------------------------------------------------------------

    CLUSTERED = ("Fern", "Grass", "Moss", "Mushroom", "Stone")

    def _understory(self, planted):
        cells = defaultdict(list)
        for p in planted:
            if p.kind in self.CLUSTERED:
                cells[(p.kind, int(np.floor(p.x / CLUSTER_CELL)), int(np.floor(p.y / CLUSTER_CELL)))].append(p)
            else:
                self._single(p)
        for (kind, _, _), members in sorted(cells.items()):
            self._cluster(kind, members)
        # The fern clusters hang under this node, which the pack holds after them.
        self.builder.node("Understory")

    def _cluster(self, kind, members):
        """One object of the small plants of a kind in one cell, at their centre."""
        cx, cy = float(np.mean([p.x for p in members])), float(np.mean([p.y for p in members]))
        by_material = defaultdict(list)
        for p in members:
            shape, material, fvf = self._small(kind, p)
            if fvf != 0x112:
                shape.uvs[1] = lightmap.ground_uv(shape.positions, self.d.ground.size)
            by_material[(material, fvf)].append(shape.transformed(translation(-cx, -cy, 0.0)))
        meshes = [(merge(shapes), material, fvf) for (material, fvf), shapes in sorted(by_material.items())]
        self.census[kind] += len(members)
        self.builder.geometry(self._name("Stones" if kind == "Stone" else kind), meshes, translation(cx, cy, 0.0),
                              parent="Understory" if kind == "Fern" else None)

    def _rng_at(self, p):
        return np.random.default_rng([self.d.seed, 6, int(round(p.x * 100)) & 0xFFFFFFFF,
                                      int(round(p.y * 100)) & 0xFFFFFFFF])

    def _small(self, kind, p):
        """A small plant's mesh in world space, its material and vertex format."""
        rng = self._rng_at(p)
        at = placement(p.x, p.y, float(self.height(p.x, p.y)), p.angle, p.scale)
        if kind == "Fern":
            image = self._cutout("Fern_Frond.dds", textures.fern_frond, 76, self._side(2))
            # The waving-leaves effect takes a diffuse map (its alpha cuts the fronds out) and a light map.
            material = self._material("Fern_%02d" % (p.variant + 1),
                                      [Map("Diffuse", image, 0), Map("Light", "Ground_Light.dds", 1)], alpha_ref=76)
            return plants.fern(rng).transformed(at), material, 0x252
        if kind == "Grass":
            image = self._cutout("Grass_Tuft.dds", textures.grass_tuft, 25, self._side(2))
            material = self._material("Grass_01", [Map("DiffuseAlpha", image, 0)], alpha_ref=25)
            return plants.grass_tuft(rng).transformed(at), material, 0x112
        if kind == "Moss":  # lies on the slope
            material = self._plain_material("Moss_Patch", "Moss_Patch.dds", "DXT5", textures.moss_patch, self._side(2),
                                            kind="DiffuseAlpha", alpha_ref=127)
            return plants.ground_patch(p.x, p.y, 0.5 * p.scale + 0.3, self.height), material, 0x212
        if kind == "Mushroom":
            make = (textures.mushroom, textures.red_mushroom)[p.variant % 2]
            name = "Mushroom_%02d" % (p.variant + 1)
            material = self._plain_material(name, name + ".dds", "DXT1", make, self._side(4),
                                            bump=("Mushroom_Normal.dds", textures.mushroom_normals))
            return plants.mushroom(rng).transformed(at), material, 0x212
        shape = plants.boulder(rng, rng.uniform(0.08, 0.3), subdivisions=1)
        return shape.transformed(at), self._rock_material("Rock_Stones"), 0x212

    def _rock_material(self, name):
        return self._plain_material(name, "Rock.dds", "DXT1", textures.rock, bump=("Rock_Normal.dds", textures.rock_normals))

    # Water and horizon ---------------------------------------------------------------------------

    def _pond(self):
        v = self.terrain.valley
        shape = plants.water(v.length * 0.75, v.width * 0.75)
        matrix = placement(v.x, v.y, self.terrain.water_level, v.angle)
        self.builder.geometry("Pond_01", [(self._on_ground_light(shape, matrix), self._pond_material(), 0x212)], matrix)

    def _pond_material(self):
        """The water under the ground's light, with ripples and a reflection mask: the scene's
        bump effect with a diffuse mix."""
        water = self.catalogue.image("Pond_01.dds", "DXT1", assets.water)
        ripples = self._image("Pond_01_Ripples.dds", "DXT1", textures.water_ripples)
        reflection = self.catalogue.image("Pond_01_Env.dds", "DXT5", assets.water_reflection)
        maps = [Map("Diffuse", water, 0), Map("Light", "Ground_Light.dds", 1), Map("Bump", ripples, 0),
                Map("EnvAlpha", reflection, 0)]
        return self._material("Pond_01", maps, alpha_ref=0, two_sided=False, mix_metadata=True)

    def _tree_line(self):
        """Distant trees on a band around the whole scene, fogged into the sky's horizon."""
        image = self._cutout("Panorama_01_01.dds", textures.tree_line, 127, self.d.texture_size * 2)
        material = self._material("Panorama_01", [Map("DiffuseAlpha", image, 0, CLAMP_UV)], alpha_ref=127)
        band = mesh.lathe([(190.0, -10.0), (190.0, 34.0)], 48)
        band.normals *= -1  # seen from inside
        band.uvs[0][:, 1] = 1 - band.uvs[0][:, 1]
        self.builder.geometry("Panorama", [(band, material, 0x112)])
