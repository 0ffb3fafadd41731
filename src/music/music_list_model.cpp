/*
 * Answers QML views from a list of entries, while the favourite and current marks live apart from
 * it, as a key set and a single key that data() compares on each read. Replacing the entries
 * therefore keeps both marks, and they apply to the new rows at once. Changing a mark touches no
 * entry and signals just the rows that hold an affected key.
 */
#include "music/music_list_model.h"

#include "core/i18n.h"

namespace vesko {

MusicListModel::MusicListModel(QObject *parent) : QAbstractListModel(parent) {}

int MusicListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant MusicListModel::data(const QModelIndex &index, int role) const
{
    // The at() below needs a row in range, so a stale or foreign index ends here with an empty
    // QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MusicItem &it = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return it.title;
    case SubRole:
        return it.sub.isEmpty() ? QString() : i18n::tr(it.sub);
    case KeyRole:
        return it.key;
    case IsStationRole:
        return it.isStation();
    case LogoRole:
        return it.logo();
    case FavoriteRole:
        return m_favorites.contains(it.key);
    case CurrentRole:
        // Without the empty test, an item with no key would count as current while nothing is.
        return !m_currentKey.isEmpty() && it.key == m_currentKey;
    default:
        return {};
    }
}

QHash<int, QByteArray> MusicListModel::roleNames() const
{
    return {{TitleRole, "title"}, {SubRole, "sub"},           {KeyRole, "key"},        {IsStationRole, "isStation"},
            {LogoRole, "logo"},   {FavoriteRole, "favorite"}, {CurrentRole, "current"}};
}

MusicItem MusicListModel::item(int row) const
{
    // A row of -1, as rowOf() returns for an unknown key, gives the none item.
    return row >= 0 && row < m_items.size() ? m_items.at(row) : MusicItem();
}

int MusicListModel::rowOf(const QString &key) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).key == key)
            return i;
    }
    return -1;
}

void MusicListModel::setItems(const QList<MusicItem> &items)
{
    if (items == m_items)
        return;
    // Compared before the assignment below, which would make both sizes equal.
    const bool countChanges = items.size() != m_items.size();
    beginResetModel();
    m_items = items;
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void MusicListModel::changedRows(const QString &key, const QList<int> &roles)
{
    if (key.isEmpty())
        return;
    // A song and a station never share a key, but the favourites tab may list an entry once
    // per source; every row with the key changes.
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).key == key)
            emit dataChanged(index(i), index(i), roles);
    }
}

void MusicListModel::setFavorites(const QSet<QString> &keys)
{
    if (keys == m_favorites)
        return;
    // The new set is stored before any signal, because views call data() again in response. Going
    // from {a, b} to {b, c} signals a and c, but not b.
    const QSet<QString> before = m_favorites;
    m_favorites = keys;
    for (const QString &k : before - keys)
        changedRows(k, {FavoriteRole});
    for (const QString &k : keys - before)
        changedRows(k, {FavoriteRole});
}

void MusicListModel::setCurrentKey(const QString &key)
{
    if (key == m_currentKey)
        return;
    const QString before = m_currentKey;
    m_currentKey = key;
    changedRows(before, {CurrentRole});
    changedRows(key, {CurrentRole});
}

} // namespace vesko
