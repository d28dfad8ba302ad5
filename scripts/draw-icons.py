#!/usr/bin/env python3
"""Draws the application's icons and logos (no image library needed).

Writes icons/32x32.png, 128x128.png, 128x128@2x.png, icon.ico, icon.icns and
public/logo-dark.png, public/logo-light.png. Run from the repository root.
"""
import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def hex_rgb(h):
    return tuple(int(h[i:i + 2], 16) / 255 for i in (1, 3, 5))


def seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    dx, dy = px - (ax + t * vx), py - (ay + t * vy)
    return math.hypot(dx, dy)


def round_rect_dist(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def draw(size, background, left, right, dot):
    """The mark on a 64-unit canvas: two chevrons and a dot, on a rounded tile."""
    ss = 4  # supersampling per axis
    s = 64 / size
    stroke = 3.0
    chevrons = [((24, 20), (12, 32), (24, 44), left), ((40, 20), (52, 32), (40, 44), right)]
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    px = (x + (sx + 0.5) / ss) * s
                    py = (y + (sy + 0.5) / ss) * s
                    color, alpha = None, 0.0
                    if background and round_rect_dist(px, py, 2, 2, 62, 62, 14) <= 0:
                        color, alpha = background, 1.0
                    for a, b, c, col in chevrons:
                        if min(seg_dist(px, py, *a, *b), seg_dist(px, py, *b, *c)) <= stroke:
                            color, alpha = col, 1.0
                    if math.hypot(px - 32, py - 32) <= 4:
                        color, alpha = dot, 1.0
                    if color:
                        for i in range(3):
                            acc[i] += color[i] * alpha
                        acc[3] += alpha
            n = ss * ss
            a = acc[3] / n
            if a > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(int(round(v * 255)) for v in rgb) + bytes([int(round(a * 255))])
        rows.append(bytes(row))
    return rows


def png(rows):
    height, width = len(rows), len(rows[0]) // 4
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def icns(images):
    body = b"".join(tag + struct.pack(">I", len(data) + 8) + data for tag, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    tile = hex_rgb("#1d2330")
    blue, purple, light = hex_rgb("#58a6ff"), hex_rgb("#d2a8ff"), hex_rgb("#e6edf3")
    made = {}

    def mark(size):
        if size not in made:
            made[size] = png(draw(size, tile, blue, purple, light))
        return made[size]

    icons = ROOT / "icons"
    icons.mkdir(exist_ok=True)
    (icons / "32x32.png").write_bytes(mark(32))
    (icons / "128x128.png").write_bytes(mark(128))
    (icons / "128x128@2x.png").write_bytes(mark(256))
    (icons / "icon.ico").write_bytes(ico([(16, mark(16)), (32, mark(32)), (48, mark(48)), (256, mark(256))]))
    (icons / "icon.icns").write_bytes(icns([(b"icp4", mark(16)), (b"icp5", mark(32)), (b"ic07", mark(128)),
                                            (b"ic08", mark(256))]))
    public = ROOT / "public"
    # Logos without the tile: light strokes for dark themes, dark for light ones.
    (public / "logo-dark.png").write_bytes(png(draw(256, None, blue, purple, light)))
    (public / "logo-light.png").write_bytes(
        png(draw(256, None, hex_rgb("#0969da"), hex_rgb("#8250df"), hex_rgb("#24292f"))))


if __name__ == "__main__":
    main()
