#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

#include "core/channels/channel.h"

class QIODevice;

// Extended M3U playlists into channels, and the name rules every television module shares.
// Pure text processing: no state between calls, safe on any thread.
namespace vesko {

// The nine known groups in table order; the order decides ties.
const QStringList &knownGroups();

// Channels in order of their first entry. Entries of one channel (same cleaned name, same group)
// merge into one channel whose further addresses are fallbacks. `blockedNames` holds lower-case
// names, `blockedUrls` exact address lines. Entries whose address is not a network address
// (isNetworkAddress) are dropped and counted in the log. Tags and country are left for the
// catalogue.
QList<Channel> parseM3u(const QString &text, const QSet<QString> &blockedNames = {},
                        const QSet<QString> &blockedUrls = {});
// Same, with the name given to untitled entries supplied by the caller: the translated word is
// looked up on the interface thread, so the parse itself can run on a worker.
QList<Channel> parseM3u(const QString &text, const QSet<QString> &blockedNames, const QSet<QString> &blockedUrls,
                        const QString &untitledName);

// Same, reading UTF-8 from `source` to its end a piece at a time, so that neither the bytes nor
// the text of the whole list are held at once; nothing when reading fails.
std::optional<QList<Channel>> parseM3uFile(QIODevice &source, const QSet<QString> &blockedNames,
                                           const QSet<QString> &blockedUrls, const QString &untitledName);

// The attributes name="value" of an entry line, in order (duplicates included).
QList<std::pair<QStringView, QStringView>> m3uAttributes(QStringView line);

QString cleanName(const QString &raw);
// Matching form of a name: no region suffix, bracketed parts, time shift or quality words.
QString baseName(const QString &name);
// Compact matching key: lower case, Latin and Cyrillic letters and digits only. Can be "" (a name
// such as "HD" has no base); callers never enter or look up an empty key.
QString nameKey(const QString &name);
// nameKey of a name whose baseName is already at hand.
QString nameKeyOfBase(const QString &base);
QString normalizeGroup(const QString &groupTitle, const QString &rawName);

// Time-shift pattern shared with the catalogue and the guide.
const QRegularExpression &timeshiftPattern();
// Whether the time-shift pattern matches somewhere in `name` (the same answer, without a regex).
bool hasTimeshift(QStringView name);

} // namespace vesko
