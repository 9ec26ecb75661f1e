#!/usr/bin/python3
"""Writes a scene pack of the descriptions in tools/scenepack/descriptions.py.

    build_pack.py --pack forest|test|skybox --out FILE [--scale original] [--proto-python DIR]
--proto-python names the folder of the Scene_pb2 module that protoc made from Scene.proto.
A pack these tools made before is copied from the content cache (scenepack/cache.py).
"""

import argparse
import sys
import time


def summary(scene, size):
    """The builder's report of a pack: its size, its records and, for a planted forest, the
    counts of trees and understory props and the most triangles inside one camera's view."""
    from scenepack.forest import checks

    text = "%d bytes, %d images, %d materials, %d objects, %d lights, %d cameras" % (
        size, len(scene.textureImage), len(scene.material), len(scene.geomObject), len(scene.light), len(scene.camera))
    counts = checks.census(scene)
    if counts:
        trees = sum(counts.get(k, 0) for k in checks.TREE_KINDS)
        text += "; %d trees, %d understory props (%s)" % (
            trees, sum(counts.values()) - trees, ", ".join("%s %d" % item for item in sorted(counts.items())))
    if scene.camera:
        most = checks.frustum_triangles(scene)
        camera = max(most, key=most.get)
        text += "; most triangles in a camera's view: %d (%s)" % (most[camera], camera)
    return text


def built(pack, scale="build"):
    """(bytes, report) of a pack of descriptions.PACKS: from the content cache, else made now."""
    from scenepack import cache, descriptions, scene

    description = descriptions.PACKS[pack]
    if scale == "original":
        description = descriptions.original_scale(descriptions.ORIGINAL_SCALE_BASE)

    def make():
        builder = scene.build(description)
        data = builder.serialized()
        return data, summary(builder.scene, len(data))

    return cache.built("%s-%s.sss" % (pack, scale), make)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pack", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--scale", choices=["build", "original"], default="build")
    parser.add_argument("--proto-python", default=".")
    args = parser.parse_args()
    sys.path.insert(0, args.proto_python)
    start = time.time()
    data, report = built(args.pack, args.scale)
    with open(args.out, "wb") as out:
        out.write(data)
    print("%s: %s (%.1f s)" % (args.out, report, time.time() - start))


if __name__ == "__main__":
    main()
