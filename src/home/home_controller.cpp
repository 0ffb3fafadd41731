/*
 * Runs the home screen's start-up and its queue of pop-ups. start() fills in missing dependencies,
 * connects to the state and arranges a first onApp(); from then on each state change calls onApp()
 * again. Once the state is ready, onApp() schedules resume() a single time, then shows one inbox
 * message or update offer, with m_busy keeping a second dialog from opening. Closing a message
 * runs onApp() again, so the inbox empties before an update is offered. back() works apart from
 * this and guards its exit question with m_asking.
 */
#include "home/home_controller.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

#include "core/async.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "shell/dialogs.h"
#include "shell/navigator.h"
#include "shell/route.h"
#include "shell/shell.h"
#include "state/app_state.h"

Q_LOGGING_CATEGORY(lcHome, "vesko.home", QtWarningMsg)

using namespace Qt::StringLiterals;

namespace vesko {

namespace {
const QString kInboxView = u"qrc:/qt/qml/Vesko/Home/qml/InboxDialog.qml"_s;
const QString kTickerListView = u"qrc:/qt/qml/Vesko/Home/qml/TickerListDialog.qml"_s;
} // namespace

const QString HomeController::kUpdateView = u"qrc:/qt/qml/Vesko/Home/qml/UpdateDialog.qml"_s;

HomeController::HomeController(QObject *parent) : QObject(parent) {}

HomeController::HomeController(AppState *state, Shell *shell, Deps deps, QObject *parent)
    : QObject(parent), m_state(state), m_shell(shell), m_deps(std::move(deps))
{
    // The wiring is complete here, so work starts at once. An object made by QML waits for
    // componentComplete(), when its properties have been set.
    start();
}

HomeController::~HomeController() = default;

void HomeController::setState(AppState *state)
{
    m_state = state;
    emit wiringChanged();
    // A home screen rebuilt by the reload hook meets a state that is ready already and will not
    // say so again.
    emit readyChanged();
}

void HomeController::setShell(Shell *shell)
{
    m_shell = shell;
    emit wiringChanged();
}

void HomeController::setDialogs(Dialogs *dialogs)
{
    m_dialogs = dialogs;
    emit wiringChanged();
}

void HomeController::setPage(QQuickItem *page)
{
    m_page = page;
    emit wiringChanged();
}

void HomeController::setCurrentPage(Route *page)
{
    m_currentPage = page;
    emit wiringChanged();
}

void HomeController::componentComplete()
{
    start();
}

void HomeController::start()
{
    // A second run would connect the same signals twice, and each state change would then call
    // onApp() twice.
    if (m_started)
        return;
    m_started = true;
    // Only empty entries are filled, so supplied ones survive. Without dialogs the exit question
    // counts as answered "no" and the program keeps running.
    if (!m_deps.confirm)
        m_deps.confirm = [this](const QString &q) { return m_dialogs ? m_dialogs->confirm(q) : async::ready(false); };
    if (!m_deps.exit)
        m_deps.exit = [](int code) { QCoreApplication::exit(code); };
    if (!m_deps.showInbox)
        m_deps.showInbox = [this] { return showFirstInbox(); };
    if (!m_deps.showUpdate)
        m_deps.showUpdate = [this] { return showUpdateDialog(); };
    if (m_state) {
        connect(m_state, &AppState::changed, this, &HomeController::onApp);
        connect(m_state, &AppState::readyChanged, this, &HomeController::readyChanged);
        // needIntro shares the readyChanged signal with ready, so a change of the terms has to
        // raise it too.
        connect(m_state, &AppState::termsChanged, this, &HomeController::readyChanged);
    }
    if (m_shell) {
        m_shell->setTickerListHook([this] { showTickerList(); });
    }
    // Once after the first frame, as if the state had just notified.
    QTimer::singleShot(0, this, &HomeController::onApp);
}

bool HomeController::ready() const
{
    return m_state && m_state->ready();
}

bool HomeController::needIntro() const
{
    return m_state && m_state->needIntro();
}

void HomeController::setSection(int section)
{
    // Out-of-range values land on the nearest section: 7 becomes Settings (3) and -1 becomes Tv
    // (0).
    section = std::clamp(section, int(Tv), int(Settings));
    if (section == m_section)
        return;
    m_section = section;
    emit sectionChanged();
}

void HomeController::back()
{
    // The page shown first: it may have something of its own to close (an open folder, a filter).
    if (m_currentPage && m_currentPage->back())
        return;
    if (m_section != Tv) {
        setSection(Tv);
        return;
    }
    // One question at a time: a second Back while it is open is the dialog's own Back.
    if (m_asking)
        return;
    // Set before asking, so that the answer, however soon it comes, finds the flag to clear.
    m_asking = true;
    async::on(m_deps.confirm(u"Выйти из программы?"_s), this).then([this](bool yes) {
        m_asking = false;
        if (yes)
            m_deps.exit(0);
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
    // With no page or no navigator known, nothing can be shown to cover the home page, so it
    // counts as the top one.
    if (!m_page)
        return true;
    Navigator *nav = m_shell ? m_shell->navigator() : nullptr;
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
            // The handler has to disconnect itself, but its handle exists only after connect()
            // returns; the shared pointer lets the lambda see the value assigned later.
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(
                w, &QQuickWindow::frameSwapped, this,
                [this, once] {
                    disconnect(*once);
                    resume();
                },
                Qt::QueuedConnection);
            // Requests a frame, since an idle window might not draw one and the handler would keep
            // waiting.
            w->update();
        } else {
            QTimer::singleShot(0, this, &HomeController::resume);
        }
    }
    // The introduction holds back messages and updates, but not the scheduling of resume() above.
    if (m_busy || needIntro())
        return;
    if (!m_state->inbox().isEmpty()) {
        setBusy(true);
        // Two waiting messages give two dialogs in turn: closing the first calls onApp(), which
        // finds the second. This ends only because closing a message removes it from the inbox.
        async::on(m_deps.showInbox(), this).then([this] {
            setBusy(false);
            onApp();
        });
        return;
    }
    const auto &update = m_state->update();
    // An ordinary offer is shown only until it is marked as offered; a mandatory one returns on
    // later state changes. onApp() is not called when this dialog closes, as it would reopen a
    // mandatory offer immediately.
    if (update && (!m_state->updateOffered() || update->force)) {
        setBusy(true);
        // m_busy is already set, so if this setter notifies, the nested onApp() stops early.
        m_state->setUpdateOffered(true);
        async::on(m_deps.showUpdate(), this).then([this] { setBusy(false); });
    }
}

QFuture<void> HomeController::showFirstInbox()
{
    if (!m_state || !m_dialogs || m_state->inbox().isEmpty())
        return async::ready();
    const AdItem message = m_state->inbox().first();
    async::Completer<void> closed;
    const QPointer<AppState> state = m_state;
    // However the dialog goes (a button, Back, a rebuilt interface), the message is done with.
    auto dismiss = [state, closed, id = message.id] {
        // The message goes before the future finishes, because the continuation in onApp() looks
        // at the inbox again and must not find the same one. The id was copied when the dialog
        // opened, so a list that changes meanwhile does not matter.
        if (state)
            state->dismissInbox(id);
        closed.finish();
    };
    async::whenDone(
        m_dialogs->show(kInboxView,
                        {{u"message"_s, message.text}, {u"url"_s, message.url}, {u"linkText"_s, message.linkText}}),
        this, dismiss);
    return closed.future();
}

QFuture<void> HomeController::showUpdateDialog()
{
    if (!m_dialogs)
        return async::ready();
    async::Completer<void> closed;
    async::whenDone(m_dialogs->show(kUpdateView), this, [closed] { closed.finish(); });
    return closed.future();
}

void HomeController::showTickerList()
{
    if (!m_state || !m_dialogs)
        return;
    QVariantList items;
    for (const TickerEntry &entry : m_state->tickerItems()) {
        // Entries without a link have nothing to open and are left out; if none remain, a toast
        // replaces the dialog.
        if (!entry.link.isEmpty())
            items << QVariantMap{{u"text"_s, entry.text}, {u"link"_s, entry.link}, {u"ad"_s, entry.ad}};
    }
    if (items.isEmpty()) {
        m_dialogs->toast(u"Новости загружаются…"_s);
        return;
    }
    m_dialogs->show(kTickerListView, {{u"items"_s, items}});
}

void HomeController::resume()
{
    if (m_resumed || !m_state)
        return;
    // Leaving here, or below when another page is on top, keeps m_resumed false, so a later call
    // may still succeed.
    if (!m_state->store().getBool(keys::resumeTv))
        return;
    if (!isTopPage())
        return;
    // Set before the channel is looked up: a last channel that is no longer in the list also uses
    // up the attempt.
    m_resumed = true;
    const QString last = m_state->store().getText(keys::lastChannel);
    if (!m_state->byName().contains(last))
        return;
    // Which list and position to open on is the TV page's business.
    emit resumeRequested(last);
}

} // namespace vesko
