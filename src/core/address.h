#pragma once

#include <QLoggingCategory>
#include <QStringView>

// The one rule for addresses that arrive from outside (downloaded playlists, radio lists, the
// radio directory): the media engine opens far more than network streams — local files, edit
// lists, filter graphs that can write files — so such an address reaches it only when its scheme
// names a network protocol.
namespace vesko {

Q_DECLARE_LOGGING_CATEGORY(lcAddress)

// Whether `address` starts with one of http, https, rtmp, rtmps, rtsp, rtp, udp, mms, mmsh, srt
// (any letter case) followed by "://". Nothing is trimmed: with anything in front of the scheme
// the engine reads the whole text as a file path.
bool isNetworkAddress(QStringView address);

// Logs (category "vesko.address", info) how many addresses of `list` were dropped by the rule.
void reportRefused(QStringView list, qsizetype count);

} // namespace vesko
