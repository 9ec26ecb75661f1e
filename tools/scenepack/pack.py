"""Assembles a ScenePack.Scene message from images, materials, objects, lights and cameras.

Records are written in the order they are added (a scene decides, for example, to put some
children before their parents). The builder checks what the readers rely on: unique names,
every texture map naming an image of the pack, meshes in the pack's vertex formats with every
index below the vertex count.
"""

import json
from dataclasses import dataclass

import numpy as np

import Scene_pb2 as pb

from .mesh import VERTEX_FORMATS

MESH_FRAME_TIME = 33  # the frame time meshes carry in the pack
CLAMP_UV = 40  # addressModes: clamp in U and V
MIX_METADATA = json.dumps({"diffuseMixMode": "MULTIPLY", "diffuseMixIndex": 0})


def key_times(count):
    """Thirty keys a second: floor(n * 100 / 3) milliseconds."""
    return [n * 100 // 3 for n in range(count)]


def translation(x, y, z):
    m = np.eye(4)
    m[3, :3] = (x, y, z)
    return m


def placement(x, y, z, angle=0.0, scale=1.0):
    """Row-vector matrix: uniform scale, turn about Z, then move to (x, y, z)."""
    c, s = np.cos(angle) * scale, np.sin(angle) * scale
    m = translation(x, y, z)
    m[0, :2], m[1, :2], m[2, 2] = (c, s), (-s, c), scale
    return m


def look_at(eye, target):
    """Camera matrix at `eye` looking at `target`, Z up: rows right, up, backward, position."""
    eye, target = np.asarray(eye, np.float64), np.asarray(target, np.float64)
    forward = target - eye
    forward /= np.linalg.norm(forward)
    right = np.cross(forward, (0, 0, 1))
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    m = np.eye(4)
    m[0, :3], m[1, :3], m[2, :3], m[3, :3] = right, up, -forward, eye
    return m


def perspective(fov_y_degrees, aspect=16 / 9, near=0.1, far=1000.0):
    """D3DXMatrixPerspectiveFovLH as 16 row-major values."""
    y_scale = 1 / np.tan(np.radians(fov_y_degrees) / 2)
    m = np.zeros((4, 4))
    m[0, 0], m[1, 1] = y_scale / aspect, y_scale
    m[2, 2], m[2, 3], m[3, 2] = far / (far - near), 1.0, -near * far / (far - near)
    return m


def _colour(message, rgba):
    message.r, message.g, message.b, message.a = rgba


def _fill_object(props, name, keys, parent):
    """ObjectProperties: `keys` is a list of (time, 4x4 matrix); one key at 0 is a still object."""
    props.name = name
    if parent:
        props.parentName = parent
    if len(keys) > 1:
        props.animTimeStart, props.animTimeEnd = keys[0][0], keys[-1][0]
    for time, matrix in keys:
        frame = props.matrixFrame.add()
        frame.time = time
        frame.matrix.values.extend(np.asarray(matrix, np.float32).ravel().tolist())


@dataclass
class Map:
    kind: str  # "Diffuse", "DiffuseAlpha", "Light", "Diffuse2", "Bump", "EnvAlpha"
    image: str
    channel: int = 0
    address: int = 0


class PackBuilder:
    def __init__(self):
        self.scene = pb.Scene()
        self._image_sizes = {}
        self._materials = set()
        self._objects = set()

    # Images -------------------------------------------------------------------------------------

    def has_image(self, name):
        return name in self._image_sizes

    def raw_image(self, name, data, width, height):
        if name in self._image_sizes:
            raise ValueError("image %r added twice" % name)
        record = self.scene.textureImage.add()
        record.name, record.data = name, data
        self._image_sizes[name] = (width, height)
        return name

    # Materials ----------------------------------------------------------------------------------

    def material(self, name, maps, alpha_ref=127, two_sided=True, diffuse_alpha=1.0, mix_metadata=False,
                 power=0.0):
        if name in self._materials:
            raise ValueError("material %r added twice" % name)
        record = self.scene.material.add()
        record.name = name
        _colour(record.diffuse, (1, 1, 1, diffuse_alpha))
        _colour(record.ambient, (1, 1, 1, 0))
        _colour(record.specular, (1, 1, 1, 0))
        _colour(record.emissive, (0, 0, 0, 0))
        record.power, record.twoSided, record.alphaRef = power, two_sided, alpha_ref
        for m in maps:
            if m.image not in self._image_sizes:
                raise ValueError("material %r names image %r, which the pack lacks" % (name, m.image))
            texture_map = record.textureMap.add()
            texture_map.typeName, texture_map.addressModes, texture_map.texCoordChannel = m.kind, m.address, m.channel
            texture_map.width, texture_map.height = self._image_sizes[m.image]
            texture_map.texture.append(m.image)
        if mix_metadata:
            record.metadata = MIX_METADATA
        self._materials.add(name)
        return name

    # Objects ------------------------------------------------------------------------------------

    def _claim(self, name):
        if name in self._objects:
            raise ValueError("object name %r used twice" % name)
        self._objects.add(name)

    def _add_object(self, name, matrix, parent, keys):
        """A geometry record; `keys` (time, matrix) pairs, else one key at 0 ms of `matrix`."""
        self._claim(name)
        record = self.scene.geomObject.add()
        _fill_object(record.object, name, keys or [(0, matrix if matrix is not None else np.eye(4))], parent)
        return record

    def geometry(self, name, meshes, matrix=None, parent=None, keys=None):
        """A drawable object; `meshes` holds (Mesh, material name, FVF code) triples."""
        frame = self._add_object(name, matrix, parent, keys).meshFrame.add()
        frame.time = MESH_FRAME_TIME
        for shape, material, fvf in meshes:
            self._add_mesh(frame.mesh.add(), shape, material, fvf)
        return name

    def node(self, name, matrix=None, parent=None, keys=None):
        """A plain node: an object without mesh frames."""
        self._add_object(name, matrix, parent, keys)
        return name

    def _add_mesh(self, record, shape, material, fvf):
        if fvf not in VERTEX_FORMATS:
            raise ValueError("vertex format 0x%x is not one of the pack's" % fvf)
        if material not in self._materials:
            raise ValueError("mesh names material %r, which the pack lacks" % material)
        record.materialName, record.vertexFormat = material, fvf
        record.numVertices = shape.vertex_count
        record.vertices = shape.vertex_bytes(fvf)
        record.numIndices = shape.triangles.size
        record.indices = shape.index_bytes()

    def directional_light(self, name, matrix, colour):
        self._claim(name)
        record = self.scene.light.add()
        _fill_object(record.object, name, [(0, matrix)], None)
        record.type = pb.Light.DIRECTIONAL
        _colour(record.diffuse, colour)
        _colour(record.specular, colour)
        _colour(record.ambient, (0, 0, 0, 0))
        record.falloff = record.theta = record.phi = 0.0

    def local_light(self, name, matrix, spot, colour, light_range, attenuation, cone=(0.0, 0.0, 0.0)):
        """A point light, or a spot light (cone: falloff, theta, phi) shining along local -Z."""
        self._claim(name)
        record = self.scene.light.add()
        _fill_object(record.object, name, [(0, matrix)], None)
        record.type = pb.Light.SPOT if spot else pb.Light.POINT
        _colour(record.diffuse, colour)
        _colour(record.specular, colour)
        _colour(record.ambient, (0, 0, 0, 0))
        record.range = light_range
        record.attenConst, record.attenLinear, record.attenQuad = attenuation
        record.falloff, record.theta, record.phi = cone

    def camera(self, name, keys, fov_y_degrees, metadata=None):
        """A camera with animated key matrices and its "_target" node 10 units straight ahead."""
        self._claim(name)
        record = self.scene.camera.add()
        _fill_object(record.object, name, keys, None)
        if metadata:
            record.object.metadata = json.dumps(metadata)
        record.projectionMatrix.values.extend(perspective(fov_y_degrees).astype(np.float32).ravel().tolist())
        ahead = [(t, translation(*(m[3, :3] - m[2, :3] * 10.0))) for t, m in keys]
        self.node(name + "_target", keys=ahead)

    # Scene-wide ---------------------------------------------------------------------------------

    def environment(self, ambient, excluded=()):
        _colour(self.scene.environment.ambient, ambient)
        self.scene.environment.ambientExcludedObject.extend(excluded)

    def metadata(self, values):
        self.scene.metadata = json.dumps(values)

    def serialized(self):
        if not self.scene.IsInitialized():
            raise ValueError("pack misses required fields: %s" % self.scene.FindInitializationErrors())
        return self.scene.SerializeToString()

    def write(self, path):
        data = self.serialized()
        with open(path, "wb") as out:
            out.write(data)
        return len(data)
