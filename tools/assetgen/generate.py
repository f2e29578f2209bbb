#!/usr/bin/python3
"""Regenerates the game's committed assets from scratch.

    python3 tools/assetgen/generate.py [--only NAME ...]

Writes maps/*.json (the map data the server uses), every picture under
assets/images/ and assets/ads.json. The font under assets/fonts/ is not
generated (see docs/assets.md); the pictures use it for their captions, so it
must be in place first. The output is deterministic: every picture has its own
fixed random seed and no time stamps are written, so running the generator
twice gives byte-identical files.
"""

import argparse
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from draw import ROOT, FONT_PATH  # noqa: E402
import mapdata  # noqa: E402

IMAGES = os.path.join(ROOT, "assets", "images")

ADS = {
    "placements": [
        {"name": "home", "text": "BurrowRun Plus: new maps soon!", "loadSeconds": 1.0, "showSeconds": 3.0},
        {"name": "gameover", "text": "Play again with friends: share your ROOM ID!", "loadSeconds": 1.0, "showSeconds": 3.0},
    ]
}


def sprites():
    import characters as ch
    for a in ch.ANIMALS:
        yield "animal-%s.png" % a, lambda a=a: ch.animal_sprite(a)
        if a != "lion":
            yield "animal-%s-lion.png" % a, lambda a=a: ch.animal_sprite(a, helper=True)
        yield "icon-%s.png" % a, lambda a=a: ch.icon(a, 150)
        yield "icon-%s-user.png" % a, lambda a=a: ch.icon(a, 260, user=True)
    yield "icon-unknown.png", lambda: ch.icon("unknown", 150)
    yield "mushroom01.png", lambda: ch.mushroom("01")
    yield "mushroom02.png", lambda: ch.mushroom("02")
    yield "mushroom-slow.png", lambda: ch.mushroom("slow")
    yield "pill.png", lambda: ch.pill()


def interface():
    import ui
    for name, im in ui.all_ui():
        yield name, lambda im=im: im


def backgrounds():
    import maps_art
    import screens_art as sa
    m = maps_art
    yield "bg-maze.jpg", m.maze
    for om, kinds in mapdata.open_maps():
        yield "bg/bg%02d.jpg" % om["mapType"], lambda om=om, kinds=kinds: m.open_map(om, kinds)
    for name, fn in (("home-bg.jpg", sa.home_bg), ("bg-room.jpg", sa.bg_room), ("bg-start-game.jpg", sa.bg_start_game),
                     ("bg-join-game2.jpg", sa.bg_join_game), ("bg-setting.jpg", sa.bg_setting),
                     ("bg-game-over.jpg", sa.bg_game_over), ("bg-game-over-lose.jpg", sa.bg_game_over_lose),
                     ("how-to-play1.jpg", sa.how_to_play_1),
                     ("how-to-play2.jpg", sa.how_to_play_2), ("how-to-play3.jpg", sa.how_to_play_3),
                     ("how-to-play4.jpg", sa.how_to_play_4)):
        yield name, fn


def save(name, im):
    path = os.path.join(IMAGES, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if name.endswith(".jpg"):
        im.convert("RGB").save(path, "JPEG", quality=85, optimize=True, progressive=False, subsampling=0)
    else:
        im.save(path, "PNG", optimize=True)
    return os.path.getsize(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", nargs="*", help="image file names to redraw (default: everything)")
    args = ap.parse_args()
    if not os.path.exists(FONT_PATH):
        sys.exit("generate.py: %s is missing; install the font first (docs/assets.md)" % FONT_PATH)
    mapdata.write_maps(ROOT)
    with open(os.path.join(ROOT, "assets", "ads.json"), "w") as f:
        f.write(json.dumps(ADS, indent=2) + "\n")
    total = 0
    for group in (sprites, interface, backgrounds):
        for name, make in group():
            if args.only and name not in args.only:
                continue
            size = save(name, make())
            total += size
            print("%-28s %8d bytes" % (name, size))
    print("total %d bytes" % total)


if __name__ == "__main__":
    main()
