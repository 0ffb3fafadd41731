#pragma once

#include <QFuture>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQuickItem;

namespace vesko {
class AppState;
struct AdItem;
} // namespace vesko

// The home screen's logic: the current section, Back (section pages first, then TV, then the
// exit question), the start-up reopening of the last channel, and the one-at-a-time showing of
// inbox messages and update offers.
class HomeController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool needIntro READ needIntro NOTIFY stateChanged)
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage)
public:
    enum Section { Tv = 0, Movies = 1, Music = 2, Settings = 3 };
    Q_ENUM(Section)

    // What the controller asks of the rest of the program; tests replace any of these.
    struct Hooks {
        std::function<QFuture<bool>(const QString &question)> confirm;
        std::function<void(int exitCode)> exit;
        std::function<QFuture<void>()> showInbox;   // shows inbox().first(); closing removes it
        std::function<QFuture<void>()> showUpdate;
        std::function<void(const QString &channel)> resume; // opens the player on the last channel
    };

    explicit HomeController(QObject *parent = nullptr);
    HomeController(vesko::AppState *state, Hooks hooks, QObject *parent = nullptr);
    ~HomeController() override;

    int section() const { return m_section; }
    void setSection(int section);
    bool busy() const { return m_busy; }
    bool ready() const;
    bool needIntro() const;
    QQuickItem *page() const { return m_page; }
    void setPage(QQuickItem *page) { m_page = page; }
    bool resumed() const { return m_resumed; }
    bool resumeScheduled() const { return m_resumeScheduled; }

    // A section page's own Back; returns true when it handled the request.
    void setPageBack(int section, std::function<bool()> handler);
    Q_INVOKABLE void setPageBack(int section, const QJSValue &handler);

    Q_INVOKABLE void back();
    Q_INVOKABLE void onApp();
    Q_INVOKABLE void resume();

signals:
    void sectionChanged();
    void busyChanged();
    void stateChanged();

private:
    void setBusy(bool busy);
    bool isTopPage() const;

    QPointer<vesko::AppState> m_state;
    Hooks m_hooks;
    QPointer<QQuickItem> m_page;
    int m_section = Tv;
    bool m_busy = false;
    bool m_resumed = false;
    bool m_resumeScheduled = false;
    bool m_asking = false;
    std::function<bool()> m_moviesBack;
    std::function<bool()> m_musicBack;
};
