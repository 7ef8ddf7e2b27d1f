#!/usr/bin/env python3
"""Writes the export benchmark's inputs into OUT from the JPEG photographs in PHOTOS (made by
bench/home/make_jpeg.c): photos.svg (1920 x 1080, 20 embedded photographs in a grid, with
captions), large.svg (2000 x 1500, the same photographs: 8000 x 6000 pixels at scale 4), and
page01.svg to page10.svg (A4 landscape pages, each with Japanese text, two photographs and one
blurred shape). Deterministic: the same files every run for the same photographs.
usage: make_inputs.py PHOTOS OUT"""
import base64
import os
import sys

NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
JAPANESE = "Noto Sans CJK JP"


def photo(path):
    with open(path, "rb") as f:
        return "data:image/jpeg;base64," + base64.b64encode(f.read()).decode()


def grid(width, height, photos):
    columns, rows = 5, 4
    cell_w, cell_h = width / columns, height / rows
    body = [f'<rect x="0" y="0" width="{width}" height="{height}" fill="#F4F1EA"/>']
    for i, href in enumerate(photos[:columns * rows]):
        x, y = (i % columns) * cell_w, (i // columns) * cell_h
        body.append(f'<image x="{x + 8:.1f}" y="{y + 8:.1f}" width="{cell_w - 16:.1f}" height="{cell_h - 40:.1f}" '
                    f'preserveAspectRatio="xMidYMid slice" href="{href}"/>')
        body.append(f'<text xml:space="preserve" font-family="{JAPANESE}" font-size="16" fill="#303030">'
                    f'<tspan x="{x + 10:.1f}" y="{y + cell_h - 14:.1f}">写真 {i + 1:02d} 撮影地と日付</tspan></text>')
    return f'<svg {NS} viewBox="0 0 {width} {height}" width="{width}" height="{height}">' + "".join(body) + "</svg>"


def page(number, photos):
    # 1123 x 794 units is A4 landscape at 96 units an inch.
    a, b = photos[number % len(photos)], photos[(number * 7 + 3) % len(photos)]
    body = ['<rect x="0" y="0" width="1123" height="794" fill="#FFFFFF"/>',
            f'<filter id="blur{number}"><feGaussianBlur stdDeviation="{10 + number}"/></filter>'
            f'<ellipse cx="760" cy="560" rx="250" ry="150" fill="#E08040" fill-opacity="0.7" filter="url(#blur{number})"/>',
            f'<text xml:space="preserve" font-family="{JAPANESE}" font-weight="700" font-size="36" fill="#202020">'
            f'<tspan x="60" y="90">第{number}章 春の展示会のご案内</tspan></text>']
    for line in range(8):
        body.append(f'<text xml:space="preserve" font-family="{JAPANESE}" font-size="15" fill="#333333">'
                    f'<tspan x="60" y="{140 + line * 26}">会場では新作の版画と写真を展示します。入場は無料です。第{line + 1}会場は二階です。</tspan></text>')
    body.append(f'<image x="60" y="380" width="420" height="300" preserveAspectRatio="xMidYMid slice" href="{a}"/>')
    body.append(f'<image x="640" y="120" width="420" height="300" preserveAspectRatio="xMidYMid slice" href="{b}"/>')
    return '<svg {} viewBox="0 0 1123 794" width="1123" height="794">'.format(NS) + "".join(body) + "</svg>"


if __name__ == "__main__":
    folder, out = sys.argv[1], sys.argv[2]
    photos = [photo(os.path.join(folder, name)) for name in sorted(os.listdir(folder)) if name.endswith(".jpg")]
    with open(f"{out}/photos.svg", "w") as f:
        f.write(grid(1920, 1080, photos))
    with open(f"{out}/large.svg", "w") as f:
        f.write(grid(2000, 1500, photos))
    for number in range(1, 11):
        with open(f"{out}/page{number:02d}.svg", "w") as f:
            f.write(page(number, photos))
