#!/usr/bin/env python3
"""Writes random rasters for comparing two builds of the tracer (bench/trace/dump_set.sh).

    make_rasters.py FOLDER [COUNT]

Each raster gets a file FOLDER/rNNN.ppm or .pam and a line in FOLDER/cases.txt with the file
name and trace_dump settings drawn for it (speckle 0-6, precision 1-8, difference 0-80). The
seed is fixed, so the same files come out every time. Kinds: a few flat colours (palette), pure
noise, blocks of colour with noise on them, and partly transparent images, which the tracer keys.
"""

import os
import random
import sys


def palette_colour(rng):
    # Never fully saturated: the tracer's fixed key colours stay free for keyed images.
    return tuple(rng.randrange(1, 255) for _ in range(3))


def make(rng, kind, width, height):
    pixels = []
    if kind == "palette":
        colours = [palette_colour(rng) for _ in range(rng.randint(1, 6))]
        cell = rng.randint(1, 40)
        for y in range(height):
            for x in range(width):
                pick = rng.random() < 0.1
                c = rng.choice(colours) if pick else colours[((x // cell) * 7 + (y // cell) * 3) % len(colours)]
                pixels.append(c + (255,))
    elif kind == "noise":
        for _ in range(width * height):
            pixels.append(tuple(rng.randrange(256) for _ in range(3)) + (255,))
    elif kind == "blocks":
        cell = rng.randint(2, 60)
        spread = rng.randint(1, 40)
        base = {}
        for y in range(height):
            for x in range(width):
                key = (x // cell, y // cell)
                if key not in base:
                    base[key] = palette_colour(rng)
                c = tuple(max(0, min(255, v + rng.randint(-spread, spread))) for v in base[key])
                pixels.append(c + (255,))
    else:  # keyed: blocks with holes of transparency and some partly transparent pixels
        colours = [palette_colour(rng) for _ in range(rng.randint(1, 5))]
        cell = rng.randint(2, 30)
        spread = rng.randint(0, 20)
        for y in range(height):
            for x in range(width):
                c = colours[((x // cell) + 2 * (y // cell)) % len(colours)]
                c = tuple(max(1, min(254, v + rng.randint(-spread, spread))) for v in c)
                roll = rng.random()
                if ((x // cell) + (y // cell)) % 3 == 0 or roll < 0.05:
                    alpha = 0
                elif roll < 0.15:
                    alpha = rng.randrange(1, 255)
                else:
                    alpha = 255
                pixels.append(c + (alpha,))
    return pixels


def write(path, width, height, pixels, alpha):
    with open(path, "wb") as out:
        if alpha:
            out.write(f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n".encode())
            out.write(bytes(v for p in pixels for v in p))
        else:
            out.write(f"P6\n{width} {height}\n255\n".encode())
            out.write(bytes(v for p in pixels for v in p[:3]))


def write_large(path, width, height, rng):
    # Blocks of 64 pixels, each channel off its block's colour by 0 to 15, built a row at a time.
    cell = 64
    with open(path, "wb") as out:
        out.write(f"P6\n{width} {height}\n255\n".encode())
        base = b""
        for y in range(height):
            if y % cell == 0:
                base = b"".join(bytes(palette_colour(rng)) * cell for _ in range((width + cell - 1) // cell))[: width * 3]
            noise = rng.randbytes(width * 3)
            out.write(bytes(min(255, b + (n & 15)) for b, n in zip(base, noise)))


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20261214)
    kinds = ["palette", "noise", "blocks", "keyed"]
    lines = []
    for i in range(count):
        kind = kinds[i % len(kinds)]
        width, height = rng.randint(1, 300), rng.randint(1, 300)
        pixels = make(rng, kind, width, height)
        name = f"r{i:03d}.{'pam' if kind == 'keyed' else 'ppm'}"
        write(os.path.join(folder, name), width, height, pixels, kind == "keyed")
        settings = f"--speckle {rng.randint(0, 6)} --precision {rng.randint(1, 8)} --difference {rng.randint(0, 80)}"
        lines.append(f"{name} {settings}\n")
    # Larger keyed images: the builder's region 0 and isolated regions on a raster of its size.
    for name, width, height, settings in (("keyed_big", 640, 480, "--speckle 0 --precision 6 --difference 10"), ("keyed_big2", 500, 700, "--preset many")):
        write(os.path.join(folder, f"{name}.pam"), width, height, make(random.Random(width), "keyed", width, height), True)
        lines.append(f"{name}.pam {settings}\n")
    # Rasters wider than the builder's 16-bit boxes, and one whose channel totals can pass 2^32.
    width, height = 70_000, 3
    write(os.path.join(folder, "wide.ppm"), width, height, make(random.Random(width), "noise", width, height), False)
    lines.append("wide.ppm --preset many\n")
    write_large(os.path.join(folder, "large.ppm"), 4_200, 4_100, random.Random(4_200))
    lines.append("large.ppm --preset few\n")
    with open(os.path.join(folder, "cases.txt"), "w") as out:
        out.writelines(lines)


if __name__ == "__main__":
    main()
