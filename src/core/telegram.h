#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace vesko {

using namespace Qt::StringLiterals;

// One post of a public Telegram channel, as its web preview shows it.
struct TgPost {
    qint64 id = 0;      // the post's number within its channel
    qint64 time = 0;    // seconds since the epoch; 0 when the page gives none
    QString text;       // plain text; may be empty when the post has pictures
    QStringList images; // at most the first two pictures or video thumbnails

    bool operator==(const TgPost &) const = default;
};

namespace telegram {

// Where the public previews live and how long a download may take. Tests point `base` at a
// loopback server; the channel name is appended to it.
struct Source {
    QString base = u"https://t.me/s/"_s;
    std::chrono::milliseconds timeout{12'000};
};
Source &source();

// Seconds since the epoch of a UTC calendar time; every field may lie outside its usual range and
// rolls over as calendar arithmetic does (month 13 is January of the next year).
qint64 utcSeconds(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second);

} // namespace telegram

// The channel's latest posts, ascending by number. Fails when the download fails; a page without
// posts gives an empty list. The page is parsed on a worker thread.
QFuture<QList<TgPost>> fetchTg(const QString &channel);

// The posts of a preview page, ascending by number; a number seen twice keeps the later post.
// Posts with neither text nor pictures are dropped.
QList<TgPost> parseTgPage(const QString &html);

// Plain text of an HTML fragment: line-break tags become line breaks, other tags go, references
// are decoded, blanks are collapsed and the ends trimmed.
QString cleanHtml(const QString &html);

// Decodes numeric references and a small set of lower-case named ones in one pass. A numeric
// reference to no valid character (zero, a surrogate, beyond U+10FFFF or too long to be a
// number) becomes U+FFFD; an unknown name stays as written.
QString unescapeHtml(const QString &text);

// Seconds since the epoch (rounded down) of an ISO 8601 date and time, local time when it has no
// offset; 0 when the text is not one.
qint64 isoTs(const QString &text);

} // namespace vesko
