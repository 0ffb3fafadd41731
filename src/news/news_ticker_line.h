#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "news/ticker_motion.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

// The ticker's line: the entries of the state composed into one line of styled text, and its
// movement. The text is composed again only when the state announces a change that alters the
// entries; the offset moves every frame.
class VESKO_APP_EXPORT NewsTickerLine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QColor textColor MEMBER m_textColor WRITE setTextColor NOTIFY textChanged)
    Q_PROPERTY(QColor accentColor MEMBER m_accentColor WRITE setAccentColor NOTIFY textChanged)
    Q_PROPERTY(QColor separatorColor MEMBER m_separatorColor WRITE setSeparatorColor NOTIFY textChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY textChanged)
    Q_PROPERTY(qreal offset READ offset NOTIFY offsetChanged)
    // The setting "news_on", read again on every announcement of the state.
    Q_PROPERTY(bool newsOn READ newsOn NOTIFY newsOnChanged)
public:
    explicit NewsTickerLine(QObject *parent = nullptr);

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    void setTextColor(const QColor &c);
    void setAccentColor(const QColor &c);
    void setSeparatorColor(const QColor &c);

    QString text() const { return m_text; }
    int entryCount() const { return int(m_entries.size()); }
    qreal offset() const { return m_motion.offset(); }
    bool newsOn() const { return m_newsOn; }

    // What choosing the ticker opens: the home screen installs the news list here when it starts.
    // Process-wide; an empty hook uninstalls.
    using ListHook = std::function<void(QObject *context, AppState *state)>;
    static void setListHook(ListHook hook);
    // Runs the hook for `context` (the ticker); false when none is installed.
    Q_INVOKABLE bool openList(QObject *context);

    // One frame of `elapsed` seconds; the widths as laid out (0 when not yet).
    Q_INVOKABLE void advance(qreal elapsed, qreal lineWidth, qreal stripWidth);

    // The styled line of `entries` (rich text); "" when there are none.
    static QString compose(const QList<TickerEntry> &entries, const QColor &text, const QColor &accent,
                           const QColor &separator);

signals:
    void stateChanged();
    void textChanged();
    void offsetChanged();
    void newsOnChanged();

private:
    void refresh(bool force);

    QPointer<AppState> m_state;
    QMetaObject::Connection m_watch;
    QList<TickerEntry> m_entries;
    QString m_text;
    QColor m_textColor{u"#F2F4F7"};
    QColor m_accentColor{u"#FFC21A"};
    QColor m_separatorColor{u"#9AA3AE"};
    TickerMotion m_motion;
    bool m_newsOn = false;
};

} // namespace vesko
