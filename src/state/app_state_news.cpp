#include "state/app_state.h"

#include <QDateTime>

#include <algorithm>

#include "core/async.h"
#include "core/news.h"
#include "core/settings_keys.h"
#include "core/store.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// What the ticker takes from the service bulletin: its vendor headlines, its announcements of
// the kind "ticker" and their spacing (4 when the bulletin gives none).
struct BulletinPart {
    QList<TickerLink> site;
    QList<TickerLink> ads;
    int every = 4;
};

BulletinPart tickerPart(const ServiceBulletin &bulletin)
{
    BulletinPart part;
    for (const SiteNews &n : bulletin.news())
        part.site << TickerLink{n.title, n.url, {}};
    for (const AdItem &a : bulletin.ads(u"ticker"_s))
        part.ads << TickerLink{a.text, a.url, a.linkText};
    part.every = int(std::clamp<qint64>(bulletin.adsEvery(), 1, 20));
    return part;
}

} // namespace

QFuture<void> AppState::refreshNews()
{
    if (!m_store->getBool(keys::newsOn))
        return async::ready();
    async::Completer<void> promise;
    const QFuture<void> result = promise.future();
    // Overlapping refreshes (the timer and a settings change) each set the list when they end:
    // the one that ends last wins, and an empty result never clears what is shown.
    async::whenDone(
        news::latestNews(m_store->list(keys::newsChannels), m_store->list(keys::newsRss)), this,
        [this, promise](const QList<NewsItem> &items) {
            if (!items.isEmpty() && items != m_news) {
                m_news = items;
                announce(&AppState::newsChanged);
            }
            promise.finish();
        },
        [promise] { promise.finish(); });
    return result;
}

QList<TickerEntry> AppState::tickerItems() const
{
    const BulletinPart part = tickerPart(m_bulletin);
    return news::tickerEntries(m_news, part.site, part.ads, part.every, &AppState::hm);
}

QString AppState::hm(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).toString(u"HH:mm"_s);
}

} // namespace vesko
