#!/usr/bin/env python3
"""Seeds a data folder as a returning user leaves it, for the start-up and memory figures.

A playlist cache of CHANNELS entries (unique names in groups, logos, tvg ids), a guide cache
of GUIDE channels with a programme every 30 minutes over the window the program keeps
(4 hours back, 36 ahead: 80 each, 160,000 for 2,000 channels), and settings that reach the
home screen with no first-run page and nothing due for download (the guide is fresh, the
lists were just updated, the playlist source is a closed loopback port).

Usage: seed_home.py DATA_DIR [CHANNELS=19965] [GUIDE=2000]
"""
import json
import os
import random
import sys
import time

WORDS = ["Первый", "Київ", "Кино", "Музыка", "Спорт", "Новости", "Дитячий", "Мир", "Наука",
         "Channel", "News", "Movies", "Sports", "Kids", "Travel", "Comedy", "Science", "Gold"]
GROUPS = ["Новости", "Кино", "Music", "Kids", "Sport", "General", "Documentary", "Regional",
          "Фильмы/Сериалы", "Lifestyle", "Entertainment", "Undefined"]
SUFFIX = ["", "", "", " HD", " (720p)", " (1080p)", " +2", " FHD"]
TEXT = ("новости спорт погода фильм сериал концерт история наука природа путешествие утро "
        "вечер день ночь шоу матч обзор выпуск программа жизнь мир город дом the news live "
        "show world film music kids time story").split()


def main():
    out = sys.argv[1]
    channels = int(sys.argv[2]) if len(sys.argv) > 2 else 19965
    guide = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    rnd = random.Random(20261216)
    os.makedirs(out, exist_ok=True)

    names = []
    lines = ["#EXTM3U"]
    for i in range(channels):
        name = f"{rnd.choice(WORDS)} {rnd.choice(WORDS)} {i}{rnd.choice(SUFFIX)}"
        names.append(name)
        lines.append(f'#EXTINF:-1 tvg-id="ch{i}.ua" tvg-logo="http://127.0.0.1:9/logo/{i}.png" '
                     f'group-title="{rnd.choice(GROUPS)}",{name}')
        lines.append(f"http://127.0.0.1:9/live/{i}/index.m3u8")
    with open(os.path.join(out, "playlist_tv.m3u8"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

    now = int(time.time())
    start0 = now - now % 1800 - 4 * 3600
    epg = {}
    for name in names[:guide]:
        progs = []
        for k in range(80):
            t = start0 + k * 1800
            title = " ".join(rnd.choice(TEXT) for _ in range(rnd.randint(2, 5))).capitalize()
            desc = " ".join(rnd.choice(TEXT) for _ in range(rnd.randint(15, 45)))[:300]
            progs.append([t, t + 1800, title, desc])
        epg[name] = progs
    with open(os.path.join(out, "epg.json"), "w", encoding="utf-8") as f:
        json.dump(epg, f, ensure_ascii=False, separators=(",", ":"))

    settings = {
        "lang": "uk", "lang_set": True, "intro_ok": True, "test_on": False,
        "sources": ["http://127.0.0.1:9/tv.m3u"], "last_update": now, "epg_time": now,
        "news_on": False, "alarm_on": False,
    }
    with open(os.path.join(out, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
