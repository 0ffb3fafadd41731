#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace vesko {

// The media server's identifiers of one playback, for its start, progress and stop reports.
struct ServerPlayback {
    QString itemId;
    QString playMethod; // "Transcode" or "DirectStream"
    QString mediaSourceId;
    QString playId; // what the server receives as "PlaySessionId"

    bool operator==(const ServerPlayback &) const = default;
};

// One playable video: a film or an episode from the media server, or a local file.
struct Vod {
    QString url; // a stream address or a local file path
    QString title;
    QString key;  // resume key in "progress": "jf:" + item id or "file:" + path; "" stores nothing
    QString info; // secondary line; "" for local files
    std::optional<ServerPlayback> server;

    bool operator==(const Vod &) const = default;
};

} // namespace vesko

// Handed to the player page through QML as one opaque value.
Q_DECLARE_METATYPE(QList<vesko::Vod>)
