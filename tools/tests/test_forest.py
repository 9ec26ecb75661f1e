"""The product's forest pack held to its budgets, read back from the pack the build made (the
content cache hands the same file to these tests): species and variants, trunk spacing, clear
camera paths above the ground, triangles in view, images and their mip chains, the ground's
shade, the sky; and the same bytes from two builds of one description."""

import functools
import unittest
from dataclasses import replace

import numpy as np

import Scene_pb2 as pb

import build_pack
from scenepack import dds, descriptions, scene
from scenepack.forest import checks, sky, trees
from scenepack.forest.placement import nearest_distance
from scenepack.scene import Ground

MB = 1 << 20
SPECIES = ("Oak", "Birch", "Pine", "Spruce")


@functools.lru_cache(maxsize=None)
def pack(name):
    data, _ = build_pack.built(name)
    message = pb.Scene()
    message.ParseFromString(data)
    return message, len(data)


def forest():
    return pack("forest")[0]


def image_rgba(message, name):
    data = next(i.data for i in message.textureImage if i.name == name)
    width, height, _, fmt, _ = checks.dds_levels(data)
    return dds.decode(data, width, height, fmt)


class ForestPackTest(unittest.TestCase):
    def test_size_and_counts_meet_the_budget(self):
        message, size = pack("forest")
        counts = checks.census(message)
        trees_planted = sum(counts.get(k, 0) for k in checks.TREE_KINDS)
        self.assertLessEqual(size, 150 * MB)
        self.assertGreaterEqual(trees_planted, 300)
        self.assertGreaterEqual(sum(counts.values()) - trees_planted, 2000)
        for kind in ("Fern", "Bush", "Grass", "Log", "Boulder", "Stone", "Mushroom", "Shrub", "Moss", "Stump", "Snag"):
            self.assertGreater(counts.get(kind, 0), 0, kind)
        # The census agrees with the trees the pack holds.
        _, names = checks.trunks(message)
        self.assertEqual(trees_planted, len(names))

    def test_every_species_stands_in_four_variants_or_more(self):
        message = forest()
        by_name = checks.objects(message)
        used = {}
        for name in checks.trunks(message)[1]:
            species = name.rsplit("_", 1)[0]
            bark = by_name[name].meshFrame[0].mesh[0].materialName
            used.setdefault(species, set()).add(bark)
        for species in SPECIES:
            self.assertGreaterEqual(len(used.get(species, ())), 4, species)
        self.assertGreaterEqual(len(used.get("Snag", ())), 1)

    def test_no_two_trunks_closer_than_one_and_a_half_metres(self):
        bases, _ = checks.trunks(forest())
        xy = bases[:, :2]
        nearest = [nearest_distance(xy[i:i + 1], np.delete(xy, i, 0))[0] for i in range(len(xy))]
        self.assertGreaterEqual(min(nearest), 1.5)

    def test_camera_keys_stand_clear_of_trunks_and_above_the_ground(self):
        message = forest()
        bases, _ = checks.trunks(message)
        ground = checks.ground_height(message)
        keys = checks.camera_keys(message)
        self.assertTrue(keys)
        for camera, matrices in keys.items():
            eyes = matrices[:, 3, :3]
            self.assertGreaterEqual(nearest_distance(eyes[:, :2], bases[:, :2]).min(), 1.0, camera)
            self.assertGreater((eyes[:, 2] - ground(eyes[:, 0], eyes[:, 1])).min(), 0.5, camera)

    def test_triangles_in_any_camera_view_stay_within_two_million(self):
        most = checks.frustum_triangles(forest())
        self.assertLessEqual(max(most.values()), 2_000_000)
        self.assertGreater(min(most.values()), 100_000)  # every camera looks into the forest

    def test_images_have_power_of_two_sides_and_full_mip_chains(self):
        sides = {}
        for image in forest().textureImage:
            if not image.name.endswith(".dds"):
                continue
            width, height, levels, fmt, exact = checks.dds_levels(image.data)
            self.assertTrue(exact, image.name)
            self.assertEqual(levels, int(np.log2(max(width, height))) + 1, image.name)
            self.assertEqual(0, width & (width - 1), image.name)
            self.assertEqual(0, height & (height - 1), image.name)
            self.assertIn(fmt, ("DXT1", "DXT5"), image.name)
            sides[image.name] = (width, fmt)
        # Detail images at 512 to 1024 texels; alpha-tested foliage in DXT5, bark in DXT1.
        for name in ("Ground_Soil.dds", "Ground_Moss.dds", "Bark_Oak.dds", "Bark_Birch.dds", "Leaves_Oak.dds",
                     "Needles_Spruce.dds", "Fern_Frond.dds", "Rock.dds"):
            self.assertIn(sides[name][0], (512, 1024), name)
        for name, fmt in (("Leaves_Birch.dds", "DXT5"), ("Needles_Pine.dds", "DXT5"), ("Bark_Pine_Normal.dds", "DXT1")):
            self.assertEqual(fmt, sides[name][1], name)

    def test_cut_out_images_are_partly_clear_and_their_clear_texels_keep_the_colour(self):
        message = forest()
        cutouts = {m.texture[0] for material in message.material for m in material.textureMap
                   if m.typeName == "DiffuseAlpha" and m.texture[0].endswith(".dds")}
        self.assertGreaterEqual(len(cutouts), 8)
        for name in sorted(cutouts):
            rgba = image_rgba(message, name)
            solid = rgba[..., 3] >= 127
            self.assertTrue(0.1 < solid.mean() < 0.9, name)
            # No dark fringe: what lies outside the leaves is no darker than the leaves themselves.
            self.assertGreater(rgba[~solid][:, :3].mean(), rgba[solid][:, :3].mean() * 0.6, name)

    def ground_light(self):
        """The baked ground light at world points (n, 2)."""
        light = image_rgba(forest(), "Ground_Light.dds")[..., 0]
        size, ground = light.shape[0], descriptions.GROWN_FOREST.ground.size

        def at(xy):
            col = np.clip(((xy[:, 0] / ground + 0.5) * size).astype(int), 0, size - 1)
            row = np.clip(((0.5 - xy[:, 1] / ground) * size).astype(int), 0, size - 1)
            return light[row, col]

        return at

    def test_ground_is_darker_under_the_trees_than_in_the_glades(self):
        at = self.ground_light()
        bases, _ = checks.trunks(forest())
        glades = np.array([(x, y) for x, y, _ in descriptions.GROWN_FOREST.glades])
        self.assertLess(at(bases[:, :2] + 0.3).mean(), at(glades).mean() * 0.8)

    def test_shadows_fall_away_from_the_packs_sun(self):
        at = self.ground_light()
        bases, _ = checks.trunks(forest())
        sun = checks.matrix(forest().light[0].object.matrixFrame[0].matrix.values)[2, :2]
        sun /= np.linalg.norm(sun)
        across = np.array([-sun[1], sun[0]])
        # A few metres from each trunk: the side away from the sun against the sun side and across.
        for distance in (3.0, 6.0):
            shadow = at(bases[:, :2] - sun * distance).mean()
            lit = at(bases[:, :2] + sun * distance).mean()
            beside = at(bases[:, :2] + across * distance).mean()
            self.assertLess(shadow, lit * 0.9, distance)
            self.assertLess(shadow, beside, distance)

    def test_the_pond_lies_in_its_valley_with_ground_above_its_rim(self):
        message = forest()
        by_name = checks.objects(message)
        world = checks.world_matrix(by_name, "Pond_01")
        surface = checks.positions(by_name["Pond_01"].meshFrame[0].mesh[0]) @ world[:3, :3] + world[3, :3]
        ground = checks.ground_height(message)
        centre, rim = surface[0], surface[1:]
        # The water's edge is the shore, never the mesh's own outline floating over dry ground.
        self.assertGreater((ground(rim[:, 0], rim[:, 1]) - rim[:, 2]).min(), 0.2)
        self.assertLess(ground(centre[:1], centre[1:2])[0], centre[2] - 0.5)

    def test_fallen_logs_rest_on_the_ground_at_both_ends(self):
        message = forest()
        by_name = checks.objects(message)
        ground = checks.ground_height(message)
        logs = [n for n in by_name if n.startswith("Log_")]
        self.assertGreater(len(logs), 10)
        for name in logs:
            world = checks.world_matrix(by_name, name)
            points = checks.positions(by_name[name].meshFrame[0].mesh[0]) @ world[:3, :3] + world[3, :3]
            axis = world[0, :3] / np.linalg.norm(world[0, :3])
            along = (points - world[3, :3]) @ axis
            for end in (along < along.min() + 0.3, along > along.max() - 0.3):
                bottom = points[end][np.argmin(points[end][:, 2])]
                gap = bottom[2] - ground(bottom[:1], bottom[1:2])[0]
                self.assertTrue(-0.35 < gap < 0.15, "%s: %.2f m" % (name, gap))

    def test_moss_grows_by_the_trunks_and_not_on_the_paths(self):
        message = forest()
        ground = checks.objects(message)["Ground"].meshFrame[0].mesh[0]
        xy = checks.positions(ground)[:, :2]
        stride = 52  # position, normal, colour (blue, green, red, alpha), three coordinate sets
        red = np.frombuffer(ground.vertices, np.uint8).reshape(-1, stride)[:, 26]
        bases, _ = checks.trunks(message)
        eyes = np.concatenate([m[:, 3, :2] for m in checks.camera_keys(message).values()])
        by_trunks = nearest_distance(xy, bases[:, :2]) < 1.5
        on_paths = nearest_distance(xy, eyes) < 0.6
        self.assertGreater(red[by_trunks].mean(), red[on_paths].mean() + 60)


class SkyTest(unittest.TestCase):
    def test_skybox_pack_holds_the_dome_with_its_image(self):
        message, _ = pack("skybox")
        self.assertEqual(["Skybox_Dome"], [o.object.name for o in message.geomObject])
        maps = message.material[0].textureMap
        self.assertEqual(["Diffuse"], [m.typeName for m in maps])
        self.assertEqual((2048, 1024), (maps[0].width, maps[0].height))

    def test_horizon_has_the_fog_colour_and_the_glow_is_where_the_sun_is(self):
        message, _ = pack("skybox")
        rgba = image_rgba(message, "Skybox_Dusk.dds")
        height, width = rgba.shape[:2]
        horizon = rgba[height // 2 + 8, :, :3].mean(0)
        np.testing.assert_allclose(horizon, np.array(sky.HORIZON) * 255, atol=8)
        # The forest's sun shines along its matrix's -Z: the brightest texel of the sky lies there.
        sun_matrix = checks.matrix(forest().light[0].object.matrixFrame[0].matrix.values)
        toward = sun_matrix[2, :3] / np.linalg.norm(sun_matrix[2, :3])
        row, col = np.unravel_index(rgba[: height // 2, :, :3].sum(-1).argmax(), (height // 2, width))
        azimuth, elevation = (col + 0.5) / width * 2 * np.pi, (0.5 - (row + 0.5) / height) * np.pi
        found = np.array([np.cos(elevation) * np.cos(azimuth), np.cos(elevation) * np.sin(azimuth), np.sin(elevation)])
        self.assertGreater(found @ toward, np.cos(np.radians(3)))
        self.assertGreater(rgba[row, col, :3].mean(), 240)
        self.assertLess(rgba[0, :, :3].mean(), 120)  # the zenith is dark


# A forest on a small square with small images: quick enough to build twice.
SMALL = replace(descriptions.GROWN_FOREST, texture_size=32, ground=Ground(size=50.0, cells=24, relief=2.0))


@functools.lru_cache(maxsize=None)
def small_pack():
    return scene.build(SMALL).serialized()


class BuildTest(unittest.TestCase):
    def test_two_builds_make_the_same_bytes(self):
        self.assertEqual(small_pack(), scene.build(SMALL).serialized())

    def test_a_variant_is_the_same_tree_in_every_pack(self):
        small = pb.Scene()
        small.ParseFromString(small_pack())

        def variants(message):
            by_name = checks.objects(message)
            out = {}
            for name in checks.trunks(message)[1]:
                meshes = by_name[name].meshFrame[0].mesh
                out[meshes[0].materialName] = [m.vertices for m in meshes]
            return out

        in_small, in_forest = variants(small), variants(forest())
        shared = set(in_small) & set(in_forest)
        self.assertGreaterEqual(len(shared), 4)
        for material in shared:
            self.assertEqual(in_small[material], in_forest[material], material)


class TreesTest(unittest.TestCase):
    def test_every_species_grows_the_same_from_its_seed_within_its_budget(self):
        for name, species in trees.SPECIES.items():
            a, b = trees.grow(species, 11), trees.grow(species, 11)
            np.testing.assert_array_equal(a.bark.positions, b.bark.positions, name)
            self.assertLess(a.triangles, 6000, name)
            self.assertGreater(a.height, species.height[0] * 0.9, name)
            self.assertEqual(species.foliage is not None, a.foliage is not None, name)
            self.assertFalse(np.array_equal(a.bark.positions, trees.grow(species, 12).bark.positions), name)

    def test_bark_coordinates_run_along_a_bent_branch(self):
        points = np.array([(0, 0, 0), (0, 0, 1), (0, 0, 2), (1, 0, 3), (2, 0, 3)], np.float64)
        radius = 0.2
        shape = trees.tube(points, np.full(5, radius), 6, 3.0)
        v = shape.uvs[0][:, 1].reshape(5, 7)
        along = np.concatenate([[0], np.cumsum(np.linalg.norm(np.diff(points, axis=0), axis=1))])
        repeats = max(1, round(2 * np.pi * radius / trees.BARK_TILE))
        np.testing.assert_allclose(v[:, 0], along * repeats / (2 * np.pi * radius), rtol=1e-5)
        self.assertTrue((v == v[:, :1]).all())  # a ring shares one v all round
        u = shape.uvs[0][:, 0].reshape(5, 7)
        np.testing.assert_allclose(u[:, -1] - u[:, 0], repeats)  # whole repeats around: no seam


if __name__ == "__main__":
    unittest.main()
