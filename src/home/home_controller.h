#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "shell/dialogs.h"
#include "shell/route.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

#include <QQuickItem>

namespace vesko {

// The home screen's logic: the current section, Back (the current section page first, then TV,
// then the exit question), the start-up reopening of the last channel, and the one-at-a-time
// showing of inbox messages and update offers.
class VESKO_APP_EXPORT HomeController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::Shell *shell READ shell WRITE setShell NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::Dialogs *dialogs READ dialogs WRITE setDialogs NOTIFY wiringChanged REQUIRED)
    // The home page itself, and the section page now shown (asked first on Back).
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY wiringChanged)
    Q_PROPERTY(vesko::Route *currentPage READ currentPage WRITE setCurrentPage NOTIFY wiringChanged)
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool needIntro READ needIntro NOTIFY readyChanged)
public:
    enum Section { Tv = 0, Movies = 1, Music = 2, Settings = 3 };
    Q_ENUM(Section)

    // What the controller asks of the rest of the program; tests replace any of these.
    struct Deps {
        std::function<QFuture<bool>(const QString &question)> confirm;
        std::function<void(int exitCode)> exit;
        std::function<QFuture<void>()> showInbox; // shows inbox().first(); closing removes it
        std::function<QFuture<void>()> showUpdate;
    };

    // The update dialog; it shows the state's current offer and needs no properties.
    static const QString kUpdateView;

    // For QML: the wiring comes through the required properties.
    explicit HomeController(QObject *parent = nullptr);
    HomeController(AppState *state, Shell *shell, Deps deps, QObject *parent = nullptr);
    ~HomeController() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    Shell *shell() const { return m_shell; }
    void setShell(Shell *shell);
    Dialogs *dialogs() const { return m_dialogs; }
    void setDialogs(Dialogs *dialogs);
    QQuickItem *page() const { return m_page; }
    void setPage(QQuickItem *page);
    Route *currentPage() const { return m_currentPage; }
    void setCurrentPage(Route *page);

    int section() const { return m_section; }
    void setSection(int section);
    bool busy() const { return m_busy; }
    bool ready() const;
    bool needIntro() const;
    bool resumed() const { return m_resumed; }
    bool resumeScheduled() const { return m_resumeScheduled; }

    Q_INVOKABLE void back();
    Q_INVOKABLE void onApp();
    Q_INVOKABLE void resume();
    // The news ticker's list of linked items; a toast while there are none yet.
    void showTickerList();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wiringChanged();
    void sectionChanged();
    void busyChanged();
    void readyChanged();
    // Time to reopen the last channel, which exists; the TV page opens it on its group's list.
    void resumeRequested(const QString &channel);

private:
    void start();
    void setBusy(bool busy);
    QFuture<void> showFirstInbox();
    QFuture<void> showUpdateDialog();
    bool isTopPage() const;

    QPointer<AppState> m_state;
    QPointer<Shell> m_shell;
    QPointer<Dialogs> m_dialogs;
    Deps m_deps;
    QPointer<QQuickItem> m_page;
    QPointer<Route> m_currentPage;
    int m_section = Tv;
    bool m_started = false;
    bool m_busy = false;
    bool m_resumed = false;
    bool m_resumeScheduled = false;
    bool m_asking = false;
};

} // namespace vesko
