"""The forest's 39 cameras: eight groups filming four places, groups g and g + 4 the same place
(the groups file locks them against each other). Each camera glides a short arc around its
place while it keeps looking at a point of it, so a shot plays as well backwards as forwards.

The arc is as long as the camera travels in one shot: its control-file speed (units a second)
times the shot's 33.3 seconds of keys, so each camera stays on screen about that long.
"""

import os
import re

import numpy as np

from .scene import CameraPath

SHOT_SECONDS = 33.3  # the keys' span, 0 to 33,300 ms
CONTROL_FILE = os.path.join(os.path.dirname(__file__), "..", "..", "content", "ControlFile.txt")


def control_values(prefix, path=CONTROL_FILE):
    """Name after the prefix -> value, from the control file's value lines under the prefix."""
    pattern = re.compile(r"^#?%s(\S+)\s+([-+0-9.eE]+)" % re.escape(prefix))
    values = {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            match = pattern.match(line)
            if match:
                values[match.group(1)] = float(match.group(2))
    return values


# The places: centre (x, y) and the look-at height over the ground; the ring the near group
# (1 to 4) films from and the ring of the far group (5 to 8), with their eye heights. The main
# glade is the fireflies' glade; the pond is filmed from its dry north-west side.
PLACES = [
    dict(centre=(-3.0, 3.0), look=1.6, near=(6.0, 1.4), far=(10.5, 2.6), bearing=0.3),
    dict(centre=(-32.0, 36.0), look=1.3, near=(5.0, 1.6), far=(8.0, 2.8), bearing=-0.8),
    dict(centre=(40.0, 22.0), look=1.2, near=(4.5, 1.5), far=(7.5, 3.0), bearing=2.2),
    dict(centre=(14.0, -18.0), look=0.4, near=(17.0, 1.8), far=(18.5, 3.2), bearing=2.6),
]

# The camera indices of each group: group 1 has no camera 4.
GROUP_INDICES = [[1, 2, 3, 5, 6]] + [list(range(1, 7))] * 3 + [list(range(1, 5))] * 4


def camera_names():
    """Per group, the names of its cameras as the control file and the groups file know them."""
    return [["Camera_%02d_%02d" % (g, c) for c in indices] for g, indices in enumerate(GROUP_INDICES, 1)]


def _arc(centre, radius, start, length, samples=3):
    """Waypoints of an arc of the given length about the centre, from the bearing start."""
    sweep = length / radius
    angles = start + np.linspace(0, sweep, samples)
    return [(centre[0] + radius * np.cos(a), centre[1] + radius * np.sin(a)) for a in angles]


def forest_camera_groups(speeds=None, fovs=None):
    """The eight groups of CameraPath, each path as long as its speed carries it in one shot."""
    speeds = control_values("CameraSelector.Speeds.") if speeds is None else speeds
    fovs = control_values("CameraSelector.FOVs.") if fovs is None else fovs
    groups = []
    for g, names in enumerate(camera_names()):
        place = PLACES[g % 4]
        radius, eye = place["far"] if g >= 4 else place["near"]
        cx, cy = place["centre"]
        paths = []
        for c, name in enumerate(names):
            # Spread over a half circle seen from the place's bearing; the far ring is offset so
            # that the two groups of a place do not share a view.
            bearing = place["bearing"] + (c - (len(names) - 1) / 2) * 0.55 + (0.27 if g >= 4 else 0.0)
            length = speeds[name] * SHOT_SECONDS
            # Look at a point a little off the centre, on the camera's side, each camera its own.
            look = (cx + 0.8 * np.cos(bearing + 0.4 * c), cy + 0.8 * np.sin(bearing + 0.4 * c), place["look"])
            fov = np.degrees(fovs.get(name + ".Start", 0.8612))
            paths.append(CameraPath(_arc((cx, cy), radius, bearing - length / (2 * radius), length),
                                    eye_height=eye + 0.15 * (c % 3), fov=float(fov), target=look, name=name))
        groups.append(paths)
    return groups
