"""Built packs kept outside the clone, in $DUSKMERE_CACHE (default ~/.cache/duskmere) under
content-<hash>, where the hash covers every source of the tools, the scene-pack classes, the
Python, numpy and protobuf versions: any change to them builds anew, and a build the machine
already made (another worktree's, CI's earlier run) is copied instead of made again."""

import hashlib
import os
import sys
from pathlib import Path

import numpy as np
import google.protobuf

import Scene_pb2

TOOLS = Path(__file__).resolve().parent.parent  # tools/


def sources():
    """The files whose bytes decide what the tools make."""
    files = [TOOLS / "build_pack.py"] + sorted((TOOLS / "scenepack").rglob("*.py"))
    return files + [Path(Scene_pb2.__file__).resolve()]


def key():
    digest = hashlib.sha256()
    for path in sources():
        name = path.relative_to(TOOLS).as_posix() if TOOLS in path.parents else path.name
        digest.update(name.encode() + b"\0" + path.read_bytes() + b"\0")
    digest.update(("%s %s %s" % (sys.version, np.__version__, google.protobuf.__version__)).encode())
    return digest.hexdigest()[:16]


def folder():
    root = Path(os.environ.get("DUSKMERE_CACHE") or Path.home() / ".cache" / "duskmere")
    return root / ("content-" + key())


def built(name, make):
    """(pack bytes, report text) of the cached file `name`, made by make() -> (bytes, report)
    when the cache lacks it. The files appear whole or not at all (written aside, then renamed)."""
    pack, report = folder() / name, folder() / (name + ".txt")
    if pack.exists() and report.exists():
        return pack.read_bytes(), report.read_text()
    data, text = make()
    pack.parent.mkdir(parents=True, exist_ok=True)
    for path, content in ((report, text.encode()), (pack, data)):
        aside = path.with_name("%s.%d.part" % (path.name, os.getpid()))
        aside.write_bytes(content)
        os.replace(aside, path)
    return data, text
