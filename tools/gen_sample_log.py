#!/usr/bin/env python3
"""Write a synthetic callers log for a four-node dial-up board.

Usage:
    python3 tools/gen_sample_log.py > examples/callers.log
    python3 tools/gen_sample_log.py examples/callers.log

The output is byte-for-byte reproducible: the random generator is seeded
with a constant and the calendar is fixed, so regenerating the example
never produces a spurious diff.
"""

import datetime
import random
import sys

# A constant seed keeps the checked-in example reproducible.
SEED = 1993
FIRST_DAY = datetime.date(1993, 3, 1)
DAYS = 21
FIRST_SERIAL = 10234

# Weekday (Mon=0) call volume; weekends and Friday nights run hotter.
CALLS_PER_WEEKDAY = {0: 27, 1: 26, 2: 28, 3: 29, 4: 37, 5: 45, 6: 40}

# Relative call volume per hour of day.  The 21:00 peak sits well above
# its neighbours so the hourly chart has an unambiguous maximum, and the
# small-hours weights stay nonzero so no hour is ever empty.
HOUR_WEIGHTS = [
    3.0, 2.2, 1.5, 1.1, 1.0, 1.0,   # 00-05
    1.2, 1.6, 2.0, 2.2, 2.4, 2.6,   # 06-11
    3.0, 2.8, 2.6, 3.0, 3.8, 4.6,   # 12-17
    5.4, 6.6, 7.6, 11.0, 7.4, 4.8,  # 18-23
]

# Node 1 is the number on the flyers, so it rings first and most.
NODE_WEIGHTS = {1: 40, 2: 27, 3: 20, 4: 13}

# A spring-1993 modem mix.  14400 shows up about once in forty calls.
RATE_WEIGHTS = [
    (300, 2.5),
    (1200, 11.0),
    (2400, 38.0),
    (9600, 27.0),
    (19200, 14.0),
    (38400, 5.0),
    (14400, 3.0),
]

# Bulletin 13 is deliberately absent: superstitious sysops skip it, and a
# hole in the numbering exercises the reader's handling of unused slots.
BULLETIN_WEIGHTS = {
    1: 30, 2: 9, 3: 7, 4: 6, 5: 8, 6: 4, 7: 5,
    8: 3, 9: 4, 10: 2, 11: 3, 12: 2, 14: 1,
}

DOORS = {
    "A": ("Star Traders", 14),
    "C": ("Dungeon Depths", 11),
    "D": ("Word Duel", 9),
    "F": ("Galactic Merchant", 6),
    "G": ("Gopher Hunt", 4),
    "J": ("Jackpot Poker", 7),
    "L": ("Lunar Lander", 3),
    "M": ("Mystic Oracle", 5),
    "P": ("Pirate Cove", 8),
    "Q": ("Quiz Master", 4),
    "S": ("Sysop Trivia", 2),
    "T": ("Tank Battle", 6),
    "W": ("Wizard Tower", 5),
}

FIRST_NAMES = [
    "ALICE", "BOB", "CAROL", "DAVID", "EDNA", "FRANK", "GLORIA", "HENRY",
    "IRENE", "JACK", "KAREN", "LARRY", "MARTHA", "NORMAN", "OLIVE", "PETER",
    "QUINN", "RUTH", "STEVE", "TINA", "ULYSSES", "VERA", "WALTER", "YOLANDA",
    "ZACK", "BRENDA", "CURTIS", "DONNA", "EARL", "FLORENCE", "GORDON",
    "HAZEL", "IVAN", "JUNE", "KEITH", "LOIS", "MARVIN", "NANCY", "OSCAR",
    "PAULA", "RALPH", "SHIRLEY", "TODD", "WANDA", "WAYNE", "DWIGHT",
]

LAST_NAMES = [
    "MERRIWEATHER", "HOLLOWAY", "PEMBERTON", "KOWALSKI", "FITZGERALD",
    "ABERNATHY", "LINDQVIST", "OKAFOR", "CHAMBERS", "DELACROIX", "BRANDT",
    "NAKAMURA", "GALLAGHER", "HUTCHINSON", "MORRISON", "PETROVIC", "QUINLAN",
    "ROSENBERG", "SANTIAGO", "THORNTON", "VASQUEZ", "WHITAKER", "YOUNGBLOOD",
    "ZIMMERMAN", "BECKETT", "CALLOWAY", "DUNBAR", "ELLSWORTH", "FAIRCHILD",
    "GRISWOLD", "HARGROVE", "IVERSON", "JABLONSKI", "KINCAID", "LANGSTON",
]

# Mostly local numbers, with a few long-distance regulars.
CITIES = [
    ("SPRINGFIELD, IL", 30), ("DECATUR, IL", 10), ("CHAMPAIGN, IL", 8),
    ("BLOOMINGTON, IL", 7), ("PEORIA, IL", 6), ("JACKSONVILLE, IL", 5),
    ("LINCOLN, IL", 4), ("TAYLORVILLE, IL", 3), ("ST LOUIS, MO", 2),
    ("INDIANAPOLIS, IN", 1), ("MADISON, WI", 1),
]

FILES = [
    ("FRACTAL.ZIP", 123456), ("PKZ204G.EXE", 202574), ("TETRIS.ZIP", 48211),
    ("QMODEM45.ZIP", 389120), ("NEWS0393.TXT", 18944), ("DOOM_FAQ.TXT", 61233),
    ("GIFVIEW.ZIP", 97310), ("SCAN102.ZIP", 154880), ("MODEMS.TXT", 22017),
    ("ANSIART.ZIP", 73452), ("STARMAP.GIF", 284610), ("BBSLIST.TXT", 40960),
]

UPLOADS = [
    ("MYGAME.ZIP", 35120), ("RECIPES.TXT", 8911), ("CATPIC.GIF", 61402),
    ("UTILS12.ZIP", 110592), ("POEMS.TXT", 4233),
]


def weighted(rng, pairs):
    values = [p[0] for p in pairs]
    weights = [p[1] for p in pairs]
    return rng.choices(values, weights=weights, k=1)[0]


def make_callers(rng, count):
    """A fixed user base, so the same people call back day after day."""
    callers = []
    seen = set()
    while len(callers) < count:
        name = f"{rng.choice(FIRST_NAMES)} {rng.choice(LAST_NAMES)}"
        if name in seen:
            continue
        seen.add(name)
        city = weighted(rng, CITIES)
        # Heavy users dominate real logs; a skewed weight reproduces that.
        activity = rng.paretovariate(1.3)
        ansi = rng.random() < 0.70
        callers.append({"name": name, "city": city,
                        "activity": activity, "ansi": ansi})
    return callers


def activity_lines(rng, caller, logon):
    lines = []
    if caller["ansi"]:
        lines.append("        ANSI graphics")

    events = []
    for _ in range(rng.choices([0, 1, 2, 3], [50, 33, 13, 4])[0]):
        events.append("bulletin")
    for _ in range(rng.choices([0, 1, 2], [62, 29, 9])[0]):
        events.append("door")
    if rng.random() < 0.22:
        events.append("messages")
    for _ in range(rng.choices([0, 1, 2], [88, 10, 2])[0]):
        events.append("download")
    if rng.random() < 0.04:
        events.append("upload")
    if rng.random() < 0.03:
        events.append("page")
    rng.shuffle(events)

    bulletins = list(BULLETIN_WEIGHTS.items())
    doors = [(k, v[1]) for k, v in DOORS.items()]
    # Re-reading the same bulletin or file within one call is rare enough
    # that repeats would look like a logging fault rather than a user.
    read = set()
    fetched = set()
    minutes = rng.randint(2, 6)
    for ev in events:
        if ev == "bulletin":
            n = weighted(rng, [b for b in bulletins if b[0] not in read])
            read.add(n)
            lines.append(f"        Bulletin no. {n:02d} read")
            minutes += rng.randint(1, 3)
        elif ev == "door":
            letter = weighted(rng, doors)
            lines.append(f"        Executed door {letter} ({DOORS[letter][0]})")
            minutes += rng.randint(5, 25)
        elif ev == "messages":
            lines.append(f"        Read {rng.randint(1, 60)} messages in "
                         f"conference {rng.randint(1, 9)}")
            minutes += rng.randint(3, 15)
        elif ev == "download":
            fname, size = rng.choice([f for f in FILES if f[0] not in fetched])
            fetched.add(fname)
            lines.append(f"        Downloaded {fname} ({size} bytes)")
            minutes += rng.randint(2, 20)
        elif ev == "upload":
            fname, size = rng.choice(UPLOADS)
            lines.append(f"        Uploaded {fname} ({size} bytes)")
            minutes += rng.randint(2, 15)
        else:
            lines.append("        Paged sysop")
            minutes += rng.randint(1, 5)

    off = (logon + minutes) % (24 * 60)
    lines.append(f"        Logged off at {off // 60:02d}:{off % 60:02d}")
    return lines


def generate(rng):
    callers = make_callers(rng, 140)
    caller_weights = [c["activity"] for c in callers]
    nodes = list(NODE_WEIGHTS.items())
    out = []
    serial = FIRST_SERIAL

    for day_index in range(DAYS):
        day = FIRST_DAY + datetime.timedelta(days=day_index)
        count = CALLS_PER_WEEKDAY[day.weekday()] + rng.randint(-1, 5)
        hours = rng.choices(range(24), weights=HOUR_WEIGHTS, k=count)
        # Sorting the logon times keeps the log chronological within a day.
        logons = sorted(h * 60 + rng.randint(0, 59) for h in hours)
        for logon in logons:
            caller = rng.choices(callers, weights=caller_weights, k=1)[0]
            node = weighted(rng, nodes)
            rate = weighted(rng, RATE_WEIGHTS)
            out.append(f"CALLER # {serial}  {caller['name']} "
                       f"from {caller['city']}")
            out.append(f"  {logon // 60:02d}:{logon % 60:02d}  "
                       f"{day.month:02d}-{day.day:02d}-{day.year % 100:02d}  "
                       f"Node number {node}  @ {rate} baud")
            out.extend(activity_lines(rng, caller, logon))
            serial += 1
    return out


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: gen_sample_log.py [OUTPUT]\n")
        return 2
    lines = generate(random.Random(SEED))
    # The board ran under DOS, so every line, the last included, ends CR LF.
    data = "".join(line + "\r\n" for line in lines).encode("ascii")
    if len(argv) == 2:
        with open(argv[1], "wb") as f:
            f.write(data)
    else:
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
