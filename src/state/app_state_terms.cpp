/*
 * Serves the terms from memory, filled from the stored copy on first use and replaced by fetched
 * ones, and compares the accepted version in the store with the one those terms ask for to decide
 * on the intro.
 */
#include "state/app_state.h"

#include "core/async.h"
#include "core/settings_keys.h"
#include "core/store.h"

namespace vesko {

const Terms &AppState::terms()
{
    if (!m_terms)
        m_terms = Terms{m_store->getMap(keys::termsCache)};
    return *m_terms;
}

QFuture<void> AppState::refreshTerms()
{
    return async::on(api().terms(), this).then([this](const std::optional<Terms> &fresh) {
        if (!fresh)
            return;
        m_terms = *fresh;
        m_store->set(keys::termsCache, fresh->data);
        announce(&AppState::termsChanged);
    });
}

bool AppState::needIntro()
{
    // Equality passes: accepted version 3 with reask 3 needs no intro, reask 4 does.
    return !(m_store->getBool(keys::introOk) && m_store->getInt(keys::termsOkVer) >= terms().reask());
}

void AppState::acceptTerms()
{
    m_store->set(keys::introOk, true);
    m_store->set(keys::termsOkVer, terms().ver());
    announce(&AppState::termsChanged);
}

} // namespace vesko
