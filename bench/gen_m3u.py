#!/usr/bin/env python3
"""Writes a large extended M3U playlist for the parsing benchmarks (fixed seed, same file each run).

Usage: gen_m3u.py OUTPUT [ENTRIES]   (default 100000 entries)

The entries look like those of public playlists: tvg attributes, group titles in several
languages, resolutions and notes in the titles, time-shifted copies, option lines, CRLF line
ends, and about a fifth of the entries repeating a channel with another address.
"""
import random
import sys

WORDS_RU = ["Первый", "Россия", "Кино", "Музыка", "Спорт", "Новости", "Детский", "Мир", "Наука",
            "Премьер", "Хит", "Дом", "Карусель", "Звезда", "Юмор", "Шансон", "Авто", "Охота"]
WORDS_UA = ["Київ", "Україна", "Перший", "Сонце", "Новини", "Кіно", "Дитячий", "Спорт", "Культура"]
WORDS_EN = ["Channel", "News", "Movies", "Sports", "Kids", "Music", "Travel", "Comedy", "Science",
            "World", "Classic", "Cartoon", "Action", "Drama", "Discovery", "Fashion", "Gold"]
GROUPS = ["Новости", "Кино", "Music", "Kids", "Sport;News", "General", "Documentary", "Entertainment",
          "Regional", "Религия", "Основные (региональные)", "Фильмы/Сериалы", "Lifestyle", "", "Undefined"]
SUFFIX = ["", "", "", " HD", " (720p)", " (1080p) [Geo-blocked]", " +2", " (+4)", " | Москва",
          " [Not 24/7]", " FHD", " (576p)", " International"]
CC = ["ua", "ru", "us", "uk", "de", "by", "kz", "fr", "pl", "tr"]


def main():
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    rnd = random.Random(20260515)
    names = []
    lines = ['#EXTM3U x-tvg-url="https://example.org/guide.xml.gz"']
    for i in range(n):
        if names and rnd.random() < 0.2:
            title, tvg, group = rnd.choice(names)
        else:
            pool = rnd.choice([WORDS_RU, WORDS_UA, WORDS_EN])
            base = " ".join(rnd.choice(pool) for _ in range(rnd.randint(1, 3)))
            if rnd.random() < 0.3:
                base += " " + str(rnd.randint(1, 24))
            title = base + rnd.choice(SUFFIX)
            cc = rnd.choice(CC)
            tvg = base.replace(" ", "") + "." + cc + rnd.choice(["", "@SD", "@HD"])
            group = rnd.choice(GROUPS)
            names.append((title, tvg, group))
        logo = f"https://logos.example.org/{i % 5000}.png" if rnd.random() < 0.7 else ""
        lines.append(f'#EXTINF:-1 tvg-id="{tvg}" tvg-logo="{logo}" group-title="{group}",{title}')
        if rnd.random() < 0.1:
            lines.append("#EXTVLCOPT:http-user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64)")
        if rnd.random() < 0.05:
            lines.append("#EXTVLCOPT:http-referrer=https://referer.example.org/")
        host = rnd.randint(1, 400)
        lines.append(f"http://cdn{host}.example.net:8080/live/{i}/index.m3u8")
    with open(out, "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
