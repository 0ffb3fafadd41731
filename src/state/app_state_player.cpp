/*
 * Edits the favourites and recent lists, which hold channel names with the newest first, and
 * clears dead marks. Changes go to the store before they are announced, because listeners read the
 * lists back from there.
 */
#include "core/settings_keys.h"
#include "core/store.h"
#include "state/app_state.h"

namespace vesko {

namespace {

constexpr qsizetype kRecentMax = 12;

} // namespace

void AppState::toggleFav(const Channel &channel)
{
    QStringList favorites = m_store->list(keys::favorites);
    if (!favorites.removeOne(channel.name))
        favorites.prepend(channel.name);
    m_store->set(keys::favorites, toJson(favorites));
    announce(&AppState::favoritesChanged);
}

void AppState::addRecent(const Channel &channel)
{
    QStringList recent = m_store->list(keys::recent);
    // Every fallback address of a channel opens it again: no write when nothing would change.
    if (!recent.isEmpty() && recent.first() == channel.name && m_store->getText(keys::lastChannel) == channel.name)
        return;
    recent.removeAll(channel.name);
    recent.prepend(channel.name);
    // With 12 names stored, a new one makes 13 and the oldest drops off; a name already listed
    // only moves to the front.
    recent = recent.mid(0, kRecentMax);
    // One save carries both.
    m_store->put(keys::lastChannel, toStd(channel.name));
    m_store->set(keys::recent, toJson(recent));
    announce(&AppState::recentChanged);
}

void AppState::markAlive(const QString &name)
{
    // remove is false for a name not marked dead, so repeated calls emit nothing.
    if (!m_deadChannels.remove(name))
        return;
    emit channelAlive(name);
    emit changed();
}

void AppState::requestMusicPause()
{
    emit musicPauseRequested();
}

} // namespace vesko
