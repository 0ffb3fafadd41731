#include "core/settings_keys.h"
#include "core/store.h"
#include "state/app_state.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// Names looked up in byName in their stored order; names without a channel are skipped.
QList<Channel> byNames(const QStringList &names, const QHash<QString, Channel> &byName)
{
    QList<Channel> out;
    out.reserve(names.size());
    for (const QString &name : names) {
        const auto it = byName.constFind(name);
        if (it != byName.cend())
            out.append(*it);
    }
    return out;
}

} // namespace

int AppState::rank(const Channel &channel)
{
    static const QString kMain = u"main"_s;
    const bool main = channel.tags.contains(kMain);
    const bool ua = channel.country == u"ua";
    if (main)
        return ua ? 0 : 1;
    return ua ? 2 : 3;
}

QList<Channel> AppState::group(const QString &key) const
{
    if (key == u"__fav__")
        return byNames(favorites(), m_byName);
    if (key == u"__recent__")
        return byNames(recent(), m_byName);

    // Four ranks: one pass into a bucket per rank keeps the playlist order inside each (a stable
    // sort by rank, without comparing 20,000 channels' tags over and over).
    const bool all = key == u"__all__";
    QList<Channel> buckets[4];
    for (const Channel &ch : m_channels)
        if (all || ch.group == key)
            buckets[rank(ch)].append(ch);
    QList<Channel> out = std::move(buckets[0]);
    out.reserve(out.size() + buckets[1].size() + buckets[2].size() + buckets[3].size());
    for (int r = 1; r < 4; ++r)
        out += buckets[r];
    return out;
}

QStringList AppState::favorites() const
{
    return m_store->list(keys::favorites);
}

bool AppState::isFav(const Channel &channel) const
{
    return favorites().contains(channel.name);
}

QStringList AppState::recent() const
{
    return m_store->list(keys::recent);
}

} // namespace vesko
