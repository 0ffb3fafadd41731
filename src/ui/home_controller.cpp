#include "ui/home_controller.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "app_state.h"
#include "core/store.h"
#include "ui/common.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

namespace {

QFuture<void> finished()
{
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

} // namespace

HomeController::HomeController(QObject *parent) : HomeController(vesko::AppState::instance(), {}, parent) {}

HomeController::HomeController(vesko::AppState *state, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(state), m_hooks(std::move(hooks))
{
    if (!m_hooks.confirm)
        m_hooks.confirm = [](const QString &q) { return Dialogs::instance()->confirm(q); };
    if (!m_hooks.exit)
        m_hooks.exit = [](int code) { QCoreApplication::exit(code); };
    // The inbox and update dialogs arrive with the announcements feature; until then nothing is
    // ever queued, and these complete at once.
    if (!m_hooks.showInbox)
        m_hooks.showInbox = [] { return finished(); };
    if (!m_hooks.showUpdate)
        m_hooks.showUpdate = [] { return finished(); };
    if (m_state) {
        connect(m_state, &vesko::AppState::changed, this, &HomeController::onApp);
        connect(m_state, &vesko::AppState::changed, this, &HomeController::stateChanged);
    }
    vesko::ui::tickerListHook() = [] {
        // The news list dialog arrives with the news feature.
    };
    // Once after the first frame, as if the state had just notified.
    QTimer::singleShot(0, this, &HomeController::onApp);
}

HomeController::~HomeController() = default;

bool HomeController::ready() const { return m_state && m_state->ready(); }

bool HomeController::needIntro() const
{
    // The intro and terms arrive with their own feature; until then no intro is ever needed.
    return false;
}

void HomeController::setSection(int section)
{
    section = std::clamp(section, int(Tv), int(Settings));
    if (section == m_section)
        return;
    m_section = section;
    emit sectionChanged();
}

void HomeController::setPageBack(int section, std::function<bool()> handler)
{
    if (section == Movies)
        m_moviesBack = std::move(handler);
    else if (section == Music)
        m_musicBack = std::move(handler);
}

void HomeController::setPageBack(int section, const QJSValue &handler)
{
    if (!handler.isCallable()) {
        setPageBack(section, std::function<bool()>());
        return;
    }
    setPageBack(section, std::function<bool()>([handler]() mutable { return handler.call().toBool(); }));
}

void HomeController::back()
{
    if (m_section == Movies && m_moviesBack && m_moviesBack())
        return;
    if (m_section == Music && m_musicBack && m_musicBack())
        return;
    if (m_section != Tv) {
        setSection(Tv);
        return;
    }
    // One question at a time: a second Back while it is open is the dialog's own Back.
    if (m_asking)
        return;
    m_asking = true;
    m_hooks.confirm(QStringLiteral("Выйти из программы?")).then(this, [this](bool yes) {
        m_asking = false;
        if (yes)
            m_hooks.exit(0);
    });
}

void HomeController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

bool HomeController::isTopPage() const
{
    if (!m_page)
        return true;
    Navigator *nav = Navigator::root();
    return !nav || nav->isTop(m_page);
}

void HomeController::onApp()
{
    if (!m_state || !m_state->ready())
        return;
    if (!m_resumeScheduled) {
        m_resumeScheduled = true;
        // After the next frame, so the main view exists when the player opens over it.
        QQuickWindow *w = m_page ? m_page->window() : nullptr;
        if (w) {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(w, &QQuickWindow::frameSwapped, this, [this, once] {
                disconnect(*once);
                resume();
            }, Qt::QueuedConnection);
            w->update();
        } else {
            QTimer::singleShot(0, this, &HomeController::resume);
        }
    }
    if (m_busy || needIntro())
        return;
    if (!m_state->inbox().isEmpty()) {
        setBusy(true);
        m_hooks.showInbox().then(this, [this] {
            setBusy(false);
            onApp();
        });
        return;
    }
    const auto &update = m_state->update();
    if (update && (!m_state->updateOffered() || update->force)) {
        setBusy(true);
        m_state->setUpdateOffered(true);
        m_hooks.showUpdate().then(this, [this] { setBusy(false); });
    }
}

void HomeController::resume()
{
    if (m_resumed || !m_state)
        return;
    if (!m_state->store().getBool(QStringLiteral("resume_tv")))
        return;
    if (!isTopPage())
        return;
    m_resumed = true;
    const QString last = m_state->store().getText(QStringLiteral("last_channel"));
    if (!m_state->byName().contains(last))
        return;
    // Opening the player on the channel's group belongs to the TV page.
    if (m_hooks.resume)
        m_hooks.resume(last);
}
