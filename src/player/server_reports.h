#pragma once

#include <QPointer>

#include "player/playback_reports.h"
#include "vesko/app_export.h"

namespace vesko {

class AppState;

// Playback reports to the media server the state holds at the moment of each report, so a
// login or logout during playback takes effect at once.
class VESKO_APP_EXPORT ServerReports : public PlaybackReports
{
public:
    explicit ServerReports(AppState *state) : m_state(state) {}

    bool configured() const override;
    void report(const PlaybackReport &report) override;

private:
    QPointer<AppState> m_state;
};

} // namespace vesko
