#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

// The group column of the TV page: favourites, recent, the nine groups and all channels, in that
// fixed order, each with its channel count. A row shows only while its group has channels, except
// favourites, which always shows. Changes come as row insertions, removals and count updates.
class VESKO_APP_EXPORT GroupListModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY stateChanged REQUIRED)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        LabelRole, // Russian; the view translates it
        IconRole,
        CountRole,
    };
    Q_ENUM(Role)

    struct Group {
        QString key;
        QString label;
        QString icon;
    };
    // Every group the column can show, in display order.
    static const QList<Group> &groups();

    explicit GroupListModel(QObject *parent = nullptr);
    explicit GroupListModel(AppState *state, QObject *parent = nullptr);
    ~GroupListModel() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of a group key, or -1 when it is not shown.
    Q_INVOKABLE int rowOf(const QString &key) const;
    // The channel count of a group key, shown or not.
    Q_INVOKABLE int countOf(const QString &key) const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void stateChanged();
    void countChanged();

private:
    struct Row {
        int group; // index into groups()
        int count;
    };
    void connectState();
    void refresh();
    QList<int> counts() const;

    QPointer<AppState> m_state;
    bool m_complete = true;
    QList<Row> m_rows;
    QList<int> m_counts; // per group of the table, as of the last refresh
};

} // namespace vesko
