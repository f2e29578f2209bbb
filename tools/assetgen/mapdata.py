"""Map data of BurrowRun: the maze and the three open maps.

The same data is written to maps/*.json (read by the game server, which moves
the animals on it) and drawn by the background painters in this folder, so the
roads and obstacles a player sees are the ones the server enforces.

Coordinates are design units of the 1440 x 2272 design space, x to the right,
y upward, origin bottom-left. The play area stays inside x 81..1359 (what
tall phones still show) and y 560..1900 (clear of the top bar and of the
player row at the bottom).
"""

import json
import os
import random

WIDTH = 1440
HEIGHT = 2272
ROAD_WIDTH = 110        # drawn width of a maze road
OBSTACLE_MARGIN = 40    # an animal's centre stays this far outside obstacles

# Play area limits shared by every map.
PLAY_X = (81, 1359)
PLAY_Y = (560, 1900)

# ---------------------------------------------------------------------------
# Maze (mapType 0): a 6 x 6 grid of junctions; roads are grid edges.

MAZE_COLS = [140, 372, 604, 836, 1068, 1300]
MAZE_ROWS = [620, 864, 1108, 1352, 1596, 1840]

# The maze drawn as text, top row first: "o" is a junction, "---" a road
# to the right, "|" a road down to the row below. Every junction has at
# least two roads (no dead ends, so a chased animal can always turn) and the
# picture is mirror-symmetric.
MAZE_PICTURE = """
o---o---o---o---o---o
|       |   |       |
o---o   o---o   o---o
|   |   |   |   |   |
o   o---o---o---o   o
|   |           |   |
o---o---o   o---o---o
|       |   |       |
o---o   o---o   o---o
|   |   |   |   |   |
o---o---o---o---o---o
"""


def _maze_edges():
    """Edges of the picture: ("h", c, r) joins (c, r) and (c + 1, r),
    ("v", c, r) joins (c, r) and (c, r + 1); row 0 is the bottom row."""
    lines = [ln for ln in MAZE_PICTURE.split("\n") if ln.strip()]
    n_r = len(MAZE_ROWS)
    assert len(lines) == 2 * n_r - 1
    edges = set()
    for i, ln in enumerate(lines):
        ln = ln.ljust(4 * len(MAZE_COLS))
        if i % 2 == 0:
            r = n_r - 1 - i // 2
            for c in range(len(MAZE_COLS) - 1):
                if ln[4 * c + 1:4 * c + 4] == "---":
                    edges.add(("h", c, r))
        else:
            r = n_r - 2 - i // 2
            for c in range(len(MAZE_COLS)):
                if ln[4 * c] == "|":
                    edges.add(("v", c, r))
    return edges


def _edge_nodes(e):
    kind, c, r = e
    return ((c, r), (c + 1, r)) if kind == "h" else ((c, r), (c, r + 1))


def _maze_roads(edges):
    """Merges straight runs of edges into roads.

    A run is split at every junction where a perpendicular edge touches it,
    so roads meet only at shared end points (or cross nowhere): the server
    can treat every road end as a junction.
    """
    n_c, n_r = len(MAZE_COLS), len(MAZE_ROWS)

    def has_v(c, r):  # any vertical edge touching node (c, r)
        return ("v", c, r) in edges or ("v", c, r - 1) in edges

    def has_h(c, r):
        return ("h", c, r) in edges or ("h", c - 1, r) in edges

    roads = []
    for r in range(n_r):
        c = 0
        while c < n_c - 1:
            if ("h", c, r) not in edges:
                c += 1
                continue
            start = c
            c += 1
            while ("h", c, r) in edges and not has_v(c, r):
                c += 1
            roads.append([MAZE_COLS[start], MAZE_ROWS[r], MAZE_COLS[c], MAZE_ROWS[r]])
    for c in range(n_c):
        r = 0
        while r < n_r - 1:
            if ("v", c, r) not in edges:
                r += 1
                continue
            start = r
            r += 1
            while ("v", c, r) in edges and not has_h(c, r):
                r += 1
            roads.append([MAZE_COLS[c], MAZE_ROWS[start], MAZE_COLS[c], MAZE_ROWS[r]])
    return roads


def maze():
    edges = _maze_edges()
    roads = _maze_roads(edges)
    c, r = MAZE_COLS, MAZE_ROWS
    spawns = [
        [c[0], r[0]], [c[5], r[0]], [c[0], r[5]], [c[5], r[5]],
        [c[0], r[2]], [c[5], r[2]], [c[2], r[0]], [c[3], r[5]],
    ]
    lion = [720, r[3]]
    return {
        "mapType": 0,
        "name": "Hedge Maze",
        "width": WIDTH,
        "height": HEIGHT,
        "roads": roads,
        "spawns": spawns,
        "lionSpawn": lion,
    }

# ---------------------------------------------------------------------------
# Open maps (mapType 1..3): free movement inside bounds around obstacles.
# Each obstacle carries a drawing kind for the painter; the JSON keeps only
# the rectangle.

OPEN_BOUNDS = [140, 620, 1300, 1840]


def _open_map(map_type, name, obstacles, spawns, lion):
    return {
        "mapType": map_type,
        "name": name,
        "width": WIDTH,
        "height": HEIGHT,
        "bounds": list(OPEN_BOUNDS),
        "obstacles": [list(o[1:]) for o in obstacles],
        "spawns": spawns,
        "lionSpawn": lion,
    }


# (kind, x1, y1, x2, y2)
MAP01_OBSTACLES = [  # Sunny Meadow: tree clumps and bushes
    ("trees", 300, 1600, 520, 1760),
    ("trees", 920, 1600, 1140, 1760),
    ("bush", 640, 1420, 800, 1520),
    ("trees", 220, 1120, 380, 1340),
    ("trees", 1060, 1120, 1220, 1340),
    ("bush", 560, 1160, 880, 1260),
    ("bush", 420, 860, 580, 960),
    ("bush", 860, 860, 1020, 960),
    ("trees", 640, 660, 800, 780),
]
MAP01_SPAWNS = [[200, 680], [1240, 680], [200, 1780], [1240, 1780],
                [720, 1680], [720, 1000], [200, 1000], [1240, 1000]]
MAP01_LION = [720, 1340]

MAP02_OBSTACLES = [  # Lily Pond: ponds with rocks
    ("pond", 500, 1180, 940, 1480),
    ("pond", 220, 1640, 440, 1780),
    ("pond", 1000, 680, 1220, 820),
    ("rock", 260, 900, 380, 1000),
    ("rock", 1060, 1560, 1180, 1660),
    ("rock", 640, 800, 760, 890),
    ("rock", 1120, 1100, 1220, 1200),
    ("rock", 220, 1300, 320, 1400),
]
MAP02_SPAWNS = [[200, 680], [1240, 1000], [1240, 1780], [620, 1780],
                [200, 1100], [720, 660], [880, 1000], [560, 1000]]
MAP02_LION = [720, 1620]

MAP03_OBSTACLES = [  # Autumn Woods: stumps, logs and pines
    ("pines", 200, 1500, 360, 1840),
    ("pines", 1080, 620, 1240, 940),
    ("log", 480, 1660, 840, 1740),
    ("log", 600, 760, 960, 840),
    ("stump", 960, 1440, 1080, 1560),
    ("stump", 360, 980, 480, 1100),
    ("pines", 600, 1160, 840, 1360),
    ("stump", 1140, 1180, 1260, 1300),
    ("log", 200, 700, 280, 900),
]
MAP03_SPAWNS = [[440, 680], [1240, 1800], [960, 1800], [200, 1260],
                [1240, 1020], [520, 1480], [960, 1000], [720, 1000]]
MAP03_LION = [720, 1520]


def open_maps():
    return [
        (_open_map(1, "Sunny Meadow", MAP01_OBSTACLES, MAP01_SPAWNS, MAP01_LION), MAP01_OBSTACLES),
        (_open_map(2, "Lily Pond", MAP02_OBSTACLES, MAP02_SPAWNS, MAP02_LION), MAP02_OBSTACLES),
        (_open_map(3, "Autumn Woods", MAP03_OBSTACLES, MAP03_SPAWNS, MAP03_LION), MAP03_OBSTACLES),
    ]

# ---------------------------------------------------------------------------
# Checks: the server relies on these properties, so the generator refuses to
# write data that breaks them.


def _on_road(p, road):
    x, y = p
    x1, y1, x2, y2 = road
    return (min(x1, x2) <= x <= max(x1, x2)) and (min(y1, y2) <= y <= max(y1, y2))


def check_maze(m):
    roads = m["roads"]
    half = ROAD_WIDTH // 2
    for rd in roads:
        x1, y1, x2, y2 = rd
        assert x1 == x2 or y1 == y2, rd
        assert (x1, y1) != (x2, y2), rd
        for x in (x1, x2):
            assert PLAY_X[0] <= x - half and x + half <= PLAY_X[1], rd
        for y in (y1, y2):
            assert PLAY_Y[0] <= y - half and y + half <= PLAY_Y[1], rd
    # Roads meet only at shared end points: no end point lies inside another road.
    for a in roads:
        for p in ((a[0], a[1]), (a[2], a[3])):
            for b in roads:
                if b is a or not _on_road(p, b):
                    continue
                assert p in ((b[0], b[1]), (b[2], b[3])), (a, b)
    # No dead ends: every road end is shared with at least one other road.
    ends = {}
    for a in roads:
        for p in ((a[0], a[1]), (a[2], a[3])):
            ends[p] = ends.get(p, 0) + 1
    assert all(n >= 2 for n in ends.values()), "maze has a dead end"
    # One connected network.
    parent = list(range(len(roads)))

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i
    for i, a in enumerate(roads):
        for j, b in enumerate(roads):
            if i < j and any(_on_road(p, b) for p in ((a[0], a[1]), (a[2], a[3]))):
                parent[find(i)] = find(j)
    assert len({find(i) for i in range(len(roads))}) == 1, "maze is not connected"
    assert len(m["spawns"]) >= 5
    for p in m["spawns"] + [m["lionSpawn"]]:
        assert any(_on_road(p, rd) for rd in roads), p


def _blocked(x, y, obstacles):
    g = OBSTACLE_MARGIN
    return any(o[0] - g < x < o[2] + g and o[1] - g < y < o[3] + g for o in obstacles)


def check_open(m):
    xmin, ymin, xmax, ymax = m["bounds"]
    assert PLAY_X[0] <= xmin - 55 and xmax + 55 <= PLAY_X[1]
    assert PLAY_Y[0] <= ymin - 55 and ymax + 55 <= PLAY_Y[1]
    obstacles = m["obstacles"]
    for o in obstacles:
        assert o[0] < o[2] and o[1] < o[3], o
        assert PLAY_X[0] <= o[0] and o[2] <= PLAY_X[1], o
        assert PLAY_Y[0] <= o[1] and o[3] <= PLAY_Y[1], o
    pts = m["spawns"] + [m["lionSpawn"]]
    assert len(m["spawns"]) >= 5
    for p in pts:
        assert xmin <= p[0] <= xmax and ymin <= p[1] <= ymax, p
        assert not _blocked(p[0], p[1], obstacles), p
    # The free space must be one region, with passages wide enough for an
    # animal: flood-fill a 10-unit grid of allowed centres.
    step = 10
    free = set()
    for x in range(xmin, xmax + 1, step):
        for y in range(ymin, ymax + 1, step):
            if not _blocked(x, y, obstacles):
                free.add((x, y))
    start = min(free)
    seen = {start}
    todo = [start]
    while todo:
        x, y = todo.pop()
        for n in ((x + step, y), (x - step, y), (x, y + step), (x, y - step)):
            if n in free and n not in seen:
                seen.add(n)
                todo.append(n)
    assert seen == free, "%s: free space is split" % m["name"]
    for p in pts:
        q = (xmin + round((p[0] - xmin) / step) * step, ymin + round((p[1] - ymin) / step) * step)
        assert q in seen, p

# ---------------------------------------------------------------------------


def _dump(m):
    """JSON with one list entry a line: small diffs, easy to read."""
    lines = ["{"]
    keys = list(m.keys())
    for i, k in enumerate(keys):
        v = m[k]
        comma = "," if i + 1 < len(keys) else ""
        if isinstance(v, list) and v and isinstance(v[0], list):
            lines.append('  "%s": [' % k)
            for j, e in enumerate(v):
                lines.append("    " + json.dumps(e) + ("," if j + 1 < len(v) else ""))
            lines.append("  ]" + comma)
        else:
            lines.append("  %s: %s%s" % (json.dumps(k), json.dumps(v), comma))
    lines.append("}")
    return "\n".join(lines) + "\n"


def write_maps(root):
    out = os.path.join(root, "maps")
    os.makedirs(out, exist_ok=True)
    m = maze()
    check_maze(m)
    with open(os.path.join(out, "maze.json"), "w") as f:
        f.write(_dump(m))
    for om, _ in open_maps():
        check_open(om)
        with open(os.path.join(out, "map%02d.json" % om["mapType"]), "w") as f:
            f.write(_dump(om))


def check_files(root):
    """Checks the committed maps/*.json (after a hand edit, for example)."""
    for name in ("maze", "map01", "map02", "map03"):
        with open(os.path.join(root, "maps", name + ".json")) as f:
            m = json.load(f)
        (check_maze if m["mapType"] == 0 else check_open)(m)


if __name__ == "__main__":
    import sys
    top = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    if sys.argv[1:] == ["--check"]:
        check_files(top)
        print("maps/*.json: ok")
    else:
        write_maps(top)
