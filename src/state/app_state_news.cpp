#include "state/app_state.h"

#include <QDateTime>

#include "core/async.h"
#include "core/news.h"
#include "core/settings_keys.h"
#include "core/store.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// The text form of a bulletin value; the vendor's service is not strict about types.
QString textOf(const Json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number() || v.is_boolean())
        return QString::fromStdString(v.dump());
    return {};
}

QString field(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it == object.end() ? QString() : textOf(*it);
}

const Json &arrayAt(const Json &object, const char *key)
{
    static const Json empty = Json::array();
    if (!object.is_object())
        return empty;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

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
    const Json &data = bulletin.data;
    for (const Json &n : arrayAt(data, "news"))
        if (n.is_object())
            part.site << TickerLink{field(n, "title"), field(n, "url"), {}};
    const Json *ads = nullptr;
    if (data.is_object()) {
        if (const auto it = data.find("ads"); it != data.end())
            ads = &*it;
    }
    if (ads)
        for (const Json &a : arrayAt(*ads, "ticker"))
            if (a.is_object())
                part.ads << TickerLink{field(a, "text"), field(a, "url"), field(a, "link_text")};
    if (data.is_object()) {
        if (const auto it = data.find("ads_every"); it != data.end() && it->is_number()) {
            const double every = it->get<double>();
            part.every = every < 1 ? 1 : every > 20 ? 20 : int(every);
        }
    }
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
