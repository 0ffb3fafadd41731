#pragma once

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The pieces of a playlist update: joining downloaded playlists, checking which addresses answer,
// filtering the joined playlist to them, and the blacklist format.
namespace vesko {

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

// Where and how an update reaches the outside. Process-wide so that tests can point it at
// loopback fakes and shorten the waits; the defaults are the program's.
struct UpdateConfig {
    // HTTPS origin of the public IPTV index that serves the test playlist.
    QString indexHost = u"https://iptv-org.github.io"_s;
    std::chrono::milliseconds playlistTimeout = 45s;
    // The whole download of one playlist: lists of many megabytes over a slow line take minutes,
    // and a server that drips one without end must not hold the update (and every later one).
    std::chrono::milliseconds playlistTotal = 10min;
    // Limits of one liveness check: connection, response head, first body chunk.
    std::chrono::milliseconds connectTimeout = 7s;
    std::chrono::milliseconds headTimeout = 7s;
    std::chrono::milliseconds bodyTimeout = 7s;
    QString checkUserAgent = u"VLC/3.0.20 LibVLC/3.0.20"_s;
    int workers = 64;
};
UpdateConfig &updateConfig();

using Progress = std::function<void(int done, int total)>;

struct PlaylistBuild {
    QString text;
    int count = 0;
    QStringList guideUrls;
};

struct UrlEntry {
    QString url;
    std::optional<QString> userAgent;
    bool operator==(const UrlEntry &) const = default;
};

struct Blacklist {
    QSet<QString> names; // lower case
    QSet<QString> urls;  // exact
};

// Joins playlist texts into one without repeated addresses; buildPlaylist feeds it downloads.
class PlaylistJoiner
{
public:
    PlaylistJoiner();
    void add(const QString &playlist);
    PlaylistBuild result() const { return m_out; }

private:
    PlaylistBuild m_out;
    QSet<QString> m_written;
};

// Downloads the playlists one after another and joins them; a playlist that cannot be fetched is
// skipped. `progress(i, n)` before each download and `progress(n, n)` at the end.
QFuture<PlaylistBuild> buildPlaylist(const QStringList &addresses, Progress progress = {});

// (address, user agent) of every entry, in order; repeats kept.
QList<UrlEntry> playlistUrls(const QString &text);

// Checks every entry with `workers` concurrent checks on the calling thread's event loop and gives
// the set of addresses that answered. `progress(done, total)` after every 20 finished checks.
QFuture<QSet<QString>> checkAll(const QList<UrlEntry> &entries, int workers, Progress progress = {});

// Whether the address answers with a status below 400 and a non-empty first body chunk.
QFuture<bool> isAlive(const QString &url, const std::optional<QString> &userAgent);

QString filterPlaylist(const QString &text, const QSet<QString> &live);

Blacklist parseBlacklist(const QStringList &lines);

} // namespace vesko
