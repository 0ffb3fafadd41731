#include "state/app_state.h"

#include "core/async.h"

namespace vesko {

QFuture<void> AppState::renewBulletin()
{
    return async::on(api().bulletin(), this).then([this](const std::optional<ServiceBulletin> &fresh) {
        if (fresh)
            takeBulletin(*fresh);
    });
}

void AppState::takeBulletin(ServiceBulletin bulletin)
{
    // The service repeats a message in every bulletin until it retires it: a message the user
    // has already closed must not come back with the next renewal.
    for (const AdItem &m : bulletin.inbox()) {
        if (m_inboxSeen.contains(m.id))
            continue;
        m_inboxSeen.insert(m.id);
        m_inbox.append(m);
    }
    m_update = bulletin.update();
    m_bulletin = std::move(bulletin);
    announce(&AppState::bulletinChanged);
}

void AppState::dismissInbox(qint64 id)
{
    if (m_inbox.removeIf([id](const AdItem &m) { return m.id == id; }) > 0)
        announce(&AppState::bulletinChanged);
}

} // namespace vesko
