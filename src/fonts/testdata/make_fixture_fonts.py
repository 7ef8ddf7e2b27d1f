#!/usr/bin/env python3
"""Writes the fixture fonts of the font, outline and render tests into OUT (a new folder).

Every font is cut from Debian's DejaVu and Noto CJK files with fontTools and renamed, so that
no binary font is kept in the repository. Also writes OUT/fonts.conf, a fontconfig file that
points at OUT/fonts only and maps the generic families to fixture families.
"""
import os
import sys

from fontTools.ttLib import TTFont, TTCollection, newTable
from fontTools import subset

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
LATIN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,!?-"
KANA = "あいうアイウ日本"
EXACT_LIMIT = 41_943_040


def cut(font, text):
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.layout_features = []
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    return font


def rename(font, names, weight=None, italic=False, width=None):
    """names: the family names in order; the first is written as English, the rest as Japanese."""
    table = font["name"]
    table.names = [n for n in table.names if n.nameID not in (1, 2, 4, 6, 16, 17, 21, 22)]
    style = "Italic" if italic else "Regular"
    langs = [0x409, 0x411, 0x412, 0x804]
    for i, name in enumerate(names):
        table.setName(name, 1, 3, 1, langs[i])
        table.setName(style, 2, 3, 1, langs[i])
    ps = ("".join(ch for ch in names[0] if ch.isalnum()) or "Empty") + "-" + str(weight or 400) + ("i" if italic else "")
    table.setName(ps, 6, 3, 1, 0x409)
    table.setName((names[0] + " " + style).strip(), 4, 3, 1, 0x409)
    os2 = font["OS/2"]
    if weight is not None:
        os2.usWeightClass = weight
    if width is not None:
        os2.usWidthClass = width
    if italic:
        os2.fsSelection = (os2.fsSelection | 1) & ~(1 << 6)
        font["head"].macStyle |= 2
    else:
        os2.fsSelection &= ~1
        font["head"].macStyle &= ~2
    return font


def dejavu(file, text=LATIN):
    return cut(TTFont(DEJAVU + file), text)


def save(font, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    font.save(path)


def pad_to(path, size):
    """Appends zeros after the tables: the font still parses, the file has exactly `size` bytes."""
    current = os.path.getsize(path)
    assert current <= size
    with open(path, "ab") as f:
        f.write(b"\0" * (size - current))


def main(out):
    fonts = os.path.join(out, "fonts")
    # A family with three upright weights and an italic; further names in Japanese, the primary
    # name repeated in another language.
    save(rename(dejavu("DejaVuSans.ttf"), ["Vd Sans", "ブイディー サンス", "Vd Sans"], 400), f"{fonts}/sans/VdSans-Regular.ttf")
    save(rename(dejavu("DejaVuSans-Bold.ttf"), ["Vd Sans"], 700), f"{fonts}/sans/VdSans-Bold.ttf")
    save(rename(dejavu("DejaVuSans.ttf"), ["Vd Sans"], 500), f"{fonts}/sans/VdSans-Medium.ttf")
    save(rename(dejavu("DejaVuSans-ExtraLight.ttf"), ["Vd Sans", "Vd Sans Alt"], 200), f"{fonts}/sans/VdSans-Light.ttf")
    save(rename(dejavu("DejaVuSans-Oblique.ttf"), ["Vd Sans"], 300, italic=True), f"{fonts}/sans/VdSans-Italic.ttf")
    # Only italic faces: never listed.
    save(rename(dejavu("DejaVuSerif-Italic.ttf"), ["Vd Slanted"], 400, italic=True), f"{fonts}/slanted/VdSlanted-Italic.ttf")
    # Hidden and empty primary names.
    save(rename(dejavu("DejaVuSansMono.ttf"), [".Vd Hidden"], 400), f"{fonts}/odd/VdHidden.ttf")
    save(rename(dejavu("DejaVuSansMono.ttf"), [""], 500), f"{fonts}/odd/VdEmpty.ttf")
    # Upper-case and mixed-case extensions: the first is read, the second skipped.
    save(rename(dejavu("DejaVuSerif.ttf"), ["Vd Serif"], 400), f"{fonts}/odd/VdSerif.TTF")
    save(rename(dejavu("DejaVuSerif.ttf"), ["Vd Mixed Case"], 400), f"{fonts}/odd/VdMixed.Ttf")
    # A CFF face (cubic outlines).
    cff = cut(TTFont(NOTO_CJK, fontNumber=0), LATIN + KANA)
    save(rename(cff, ["Vd Cff"], 400), f"{fonts}/cff/VdCff.otf")
    # A collection of two faces.
    collection = TTCollection()
    collection.fonts = [rename(dejavu("DejaVuSans.ttf", "abcO"), ["Vd Coll First"], 400),
                        rename(dejavu("DejaVuSansMono.ttf", "abcO"), ["Vd Coll Second"], 400)]
    os.makedirs(f"{fonts}/collection", exist_ok=True)
    collection.save(f"{fonts}/collection/VdColl.ttc")
    # Files of exactly the face-data limit and one byte more.
    for name, size in (("Vd Size Exact", EXACT_LIMIT), ("Vd Size Over", EXACT_LIMIT + 1)):
        path = f"{fonts}/large/{name.replace(' ', '')}.ttf"
        save(rename(dejavu("DejaVuSans.ttf", "ab"), [name], 400), path)
        pad_to(path, size)

    with open(os.path.join(out, "fonts.conf"), "w") as f:
        f.write(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>{fonts}</dir>
  <cachedir>{out}/cache</cachedir>
  <alias><family>sans-serif</family><prefer><family>Vd Sans</family></prefer></alias>
  <alias><family>serif</family><prefer><family>Vd Serif</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>Vd Missing Mono</family><family>Vd Cff</family></prefer></alias>
</fontconfig>
""")


if __name__ == "__main__":
    main(sys.argv[1])
