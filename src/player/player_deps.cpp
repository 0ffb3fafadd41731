/*
 * Assembles the working set of dependencies for the player page, from engine and timer factories
 * to the full screen switch, together with the engine's buffer and network settings.
 */
#include "player/player_deps.h"

#include <QTimer>

#include "platform/window_manager.h"

using namespace Qt::StringLiterals;

namespace vesko::player {

Deps defaultDeps()
{
    // nowSecs is left empty, which selects the state's clock.
    Deps d;
    d.makePlayer = []() -> std::unique_ptr<media::Player> {
        return std::make_unique<media::MpvPlayer>(engineConfig());
    };
    d.makeTimer = [] { return makeQtTimer(); };
    d.setFullScreen = [](bool on) { platform::setFullScreen(on); };
    d.reports = std::make_shared<PlaybackReports>();
    return d;
}

media::PlayerConfig engineConfig()
{
    media::PlayerConfig c;
    // 48 × 1024 × 1024 = 50331648 bytes.
    c.bufferBytes = 50331648;
    c.video = true;
    return c;
}

QList<std::pair<QString, QString>> engineProperties()
{
    return {{u"network-timeout"_s, u"15"_s}, {u"demuxer-readahead-secs"_s, u"20"_s}};
}

} // namespace vesko::player
