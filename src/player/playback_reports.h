#pragma once

#include <QString>

#include "vesko/app_export.h"

namespace vesko {

// One playback report to the media server.
struct PlaybackReport {
    enum class Kind { Start, Progress, Stop };
    Kind kind = Kind::Start;
    QString itemId;
    QString mediaSourceId;
    QString playId;
    QString playMethod;
    qint64 positionSecs = 0;
    bool paused = false;

    bool operator==(const PlaybackReport &) const = default;
};

// Where the player sends its reports. Fire-and-forget: a failed report never reaches the player.
// The default is a server that is not configured, so nothing is sent.
class VESKO_APP_EXPORT PlaybackReports
{
public:
    virtual ~PlaybackReports() = default;
    // Reports are made only while a media-server client is configured.
    virtual bool configured() const { return false; }
    virtual void report(const PlaybackReport &) {}
};

} // namespace vesko
