"""Buttons, plates and small interface pictures: caption buttons, round icon
buttons, the text field plate, the private badge, the tick box, the clock
plate, the steering arrows and the win and lose titles."""

import math

from draw import (INK, WHITE, CREAM, PAPER, GREEN, ORANGE, BLUE, RED, YELLOW, Canvas, ellipse_pts,
                  rrect_pts, poly_pts, wobble, rotate, translate, lighter, darker, rgba, rng_for, font)
from characters import chaikin, pill as pill_picture


def _plate(c, rng, x0, y0, x1, y1, r, color, lip=10, lw=6):
    """A raised, rounded plate: shadow, darker lip, face and a soft highlight."""
    face = wobble(rrect_pts(x0, y0, x1, y1 - lip, r), rng, 1.2)
    base = wobble(rrect_pts(x0, y0 + lip, x1, y1, r), rng, 1.2)
    c.shadow(base, dy=4, blur=4, alpha=70)
    c.shape(base, fill=darker(color, 0.22), outline=INK, width=lw)
    c.shape(face, fill=color, outline=INK, width=lw)
    hi = rrect_pts(x0 + r * 0.45, y0 + lw + 6, x1 - r * 0.45, y0 + (y1 - y0) * 0.42, r * 0.5)
    c.shape(hi, fill=(255, 255, 255, 70), outline=None)
    c.dot(x0 + r * 0.55, y0 + (y1 - y0) * 0.3, lw * 1.1, rgba(WHITE, 200))


def caption_button(name, caption, color, min_w=520, h=170, size=84):
    rng = rng_for(name)
    w = int(max(min_w, font(size).getlength(caption) + 150))
    pad = 8
    c = Canvas(w, h, ss=3)
    _plate(c, rng, pad, pad, w - pad, h - pad, (h - 2 * pad) * 0.45, color)
    c.text(w / 2, (h - 10) / 2 + 2, caption, size, fill=WHITE, stroke=5, stroke_fill=INK)
    return c.result()


def round_button(name, color, glyph, size=160):
    rng = rng_for(name)
    c = Canvas(size, size, ss=4)
    m = 8
    base = wobble(ellipse_pts(size / 2, size / 2 + 4, size / 2 - m, size / 2 - m - 2), rng, 1.0)
    face = wobble(ellipse_pts(size / 2, size / 2 - 3, size / 2 - m, size / 2 - m - 3), rng, 1.0)
    c.shadow(base, dy=3, blur=3, alpha=70)
    c.shape(base, fill=darker(color, 0.22), outline=INK, width=5)
    c.shape(face, fill=color, outline=INK, width=5)
    c.shape(ellipse_pts(size / 2, size * 0.3, size * 0.3, size * 0.12), fill=(255, 255, 255, 70), outline=None)
    glyph(c, size / 2, size / 2 - 3, size * 0.34, rng)
    return c.result()


def _g_back(c, x, y, r, rng):
    pts = [(-1.0, 0), (-0.1, -0.8), (-0.1, -0.35), (0.85, -0.35), (0.85, 0.35), (-0.1, 0.35), (-0.1, 0.8)]
    pts = chaikin([(x + px * r, y + py * r) for px, py in pts], 1)
    c.shape(wobble(poly_pts(pts, 3), rng, 0.8), fill=WHITE, outline=INK, width=4.5)


def _g_home(c, x, y, r, rng):
    pts = [(0, -0.95), (0.95, -0.05), (0.65, -0.05), (0.65, 0.8), (-0.65, 0.8), (-0.65, -0.05), (-0.95, -0.05)]
    pts = chaikin([(x + px * r, y + py * r) for px, py in pts], 1)
    c.shape(wobble(poly_pts(pts, 3), rng, 0.8), fill=WHITE, outline=INK, width=4.5)
    door = rrect_pts(x - 0.22 * r, y + 0.25 * r, x + 0.22 * r, y + 0.8 * r, 0.12 * r)
    c.shape(door, fill=(214, 150, 90), outline=INK, width=3.5)


def _g_gear(c, x, y, r, rng):
    pts = []
    teeth = 8
    n = teeth * 16
    for i in range(n):
        a = 2 * math.pi * i / n
        ph = (i % 16) / 16.0
        rr = r * (1.0 if 0.15 < ph < 0.6 else 0.74)
        pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
    c.shape(chaikin(pts, 1), fill=WHITE, outline=INK, width=4.5)
    c.shape(ellipse_pts(x, y, r * 0.32, r * 0.32), fill=(150, 150, 150), outline=INK, width=4)


def _note(c, x, y, r, fill):
    c.shape(ellipse_pts(x - 0.35 * r, y + 0.55 * r, 0.36 * r, 0.27 * r, rot=-0.4), fill=fill, outline=INK, width=4)
    c.shape(ellipse_pts(x + 0.55 * r, y + 0.35 * r, 0.36 * r, 0.27 * r, rot=-0.4), fill=fill, outline=INK, width=4)
    stems = [(x - 0.08 * r, y + 0.5 * r), (x - 0.08 * r, y - 0.75 * r), (x + 0.82 * r, y - 0.95 * r),
             (x + 0.82 * r, y + 0.3 * r), (x + 0.7 * r, y + 0.3 * r), (x + 0.7 * r, y - 0.6 * r),
             (x + 0.04 * r, y - 0.45 * r), (x + 0.04 * r, y + 0.5 * r)]
    c.shape(stems, fill=fill, outline=INK, width=4)


def _g_music(c, x, y, r, rng):
    _note(c, x - 0.1 * r, y, r, WHITE)


def _g_music_off(c, x, y, r, rng):
    _note(c, x - 0.1 * r, y, r, (230, 230, 230))
    c.line([(x - 0.95 * r, y - 0.95 * r), (x + 0.95 * r, y + 0.95 * r)], INK, 14)
    c.line([(x - 0.95 * r, y - 0.95 * r), (x + 0.95 * r, y + 0.95 * r)], RED, 8)


def _speaker(c, x, y, r, fill, waves):
    body = [(x - 0.75 * r, y - 0.28 * r), (x - 0.4 * r, y - 0.28 * r), (x + 0.05 * r, y - 0.7 * r),
            (x + 0.05 * r, y + 0.7 * r), (x - 0.4 * r, y + 0.28 * r), (x - 0.75 * r, y + 0.28 * r)]
    c.shape(body, fill=fill, outline=INK, width=4)
    for k in range(waves):
        rr = r * (0.38 + 0.3 * k)
        arc = [(x + 0.12 * r + rr * math.cos(a), y + rr * math.sin(a))
               for a in (math.radians(d) for d in range(-50, 51, 5))]
        c.line(arc, INK, 13)
        c.line(arc, fill, 7)


def _g_sound(c, x, y, r, rng):
    _speaker(c, x, y, r, WHITE, 2)


def _g_sound_off(c, x, y, r, rng):
    _speaker(c, x, y, r, (230, 230, 230), 2)
    c.line([(x - 0.95 * r, y - 0.95 * r), (x + 0.95 * r, y + 0.95 * r)], INK, 14)
    c.line([(x - 0.95 * r, y - 0.95 * r), (x + 0.95 * r, y + 0.95 * r)], RED, 8)


def _g_pill(c, x, y, r, rng):
    p = pill_picture(int(r * 2.4))
    c.paste(p, x, y)


def btn_pill():
    return round_button("btn-pill", (180, 220, 120), _g_pill, 170)


def field_plate(w=860, h=170):
    rng = rng_for("field")
    c = Canvas(w, h, ss=2)
    outer = wobble(rrect_pts(8, 8, w - 8, h - 8, 48), rng, 1.5)
    c.shadow(outer, dy=5, blur=5, alpha=60)
    c.shape(outer, fill=(255, 250, 236), outline=INK, width=6)
    inner = rrect_pts(24, 22, w - 24, h - 22, 36)
    c.shape(inner, fill=None, outline=(222, 204, 168), width=3)
    c.shape(rrect_pts(30, 26, w - 30, 40, 8), fill=(236, 224, 198, 160), outline=None)
    return c.result()


def message_plate(w=1100, h=600):
    """The plate behind a message box's text: a cream card with a double edge. The box
    stretches it to the height its text needs."""
    rng = rng_for("panel-message")
    c = Canvas(w, h, ss=2)
    outer = wobble(rrect_pts(10, 10, w - 10, h - 10, 60), rng, 1.5)
    c.shadow(outer, dy=6, blur=6, alpha=80)
    c.shape(outer, fill=(255, 248, 228), outline=INK, width=7)
    c.shape(rrect_pts(30, 30, w - 30, h - 30, 44), fill=None, outline=(222, 204, 168), width=4)
    return c.result()


def _lock(c, x, y, r, color=WHITE):
    c.line([(x - 0.45 * r, y), (x - 0.45 * r, y - 0.45 * r)] +
           [(x + 0.45 * r * math.cos(a), y - 0.45 * r - 0.45 * r * math.sin(a)) for a in [math.pi * i / 12 for i in range(13)]] +
           [(x + 0.45 * r, y)], INK, 9)
    c.line([(x - 0.45 * r, y), (x - 0.45 * r, y - 0.45 * r)] +
           [(x + 0.45 * r * math.cos(a), y - 0.45 * r - 0.45 * r * math.sin(a)) for a in [math.pi * i / 12 for i in range(13)]] +
           [(x + 0.45 * r, y)], (220, 220, 220), 4)
    c.shape(rrect_pts(x - 0.75 * r, y - 0.1 * r, x + 0.75 * r, y + 0.85 * r, 0.2 * r), fill=YELLOW, outline=INK, width=3.5)
    c.dot(x, y + 0.35 * r, 0.14 * r, INK)


def room_id_badge():
    rng = rng_for("room-id")
    w, h = 250, 84
    c = Canvas(w, h, ss=4)
    plate = wobble(rrect_pts(5, 6, w - 5, h - 6, 34), rng, 1.0)
    c.shadow(plate, dy=3, blur=3, alpha=60)
    c.shape(plate, fill=(226, 96, 72), outline=INK, width=4.5)
    _lock(c, 44, 44, 28)
    c.text(156, 41, "PRIVATE", 44, fill=WHITE, stroke=3, stroke_fill=INK)
    return c.result()


def tick_box(ticked):
    rng = rng_for("tick-box")  # same box in both pictures
    s = 120
    c = Canvas(s, s, ss=4)
    box = wobble(rrect_pts(14, 14, s - 14, s - 14, 20), rng, 1.2)
    c.shadow(box, dy=4, blur=3, alpha=60)
    c.shape(box, fill=(255, 250, 236), outline=INK, width=6)
    c.shape(rrect_pts(24, 24, s - 24, 36, 6), fill=(236, 224, 198, 160), outline=None)
    if ticked:
        tick = [(28, 60), (50, 84), (100, 20)]
        c.line(tick, INK, 18)
        c.line(tick, (96, 176, 64), 10)
    return c.result()


def time_plate():
    rng = rng_for("time")
    w, h = 300, 90
    c = Canvas(w, h, ss=4)
    plate = wobble(rrect_pts(6, 8, w - 6, h - 8, 34), rng, 1.0)
    c.shadow(plate, dy=3, blur=3, alpha=60)
    c.shape(plate, fill=(196, 138, 80), outline=INK, width=5)
    c.shape(rrect_pts(130, 18, w - 18, h - 18, 22), fill=(255, 248, 230), outline=INK, width=3.5)
    cx, cy, r = 66, 45, 32
    c.shape(ellipse_pts(cx, cy, r, r), fill=WHITE, outline=INK, width=4.5)
    for i in range(12):
        a = 2 * math.pi * i / 12
        c.dot(cx + 0.74 * r * math.cos(a), cy + 0.74 * r * math.sin(a), 2.2 if i % 3 else 3.2, INK)
    c.line([(cx, cy), (cx, cy - 0.55 * r)], INK, 4.5)
    c.line([(cx, cy), (cx + 0.4 * r, cy + 0.1 * r)], INK, 4.5)
    c.line([(cx - 22, cy - r - 2), (cx - 32, cy - r + 10)], INK, 6)
    c.line([(cx + 22, cy - r - 2), (cx + 32, cy - r + 10)], INK, 6)
    return c.result()


def arrow(angle_deg, size=84):
    """A chunky arrow pointing up, turned clockwise by `angle_deg`."""
    c = Canvas(size, size, ss=4)
    k = size / 84.0
    pts = [(0, -35), (30, -3), (12, -3), (12, 32), (-12, 32), (-12, -3), (-30, -3)]
    pts = [(x * k + size / 2, y * k + size / 2) for x, y in pts]
    pts = rotate(pts, size / 2, size / 2, math.radians(angle_deg))
    c.shape(pts, fill=WHITE, outline=INK, width=5 * k)
    hi = rotate([(size / 2 - 5 * k, size / 2 - 24 * k), (size / 2 - 5 * k, size / 2 + 26 * k)], size / 2, size / 2,
                math.radians(angle_deg))
    c.line(hi, (236, 236, 230), 3 * k)
    return c.result()


def _star(c, x, y, r, color, rot=0.0):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + rot + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.45
        pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
    c.shape(chaikin(pts, 1), fill=color, outline=INK, width=5)


def result_title(win):
    name = "txt-win" if win else "txt-lose"
    rng = rng_for(name)
    w, h = 1100, 420
    c = Canvas(w, h, ss=2)
    text = "YOU WIN!" if win else "YOU LOSE"
    fill = (252, 204, 64) if win else (150, 176, 206)
    # A ribbon behind the words.
    rib = wobble(poly_pts([(70, 150), (w - 70, 150), (w - 20, 250), (w - 70, 350), (70, 350), (20, 250)], 6), rng, 2)
    c.shadow(rib, dy=8, blur=8, alpha=70)
    c.shape(rib, fill=(226, 96, 72) if win else (122, 136, 160), outline=INK, width=7)
    c.text(w / 2 + 4, 236, text, 190, fill=darker(fill, 0.3), stroke=12, stroke_fill=INK)
    c.text(w / 2, 228, text, 190, fill=fill, stroke=12, stroke_fill=INK)
    if win:
        for x, y, r, rot in ((150, 70, 40, -0.2), (w / 2, 48, 44, 0.0), (w - 150, 70, 40, 0.2)):
            _star(c, x, y, r, (252, 214, 80), rot)
    else:
        # Two little drops: the lion got you.
        for x, y in ((190, 80), (w - 190, 80)):
            drop = [(x, y - 34)] + [(x + 22 * math.cos(a), y + 10 + 22 * math.sin(a)) for a in [math.pi * i / 12 - math.pi * 0.15 for i in range(15)]]
            c.shape(chaikin(drop, 1), fill=(150, 200, 240), outline=INK, width=5)
    return c.result()


# (file, caption, colour, minimum width, caption size). The three home-menu
# buttons share one width so their column looks even.
BUTTONS = [
    ("btn-join-game.png", "JOIN GAME", GREEN, 650, 84),
    ("btn-create-room.png", "CREATE ROOM", ORANGE, 650, 84),
    ("btn-how-to-play.png", "HOW TO PLAY", BLUE, 650, 84),
    ("btn-join-public-room.png", "JOIN PUBLIC ROOM", GREEN, 520, 76),
    ("btn-join.png", "JOIN", GREEN, 520, 84),
    ("btn-create.png", "CREATE", ORANGE, 520, 84),
    ("btn-start-now.png", "START NOW", (236, 110, 70), 520, 84),
    ("btn-home3.png", "HOME", BLUE, 520, 84),
    ("btn-ok.png", "OK", GREEN, 420, 84),
    ("btn-play-again.png", "PLAY AGAIN", GREEN, 520, 76),
    ("btn-copy-link.png", "COPY LINK", BLUE, 380, 60),
    ("btn-other-room.png", "OTHER ROOM", ORANGE, 520, 70),
]

ROUND_BUTTONS = [
    ("btn-back.png", ORANGE, _g_back),
    ("btn-home.png", ORANGE, _g_home),
    ("btn-setting.png", BLUE, _g_gear),
    ("btn-music.png", GREEN, _g_music),
    ("btn-music-off.png", (170, 168, 160), _g_music_off),
    ("btn-sound.png", GREEN, _g_sound),
    ("btn-sound-off.png", (170, 168, 160), _g_sound_off),
]


ARROWS = [("arrow-up.png", 0), ("arrow-right.png", 90), ("arrow-down.png", 180), ("arrow-left.png", 270),
          ("arrow1.png", -45), ("arrow2.png", 45), ("arrow3.png", -135), ("arrow4.png", 135)]


def all_ui_buttons():
    return [(fname, caption_button(fname[:-4], cap, col, min_w, size=size)) for fname, cap, col, min_w, size in BUTTONS]


def all_ui_arrows():
    return [(fname, arrow(ang)) for fname, ang in ARROWS]


def all_ui():
    """(file name, picture) for every interface image."""
    out = all_ui_buttons()
    for fname, col, glyph in ROUND_BUTTONS:
        out.append((fname, round_button(fname[:-4], col, glyph)))
    out.append(("btn-pill.png", btn_pill()))
    out.append(("field.png", field_plate()))
    out.append(("panel-message.png", message_plate()))
    out.append(("room-id.png", room_id_badge()))
    out.append(("tick-box.png", tick_box(False)))
    out.append(("tick-and-box.png", tick_box(True)))
    out.append(("time.png", time_plate()))
    out += all_ui_arrows()
    out.append(("txt-win.png", result_title(True)))
    out.append(("txt-lose.png", result_title(False)))
    return out
