#!/usr/bin/env python3
"""Builds assets/channels_db.json from the public-domain channel database of iptv-org.

Usage: generate.py DATABASE_DIR OUTPUT [--scope all|region]

DATABASE_DIR holds the database's channels.csv, feeds.csv and logos.csv. The output is the
program's catalogue format: {"recs": [[tags, country, logo], ...], "ids": {tvg-id: pos},
"names": {name key: pos}}. The name keys follow the program's own name-key rules (mirrored
below); tests/core/test_catalogue.cpp checks the keys against the C++ functions.

Scope "region" (the default) keeps what playlists watched in Ukraine need: channels of Ukraine,
Russia, Belarus and Kazakhstan, channels with a feed in one of their languages or broadcast to
them, and channels of international networks seen there (the news and documentary channels that
the public index lists for these countries).
"""
import csv
import json
import re
import sys

# ECMAScript \s: the white space and line terminators of the language.
WS = "\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff"
S = "[" + WS + "]"

PARENS = re.compile(r"\([^)]*\)|\[[^\]]*\]")
TIMESHIFT = re.compile(S + r"*(?<!\d)[+\-\u2212]" + S + r"?\d{1,2}(?=" + S + r"|$|\))")
QUALIFIER = re.compile(r"\b(hd|fhd|uhd|sd|4k|hq|orig|international|int)\b", re.I | re.A)
SPACE_RUN = re.compile(S + "{2,}")
EDGES = re.compile("^[" + WS + r"\-\u2014|.]+|[" + WS + r"\-\u2014|.]+$")
KEY_STRIP = re.compile("[^0-9a-z\u0430-\u044f\u0456\u0457\u0454\u0491]")

# `$` in Python also matches before a final "\n"; the names here never hold line breaks.


def base_name(name):
    bar = name.find(" | ")
    s = name[:bar] if bar >= 0 else name
    s = PARENS.sub(" ", s)
    s = TIMESHIFT.sub(" ", s)
    s = QUALIFIER.sub(" ", s)
    s = SPACE_RUN.sub(" ", s)
    return EDGES.sub("", s)


def name_key(name):
    s = base_name(name).lower().replace("ё", "е").replace("+", "плюс")
    return KEY_STRIP.sub("", s)


# Database categories to the program's tag words.
CATEGORY_TAGS = {
    "animation": ["kids"],
    "auto": ["auto"],
    "business": ["news"],
    "classic": ["retro"],
    "comedy": ["humor"],
    "cooking": ["cooking"],
    "culture": ["culture"],
    "documentary": ["science"],
    "education": ["science"],
    "kids": ["kids"],
    "legislative": ["news"],
    "movies": ["movies"],
    "music": ["music"],
    "news": ["news"],
    "outdoor": ["hunting"],
    "relax": ["nature"],
    "religious": ["religion"],
    "science": ["science"],
    "series": ["series"],
    "shop": ["shop"],
    "sports": ["sport"],
    "travel": ["travel"],
    "weather": ["news"],
}
COUNTRIES = {"UA": "ua", "RU": "ru", "BY": "by", "KZ": "kz"}
LANGUAGES = {"ukr", "rus", "bel", "kaz"}
AREAS = {"c/UA", "c/RU", "c/BY", "c/KZ", "r/CIS", "r/EUR", "r/WW"}
NETWORK_CATEGORIES = {"news", "documentary", "science", "kids", "music", "sports", "movies"}


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    src, out = argv[1], argv[2]
    scope = argv[4] if len(argv) > 4 and argv[3] == "--scope" else "region"

    channels = read(src + "/channels.csv")
    feeds = read(src + "/feeds.csv")
    logos = read(src + "/logos.csv")

    feeds_of = {}
    for f in feeds:
        feeds_of.setdefault(f["channel"], []).append(f)

    def wanted(ch):
        if ch["is_nsfw"] == "TRUE" or ch["closed"]:
            return False
        if scope == "all" or ch["country"] in COUNTRIES:
            return True
        for f in feeds_of.get(ch["id"], []):
            if LANGUAGES & set(f["languages"].split(";")):
                return True
            areas = set(f["broadcast_area"].split(";"))
            if areas & {"c/UA", "c/RU", "c/BY", "c/KZ", "r/CIS"}:
                return True
            if areas & AREAS and NETWORK_CATEGORIES & set(ch["categories"].split(";")):
                return True
        return False

    # One logo per channel: the channel-wide one in use, else any in use; the first listed wins.
    logo_of = {}
    for row in logos:
        if row["in_use"] != "TRUE" or not row["url"].startswith("https://"):
            continue
        cur = logo_of.get(row["channel"])
        if cur is None or (cur[0] and not row["feed"]):
            logo_of[row["channel"]] = (row["feed"], row["url"])

    def regional(ch):
        areas = [a for f in feeds_of.get(ch["id"], []) if f["is_main"] == "TRUE"
                 for a in f["broadcast_area"].split(";") if a]
        return bool(areas) and all(a.startswith(("s/", "ct/")) for a in areas)

    # Where two channels share a name key, the one a Ukrainian viewer more likely means keeps it:
    # Ukrainian channels first, then Russian, Belarusian, Kazakh, then the rest; own names
    # before alternative names.
    order = {"UA": 0, "RU": 1, "BY": 2, "KZ": 3}
    chosen = sorted((ch for ch in channels if wanted(ch)), key=lambda c: order.get(c["country"], 4))
    recs, rec_index, ids, names = [], {}, {}, {}
    pos_of = {}
    for ch in chosen:
        tags = sorted({t for c in ch["categories"].split(";") for t in CATEGORY_TAGS.get(c, [])}
                      | ({"regional"} if regional(ch) else set()))
        country = COUNTRIES.get(ch["country"], "other")
        logo = logo_of.get(ch["id"], (None, None))[1]
        rec = (tuple(tags), country, logo)
        # Identical records are stored once; the indexes share the position.
        pos = rec_index.get(rec)
        if pos is None:
            pos = rec_index[rec] = len(recs)
            recs.append([list(tags), country, logo])
        ids[ch["id"]] = pos
        pos_of[ch["id"]] = pos
    for alt in (False, True):
        for ch in chosen:
            own = [ch["name"]]
            alts = [a for a in ch["alt_names"].split(";") if a]
            for n in alts if alt else own:
                key = name_key(n)
                # An empty key would match every name that has no base at all.
                if key and key not in names:
                    names[key] = pos_of[ch["id"]]

    with open(out, "w", encoding="utf-8") as f:
        json.dump({"recs": recs, "ids": ids, "names": names}, f, ensure_ascii=False,
                  separators=(",", ":"))
        f.write("\n")
    print(f"{len(ids)} channels, {len(recs)} records, {len(names)} name keys -> {out}")


if __name__ == "__main__":
    main(sys.argv)
