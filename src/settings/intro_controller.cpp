/*
 * Supplies the texts of the intro and terms pages from the state and records the user's consent.
 * The getters read the state on each call and return empty values without one, while start()
 * connects the signal that makes QML read them again. finish() accepts the terms, applies the
 * playlist choice and then tells the page that it is done.
 */
#include "settings/intro_controller.h"

#include "core/settings_keys.h"
#include "core/store.h"
#include "core/vesko_api.h"

using namespace Qt::StringLiterals;

namespace vesko {

void showTerms(Dialogs *dialogs)
{
    if (dialogs)
        dialogs->show(u"qrc:/qt/qml/Vesko/Settings/qml/TermsPage.qml"_s);
}

IntroController::IntroController(QObject *parent) : QObject(parent) {}

IntroController::IntroController(AppState *state, Dialogs *dialogs, QObject *parent)
    : QObject(parent), m_state(state), m_dialogs(dialogs)
{
    start();
}

void IntroController::setState(AppState *state)
{
    // Stored for start(), which makes the connection once the component is complete.
    m_state = state;
    emit wiringChanged();
}

void IntroController::setDialogs(Dialogs *dialogs)
{
    m_dialogs = dialogs;
    emit wiringChanged();
}

void IntroController::componentComplete()
{
    start();
}

void IntroController::start()
{
    // Without a state m_started stays false, so a later call can still connect.
    if (m_started || !m_state)
        return;
    m_started = true;
    connect(m_state, &AppState::termsChanged, this, &IntroController::textsChanged);
    // Bindings evaluated before this point are read again.
    emit textsChanged();
}

bool IntroController::reask() const
{
    return m_state && m_state->store().getBool(keys::introOk);
}

QString IntroController::introTitle() const
{
    if (!m_state)
        return {};
    // introOk already set in the store means an earlier consent, so the title announces updated
    // terms.
    return reask() ? u"Оновлено умови використання"_s : m_state->terms().introTitle();
}

QStringList IntroController::introParas() const
{
    return m_state ? Terms::paras(m_state->terms().introText()) : QStringList();
}

QString IntroController::termsTitle() const
{
    return m_state ? m_state->terms().title() : QString();
}

QStringList IntroController::termsParas() const
{
    return m_state ? Terms::paras(m_state->terms().text()) : QStringList();
}

QString IntroController::termsUrl() const
{
    return m_state ? m_state->terms().url() : QString();
}

void IntroController::finish(Playlist playlist)
{
    if (!m_state)
        return;
    // Both changes reach the state before finished() lets the page react.
    m_state->acceptTerms();
    if (playlist == Playlist::WithTest)
        m_state->setTest(true);
    emit finished();
}

void IntroController::refresh()
{
    if (m_state)
        m_state->refreshTerms();
}

} // namespace vesko
