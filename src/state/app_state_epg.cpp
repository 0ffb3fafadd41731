#include <QFile>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <utility>

#include "state/app_state.h"
#include "core/async.h"
#include "core/epg.h"
#include "core/store.h"
#include "core/settings_keys.h"

using namespace Qt::StringLiterals;

Q_DECLARE_LOGGING_CATEGORY(lcState)

namespace vesko {

namespace {

// What a refresh worker hands back: the guide and its cache file, already UTF-8, so that the
// interface thread only passes the buffer on (converting a cache of ~100 MB there stalls it).
struct EpgRefresh {
    Guide guide;
    QByteArray json;
    bool read = false; // at least one source came down whole
};

constexpr qint64 kEpgMaxAgeSecs = 43200;

QThreadPool *epgPool()
{
    return epgEnv().pool ? epgEnv().pool : QThreadPool::globalInstance();
}

} // namespace

QFuture<void> AppState::epgStart()
{
    // Reading a cache of many megabytes is left to the worker too, so start-up never waits on it.
    const QString path = m_store->dataDir() + u"/epg.json"_s;
    auto reading = QtConcurrent::run(epgPool(), [path]() -> std::optional<Guide> {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return std::nullopt;
        return epgFromJson(bytes);
    });
    return async::on(reading, this)
        .then([this](std::optional<Guide> cached) -> QFuture<void> {
            if (cached) {
                m_epg = std::move(*cached);
                announce(&AppState::epgChanged);
            }
            const qint64 last = m_store->getIntOrNull(keys::epgTime).value_or(0);
            if (m_epg.isEmpty() || nowSecs() - last > kEpgMaxAgeSecs)
                return loadEpgNow();
            return async::ready();
        })
        .unwrap();
}

QFuture<void> AppState::loadEpgNow()
{
    if (m_epgLoading)
        return async::ready();
    m_epgLoading = true;
    announce(&AppState::epgChanged);

    QStringList sources = m_store->list(keys::epgSources);
    sources += epgEnv().defaultSources;
    const QList<Channel> channels = m_channels;
    const qint64 now = nowSecs();
    auto building = QtConcurrent::run(epgPool(), [channels, sources, now, leaving = m_leaving] {
        EpgRefresh r;
        EpgResult built = loadEpg(channels, sources, now, leaving);
        r.guide = std::move(built.guide);
        r.read = built.sourcesRead > 0;
        if (!r.guide.isEmpty())
            r.json = epgToJson(r.guide).toUtf8();
        return r;
    });
    // With the state gone the future is cancelled and nothing here runs.
    return async::on(building, this).then([this](QFuture<EpgRefresh> done) {
        m_epgLoading = false;
        std::optional<EpgRefresh> refresh;
        try {
            refresh = done.result();
        } catch (const std::exception &e) {
            qCDebug(lcState) << "guide not built:" << e.what();
        }
        // An empty result keeps the last good guide and its cache. Its time moves on only when
        // the guides came down and merely matched nothing, so that tens of megabytes are not
        // fetched again at every periodic check; after failed downloads the next check tries
        // again.
        if (refresh && !refresh->guide.isEmpty()) {
            m_epg = std::move(refresh->guide);
            m_store->writeFile(u"epg.json"_s, refresh->json).onFailed([](const std::exception &) {});
            m_store->set(keys::epgTime, Json(nowSecs()));
        } else if (refresh && refresh->read) {
            m_store->set(keys::epgTime, Json(nowSecs()));
        }
        announce(&AppState::epgChanged);
    });
}

std::optional<QList<Prog>> AppState::epgFor(const Channel &channel) const
{
    const auto it = m_epg.constFind(channel.name);
    if (it == m_epg.cend())
        return std::nullopt;
    return *it;
}

} // namespace vesko
