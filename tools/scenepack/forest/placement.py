"""Where things stand: Poisson-disc sampling with a spacing per point, clusters around seeded
centres, and the clearance that keeps camera paths (and any other line) free.

Every function takes its random generator, so a placement is fixed by its seed; the paths to keep
clear come in as polylines, so whoever defines the cameras only hands their paths over.
"""

import numpy as np


def poisson_disc(rng, area, spacing, accept=None, candidates=20000, existing=()):
    """Points of `area` (x0, y0, x1, y1) no closer than their spacing: candidates thrown in turn
    and kept when no kept point lies nearer than the larger of the two spacings.

    `spacing(x, y)` gives the spacing wanted at a point (arrays in, array out), `accept(x, y)` a
    probability of keeping it (density, clearings); `existing` (x, y, spacing) rows already stand.
    Returns an (n, 3) array of x, y and the spacing each point was kept with."""
    x0, y0, x1, y1 = area
    xy = np.stack([rng.uniform(x0, x1, candidates), rng.uniform(y0, y1, candidates)], 1)
    radii = np.asarray(spacing(xy[:, 0], xy[:, 1]), np.float64) * np.ones(candidates)
    keep = np.ones(candidates, bool) if accept is None else rng.random(candidates) < accept(xy[:, 0], xy[:, 1])
    existing = [tuple(row) for row in existing]
    # A cell as wide as the largest spacing: the neighbours that matter lie in the 3x3 cells around.
    cell = max([1.0] + radii.tolist() + [r for _, _, r in existing])
    grid = {}
    kept = []

    def near(x, y, r):
        gx, gy = int((x - x0) // cell), int((y - y0) // cell)
        for ix in (gx - 1, gx, gx + 1):
            for iy in (gy - 1, gy, gy + 1):
                for px, py, pr in grid.get((ix, iy), ()):
                    if (px - x) ** 2 + (py - y) ** 2 < max(r, pr) ** 2:
                        return True
        return False

    def add(x, y, r):
        grid.setdefault((int((x - x0) // cell), int((y - y0) // cell)), []).append((x, y, r))

    for x, y, r in existing:
        add(x, y, r)
    for (x, y), r, ok in zip(xy.tolist(), radii.tolist(), keep.tolist()):
        if ok and not near(x, y, r):
            add(x, y, r)
            kept.append((x, y, r))
    return np.array(kept, np.float64).reshape(-1, 3)


def clusters(rng, centres, members, radius):
    """Points scattered around each centre: `members` (low, high) per cluster, normally spread
    with `radius` metres. Returns (points (n, 2), cluster index of each point)."""
    points, owners = [], []
    for i, (cx, cy) in enumerate(np.asarray(centres, np.float64).reshape(-1, 2)):
        n = int(rng.integers(members[0], members[1] + 1))
        points.append(np.stack([cx + rng.normal(0, radius, n), cy + rng.normal(0, radius, n)], 1))
        owners.append(np.full(n, i))
    if not points:
        return np.zeros((0, 2)), np.zeros(0, int)
    return np.concatenate(points), np.concatenate(owners)


def sample_polyline(points, step=0.5):
    """Points along a polyline (n, 2) at most `step` metres apart, the corners included."""
    points = np.asarray(points, np.float64)
    out = [points[:1]]
    for a, b in zip(points[:-1], points[1:]):
        n = max(1, int(np.ceil(np.linalg.norm(b - a) / step)))
        t = np.linspace(0, 1, n + 1)[1:, None]
        out.append(a + (b - a) * t)
    return np.concatenate(out)


def distance_to_paths(xy, paths, step=0.5):
    """Distance (metres, in the ground plane) from every point of xy (n, 2) to the nearest of the
    polylines in `paths`; infinite without paths."""
    xy = np.asarray(xy, np.float64).reshape(-1, 2)
    best = np.full(len(xy), np.inf)
    if not len(paths):
        return best
    samples = np.concatenate([sample_polyline(p, step) for p in paths])
    for start in range(0, len(xy), 2048):
        chunk = xy[start:start + 2048]
        d = ((chunk[:, None, :] - samples[None, :, :]) ** 2).sum(-1).min(1)
        best[start:start + 2048] = np.sqrt(d)
    # Sampled every `step` metres, the true distance is at most step / 2 smaller.
    return np.maximum(best - step / 2, 0.0)


def clear_of_paths(xy, paths, clearance):
    """Mask of the points of xy (n, 2) that stand at least `clearance` metres (one value or one
    per point) from every path."""
    return distance_to_paths(xy, paths) >= np.asarray(clearance, np.float64)


def nearest_distance(xy, others):
    """Distance from each point of xy (n, 2) to the nearest point of `others` (m, 2)."""
    xy, others = np.asarray(xy, np.float64).reshape(-1, 2), np.asarray(others, np.float64).reshape(-1, 2)
    if not len(others):
        return np.full(len(xy), np.inf)
    out = np.empty(len(xy))
    for start in range(0, len(xy), 1024):
        chunk = xy[start:start + 1024]
        out[start:start + 1024] = np.sqrt(((chunk[:, None, :] - others[None, :, :]) ** 2).sum(-1).min(1))
    return out
