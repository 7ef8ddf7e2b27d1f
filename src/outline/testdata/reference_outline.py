#!/usr/bin/env python3
"""Prints the rings of one glyph as fontTools draws it, placed as a text at (X, Y) of SIZE.

usage: reference_outline.py FONT INDEX CHARACTER SIZE X Y
The rings follow the outlining rules (quadratics raised with two thirds, thousandths, the closing
rule) but are computed independently of the core, from fontTools' own outline of the glyph.
"""
import json
import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont


def rnd(v):
    r = abs(v) * 1000
    r = int(r + 0.5)
    return (r if v >= 0 else -r) / 1000 + 0.0


def handle(dx, dy):
    h = (rnd(dx), rnd(dy))
    return None if h == (0, 0) else {"x": h[0], "y": h[1]}


class RingPen(BasePen):
    def __init__(self, glyphset, place):
        super().__init__(glyphset)
        self.place = place
        self.rings, self.ring, self.p0 = [], [], (0, 0)

    def finish(self):
        ring, self.ring = self.ring, []
        if len(ring) < 2:
            return
        f, l = ring[0], ring[-1]
        if abs(f["x"] - l["x"]) < 1e-6 and abs(f["y"] - l["y"]) < 1e-6:
            f["in"] = l.get("in")
            ring.pop()
            if len(ring) < 2:
                return
        self.rings.append(ring)

    def anchor(self, p):
        return {"x": rnd(p[0]), "y": rnd(p[1])}

    def _moveTo(self, p):
        self.finish()
        p = self.place(p)
        self.ring.append(self.anchor(p))
        self.p0 = p

    def _lineTo(self, p):
        p = self.place(p)
        self.ring.append(self.anchor(p))
        self.p0 = p

    def _qCurveToOne(self, c, p):
        c, p = self.place(c), self.place(p)
        t = 0.6666666666666666
        if self.ring:
            self.ring[-1]["out"] = handle(((c[0] - self.p0[0]) * t + self.p0[0]) - self.p0[0], ((c[1] - self.p0[1]) * t + self.p0[1]) - self.p0[1])
        a = self.anchor(p)
        a["in"] = handle(((c[0] - p[0]) * t + p[0]) - p[0], ((c[1] - p[1]) * t + p[1]) - p[1])
        self.ring.append(a)
        self.p0 = p

    def _curveToOne(self, c1, c2, p):
        c1, c2, p = self.place(c1), self.place(c2), self.place(p)
        if self.ring:
            self.ring[-1]["out"] = handle(c1[0] - self.p0[0], c1[1] - self.p0[1])
        a = self.anchor(p)
        a["in"] = handle(c2[0] - p[0], c2[1] - p[1])
        self.ring.append(a)
        self.p0 = p

    def _closePath(self):
        self.finish()

    _endPath = _closePath


def main(path, index, character, size, x, y):
    font = TTFont(path, fontNumber=int(index))
    scale = float(size) / font["head"].unitsPerEm
    name = font.getBestCmap()[ord(character)]
    glyphset = font.getGlyphSet()
    pen = RingPen(glyphset, lambda p: (float(x) + p[0] * scale, float(y) - p[1] * scale))
    glyphset[name].draw(pen)
    pen.finish()
    rings = [[{k: v for k, v in a.items() if v is not None} for a in ring] for ring in pen.rings]
    print(json.dumps(rings))


if __name__ == "__main__":
    main(*sys.argv[1:])
