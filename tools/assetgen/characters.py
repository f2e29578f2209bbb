"""The animals (bear, deer, fox, lion, rabbit), their lion-helper looks, the
player icons and the map items (mushrooms and the pill).

Every animal is a front view of its head, drawn in units of a 100-unit head
so the same drawing serves the 110-pixel animal on the map, the icons and the
illustrations of the backgrounds and how-to-play pages.
"""

import math

from PIL import Image, ImageFilter

from draw import (INK, WHITE, CREAM, PINK, Canvas, ellipse_pts, poly_pts, wobble, rotate,
                  translate, mix, lighter, darker, rgba, rng_for)

ANIMALS = ["bear", "deer", "fox", "lion", "rabbit"]

# Colour of each animal's icon ring.
RING = {
    "bear": (122, 186, 76),
    "deer": (86, 168, 214),
    "fox": (244, 160, 60),
    "lion": (226, 96, 72),
    "rabbit": (190, 140, 212),
}

MANE = (204, 116, 46)
MANE_DARK = (170, 88, 36)


def chaikin(pts, rounds=3):
    """Rounds the corners of a closed polygon."""
    for _ in range(rounds):
        out = []
        for i, p in enumerate(pts):
            q = pts[(i + 1) % len(pts)]
            out.append((0.75 * p[0] + 0.25 * q[0], 0.75 * p[1] + 0.25 * q[1]))
            out.append((0.25 * p[0] + 0.75 * q[0], 0.25 * p[1] + 0.75 * q[1]))
        pts = out
    return pts


class Head:
    """Draws one head on a canvas: centre (cx, cy) in pixels, `s` pixels per
    100 head units."""

    def __init__(self, c, cx, cy, s, rng, outline=None):
        self.c, self.cx, self.cy, self.k, self.rng = c, cx, cy, s / 100.0, rng
        self.lw = outline if outline is not None else max(1.6, 3.2 * s / 100.0)

    def P(self, pts):
        return [(self.cx + x * self.k, self.cy + y * self.k) for x, y in pts]

    def ell(self, x, y, rx, ry, fill, rot=0.0, wob=1.2, outline=INK, width=None):
        pts = ellipse_pts(x, y, rx, ry, n=72, rot=rot)
        pts = wobble(pts, self.rng, wob)
        self.c.shape(self.P(pts), fill=fill, outline=outline, width=self.lw if width is None else width)

    def poly(self, pts, fill, smooth=3, wob=1.0, outline=INK, width=None):
        pts = chaikin(pts, smooth) if smooth else poly_pts(pts, 3)
        pts = wobble(pts, self.rng, wob)
        self.c.shape(self.P(pts), fill=fill, outline=outline, width=self.lw if width is None else width)

    def dot(self, x, y, r, color=INK):
        self.c.dot(self.cx + x * self.k, self.cy + y * self.k, r * self.k, color)

    def line(self, pts, color=INK, width=None):
        self.c.line(self.P(pts), color, self.lw if width is None else width)

    def eyes(self, dx, y, r=5.5, slant=0.0):
        for sgn in (-1, 1):
            self.ell(sgn * dx, y, r * 0.9, r * 1.1, INK, rot=sgn * slant, wob=0, outline=None)
            self.dot(sgn * dx + r * 0.3, y - r * 0.4, r * 0.38, WHITE)

    def cheeks(self, dx, y):
        for sgn in (-1, 1):
            self.ell(sgn * dx, y, 7, 4.5, rgba(PINK, 150), wob=0, outline=None)

    def smile(self, y, w=7):
        self.line([(-w, y), (-w * 0.5, y + 3.5), (0, y + 1.5)], width=self.lw * 0.7)
        self.line([(0, y + 1.5), (w * 0.5, y + 3.5), (w, y)], width=self.lw * 0.7)


def mane_pts(r, bumps=14, depth=0.14):
    pts = []
    n = bumps * 12
    for i in range(n):
        a = 2 * math.pi * i / n
        rr = r * (1 - depth + depth * abs(math.cos(bumps * a / 2)) ** 0.6)
        pts.append((rr * math.cos(a), rr * math.sin(a)))
    return pts


def draw_mane(h, r=52):
    h.c.shape(h.P(wobble(mane_pts(r), h.rng, 1.0)), fill=MANE, outline=INK, width=h.lw)
    h.c.shape(h.P(mane_pts(r * 0.78, 12, 0.12)), fill=MANE_DARK, outline=None)


def draw_bear(h):
    fur = (158, 104, 62)
    light = (226, 188, 140)
    for s in (-1, 1):
        h.ell(s * 33, -32, 16, 16, fur)
        h.ell(s * 33, -32, 8.5, 8.5, light, outline=None)
    h.ell(0, 2, 45, 40, fur, wob=1.4)
    h.ell(0, 16, 20, 14.5, light)
    h.ell(0, 9, 8, 5.5, INK, wob=0, outline=None)
    h.dot(2, 7.5, 2.2, lighter(INK, 0.5))
    h.line([(0, 14), (0, 18)], width=h.lw * 0.7)
    h.smile(18, 6)
    h.eyes(17, -6)
    h.cheeks(29, 12)


def draw_deer(h):
    fur = (206, 146, 86)
    antler = (132, 92, 54)
    for s in (-1, 1):
        h.line([(s * 14, -34), (s * 22, -56), (s * 30, -70)], antler, h.lw * 1.5)
        h.line([(s * 21, -52), (s * 36, -58)], antler, h.lw * 1.3)
        h.line([(s * 25, -62), (s * 20, -74)], antler, h.lw * 1.2)
    for s in (-1, 1):
        h.ell(s * 42, -18, 18, 9, fur, rot=s * 0.45)
        h.ell(s * 42, -18, 11, 4.5, PINK, rot=s * 0.45, outline=None)
    h.ell(0, 2, 36, 42, fur)
    for x, y, r in ((0, -26, 3.2), (-9, -31, 2.4), (9, -31, 2.4), (-6, -20, 2.0), (7, -19, 2.0)):
        h.dot(x, y, r, CREAM)
    h.ell(0, 24, 19, 15, CREAM)
    h.ell(0, 17, 8.5, 6, INK, wob=0, outline=None)
    h.dot(2, 15.5, 2.2, lighter(INK, 0.5))
    h.smile(26, 5)
    h.eyes(15, -4, 6.2)
    h.cheeks(25, 12)


def draw_fox(h):
    fur = (238, 128, 46)
    for s in (-1, 1):
        h.poly([(s * 14, -30), (s * 40, -70), (s * 48, -18)], fur, smooth=2)
        h.poly([(s * 24, -30), (s * 39, -58), (s * 42, -26)], (96, 64, 46), smooth=2, outline=None)
    head = [(-50, -8), (-38, -34), (0, -40), (38, -34), (50, -8), (34, 18), (0, 40), (-34, 18)]
    h.poly(head, fur, smooth=3, wob=1.2)
    mask = [(-48, -4), (-18, 2), (-6, -8), (6, -8), (18, 2), (48, -4), (32, 20), (0, 40), (-32, 20)]
    h.poly(mask, WHITE, smooth=3, wob=0.6, outline=None)
    h.ell(0, 33, 7.5, 5.5, INK, wob=0, outline=None)
    h.dot(2, 31.5, 2.0, lighter(INK, 0.5))
    h.eyes(17, -12, 5.5, slant=0.5)
    h.smile(38, 4)
    h.cheeks(30, 8)


def draw_lion(h, mane=True):
    if mane:
        draw_mane(h, 54)
    face = (246, 198, 98)
    for s in (-1, 1):
        h.ell(s * 27, -28, 11, 11, face)
        h.ell(s * 27, -28, 5.5, 5.5, (220, 150, 80), outline=None)
    h.ell(0, 2, 35, 33, face, wob=1.2)
    for s in (-1, 1):
        h.ell(s * 8.5, 14, 10.5, 9, CREAM, wob=0.4)
    h.poly([(-8, 4), (8, 4), (0, 12)], INK, smooth=2, wob=0, outline=None)
    h.smile(22, 4)
    h.eyes(14, -6)
    h.cheeks(24, 8)


def draw_rabbit(h):
    fur = (246, 242, 236)
    for s in (-1, 1):
        h.ell(s * 15, -52, 11, 30, fur, rot=s * 0.14)
        h.ell(s * 15, -50, 5, 21, PINK, rot=s * 0.14, outline=None)
    h.ell(0, 8, 41, 36, fur, wob=1.3)
    h.poly([(-6, 12), (6, 12), (0, 18)], (236, 120, 140), smooth=2, wob=0, outline=None)
    h.line([(0, 18), (0, 22)], width=h.lw * 0.7)
    h.smile(22, 6)
    h.c.shape(h.P([(-4, 25), (4, 25), (4, 31), (-4, 31)]), fill=WHITE, outline=INK, width=h.lw * 0.6)
    h.line([(0, 25), (0, 31)], width=h.lw * 0.4)
    h.eyes(16, 0, 6)
    h.cheeks(27, 14)


DRAWERS = {"bear": draw_bear, "deer": draw_deer, "fox": draw_fox, "lion": draw_lion, "rabbit": draw_rabbit}

# Where each head sits in a square picture: the centre offset (in head
# units, downward) and the size that keeps ears, antlers and mane inside.
FIT = {"bear": (4, 1.0), "deer": (14, 0.88), "fox": (10, 0.9), "lion": (0, 0.9), "rabbit": (16, 0.85)}


def draw_animal(c, kind, cx, cy, size, rng, helper=False, outline=None):
    """Draws an animal's head so it fills a square of `size` pixels centred
    at (cx, cy). A lion helper wears a lion's mane around its head."""
    off, scale = FIT[kind]
    s = size * scale
    if helper and kind != "lion":
        h = Head(c, cx, cy, size * 0.9, rng, outline)
        draw_mane(h, 54)
        # A golden glow inside the mane: the lion's colour on the helper.
        h.ell(0, 0, 40, 40, (250, 214, 120), wob=0, outline=None)
        s *= 0.8
        off *= 0.5
    h = Head(c, cx, cy + off * s / 100.0, s, rng, outline)
    DRAWERS[kind](h)


def animal_sprite(kind, helper=False, size=110):
    """The animal on the map: its head with a thin light rim, so it stands
    out on sand, grass and autumn leaves alike."""
    name = "animal-%s%s" % (kind, "-lion" if helper else "")
    rng = rng_for(name)
    c = Canvas(size, size, ss=4)
    draw_animal(c, kind, size / 2, size / 2 - 1, size * 0.92, rng, helper, outline=3.0)
    head = c.result()
    rim = head.getchannel("A").filter(ImageFilter.MaxFilter(5)).point(lambda a: 230 if a > 40 else 0)
    rim = rim.filter(ImageFilter.GaussianBlur(0.6))
    out = Image.new("RGBA", head.size, (0, 0, 0, 0))
    shadow = Image.new("RGBA", head.size, (0, 0, 0, 0))
    sc = Canvas(size, size, ss=2)
    sc.shape(ellipse_pts(size / 2, size * 0.93, size * 0.3, size * 0.05), fill=(40, 30, 10, 70), outline=None)
    shadow = sc.result()
    out.alpha_composite(shadow)
    white = Image.new("RGBA", head.size, (255, 252, 240, 255))
    white.putalpha(rim)
    out.alpha_composite(white)
    out.alpha_composite(head)
    return out


def icon(kind, size=150, user=False):
    """The round player icon: the head on a cream plate with a coloured ring."""
    name = "icon-%s%s" % (kind, "-user" if user else "")
    rng = rng_for(name)
    c = Canvas(size, size, ss=4)
    m = size * 0.05
    ring = RING.get(kind, (170, 160, 140))
    plate = ellipse_pts(size / 2, size / 2, size / 2 - m, size / 2 - m)
    c.shadow(plate, dy=size * 0.02, blur=size * 0.015, alpha=80)
    c.shape(wobble(plate, rng, size * 0.006), fill=ring, outline=INK, width=size * 0.03)
    inner = ellipse_pts(size / 2, size / 2, size / 2 - m - size * 0.07, size / 2 - m - size * 0.07)
    c.shape(inner, fill=CREAM, outline=darker(ring, 0.2), width=size * 0.015)
    if kind == "unknown":
        c.text(size / 2, size / 2 + size * 0.02, "?", size * 0.55, fill=(170, 160, 140))
    else:
        draw_animal(c, kind, size / 2, size / 2 + size * 0.03, size * 0.68, rng, outline=size * 0.022)
    if user:
        # A little star marks the player's own big icon.
        sx, sy, r = size * 0.82, size * 0.18, size * 0.1
        star = []
        for i in range(10):
            a = -math.pi / 2 + i * math.pi / 5
            rr = r if i % 2 == 0 else r * 0.45
            star.append((sx + rr * math.cos(a), sy + rr * math.sin(a)))
        c.shape(chaikin(star, 1), fill=(252, 210, 80), outline=INK, width=size * 0.014)
    return c.result()

# ---------------------------------------------------------------------------
# Items


def _mushroom(c, cx, cy, s, cap, dots, rng, droop=0.0):
    """A mushroom of height about 1.0 * s centred at (cx, cy)."""
    k = s / 100.0

    def P(pts):
        return [(cx + x * k, cy + y * k) for x, y in pts]
    lw = max(2.0, 3.4 * k)
    c.shape(ellipse_pts(cx, cy + 44 * k, 30 * k, 6 * k), fill=(40, 30, 10, 60), outline=None)
    stem = chaikin([(-14, -2), (14, -2), (18, 40), (0, 46), (-18, 40)], 2)
    c.shape(P(wobble(stem, rng, 0.8)), fill=CREAM, outline=INK, width=lw)
    capp = []
    for i in range(61):
        a = math.pi + math.pi * i / 60
        capp.append((46 * math.cos(a), -4 + 44 * math.sin(a) * (1 - droop * 0.3)))
    capp = [(x, y + droop * 10 * (abs(x) / 46) ** 2) for x, y in capp]
    capp += [(40, 6 + droop * 10), (0, 10), (-40, 6 + droop * 10)]
    capp = chaikin(capp, 2)
    c.shape(P(wobble(capp, rng, 1.0)), fill=cap, outline=INK, width=lw)
    c.shape(P(ellipse_pts(-16, -26, 12, 6, rot=-0.5)), fill=(255, 255, 255, 90), outline=None)
    for x, y, r in dots:
        c.shape(P(wobble(ellipse_pts(x, y, r, r * 0.85), rng, 0.4)), fill=dots_color(cap), outline=None)
    for sgn in (-1, 1):
        c.dot(cx + sgn * 6 * k, cy + 18 * k, 3 * k, INK)
    c.line(P([(-4, 26), (0, 28), (4, 26)]), INK, lw * 0.6)


def dots_color(cap):
    return lighter(cap, 0.75)


def mushroom(kind, size=84):
    rng = rng_for("mushroom-" + kind)
    c = Canvas(size, size, ss=4)
    cx, cy, s = size / 2, size / 2 + 2, size * 0.9
    if kind == "01":
        _mushroom(c, cx, cy, s, (226, 70, 56), [(-22, -16, 7), (6, -30, 8), (26, -10, 6), (-4, -8, 5)], rng)
    elif kind == "02":
        _mushroom(c, cx, cy, s, (248, 176, 48), [(-20, -22, 7), (12, -28, 6), (24, -6, 5), (-6, -6, 5)], rng)
        # A spark shows it is another speed mushroom.
        k = s / 100.0
        for ang in (0.0, 1.2, 2.4):
            p = [(cx + 38 * k + 9 * k * math.cos(ang + a), cy - 38 * k + 9 * k * math.sin(ang + a)) for a in (0, math.pi)]
            c.line(p, (255, 255, 255), 2.2)
    else:
        _mushroom(c, cx, cy, s, (128, 150, 176), [(-20, -18, 6), (10, -28, 6), (24, -8, 5)], rng, droop=1.0)
        # Sleepy "z" marks: the slow one.
        c.text(cx + size * 0.36, cy - size * 0.36, "z", size * 0.2, fill=(90, 110, 140))
        c.text(cx + size * 0.44, cy - size * 0.46, "z", size * 0.14, fill=(90, 110, 140))
    return c.result()


def pill(size=84):
    rng = rng_for("pill")
    c = Canvas(size, size, ss=4)
    cx, cy = size / 2, size / 2
    glow = ellipse_pts(cx, cy, size * 0.46, size * 0.46)
    c.shape(glow, fill=(255, 250, 200, 120), outline=None)
    L, R = size * 0.34, size * 0.16
    ang = -0.6
    half1 = [(-L + R, -R)] + [(-L + R + R * math.cos(a), R * math.sin(a))
                               for a in [math.pi / 2 + math.pi * i / 20 for i in range(21)]] + [(0, R), (0, -R)]
    half1 = [(-L + R, -R), (0, -R), (0, R), (-L + R, R)] + \
        [(-L + R + R * math.cos(a), R * math.sin(a)) for a in [math.pi / 2 + math.pi * i / 20 for i in range(1, 20)]]
    half2 = [(-x, y) for x, y in half1]
    for half, col in ((half1, (232, 72, 72)), (half2, (250, 250, 246))):
        p = rotate(translate(half, cx, cy), cx, cy, ang)
        c.shape(wobble(poly_pts(p, 2), rng, 0.3), fill=col, outline=INK, width=3.0)
    shine = rotate(translate([(-L + R, -R * 0.5), (L - R, -R * 0.5)], cx, cy), cx, cy, ang)
    c.line(shine, (255, 255, 255, 200), 3.0)
    return c.result()
