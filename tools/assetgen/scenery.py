"""Scenery pieces drawn on full-screen backgrounds: ground, trees, bushes,
hedges, ponds, rocks, pines, logs, stumps, fences, flowers and panels.

Positions are image pixels (y downward). Shadows of a group of pieces are
collected on one layer and blurred once (`Shadows`), which keeps the
1440 x 2272 pictures quick to draw.
"""

import math

from PIL import Image, ImageDraw, ImageFilter

from draw import (INK, WHITE, CREAM, PAPER, HEDGE, HEDGE_LIGHT, GRASS, SAND, WATER, PINK, YELLOW,
                  ellipse_pts, rrect_pts, poly_pts, wobble, translate, lighter, darker, mix, rgba,
                  gradient, apply_noise)
from characters import chaikin, mane_pts


class Shadows:
    """Soft shadows for many shapes at once."""

    def __init__(self, c, alpha=70, blur=8, dx=6, dy=10):
        self.c, self.alpha, self.blur, self.dx, self.dy = c, alpha, blur, dx, dy
        self.layer = Image.new("L", c.img.size, 0)
        self.d = ImageDraw.Draw(self.layer)

    def add(self, pts):
        self.d.polygon(self.c._p(translate(pts, self.dx, self.dy)), fill=self.alpha)

    def apply(self):
        layer = self.layer.filter(ImageFilter.GaussianBlur(self.blur * self.c.ss))
        solid = Image.new("RGBA", self.c.img.size, (40, 40, 10, 255))
        solid.putalpha(layer)
        self.c.img.alpha_composite(solid)


def fill_ground(c, top, bottom, rng, strength=9):
    g = gradient(c.img.width, c.img.height, top, bottom)
    c.img.paste(apply_noise(g, rng, cell=56 * c.ss, strength=strength))


def grass_tufts(c, rng, box, count, color, avoid=None):
    x0, y0, x1, y1 = box
    for _ in range(count):
        x, y = rng.uniform(x0, x1), rng.uniform(y0, y1)
        if avoid and avoid(x, y):
            continue
        s = rng.uniform(7, 12)
        for a in (-0.5, 0.0, 0.5):
            c.line([(x, y), (x + math.sin(a) * s, y - math.cos(a) * s)], color, 2.6)


def flowers(c, rng, box, count, colors, avoid=None, r=(4, 6)):
    x0, y0, x1, y1 = box
    for _ in range(count):
        x, y = rng.uniform(x0, x1), rng.uniform(y0, y1)
        if avoid and avoid(x, y):
            continue
        rr = rng.uniform(*r)
        col = rng.choice(colors)
        for i in range(5):
            a = 2 * math.pi * i / 5
            c.dot(x + rr * math.cos(a), y + rr * math.sin(a), rr * 0.75, col)
        c.dot(x, y, rr * 0.55, YELLOW)


def crown(c, x, y, r, rng, color=HEDGE, shadows=None, bumps=9):
    """A tree crown seen from above: a bumpy disc with light on its top-left."""
    pts = [(x + px, y + py) for px, py in mane_pts(r, bumps, 0.12)]
    pts = wobble(pts, rng, r * 0.04)
    if shadows:
        shadows.add(pts)
        return
    c.shape(pts, fill=color, outline=INK, width=4)
    for k, t in ((0.62, 0.18), (0.36, 0.32)):
        hx, hy = x - r * (1 - k) * 0.55, y - r * (1 - k) * 0.55
        c.shape(wobble(ellipse_pts(hx, hy, r * k, r * k * 0.9), rng, r * 0.03), fill=lighter(color, t), outline=None)


def tree_clump(c, box, rng, shadows=None, color=HEDGE):
    """Several crowns filling an obstacle rectangle."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    r = min(w, h) / 2 * 0.9
    n = max(1, int(round(max(w, h) / (r * 1.4))))
    spots = []
    for i in range(n):
        t = (i + 0.5) / n
        if w >= h:
            spots.append((x0 + w * t, y0 + h / 2, r * rng.uniform(0.92, 1.08)))
        else:
            spots.append((x0 + w / 2, y0 + h * t, r * rng.uniform(0.92, 1.08)))
    for x, y, rr in spots:
        crown(c, x, y, rr, rng, mix(color, (60, 120, 40), rng.uniform(0, 0.3)), shadows)


def bush(c, box, rng, shadows=None):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    pts = wobble([(x0 + w / 2 + px, y0 + h / 2 + py * h / w) for px, py in mane_pts(w / 2 * 1.02, 11, 0.1)], rng, 2)
    if shadows:
        shadows.add(pts)
        return
    c.shape(pts, fill=HEDGE_LIGHT, outline=INK, width=4)
    c.shape(wobble(ellipse_pts(x0 + w * 0.42, y0 + h * 0.4, w * 0.3, h * 0.26), rng, 2),
            fill=lighter(HEDGE_LIGHT, 0.18), outline=None)
    for _ in range(7):
        c.dot(rng.uniform(x0 + w * 0.2, x1 - w * 0.2), rng.uniform(y0 + h * 0.25, y1 - h * 0.25), 5, (226, 84, 90))


def pond(c, box, rng, shadows=None):
    x0, y0, x1, y1 = box
    rim = wobble(rrect_pts(x0 - 6, y0 - 6, x1 + 6, y1 + 6, min(x1 - x0, y1 - y0) * 0.45), rng, 6)
    if shadows:
        return
    c.shape(rim, fill=SAND, outline=INK, width=4)
    water = wobble(rrect_pts(x0 + 12, y0 + 12, x1 - 12, y1 - 12, min(x1 - x0, y1 - y0) * 0.4), rng, 5)
    c.shape(water, fill=WATER, outline=darker(WATER, 0.3), width=3)
    w, h = x1 - x0, y1 - y0
    c.shape(wobble(ellipse_pts(x0 + w * 0.36, y0 + 26 + h * 0.08, w * 0.22, min(14, h * 0.07)), rng, 1.5),
            fill=lighter(WATER, 0.25), outline=None)
    for _ in range(max(2, int(w * h / 16000))):
        px, py = rng.uniform(x0 + 40, x1 - 40), rng.uniform(y0 + 40, y1 - 40)
        r = rng.uniform(12, 18)
        a = rng.uniform(0, 2 * math.pi)
        pad = ellipse_pts(px, py, r, r, n=40, a0=a + 0.5, a1=a + 2 * math.pi) + [(px, py)]
        c.shape(pad, fill=(110, 176, 80), outline=INK, width=2.5)
        if rng.random() < 0.4:
            c.dot(px + 3, py - 2, 5, PINK)
    for _ in range(3):
        px, py = rng.uniform(x0 + 30, x1 - 30), rng.uniform(y0 + 30, y1 - 30)
        c.shape(ellipse_pts(px, py, 22, 8), fill=None, outline=lighter(WATER, 0.4), width=2.5)


def rock(c, box, rng, shadows=None):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    pts = wobble(chaikin([(x0 + w * 0.1, y0 + h * 0.35), (x0 + w * 0.35, y0), (x0 + w * 0.8, y0 + h * 0.08),
                          (x1, y0 + h * 0.5), (x0 + w * 0.85, y1), (x0 + w * 0.2, y1 - h * 0.02), (x0, y0 + h * 0.7)], 3), rng, 2)
    if shadows:
        shadows.add(pts)
        return
    col = (168, 164, 156)
    c.shape(pts, fill=col, outline=INK, width=4)
    c.shape(wobble(ellipse_pts(x0 + w * 0.4, y0 + h * 0.35, w * 0.26, h * 0.18), rng, 1.5), fill=lighter(col, 0.3), outline=None)
    c.line([(x0 + w * 0.62, y0 + h * 0.55), (x0 + w * 0.75, y0 + h * 0.7)], darker(col, 0.25), 3)


def pines(c, box, rng, shadows=None):
    """Pine trees from above: tiers of pointed boughs around the trunk."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    r = min(w, h) / 2 * 0.95
    n = max(1, int(round(max(w, h) / (r * 1.5))))
    col = (60, 118, 72)
    for i in range(n):
        t = (i + 0.5) / n
        x, y = (x0 + w * t, y0 + h / 2) if w >= h else (x0 + w / 2, y0 + h * t)
        spin = rng.uniform(0, 1)
        for tier, (k, shade) in enumerate(((1.0, 0.0), (0.7, 0.12), (0.42, 0.24))):
            pts = []
            teeth = 11 - 2 * tier
            for j in range(teeth * 2):
                a = 2 * math.pi * (j + spin) / (teeth * 2)
                rr = r * k * (1.0 if j % 2 == 0 else 0.78)
                pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
            if shadows:
                if tier == 0:
                    shadows.add(pts)
                continue
            c.shape(pts, fill=lighter(col, shade), outline=INK if tier == 0 else darker(col, 0.2), width=4 if tier == 0 else 2.5)
        if not shadows:
            c.dot(x, y, r * 0.1, (134, 96, 60))


def log(c, box, rng, shadows=None):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    body = wobble(rrect_pts(x0, y0, x1, y1, min(w, h) * 0.45), rng, 1.5)
    if shadows:
        shadows.add(body)
        return
    col = (170, 112, 62)
    c.shape(body, fill=col, outline=INK, width=4)
    if w >= h:
        for k in range(3):
            yy = y0 + h * (0.3 + 0.2 * k)
            c.line([(x0 + h * 0.6, yy), (x1 - h * 0.9, yy + rng.uniform(-3, 3))], darker(col, 0.2), 3)
        ex, ey, rx, ry = x1 - h * 0.32, y0 + h / 2, h * 0.3, h * 0.45
    else:
        for k in range(3):
            xx = x0 + w * (0.3 + 0.2 * k)
            c.line([(xx, y0 + w * 0.9), (xx + rng.uniform(-3, 3), y1 - w * 0.6)], darker(col, 0.2), 3)
        ex, ey, rx, ry = x0 + w / 2, y0 + w * 0.32, w * 0.45, w * 0.3
    c.shape(ellipse_pts(ex, ey, rx, ry), fill=(232, 196, 140), outline=INK, width=3.5)
    c.shape(ellipse_pts(ex, ey, rx * 0.55, ry * 0.55), fill=None, outline=(196, 150, 96), width=2.5)
    if rng.random() < 0.9:
        c.dot(x0 + w * 0.4, y0 + h * 0.3, 6, (120, 170, 80))


def stump(c, box, rng, shadows=None):
    x0, y0, x1, y1 = box
    cx, cy, r = (x0 + x1) / 2, (y0 + y1) / 2, min(x1 - x0, y1 - y0) / 2
    outer = wobble(ellipse_pts(cx, cy, r, r * 0.95), rng, 2)
    if shadows:
        shadows.add(outer)
        return
    c.shape(outer, fill=(150, 100, 58), outline=INK, width=4)
    c.shape(ellipse_pts(cx, cy - 3, r * 0.8, r * 0.74), fill=(232, 196, 140), outline=INK, width=3)
    for k in (0.55, 0.32):
        c.shape(wobble(ellipse_pts(cx, cy - 3, r * k, r * k * 0.92), rng, 1), fill=None, outline=(196, 150, 96), width=2.5)
    c.dot(cx, cy - 3, 4, (180, 130, 80))


def fence(c, box, rng, color=(186, 128, 72)):
    """A wooden fence along the inside of a rectangle: rails and posts."""
    x0, y0, x1, y1 = box
    pts = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    c.line(pts + [pts[0]], INK, 16)
    c.line(pts + [pts[0]], color, 9)
    step = 90
    posts = []
    for x in range(int(x0), int(x1) + 1, step):
        posts += [(x, y0), (x, y1)]
    for y in range(int(y0) + step, int(y1), step):
        posts += [(x0, y), (x1, y)]
    for x, y in posts:
        c.shape(rrect_pts(x - 11, y - 11, x + 11, y + 11, 5), fill=lighter(color, 0.15), outline=INK, width=3.5)


def hedge_border(c, box, rng, color=HEDGE, r=34):
    """Bushes all along the outside of a rectangle."""
    x0, y0, x1, y1 = box
    spots = []
    step = r * 1.5
    x = x0
    while x <= x1:
        spots += [(x, y0 - r * 0.6), (x, y1 + r * 0.6)]
        x += step
    y = y0
    while y <= y1:
        spots += [(x0 - r * 0.6, y), (x1 + r * 0.6, y)]
        y += step
    for x, y in spots:
        crown(c, x, y, r * rng.uniform(0.9, 1.1), rng, mix(color, (60, 120, 40), rng.uniform(0, 0.3)), bumps=7)


def panel(c, box, rng, color=PAPER, width=6, radius=40, shadow=True):
    x0, y0, x1, y1 = box
    pts = wobble(rrect_pts(x0, y0, x1, y1, radius), rng, 2.5)
    if shadow:
        c.shadow(pts, dy=8, blur=8, alpha=60)
    c.shape(pts, fill=color, outline=INK, width=width)
    return pts


def wood_board(c, box, rng):
    x0, y0, x1, y1 = box
    col = (196, 140, 84)
    pts = panel(c, box, rng, col, 6, 26)
    n = 3
    for k in range(1, n):
        yy = y0 + (y1 - y0) * k / n
        c.line([(x0 + 20, yy), (x1 - 20, yy + rng.uniform(-2, 2))], darker(col, 0.18), 3)
    for x in (x0 + 30, x1 - 30):
        for y in (y0 + 26, y1 - 26):
            c.dot(x, y, 6, darker(col, 0.35))
    return pts


def burrow_hole(c, x, y, w, h, rng):
    """A dark hole in a mound of earth, for animals to peek out of."""
    mound = wobble(ellipse_pts(x, y, w * 0.65, h * 0.62), rng, 3)
    c.shape(mound, fill=(170, 118, 70), outline=INK, width=5)
    hole = wobble(ellipse_pts(x, y + h * 0.05, w * 0.45, h * 0.36), rng, 2)
    c.shape(hole, fill=(70, 50, 34), outline=INK, width=4)
