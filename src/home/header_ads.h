#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

#include "core/timer.h"
#include "shell/dialogs.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

// The announcement bar under the home screen's header: which of the bulletin's "header"
// announcements is shown. A timer moves on to the next one every period, except while the bar has
// the focus or is hidden.
class VESKO_APP_EXPORT HeaderAdsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY itemChanged)
    Q_PROPERTY(vesko::Dialogs *dialogs READ dialogs WRITE setDialogs NOTIFY dialogsChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(int count READ count NOTIFY itemChanged)
    // The shown announcement (all "" when there is none).
    Q_PROPERTY(int index READ index NOTIFY itemChanged)
    Q_PROPERTY(QString text READ text NOTIFY itemChanged)
    Q_PROPERTY(QString linkText READ linkText NOTIFY itemChanged)
    Q_PROPERTY(QString url READ url NOTIFY itemChanged)
public:
    struct Deps {
        std::chrono::milliseconds period{12'000};
        // QTimers when empty.
        std::function<std::unique_ptr<Timer>()> makeTimer;
    };

    explicit HeaderAdsModel(QObject *parent = nullptr);
    HeaderAdsModel(AppState *state, Dialogs *dialogs, Deps deps, QObject *parent = nullptr);
    ~HeaderAdsModel() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    Dialogs *dialogs() const { return m_dialogs; }
    void setDialogs(Dialogs *dialogs);
    bool focused() const { return m_focused; }
    void setFocused(bool focused);
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    int count() const;
    int index() const;
    QString text() const { return current().text; }
    QString linkText() const { return current().linkText; }
    QString url() const { return current().url; }

    // Opens the link dialog for the shown announcement; one without an address has nothing to open.
    Q_INVOKABLE void activate();

signals:
    void itemChanged();
    void dialogsChanged();
    void focusedChanged();
    void shownChanged();

private:
    AdItem current() const;
    void advance();

    QPointer<AppState> m_state;
    QPointer<Dialogs> m_dialogs;
    QMetaObject::Connection m_bulletinConnection;
    Deps m_deps;
    std::unique_ptr<Timer> m_timer;
    int m_counter = 0;
    bool m_focused = false;
    bool m_shown = true;
};

} // namespace vesko
