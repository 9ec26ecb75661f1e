"""DDS files with DXT1 or DXT5 compression and a full mip chain, as Direct3D's loader reads them.

The block compressor is the plain bounding-box one: per 4x4 block the colour end points are the
corners of the block's colour box along its dominant diagonal, every texel takes the nearest of
the four palette colours. It is deterministic and vectorised over all blocks of a level.
"""

import struct

import numpy as np

DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PIXELFORMAT = 0x1, 0x2, 0x4, 0x1000
DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE = 0x20000, 0x80000
DDPF_FOURCC = 0x4
DDSCAPS_COMPLEX, DDSCAPS_TEXTURE, DDSCAPS_MIPMAP = 0x8, 0x1000, 0x400000

# format -> bytes per 4x4 block
BLOCK_BYTES = {"DXT1": 8, "DXT5": 16}


def mip_chain(rgba, alpha_ref=None):
    """The image and its box-filtered halvings down to 1x1 (uint8 H x W x 4 arrays).

    With `alpha_ref`, the alpha of each smaller level is scaled so that as many texels pass the
    alpha test against it as in the full image: alpha-tested foliage keeps its cover at a
    distance instead of thinning out."""
    levels = [rgba]
    image = rgba.astype(np.float32)
    coverage = None if alpha_ref is None else float((image[..., 3] >= alpha_ref).mean())
    while image.shape[0] > 1 or image.shape[1] > 1:
        h, w = max(image.shape[0] // 2, 1), max(image.shape[1] // 2, 1)
        fy, fx = image.shape[0] // h, image.shape[1] // w
        image = image.reshape(h, fy, w, fx, 4).mean(axis=(1, 3))
        level = image.copy()
        if coverage:
            threshold = float(np.quantile(level[..., 3], 1.0 - coverage))
            level[..., 3] *= alpha_ref / max(threshold, 1e-3)
        levels.append(np.clip(level + 0.5, 0, 255).astype(np.uint8))
    return levels


def _blocks(rgba):
    """Level split into 4x4 blocks: (blocks, 16, 4) float32, edges padded by repetition."""
    h, w = rgba.shape[:2]
    ph, pw = (h + 3) // 4 * 4, (w + 3) // 4 * 4
    padded = np.pad(rgba, ((0, ph - h), (0, pw - w), (0, 0)), mode="edge")
    blocks = padded.reshape(ph // 4, 4, pw // 4, 4, 4).transpose(0, 2, 1, 3, 4)
    return blocks.reshape(-1, 16, 4).astype(np.float32)


def _to565(rgb):
    r = np.clip(np.rint(rgb[..., 0] * 31 / 255), 0, 31).astype(np.uint16)
    g = np.clip(np.rint(rgb[..., 1] * 63 / 255), 0, 63).astype(np.uint16)
    b = np.clip(np.rint(rgb[..., 2] * 31 / 255), 0, 31).astype(np.uint16)
    return (r << 11) | (g << 5) | b


def _from565(c):
    r = (c >> 11) & 31
    g = (c >> 5) & 63
    b = c & 31
    return np.stack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], axis=-1).astype(np.float32)


def _nearest(values, palette):
    """Index of the nearest palette entry per texel; values (n,16,c), palette (n,k,c)."""
    d = ((values[:, :, None, :] - palette[:, None, :, :]) ** 2).sum(axis=-1)
    return d.argmin(axis=-1).astype(np.uint32)


def _pack_indices(indices, bits):
    shifts = np.arange(16, dtype=np.uint64) * bits
    return (indices.astype(np.uint64) << shifts).sum(axis=1, dtype=np.uint64)


def _colour_palette(c0, c1):
    e0, e1 = _from565(c0), _from565(c1)
    return np.stack([e0, e1, (2 * e0 + e1) / 3, (e0 + 2 * e1) / 3], axis=1)


def _alpha_palette(a0, a1):
    """Eight-value alpha palette of a0 > a1: a0, a1, then six steps from a0 toward a1."""
    weights = np.array([7, 0, 6, 5, 4, 3, 2, 1], dtype=np.float32)
    return (weights * a0[:, None] + (7 - weights) * a1[:, None]) / 7


def _colour_blocks(blocks):
    """DXT colour blocks (n, 8 bytes) in four-colour mode."""
    rgb = blocks[..., :3]
    lo, hi = rgb.min(axis=1), rgb.max(axis=1)
    # Follow the box diagonal along which the texels lie: a channel that falls while the block's
    # dominant channel rises runs from its maximum to its minimum.
    centred = rgb - rgb.mean(axis=1, keepdims=True)
    cov = np.einsum("nki,nkj->nij", centred, centred)
    main = np.argmax(np.diagonal(cov, axis1=1, axis2=2), axis=1)
    falling = cov[np.arange(len(rgb)), main] < 0
    c0, c1 = _to565(np.where(falling, lo, hi)), _to565(np.where(falling, hi, lo))
    # Four-colour mode needs c0 > c1; swapping the ends only mirrors the palette.
    swap = c0 < c1
    c0[swap], c1[swap] = c1[swap], c0[swap].copy()
    indices = _nearest(rgb, _colour_palette(c0, c1))
    indices[c0 == c1] = 0
    out = np.zeros((len(rgb), 8), dtype=np.uint8)
    out[:, 0:2] = c0.astype("<u2").view(np.uint8).reshape(-1, 2)
    out[:, 2:4] = c1.astype("<u2").view(np.uint8).reshape(-1, 2)
    out[:, 4:8] = _pack_indices(indices, 2).astype("<u4").view(np.uint8).reshape(-1, 4)
    return out


def _alpha_blocks(blocks):
    """DXT5 alpha blocks (n, 8 bytes) in eight-value mode."""
    alpha = blocks[..., 3:4]
    a0 = alpha.max(axis=1)[:, 0]
    a1 = alpha.min(axis=1)[:, 0]
    indices = _nearest(alpha, _alpha_palette(a0, a1)[:, :, None])
    indices[a0 == a1] = 0
    out = np.zeros((len(alpha), 8), dtype=np.uint8)
    out[:, 0], out[:, 1] = a0, a1
    out[:, 2:8] = _pack_indices(indices, 3).astype("<u8").view(np.uint8).reshape(-1, 8)[:, :6]
    return out


CHUNK_BLOCKS = 1 << 15  # bounds the temporaries of the nearest-colour search


def _compress_blocks(blocks, fmt):
    colour = _colour_blocks(blocks)
    if fmt == "DXT1":
        return colour.tobytes()
    return np.concatenate([_alpha_blocks(blocks), colour], axis=1).tobytes()


def compress(rgba, fmt):
    """One level compressed: bytes of its blocks, row by row."""
    blocks = _blocks(rgba)
    return b"".join(_compress_blocks(blocks[i : i + CHUNK_BLOCKS], fmt) for i in range(0, len(blocks), CHUNK_BLOCKS))


def level_size(width, height, fmt):
    return max(1, (width + 3) // 4) * max(1, (height + 3) // 4) * BLOCK_BYTES[fmt]


def header(width, height, levels, fmt):
    flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT | DDSD_LINEARSIZE
    caps = DDSCAPS_TEXTURE | DDSCAPS_COMPLEX | DDSCAPS_MIPMAP
    pixel_format = struct.pack("<II4s5I", 32, DDPF_FOURCC, fmt.encode(), 0, 0, 0, 0, 0)
    return (b"DDS " + struct.pack("<7I", 124, flags, height, width, level_size(width, height, fmt), 0, levels)
            + b"\0" * 44 + pixel_format + struct.pack("<5I", caps, 0, 0, 0, 0))


def encode(rgba, fmt, alpha_ref=None):
    """A whole DDS file of the image (H x W x 4 uint8, power-of-two sides) with its mip chain;
    `alpha_ref` keeps an alpha-tested image's cover in the smaller levels (mip_chain)."""
    levels = mip_chain(np.ascontiguousarray(rgba, dtype=np.uint8), alpha_ref)
    height, width = rgba.shape[:2]
    return header(width, height, len(levels), fmt) + b"".join(compress(level, fmt) for level in levels)


def decode(data, width, height, fmt):
    """The top level of a DDS file written by encode, as H x W x 4 float32 (for tests)."""
    size = BLOCK_BYTES[fmt]
    count = ((width + 3) // 4) * ((height + 3) // 4)
    raw = np.frombuffer(data, dtype=np.uint8, count=count * size, offset=128).reshape(count, size)
    colour = raw[:, size - 8 :].copy()
    palette = _colour_palette(colour[:, 0:2].view("<u2")[:, 0], colour[:, 2:4].view("<u2")[:, 0])
    indices = (colour[:, 4:8].view("<u4")[:, 0, None] >> (np.arange(16, dtype=np.uint32) * 2)) & 3
    rgb = np.take_along_axis(palette, indices[:, :, None].astype(np.int64), axis=1)
    texels = np.concatenate([rgb, np.full((count, 16, 1), 255.0, np.float32)], axis=2)
    if fmt == "DXT5":
        a0, a1 = raw[:, 0].astype(np.float32), raw[:, 1].astype(np.float32)
        bits = np.concatenate([raw[:, 2:8], np.zeros((count, 2), np.uint8)], axis=1).view("<u8")[:, 0]
        indices = (bits[:, None] >> (np.arange(16, dtype=np.uint64) * 3)) & 7
        texels[:, :, 3] = np.take_along_axis(_alpha_palette(a0, a1), indices.astype(np.int64), axis=1)
    rows, cols = (height + 3) // 4, (width + 3) // 4
    blocks = texels.reshape(rows, cols, 4, 4, 4).transpose(0, 2, 1, 3, 4)
    return blocks.reshape(rows * 4, cols * 4, 4)[:height, :width]
