#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

#include "state/app_state.h"
#include "core/assets.h"
#include "core/channels/catalogue.h"
#include "core/channels/m3u.h"
#include "core/channels/update.h"
#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// The playlist cache in the data directory: written by a successful update, read at every load.
const QString &cacheName()
{
    static const QString name = u"playlist_tv.m3u8"_s;
    return name;
}

struct Loaded {
    QList<Channel> channels;
    QHash<QString, Channel> byName;
};

// Frees replaced lists on a worker: freeing a few hundred thousand channels held the interface
// thread for a quarter of a second.
void releaseOnWorker(Loaded old)
{
    if (old.channels.isEmpty() && old.byName.isEmpty())
        return;
    (void)QtConcurrent::run([old = std::move(old)] {});
}

// Reading, parsing and tagging a large cache takes a while, so all of it runs on a worker with
// copies of its inputs (reading and decoding alone held the interface thread for a fifth of a
// second at 200,000 entries). The result is handed over through a shared pointer, and the lists
// are moved out of it: a copy kept in the future would share them for as long as the future lives.
QFuture<std::shared_ptr<Loaded>> readCache(const QString &path, const QString &blacklistText, const QString &untitled,
                                           std::shared_ptr<const ChannelDb> db)
{
    const Blacklist blacklist = parseBlacklist(blacklistText.split(u'\n'));
    return QtConcurrent::run([path, blacklist, untitled, db] {
        auto result = std::make_shared<Loaded>();
        Loaded &out = *result;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return result; // removed since the check: the same as no cache
        // Read as it is parsed: the bytes and the text of a large cache are never held whole.
        std::optional<QList<Channel>> channels = parseM3uFile(file, blacklist.names, blacklist.urls, untitled);
        if (!channels || file.error() != QFileDevice::NoError)
            return result;
        out.channels = std::move(*channels);
        db->tagAll(out.channels);
        out.byName.reserve(out.channels.size());
        for (const Channel &ch : out.channels)
            out.byName.insert(ch.name, ch);
        return result;
    });
}

} // namespace

struct AppState::ChannelRead {
    QString path;
    QString blacklist;
    QString untitled;
    std::shared_ptr<const ChannelDb> db;
    QFuture<std::shared_ptr<Loaded>> work;
};

void AppState::prefetchChannels()
{
    if (m_initStarted || m_prefetch)
        return;
    const QString path = m_store->dataDir() + u'/' + cacheName();
    if (!hasTvSources() || !QFileInfo::exists(path))
        return;
    installChannelDb(assets::readText(u"assets/channels_db.json"_s).value_or(u"{}"_s));
    auto read = std::make_shared<ChannelRead>();
    read->path = path;
    read->blacklist = blacklistText();
    read->untitled = i18n::tr(u"Канал"_s);
    read->db = m_channelDb;
    read->work = readCache(read->path, read->blacklist, read->untitled, read->db);
    m_prefetch = std::move(read);
}

void AppState::installChannelDb(const QString &catalogueText)
{
    m_channelDb = std::make_shared<const ChannelDb>(catalogueText);
}

QStringList AppState::testTv()
{
    const QString host = updateConfig().indexHost;
    return {host + u"/iptv/countries/ua.m3u"_s, host + u"/iptv/languages/ukr.m3u"_s, host + u"/iptv/index.m3u"_s};
}

QStringList AppState::sources() const
{
    QStringList out;
    if (testOn())
        out = testTv();
    for (const QString &s : m_store->list(keys::sources))
        if (!out.contains(s))
            out.append(s);
    return out;
}

bool AppState::hasTvSources() const
{
    return testOn() || !m_store->list(keys::sources).isEmpty();
}

QString AppState::blacklistText() const
{
    QStringList parts{assets::readText(u"assets/blacklist.txt"_s).value_or(QString())};
    parts += m_store->list(keys::blacklist);
    return parts.join(u'\n');
}

QFuture<void> AppState::loadChannels()
{
    const async::LatestTicket::Ticket load = m_channelLoads.next();
    const QString path = m_store->dataDir() + u'/' + cacheName();
    const std::shared_ptr<ChannelRead> prefetched = std::exchange(m_prefetch, nullptr);
    if (!hasTvSources() || !QFileInfo::exists(path)) {
        releaseOnWorker(Loaded{std::move(m_channels), std::move(m_byName)});
        m_channels.clear();
        m_byName.clear();
        announce(&AppState::channelsChanged);
        return async::ready();
    }

    const QString blacklist = blacklistText();
    const QString untitled = i18n::tr(u"Канал"_s);
    std::shared_ptr<const ChannelDb> db = m_channelDb ? m_channelDb : std::make_shared<const ChannelDb>();
    // A prefetch made with the same inputs is this very read, only started earlier.
    QFuture<std::shared_ptr<Loaded>> work;
    if (prefetched && prefetched->path == path && prefetched->blacklist == blacklist && prefetched->untitled == untitled
        && prefetched->db == db)
        work = prefetched->work;
    else
        work = readCache(path, blacklist, untitled, db);

    async::Completer<void> done;
    async::whenDone(
        work, this,
        [this, load, done](const std::shared_ptr<Loaded> &loaded) {
            if (m_channelLoads.isCurrent(load)) {
                releaseOnWorker(Loaded{std::move(m_channels), std::move(m_byName)});
                m_channels = std::move(loaded->channels);
                m_byName = std::move(loaded->byName);
                announce(&AppState::channelsChanged);
            } else {
                releaseOnWorker(std::move(*loaded)); // overtaken by a later load
            }
            done.finish();
        },
        [done] { done.finish(); });
    return done.future();
}

void AppState::setStatus(const QString &status, bool updating)
{
    if (status == m_status && updating == m_updating)
        return;
    m_status = status;
    m_updating = updating;
    announce(&AppState::statusChanged);
}

void AppState::markDead(const QString &name)
{
    if (m_deadChannels.contains(name))
        return;
    m_deadChannels.insert(name);
    emit channelDead(name);
    emit changed();
}

QFuture<bool> AppState::updateLists()
{
    if (m_updating)
        return async::ready(false);
    setStatus(i18n::tr(u"Скачиваю списки…"_s), true);

    // One update: the joined playlist it checks, and the result its steps settle once.
    struct Run {
        async::Completer<bool> result;
        PlaylistBuild build;
    };
    auto run = std::make_shared<Run>();
    QPointer<AppState> self(this);

    auto end = [this, run](const QString &status, bool ok) {
        if (run->result.settled())
            return;
        setStatus(status, false);
        run->result.finish(ok);
    };
    auto fail = [end] { end(i18n::tr(u"Не удалось обновить. Проверьте интернет."_s), false); };
    auto progress = [self, run](const QString &format) {
        return [self, run, format](int done, int total) {
            if (self && !run->result.settled())
                self->setStatus(i18n::trf(format, {done, total}), true);
        };
    };

    auto reload = [this, run, end, fail] {
        const QStringList guides = run->build.guideUrls.mid(0, 2);
        if (!guides.isEmpty())
            m_store->put(keys::epgFound, toJson(guides));
        m_store->set(keys::lastUpdate, nowSecs());
        m_deadChannels.clear();
        async::whenDone(
            loadChannels(), this,
            [this, end] { end(i18n::trf(u"Готово: %d каналов"_s, {int(m_channels.size())}), true); }, fail);
    };

    auto checked = [this, run, end, fail, reload](const QSet<QString> &live) {
        if (live.isEmpty())
            return end(i18n::tr(u"Не удалось проверить каналы. Проверьте интернет."_s), false);
        async::whenDone(m_store->writeFile(cacheName(), filterPlaylist(run->build.text, live)), this, reload, fail);
    };

    auto built = [this, run, end, fail, checked, progress](const PlaylistBuild &build) {
        if (build.count < 1)
            return end(i18n::tr(u"Не удалось скачать списки. Проверьте интернет."_s), false);
        run->build = build;
        const QList<UrlEntry> entries = playlistUrls(build.text);
        async::whenDone(checkAll(entries, updateConfig().workers, progress(u"Проверяю каналы… %d из %d"_s)), this,
                        checked, fail);
    };

    try {
        async::whenDone(buildPlaylist(sources(), progress(u"Скачиваю списки… %d из %d"_s)), this, built, fail);
    } catch (...) {
        fail();
    }
    return run->result.future();
}

QFuture<void> AppState::setTest(bool on)
{
    m_store->set(keys::testOn, on);
    m_stations.reset();
    loadRadio(true);
    announce(&AppState::testOnChanged);
    announce(&AppState::radioChanged);
    async::Completer<void> done;
    auto finish = [done] { done.finish(); };
    if (on || !m_store->list(keys::sources).isEmpty()) {
        async::whenDone(updateLists(), this, finish);
    } else {
        QFile::remove(m_store->dataDir() + u'/' + cacheName());
        setStatus({}, false);
        async::whenDone(loadChannels(), this, finish);
    }
    return done.future();
}

} // namespace vesko
