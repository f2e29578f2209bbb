#!/usr/bin/python3
"""Composes rough mock-ups of the game's screens from the generated assets,
with every element at its layout position, to check sizes and placements by
eye. Writes PNG files into a scratch folder (default /tmp/burrow-mockup);
nothing it writes is committed.

    python3 tools/assetgen/mockup.py [OUTDIR]
"""

import json
import os
import sys

try:
    import PIL  # noqa: F401
except ImportError:
    # Another Python (pyenv, a virtualenv) came first in PATH: use Debian's,
    # which has python3-pil.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
IMG = os.path.join(ROOT, "assets", "images")
FONT = os.path.join(ROOT, "assets", "fonts", "GochiHand-Regular.ttf")
INK = (82, 71, 48)
W, H = 1440, 2272
CX, CY = 720, 1136
# A tall phone (9:19.5) with the cover policy keeps x 81..1359 of the width.
ORIGIN_X, VIS_W = 81, 1278


class Screen:
    def __init__(self, bg):
        self.im = Image.new("RGBA", (W, H), (0, 0, 0, 255))
        self.sprite(bg, CX, CY)

    def sprite(self, name, x, y, scale=1.0, opacity=255):
        s = Image.open(os.path.join(IMG, name)).convert("RGBA")
        if scale != 1.0:
            s = s.resize((int(s.width * scale), int(s.height * scale)), Image.LANCZOS)
        if opacity != 255:
            s.putalpha(s.getchannel("A").point(lambda a: a * opacity // 255))
        self.im.alpha_composite(s, (int(x - s.width / 2), int(H - y - s.height / 2)))
        return s.size

    def label(self, text, size, x, y, color=INK):
        d = ImageDraw.Draw(self.im)
        d.text((x, H - y), text, font=ImageFont.truetype(FONT, size), fill=color, anchor="mm")

    def field(self, x, y, text):
        self.sprite("field.png", x, y)
        f = ImageFont.truetype(FONT, 60)
        ImageDraw.Draw(self.im).text((x - 406, H - y), text, font=f, fill=INK, anchor="lm")

    def back(self, name="btn-back.png"):
        self.sprite(name, ORIGIN_X + 148, H - 100)

    def save(self, path):
        out = self.im.crop((ORIGIN_X, 0, ORIGIN_X + VIS_W, H)).convert("RGB")
        out.resize((out.width // 2, out.height // 2), Image.LANCZOS).save(path)


def home():
    s = Screen("home-bg.jpg")
    s.sprite("btn-join-game.png", CX, 1536)
    s.sprite("btn-create-room.png", CX, 1293)
    s.sprite("btn-how-to-play.png", CX, 1060)
    return s


def new_game():
    s = Screen("bg-start-game.jpg")
    s.back()
    s.field(CX, 1638, "Foxy")
    s.sprite("tick-and-box.png", CX + 350, 1405)
    s.sprite("btn-create.png", CX, 1190)
    return s


def join_game():
    s = Screen("bg-join-game2.jpg")
    s.back()
    s.field(CX, 1658, "Foxy")
    s.sprite("btn-join-public-room.png", CX, 1400)
    s.label("Or", 70, CX, 1200)
    s.label("Enter Private Room ID:", 70, CX - 60, 1065, (84, 61, 53))
    s.field(CX, 930, "aB3xY")
    s.sprite("btn-join.png", CX, 680)
    return s


def game_room():
    s = Screen("bg-room.jpg")
    s.back()
    text = "ROOM ID: aB3xY"
    s.label(text, 60, CX, 1821)
    right = CX + ImageFont.truetype(FONT, 60).getlength(text) / 2
    bw = Image.open(os.path.join(IMG, "room-id.png")).width
    s.sprite("room-id.png", right + bw / 2 + 10, 1821)
    s.label("Waiting for other animals to join...", 50, CX, 1160)
    for k in range(1, 5):
        s.sprite("icon-unknown.png", 420 + 200 * (k - 1), 1030)
    s.sprite("icon-fox-user.png", CX, 1520)
    s.label("Foxy", 60, CX, 1320)
    for k, a in ((1, "bear"), (2, "rabbit")):
        s.sprite("icon-%s.png" % a, 420 + 200 * (k - 1), 1030)
        s.label(a.title(), 50, 420 + 200 * (k - 1), 900)
    s.sprite("btn-start-now.png", CX, 700)
    return s


def match(map_type):
    bg = "bg-maze.jpg" if map_type == 0 else "bg/bg%02d.jpg" % map_type
    s = Screen(bg)
    m = json.load(open(os.path.join(ROOT, "maps", "maze.json" if map_type == 0 else "map%02d.json" % map_type)))
    animals = ["fox", "bear", "rabbit", "deer"]
    for (x, y), a in zip(m["spawns"], animals):
        s.sprite("animal-%s.png" % a, x, y)
    s.sprite("animal-lion.png", *m["lionSpawn"])
    sp = m["spawns"]
    s.sprite("animal-bear-lion.png", sp[4][0], sp[4][1])
    items = ["mushroom01.png", "mushroom02.png", "mushroom-slow.png", "pill.png"]
    for it, (x, y) in zip(items, sp[5:] + [m["lionSpawn"]]):
        s.sprite(it, x + (0 if map_type else 116 if x < 700 else -116), y)
    s.sprite("btn-setting.png", CX - 440, 2025)
    w, h = s.sprite("time.png", CX - 200, 2025)
    s.label("01:25", 40, CX - 200 - w / 2 + 217, 2025)
    s.label("Lion start catching in", 80, CX, CY + 200)
    s.label("3", 200, CX, CY)
    for idx, a in enumerate(["lion", "fox", "bear", "rabbit", "deer"]):
        s.sprite("icon-%s.png" % a, CX + 400 - 170 * idx, 450)
        s.label(a.title(), 50, CX + 400 - 170 * idx, 350)
    s.sprite("btn-pill.png", CX - 400, 400)
    fx, fy = 900, 1500
    for name, dx, dy in (("arrow-left.png", -150, 0), ("arrow-right.png", 150, 0), ("arrow-up.png", 0, 150),
                         ("arrow-down.png", 0, -150)):
        s.sprite(name, fx + dx, fy + dy, 1.5, 255 if name == "arrow-right.png" else 127)
    if map_type:
        for name, dx, dy in (("arrow1.png", -150, 150), ("arrow2.png", 150, 150), ("arrow3.png", -150, -150),
                             ("arrow4.png", 150, -150)):
            s.sprite(name, fx + dx, fy + dy, 1.5, 127)
    return s


def game_over(win):
    s = Screen("bg-game-over.jpg")
    s.sprite("txt-win.png" if win else "txt-lose.png", CX, 1102)
    s.sprite("btn-home3.png", CX, 782)
    return s


def setting():
    s = Screen("bg-setting.jpg")
    s.back()
    s.sprite("btn-music.png", CX - 210, CY + 40)
    s.label("MUSIC", 100, CX - 210, CY - 160)
    s.sprite("btn-sound.png", CX + 210, CY + 40)
    s.label("SOUND", 100, CX + 210, CY - 160)
    return s


def how_to_play(n):
    s = Screen("how-to-play%d.jpg" % n)
    s.back("btn-home.png")
    return s


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/burrow-mockup"
    os.makedirs(out, exist_ok=True)
    screens = [("home", home()), ("new-game", new_game()), ("join-game", join_game()), ("game-room", game_room()),
               ("maze", match(0)), ("map01", match(1)), ("map02", match(2)), ("map03", match(3)),
               ("game-over-win", game_over(True)), ("game-over-lose", game_over(False)), ("setting", setting())]
    screens += [("how-to-play%d" % n, how_to_play(n)) for n in range(1, 5)]
    for name, s in screens:
        s.save(os.path.join(out, name + ".png"))
    print("wrote %d mock-ups to %s" % (len(screens), out))


if __name__ == "__main__":
    main()
