#!/usr/bin/env python3
"""Writes the render benchmark's inputs into OUT: artboard.svg (1920 x 1080, 1,000 shapes with
gradients, strokes, a clip and a blur, and 200 text runs), stress.svg (3,000 paths), line.svg (one
line of Japanese) and texts.svg (a page of 300 texts in Japanese and Latin, regular and bold), in
the form the interface's serializer writes. Deterministic: the same files every run."""
import random
import sys

NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'


def colour(r):
    return "#%02X%02X%02X" % (r.randrange(256), r.randrange(256), r.randrange(256))


def n(v):
    return ("%.3f" % v).rstrip("0").rstrip(".")


def shape(r, i):
    x, y = r.uniform(0, 1800), r.uniform(0, 1000)
    w, h = r.uniform(10, 160), r.uniform(10, 120)
    defs, fill = "", colour(r)
    if i % 4 == 0:
        defs = (f'<linearGradient id="fill-s{i}" gradientUnits="userSpaceOnUse" x1="{n(x)}" y1="{n(y)}" x2="{n(x + w)}" y2="{n(y + h)}">'
                f'<stop offset="0" stop-color="{colour(r)}"/><stop offset="1" stop-color="{colour(r)}" stop-opacity="0.5"/></linearGradient>')
        fill = f"url(#fill-s{i})"
    elif i % 4 == 1:
        defs = (f'<radialGradient id="fill-s{i}" gradientUnits="userSpaceOnUse" cx="{n(x + w / 2)}" cy="{n(y + h / 2)}" r="{n(max(w, h) / 2)}">'
                f'<stop offset="0" stop-color="{colour(r)}"/><stop offset="1" stop-color="{colour(r)}"/></radialGradient>')
        fill = f"url(#fill-s{i})"
    paint = f'fill="{fill}" stroke="{colour(r)}" stroke-width="{n(r.uniform(1, 4))}"' if i % 2 else f'fill="{fill}" stroke="none"'
    if i % 5 == 0:
        paint += ' opacity="0.7"'
    rot = f' transform="rotate({n(r.uniform(0, 360))} {n(x + w / 2)} {n(y + h / 2)})"' if i % 3 == 0 else ""
    kind = i % 3
    if kind == 0:
        return defs + f'<rect x="{n(x)}" y="{n(y)}" width="{n(w)}" height="{n(h)}" rx="{n(min(w, h) / 6)}" {paint}{rot}/>'
    if kind == 1:
        return defs + f'<ellipse cx="{n(x + w / 2)}" cy="{n(y + h / 2)}" rx="{n(w / 2)}" ry="{n(h / 2)}" {paint}{rot}/>'
    pts = [(x + r.uniform(0, w), y + r.uniform(0, h)) for _ in range(6)]
    d = f"M{n(pts[0][0])} {n(pts[0][1])}" + "".join(
        f"C{n(a[0])} {n(a[1])} {n(b[0])} {n(b[1])} {n(c[0])} {n(c[1])}" for a, b, c in (pts[1:4], pts[3:6])) + "Z"
    return defs + f'<path d="{d}" fill-rule="evenodd" {paint}/>'


def artboard(r):
    body = ['<rect x="0" y="0" width="1920" height="1080" fill="#FFFFFF"/>', "<g>"]
    body += [shape(r, i) for i in range(990)]
    body.append('<g><clipPath id="clip-c"><path d="M100 100L900 100L900 900L100 900ZM300 300L700 300L700 700L300 700Z" clip-rule="evenodd"/></clipPath>'
                '<g clip-path="url(#clip-c)">' + "".join(shape(r, 2000 + i) for i in range(9)) + "</g></g>")
    body.append('<filter id="blur-b" filterUnits="userSpaceOnUse" x="1382" y="582" width="236" height="236"><feGaussianBlur stdDeviation="6"/></filter>'
                '<ellipse cx="1500" cy="700" rx="100" ry="100" fill="#3050F0" stroke="none" filter="url(#blur-b)"/>')
    for i in range(200):
        x, y = r.uniform(0, 1700), r.uniform(30, 1060)
        body.append(f'<text xml:space="preserve" font-family="DejaVu Sans" font-weight="{r.choice([400, 700])}" font-size="{n(r.uniform(10, 40))}" '
                    f'fill="{colour(r)}"><tspan x="{n(x)}" y="{n(y)}">Text run {i} — 日本語テキスト</tspan></text>')
    body.append("</g>")
    return f'<svg {NS} viewBox="0 0 1920 1080" width="1920" height="1080">' + "".join(body) + "</svg>"


def stress(r):
    body = ['<rect x="0" y="0" width="1920" height="1080" fill="#FFFFFF"/>', "<g>"]
    for i in range(3000):
        x, y = r.uniform(0, 1900), r.uniform(0, 1060)
        pts = [(x + r.uniform(-60, 60), y + r.uniform(-60, 60)) for _ in range(9)]
        d = f"M{n(pts[0][0])} {n(pts[0][1])}" + "".join(
            f"C{n(pts[k][0])} {n(pts[k][1])} {n(pts[k + 1][0])} {n(pts[k + 1][1])} {n(pts[k + 2][0])} {n(pts[k + 2][1])}" for k in (1, 4)) + "Z"
        body.append(f'<path d="{d}" fill-rule="evenodd" fill="{colour(r)}" stroke="{colour(r)}" stroke-width="1"/>')
    body.append("</g>")
    return f'<svg {NS} viewBox="0 0 1920 1080" width="1920" height="1080">' + "".join(body) + "</svg>"


JAPANESE = "Noto Sans CJK JP"  # installed for both renderers, so neither falls back


def line():
    body = ['<rect x="0" y="0" width="800" height="120" fill="#FFFFFF"/>',
            f'<text xml:space="preserve" font-family="{JAPANESE}" font-weight="400" font-size="36" fill="#202020">'
            '<tspan x="20" y="72">日本語の一行を書き出します</tspan></text>']
    return f'<svg {NS} viewBox="0 0 800 120" width="800" height="120">' + "".join(body) + "</svg>"


def texts(r):
    body = ['<rect x="0" y="0" width="1920" height="1080" fill="#FFFFFF"/>', "<g>"]
    for i in range(300):
        x, y = r.uniform(0, 1600), r.uniform(30, 1060)
        family = JAPANESE if i % 3 else "DejaVu Sans"
        body.append(f'<text xml:space="preserve" font-family="{family}" font-weight="{r.choice([400, 700])}" font-size="{n(r.uniform(10, 36))}" '
                    f'fill="{colour(r)}"><tspan x="{n(x)}" y="{n(y)}">見出し {i} Heading 本文のテキスト</tspan></text>')
    body.append("</g>")
    return f'<svg {NS} viewBox="0 0 1920 1080" width="1920" height="1080">' + "".join(body) + "</svg>"


if __name__ == "__main__":
    out = sys.argv[1]
    r = random.Random(7)
    with open(f"{out}/artboard.svg", "w") as f:
        f.write(artboard(r))
    with open(f"{out}/stress.svg", "w") as f:
        f.write(stress(r))
    with open(f"{out}/line.svg", "w") as f:
        f.write(line())
    with open(f"{out}/texts.svg", "w") as f:
        f.write(texts(random.Random(11)))
