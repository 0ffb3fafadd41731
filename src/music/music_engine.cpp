/*
 * Plays songs and radio stations from one queue and keeps the state shown for them: errors, stream
 * title, favourites, shuffle and sound levels. m_items holds the queue in list order, m_order the
 * playing order as indices into it, and m_pos the place within m_order. Starting, stepping and
 * retrying all go through open(), which sets the level filter, opens the address and arms the
 * timers. Those steps are asynchronous, so an open takes a number from m_opens and its callbacks
 * drop out once that number is stale. Player signals return through onPosition, onCompleted and
 * onError, which advance, retry or give up.
 */
#include "music/music_engine.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "state/qml_objects.h"

#include <QQmlEngine>

#include "core/async.h"
#include "core/ecma_regex.h"
#include "core/i18n.h"
#include "core/store.h"
#include "core/settings_keys.h"

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcMusic, "vesko.music", QtWarningMsg)

namespace vesko {

namespace {

// Shuffles the indices, then moves the wanted item to the front so that playback can begin at
// position 0. With first = 3, a shuffled 2, 0, 3, 1 becomes 3, 2, 0, 1.
void shuffleOrder(QList<int> &order, int first)
{
    std::mt19937 rng(std::random_device{}());
    std::shuffle(order.begin(), order.end(), rng);
    // A first index outside the list leaves the shuffled order as it is, so every item still plays.
    if (order.removeOne(first))
        order.prepend(first);
}

QList<int> straightOrder(qsizetype n)
{
    QList<int> order;
    order.reserve(n);
    for (int i = 0; i < int(n); ++i)
        order.append(i);
    return order;
}

} // namespace

// A song is identified by its path, which serves both as the address to open and as the key in the
// favourites. Empty artist or album parts are left out, so the separator appears only between two
// real values.
MusicItem::MusicItem(const Song &s) : song(s), title(s.title), url(s.path), key(s.path)
{
    QStringList parts;
    for (const QString &p : {s.artist, s.album}) {
        if (!p.isEmpty())
            parts.append(p);
    }
    sub = parts.join(u" · "_s);
}

MusicItem::MusicItem(const Station &st) : title(st.name), sub(st.group), url(st.url), key(st.url), station(st) {}

namespace music {

// Maps -52 dB and below to 0 and -8 dB and above to 1, linearly in between: -30 gives 22 / 44 =
// 0.5. A missing, unparsable, infinite or very low reading counts as -90 and so ends up as 0.
double dbToLevel(const std::optional<QString> &db)
{
    double v = -90;
    if (db) {
        bool ok = false;
        const double parsed = db->toDouble(&ok);
        if (ok && std::isfinite(parsed) && parsed >= -90)
            v = parsed;
    }
    return std::clamp((v + 52) / 44, 0.0, 1.0);
}

// Collects the RMS readings by channel digit; a later match for the same channel replaces the
// earlier one. Text without a single reading gives nullopt, which pollLevels() counts as a
// failure, while a channel missing among others just reads as 0.
std::optional<std::array<double, 4>> parseLevels(const QString &text)
{
    static const QRegularExpression lvRx =
        ecma::compile(uR"(lavfi\.astats\.(\d)\.RMS_level"?\s*[:=]\s*"?(-?inf|-?[\d.]+))");
    std::map<QString, QString> byChannel;
    for (const QRegularExpressionMatch &m : ecma::matchAll(text, lvRx))
        byChannel[m.captured(1)] = m.captured(2);
    if (byChannel.empty())
        return std::nullopt;
    auto level = [&](const char *channel) {
        auto it = byChannel.find(QString::fromLatin1(channel));
        return dbToLevel(it == byChannel.end() ? std::nullopt : std::optional<QString>(it->second));
    };
    // The array order is fixed as channels 3, 4, 5 and then 1; the made-up levels in pollLevels()
    // fill the same four places.
    return std::array<double, 4>{level("3"), level("4"), level("5"), level("1")};
}

media::PlayerConfig playerConfig()
{
    media::PlayerConfig c;
    c.video = false;
    c.title = u"Dravolen"_s;
    c.logLevel = u"error"_s;
    c.bufferBytes = 33554432;
    c.protocols = {u"udp"_s, u"rtp"_s, u"tcp"_s, u"tls"_s, u"data"_s, u"file"_s, u"http"_s, u"https"_s, u"crypto"_s};
    return c;
}

} // namespace music

MusicEngine::Deps MusicEngine::defaultDeps()
{
    Deps d;
    d.makePlayer = [](PlayerKind kind) -> std::unique_ptr<media::Player> {
        if (kind == PlayerKind::Music)
            return std::make_unique<media::MpvPlayer>(music::playerConfig());
        return std::make_unique<media::MpvPlayer>(media::PlayerConfig{});
    };
    d.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    d.makeTimer = [] { return makeQtTimer(); };
    return d;
}

MusicEngine *MusicEngine::create(QQmlEngine *engine, QJSEngine *)
{
    return qml::provided<MusicEngine>(engine);
}

MusicEngine::MusicEngine(Store &store, Deps deps, QObject *parent)
    : QObject(parent), m_store(store), m_deps(std::move(deps))
{
    if (!m_deps.nowMs)
        m_deps.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!m_deps.makePlayer)
        m_deps.makePlayer = defaultDeps().makePlayer;
    if (!m_deps.makeTimer)
        m_deps.makeTimer = defaultDeps().makeTimer;
    // Counts as a request made now, so the first level read comes at least 80 ms after
    // construction.
    m_lastLevelRequest = m_deps.nowMs();

    m_watchdog = m_deps.makeTimer();
    m_metaTimer = m_deps.makeTimer();
    m_skipTimer = m_deps.makeTimer();
}

MusicEngine::~MusicEngine() = default;

int MusicEngine::volume() const
{
    return int(m_store.getInt(keys::volume));
}

// Resolves m_pos through m_order to an item. Both indices are checked because m_pos is -1 after
// stop() and play() takes its start index unchecked; either case gives nullopt, which open()
// treats as nothing to do.
std::optional<MusicItem> MusicEngine::current() const
{
    if (m_pos < 0 || m_pos >= m_order.size())
        return std::nullopt;
    const int index = m_order[m_pos];
    if (index < 0 || index >= m_items.size())
        return std::nullopt;
    return m_items[index];
}

QString MusicEngine::currentTitle() const
{
    auto c = current();
    return c ? c->title : QString();
}

QString MusicEngine::currentKey() const
{
    auto c = current();
    return c ? c->key : QString();
}

// Any stored value other than "bars" reads as "lights", so an unset or unknown setting still gives
// a valid mode.
QString MusicEngine::visMode() const
{
    return m_store.getText(keys::muVis) == u"bars" ? u"bars"_s : u"lights"_s;
}

void MusicEngine::toggleVisMode()
{
    m_store.set(keys::muVis, visMode() == u"bars" ? "lights" : "bars");
    emit visModeChanged();
}

QString MusicEngine::currentSub() const
{
    auto c = current();
    return c ? c->sub : QString();
}

bool MusicEngine::currentIsStation() const
{
    auto c = current();
    return c && c->isStation();
}

// Makes the player on first use and connects its signals before anyone can open something on it.
// The stored volume is applied here because setVolume() only writes the setting while no player
// exists.
media::Player *MusicEngine::player()
{
    if (m_player)
        return m_player.get();
    m_player = m_deps.makePlayer(PlayerKind::Music);
    media::Player *p = m_player.get();
    connect(p, &media::Player::playingChanged, this, [this](bool v) {
        m_playing = v;
        notify();
    });
    connect(p, &media::Player::bufferingChanged, this, [this](bool v) {
        m_buffering = v;
        notify();
    });
    connect(p, &media::Player::positionChanged, this, &MusicEngine::onPosition);
    connect(p, &media::Player::durationChanged, this, [this](qint64 v) {
        m_duration = v;
        notify();
    });
    connect(p, &media::Player::completedChanged, this, &MusicEngine::onCompleted);
    connect(p, &media::Player::errorOccurred, this, &MusicEngine::onError);
    p->setVolume(volume());
    return p;
}

void MusicEngine::onPosition(qint64 ms)
{
    // Only a position past 300 ms proves that the item really plays. That clears the run of
    // errors, lets onCompleted() advance and keeps the start watchdog from acting.
    if (!m_started && ms > 300) {
        m_started = true;
        m_errorCount = 0;
    }
    // About one redraw a second for the clock; position reports come many times a second.
    if (std::abs(ms - m_position) >= 900) {
        m_position = ms;
        emit positionChanged();
    }
}

// Advances only after a song that truly started. A station that ends stays current, and a song
// that never played is left to onError().
void MusicEngine::onCompleted(bool completed)
{
    auto c = current();
    if (completed && c && !c->isStation() && m_started)
        next();
}

// The start index refers to the given items, not to the shuffled order. An empty list changes
// nothing, so whatever plays goes on.
QFuture<void> MusicEngine::play(const QList<MusicItem> &items, int start, bool shuffled)
{
    if (items.isEmpty())
        return async::ready();
    m_items = items;
    m_shuffled = shuffled;
    m_order = straightOrder(items.size());
    if (shuffled) {
        shuffleOrder(m_order, start);
        m_pos = 0;
    } else {
        // In the straight order position and item index are the same number.
        m_pos = start;
    }
    return open();
}

QFuture<void> MusicEngine::next()
{
    if (m_order.isEmpty())
        return async::ready();
    const int n = int(m_order.size());
    // Wraps from the last item to the first; after stop() m_pos is -1, so the queue begins again
    // at 0.
    m_pos = ((m_pos + 1) % n + n) % n;
    return open();
}

QFuture<void> MusicEngine::prev()
{
    if (m_order.isEmpty())
        return async::ready();
    auto c = current();
    // Within the first six seconds of a song this steps back, later it restarts the song: 5999 ms
    // goes to the previous item, 6000 ms seeks to 0. A station has no start to return to, so it
    // steps back regardless.
    if (!c || c->isStation() || m_position / 1000 < 6) {
        const int n = int(m_order.size());
        m_pos = ((m_pos + n - 1) % n + n) % n;
        return open();
    }
    player()->seek(0);
    return async::ready();
}

QFuture<void> MusicEngine::toggle()
{
    if (!m_player)
        return open();
    m_player->playOrPause();
    return async::ready();
}

QFuture<void> MusicEngine::stop()
{
    // Nothing an earlier open left pending may act after a stop: not its start, not its watchdog
    // (which would switch the level filter off for good), not a skip.
    m_opens.invalidate();
    m_metaTimer->stop();
    m_watchdog->stop();
    m_skipTimer->stop();
    if (m_player)
        m_player->stop();
    // The queue and its order stay, but current() is now empty, so open() does nothing until
    // play(), next() or prev() sets a position again.
    m_pos = -1;
    m_playing = false;
    notify();
    return async::ready();
}

void MusicEngine::toggleShuffle()
{
    if (m_items.isEmpty()) {
        m_shuffled = !m_shuffled;
        notify();
        return;
    }
    // Remembers which item is current before the order is rebuilt, so only what follows changes
    // and nothing is reopened. With item 2 playing, turning shuffle on puts 2 first at position 0;
    // turning it off sets the position to 2.
    const int c = (m_pos >= 0 && m_pos < m_order.size()) ? m_order[m_pos] : 0;
    m_shuffled = !m_shuffled;
    m_order = straightOrder(m_items.size());
    if (m_shuffled) {
        shuffleOrder(m_order, c);
        m_pos = 0;
    } else {
        m_pos = c;
    }
    notify();
}

QFuture<void> MusicEngine::setVolume(int v)
{
    v = std::clamp(v, 0, 100);
    m_store.set(keys::volume, v);
    if (m_player)
        m_player->setVolume(v);
    notify();
    return async::ready();
}

// Songs are matched by path in a plain list, stations by address in a list of JSON objects.
// Entries without a string "url" are passed over.
bool MusicEngine::isFav(const MusicItem &item) const
{
    if (item.isNone())
        return false;
    if (!item.isStation())
        return m_store.list(keys::muFav).contains(item.key);
    for (const Json &o : m_store.getList(keys::radioFav)) {
        if (o.is_object() && o.contains("url") && o["url"].is_string()
            && QString::fromStdString(o["url"].get<std::string>()) == item.url)
            return true;
    }
    return false;
}

void MusicEngine::toggleFav(const MusicItem &item)
{
    if (item.isNone())
        return;
    if (!item.isStation()) {
        QStringList favs = m_store.list(keys::muFav);
        // removeOne() doubles as the test: if nothing was removed the song was no favourite yet,
        // and it goes to the front.
        if (!favs.removeOne(item.key))
            favs.prepend(item.key);
        Json list = Json::array();
        for (const QString &f : favs)
            list.push_back(f.toStdString());
        m_store.set(keys::muFav, std::move(list));
    } else {
        Json list = m_store.getList(keys::radioFav);
        if (!list.is_array())
            list = Json::array();
        const std::string url = item.url.toStdString();
        auto it = std::find_if(list.begin(), list.end(), [&](const Json &o) {
            return o.is_object() && o.contains("url") && o["url"].is_string() && o["url"].get<std::string>() == url;
        });
        if (it != list.end())
            list.erase(it);
        else
            list.insert(list.begin(), item.station->toJson());
        m_store.set(keys::radioFav, std::move(list));
    }
    notify();
}

QStringList MusicEngine::favSongs() const
{
    return m_store.list(keys::muFav);
}

Json MusicEngine::favRadio() const
{
    const Json &list = m_store.getList(keys::radioFav);
    return list.is_array() ? list : Json::array();
}

QFuture<void> MusicEngine::setAf(bool on)
{
    // Without a player there is nothing to set, which is why open() calls player() first.
    if (!m_player || on == m_filterOn)
        return async::ready();
    async::Completer<void> done;
    // m_filterOn follows the player's answer, not the request. A failure also finishes the future,
    // so open() carries on without the filter instead of waiting forever.
    async::whenDone(
        m_player->setProp(u"af"_s, on ? music::kLevelFilter : QString()), this,
        [this, on, done] {
            m_filterOn = on;
            done.finish();
        },
        [this, done] {
            m_filterOn = false;
            done.finish();
        });
    return done.future();
}

void MusicEngine::disableAf()
{
    // The setting must be off before open() runs, since open() reads it again and would otherwise
    // switch the filter back on. The same item is then reopened.
    m_store.set(keys::muAf, false);
    async::whenDone(setAf(false), this, [this] { open(); });
}

QFuture<void> MusicEngine::open()
{
    auto item = current();
    if (!item)
        return async::ready();
    media::Player *p = player();
    const auto seq = m_opens.next();
    // A skip after an error is pointless once something else opens.
    m_skipTimer->stop();
    async::Completer<void> promise;

    async::whenDone(setAf(m_store.getBool(keys::muAf)), this, [this, p, seq, item = *item, promise] {
        // Something newer was opened, or playback stopped, while the filter was being set. The
        // promise is still finished so that the caller does not wait on an abandoned open.
        if (!m_opens.isCurrent(seq) || p != m_player.get()) {
            promise.finish();
            return;
        }
        // Clears what belonged to the previous item. m_errorCount is left alone on purpose of the
        // skip limit: it has to survive from one failing song to the next.
        m_started = false;
        m_watchdog->stop();
        m_error.clear();
        m_levelFailures = 0;
        m_streamTitle.clear();
        m_position = 0;
        m_duration = 0;
        notify();
        emit positionChanged();

        media::HttpHeaders headers;
        if (item.isStation())
            headers.append({u"User-Agent"_s, music::kStationAgent});
        async::whenDone(p->open(item.url, headers), this, [this, seq, station = item.isStation(), promise] {
            if (m_opens.isCurrent(seq)) {
                m_metaTimer->stop();
                if (station)
                    m_metaTimer->start(m_deps.metaPeriod, true, [this] { readMeta(); });
                // If the item has not started in time with the filter on, the filter is taken as
                // the cause and the item is retried without it. The retry cannot loop, because
                // m_filterOn is false by then.
                m_watchdog->start(m_deps.startWatchdog, false, [this, seq] {
                    if (!m_started && m_filterOn && m_opens.isCurrent(seq))
                        disableAf();
                });
            }
            promise.finish();
        });
    });
    return promise.future();
}

void MusicEngine::onError(const QString &message)
{
    m_error = message;
    notify();
    // The first suspect is the level filter: the item is retried without it, and this error does
    // not count towards the limit below.
    if (m_filterOn) {
        disableAf();
        return;
    }
    auto c = current();
    if (c && !c->isStation()) {
        ++m_errorCount;
        // The first and second failure in a row each schedule a skip; the third stops there and
        // shows the message, so a list of unplayable songs does not cycle endlessly. Stations are
        // never skipped.
        if (m_errorCount < 3) {
            m_skipTimer->start(m_deps.skipDelay, false, [this] { next(); });
        } else {
            m_error = i18n::tr(u"Не удаётся воспроизвести: "_s) + message;
            notify();
        }
    }
}

void MusicEngine::readMeta()
{
    if (!m_player)
        return;
    const auto seq = m_opens.current(); // a title read belongs to the open it was made for
    auto take = [this, seq](QString value) {
        if (!m_opens.isCurrent(seq))
            return;
        // An address or a repeat of the item's own title tells the listener nothing, so it becomes
        // an empty stream title.
        if (value.contains(u"://"_s))
            value.clear();
        auto c = current();
        if (c && value == c->title)
            value.clear();
        if (value != m_streamTitle) {
            m_streamTitle = value;
            notify();
        }
    };
    QPointer<media::Player> p = m_player.get();
    auto mediaTitle = [this, p, take] {
        if (!p || p != m_player.get())
            return;
        // No title at all leaves the stream title as it was.
        async::whenDone(p->getProp(u"media-title"_s), this, take, [] {});
    };
    // For a stream without that key libmpv fails the read ("property not found") instead of
    // answering "": either way the media title is next.
    async::on(p->getProp(u"metadata/by-key/icy-title"_s), this)
        .then([take, mediaTitle](const QString &icy) {
            if (icy.isEmpty())
                mediaTitle();
            else
                take(icy);
        })
        .onFailed([mediaTitle] { mediaTitle(); });
}

void MusicEngine::pollLevels()
{
    // While nothing plays the levels fade by 15 percent per call: a level of 1 is at about 0.2
    // after ten calls.
    if (!m_playing) {
        for (double &l : m_levels)
            l *= 0.85;
        emit levelsChanged();
        return;
    }
    // Real levels are read until 25 reads in a row have failed; after that the made-up ones below
    // take over until the next open() resets the count.
    if (m_filterOn && m_levelFailures < 25) {
        const qint64 now = m_deps.nowMs();
        // One read at a time and at least 80 ms apart, however often this is called. Between
        // answers the last levels stay.
        if (m_player && m_player->isMpv() && !m_levelInFlight && now - m_lastLevelRequest >= 80) {
            m_levelInFlight = true;
            m_lastLevelRequest = now;
            async::on(m_player->getProp(u"af-metadata/lv"_s), this)
                .then([this](const QString &text) {
                    m_levelInFlight = false;
                    if (auto levels = music::parseLevels(text)) {
                        m_levelFailures = 0;
                        m_levels = *levels;
                        emit levelsChanged();
                    } else {
                        ++m_levelFailures;
                    }
                })
                .onFailed([this] {
                    m_levelInFlight = false;
                    ++m_levelFailures;
                });
        }
        return;
    }
    const double t = double(m_deps.nowMs()) / 1000.0;
    // Sine waves of the clock stand in for measured levels. The factors keep them inside 0 to 1:
    // the first moves between 0.2 and 0.9, the second between 0.1 and 0.7, and the last is
    // constant.
    m_levels = {0.55 + 0.35 * std::sin(7.5 * t) * std::sin(1.3 * t), 0.4 + 0.3 * std::sin(3.1 * t),
                0.35 + 0.3 * std::sin(5.3 * t), 0.6};
    emit levelsChanged();
}

// Uses a player of its own, kept for later calls, so the queue and the music player are not
// touched. It sounds at full volume whatever the stored setting, and the future follows the
// opening, not the end of the sound.
QFuture<void> MusicEngine::beep()
{
    if (!m_beepPlayer)
        m_beepPlayer = m_deps.makePlayer(PlayerKind::Beep);
    if (!m_beepPlayer)
        return async::ready();
    m_beepPlayer->setVolume(100);
    async::Completer<void> done;
    async::whenDone(m_beepPlayer->open(u"asset:///assets/alarm.wav"_s), this, [done] { done.finish(); });
    return done.future();
}

QFuture<void> MusicEngine::pauseForVideo()
{
    // Pauses rather than stops, so the item and its position remain and toggle() can resume.
    // m_playing changes only when the player reports it.
    if (m_playing && m_player)
        m_player->pause();
    return async::ready();
}

} // namespace vesko
