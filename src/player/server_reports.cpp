/*
 * Translates the player's playback reports into the media server's own kinds and passes them on,
 * dropping a report when the state is gone or holds no server.
 */
#include "player/server_reports.h"

#include "core/jellyfin.h"
#include "state/app_state.h"

namespace vesko {

bool ServerReports::configured() const
{
    return m_state && m_state->jellyfin();
}

void ServerReports::report(const PlaybackReport &r)
{
    const auto server = m_state ? m_state->jellyfin() : nullptr;
    if (!server)
        return;
    // A kind other than Start and Progress goes out as Stop.
    const ReportKind kind = r.kind == PlaybackReport::Kind::Start      ? ReportKind::Start
                            : r.kind == PlaybackReport::Kind::Progress ? ReportKind::Progress
                                                                       : ReportKind::Stop;
    server->report(kind, r.itemId, r.mediaSourceId, r.playId, r.playMethod, double(r.positionSecs), r.paused);
}

} // namespace vesko
