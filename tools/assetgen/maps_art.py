"""The four game maps, painted from the map data in mapdata.py: the hedge
maze (bg-maze.jpg) and the open maps (bg/bg01.jpg .. bg/bg03.jpg).

Roads are drawn exactly ROAD_WIDTH wide along the data's segments and every
obstacle covers its rectangle, so the picture shows where the server lets an
animal go. The band above the play area (settings button and clock) and the
band below it (player icons, names and pill button) get calm panels.
"""

from draw import (INK, PAPER, HEDGE, HEDGE_LIGHT, SAND, SAND_DARK, GRASS, WHITE, PINK, YELLOW,
                  Canvas, rrect_pts, wobble, lighter, darker, mix, rgba, rng_for)
import mapdata
import scenery as sc

W, H = mapdata.WIDTH, mapdata.HEIGHT


def Y(y):
    """Design y (upward) to image y (downward)."""
    return H - y


def rect_img(r):
    x1, y1, x2, y2 = r
    return (x1, Y(y2), x2, Y(y1))


def _frame_bands(c, rng, color):
    """The top bar strip and the bottom player strip around the play area."""
    top = wobble(rrect_pts(40, Y(2120), W - 40, Y(1935), 50), rng, 2)
    c.shadow(top, dy=6, blur=6, alpha=50)
    c.shape(top, fill=(204, 150, 92), outline=INK, width=5)
    for k in (1, 2):
        yy = Y(2120) + (Y(1935) - Y(2120)) * k / 3
        c.line([(70, yy), (W - 70, yy + rng.uniform(-2, 2))], (180, 126, 74), 3)
    bottom = wobble(rrect_pts(40, Y(535), W - 40, Y(275), 50), rng, 2)
    c.shadow(bottom, dy=6, blur=6, alpha=50)
    c.shape(bottom, fill=rgba(PAPER, 225), outline=INK, width=5)
    # Little name plates under each player seat of the bottom row.
    for k in range(5):
        x = 720 + 400 - 170 * k
        c.shape(wobble(rrect_pts(x - 76, Y(385), x + 76, Y(315), 24), rng, 1), fill=rgba(lighter(PAPER, 0.4), 220),
                outline=(200, 180, 140), width=3)


def paw(c, x, y, color):
    """A big paw print: where the lion starts."""
    c.shape(wobble(rrect_pts(x - 22, y - 6, x + 22, y + 26, 16), rng_for("paw"), 1), fill=color, outline=None)
    for dx, dy in ((-26, -14), (-9, -28), (9, -28), (26, -14)):
        c.dot(x + dx, y + dy, 9, color)


def _near_road(x, y, roads, d):
    for (ax, ay), (bx, by) in roads:
        if min(ax, bx) - d <= x <= max(ax, bx) + d and min(ay, by) - d <= y <= max(ay, by) + d:
            return True
    return False


def _hedge_edges(c, roads, w, rng):
    """Leafy bumps along both sides of every road, so the hedges end in a
    soft, bushy edge; none reaches into any road's band."""
    bumps = []
    for (ax, ay), (bx, by) in roads:
        length = abs(bx - ax) + abs(by - ay)
        n = int(length / 22)
        for i in range(n + 1):
            t = i / max(1, n)
            x, y = ax + (bx - ax) * t, ay + (by - ay) * t
            for side in (-1, 1):
                r = rng.uniform(9, 12)
                off = w / 2 + r - 3
                px, py = (x + side * off, y) if ax == bx else (x, y + side * off)
                if not _near_road(px, py, roads, w / 2 + r - 4):
                    bumps.append((px, py, r))
    for x, y, r in bumps:
        c.dot(x, y, r + 3, INK)
    for x, y, r in bumps:
        c.dot(x, y, r, mix(HEDGE, HEDGE_LIGHT, rng.uniform(0.2, 0.7)))


def maze():
    m = mapdata.maze()
    rng = rng_for("bg-maze")
    c = Canvas(W, H, ss=2)
    sc.fill_ground(c, (150, 204, 100), (126, 186, 84), rng)
    sc.grass_tufts(c, rng, (0, 0, W, H), 500, (104, 160, 70))
    sc.flowers(c, rng, (0, 0, W, H), 90, [WHITE, PINK, (190, 170, 240)])
    # The hedge block that the roads are cut into.
    x0, y0, x1, y1 = 62, Y(1915), W - 62, Y(548)
    block = wobble(rrect_pts(x0, y0, x1, y1, 46), rng, 3)
    c.shadow(block, dx=4, dy=10, blur=10, alpha=80)
    c.shape(block, fill=HEDGE, outline=INK, width=6)
    for _ in range(1400):
        x, y = rng.uniform(x0 + 14, x1 - 14), rng.uniform(y0 + 14, y1 - 14)
        c.dot(x, y, rng.uniform(7, 14), rgba(mix(HEDGE, HEDGE_LIGHT, rng.uniform(0.3, 1.0)), 200))
    for _ in range(110):
        x, y = rng.uniform(x0 + 20, x1 - 20), rng.uniform(y0 + 20, y1 - 20)
        c.dot(x, y, 4.5, rng.choice([WHITE, PINK, YELLOW]))
    roads = [[(r[0], Y(r[1])), (r[2], Y(r[3]))] for r in m["roads"]]
    w = mapdata.ROAD_WIDTH
    for rd in roads:
        c.line(rd, (52, 100, 46), w + 16)
    for rd in roads:
        c.line(rd, INK, w + 6)
    _hedge_edges(c, roads, w, rng)
    for rd in roads:
        c.line(rd, SAND_DARK, w)
    for rd in roads:
        c.line(rd, SAND, w - 22)
    # Pebbles and footprints on the paths.
    for rd in roads:
        (ax, ay), (bx, by) = rd
        n = int((abs(bx - ax) + abs(by - ay)) / 60)
        for i in range(n):
            t = rng.random()
            x = ax + (bx - ax) * t + (rng.uniform(-34, 34) if ax == bx else 0)
            y = ay + (by - ay) * t + (rng.uniform(-34, 34) if ay == by else 0)
            c.dot(x, y, rng.uniform(2.5, 4.5), rgba(SAND_DARK, 220))
    # The lion's den mark at its spawn.
    lx, ly = m["lionSpawn"]
    paw(c, lx, Y(ly), rgba(SAND_DARK, 255))
    _frame_bands(c, rng, HEDGE)
    return c.result().convert("RGB")


OPEN_LOOKS = {
    1: {"ground": ((156, 208, 104), (132, 190, 88)), "tuft": (108, 164, 72), "flowers": [WHITE, PINK, YELLOW, (190, 170, 240)],
        "border": HEDGE, "fence": (186, 128, 72)},
    2: {"ground": ((170, 214, 126), (140, 198, 108)), "tuft": (112, 170, 86), "flowers": [WHITE, PINK, (160, 200, 250)],
        "border": (84, 150, 84), "fence": (176, 134, 90)},
    3: {"ground": ((226, 190, 122), (212, 168, 102)), "tuft": (192, 150, 90), "flowers": [(232, 110, 50), (244, 170, 60), (200, 80, 50)],
        "border": (196, 110, 52), "fence": (150, 100, 60)},
}

PAINTERS = {"trees": sc.tree_clump, "bush": sc.bush, "pond": sc.pond, "rock": sc.rock,
            "pines": sc.pines, "log": sc.log, "stump": sc.stump}


def open_map(m, kinds):
    t = m["mapType"]
    look = OPEN_LOOKS[t]
    rng = rng_for("bg%02d" % t)
    c = Canvas(W, H, ss=2)
    sc.fill_ground(c, look["ground"][0], look["ground"][1], rng)
    half = 55
    bx0, by0, bx1, by1 = m["bounds"]
    inner = (bx0 - half, Y(by1 + half), bx1 + half, Y(by0 - half))
    obst = [rect_img(o[1:]) for o in kinds]

    def inside_obstacle(x, y):
        return any(a - 20 < x < b + 20 and p - 20 < y < q + 20 for a, p, b, q in obst)
    sc.grass_tufts(c, rng, (0, 0, W, H), 600, look["tuft"], inside_obstacle)
    sc.flowers(c, rng, (0, 0, W, H), 120, look["flowers"], inside_obstacle)
    if t == 3:
        # Fallen leaves.
        for _ in range(110):
            x, y = rng.uniform(0, W), rng.uniform(0, H)
            if inside_obstacle(x, y):
                continue
            c.shape(wobble(rrect_pts(x - 7, y - 4, x + 7, y + 4, 4), rng, 1), fill=rng.choice(look["flowers"]), outline=None)
    # Trees outside the fence mark the edge of the play area.
    sc.hedge_border(c, (inner[0] - 22, inner[1] - 22, inner[2] + 22, inner[3] + 22), rng, look["border"], 30)
    sc.fence(c, inner, rng, look["fence"])
    shadows = sc.Shadows(c)
    for (kind, *_), r in zip(kinds, obst):
        PAINTERS[kind](c, r, rng, shadows)
    shadows.apply()
    for (kind, *_), r in zip(kinds, obst):
        PAINTERS[kind](c, r, rng)
    _frame_bands(c, rng, look["border"])
    return c.result().convert("RGB")


def all_maps():
    out = [("bg-maze.jpg", maze())]
    for m, kinds in mapdata.open_maps():
        out.append(("bg/bg%02d.jpg" % m["mapType"], open_map(m, kinds)))
    return out
