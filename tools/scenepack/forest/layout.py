"""The forest's plan: which tree or plant stands where. Trees by Poisson-disc sampling with a
spacing per species and per stand; open glades, the pond's clearing, trails and every camera path
kept free; the understory clustered where it grows (ferns and moss in the shade near trunks,
grass in the clearings, mushrooms by logs, stumps and trunks).

`plan` is the only entry: it takes the polylines to keep clear, so the cameras (or anything else
that must stay free) are handed over and never looked up here.
"""

from dataclasses import dataclass, field

import numpy as np

from .fields import Waves, smoothstep
from .placement import clusters, distance_to_paths, nearest_distance, poisson_disc

# Spacing between trunks of a species, metres, before the stand's density stretches it.
TREE_SPACING = {"Oak": 5.4, "Birch": 4.0, "Pine": 4.6, "Spruce": 4.2, "Snag": 4.2}
# Clearance of a trunk from a path: wider where the crown reaches low (spruce).
TREE_CLEARANCE = {"Oak": 3.5, "Birch": 3.0, "Pine": 3.0, "Spruce": 4.0, "Snag": 2.5}


@dataclass
class Planted:
    kind: str  # a tree species or an understory kind
    x: float
    y: float
    variant: int = 0
    angle: float = 0.0  # turn about Z
    scale: float = 1.0


@dataclass
class Plan:
    trees: list = field(default_factory=list)
    understory: list = field(default_factory=list)


class Site:
    """What the ground offers at a point: openness (glades, the pond's clearing), water, the
    distance to what must stay clear."""

    def __init__(self, terrain, glades, keep_clear):
        self.terrain, self.glades, self.keep_clear = terrain, glades, keep_clear

    def openness(self, x, y):
        """1 inside a glade or the pond's clearing, 0 in the forest, smooth at the edges."""
        x, y = np.asarray(x, np.float64), np.asarray(y, np.float64)
        open_ = 1 - smoothstep(0.75, 1.0, self.terrain.valley_distance(x, y))
        for gx, gy, r in self.glades:
            open_ = np.maximum(open_, 1 - smoothstep(0.7 * r, r, np.hypot(x - gx, y - gy)))
        return open_

    def path_distance(self, x, y):
        return distance_to_paths(np.stack([np.ravel(x), np.ravel(y)], 1), self.keep_clear)

    def dry(self, x, y, margin):
        return ~self.terrain.under_water(x, y, margin)


def _hash(x, y):
    """A uniform value in 0..1 fixed by the position: the species of a spot does not depend on
    the order the candidates come in."""
    return np.modf(np.abs(np.sin(np.asarray(x) * 12.9898 + np.asarray(y) * 78.233)) * 43758.5453)[0]


def _species(fields, x, y):
    """Species at a point: conifers north and where their field is strong, birch in its own
    patches, oak elsewhere, a few dead snags; drawn by the position's own value."""
    conifer_field, birch_field, pine_field = (f(x, y) for f in fields)
    conifer = smoothstep(0.4, 0.6, 0.7 * conifer_field + 0.3 * smoothstep(-30, 50, y))
    weights = np.stack(np.broadcast_arrays(
        conifer * (1 - pine_field) * 0.95, conifer * pine_field * 0.95,
        (1 - conifer) * (0.1 + 0.5 * birch_field) * 0.95, (1 - conifer) * (0.9 - 0.5 * birch_field) * 0.95,
        np.full(np.shape(x), 0.05)))
    cumulative = np.cumsum(weights / weights.sum(0), 0)
    pick = (_hash(x, y)[None] > cumulative).sum(0)
    return np.array(SPECIES_ORDER)[np.minimum(pick, len(SPECIES_ORDER) - 1)]


SPECIES_ORDER = ["Spruce", "Pine", "Birch", "Oak", "Snag"]


def _trees(rng, site, area, variants):
    fields = [Waves(rng, (60, 140)), Waves(rng, (25, 60)), Waves(rng, (20, 50))]
    stand = Waves(rng, (35, 80))
    spacing_of = np.vectorize(TREE_SPACING.get)

    def spacing(x, y):
        return spacing_of(_species(fields, x, y)) * (0.9 + 0.45 * stand(x, y))

    def accept(x, y):
        return (1 - site.openness(x, y)) * site.dry(x, y, 0.6)

    points = poisson_disc(rng, area, spacing, accept, candidates=30000)
    species = _species(fields, points[:, 0], points[:, 1])
    clearance = np.vectorize(TREE_CLEARANCE.get)(species)
    keep = site.path_distance(points[:, 0], points[:, 1]) >= clearance
    return [Planted(str(s), x, y, int(rng.integers(variants[str(s)])), rng.uniform(0, 2 * np.pi),
                    rng.uniform(0.85, 1.15))
            for (x, y, _), s, ok in zip(points, species, keep) if ok]


# The understory: kind -> (cluster centres, members per cluster, spread in metres, clearance from
# paths, least distance from a trunk, where it grows).
UNDERSTORY = {
    "Boulder": (70, (1, 1), 0.0, 2.5, 2.0, "anywhere"),
    "Stump": (30, (1, 1), 0.0, 1.5, 2.0, "shade"),
    "Log": (90, (1, 1), 0.0, 3.0, 1.0, "shade"),
    "Fern": (150, (3, 7), 1.3, 1.5, 0.7, "shade"),
    "Grass": (170, (7, 13), 1.6, 0.4, 0.5, "open"),
    "Moss": (110, (2, 4), 1.2, 0.5, 0.4, "trunks"),
    "Mushroom": (80, (3, 7), 0.35, 0.5, 0.3, "wood"),  # after the logs and stumps it grows by
    "Stone": (70, (3, 7), 1.2, 0.6, 0.5, "anywhere"),
    "Bush": (70, (1, 2), 1.5, 3.0, 1.5, "edges"),
    "Shrub": (45, (1, 2), 1.0, 1.8, 1.0, "edges"),
}


def _habitat(site, trunks, habitat, x, y):
    """Weight 0..1 of a habitat at the points."""
    open_ = site.openness(x, y)
    trunk = nearest_distance(np.stack([x, y], 1), trunks)
    if habitat == "shade":
        return (1 - open_) * (0.4 + 0.6 * (1 - smoothstep(2, 7, trunk)))
    if habitat == "open":
        return 0.15 + 0.85 * open_
    if habitat == "trunks":
        return 1 - smoothstep(1.0, 3.0, trunk)
    if habitat == "edges":
        return 0.3 + 0.7 * np.clip(1 - np.abs(open_ - 0.4) * 2.5, 0, 1)
    return np.ones_like(x)


def _centres(rng, site, area, trunks, logs, kind, count, habitat):
    """Cluster centres of a kind: thrown over the area and kept by habitat weight; mushrooms by
    the logs, stumps and trunks."""
    x0, y0, x1, y1 = area
    if habitat == "wood":
        anchors = np.concatenate([np.asarray(logs).reshape(-1, 2), np.asarray(trunks).reshape(-1, 2)])
        picks = anchors[rng.integers(0, len(anchors), count)]
        return picks + rng.normal(0, 0.9, picks.shape)
    xy = np.stack([rng.uniform(x0, x1, count * 12), rng.uniform(y0, y1, count * 12)], 1)
    weight = _habitat(site, trunks, habitat, xy[:, 0], xy[:, 1])
    kept = xy[rng.random(len(xy)) < weight]
    return kept[:count]


LOG_REACH = 3.8  # half the longest log: the whole log must find room, not just its middle


def _footprint(kind, points, angles):
    """Points that must all stand free for a prop: its centre, or five points along a log."""
    if kind != "Log":
        return points[:, None, :]
    offsets = np.linspace(-LOG_REACH, LOG_REACH, 5)
    axis = np.stack([np.cos(angles), np.sin(angles)], 1)
    return points[:, None, :] + offsets[None, :, None] * axis[:, None, :]


UNDERSTORY_AREA = 156.0 ** 2  # the area the cluster counts above are for, square metres


def _understory(rng, site, area, trunks, variants):
    planted = []
    logs = []
    density = (area[2] - area[0]) * (area[3] - area[1]) / UNDERSTORY_AREA
    for kind, (count, members, spread, clearance, from_trunk, habitat) in UNDERSTORY.items():
        count = max(1, int(round(count * density)))
        centres = _centres(rng, site, area, trunks, logs, kind, count, habitat)
        points, _ = clusters(rng, centres, members, spread)
        if not len(points):
            continue
        angles = rng.uniform(0, 2 * np.pi, len(points))
        feet = _footprint(kind, points, angles)
        x, y = feet[..., 0].ravel(), feet[..., 1].ravel()
        free = ((x > area[0]) & (x < area[2]) & (y > area[1]) & (y < area[3]) & site.dry(x, y, 0.15)
                & (site.path_distance(x, y) >= clearance)
                & (nearest_distance(np.stack([x, y], 1), trunks) >= from_trunk))
        keep = free.reshape(feet.shape[:2]).all(1)
        for (px, py), angle in zip(points[keep], angles[keep]):
            planted.append(Planted(kind, float(px), float(py), int(rng.integers(variants.get(kind, 1))),
                                   float(angle), rng.uniform(0.8, 1.2)))
            if kind in ("Log", "Stump"):
                logs.append((px, py))
    return planted


def plan(rng, terrain, area, glades, keep_clear, variants):
    """The trees and the understory of the area (x0, y0, x1, y1), keeping clear of the polylines
    in `keep_clear` (camera paths, trails). `variants` gives the variant count of each kind."""
    site = Site(terrain, glades, keep_clear)
    trees = _trees(rng, site, area, variants)
    trunks = np.array([(t.x, t.y) for t in trees]).reshape(-1, 2)
    return Plan(trees, _understory(rng, site, area, trunks, variants))
