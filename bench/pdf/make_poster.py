#!/usr/bin/env python3
"""Writes poster.svg into OUT: a 1920 x 1080 poster of soft glows and shadows (eight Gaussian
blurs, deviations 4 to 60) over a gradient, with one 960 x 640 photograph-like PNG drawn twice.
The PDF benchmark puts it on several pages, so the picture is the same image on every page.
Deterministic: the same file every run."""
import base64
import math
import random
import struct
import sys
import zlib

NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'


def png(width, height, r):
    # Smooth colour fields with grain, so that it compresses about as a photograph does.
    waves = [(r.uniform(0.002, 0.02), r.uniform(0.002, 0.02), r.uniform(0, 6.3)) for _ in range(9)]
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            for c in range(3):
                fx, fy, phase = waves[c * 3 + (x * 7 + y) % 3]
                v = 128 + 90 * math.sin(x * fx + y * fy + phase) + r.randrange(-12, 13)
                rows.append(max(0, min(255, int(v))))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def poster():
    r = random.Random(7)
    picture = "data:image/png;base64," + base64.b64encode(png(960, 640, r)).decode()
    body = ['<defs><linearGradient id="bg" x1="0" y1="0" x2="1920" y2="1080" gradientUnits="userSpaceOnUse">'
            '<stop offset="0" stop-color="#101838"/><stop offset="1" stop-color="#602050"/></linearGradient></defs>',
            '<rect x="0" y="0" width="1920" height="1080" fill="url(#bg)"/>']
    glows = [(300, 250, 220, 60), (1500, 300, 260, 40), (960, 800, 300, 25), (200, 900, 120, 12),
             (1700, 900, 160, 8), (1200, 150, 90, 4), (700, 500, 180, 30), (1400, 650, 140, 18)]
    for i, (cx, cy, radius, deviation) in enumerate(glows):
        colour = "#%02X%02X%02X" % (r.randrange(80, 256), r.randrange(40, 200), r.randrange(80, 256))
        body.append(f'<filter id="glow{i}"><feGaussianBlur stdDeviation="{deviation}"/></filter>'
                    f'<ellipse cx="{cx}" cy="{cy}" rx="{radius}" ry="{radius * 0.7:.1f}" fill="{colour}" fill-opacity="0.8" filter="url(#glow{i})"/>')
    # A drop shadow under each picture, then the picture itself, twice.
    for x, y in ((120, 120), (840, 380)):
        body.append(f'<filter id="shadow{x}"><feGaussianBlur stdDeviation="14"/></filter>'
                    f'<rect x="{x + 18}" y="{y + 18}" width="960" height="640" fill="#000000" fill-opacity="0.6" filter="url(#shadow{x})"/>')
        body.append(f'<image x="{x}" y="{y}" width="960" height="640" href="{picture}"/>')
    return f'<svg {NS} viewBox="0 0 1920 1080" width="1920" height="1080">' + "".join(body) + "</svg>"


if __name__ == "__main__":
    out = sys.argv[1]
    with open(f"{out}/poster.svg", "w") as f:
        f.write(poster())
