#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "core/channels/channel.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

// The player's channel list for the panel: the page's own list (taken once when the page opened),
// with each row's dead mark, favourite mark and programme on air following the state's slices as
// row signals. The list itself never changes, so there is no reset after construction.
class VESKO_APP_EXPORT ChannelPanelModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerController")
    Q_PROPERTY(int count READ count CONSTANT)
public:
    enum Role {
        NumberRole = Qt::UserRole + 1, // 1-based
        NameRole,
        LogoRole,
        NowRole, // title of the programme on air, "" when the guide has none
        DeadRole,
        FavoriteRole,
    };
    Q_ENUM(Role)

    ChannelPanelModel(AppState *state, QList<Channel> channels, QObject *parent = nullptr);
    ~ChannelPanelModel() override;

    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Channel> &channels() const { return m_rows; }

private:
    void refreshDead();
    void refreshFavorites();
    void refreshNow();
    // dataChanged for each run of neighbouring rows in `rows` (ascending).
    void announceRows(const QList<int> &rows, int role);

    QPointer<AppState> m_state;
    QList<Channel> m_rows;
    QList<bool> m_dead;
    QList<bool> m_fav;
    QList<QString> m_now;
};

} // namespace vesko
