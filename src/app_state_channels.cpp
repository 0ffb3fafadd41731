/*
 * Turns the configured playlist sources into the channel lists held by the state. updateLists()
 * downloads and merges the playlists, checks their addresses, writes the live entries to the cache
 * file and calls loadChannels(), which parses that file on a worker and swaps the result in on the
 * state's thread. The asynchronous steps are chained through whenDone(), so a failure at any of
 * them still ends the run. m_updating admits one update at a time, while m_channelLoads lets the
 * latest of several overlapping loads win.
 */
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include "app_state.h"
#include "core/assets.h"
#include "core/channels/catalogue.h"
#include "core/channels/m3u.h"
#include "core/channels/update.h"
#include "core/i18n.h"
#include "core/store.h"

namespace vesko {

namespace {

// The playlist cache in the data directory: written by a successful update, read at every load.
const QString &cacheName()
{
    static const QString name = QStringLiteral("playlist_tv.m3u8");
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
    // Empty lists are not worth a trip to the thread pool. Otherwise the task owns the lists, and
    // they die with it.
    if (old.channels.isEmpty() && old.byName.isEmpty())
        return;
    (void)QtConcurrent::run([old = std::move(old)] {});
}

// Runs `ok(result)` when the future succeeds and `err()` when it fails or is cancelled, both on
// `context`'s thread.
template <typename T, typename Ok, typename Err>
void whenDone(QFuture<T> future, QObject *context, Ok ok, Err err)
{
    future
        .then(context,
              [ok, err](QFuture<T> f) {
                  // The future is finished by now, so result() does not wait but rethrows the
                  // task's exception. An exception from ok() lands in the same catch, so err() can
                  // run after part of ok() has run; handlers must bear both calls.
                  try {
                      if constexpr (std::is_void_v<T>) {
                          f.waitForFinished();
                          ok();
                      } else {
                          ok(f.result());
                      }
                  } catch (...) {
                      err();
                  }
              })
        .onCanceled(context, err);
}

} // namespace

void AppState::installChannelDb(const QString &catalogueText)
{
    // The database is replaced, never changed in place: a worker still tagging with the old one
    // keeps it alive through its own pointer.
    m_channelDb = std::make_shared<const ChannelDb>(catalogueText);
}

QStringList AppState::testTv()
{
    const QString host = updateConfig().indexHost;
    return {host + QStringLiteral("/iptv/countries/ua.m3u"), host + QStringLiteral("/iptv/languages/ukr.m3u"),
            host + QStringLiteral("/iptv/index.m3u")};
}

QStringList AppState::sources() const
{
    QStringList out;
    // Test lists come first, and a user's source that repeats one of them is not added again.
    if (testOn())
        out = testTv();
    for (const QString &s : m_store->list(QStringLiteral("sources")))
        if (!out.contains(s))
            out.append(s);
    return out;
}

bool AppState::hasTvSources() const
{
    // True exactly when sources() would not be empty, but without building that list.
    return testOn() || !m_store->list(QStringLiteral("sources")).isEmpty();
}

QString AppState::blacklistText() const
{
    // The bundled entries and the user's own are joined one per line, the form loadChannels()
    // splits again. A missing asset counts as empty.
    QStringList parts{assets::readText(QStringLiteral("assets/blacklist.txt")).value_or(QString())};
    parts += m_store->list(QStringLiteral("blacklist"));
    return parts.join(u'\n');
}

QFuture<void> AppState::loadChannels()
{
    // Numbered before the early return, so that clearing the lists also overtakes a load in
    // progress. If load 1 is still parsing when the last source is removed, load 2 empties the
    // lists, and the late result of load 1 is dropped because 1 is no longer the current number.
    const quint64 load = ++m_channelLoads;
    const QString path = m_store->dataDir() + u'/' + cacheName();
    if (!hasTvSources() || !QFileInfo::exists(path)) {
        releaseOnWorker(Loaded{std::move(m_channels), std::move(m_byName)});
        // Moving from a list leaves its content unspecified; clear() makes it surely empty.
        m_channels.clear();
        m_byName.clear();
        notify();
        return QtFuture::makeReadyFuture();
    }

    // Reading, parsing and tagging a large cache takes a while, so all of it runs on a worker with
    // copies of its inputs (reading and decoding alone held the interface thread for a fifth of a
    // second at 200,000 entries); the interface thread only swaps the finished lists in.
    const Blacklist blacklist = parseBlacklist(blacklistText().split(u'\n'));
    const QString untitled = i18n::tr(QStringLiteral("Канал"));
    std::shared_ptr<const ChannelDb> db = m_channelDb ? m_channelDb : std::make_shared<const ChannelDb>();
    // The result is handed over through a shared pointer, and the lists are moved out of it: a
    // copy kept in the future would share them for as long as the future lives.
    QFuture<std::shared_ptr<Loaded>> work = QtConcurrent::run([path, blacklist, untitled, db] {
        auto result = std::make_shared<Loaded>();
        Loaded &out = *result;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return result; // removed since the check: the same as no cache
        const QByteArray bytes = file.readAll();
        // A read that breaks off gives an empty result rather than a list cut short.
        if (file.error() != QFileDevice::NoError)
            return result;
        out.channels = parseM3u(QString::fromUtf8(bytes), blacklist.names, blacklist.urls, untitled);
        db->tagAll(out.channels);
        out.byName.reserve(out.channels.size());
        // When several channels share a name, the last one in the list wins, since insert()
        // replaces the earlier entry.
        for (const Channel &ch : out.channels)
            out.byName.insert(ch.name, ch);
        return result;
    });

    // QPromise can only be moved, yet both handlers need it, so they share it through a pointer.
    // The returned future finishes after the swap, not merely after the parsing.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto finish = [promise] { promise->finish(); };
    whenDone(
        work, this,
        [this, load, finish](const std::shared_ptr<Loaded> &loaded) {
            if (load == m_channelLoads) {
                releaseOnWorker(Loaded{std::move(m_channels), std::move(m_byName)});
                m_channels = std::move(loaded->channels);
                m_byName = std::move(loaded->byName);
                notify();
            } else {
                releaseOnWorker(std::move(*loaded)); // overtaken by a later load
            }
            // An overtaken load finishes its future too; otherwise whoever waits for it, such as
            // updateLists(), would never end.
            finish();
        },
        finish);
    return result;
}

QFuture<bool> AppState::updateLists()
{
    // False means both "failed" and "another update is already running"; the running one is not
    // disturbed.
    if (m_updating)
        return QtFuture::makeReadyFuture(false);
    m_updating = true;
    m_status = i18n::tr(QStringLiteral("Скачиваю списки…"));
    notify();

    // State shared by the steps of one update. The handlers hold it by shared pointer, so it
    // outlives this call, and build carries the merged playlist from the download to the later
    // steps.
    struct Run {
        QPromise<bool> promise;
        bool finished = false;
        PlaylistBuild build;
    };
    auto run = std::make_shared<Run>();
    run->promise.start();
    QFuture<bool> result = run->promise.future();

    auto end = [this, run](const QString &status, bool ok) {
        // The first ending wins. A handler that throws after calling end() leads to fail() as
        // well, and that second call must not change the status or finish the promise again.
        if (run->finished)
            return;
        run->finished = true;
        m_status = status;
        m_updating = false;
        notify();
        run->promise.addResult(ok);
        run->promise.finish();
    };
    auto fail = [end] { end(i18n::tr(QStringLiteral("Не удалось обновить. Проверьте интернет.")), false); };

    auto reload = [this, run, end, fail] {
        // At most the first two guide addresses are stored; when the playlists name none, the
        // earlier epg_found stays.
        const QStringList guides = run->build.guideUrls.mid(0, 2);
        if (!guides.isEmpty())
            m_store->set(QStringLiteral("epg_found"), toJson(guides));
        // Reached only after the cache file was written, so a failed update does not count as done
        // and tick() still finds it due.
        m_store->set(QStringLiteral("last_update"), nowSecs());
        m_deadChannels.clear();
        whenDone(
            loadChannels(), this,
            [this, end] {
                end(i18n::trf(QStringLiteral("Готово: %d каналов"), {int(m_channels.size())}),
                    true);
            },
            fail);
    };

    auto checked = [this, run, end, fail, reload](const QSet<QString> &live) {
        // Not one live address is taken as a lost connection: the run ends before the write, and
        // the old cache stays in use.
        if (live.isEmpty())
            return end(i18n::tr(QStringLiteral("Не удалось проверить каналы. Проверьте интернет.")),
                       false);
        whenDone(m_store->writeFile(cacheName(), filterPlaylist(run->build.text, live)), this,
                 reload, fail);
    };

    auto built = [this, run, end, fail, checked](const PlaylistBuild &build) {
        // The same holds for a download without channels: nothing has been written yet, so the
        // earlier list survives.
        if (build.count < 1)
            return end(i18n::tr(QStringLiteral("Не удалось скачать списки. Проверьте интернет.")),
                       false);
        run->build = build;
        const QList<UrlEntry> entries = playlistUrls(build.text);
        QPointer<AppState> self(this);
        whenDone(checkAll(entries, updateConfig().workers,
                          [self, run](int done, int total) {
                              // Progress can still be reported after the state is gone or the run
                              // has ended; late progress must not overwrite the final status.
                              if (!self || run->finished)
                                  return;
                              self->m_status = i18n::trf(QStringLiteral("Проверяю каналы… %d из %d"),
                                                         {done, total});
                              self->notify();
                          }),
                 this, checked, fail);
    };

    try {
        QPointer<AppState> self(this);
        whenDone(buildPlaylist(sources(),
                               [self, run](int i, int n) {
                                   if (!self || run->finished)
                                       return;
                                   self->m_status = i18n::trf(
                                       QStringLiteral("Скачиваю списки… %d из %d"), {i, n});
                                   self->notify();
                               }),
                 this, built, fail);
    } catch (...) {
        // An exception thrown before the future exists never reaches whenDone(). Without this,
        // m_updating would stay set and block later updates.
        fail();
    }
    return result;
}

QFuture<void> AppState::setTest(bool on)
{
    m_store->set(QStringLiteral("test_on"), on);
    m_stations.reset();
    loadRadio(true);
    notify();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto finish = [promise] { promise->finish(); };
    // The setting is already stored, so sources() and hasTvSources() below see the new mode. With
    // any source left, the playlists are fetched anew.
    if (on || !m_store->list(QStringLiteral("sources")).isEmpty()) {
        // The outcome is ignored: the returned future only tells that the switch is over, not that
        // the update succeeded.
        whenDone(updateLists(), this, [finish](bool) { finish(); }, finish);
    } else {
        // Without sources loadChannels() just empties the lists; the cache goes too, or it would
        // show up again once a source is added.
        QFile::remove(m_store->dataDir() + u'/' + cacheName());
        m_status.clear();
        whenDone(loadChannels(), this, finish, finish);
    }
    return result;
}

} // namespace vesko
