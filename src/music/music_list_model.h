#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "music/music_engine.h"
#include "vesko/app_export.h"

namespace vesko {

// The entries of one music list (songs, stations, or both for the favourites) as rows. The list
// is replaced as a whole (a reset); a favourite toggled or another current item changes only the
// rows concerned.
class VESKO_APP_EXPORT MusicListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the music page's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SubRole, // translated: station groups are Russian words
        KeyRole,
        IsStationRole,
        LogoRole,
        FavoriteRole,
        CurrentRole, // the engine's current item
    };
    Q_ENUM(Role)

    explicit MusicListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const QList<MusicItem> &items() const { return m_items; }
    Q_INVOKABLE vesko::MusicItem item(int row) const;
    // The row of a key, -1 when no row has it.
    Q_INVOKABLE int rowOf(const QString &key) const;

    void setItems(const QList<MusicItem> &items);
    void setFavorites(const QSet<QString> &keys);
    void setCurrentKey(const QString &key);
    QString currentKey() const { return m_currentKey; }

signals:
    void countChanged();

private:
    void changedRows(const QString &key, const QList<int> &roles);

    QList<MusicItem> m_items;
    QSet<QString> m_favorites;
    QString m_currentKey;
};

} // namespace vesko
