/*
 * Serves a fixed list of channels as rows, with three lists beside it caching each row's dead
 * mark, favourite mark and current programme title. Signals from the state and its clock run the
 * matching refresh, which recomputes its column, stores the differences and passes the changed
 * rows to announceRows. data() reads only these caches and the channel list, so a view sees a new
 * value once its refresh has run.
 */
#include "player/channel_panel_model.h"

#include <QSet>

#include "core/epg.h"

namespace vesko {

namespace {

// Guides are looked up by channel name. A channel without a guide and a guide with nothing on air
// both give an empty title.
QString onAirTitle(const AppState &state, const Channel &channel, qint64 now)
{
    const auto &guide = state.epg();
    const auto it = guide.constFind(channel.name);
    if (it == guide.cend())
        return {};
    const auto onAir = nowNext(&*it, now).first;
    return onAir ? onAir->title : QString();
}

} // namespace

ChannelPanelModel::ChannelPanelModel(AppState *state, QList<Channel> channels, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_rows(std::move(channels))
{
    // The three caches are indexed by row and must stay as long as m_rows, so they are sized
    // before any refresh or data() call reads them.
    m_dead.fill(false, m_rows.size());
    m_fav.fill(false, m_rows.size());
    m_now.resize(m_rows.size());
    if (!m_state)
        return;
    refreshDead();
    refreshFavorites();
    refreshNow();
    // A dead mark comes and goes one channel at a time; a successful update clears them all and
    // replaces the state's list (this list stays).
    connect(m_state, &AppState::channelDead, this, &ChannelPanelModel::refreshDead);
    connect(m_state, &AppState::channelAlive, this, &ChannelPanelModel::refreshDead);
    connect(m_state, &AppState::channelsChanged, this, &ChannelPanelModel::refreshDead);
    connect(m_state, &AppState::favoritesChanged, this, &ChannelPanelModel::refreshFavorites);
    connect(m_state, &AppState::epgChanged, this, &ChannelPanelModel::refreshNow);
    connect(m_state->clock(), &Clock::nowChanged, this, &ChannelPanelModel::refreshNow);
}

ChannelPanelModel::~ChannelPanelModel() = default;

int ChannelPanelModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent gets zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChannelPanelModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    switch (role) {
    case NumberRole:
        return row + 1;
    case Qt::DisplayRole:
    case NameRole:
        return m_rows.at(row).name;
    case LogoRole:
        return m_rows.at(row).logo;
    case NowRole:
        return m_now.at(row);
    case DeadRole:
        return m_dead.at(row);
    case FavoriteRole:
        return m_fav.at(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelPanelModel::roleNames() const
{
    return {{NumberRole, "number"}, {NameRole, "name"}, {LogoRole, "logo"},
            {NowRole, "now"},       {DeadRole, "dead"}, {FavoriteRole, "favorite"}};
}

void ChannelPanelModel::refreshDead()
{
    QList<int> changed;
    for (int i = 0; i < m_rows.size(); ++i) {
        // Once the state is gone, no row counts as dead.
        const bool dead = m_state && m_state->isDead(m_rows[i].name);
        if (dead != m_dead[i]) {
            m_dead[i] = dead;
            changed.append(i);
        }
    }
    announceRows(changed, DeadRole);
}

void ChannelPanelModel::refreshFavorites()
{
    const QStringList list = m_state ? m_state->favorites() : QStringList{};
    // A set makes the test for each row a hash lookup instead of a scan of the favourites list.
    const QSet<QString> favorites(list.cbegin(), list.cend());
    QList<int> changed;
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool fav = favorites.contains(m_rows[i].name);
        if (fav != m_fav[i]) {
            m_fav[i] = fav;
            changed.append(i);
        }
    }
    announceRows(changed, FavoriteRole);
}

void ChannelPanelModel::refreshNow()
{
    // Without a state there is no clock or guide to ask, so the titles last stored stay as they
    // are.
    if (!m_state)
        return;
    const qint64 now = m_state->nowSecs();
    QList<int> changed;
    for (int i = 0; i < m_rows.size(); ++i) {
        QString title = onAirTitle(*m_state, m_rows[i], now);
        if (title != m_now[i]) {
            m_now[i] = std::move(title);
            changed.append(i);
        }
    }
    announceRows(changed, NowRole);
}

// Joins neighbouring rows so that a view gets one signal per run. For rows 2, 3, 4, 7 the inner
// loop moves j to the entry holding 4 and emits 2 to 4, then the next pass emits 7 alone. An empty
// list emits nothing. The rows must be ascending, which the refresh loops ensure by appending in
// row order.
void ChannelPanelModel::announceRows(const QList<int> &rows, int role)
{
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        emit dataChanged(index(rows[i]), index(rows[j]), {role});
        i = j + 1;
    }
}

} // namespace vesko
