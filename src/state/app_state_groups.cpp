#include <algorithm>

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
    const bool main = channel.tags.contains(u"main"_s);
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

    QList<Channel> out;
    if (key == u"__all__") {
        out = m_channels;
    } else {
        for (const Channel &ch : m_channels)
            if (ch.group == key)
                out.append(ch);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Channel &a, const Channel &b) { return rank(a) < rank(b); });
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
