"""Drawing helpers shared by the asset painters.

Everything is drawn on a supersampled RGBA canvas and scaled down at the end,
which gives soft, anti-aliased outlines. Shapes are point lists in the
canvas's own pixel coordinates (y downward, as in the image file); a small,
seeded wobble on their outlines gives the hand-drawn look while keeping every
run of the generator byte-identical.
"""

import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
FONT_PATH = os.path.join(ROOT, "assets", "fonts", "GochiHand-Regular.ttf")

# Palette. INK is the game's text colour and the outline colour of every
# drawing, so pictures and labels sit together.
INK = (82, 71, 48)
INK_SOFT = (110, 92, 64)
CREAM = (255, 246, 222)
PAPER = (250, 238, 208)
WHITE = (255, 255, 255)
GRASS = (142, 196, 92)
GRASS_DARK = (98, 160, 70)
HEDGE = (72, 138, 64)
HEDGE_LIGHT = (108, 172, 80)
SAND = (236, 208, 150)
SAND_DARK = (214, 180, 118)
SKY = (168, 220, 240)
WATER = (102, 180, 220)
ORANGE = (244, 160, 60)
RED = (226, 84, 64)
GREEN = (122, 186, 76)
BLUE = (86, 168, 214)
YELLOW = (252, 210, 80)
PINK = (244, 160, 170)
BROWN = (150, 100, 58)
WOOD = (186, 128, 72)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def lighter(c, t=0.3):
    return mix(c, (255, 255, 255), t)


def darker(c, t=0.25):
    return mix(c, (0, 0, 0), t)


def rgba(c, a=255):
    return (c[0], c[1], c[2], a)


_fonts = {}


def font(size):
    size = int(round(size))
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT_PATH, size)
    return _fonts[size]


def rng_for(name):
    """A random source of its own for every asset, so adding or changing one
    picture never changes another."""
    seed = 0
    for ch in "burrowrun/" + name:
        seed = (seed * 131 + ord(ch)) % (2 ** 61 - 1)
    return random.Random(seed)

# ---------------------------------------------------------------------------
# Point lists


def ellipse_pts(cx, cy, rx, ry, n=96, rot=0.0, a0=0.0, a1=2 * math.pi):
    full = abs(a1 - a0 - 2 * math.pi) < 1e-9
    cnt = n if full else n + 1
    pts = []
    cr, sr = math.cos(rot), math.sin(rot)
    for i in range(cnt):
        a = a0 + (a1 - a0) * i / (n if full else n)
        x, y = rx * math.cos(a), ry * math.sin(a)
        pts.append((cx + x * cr - y * sr, cy + x * sr + y * cr))
    return pts


def rrect_pts(x0, y0, x1, y1, r, n=12):
    r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
    pts = []
    corners = [(x1 - r, y0 + r, -math.pi / 2), (x1 - r, y1 - r, 0),
               (x0 + r, y1 - r, math.pi / 2), (x0 + r, y0 + r, math.pi)]
    for cx, cy, a in corners:
        for i in range(n + 1):
            t = a + (math.pi / 2) * i / n
            pts.append((cx + r * math.cos(t), cy + r * math.sin(t)))
    return _resample(pts, 6.0)


def _resample(pts, step):
    """Adds points along long edges so a wobble bends them too."""
    out = []
    for i, p in enumerate(pts):
        q = pts[(i + 1) % len(pts)]
        d = math.hypot(q[0] - p[0], q[1] - p[1])
        k = max(1, int(d / step))
        for j in range(k):
            t = j / k
            out.append((p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t))
    return out


def poly_pts(pts, step=6.0):
    return _resample(list(pts), step)


def wobble(pts, rng, amp, waves=5):
    """Moves every point of a closed outline along a smooth random wave:
    a hand-drawn line that is never quite straight."""
    n = len(pts)
    if n < 3 or amp <= 0:
        return list(pts)
    terms = [(rng.uniform(0.4, 1.0) / k, rng.uniform(0, 2 * math.pi), k) for k in range(2, 2 + waves)]
    cx = sum(p[0] for p in pts) / n
    cy = sum(p[1] for p in pts) / n
    out = []
    for i, (x, y) in enumerate(pts):
        t = 2 * math.pi * i / n
        w = sum(a * math.sin(k * t + ph) for a, ph, k in terms)
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy) or 1.0
        out.append((x + dx / d * w * amp, y + dy / d * w * amp))
    return out


def translate(pts, dx, dy):
    return [(x + dx, y + dy) for x, y in pts]


def rotate(pts, cx, cy, ang):
    c, s = math.cos(ang), math.sin(ang)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in pts]

# ---------------------------------------------------------------------------
# Canvas


class Canvas:
    """A supersampled RGBA picture. Coordinates passed in are those of the
    final image; `ss` only sets the quality of the anti-aliasing."""

    def __init__(self, w, h, ss=4, bg=(0, 0, 0, 0)):
        self.w, self.h, self.ss = w, h, ss
        self.img = Image.new("RGBA", (w * ss, h * ss), bg)
        self.draw = ImageDraw.Draw(self.img)

    def _p(self, pts):
        s = self.ss
        return [(x * s, y * s) for x, y in pts]

    def shape(self, pts, fill=None, outline=INK, width=4.0):
        """A filled closed outline with a soft, round-jointed stroke."""
        p = self._p(pts)
        if fill is not None:
            self.draw.polygon(p, fill=rgba(fill) if len(fill) == 3 else fill)
        if outline is not None and width > 0:
            self.draw.line(p + [p[0], p[1]], fill=rgba(outline) if len(outline) == 3 else outline,
                           width=max(1, int(round(width * self.ss))), joint="curve")
            r = width * self.ss / 2
            x, y = p[0]
            self.draw.ellipse((x - r, y - r, x + r, y + r), fill=rgba(outline) if len(outline) == 3 else outline)

    def line(self, pts, color=INK, width=4.0, closed=False):
        p = self._p(pts)
        if closed:
            p = p + [p[0]]
        col = rgba(color) if len(color) == 3 else color
        w = max(1, int(round(width * self.ss)))
        self.draw.line(p, fill=col, width=w, joint="curve")
        r = width * self.ss / 2
        for x, y in (p[0], p[-1]):
            self.draw.ellipse((x - r, y - r, x + r, y + r), fill=col)

    def dot(self, x, y, r, color=INK):
        s = self.ss
        col = rgba(color) if len(color) == 3 else color
        self.draw.ellipse(((x - r) * s, (y - r) * s, (x + r) * s, (y + r) * s), fill=col)

    def text(self, x, y, s, size, fill=INK, stroke=0, stroke_fill=INK, anchor="mm"):
        f = font(size * self.ss)
        self.draw.text((x * self.ss, y * self.ss), s, font=f, fill=rgba(fill) if len(fill) == 3 else fill,
                       anchor=anchor, stroke_width=int(round(stroke * self.ss)),
                       stroke_fill=rgba(stroke_fill) if len(stroke_fill) == 3 else stroke_fill)

    def text_width(self, s, size):
        return font(size).getlength(s)

    def shadow(self, pts, dx=0, dy=6, blur=6, alpha=70, color=(40, 30, 10)):
        """A soft drop shadow under the shape that is drawn next."""
        layer = Image.new("L", self.img.size, 0)
        ImageDraw.Draw(layer).polygon(self._p(translate(pts, dx, dy)), fill=alpha)
        layer = layer.filter(ImageFilter.GaussianBlur(blur * self.ss))
        solid = Image.new("RGBA", self.img.size, rgba(color))
        solid.putalpha(layer)
        self.img.alpha_composite(solid)

    def paste(self, im, x, y, center=True):
        """Pastes a finished picture (final-size pixels) at (x, y)."""
        im = im.resize((im.width * self.ss, im.height * self.ss), Image.LANCZOS)
        if center:
            x, y = x - im.width / self.ss / 2, y - im.height / self.ss / 2
        self.img.alpha_composite(im, (int(round(x * self.ss)), int(round(y * self.ss))))

    def result(self):
        if self.ss == 1:
            return self.img.copy()
        return self.img.resize((self.w, self.h), Image.LANCZOS)


def gradient(w, h, top, bottom):
    g = Image.linear_gradient("L").resize((w, h))
    a = Image.new("RGB", (w, h), top)
    b = Image.new("RGB", (w, h), bottom)
    return Image.composite(b, a, g).convert("RGBA")


def soft_noise(w, h, rng, cell=24, strength=14):
    """Low-frequency brightness noise (an 'L' layer around 128) that makes
    flat fills look painted without adding JPEG-heavy grain."""
    sw, sh = max(2, w // cell), max(2, h // cell)
    small = Image.frombytes("L", (sw, sh), bytes(128 + int((b - 128) * strength / 128) for b in rng.randbytes(sw * sh)))
    return small.resize((w, h), Image.BICUBIC).filter(ImageFilter.GaussianBlur(cell / 3))


def apply_noise(img, rng, cell=24, strength=14):
    """Brightens and darkens an RGBA image by a soft noise field."""
    n = soft_noise(img.width, img.height, rng, cell, strength)
    rgb = img.convert("RGB")
    from PIL import ImageChops
    light = ImageChops.add(rgb, Image.merge("RGB", [n.point(lambda v: max(0, v - 128) * 2)] * 3))
    dark = ImageChops.subtract(light, Image.merge("RGB", [n.point(lambda v: max(0, 128 - v) * 2)] * 3))
    out = dark.convert("RGBA")
    out.putalpha(img.getchannel("A"))
    return out
