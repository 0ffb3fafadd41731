/*
 * Presents the channels of one group as list rows, copied from the state on each reset. Favourite
 * marks and programme titles are kept beside the rows, so a later signal from the state can be
 * compared with what views were told and announced just for the rows that differ. The name index
 * and the titles are filled lazily from const methods and thrown away with the rows. When QML
 * makes the model, nothing is connected or built until componentComplete; the other constructor
 * does both at once.
 */
#include "tv/channel_list_model.h"

#include <QStringList>

#include "core/epg.h"
#include "state/app_state.h"
#include "tv/tv_log.h"

using namespace Qt::StringLiterals;

namespace vesko {

ChannelListModel::ChannelListModel(QObject *parent) : QAbstractListModel(parent)
{
    // Made by QML: the state and the group arrive as properties; the list is built once they have.
    m_complete = false;
}

ChannelListModel::ChannelListModel(AppState *state, const QString &groupKey, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_groupKey(groupKey)
{
    connectState();
    reset();
}

ChannelListModel::~ChannelListModel() = default;

void ChannelListModel::componentComplete()
{
    m_complete = true;
    connectState();
    reset();
}

void ChannelListModel::setState(AppState *state)
{
    if (m_state == state)
        return;
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    emit stateChanged();
    // Before completion the value is just kept, so setting both state and group from QML builds
    // the list once, in componentComplete.
    if (m_complete) {
        connectState();
        reset();
    }
}

void ChannelListModel::setGroupKey(const QString &key)
{
    if (m_groupKey == key)
        return;
    m_groupKey = key;
    emit groupKeyChanged();
    if (m_complete)
        reset();
}

void ChannelListModel::connectState()
{
    if (!m_state)
        return;
    // A unique connection lets this run again for the same state without a slot being called twice
    // for one signal.
    connect(m_state, &AppState::channelsChanged, this, &ChannelListModel::reset, Qt::UniqueConnection);
    connect(m_state, &AppState::channelDead, this, &ChannelListModel::onDead, Qt::UniqueConnection);
    // Both signals share one slot because it takes no value from them: views read DeadRole again,
    // and data() asks the state.
    connect(m_state, &AppState::channelAlive, this, &ChannelListModel::onDead, Qt::UniqueConnection);
    connect(m_state, &AppState::favoritesChanged, this, &ChannelListModel::onFavorites, Qt::UniqueConnection);
    connect(m_state, &AppState::recentChanged, this, &ChannelListModel::onRecent, Qt::UniqueConnection);
    connect(m_state, &AppState::epgChanged, this, &ChannelListModel::refreshNow, Qt::UniqueConnection);
    connect(m_state->clock(), &Clock::nowChanged, this, &ChannelListModel::refreshNow, Qt::UniqueConnection);
}

int ChannelListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChannelListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Channel &ch = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return ch.name;
    case LogoRole:
        return ch.logo;
    case GroupRole:
        return ch.group;
    case CountryRole:
        return ch.country;
    case FavoriteRole:
        // Answered from the copy that onFavorites compares against, not from the state, so the
        // marks views see change together with their dataChanged.
        return m_favorites.contains(ch.name);
    case DeadRole:
        return m_state && m_state->isDead(ch.name);
    case NowRole:
        return nowOf(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const
{
    return {
        {NameRole, "name"},         {LogoRole, "logo"}, {GroupRole, "group"}, {CountryRole, "country"},
        {FavoriteRole, "favorite"}, {DeadRole, "dead"}, {NowRole, "now"},
    };
}

int ChannelListModel::rowOf(const QString &name) const
{
    indexNames();
    return m_rowOfName.value(name, -1);
}

void ChannelListModel::indexNames() const
{
    if (m_namesIndexed)
        return;
    m_namesIndexed = true;
    m_rowOfName.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        // The first row of a name wins: for rows A, B, A the index holds A at 0 and B at 1, and
        // the repeat is noted for rowsOf.
        if (!m_rowOfName.contains(m_rows[i].name))
            m_rowOfName.insert(m_rows[i].name, i);
        else
            m_namesRepeat = true;
    }
}

const QString &ChannelListModel::nowOf(int row) const
{
    // The separate flag is needed because an empty title is a valid answer: a channel without a
    // programme is looked up once, not on every read.
    if (!m_nowKnown.at(row)) {
        m_now[row] = m_state ? nowTitle(m_rows.at(row), m_state->nowSecs()) : QString();
        m_nowKnown[row] = true;
    }
    return m_now.at(row);
}

QList<int> ChannelListModel::rowsOf(const QString &name) const
{
    const int first = rowOf(name); // indexes the names, and so learns whether any repeats
    if (first < 0 || !m_namesRepeat)
        return first < 0 ? QList<int>{} : QList<int>{first};
    QList<int> rows;
    // No earlier row can have this name, so the scan starts at the indexed one; for rows A, B, A
    // the name A gives 0 and 2.
    for (int i = first; i < m_rows.size(); ++i)
        if (m_rows[i].name == name)
            rows.append(i);
    return rows;
}

QString ChannelListModel::nowTitle(const Channel &channel, qint64 now) const
{
    const auto &guide = m_state->epg();
    const auto it = guide.constFind(channel.name);
    if (it == guide.cend())
        return {};
    const auto onAir = nowNext(&*it, now).first;
    return onAir ? onAir->title : QString();
}

void ChannelListModel::reset()
{
    const int before = count();
    beginResetModel();
    m_rows = m_state ? m_state->group(m_groupKey) : QList<Channel>{};
    // The index points into the old rows, so it goes with them and is rebuilt by the next lookup.
    m_rowOfName.clear();
    m_namesIndexed = false;
    m_namesRepeat = false;
    // Both lists must stay as long as m_rows, since nowOf and refreshNow use the row number to
    // index them.
    m_now = QList<QString>(m_rows.size());
    m_nowKnown = QList<bool>(m_rows.size(), false);
    const QStringList favorites = m_state ? m_state->favorites() : QStringList{};
    m_favorites = QSet<QString>(favorites.cbegin(), favorites.cend());
    endResetModel();
    qCDebug(lcTv) << "group" << m_groupKey << "rows" << m_rows.size();
    // Sent after the reset has ended, so a handler already sees the new rows.
    if (count() != before)
        emit countChanged();
}

void ChannelListModel::onDead(const QString &name)
{
    announceRows(rowsOf(name), {DeadRole});
}

void ChannelListModel::onFavorites()
{
    // The favourites group is the list itself: its rows come and go.
    if (m_groupKey == u"__fav__") {
        reset();
        return;
    }
    const QStringList list = m_state ? m_state->favorites() : QStringList{};
    const QSet<QString> now(list.cbegin(), list.cend());
    QList<int> rows;
    // Names found in just one of the two sets are those whose mark flipped: from {A, B} to {B, C}
    // it is C and A.
    for (const QString &name : (now - m_favorites) + (m_favorites - now))
        rows += rowsOf(name);
    // Replaced before the announcement, because a view may read FavoriteRole while dataChanged is
    // being delivered.
    m_favorites = now;
    // A set has no useful order, and announceRows joins neighbours only when they come in
    // ascending order.
    std::sort(rows.begin(), rows.end());
    announceRows(rows, {FavoriteRole});
}

void ChannelListModel::onRecent()
{
    // No role depends on the recent list, so the rows of other groups have nothing to announce.
    if (m_groupKey == u"__recent__")
        reset();
}

void ChannelListModel::refreshNow()
{
    if (!m_state)
        return;
    // Only rows a view has read can be showing an old title; the rest are worked out when read.
    const qint64 now = m_state->nowSecs();
    QList<int> changed;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!m_nowKnown[i])
            continue;
        QString title = nowTitle(m_rows[i], now);
        if (title != m_now[i]) {
            m_now[i] = std::move(title);
            changed.append(i);
        }
    }
    announceRows(changed, {NowRole});
}

void ChannelListModel::announceRows(const QList<int> &rows, const QList<int> &roles)
{
    // Rows 2, 3, 4, 7 give two signals, for 2 to 4 and for 7; an empty list gives none.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        emit dataChanged(index(rows[i]), index(rows[j]), roles);
        i = j + 1;
    }
}

} // namespace vesko
