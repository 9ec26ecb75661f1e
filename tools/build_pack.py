#!/usr/bin/python3
"""Writes a scene pack of the descriptions in tools/scenepack/descriptions.py.

    build_pack.py --pack forest --out Duskmere.SSS [--scale original] [--proto-python DIR]
--proto-python names the folder of the Scene_pb2 module that protoc made from Scene.proto.
"""

import argparse
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pack", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--scale", choices=["build", "original"], default="build")
    parser.add_argument("--proto-python", default=".")
    args = parser.parse_args()
    sys.path.insert(0, args.proto_python)
    from scenepack import descriptions, scene

    description = descriptions.PACKS[args.pack]
    if args.scale == "original":
        description = descriptions.original_scale(description)
    start = time.time()
    builder = scene.build(description)
    size = builder.write(args.out)
    s = builder.scene
    print("%s: %d bytes, %d images, %d materials, %d objects, %d lights, %d cameras (%.1f s)"
          % (args.out, size, len(s.textureImage), len(s.material), len(s.geomObject), len(s.light),
             len(s.camera), time.time() - start))


if __name__ == "__main__":
    main()
