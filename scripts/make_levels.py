#!/usr/bin/env python3
"""Writes the five online level scenes into assets/scenes/ (Level1.json to Level5.json).

Each level is described below as a house: storeys of rectangular rooms, the openings between rooms and in
the outer walls (doors of each kind, windows, open doorways), stairs between storeys, and what stands in
the rooms (start markers, spawn groups, task spots, pill spots, flammable furniture, lights) together with
the objects each level's rules rely on. Walls are worked out from the rooms: an edge two rooms share is an
inner wall, an edge of one room only is an outer wall; each wall is split into boxes around its openings.
The navigation mesh is built by the game from these static colliders when the level loads.

    scripts/make_levels.py            writes the scenes
    scripts/make_levels.py --check    exits 1 when a committed scene differs from what this writes
"""

import json
import math
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENES = os.path.join(ROOT, "assets", "scenes")

STOREY_HEIGHT = 3.0
WALL = 0.2
SLAB = 0.2
DOOR_WIDTH = 1.0
DOOR_HEIGHT = 2.2
WINDOW_SILL = 1.0
WINDOW_TOP = 2.0
# Furniture the house fire spreads along lies on this physics layer.
FLAMMABLE_LAYER = 12

# What the level-3 and level-4 scripts read from their scene; written for a script listed in TAKES_REFERENCES.
SCRIPT_REFERENCES = {
    "Level3Script": {
        "audioClip": "Level3_Music_Loop",
        "policeTemplate": {"template": "Monsters/PoliceOfficer"},
        "policeTimerText": {"path": "LevelManager/Canvas/Timer", "type": "Text"},
        "bleedOutTimerText": {"path": "LevelManager/Canvas/BleedOutTimer", "type": "Text"},
        "policeTimer": 60, "bleedOutTimer": 60,
    },
    "Level4Script": {
        "backgroundMusic": "Level4_Music_Loop",
        "ovenTimer": {"path": "LevelManager/Canvas/OvenPanel/OvenTimer", "type": "Text"},
        "fireConsequence": {"template": "Items/Fire"},
        "candyBowl": {"template": "Items/CandyBowl"},
        "leftDoor": {"path": "CryptGate/LeftDoor", "type": "Transform"},
        "rightDoor": {"path": "CryptGate/RightDoor", "type": "Transform"},
        "demon": "Demon",
        "verticalGate": "VerticalGate",
    },
}
TAKES_REFERENCES = {"Level3Script", "Level4Script"}
BASE_FIELDS = {"fadeTimer", "fadeDuration", "clockMinutesPerSecond", "optionalTask", "EnableFog"}
# Types whose objects are written as plain holders, without the component (a level script among them
# puts the base level manager in its place).
PENDING_TYPES = set()


def r2(v):
    v = round(v + 0.0, 3)
    return 0 if v == 0 else (int(v) if v == int(v) else v)


def vec(*vs):
    return [r2(v) for v in vs]


def box(name, centre, size, **extra):
    obj = {"name": name, "position": vec(*centre),
           "components": [{"type": "BoxCollider", "fields": {"size": vec(*size)}}]}
    obj.update(extra)
    return obj


def component(type_name, fields=None):
    c = {"type": type_name}
    if fields:
        c["fields"] = fields
    return c


def with_components(obj, comps):
    kept = [c for c in comps if c["type"] not in PENDING_TYPES]
    if kept:
        obj["components"] = kept
    return obj


class Room:
    def __init__(self, name, storey, x0, z0, x1, z1, light=True):
        self.name, self.storey = name, storey
        self.x0, self.z0, self.x1, self.z1 = x0, z0, x1, z1
        self.light = light

    @property
    def floor(self):
        return self.storey * STOREY_HEIGHT

    def centre(self):
        return ((self.x0 + self.x1) / 2, self.floor, (self.z0 + self.z1) / 2)


class House:
    """Rooms by storey, their openings and stairs, built into walls, floors and openings."""

    def __init__(self, rooms, openings, stairs=()):
        self.rooms = {r.name: r for r in rooms}
        self.openings = openings  # (kind, roomA, roomB or side, fields)
        # (name, storey below, x, z of the top, z of the bottom, width): a ramp that climbs towards -z from
        # its bottom to the storey above, whose floor has a stairwell over it.
        self.stairs = stairs
        self.holes = [(st + 1, x - w / 2, top, x + w / 2, bottom + 0.1) for _, st, x, top, bottom, w in stairs]
        self.placed = []          # door and window instances

    # Wall lines: for every axis-aligned room edge, the pieces of it and which rooms they bound.
    def wall_pieces(self, storey):
        lines = {}
        for r in self.rooms.values():
            if r.storey != storey:
                continue
            for axis, c, a, b, side in (("x", r.z0, r.x0, r.x1, "S"), ("x", r.z1, r.x0, r.x1, "N"),
                                         ("z", r.x0, r.z0, r.z1, "W"), ("z", r.x1, r.z0, r.z1, "E")):
                lines.setdefault((axis, c), []).append((a, b, r.name, side))
        pieces = []
        for (axis, c), edges in sorted(lines.items()):
            cuts = sorted({p for a, b, _, _ in edges for p in (a, b)})
            run = None
            for a, b in zip(cuts, cuts[1:]):
                owners = tuple(sorted((n, s) for ea, eb, n, s in edges if ea <= a and eb >= b))
                if not owners:
                    if run:
                        pieces.append(run)
                    run = None
                    continue
                if run and run[4] == owners and run[3] == a:
                    run = (run[0], run[1], run[2], b, owners)
                else:
                    if run:
                        pieces.append(run)
                    run = (axis, c, a, b, owners)
            if run:
                pieces.append(run)
        return pieces

    def find_piece(self, pieces, room_a, other):
        best = None
        for p in pieces:
            names = {n for n, _ in p[4]}
            sides = {s for n, s in p[4] if n == room_a}
            if room_a not in names:
                continue
            if other in ("N", "S", "E", "W"):
                if len(names) != 1 or other not in sides:
                    continue
            elif other not in names:
                continue
            if best is None or p[3] - p[2] > best[3] - best[2]:
                best = p
        if best is None:
            raise SystemExit("no wall between %s and %s" % (room_a, other))
        return best

    def build(self):
        storeys = sorted({r.storey for r in self.rooms.values()})
        walls = []
        for storey in storeys:
            pieces = self.wall_pieces(storey)
            cuts = {}
            for kind, room_a, other, fields in self.openings:
                if self.rooms[room_a].storey != storey:
                    continue
                p = self.find_piece(pieces, room_a, other)
                at = fields.get("at", 0.5)
                width = fields.get("width", DOOR_WIDTH)
                mid = p[2] + (p[3] - p[2]) * at
                bottom, top = (WINDOW_SILL, WINDOW_TOP) if kind == "window" else (0.0, DOOR_HEIGHT)
                cuts.setdefault(p, []).append((mid - width / 2, mid + width / 2, bottom, top))
                self.place_opening(kind, p, mid, storey, fields)
            n = 0
            for p in pieces:
                for piece in self.wall_boxes(p, storey, sorted(cuts.get(p, []))):
                    n += 1
                    walls.append(box("Wall%d_%d" % (storey, n), *piece))
        # Floors sit under their room objects (positions relative to the room's centre).
        rooms = []
        for r in self.rooms.values():
            holes = [h[1:] for h in self.holes if h[0] == r.storey]
            kids = []
            for k, (x0, z0, x1, z1) in enumerate(subtract((r.x0, r.z0, r.x1, r.z1), holes)):
                cx, _, cz = r.centre()
                kids.append(box("Floor" if k == 0 else "Floor%d" % (k + 1),
                                ((x0 + x1) / 2 - cx, -SLAB / 2, (z0 + z1) / 2 - cz),
                                (x1 - x0 + WALL, SLAB, z1 - z0 + WALL)))
            rooms.append({"name": r.name, "position": vec(*r.centre()), "children": kids})
        stairs = []
        for name, storey, x, z0, z1, width in self.stairs:
            run = z1 - z0
            angle = math.degrees(math.atan2(STOREY_HEIGHT, run))
            length = math.hypot(run, STOREY_HEIGHT) + 0.3
            y = storey * STOREY_HEIGHT + STOREY_HEIGHT / 2 - SLAB / 2 / math.cos(math.radians(angle))
            stairs.append(box(name, (x, y, (z0 + z1) / 2), (width, SLAB, length), rotation=vec(angle, 0, 0)))
        return rooms, walls, stairs

    @staticmethod
    def wall_boxes(piece, storey, cuts):
        axis, c, a, b, _ = piece
        base = storey * STOREY_HEIGHT
        h = STOREY_HEIGHT

        def make(s0, s1, y0, y1):
            # The ends of a wall line reach over the corner by half a wall; the sides of an opening do not.
            if s0 == a:
                s0 -= WALL / 2
            if s1 == b:
                s1 += WALL / 2
            length = s1 - s0
            if length <= 1e-6 or y1 - y0 <= 1e-6:
                return None
            mid = (s0 + s1) / 2
            y = base + (y0 + y1) / 2
            if axis == "x":
                return ((mid, y, c), (length, y1 - y0, WALL))
            return ((c, y, mid), (WALL, y1 - y0, length))

        out = []
        pos = a
        for s0, s1, y0, y1 in cuts:
            out.append(make(pos, s0, 0, h))
            out.append(make(s0, s1, 0, y0))
            out.append(make(s0, s1, y1, h))
            pos = s1
        out.append(make(pos, b, 0, h))
        return [o for o in out if o]

    def place_opening(self, kind, piece, mid, storey, fields):
        axis, c = piece[0], piece[1]
        y = storey * STOREY_HEIGHT
        name = fields["name"]
        if kind == "doorway":
            return
        if kind == "window":
            pos = (mid, y + (WINDOW_SILL + WINDOW_TOP) / 2, c) if axis == "x" else (c, y + 1.5, mid)
            self.placed.append(instance("Doors/Window", name, pos, 0 if axis == "x" else 90))
            return
        if kind == "task":
            # The task door is centred on its own origin.
            pos = (mid, y + 1.0, c) if axis == "x" else (c, y + 1.0, mid)
            self.placed.append(instance("Tasks/Door", name, pos, 0 if axis == "x" else 90, overrides=[
                {"path": ".", "type": "UnlockDoorTask", "fields": {"taskIndex": fields["task"]}}]))
            return
        # A door leaf hangs from its hinge at the object's origin and reaches 1 m along its own x.
        if axis == "x":
            pos, yaw = (mid - DOOR_WIDTH / 2, y, c), 0
        else:
            pos, yaw = (c, y, mid + DOOR_WIDTH / 2), 90
        if kind == "spawned":
            # A doorway whose door the spawner brings: the location carries the door's place and scale.
            return
        tmpl = {"door": "Doors/RoomDoor", "locked": "Doors/RoomDoor", "breakable": "Doors/BreakableRoomDoor"}[kind]
        obj = instance(tmpl, name, pos, yaw)
        if kind == "locked":
            obj["overrides"] = [{"type": "DoorScript", "fields": {"isLocked": True}}]
        self.placed.append(obj)

    def opening_points(self):
        """Where each opening is, as (storey, x, z), stairs ends included: nothing is placed in their way."""
        points = []
        for kind, room_a, other, fields in self.openings:
            storey = self.rooms[room_a].storey
            p = self.find_piece(self.wall_pieces(storey), room_a, other)
            mid = p[2] + (p[3] - p[2]) * fields.get("at", 0.5)
            points.append((storey, mid, p[1]) if p[0] == "x" else (storey, p[1], mid))
        for _, storey, x, top, bottom, _ in self.stairs:
            points.extend([(storey, x, bottom + 0.6), (storey + 1, x, top - 0.6)])
        return points

    def opening_spot(self, room_a, other, storey):
        pieces = self.wall_pieces(storey)
        p = self.find_piece(pieces, room_a, other)
        mid = (p[2] + p[3]) / 2
        y = storey * STOREY_HEIGHT
        if p[0] == "x":
            return (mid - DOOR_WIDTH / 2, y, p[1]), 0
        return (p[1], y, mid + DOOR_WIDTH / 2), 90


def subtract(rect, holes):
    """The rectangle less the holes that lie inside it, as up to four rectangles per hole."""
    parts = [rect]
    for hx0, hz0, hx1, hz1 in holes:
        out = []
        for x0, z0, x1, z1 in parts:
            if hx1 <= x0 or hx0 >= x1 or hz1 <= z0 or hz0 >= z1:
                out.append((x0, z0, x1, z1))
                continue
            ix0, iz0, ix1, iz1 = max(x0, hx0), max(z0, hz0), min(x1, hx1), min(z1, hz1)
            if z0 < iz0:
                out.append((x0, z0, x1, iz0))
            if iz1 < z1:
                out.append((x0, iz1, x1, z1))
            if x0 < ix0:
                out.append((x0, iz0, ix0, iz1))
            if ix1 < x1:
                out.append((ix1, iz0, x1, iz1))
        parts = out
    return parts


def instance(template, name, pos, yaw=0, **extra):
    obj = {"template": template, "name": name, "position": vec(*pos)}
    if yaw:
        obj["rotation"] = vec(0, yaw, 0)
    obj.update(extra)
    return obj


class Spots:
    """Deterministic places inside rooms, away from the walls and from each other."""

    def __init__(self, house, seed):
        self.house = house
        self.rng = random.Random(seed)
        self.used = []
        self.avoid = house.opening_points()

    def take(self, room, height=0.0, margin=0.8):
        r = self.house.rooms[room]
        for _ in range(1000):
            x = self.rng.uniform(r.x0 + margin, r.x1 - margin)
            z = self.rng.uniform(r.z0 + margin, r.z1 - margin)
            clear = all((x - ox) ** 2 + (z - oz) ** 2 > 1.6 ** 2 for st, ox, oz in self.avoid if st == r.storey)
            # Nothing stands on the stairs or over their stairwell.
            for _, st, sx, top, bottom, w in self.house.stairs:
                if r.storey in (st, st + 1) and abs(x - sx) < w / 2 + 0.6 and top - 0.6 < z < bottom + 0.6:
                    clear = False
            if clear and all((x - ux) ** 2 + (z - uz) ** 2 > 0.55 ** 2 for ux, uz in self.used):
                self.used.append((x, z))
                return (x, r.floor + height, z)
        raise SystemExit("room %s is full" % room)

    def many(self, rooms, count, height=0.0):
        return [self.take(rooms[i % len(rooms)], height) for i in range(count)]


def marker_group(name, prefix, points, yaw=0):
    kids = []
    for i, p in enumerate(points):
        loc = {"name": "%s%d" % (prefix, i + 1), "position": vec(*p), "children": [{"name": "Marker"}]}
        if yaw:
            loc["rotation"] = vec(0, yaw, 0)
        kids.append(loc)
    return {"name": name, "children": kids}


def named_group(name, locations):
    """A group whose locations carry their own names (the freezer and oven groups tell "Top" apart)."""
    return {"name": name, "children": [{"name": n, "position": vec(*p), "children": [{"name": "Marker"}]}
                                       for n, p in locations]}


# The spawn groups of the online levels with the rooms their locations stand in and how many there are.
MAIN_GROUPS = [
    ("CabinetSpawnLocations", "living", 2, 0.0),
    ("ChairSpawnLocations", "living", 4, 0.0),
    ("OfficeChairSpawnLocations", "study", 1, 0.0),
    ("LampSpawnLocations", "living", 2, 0.0),
    ("SingleCouchSpawnLocations", "living", 2, 0.0),
    ("TVSpawnLocations", "living", 1, 0.0),
    ("SpeakerSpawnLocations", "living", 2, 0.0),
    ("BuffedItemsSpawnLocations", "any", 6, 0.3),
    ("ChestSpawnLocations", "bedroom", 2, 0.0),
    ("BigChestSpawnLocations", "bedroom", 1, 0.0),
    ("ClosetSpawnLocations", "bedroom", 2, 0.0),
    ("LockerSpawnLocations", "utility", 2, 0.0),
    ("VorlasItemsSpawnLocations", "any", 6, 0.3),
    ("KeySpawnLocations", "keys", 4, 0.1),
    ("HealthSpawnLocations", "any", 4, 0.3),
    ("TikiSpawnLocations", "any", 3, 0.0),
    ("FireExtinguisherSpawnLocations", "kitchen", 2, 0.5),
    ("RocksSpawnLocations", "any", 4, 0.1),
]
KITCHEN_GROUPS = [
    ("CupboardDoorSpawnLocations", 3, 0.9),
    ("KitchenSpawnPoints", 4, 0.95),
    ("SingleCupboardsSpawnLocations", 2, 0.0),
    ("DoubleCupboardsSpawnLocations", 1, 0.0),
]
BREAKABLE_GROUPS = [
    ("BeerBottlesSpawnLocations", 4, 0.9),
    ("GlassCupSpawnLocations", 4, 0.9),
    ("VaseSpawnLocations", 3, 0.9),
    ("PlateSpawnLocations", 4, 0.9),
]

SPAWN_AMOUNTS = {"buffedItemsSpawnAmount": 3, "vorlasItemsSpawnAmount": 4, "keySpawnAmount": 2,
                 "healthSpawnAmount": 2, "tikiSpawnAmount": 2, "rockSpawnAmount": 3, "molotovAmount": 1,
                 "grenadeAmount": 1}
KITCHEN_AMOUNTS = {}
BREAKABLE_AMOUNTS = {"beerBottleSpawnAmount": 2, "glassCupSpawnAmount": 2, "vaseSpawnAmount": 2,
                     "plateSpawnAmount": 2}


def t(name):
    return {"template": name}


# The online levels name only the online templates: the online ones are networked objects, which a level
# played without a network manager must not make (their doors and task items register under the network id).
def pair(field, name):
    return {field + "MP": t(name)}


def pairs(field, names):
    return {field + "MP": [t(n) for n in names]}


# What each spawner creates at its groups' locations.
SPAWN_TEMPLATES = dict(
    {"breakableCabinet": t("Spawns/Cabinet"), "breakableChair": t("Spawns/Chair"),
     "breakableOfficeChair": t("Spawns/OfficeChair"), "breakableLamp": t("Spawns/Lamp"),
     "breakableSingleCouch": t("Spawns/SingleCouch"), "breakableTV": t("Items/Television"),
     "breakableSpeaker": t("Spawns/Speaker"), "door": t("Doors/MyDoor"), "closet": t("Spawns/Closet"),
     "locker": t("Spawns/Locker"), "toddlersCloset": t("Spawns/ToddlersCloset"),
     "secretBookcase": t("Spawns/SecretBookcase"), "coffin": t("Spawns/Coffin")},
    **pairs("vorlasItems", ["Items/PepperSpray", "Items/Taser", "Items/Crossbow"]),
    **pairs("buffedItems", ["Items/SteelToesBuff"]),
    **pair("fireExtinguisher", "Items/FireExtinguisher"), **pair("key", "Spawns/DoorKey"),
    **pair("tiki", "Spawns/TikiTorch"), **pair("chest", "Spawns/Chest"), **pair("bigChest", "Spawns/BigChest"),
    **pair("rock", "Spawns/Rock"), **pairs("knifeObjects", ["Items/Knife"]),
    **pairs("toolObjects", ["Items/FryingPan", "Items/BaseBallBat"]),
    **pair("molotov", "Items/Molotov"), **pair("grenade", "Items/Grenade"), healthObjectMP=t("Items/HealthPickup"))
KITCHEN_TEMPLATES = dict(
    **pair("cupboardDoor", "Doors/Cupboard"), **pair("singleCupboard", "Doors/Cupboard"),
    **pair("doubleCupboard", "Doors/DoubleCupboard"), **pair("topFreezerDoor", "Doors/Freezer"),
    **pair("bottomFreezerDoor", "Doors/Freezer"), **pair("topOvenDoor", "Doors/Oven"),
    **pair("bottomOvenDoor", "Doors/Oven"), **pairs("kitchenObjects", ["Items/Plate", "Items/FryingPan"]))
BREAKABLE_TEMPLATES = dict(**pair("beerBottle", "Spawns/BeerBottle"), **pair("glassCup", "Spawns/GlassCup"),
                           **pair("vase", "Spawns/Vase"), **pair("plate", "Items/Plate"))


class Level:
    def __init__(self, number, house, roles, seed):
        self.number = number
        self.house = house
        self.roles = roles  # "living", "kitchen", ... -> room names
        self.spots = Spots(house, seed)

    def rooms_for(self, role):
        if role == "any":
            return [r for r in self.house.rooms]
        return self.roles[role]

    def spawn_manager(self, extra_groups=(), halloween=None, door_spots=(), toddlers_door=None, bookcase=None):
        groups = []
        for name, role, count, height in MAIN_GROUPS:
            prefix = name.replace("SpawnLocations", "Location")
            groups.append(marker_group(name, prefix, self.spots.many(self.rooms_for(role), count, height)))
        groups.append({"name": "DoorSpawnLocations",
                       "children": [{"name": "DoorLocation%d" % (i + 1), "position": vec(*p), "rotation": vec(0, yaw, 0),
                                     "children": [{"name": "Marker"}]} for i, (p, yaw) in enumerate(door_spots)]})
        if toddlers_door:
            p, yaw = toddlers_door
            groups.append({"name": "ToddlersDoor", "children": [{"name": "ToddlersCloset", "position": vec(*p),
                                                                  "rotation": vec(0, yaw, 0)}]})
        if bookcase:
            groups.append({"name": "SecretDoorBookCaseSpawnLocations",
                           "children": [{"name": "SecretBookcase", "position": vec(*bookcase)}]})
        if halloween:
            groups.append(marker_group("CoffinSpawnLocations", "CoffinLocation",
                                       self.spots.many(self.rooms_for("crypt"), 2)))
        groups.extend(extra_groups)
        kitchen = self.rooms_for("kitchen")
        kitchen_kids = [marker_group(n, n.replace("SpawnLocations", "Location").replace("SpawnPoints", "Point"),
                                     self.spots.many(kitchen, c, h)) for n, c, h in KITCHEN_GROUPS]
        fx, fy, fz = self.spots.take(kitchen[0])
        kitchen_kids.insert(1, named_group("FreezerDoorSpawnLocations", [("Top", (fx, fy + 1.2, fz)), ("Bottom", (fx, fy, fz))]))
        ox, oy, oz = self.spots.take(kitchen[0])
        kitchen_kids.insert(3, named_group("OvenDoorSpawnLocations", [("Top", (ox, oy + 0.9, oz)), ("Bottom", (ox, oy, oz))]))
        children = groups + [
            with_components({"name": "KitchenSpawner", "children": kitchen_kids}, [component("KitchenSpawner", dict(KITCHEN_AMOUNTS, **KITCHEN_TEMPLATES))]),
            with_components({"name": "BreakablesSpawner",
                             "children": [marker_group(n, n.replace("SpawnLocations", "Location"),
                                                       self.spots.many(self.rooms_for("any"), c, h))
                                          for n, c, h in BREAKABLE_GROUPS]},
                            [component("BreakablesSpawner", dict(BREAKABLE_AMOUNTS, **BREAKABLE_TEMPLATES))]),
        ]
        if halloween:
            children.append(with_components(
                {"name": "HalloweenSpawner",
                 "children": [marker_group("HauntedDollsSpawnLocations", "DollLocation",
                                           self.spots.many(self.rooms_for("any"), halloween, 0.0))]},
                [component("HalloweenSpawner", {"hauntedDolls": [t("Items/HauntedDoll")] * halloween})]))
        return with_components({"name": "SpawnManager", "children": children},
                               [component("SpawnManager", dict(SPAWN_AMOUNTS, **SPAWN_TEMPLATES))])

    def start_positions(self, toddler_room, vorla_room):
        # Each marker serves one player of a match, and a lobby holds up to eight of either side. A list of
        # rooms for the toddlers keeps them there (a level whose monster comes for them through a door).
        kids = []
        toddler_rooms = toddler_room if isinstance(toddler_room, list) else [toddler_room, "Hall"]
        for i, p in enumerate(self.spots.many(toddler_rooms, 8)):
            kids.append({"name": "ToddlerStart%d" % (i + 1), "tag": "Toddler", "position": vec(*p),
                         "components": [component("NetworkStartPosition")]})
        for i, p in enumerate(self.spots.many([vorla_room, "LivingRoom"], 8)):
            kids.append({"name": "VorlaStart%d" % (i + 1), "tag": "Vorla", "position": vec(*p), "rotation": vec(0, 180, 0),
                         "components": [component("NetworkStartPosition")]})
        return {"name": "StartPositions", "children": kids}

    def vorla_tasks(self, tasks, pill_rooms, bindings=None):
        """tasks: (object name, task text key, template, amount, rooms, spot height, spot count); rooms may
        instead be the spots themselves, as points (where an item belongs to one piece of furniture)."""
        kids = []
        for name, info, template, amount, rooms, height, count in tasks:
            fields = {"amountOfItemsToCollect": amount, "taskInfo": info, "spawnabletaskObjects": [{"template": template}]}
            if bindings and name in bindings:
                fields["OnTaskCompletedEvent"] = bindings[name]
            points = rooms if isinstance(rooms[0], tuple) else self.spots.many(rooms, count, height)
            kids.append({"name": name, "components": [component("PickUpItemsTask", fields)],
                         "children": [marker_group("SpawnLocations", name + "Spot", points)]})
        pills = marker_group("DementiaSpawnLocations", "PillSpot", self.spots.many(pill_rooms, 5, 0.9))
        return {"name": "VorlaTaskManager",
                "components": [component("NetIdentity"),
                               # A bottle for each task's interlude.
                               component("VorlaTaskManager", {"DementiaMedicationTemplate": {"template": "Tasks/PillBottle"},
                                                              "dementiaSpawnAmount": max(4, len(tasks))})],
                "children": [{"name": "VorlaTaskObjects", "children": kids}, pills]}

    def toddler_tasks(self, tasks, bindings=None):
        """tasks: (object name, text key, kind, amount, items); kind "scene" names scene task items, a template
        name spawns from it at the listed spots."""
        kids = []
        for name, info, kind, amount, items in tasks:
            if kind == "scene":
                fields = {"amountOfItemsToCollect": amount, "taskInfo": info, "spawnabletaskObjects": items}
                kid = {"name": name, "components": [component("PickUpToddlerTask", fields)]}
            else:
                fields = {"amountOfItemsToCollect": amount, "taskInfo": info, "spawnabletaskObjects": [{"template": kind}]}
                kid = {"name": name, "components": [component("PickUpItemsTask", fields)],
                       "children": [marker_group("SpawnLocations", name + "Spot", items)]}
            if bindings and name in bindings:
                fields["OnTaskCompletedEvent"] = bindings[name]
            kids.append(kid)
        return {"name": "ToddlerTaskManager", "components": [component("NetIdentity"), component("ToddlerTaskManager")],
                "children": [{"name": "ToddlerTaskObjects", "children": kids}]}

    def lights(self, dark=False):
        kids = [{"name": "Moonlight" if dark else "Sun", "rotation": vec(50, -30, 0),
                 "components": [component("Light", {"type": 1, "intensity": 0.15 if dark else 1.0,
                                                    "color": [0.6, 0.7, 1.0, 1] if dark else [1, 0.96, 0.88, 1]})]}]
        for r in self.house.rooms.values():
            if not r.light:
                continue
            x, y, z = r.centre()
            kids.append({"name": r.name + "Light", "position": vec(x, y + STOREY_HEIGHT - 0.3, z), "active": not dark,
                         "components": [component("Light", {"type": 2, "intensity": 1.2, "range": 8})]})
        settings = {"ambientIntensity": 0.2 if dark else 0.8, "fog": dark}
        return {"name": "Lights", "components": [component("SceneRenderSettings", settings)], "children": kids}

    def flammables(self, pieces):
        """pieces: (name, room, size); furniture with no children, untagged, on the flammable layer."""
        kids = []
        for name, room, size in pieces:
            x, y, z = self.spots.take(room)
            kids.append({"name": name, "layer": FLAMMABLE_LAYER, "position": vec(x, y + size[1] / 2, z),
                         "components": [component("BoxCollider", {"size": vec(*size)})]})
        return {"name": "Flammables", "children": kids}

    def items(self, entries):
        return [instance(t, n, self.spots.take(room, h)) for n, t, room, h in entries]

    def level_manager(self, script, fields, children):
        if script in TAKES_REFERENCES:
            fields = dict(fields, **SCRIPT_REFERENCES[script])
        resets = {"name": "ResetPositions", "children": [
            {"name": "Reset%d" % (i + 1), "position": vec(p[0], p[1] + 1, p[2])}
            for i, p in enumerate(self.spots.many(self.rooms_for("any"), 3))]}
        if script in PENDING_TYPES:
            script, fields = "LevelManager", {k: v for k, v in fields.items() if k in BASE_FIELDS}
        return {"name": "LevelManager", "components": [component("NetIdentity"), component(script, fields)],
                "children": children + [resets]}

    def scene(self, objects):
        rooms, walls, stairs = self.house.build()
        house = {"name": "House", "children": rooms + [{"name": "Walls", "children": walls}]}
        if stairs:
            house["children"].append({"name": "Stairs", "children": stairs})
        head = [{"name": "GameManager", "components": [component("GameManager")]}, house]
        return {"name": "Level%d" % self.number, "objects": head + objects + self.house.placed}


# Rooms of a storey in a row-major layout helper.
def R(name, storey, x0, z0, x1, z1, light=True):
    return Room(name, storey, x0, z0, x1, z1, light)


def music(n):
    return "Level%d_Music_Loop" % n


def common_items(level):
    return level.items([
        ("HealthPickup1", "Items/HealthPickup", level.rooms_for("kitchen")[0], 0.3),
        ("SteelToesBuff1", "Items/SteelToesBuff", level.rooms_for("bedroom")[0], 0.2),
        ("Pan1", "Items/FryingPan", level.rooms_for("kitchen")[0], 0.1),
        ("Bottle1", "Items/Bottle", level.rooms_for("kitchen")[0], 0.1),
        ("Plate1", "Items/Plate", level.rooms_for("kitchen")[0], 0.1),
        ("BaseBallBat1", "Items/BaseBallBat", level.rooms_for("living")[0], 0.1),
        ("Television1", "Items/Television", level.rooms_for("living")[0], 0.1),
        ("PepperSpray1", "Items/PepperSpray", level.rooms_for("bedroom")[0], 0.1),
        ("Taser1", "Items/Taser", level.rooms_for("utility")[0], 0.1),
        ("Knife1", "Items/Knife", level.rooms_for("kitchen")[0], 0.1),
    ])


def kitchen_furniture(level, room):
    r = level.house.rooms[room]
    y = r.floor
    # Along the kitchen's north wall: cupboards, the freezer and the oven, their doors facing the room.
    return [instance("Doors/Cupboard", "Cupboard1", (r.x0 + 0.5, y, r.z1 - 0.45), 180),
            instance("Doors/Cupboard", "Cupboard2", (r.x0 + 1.3, y, r.z1 - 0.45), 180),
            instance("Doors/Freezer", "Freezer1", (r.x0 + 2.4, y, r.z1 - 0.45), 180),
            instance("Doors/Oven", "Oven1", (r.x0 + 3.4, y, r.z1 - 0.45), 180)]


def level1():
    # Two storeys: the ground floor with the garage, the upper floor with the bedrooms and the secret room.
    rooms = [R("LivingRoom", 0, 0, 0, 8, 8), R("Kitchen", 0, 8, 0, 14, 8), R("Garage", 0, 14, 0, 20, 8),
             R("Hall", 0, 0, 8, 12, 16), R("Bathroom", 0, 12, 8, 16, 16), R("Storage", 0, 16, 8, 20, 16),
             R("Bedroom", 1, 0, 0, 8, 8), R("Nursery", 1, 8, 0, 14, 8), R("SecretRoom", 1, 14, 0, 20, 8),
             R("Landing", 1, 0, 8, 12, 16), R("Study", 1, 12, 8, 20, 16)]
    op = [("door", "LivingRoom", "Kitchen", {"name": "KitchenDoor"}),
          ("breakable", "Kitchen", "Garage", {"name": "GarageDoor"}),
          ("doorway", "LivingRoom", "Hall", {"name": "HallArch", "width": 2.0}),
          ("door", "Hall", "Bathroom", {"name": "BathroomDoor"}),
          ("spawned", "Bathroom", "Storage", {"name": "StorageDoor"}),
          ("door", "Hall", "Kitchen", {"name": "HallKitchenDoor", "at": 0.8}),
          ("door", "Hall", "W", {"name": "FrontDoor"}),
          ("door", "Landing", "Bedroom", {"name": "BedroomDoor", "at": 0.3}),
          ("breakable", "Landing", "Nursery", {"name": "NurseryDoor", "at": 0.5}),
          ("task", "Study", "SecretRoom", {"name": "SecretRoomDoor", "task": 1}),
          ("spawned", "Landing", "Study", {"name": "StudyDoor"}),
          ("window", "LivingRoom", "S", {"name": "Window1"}), ("window", "LivingRoom", "W", {"name": "Window2"}),
          ("window", "Kitchen", "S", {"name": "Window3"}), ("window", "Bedroom", "S", {"name": "Window4"}),
          ("window", "Nursery", "S", {"name": "Window5"}), ("window", "Study", "N", {"name": "Window6"})]
    # The stairs climb along the hall's north wall towards the landing.
    house = House(rooms, op, stairs=[("HallStairs", 0, 6, 9.4, 14.6, 1.6)])
    lvl = Level(1, house, {"living": ["LivingRoom", "Hall"], "kitchen": ["Kitchen"], "bedroom": ["Bedroom", "Nursery"],
                           "study": ["Study"], "utility": ["Garage", "Storage"], "keys": ["Garage"]}, seed=101)
    return lvl, build_scene(lvl, "Level1Script", {"audioClip": music(1), "optionalTask": {"path": "LevelManager/Canvas/OptionalTask", "type": "Text"}},
                            [{"name": "Canvas", "components": [component("Canvas")],
                              "children": [{"name": "OptionalTask", "components": [component("Text")]}]}],
                            vorla=[("TaskFindTheGlasses", "vorlatask1", "Tasks/ReadingGlasses", 2, ["Bedroom", "LivingRoom"], 0.2, 3),
                                   ("TaskWaterThePlant", "vorlatask2", "Tasks/Plant", 1, ["Kitchen", "Hall"], 0.3, 2),
                                   ("TaskLightTheCandle", "vorlatask3", "Tasks/Candle", 1, ["LivingRoom"], 0.9, 2),
                                   ("TaskFetchTheLantern", "vorlatask4", "Tasks/Lantern", 1, ["Garage"], 0.2, 2)],
                            pills=["Bathroom", "Kitchen", "Bedroom"],
                            toddler=[("TaskFindToys", "toddlertask1", "scene", 2, ["ToyBlock", "ToyCar"]),
                                     ("TaskUnlockTheSecretRoom", "toddlertask6", "scene", 1, ["SecretRoomDoor"])],
                            task_items=[("ToyBlock", "Tasks/Toy", "Nursery", 0.2, "TaskItem", 0),
                                        ("ToyCar", "Tasks/Toy", "LivingRoom", 0.2, "TaskItem", 0)],
                            start=("Nursery", "Kitchen"),
                            flammable=["LivingRoom", "Bedroom", "Study"], extra=[FIRE_MANAGER],
                            spawner=dict(door_spots=[house.opening_spot("Bathroom", "Storage", 0), house.opening_spot("Landing", "Study", 1)],
                                         toddlers_door=house.opening_spot("Nursery", "S", 1),
                                         bookcase=lvl_point(house, "Study", 1.0, 0.5)))


def lvl_point(house, room, dx, dz):
    r = house.rooms[room]
    return (r.x0 + dx, r.floor, r.z0 + dz)


def level2():
    # The power cut: a single storey above a basement where the fuse box hangs.
    rooms = [R("LivingRoom", 0, 0, 0, 9, 7), R("Kitchen", 0, 9, 0, 16, 7), R("Hall", 0, 0, 7, 10, 15),
             R("Bedroom", 0, 10, 7, 16, 15), R("Basement", -1, 0, 7, 16, 15, light=False),
             R("BoilerRoom", -1, 0, 0, 8, 7, light=False)]
    op = [("door", "LivingRoom", "Kitchen", {"name": "KitchenDoor"}),
          ("doorway", "LivingRoom", "Hall", {"name": "HallArch", "width": 2.0, "at": 0.7}),
          ("breakable", "Hall", "Bedroom", {"name": "BedroomDoor"}),
          ("spawned", "Kitchen", "Bedroom", {"name": "PantryDoor"}),
          ("door", "Kitchen", "E", {"name": "BackDoor"}),
          ("locked", "Basement", "BoilerRoom", {"name": "BoilerRoomDoor"}),
          ("window", "LivingRoom", "S", {"name": "Window1"}), ("window", "Kitchen", "S", {"name": "Window2"}),
          ("window", "Bedroom", "N", {"name": "Window3"}), ("window", "Hall", "W", {"name": "Window4"})]
    house = House(rooms, op, stairs=[("BasementStairs", -1, 7, 8.4, 13.6, 1.6)])
    lvl = Level(2, house, {"living": ["LivingRoom", "Hall"], "kitchen": ["Kitchen"], "bedroom": ["Bedroom"],
                           "study": ["Bedroom"], "utility": ["Basement", "BoilerRoom"], "keys": ["Basement"]}, seed=202)
    return lvl, build_scene(lvl, "Level2Script", {"audioClip": music(2)}, [],
                            vorla=[("TaskFetchTheLantern", "vorlatask4", "Tasks/Lantern", 1, ["Kitchen", "Hall"], 0.2, 2),
                                   ("TaskLightTheCandle", "vorlatask3", "Tasks/Candle", 2, ["LivingRoom", "Bedroom"], 0.9, 3),
                                   ("TaskFixTheFuseBox", "vorlatask5", "Tasks/FuseBox", 1, ["Basement"], 1.2, 2)],
                            pills=["Kitchen", "Bedroom", "LivingRoom"],
                            toddler=[("TaskFindToys", "toddlertask1", "scene", 2, ["ToyBlock", "ToyCar"]),
                                     ("TaskOpenTheCoffin", "toddlertask3", "Tasks/Coffin", 1,
                                      [lvl_point(house, "BoilerRoom", 2, 2)])],
                            task_items=[("ToyBlock", "Tasks/Toy", "Bedroom", 0.2, "TaskItem", 0),
                                        ("ToyCar", "Tasks/Toy", "LivingRoom", 0.2, "TaskItem", 0)],
                            start=("Bedroom", "Kitchen"), dark=True,
                            flammable=["LivingRoom", "Bedroom", "Basement"], extra=[FIRE_MANAGER],
                            spawner=dict(door_spots=[house.opening_spot("Kitchen", "Bedroom", 0)],
                                         toddlers_door=house.opening_spot("Bedroom", "E", 0)))


def hook(script, event=None, method="FindServerToCallLevelSpecificFunction"):
    """A scene call of the level script on the level manager, by default the level event `event`."""
    h = {"target": "LevelManager", "type": script, "method": method}
    if event is not None:
        h["arg"] = event
    return h


# A body the physics moves only by hand: its colliders stay out of the navigation mesh, so the monsters
# plan through a gate that opens later.
KINEMATIC = component("Rigidbody", {"isKinematic": True, "useGravity": False})
# The fire registry of a level whose fires spread: it also tells the clients the fire's template.
FIRE_MANAGER = {"name": "FireManager", "components": [component("FireManager", {"fireTemplates": [t("Items/Fire")]})]}


def level3():
    # The police raid: a bungalow behind a front yard; the officers wait in the street beyond the yard's gate,
    # which opens for the toddlers once the police came.
    rooms = [R("LivingRoom", 0, 0, 0, 8, 7), R("Kitchen", 0, 8, 0, 14, 7), R("Hall", 0, 0, 7, 8, 12),
             R("Bedroom", 0, 8, 7, 14, 12), R("Yard", 0, 0, -10, 14, 0, light=False),
             R("Street", 0, 0, -16, 14, -10, light=False)]
    op = [("door", "LivingRoom", "Kitchen", {"name": "KitchenDoor"}),
          ("doorway", "LivingRoom", "Hall", {"name": "HallArch", "width": 2.0}),
          ("breakable", "Hall", "Bedroom", {"name": "BedroomDoor"}),
          ("breakable", "LivingRoom", "Yard", {"name": "FrontDoor", "at": 0.5}),
          ("spawned", "Kitchen", "Bedroom", {"name": "PantryDoor"}),
          ("doorway", "Yard", "Street", {"name": "GateWay", "width": 2.6}),
          ("window", "Kitchen", "E", {"name": "Window1"}), ("window", "Bedroom", "N", {"name": "Window2"}),
          ("window", "Hall", "W", {"name": "Window3"})]
    house = House(rooms, op)
    lvl = Level(3, house, {"living": ["LivingRoom", "Hall"], "kitchen": ["Kitchen"], "bedroom": ["Bedroom"],
                           "study": ["Bedroom"], "utility": ["Hall"], "keys": ["Yard"]}, seed=303)
    yard = house.rooms["Yard"]
    # The two officers stand in the street facing the gate.
    police = [{"name": "PoliceSpawn%d" % (i + 1), "position": vec(5.5 + 3 * i, 0, yard.z0 - 3)} for i in range(2)]
    canvas = {"name": "Canvas", "components": [component("Canvas")],
              "children": [{"name": n, "active": False, "components": [component("Text")]}
                           for n in ("PoliceEta", "Timer", "BleedOutTimer", "BleedOutText", "PressCToCrouchText")]}
    # The toddlers' gate in the yard's gateway: its blocker holds the way shut until the police are there.
    gate = ("Gate", "Tasks/Gate", (7, 0, yard.z0), 0, "GateTask", 1, {"components": [KINEMATIC]})
    toddler_event = [hook("Level3Script", "Toddler")]
    elder_event = [hook("Level3Script", "Vorla")]
    return lvl, build_scene(lvl, "Level3Script", {"fadeDelay": 4}, [canvas, {"name": "PoliceSpawnPoints", "children": police}],
                            vorla=[("TaskFindTheGlasses", "vorlatask1", "Tasks/ReadingGlasses", 2, ["Bedroom", "LivingRoom"], 0.2, 3),
                                   ("TaskWaterThePlant", "vorlatask2", "Tasks/Plant", 1, ["Kitchen", "Yard"], 0.3, 2),
                                   ("TaskLightTheCandle", "vorlatask3", "Tasks/Candle", 1, ["LivingRoom"], 0.9, 2)],
                            vorla_bindings={"TaskFindTheGlasses": elder_event, "TaskWaterThePlant": elder_event},
                            pills=["Kitchen", "Bedroom", "Hall"],
                            toddler=[("TaskCallThePolice", "toddlertask7", "scene", 1, ["Phone"]),
                                     ("TaskOpenTheGate", "toddlertask8", "scene", 1, ["Gate"]),
                                     ("TaskFindToys", "toddlertask1", "scene", 2, ["ToyBlock", "ToyCar"])],
                            toddler_bindings={"TaskCallThePolice": toddler_event, "TaskOpenTheGate": toddler_event},
                            task_items=[("Phone", "Tasks/Toy", "Hall", 0.2, "TaskItem", 0), gate,
                                        ("ToyBlock", "Tasks/Toy", "Bedroom", 0.2, "TaskItem", 2),
                                        ("ToyCar", "Tasks/Toy", "Yard", 0.2, "TaskItem", 2)],
                            start=("Bedroom", "Kitchen"), flammable=["LivingRoom", "Bedroom"], extra=[FIRE_MANAGER],
                            spawner=dict(door_spots=[house.opening_spot("Kitchen", "Bedroom", 0)],
                                         toddlers_door=house.opening_spot("Bedroom", "E", 0)))


def level4():
    # Halloween: the oven in the kitchen; below the house the crypt hall, and beyond it the crypt with the
    # pedestal for the offering behind a gate of two leaves, and the demon's pen behind the vertical gate. The
    # gates line up with the foot of the stairs, so the demon walks straight up them.
    rooms = [R("LivingRoom", 0, 0, 0, 8, 8), R("Kitchen", 0, 8, 0, 16, 8), R("Hall", 0, 0, 8, 10, 16),
             R("Bedroom", 0, 10, 8, 16, 16), R("CryptHall", -1, 0, 8, 10, 16, light=False),
             R("Crypt", -1, 0, 16, 10, 24, light=False), R("DemonPen", -1, 0, 24, 10, 29, light=False)]
    op = [("door", "LivingRoom", "Kitchen", {"name": "KitchenDoor"}),
          ("doorway", "LivingRoom", "Hall", {"name": "HallArch", "width": 2.0}),
          ("breakable", "Hall", "Bedroom", {"name": "BedroomDoor"}),
          ("breakable", "Kitchen", "Bedroom", {"name": "PantryDoor"}),
          ("door", "Hall", "W", {"name": "FrontDoor"}),
          ("doorway", "CryptHall", "Crypt", {"name": "CryptGateWay", "width": 3.0, "at": 0.7}),
          ("task", "CryptHall", "Crypt", {"name": "CryptDoor", "task": 2, "at": 0.15}),
          ("doorway", "Crypt", "DemonPen", {"name": "PenGateWay", "width": 2.0, "at": 0.7}),
          ("window", "LivingRoom", "S", {"name": "Window1"}), ("window", "Kitchen", "S", {"name": "Window2"}),
          ("window", "Bedroom", "E", {"name": "Window3"})]
    # Wide stairs: the demon climbs them on its way up to the toddlers.
    house = House(rooms, op, stairs=[("CryptStairs", -1, 7, 9.4, 14.6, 2.4)])
    # The toddlers' bedroom keeps its floor clear of furniture: the demon must reach them in it.
    lvl = Level(4, house, {"living": ["LivingRoom", "Hall"], "kitchen": ["Kitchen"], "bedroom": ["Hall"],
                           "study": ["Hall"], "utility": ["Hall"], "keys": ["Bedroom"], "crypt": ["Crypt"]}, seed=404)
    crypt = house.rooms["Crypt"]
    kitchen = house.rooms["Kitchen"]
    hall = house.rooms["Hall"]
    # The oven of the kitchen furniture stands at the north wall, 3.4 m from the west corner.
    oven = (kitchen.x0 + 3.4, 0, kitchen.z1 - 0.45)
    # Off the way from the pen's gate to the crypt's.
    pedestal = (2, crypt.floor, crypt.z0 + 4)
    # A leaf hangs from its hinge at the side of the gateway: open (no rotation) it lies in the wall beside
    # the gateway, out of every path; shut, it is turned half round across the gateway.
    def leaf(name, side):
        return {"name": name, "tag": "Door", "position": vec(1.5 * side, 0, 0), "rotation": [0, 180, 0],
                "components": [component("BoxCollider", {"size": [1.5, 2.2, 0.1], "center": [0.75 * side, 1.1, 0]}), KINEMATIC]}
    extra = [
        {"name": "Pedestal", "position": vec(*pedestal), "components": [component("BoxCollider", {"size": [1, 1, 1], "center": [0, 0.5, 0]})]},
        {"name": "CryptGate", "position": vec(7, crypt.floor, crypt.z0), "children": [leaf("LeftDoor", -1), leaf("RightDoor", 1)]},
        # The pen's gate is raised by its animation, and nothing holds the demon before its judgement.
        {"name": "VerticalGate", "position": vec(7, crypt.floor, crypt.z1),
         "components": [component("Animator", {"controller": "TaskDoor"}),
                        component("AudioSource", {"playOnAwake": False, "clip": "Gate_Open_01"})]},
        instance("Monsters/Demon", "Demon", (7, crypt.floor, crypt.z1 + 2.5), 180),
        FIRE_MANAGER,
    ]
    canvas = {"name": "Canvas", "components": [component("Canvas")],
              "children": [{"name": "OvenPanel", "active": False, "children": [{"name": "OvenTimer", "components": [component("Text", {"fontSize": 60})]}]}]}
    script = "Level4Script"
    fields = {"ovenTimeRemaning": 15,
              "fireConsequencePosition": vec(oven[0], 0.5, oven[2] - 0.25),
              "candyBowlPosition": vec(hall.x0 + 1.5, 0, hall.z0 + 2),
              "pedestalPosition": vec(pedestal[0], pedestal[1] + 1.05, pedestal[2] + 0.2), "pedestalEuler": [0, 30, 0]}
    # The elder mixes the dough on a tray, puts it in the oven, takes the cookies out when the oven is done,
    # carries the baked tray down to the crypt (whose gate opens for her) and offers it on the pedestal.
    vorla = [("TaskBakeTheCookies", "vorlatask6", "Tasks/CookingTray", 1, ["Kitchen"], 0.95, 2),
             ("TaskPutTheTrayInTheOven", "vorlatask8", "Tasks/TraySpot", 1, [(oven[0], 0.9, oven[2] - 0.3)], 0, 1),
             ("TaskTakeOutTheCookies", "vorlatask9", "Tasks/OvenCookies", 1, [(oven[0], 0.4, oven[2] - 0.3)], 0, 1),
             ("TaskCarryTheCookies", "vorlatask10", "Tasks/CookingTray", 1, [(oven[0] + 1, 0.9, oven[2] - 0.1)], 0, 1),
             ("TaskOfferTheCookies", "vorlatask11", "Tasks/TraySpot", 1, [(pedestal[0], pedestal[1] + 1, pedestal[2])], 0, 1)]
    bindings = {"TaskPutTheTrayInTheOven": [hook(script, "DropCookingTray"), hook(script, "PlaceInOven")],
                "TaskTakeOutTheCookies": [hook(script, "TurnOvenOff")],
                "TaskCarryTheCookies": [hook(script, "OpenDoors")],
                "TaskOfferTheCookies": [hook(script, "PlaceOnPedestal"), hook(script, "JudgeOffering")]}
    return lvl, build_scene(lvl, script, fields, [canvas], vorla=vorla, vorla_bindings=bindings,
                            pills=["Kitchen", "Bedroom", "LivingRoom"],
                            toddler=[("TaskFindToys", "toddlertask1", "scene", 2, ["ToyBlock", "ToyCar"]),
                                     ("TaskOpenTheCoffin", "toddlertask3", "Tasks/Coffin", 1, [lvl_point(house, "CryptHall", 2, 6)]),
                                     ("TaskDemonEnding", "toddlertask4", "scene", 1, ["CryptDoor"])],
                            # The toys found, a bowl of candy stands by the front door.
                            toddler_bindings={"TaskFindToys": [hook(script, method="SpawnCandyBowl")]},
                            task_items=[("ToyBlock", "Tasks/Toy", "Bedroom", 0.2, "TaskItem", 0),
                                        ("ToyCar", "Tasks/Toy", "LivingRoom", 0.2, "TaskItem", 0)],
                            # The toddlers wait in the bedroom, behind its two breakable doors.
                            start=(["Bedroom"], "Kitchen"), flammable=["LivingRoom", "Kitchen", "Hall"],
                            extra=extra, halloween=4,
                            spawner=dict(door_spots=[], toddlers_door=house.opening_spot("Bedroom", "N", 0)))


def level5():
    # The steroids: a two-storey house with a home gym upstairs.
    rooms = [R("LivingRoom", 0, 0, 0, 9, 8), R("Kitchen", 0, 9, 0, 16, 8), R("Hall", 0, 0, 8, 10, 16),
             R("Laundry", 0, 10, 8, 16, 16), R("Gym", 1, 0, 0, 9, 8), R("Bedroom", 1, 9, 0, 16, 8),
             R("Landing", 1, 0, 8, 10, 16), R("Bathroom", 1, 10, 8, 16, 16)]
    op = [("door", "LivingRoom", "Kitchen", {"name": "KitchenDoor"}),
          ("doorway", "LivingRoom", "Hall", {"name": "HallArch", "width": 2.0}),
          ("breakable", "Hall", "Laundry", {"name": "LaundryDoor"}),
          ("door", "Hall", "W", {"name": "FrontDoor"}),
          ("spawned", "Kitchen", "Laundry", {"name": "PantryDoor"}),
          ("breakable", "Landing", "Gym", {"name": "GymDoor", "at": 0.3}),
          ("door", "Landing", "Bedroom", {"name": "BedroomDoor"}),
          ("locked", "Landing", "Bathroom", {"name": "BathroomDoor"}),
          ("window", "LivingRoom", "S", {"name": "Window1"}), ("window", "Kitchen", "S", {"name": "Window2"}),
          ("window", "Gym", "S", {"name": "Window3"}), ("window", "Bedroom", "E", {"name": "Window4"})]
    house = House(rooms, op, stairs=[("HallStairs", 0, 6, 9.4, 14.6, 1.6)])
    lvl = Level(5, house, {"living": ["LivingRoom", "Hall"], "kitchen": ["Kitchen"], "bedroom": ["Bedroom", "Gym"],
                           "study": ["Gym"], "utility": ["Laundry"], "keys": ["Laundry", "Gym"]}, seed=505)
    steroids = [{"target": "LevelManager", "type": "Level5Script", "method": "VorlaHasTakenSteroids"}]
    return lvl, build_scene(lvl, "Level5Script", {"audioClip": music(5)}, [],
                            vorla=[("TaskTakeTheRoids", "vorlatask7", "Tasks/RoidPills", 1, ["Gym"], 0.9, 2),
                                   ("TaskFindTheGlasses", "vorlatask1", "Tasks/ReadingGlasses", 2, ["Bedroom", "LivingRoom"], 0.2, 3),
                                   ("TaskWaterThePlant", "vorlatask2", "Tasks/Plant", 1, ["Kitchen", "Landing"], 0.3, 2)],
                            vorla_bindings={"TaskTakeTheRoids": steroids},
                            pills=["Kitchen", "Bathroom", "Bedroom"],
                            toddler=[("TaskFindToys", "toddlertask1", "scene", 2, ["ToyBlock", "ToyCar"]),
                                     ("TaskPullTheLever", "toddlertask2", "scene", 1, ["Lever"])],
                            task_items=[("ToyBlock", "Tasks/Toy", "Laundry", 0.2, "TaskItem", 0),
                                        ("ToyCar", "Tasks/Toy", "LivingRoom", 0.2, "TaskItem", 0),
                                        ("Lever", "Tasks/Lever", "Hall", 0.3, "LeverTask", 1)],
                            start=("Laundry", "Kitchen"), flammable=["LivingRoom", "Gym", "Bedroom"], extra=[FIRE_MANAGER],
                            spawner=dict(door_spots=[house.opening_spot("Kitchen", "Laundry", 0)],
                                         toddlers_door=house.opening_spot("Laundry", "E", 0)))


FLAMMABLE_PIECES = [("Couch", (2.0, 0.8, 0.9)), ("Curtain", (1.4, 2.2, 0.1)), ("Table", (1.4, 0.75, 0.9)),
                    ("Bookshelf", (1.0, 1.8, 0.4)), ("Rug", (2.0, 0.05, 1.4))]


def build_scene(lvl, script, fields, manager_children, vorla, pills, toddler, task_items, start, flammable,
                vorla_bindings=None, dark=False, extra=(), halloween=None, spawner=None, scene_doors=(),
                toddler_bindings=None):
    fields = dict(fields)
    fields.update({"fadeTimer": 3, "fadeDuration": 3, "clockMinutesPerSecond": 0.25})
    pieces = []
    for i, room in enumerate(flammable):
        for j, (name, size) in enumerate(FLAMMABLE_PIECES[i % 2::2] if len(flammable) > 2 else FLAMMABLE_PIECES):
            pieces.append(("%s%s" % (room, name), room, size))
    objects = [lvl.start_positions(*start),
               lvl.level_manager(script, fields, manager_children),
               lvl.vorla_tasks(vorla, pills, vorla_bindings),
               lvl.toddler_tasks(toddler, toddler_bindings),
               lvl.spawn_manager(halloween=halloween, **(spawner or {})),
               lvl.lights(dark),
               lvl.flammables(pieces)]
    objects.extend(extra)
    for name, template, room, height, comp, index, *more in task_items:
        obj = instance(template, name, lvl.spots.take(room, height) if isinstance(room, str) else room,
                       overrides=[{"path": ".", "type": comp, "fields": {"taskIndex": index}}])
        obj.update(*more)
        objects.append(obj)
    objects.extend(scene_doors)
    objects.extend(common_items(lvl))
    for k in ("kitchen",):
        objects.extend(kitchen_furniture(lvl, lvl.rooms_for(k)[0]))
    return lvl.scene(objects)


LEVELS = [level1, level2, level3, level4, level5]


def render(doc):
    return json.dumps(doc, indent=1, ensure_ascii=False) + "\n"


def main(argv):
    check = "--check" in argv
    out = os.path.join(ROOT, "assets", "scenes")
    for i, a in enumerate(argv):
        if a == "--out" and i + 1 < len(argv):
            out = argv[i + 1]
    differs = []
    for make in LEVELS:
        _, doc = make()
        path = os.path.join(out, doc["name"] + ".json")
        text = render(doc)
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        differs.append(path)
            except OSError:
                differs.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    for path in differs:
        print("differs from the generator's output: " + path)
    return 1 if differs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
