#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "core/timer.h"
#include "platform/media_player.h"
#include "player/playback_reports.h"
#include "vesko/app_export.h"

namespace vesko::player {

// What the player page draws from its surroundings. Empty members take the defaults.
struct Deps {
    std::function<std::unique_ptr<media::Player>()> makePlayer;
    std::function<std::unique_ptr<Timer>()> makeTimer;
    // Current time in Unix seconds, for the guide; the state's clock when empty.
    std::function<qint64()> nowSecs;
    // Window full screen; tests keep their hands off the window.
    std::function<void(bool on)> setFullScreen;
    std::shared_ptr<PlaybackReports> reports;
    std::chrono::milliseconds infoTime{6000};
    std::chrono::milliseconds toastTime{3000};
    std::chrono::milliseconds startWatchdog{20000};
    std::chrono::milliseconds progressPeriod{10000};
    std::chrono::milliseconds resumeStep{250};
    int resumeSteps = 40;
};

// MpvPlayer with the engine configuration, QTimers, the platform's full screen and no media
// server.
VESKO_APP_EXPORT Deps defaultDeps();
// The engine configuration: a 48 MiB demuxer buffer, with video.
VESKO_APP_EXPORT media::PlayerConfig engineConfig();
// Set on every new player, in this order, before anything is opened.
VESKO_APP_EXPORT QList<std::pair<QString, QString>> engineProperties();

} // namespace vesko::player
