#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vesko {

// One headline of the ticker.
struct NewsItem {
    QString text;
    qint64 time = 0; // seconds since the epoch; 0 when the source gives none

    bool operator==(const NewsItem &) const = default;
};

// One entry of the ticker line: plain news, a vendor headline with its address, or an
// announcement.
struct TickerEntry {
    QString text;
    QString link; // "" for plain news
    bool ad = false;

    bool operator==(const TickerEntry &) const = default;
};

// A vendor headline or announcement as the ticker needs it.
struct TickerLink {
    QString text;
    QString url;
    QString linkText; // announcements: shown after the text when not empty
};

namespace news {

inline constexpr int kMaxItems = 30;
inline constexpr qint64 kMaxAgeSecs = 36 * 3600;
inline constexpr int kHeadlineChars = 160;

// The latest headlines of all channels and feeds: every download starts at once, and the result,
// once all have ended, is merge() of the groups in the order their downloads finished. A source
// that fails adds nothing; the future never fails. The calling thread must run an event loop.
QFuture<QList<NewsItem>> latestNews(const QStringList &channels, const QStringList &feeds);

// Drops empty, old (36 hours before `now` or more) and repeated items (the first source to carry
// a story keeps it), sorts each group newest first and takes from the groups in turn, three at a
// time, up to 30 items.
QList<NewsItem> merge(const QList<QList<NewsItem>> &groups, qint64 now);

// The items of an RSS 2.0, RSS 1.0 or Atom text, at most 30; anything else gives none.
QList<NewsItem> parseRss(const QString &text);

// Seconds since the epoch of an RFC 822 or ISO 8601 date, or 0.
qint64 rssTime(const QString &text);

// Inner text of the first element among `names` (tried in order) that `xml` holds, with or
// without a namespace prefix; "" when none.
QString tagText(const QString &xml, const QStringList &names);

// Plain text of an HTML or XML fragment: scripts, styles, CDATA markers and tags go, references
// are decoded twice, blanks are collapsed and the ends trimmed.
QString strip(const QString &fragment);

// What two spellings of one story have in common: lower case, "ё" as "е", only digits and Latin
// and Cyrillic letters, at most 70 of them.
QString dedupeKey(const QString &text);

// One line of at most 160 characters; a longer text is cut at a word and ends in "…".
QString headline(const QString &text);

// The ticker's entries: vendor headlines and news (at most 15, each "hh:mm  headline" when it has a
// time) alternating, with an announcement before every `every`-th entry (clamped to 1 … 20),
// cycling through `ads`; only the announcements when there is nothing else.
QList<TickerEntry> tickerEntries(const QList<NewsItem> &items, const QList<TickerLink> &site,
                                 const QList<TickerLink> &ads, int every, const std::function<QString(qint64)> &hm);

} // namespace news
} // namespace vesko
