#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vesko {

// One local music file.
struct Song {
    QString path;
    QString title;
    QString artist;
    QString album;
    QString folder;
    qint64 modified = 0;

    // Exactly the keys "p", "t", "a", "al", "f", "m", in this order.
    Json toJson() const;
    // Throws std::invalid_argument unless "m" is an integer and the others are texts.
    static Song fromJson(const Json &j);
    // "Artist — Title", or the title alone.
    QString line() const;

    bool operator==(const Song &) const = default;
};

// One local video file.
struct LocalVideo {
    QString path;
    QString title;
    QString folder;
    qint64 modified = 0;

    bool operator==(const LocalVideo &) const = default;
};

// What one ID3v2 tag gave.
struct Id3 {
    QString title;
    QString artist;
    QString album;
    std::optional<QByteArray> cover;
};

// A song's picture: an image file beside it, or the bytes embedded in its tag.
struct Cover {
    QString file;
    QByteArray bytes;
};

namespace local_media {

enum class WithCover : bool { No, Yes };

// The music cache in memory: "path|seconds|size" → song. Its file form is one JSON object of
// Song objects under those keys.
using MusicCache = QHash<QString, Song>;
// Absent, unreadable or non-object text gives an empty cache; entries that are not Song objects
// are left out (the next scan reads those files again).
MusicCache parseMusicCache(const std::optional<QString> &text);
// The same over the file's bytes in one pass, no document built. `exact` tells whether every
// entry of the file became a song (false for an unreadable file too).
MusicCache readMusicCache(QByteArrayView utf8, bool *exact = nullptr);
// Keys in code-unit order, so an unchanged library writes an unchanged file.
QString musicCacheText(const MusicCache &cache);
// The same text as UTF-8, written straight from the songs.
QByteArray musicCacheBytes(const MusicCache &cache);
QString cacheKey(const QString &path, qint64 seconds, qint64 size);

const QStringList &musicExtensions();
const QStringList &videoExtensions();
const QStringList &musicFolderNames();
const QStringList &videoFolderNames();
inline constexpr qint64 kMinMusicBytes = 20'000;
inline constexpr qint64 kMinVideoBytes = 1'000'000;

// Lazy depth-first walk below one folder: entries of each folder in code-unit order of their
// paths, names beginning with "." and "Android" skipped with all they hold. A folder whose real
// location was already walked is not entered again, so a link cycle ends.
//
// Qt cannot name a file whose name is not valid UTF-8 (its listing leaves such entries out, and
// no QString encodes back to those bytes), so the walk cannot yield it. It collects such matching
// files instead, and every matching file below a folder so named, as native paths.
class Walk
{
public:
    Walk(const QString &folder, const QStringList &extensions);
    ~Walk();
    Walk(Walk &&) noexcept;
    Walk &operator=(Walk &&) noexcept;

    // The next matching file, or nothing at the end.
    std::optional<QString> next();
    // The matching files met so far that Qt cannot name; complete once next() gave nothing.
    const QList<QByteArray> &unnamed() const { return m_unnamed; }

    struct Stat {
        qint64 size = 0;
        qint64 seconds = 0;
    };
    // Size and modification time of the file next() gave last, read now; nothing when it is gone.
    std::optional<Stat> statLast() const;
#ifndef Q_OS_WIN
    // Its path as the system names it.
    const QByteArray &nativeLast() const
    {
        return m_lastNative;
    }
#endif

private:
    struct Frame;
    void enter(const QString &folder);
    void collectUnnamed(const QByteArray &folder, bool folderNamed);

    QStringList m_extensions;
    std::vector<Frame> m_stack;
#ifdef Q_OS_WIN
    QSet<QString> m_visited;
    QString m_lastPath;
#else
    QSet<std::pair<quint64, quint64>> m_visited; // device and inode of each folder entered
    QByteArray m_lastNative;
#endif
    QList<QByteArray> m_unnamed;
};
Walk walk(const QString &folder, const QStringList &extensions);

// Files the walk could not name are left out and counted in the log.
QList<Song> scanMusic(const QStringList &folders, MusicCache &cache);
QFuture<std::pair<QList<Song>, MusicCache>> scanMusicBg(QStringList folders, MusicCache cache);

// Newest first.
QList<LocalVideo> scanVideos(const QStringList &folders);
QFuture<QList<LocalVideo>> scanVideosBg(QStringList folders);

// Nothing when the file cannot be read or does not start with an ID3v2 header.
std::optional<Id3> readId3(const QString &path, WithCover withCover = WithCover::No);
// The same over a file's bytes held in memory (header first).
std::optional<Id3> id3FromBytes(const QByteArray &data, WithCover withCover = WithCover::No);

struct Names {
    QString title;
    QString artist;
    QString album;
};
Names fromName(const QString &path, const QString &root);

std::optional<Cover> coverFor(const Song &song);

QString extOf(const QString &path);
QString fmtDur(qint64 seconds);

// The last piece of a path, and everything before its last separator. Linux splits at "/";
// Windows at "\" and "/", since Qt hands out forward slashes there too.
QString lastPiece(const QString &path);
QString parentOf(const QString &path);

// A native path for people to read: valid UTF-8 as text, every other byte as "\xHH".
QString readableNative(const QByteArray &path);

// ID3 text helpers.
QString text(const QByteArray &payload);
QString cp1251(const QByteArray &bytes);
QString clean(const QString &text);
std::optional<QByteArray> apic(const QByteArray &payload);

} // namespace local_media
} // namespace vesko
