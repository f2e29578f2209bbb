"""Full-screen backgrounds of the menus and the match screens, and the four
how-to-play pages.

Every picture is 1440 x 2272 (the design space). The layouts leave room for
what the scenes draw on top: the buttons of the home menu at x 720,
y 1536 / 1293 / 1060; the back or home button in the top-left corner; the
fields, captions and buttons of the create and join screens. Important
content stays inside x 81..1359, which tall phones still show.
"""

import math

from draw import (INK, WHITE, CREAM, PAPER, HEDGE, HEDGE_LIGHT, SAND, SKY, PINK, YELLOW, GREEN, ORANGE,
                  BLUE, RED, Canvas, ellipse_pts, rrect_pts, poly_pts, wobble, translate, lighter, darker,
                  mix, rgba, rng_for, gradient, apply_noise, font)
import characters as ch
import scenery as sc
import ui

W, H = 1440, 2272


def Y(y):
    return H - y


def smooth_open(pts, rounds=3):
    """Rounds the corners of an open line, keeping its two ends."""
    for _ in range(rounds):
        out = [pts[0]]
        for p, q in zip(pts, pts[1:]):
            out.append((0.75 * p[0] + 0.25 * q[0], 0.75 * p[1] + 0.25 * q[1]))
            out.append((0.25 * p[0] + 0.75 * q[0], 0.25 * p[1] + 0.75 * q[1]))
        out.append(pts[-1])
        pts = out
    return pts


def cloud(c, x, y, s, rng):
    pts = []
    for dx, dy, r in ((-0.6, 0.1, 0.38), (-0.2, -0.18, 0.5), (0.3, -0.1, 0.42), (0.7, 0.12, 0.32), (0.05, 0.18, 0.42)):
        pts.append((x + dx * s, y + dy * s, r * s))
    for cx, cy, r in pts:
        c.shape(wobble(ellipse_pts(cx, cy, r, r * 0.85), rng, 2), fill=WHITE, outline=INK, width=4)
    for cx, cy, r in pts:
        c.shape(ellipse_pts(cx, cy + 2, r - 5, r * 0.85 - 5), fill=WHITE, outline=None)
    c.shape(ellipse_pts(x, y + 0.22 * s, 0.8 * s, 0.14 * s), fill=(236, 244, 250), outline=None)


def meadow(c, rng, horizon, sky=True):
    """Sky down to `horizon` (image y), rolling hills and grass below."""
    base = gradient(W * c.ss, H * c.ss, (150, 212, 240) if sky else (236, 222, 190), (236, 246, 220))
    c.img.paste(base)
    if sky:
        c.shape(ellipse_pts(1250, 200, 100, 100), fill=(255, 226, 120), outline=INK, width=5)
        c.shape(ellipse_pts(1232, 182, 64, 64), fill=(255, 238, 170), outline=None)
    hills = [(-200, horizon + 40, 900, 260, (176, 216, 120)), (700, horizon + 10, 1000, 300, (160, 206, 108)),
             (-100, horizon + 180, 1600, 300, (144, 198, 96))]
    for x, y, w, h, col in hills:
        pts = wobble(ellipse_pts(x + w / 2, y + h, w / 2 + 300, h), rng, 6)
        c.shape(pts, fill=col, outline=INK, width=5)
    ground = wobble(rrect_pts(-60, horizon + 260, W + 60, H + 80, 60), rng, 4)
    c.shape(ground, fill=(136, 192, 90), outline=INK, width=5)
    sc.grass_tufts(c, rng, (0, horizon + 280, W, H), 260, (100, 158, 68))
    sc.flowers(c, rng, (0, horizon + 300, W, H), 60, [WHITE, PINK, YELLOW])


def tree(c, x, y, s, rng, color=HEDGE):
    """A side-view tree whose trunk stands on (x, y)."""
    c.shape(wobble(poly_pts([(x - 0.12 * s, y), (x - 0.08 * s, y - 0.6 * s), (x + 0.08 * s, y - 0.6 * s), (x + 0.12 * s, y)], 5), rng, 2),
            fill=(150, 100, 58), outline=INK, width=5)
    for dx, dy, r in ((-0.25, -0.75, 0.32), (0.25, -0.78, 0.32), (0.0, -1.0, 0.38)):
        sc.crown(c, x + dx * s, y + dy * s, r * s, rng, color, bumps=8)


def board(c, x, y, w, h, text, size, rng):
    """A wooden title board with a caption, centred at (x, y)."""
    sc.wood_board(c, (x - w / 2, y - h / 2, x + w / 2, y + h / 2), rng)
    c.text(x, y + 4, text, size, fill=WHITE, stroke=7, stroke_fill=INK)


def peeking(c, kind, x, y, s, rng, helper=False):
    """An animal looking out of a burrow hole."""
    sc.burrow_hole(c, x, y + s * 0.35, s * 1.3, s * 0.75, rng)
    ch.draw_animal(c, kind, x, y, s, rng, helper, outline=5)
    mound = wobble(ellipse_pts(x, y + s * 0.62, s * 0.85, s * 0.22), rng, 3)
    c.shape(mound, fill=(170, 118, 70), outline=INK, width=5)


def home_bg():
    rng = rng_for("home-bg")
    c = Canvas(W, H, ss=2)
    meadow(c, rng, 1030)
    for x, y, s in ((260, 170, 120), (640, 560, 90), (1150, 600, 100)):
        cloud(c, x, y, s, rng)
    # Title.
    c.text(726, 356, "BurrowRun", 250, fill=darker(ORANGE, 0.35), stroke=16, stroke_fill=INK)
    c.text(720, 346, "BurrowRun", 250, fill=YELLOW, stroke=16, stroke_fill=INK)
    rib = wobble(poly_pts([(380, 470), (1060, 470), (1010, 530), (1060, 590), (380, 590), (430, 530)], 6), rng, 2)
    c.shape(rib, fill=RED, outline=INK, width=6)
    c.text(720, 532, "run, hide, survive!", 66, fill=WHITE, stroke=4, stroke_fill=INK)
    # Side trees frame the button column.
    tree(c, 150, 1460, 420, rng)
    tree(c, 1300, 1420, 380, rng, (84, 150, 70))
    # Animals in their burrows, the lion on the prowl.
    for kind, x, y, s in (("rabbit", 250, 1740, 200), ("fox", 560, 1860, 200), ("bear", 880, 1760, 200), ("deer", 1190, 1880, 200)):
        peeking(c, kind, x, y, s, rng)
    ch.draw_animal(c, "lion", 720, 2130, 230, rng, outline=5)
    for dx in (-150, 150):
        sc.crown(c, 720 + dx, 2230, 110, rng, HEDGE_LIGHT, bumps=8)
    return c.result().convert("RGB")


def bg_room():
    rng = rng_for("bg-room")
    c = Canvas(W, H, ss=2)
    g = gradient(W * c.ss, H * c.ss, (172, 120, 76), (132, 88, 54))
    c.img.paste(apply_noise(g, rng, cell=60 * c.ss, strength=10))
    # Roots and pebbles in the earth walls.
    for i in range(9):
        x = 60 + i * 165 + rng.uniform(-30, 30)
        pts = [(x, -10)]
        for k in range(5):
            pts.append((pts[-1][0] + rng.uniform(-45, 45), pts[-1][1] + rng.uniform(40, 70)))
        root = smooth_open(pts)
        c.line(root, INK, 13)
        c.line(root, (150, 104, 64), 7)
    for _ in range(90):
        x, y = rng.uniform(0, W), rng.uniform(0, H)
        c.shape(wobble(ellipse_pts(x, y, rng.uniform(8, 20), rng.uniform(6, 14)), rng, 1), fill=(186, 150, 110), outline=INK, width=3)
    # Mushrooms growing in the earth below the den.
    for x, y, kind, size in ((230, 1930, "01", 150), (330, 1990, "02", 110), (1180, 1900, "01", 120),
                             (1090, 2010, "slow", 130), (720, 2120, "02", 120)):
        c.paste(ch.mushroom(kind, size), x, y)
    # The den: a warm, lit room with seats.
    sc.panel(c, (100, Y(1930), W - 100, Y(560)), rng, (250, 234, 196), 7, 70)
    c.shape(wobble(ellipse_pts(720, Y(1520), 175, 175), rng, 3), fill=(255, 240, 170), outline=(230, 200, 130), width=4)
    for k in range(4):
        x = 420 + 200 * k
        c.shape(wobble(ellipse_pts(x, Y(1030) + 62, 84, 24), rng, 1.5), fill=(214, 170, 110), outline=INK, width=4)
    c.shape(wobble(ellipse_pts(720, Y(1520) + 135, 150, 32), rng, 1.5), fill=(226, 110, 80), outline=INK, width=4)
    # A light plaque with a wooden frame keeps the dark room id text readable.
    sc.panel(c, (200, Y(1821) - 78, W - 200, Y(1821) + 78), rng, (196, 140, 84), 6, 34)
    sc.panel(c, (222, Y(1821) - 58, W - 222, Y(1821) + 58), rng, (255, 248, 228), 4, 24, shadow=False)
    # Bunting across the top of the den.
    flags = [RED, YELLOW, GREEN, BLUE, ORANGE]
    for i in range(13):
        x = 170 + i * 92
        sag = 40 * math.sin(math.pi * i / 12)
        y = Y(1930) - 90 + sag
        c.shape([(x - 30, y), (x + 30, y), (x, y + 58)], fill=flags[i % 5], outline=INK, width=4)
    c.line([(140, Y(1930) - 90)] + [(170 + i * 92, Y(1930) - 90 + 40 * math.sin(math.pi * i / 12)) for i in range(13)] +
           [(W - 140, Y(1930) - 90)], INK, 4)
    return c.result().convert("RGB")


def _menu_base(name, horizon=1900):
    rng = rng_for(name)
    c = Canvas(W, H, ss=2)
    meadow(c, rng, horizon)
    return c, rng


def _caption(c, x, y, text, size=64, anchor="mm"):
    c.text(x, y, text, size, fill=INK, anchor=anchor)


def bg_start_game():
    c, rng = _menu_base("bg-start-game", 1780)
    cloud(c, 1140, 520, 90, rng)
    board(c, 720, Y(1965), 760, 170, "CREATE ROOM", 110, rng)
    sc.panel(c, (130, Y(1860), W - 130, Y(1060)), rng, rgba(PAPER, 245), 6, 60)
    _caption(c, 720, Y(1775), "Your name:")
    _caption(c, 990, Y(1405), "Private room", 70, anchor="rm")
    c.text(720, Y(1482), "only friends with the room id can join", 42, fill=INK_SOFT())
    for kind, x, y in (("bear", 300, 1960), ("rabbit", 1140, 1960)):
        peeking(c, kind, x, y, 210, rng)
    return c.result().convert("RGB")


def INK_SOFT():
    return (126, 108, 78)


def bg_join_game():
    c, rng = _menu_base("bg-join-game2", 1760)
    board(c, 720, Y(1990), 700, 160, "JOIN GAME", 110, rng)
    sc.panel(c, (110, Y(1880), W - 110, Y(560)), rng, rgba(PAPER, 245), 6, 60)
    _caption(c, 720, Y(1795), "Your name:")
    # Soft dividers either side of the scene's "Or".
    for x0, x1 in ((250, 600), (840, 1190)):
        c.line([(x0, Y(1200)), (x1, Y(1200))], (200, 180, 140), 5)
    for kind, x, y in (("fox", 330, 2020), ("deer", 1110, 2020)):
        peeking(c, kind, x, y, 200, rng)
    return c.result().convert("RGB")


def bg_setting():
    c, rng = _menu_base("bg-setting", 1700)
    for x, y, s in ((300, 520, 100), (1120, 700, 80)):
        cloud(c, x, y, s, rng)
    board(c, 720, Y(1700), 640, 170, "SETTINGS", 110, rng)
    sc.panel(c, (300, Y(1480), W - 300, Y(820)), rng, rgba(PAPER, 245), 6, 60)
    for x in (720 - 210, 720 + 210):  # the sockets of the Music and Sound switches
        c.shape(wobble(ellipse_pts(x, Y(1176), 120, 120), rng, 2), fill=(240, 226, 190), outline=(210, 190, 150),
                width=4)
    peeking(c, "rabbit", 720, 1990, 220, rng)
    return c.result().convert("RGB")


def bg_game_over():
    rng = rng_for("bg-game-over")
    c = Canvas(W, H, ss=2)
    c.img.paste(gradient(W * c.ss, H * c.ss, (255, 228, 160), (250, 200, 120)))
    cx, cy = 720, Y(1102)
    for i in range(24):
        a0 = 2 * math.pi * i / 24
        a1 = a0 + math.pi / 24
        R = 2000
        c.shape([(cx, cy), (cx + R * math.cos(a0), cy + R * math.sin(a0)), (cx + R * math.cos(a1), cy + R * math.sin(a1))],
                fill=(255, 238, 186), outline=None)
    cols = [RED, YELLOW, GREEN, BLUE, ORANGE, PINK]
    for _ in range(120):
        x, y = rng.uniform(0, W), rng.uniform(0, Y(600))
        if abs(y - cy) < 300 and abs(x - cx) < 600:
            continue
        a = rng.uniform(0, math.pi)
        pts = [(x + 14 * math.cos(a) - 6 * math.sin(a), y + 14 * math.sin(a) + 6 * math.cos(a)),
               (x - 14 * math.cos(a) - 6 * math.sin(a), y - 14 * math.sin(a) + 6 * math.cos(a)),
               (x - 14 * math.cos(a) + 6 * math.sin(a), y - 14 * math.sin(a) - 6 * math.cos(a)),
               (x + 14 * math.cos(a) + 6 * math.sin(a), y + 14 * math.sin(a) - 6 * math.cos(a))]
        c.shape(pts, fill=rng.choice(cols), outline=INK, width=2.5)
    ground = wobble(rrect_pts(-60, Y(560), W + 60, H + 80, 80), rng, 5)
    c.shape(ground, fill=(136, 192, 90), outline=INK, width=5)
    sc.grass_tufts(c, rng, (0, Y(540), W, H), 120, (100, 158, 68))
    for kind, x, y in (("rabbit", 200, 1900), ("fox", 500, 2030), ("bear", 940, 2030), ("deer", 1240, 1900)):
        peeking(c, kind, x, y, 170, rng)
    return c.result().convert("RGB")

def bg_game_over_lose():
    # The lose screen: a cloudy dusk instead of the sunburst, no confetti, the same
    # meadow with the animals peeking out.
    rng = rng_for("bg-game-over-lose")
    c = Canvas(W, H, ss=2)
    c.img.paste(gradient(W * c.ss, H * c.ss, (176, 190, 214), (214, 206, 196)))
    # The clouds keep clear of the reason and the results list (y 350 to 900 from the top).
    for x, y, s in ((240, 200, 120), (1160, 170, 140), (700, 260, 80), (1330, 980, 70), (110, 1470, 80),
                    (1320, 1500, 70)):
        cloud(c, x, y, s, rng)
    ground = wobble(rrect_pts(-60, Y(560), W + 60, H + 80, 80), rng, 5)
    c.shape(ground, fill=(124, 168, 96), outline=INK, width=5)
    sc.grass_tufts(c, rng, (0, Y(540), W, H), 120, (96, 140, 74))
    for kind, x, y in (("rabbit", 200, 1900), ("fox", 500, 2030), ("bear", 940, 2030), ("deer", 1240, 1900)):
        peeking(c, kind, x, y, 170, rng)
    return c.result().convert("RGB")

# ---------------------------------------------------------------------------
# How to play


def _page(n, title_text):
    rng = rng_for("how-to-play%d" % n)
    c = Canvas(W, H, ss=2)
    g = gradient(W * c.ss, H * c.ss, (252, 240, 210), (242, 226, 188))
    c.img.paste(apply_noise(g, rng, cell=60 * c.ss, strength=6))
    # Leafy corners (the top-left one stays clear for the home button).
    for x, y in ((W - 40, 40), (40, H - 40), (W - 40, H - 40)):
        for dx, dy in ((0, 0), (-70 if x > 700 else 70, 20), (20, -70 if y > 1100 else 70)):
            sc.crown(c, x + dx, y + dy, 60, rng, HEDGE_LIGHT, bumps=7)
    board(c, 720, 160, 620, 150, "HOW TO PLAY", 96, rng)
    c.text(720, 330, title_text, 84, fill=INK)
    for i in range(4):
        c.dot(620 + i * 66, H - 170, 16 if i + 1 == n else 11, ORANGE if i + 1 == n else (210, 190, 150))
    c.text(720, H - 95, "tap to continue" if n < 4 else "tap to go home", 56, fill=(126, 108, 78))
    return c, rng


def _card(c, rng, box, color=WHITE):
    return sc.panel(c, box, rng, color, 5, 40)


def _arrow_line(c, pts, color=ORANGE, width=12):
    c.line(pts, INK, width + 8)
    c.line(pts, color, width)
    (x0, y0), (x1, y1) = pts[-2], pts[-1]
    a = math.atan2(y1 - y0, x1 - x0)
    head = [(x1 + 30 * math.cos(a), y1 + 30 * math.sin(a)),
            (x1 + 30 * math.cos(a + 2.3), y1 + 30 * math.sin(a + 2.3)),
            (x1 + 30 * math.cos(a - 2.3), y1 + 30 * math.sin(a - 2.3))]
    c.shape(head, fill=color, outline=INK, width=4)


def _finger(c, x, y, rng):
    """A fingertip seen from above touching the screen, with touch ripples."""
    for r in (70, 50):
        c.shape(ellipse_pts(x, y, r, r), fill=None, outline=rgba(BLUE, 160), width=5)
    c.shape(wobble(rrect_pts(x - 34, y - 40, x + 34, y + 160, 34), rng, 2), fill=(250, 210, 170), outline=INK, width=5)
    c.shape(wobble(rrect_pts(x - 20, y - 28, x + 20, y + 16, 16), rng, 1), fill=(255, 236, 226), outline=INK, width=3)


def how_to_play_1():
    c, rng = _page(1, "Join a game or create a room")
    _card(c, rng, (180, 440, W - 180, 1040))
    buttons = dict(ui.all_ui_buttons())
    c.paste(buttons["btn-join-game.png"], 720, 590)
    c.paste(buttons["btn-create-room.png"], 720, 810)
    c.text(720, 970, "JOIN GAME puts you into a public room", 50, fill=INK)
    c.text(720, 1110, "Invite friends with the ROOM ID", 76, fill=INK)
    _card(c, rng, (180, 1180, W - 180, 1960))
    sc.wood_board(c, (360, 1230, 1080, 1350), rng)
    c.text(720, 1292, "ROOM ID: aB3xY", 70, fill=WHITE, stroke=5, stroke_fill=INK)
    ch_icon = ch.icon("bear", 260, True)
    c.paste(ch_icon, 720, 1530)
    for kind, x in (("fox", 390), ("deer", 620), ("rabbit", 850), ("lion", 1070)):
        c.paste(ch.icon(kind, 150), x, 1800)
    for x in (390, 620, 850, 1070):
        _arrow_line(c, [(720 + (x - 720) * 0.25, 1640), (720 + (x - 720) * 0.8, 1705)], YELLOW, 8)
    c.text(720, 2030, "the room owner presses START NOW", 56, fill=INK)
    return c.result().convert("RGB")


def how_to_play_2():
    c, rng = _page(2, "Drag anywhere to steer")
    arrows = dict(ui.all_ui_arrows())
    for box, title, eight in (((150, 440, W - 150, 1170), "In the maze: 4 directions", False),
                              ((150, 1260, W - 150, 1990), "On open maps: 8 directions", True)):
        x0, y0, x1, y1 = box
        _card(c, rng, box, (244, 250, 232))
        c.text(720, y0 + 70, title, 66, fill=INK)
        cx, cy = 1000, (y0 + y1) / 2 + 50
        names = ["arrow-up.png", "arrow-right.png", "arrow-down.png", "arrow-left.png"]
        offs = [(0, -170), (170, 0), (0, 170), (-170, 0)]
        if eight:
            names += ["arrow1.png", "arrow2.png", "arrow3.png", "arrow4.png"]
            offs += [(-150, -150), (150, -150), (-150, 150), (150, 150)]
        for nm, (dx, dy) in zip(names, offs):
            a = arrows[nm].resize((126, 126))
            c.paste(a, cx + dx, cy + dy)
        _finger(c, cx, cy, rng)
        # The animal runs the way the finger points.
        ax, ay = 420, (y0 + y1) / 2 + 50
        if eight:
            c.shape(wobble(rrect_pts(ax - 200, ay - 190, ax + 200, ay + 190, 40), rng, 2), fill=(156, 208, 104), outline=INK, width=4)
            sc.crown(c, ax + 120, ay + 110, 50, rng)
            ch.draw_animal(c, "fox", ax - 40, ay + 40, 130, rng, outline=4)
            _arrow_line(c, [(ax + 10, ay - 10), (ax + 120, ay - 120)])
        else:
            c.shape(wobble(rrect_pts(ax - 200, ay - 190, ax + 200, ay + 190, 40), rng, 2), fill=HEDGE, outline=INK, width=4)
            c.line([(ax - 200, ay), (ax + 200, ay)], SAND, 120)
            c.line([(ax, ay - 190), (ax, ay + 190)], SAND, 120)
            ch.draw_animal(c, "rabbit", ax - 90, ay, 120, rng, outline=4)
            _arrow_line(c, [(ax - 20, ay), (ax + 150, ay)])
    c.text(720, 2040, "lifting your finger keeps you running", 54, fill=INK)
    return c.result().convert("RGB")


def how_to_play_3():
    c, rng = _page(3, "Watch out for the lion!")
    _card(c, rng, (150, 440, W - 150, 1180), (255, 244, 220))
    c.text(720, 520, "Lion start catching in", 66, fill=INK)
    c.text(720, 720, "3", 260, fill=ORANGE, stroke=10, stroke_fill=INK)
    ch.draw_animal(c, "lion", 330, 920, 280, rng, outline=6)
    ch.draw_animal(c, "rabbit", 1100, 900, 220, rng, outline=6)
    _arrow_line(c, [(520, 920), (900, 920)], RED)
    c.text(720, 1110, "when the countdown ends, the lion hunts", 52, fill=INK)
    _card(c, rng, (150, 1260, W - 150, 1990), (244, 250, 232))
    c.text(720, 1350, "Caught animals become lion helpers", 66, fill=INK)
    ch.draw_animal(c, "bear", 400, 1620, 260, rng, outline=6)
    ch.draw_animal(c, "bear", 1040, 1620, 300, rng, helper=True, outline=6)
    _arrow_line(c, [(580, 1620), (840, 1620)], YELLOW)
    c.text(720, 1900, "helpers chase the others with the lion", 52, fill=INK)
    return c.result().convert("RGB")


def how_to_play_4():
    c, rng = _page(4, "Grab items, beat the clock")
    _card(c, rng, (150, 440, W - 150, 1560), (255, 250, 236))
    rows = [
        ([ch.mushroom("01", 150), ch.mushroom("02", 150)], "speed you up", GREEN),
        ([ch.mushroom("slow", 150)], "slows you down", (128, 150, 176)),
        ([ch.pill(150)], "makes you safe for a while", ORANGE),
    ]
    y = 580
    for pics, text, col in rows:
        for i, p in enumerate(pics):
            c.paste(p, 330 + i * 150 - (len(pics) - 1) * 0, y)
        size = 66
        while font(size).getlength(text) > W - 200 - 560:
            size -= 2
        c.text(560, y, text, size, fill=INK, anchor="lm")
        y += 330
    c.text(720, 1510, "tap the pill button to use a pill", 50, fill=(126, 108, 78))
    _card(c, rng, (150, 1640, W - 150, 2010), (244, 250, 232))
    plate = ui.time_plate().resize((450, 135))
    c.paste(plate, 450, 1760)
    c.text(450 + (217 - 150) * 1.5, 1760, "00:09", 60, fill=INK)
    c.text(720, 1920, "survive until the clock runs out to win!", 60, fill=INK)
    ch.draw_animal(c, "deer", 1030, 1760, 170, rng, outline=5)
    return c.result().convert("RGB")


def all_screens():
    return [
        ("home-bg.jpg", home_bg()),
        ("bg-room.jpg", bg_room()),
        ("bg-start-game.jpg", bg_start_game()),
        ("bg-join-game2.jpg", bg_join_game()),
        ("bg-setting.jpg", bg_setting()),
        ("bg-game-over.jpg", bg_game_over()),
        ("bg-game-over-lose.jpg", bg_game_over_lose()),
        ("how-to-play1.jpg", how_to_play_1()),
        ("how-to-play2.jpg", how_to_play_2()),
        ("how-to-play3.jpg", how_to_play_3()),
        ("how-to-play4.jpg", how_to_play_4()),
    ]
