#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesko {

struct TgPost;

// One recognised post of the alert channel.
struct AlarmEvent {
    QString level; // "red", "yellow" or "clear"
    qint64 time = 0;
    QStringList places;

    bool operator==(const AlarmEvent &) const = default;
};

namespace alerts {

// The place of a national alert; the banner shows it as it shows the user's own places.
inline const QString kWholeCountry = QStringLiteral("вся Украина");

// One of the user's places: the name as typed (trimmed) for display, and its pattern.
struct Place {
    QString name;
    QRegularExpression pattern;
};

// Lower case, "ё" as "е", the typographic apostrophes as "'".
QString norm(const QString &text);
// An ECMAScript pattern compiled case-insensitive in Unicode mode.
QRegularExpression rx(const QString &pattern);

// "red", "yellow", "clear", or none for a post that announces nothing (or is an appeal, an
// advertisement, a map update).
std::optional<QString> classify(const QString &text);
// A threat for the whole country.
bool isNational(const QString &text);

// The pattern text that finds a place in a normalised post whatever its grammatical case; none
// for a name shorter than three characters.
std::optional<QString> placePattern(const QString &name);
// placePattern compiled (case-insensitive, not in Unicode mode).
std::optional<QRegularExpression> placeRegex(const QString &name);
// The names that have a pattern, in their order.
QList<Place> compilePlaces(const QStringList &names);
// The places the post mentions, in the order of `places`.
QStringList findPlaces(const QString &text, const QList<Place> &places);

// The place setting split at commas, semicolons and line breaks, trimmed, empty ones dropped.
QStringList splitPlaces(const QString &setting);

} // namespace alerts

// The alert state machine: turns the channel's posts into alert events, each post once.
class AlarmWatcher
{
public:
    void setPlaces(const QStringList &names);
    const QList<alerts::Place> &places() const { return m_places; }

    // `posts` ascending by number, `now` in seconds since the epoch. The first feed reports only
    // what followed the latest all-clear within the last 15 minutes; later feeds every new
    // event of the last 30 minutes.
    QList<AlarmEvent> feed(const QList<TgPost> &posts, qint64 now);

    std::optional<qint64> lastId() const { return m_lastId; }

private:
    QList<alerts::Place> m_places;
    std::optional<qint64> m_lastId;
};

} // namespace vesko
