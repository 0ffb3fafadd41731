/*
 * Picks one of the bulletin's "header" announcements for a bar and rotates through them on a
 * timer. No announcement is stored: a running counter is reduced modulo the current list size
 * whenever the item is read, so a new bulletin takes effect at once. itemChanged tells QML to read
 * the properties again.
 */
#include "home/header_ads.h"

using namespace Qt::StringLiterals;

namespace vesko {

HeaderAdsModel::HeaderAdsModel(QObject *parent) : HeaderAdsModel(nullptr, nullptr, Deps{}, parent) {}

HeaderAdsModel::HeaderAdsModel(AppState *state, Dialogs *dialogs, Deps deps, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_deps(std::move(deps))
{
    m_timer = m_deps.makeTimer ? m_deps.makeTimer() : makeQtTimer();
    m_timer->start(m_deps.period, true, [this] { advance(); });
    setState(state);
}

HeaderAdsModel::~HeaderAdsModel() = default;

void HeaderAdsModel::setState(AppState *state)
{
    if (state == m_state)
        return;
    // Without this, the previous state would go on signalling changes for a bar that no longer
    // shows it.
    disconnect(m_bulletinConnection);
    m_state = state;
    if (m_state)
        m_bulletinConnection = connect(m_state, &AppState::bulletinChanged, this, &HeaderAdsModel::itemChanged);
    emit itemChanged();
}

void HeaderAdsModel::setDialogs(Dialogs *dialogs)
{
    if (dialogs == m_dialogs)
        return;
    m_dialogs = dialogs;
    emit dialogsChanged();
}

void HeaderAdsModel::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    emit focusedChanged();
}

void HeaderAdsModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

int HeaderAdsModel::count() const
{
    return m_state ? int(m_state->bulletin().ads(u"header"_s).size()) : 0;
}

int HeaderAdsModel::index() const
{
    const int n = count();
    // With three announcements a counter of 5 selects index 2. The modulo also keeps the index
    // valid when a new bulletin has fewer entries.
    return n > 0 ? m_counter % n : 0;
}

AdItem HeaderAdsModel::current() const
{
    if (!m_state)
        return {};
    const QList<AdItem> items = m_state->bulletin().ads(u"header"_s);
    return items.isEmpty() ? AdItem{} : items.at(m_counter % items.size());
}

void HeaderAdsModel::advance()
{
    // The one the user is looking at (focused, to open it) stays; a hidden bar keeps its place.
    if (m_focused || !m_shown)
        return;
    const int before = index();
    ++m_counter;
    // With one announcement or none the index stays 0, so no signal goes out and QML does not
    // refresh for nothing.
    if (index() != before)
        emit itemChanged();
}

void HeaderAdsModel::activate()
{
    const AdItem item = current();
    if (item.url.isEmpty() || !m_dialogs)
        return;
    // The button label comes from the vendor: the word joiner keeps it from being translated.
    m_dialogs->showLink(item.text, item.url, item.linkText.isEmpty() ? u"Открыть"_s : item.linkText + u"\u2060"_s);
}

} // namespace vesko
