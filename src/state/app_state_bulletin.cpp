#include "state/app_state.h"

#include <QSet>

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
    QSet<qint64> known;
    for (const AdItem &m : std::as_const(m_inbox))
        known.insert(m.id);
    for (const AdItem &m : bulletin.inbox()) {
        if (known.contains(m.id))
            continue;
        known.insert(m.id);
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
