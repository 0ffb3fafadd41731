#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "core/epg.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

struct ProgrammeRow {
    Prog prog;
    bool onAir = false; // start ≤ now < stop

    bool operator==(const ProgrammeRow &) const = default;
};

// The rows of the programme dialog: at most 20, from the first programme that has not ended (one
// without a stop time never counts as such), or from the start of the list when every programme
// has ended. The first row is the one that takes the focus.
VESKO_APP_EXPORT QList<ProgrammeRow> programmeRows(const QList<Prog> &programmes, qint64 now);

// The programme of one channel for the dialog, following the guide while the dialog is open (a
// download that finishes fills it in).
class VESKO_APP_EXPORT ProgrammeList : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(QString channelName READ channelName WRITE setChannelName NOTIFY wiringChanged)
    // Each row: time ("HH:mm"), title, desc, onAir.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The text in place of the rows when there are none, already translated; "" otherwise.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY rowsChanged)
public:
    explicit ProgrammeList(QObject *parent = nullptr);
    ProgrammeList(AppState *state, const QString &channelName, QObject *parent = nullptr);

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    QString channelName() const { return m_channelName; }
    void setChannelName(const QString &name);
    QVariantList rows() const { return m_rows; }
    QString emptyText() const { return m_emptyText; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wiringChanged();
    void rowsChanged();

private:
    void rebuild();

    QPointer<AppState> m_state;
    QString m_channelName;
    bool m_complete = true;
    QVariantList m_rows;
    QString m_emptyText;
};

} // namespace vesko
