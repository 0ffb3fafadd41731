#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/settings_keys.h"
#include "core/store.h"
#include "state/app_state.h"

namespace testutil {

// The real state with its lists and flags set the way its loaders set them, with the same
// announcements, so views and models are tested against the slices they really observe.
class StateWithLists : public vesko::AppState
{
public:
    static constexpr qint64 kNow = 1'800'000'000;

    explicit StateWithLists(vesko::Store *store, qint64 now = kNow) : AppState(store, deps(now)) {}
    static Deps deps(qint64 now)
    {
        Deps d;
        d.nowSecs = [now] { return now; };
        return d;
    }

    void setChannels(const QList<vesko::Channel> &list)
    {
        m_channels = list;
        m_byName.clear();
        for (const vesko::Channel &ch : list)
            m_byName.insert(ch.name, ch);
        announce(&AppState::channelsChanged);
    }
    void setGuide(const QHash<QString, QList<vesko::Prog>> &guide)
    {
        m_epg = guide;
        announce(&AppState::epgChanged);
    }
    void setEpgLoading(bool on)
    {
        m_epgLoading = on;
        announce(&AppState::epgChanged);
    }
    void becomeReady()
    {
        m_ready = true;
        announce(&AppState::readyChanged);
    }
    void setFavorites(const QStringList &names)
    {
        store().set(vesko::keys::favorites, vesko::toJson(names));
        announce(&AppState::favoritesChanged);
    }
    void setRecent(const QStringList &names)
    {
        store().set(vesko::keys::recent, vesko::toJson(names));
        announce(&AppState::recentChanged);
    }
    void setProgress(const QString &text, bool updating = true) { setStatus(text, updating); }
    void setTestFlag(bool on)
    {
        store().set(vesko::keys::testOn, on);
        announce(&AppState::testOnChanged);
    }
    // What a successful playlist update does to the dead marks.
    void forgetDead()
    {
        m_deadChannels.clear();
        announce(&AppState::channelsChanged);
    }
};

} // namespace testutil
