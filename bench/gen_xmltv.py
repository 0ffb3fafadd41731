#!/usr/bin/env python3
"""Writes a synthetic XMLTV guide for the guide-parsing benchmarks.

Fixed seed, so every run makes the same file. 2,000 channels (even ones carry an id the
benchmark's channel list knows as a tvg-id, odd ones are found by display name), then programmes
in channel blocks of 30-minute slots from the base day onwards until the size is reached; titles
and descriptions mix Cyrillic and Latin text and entities as real guides do.

    gen_xmltv.py --size-mb 200 --out /tmp/guide.xml [--gzip]
"""
import argparse
import gzip
import random
import shutil
from datetime import datetime, timedelta, timezone

BASE = datetime(2025, 1, 1, tzinfo=timezone.utc)  # the benchmark pins "now" to BASE + 1 day
CHANNELS = 2000
SEED = 20250101

WORDS = ("новости спорт погода фильм сериал концерт история наука природа путешествие "
         "утро вечер день ночь шоу матч обзор выпуск программа жизнь мир город дом "
         "the news live show world film music kids time story").split()


def ts(dt):
    return dt.strftime("%Y%m%d%H%M%S") + " +0000"


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mb", type=int, default=200)
    ap.add_argument("--out", required=True)
    ap.add_argument("--gzip", action="store_true", help="also write OUT.gz")
    args = ap.parse_args()
    rng = random.Random(SEED)
    limit = args.size_mb * 1024 * 1024

    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        size = 0

        def w(s):
            nonlocal size
            f.write(s)
            size += len(s.encode("utf-8"))

        w('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE tv SYSTEM "xmltv.dtd">\n')
        w('<tv generator-info-name="vesko-bench">\n')
        for i in range(CHANNELS):
            w(f'  <channel id="ch{i:04d}.ua">\n'
              f'    <display-name lang="ru">Канал {i:04d} HD</display-name>\n'
              f'    <display-name lang="en">Channel {i:04d}</display-name>\n'
              f'    <icon src="http://logo.example/{i}.png"/>\n'
              f'  </channel>\n')
        # Blocks of one day per channel, day after day, so that every channel has programmes in
        # the window of the benchmark's "now" and most of the file falls outside it.
        day = 0
        while size < limit:
            for i in range(CHANNELS):
                t = BASE + timedelta(days=day)
                chunk = []
                for _ in range(48):
                    stop = t + timedelta(minutes=30)
                    title = sentence(rng, rng.randint(2, 5)).capitalize()
                    desc = sentence(rng, rng.randint(15, 60))
                    if rng.random() < 0.1:
                        title += " &amp; " + rng.choice(WORDS)
                    chunk.append(
                        f'  <programme start="{ts(t)}" stop="{ts(stop)}" channel="ch{i:04d}.ua">\n'
                        f'    <title lang="ru">{title}</title>\n'
                        f'    <title lang="en">{rng.choice(WORDS).capitalize()}</title>\n'
                        f'    <desc lang="ru">{desc}</desc>\n'
                        f'    <category lang="ru">{rng.choice(WORDS)}</category>\n'
                        f'  </programme>\n')
                    t = stop
                w("".join(chunk))
                if size >= limit:
                    break
            day += 1
        w("</tv>\n")

    if args.gzip:
        with open(args.out, "rb") as src, gzip.open(args.out + ".gz", "wb", compresslevel=6) as dst:
            shutil.copyfileobj(src, dst, 1 << 20)


if __name__ == "__main__":
    main()
