/*
 * Turns a fixed table of groups into the rows of a list, each with its number of channels. A
 * change of channels, favourites or recents in the state leads to refresh, which counts every
 * group of the table again and edits the shown rows to match. Rows store an index into the table,
 * while keys, labels and icons are read from it on demand. As with the channel list, a model made
 * by QML waits for componentComplete before it connects and counts.
 */
#include "tv/group_list_model.h"

#include <QHash>

#include "state/app_state.h"

using namespace Qt::StringLiterals;

namespace vesko {

const QList<GroupListModel::Group> &GroupListModel::groups()
{
    // The order here is the order of the rows, and refresh relies on it. A key without leading
    // underscores must equal the group name carried by the channels, or its count stays zero; the
    // label is free to differ.
    static const QList<Group> table = {
        {u"__fav__"_s, u"Избранное"_s, u"\u2764\uFE0F"_s},
        {u"__recent__"_s, u"Недавние"_s, u"🕘"_s},
        {u"Популярные"_s, u"Популярные"_s, u"📺"_s},
        {u"Новостные"_s, u"Новости"_s, u"📰"_s},
        {u"Фильмы/Сериалы"_s, u"Кино и сериалы"_s, u"🎬"_s},
        {u"Детские"_s, u"Детям"_s, u"🧸"_s},
        {u"Образовательные"_s, u"Наука и природа"_s, u"🌍"_s},
        {u"Развлекательные"_s, u"Развлечения"_s, u"🎭"_s},
        {u"Музыкальные"_s, u"Музыка и радио"_s, u"🎵"_s},
        {u"Спортивные"_s, u"Спорт"_s, u"🏅"_s},
        {u"Футбольные"_s, u"Футбол"_s, u"⚽"_s},
        {u"__all__"_s, u"Все каналы"_s, u"📋"_s},
    };
    return table;
}

GroupListModel::GroupListModel(QObject *parent) : QAbstractListModel(parent)
{
    m_complete = false;
}

GroupListModel::GroupListModel(AppState *state, QObject *parent) : QAbstractListModel(parent), m_state(state)
{
    connectState();
    refresh();
}

GroupListModel::~GroupListModel() = default;

void GroupListModel::componentComplete()
{
    m_complete = true;
    connectState();
    refresh();
}

void GroupListModel::setState(AppState *state)
{
    if (m_state == state)
        return;
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    emit stateChanged();
    if (m_complete) {
        connectState();
        refresh();
    }
}

void GroupListModel::connectState()
{
    if (!m_state)
        return;
    // Any of the three can change a count: the channel list for every group, the other two for the
    // groups counted through the state.
    for (auto signal : {&AppState::channelsChanged, &AppState::favoritesChanged, &AppState::recentChanged})
        connect(m_state, signal, this, &GroupListModel::refresh, Qt::UniqueConnection);
}

QList<int> GroupListModel::counts() const
{
    const QList<Group> &table = groups();
    // Without a state all counts are zero, so refresh leaves just the favourites row.
    QList<int> out(table.size(), 0);
    if (!m_state)
        return out;
    QHash<QString, int> byGroup;
    // One pass tallies all ordinary groups, instead of a scan of the channel list for each table
    // entry.
    for (const Channel &ch : m_state->channels())
        ++byGroup[ch.group];
    for (int i = 0; i < table.size(); ++i) {
        const QString &key = table[i].key;
        if (key == u"__all__")
            out[i] = m_state->channelCount();
        else if (key.startsWith(u"__"))
            out[i] = int(m_state->group(key).size());
        else
            out[i] = byGroup.value(key);
    }
    return out;
}

void GroupListModel::refresh()
{
    const QList<int> fresh = counts();
    // Counts of hidden groups are kept as well, because countOf answers for them too.
    m_counts = fresh;
    const int before = count();
    // The order is fixed, so old and new rows are two ordered subsets of one table: walk it once,
    // removing, inserting and updating rows in place.
    int row = 0;
    for (int g = 0; g < fresh.size(); ++g) {
        const bool shown = fresh[g] > 0 || groups()[g].key == u"__fav__";
        // At each step row is the first old row not yet handled. With groups 0 and 2 shown and
        // group 1 gaining channels, group 0 stays at row 0, group 1 is inserted at row 1, and
        // group 2 is then met at row 2.
        const bool wasShown = row < m_rows.size() && m_rows[row].group == g;
        if (wasShown && !shown) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            // The row number is not advanced here: the next old row has just moved into this
            // place.
            endRemoveRows();
        } else if (!wasShown && shown) {
            beginInsertRows({}, row, row);
            m_rows.insert(row, Row{g, fresh[g]});
            endInsertRows();
            ++row;
        } else if (wasShown) {
            // An unchanged count sends no signal, so a refresh that alters nothing leaves views
            // alone.
            if (m_rows[row].count != fresh[g]) {
                m_rows[row].count = fresh[g];
                emit dataChanged(index(row), index(row), {CountRole});
            }
            ++row;
        }
    }
    if (count() != before)
        emit countChanged();
}

int GroupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GroupListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    const Group &g = groups().at(r.group);
    switch (role) {
    case KeyRole:
        return g.key;
    case Qt::DisplayRole:
    case LabelRole:
        return g.label;
    case IconRole:
        return g.icon;
    case CountRole:
        return r.count;
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupListModel::roleNames() const
{
    return {{KeyRole, "key"}, {LabelRole, "label"}, {IconRole, "icon"}, {CountRole, "count"}};
}

int GroupListModel::rowOf(const QString &key) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (groups()[m_rows[i].group].key == key)
            return i;
    return -1;
}

int GroupListModel::countOf(const QString &key) const
{
    const QList<Group> &table = groups();
    // The counts are empty until the first refresh, hence the second bound; until then the answer
    // is 0, as for an unknown key.
    for (int g = 0; g < table.size() && g < m_counts.size(); ++g)
        if (table[g].key == key)
            return m_counts.at(g);
    return 0;
}

} // namespace vesko
