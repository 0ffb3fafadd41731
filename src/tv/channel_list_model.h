#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "core/channels/channel.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

using namespace Qt::StringLiterals;

// The channels of one group, in the group's order, for the channel grid. It follows its slices of
// the state with row signals: a reset only when the list is replaced (or the group changes),
// one row's `dataChanged` when a channel turns dead or its favourite mark flips, and the rows
// whose programme on air changed when a guide arrives or the clock moves on (of the rows a view
// has read: the others are worked out when first read).
class VESKO_APP_EXPORT ChannelListModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY stateChanged REQUIRED)
    // A group key: "__fav__", "__recent__", "__all__" or a group name.
    Q_PROPERTY(QString groupKey READ groupKey WRITE setGroupKey NOTIFY groupKeyChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        LogoRole,
        GroupRole,
        CountryRole,
        FavoriteRole,
        DeadRole,
        NowRole, // title of the programme on air, "" when the guide has none
    };
    Q_ENUM(Role)

    explicit ChannelListModel(QObject *parent = nullptr);
    ChannelListModel(AppState *state, const QString &groupKey, QObject *parent = nullptr);
    ~ChannelListModel() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    QString groupKey() const { return m_groupKey; }
    void setGroupKey(const QString &key);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The channel of a row (rows from 0 to count - 1).
    const Channel &channelAt(int row) const { return m_rows.at(row); }
    const QList<Channel> &channels() const { return m_rows; }
    // The first row of the channel of that name, or -1.
    Q_INVOKABLE int rowOf(const QString &name) const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void stateChanged();
    void groupKeyChanged();
    void countChanged();

private:
    void connectState();
    void reset();
    // A channel turned dead or alive again: its rows.
    void onDead(const QString &name);
    void onFavorites();
    void onRecent();
    void refreshNow();
    QString nowTitle(const Channel &channel, qint64 now) const;
    QList<int> rowsOf(const QString &name) const;
    // dataChanged for each run of neighbouring rows in `rows` (sorted).
    void announceRows(const QList<int> &rows, const QList<int> &roles);

    // The programme on air of a row, worked out when a view first asks for it: a group of 20,000
    // channels shows a few dozen of them at a time.
    const QString &nowOf(int row) const;
    // Builds the name index on first use.
    void indexNames() const;

    QPointer<AppState> m_state;
    QString m_groupKey = u"__all__"_s;
    bool m_complete = true;
    QList<Channel> m_rows;
    mutable QList<QString> m_now;
    mutable QList<bool> m_nowKnown;
    // The row of each name; a name shown twice (a playlist may repeat one) is looked up by a scan.
    mutable QHash<QString, int> m_rowOfName;
    mutable bool m_namesIndexed = false;
    mutable bool m_namesRepeat = false;
    QSet<QString> m_favorites;
};

} // namespace vesko
