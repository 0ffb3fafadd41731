#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

#include "core/json.h"

namespace vesko {

using namespace Qt::StringLiterals;

// One radio station. Everything is fixed when it is made except `group`, which de-duplication
// fills in from the tags and the name.
struct Station {
    QString name;
    QString url;
    QString logo;
    QString tags;
    QString cc;
    QString group = u"Разное"_s;

    Json toJson() const;
    // Missing keys read as "" ("Разное" for the group); never throws on an object.
    static Station fromJson(const Json &j);

    bool operator==(const Station &) const = default;
};

namespace radio {

// The public station directory: mirrors tried in order, each as scheme and host. Tests point it
// at fake mirrors on loopback and shorten the time-out.
struct Directory {
    QStringList mirrors{u"https://de1.api.radio-browser.info"_s, u"https://fi1.api.radio-browser.info"_s,
                        u"https://de2.api.radio-browser.info"_s, u"https://nl1.api.radio-browser.info"_s};
    // Whole-request limit and the longest silence tolerated from one mirror.
    std::chrono::milliseconds timeout{30'000};
    std::chrono::milliseconds stall{15'000};
};
Directory &directory();

// The directory asks its clients to name themselves; the browser identity of the other
// requests would hide who is calling.
QByteArray userAgent();

struct FetchResult {
    QList<Station> stations;
    QStringList failed;
};

// Loads every source in order ("radio-browser:" + country code, or a playlist address); a source
// that fails is listed in `failed` and the others go on. Never fails itself. Downloaded lists are
// parsed and the stations de-duplicated on worker threads; every other step, and the end of the
// future, happen on the calling thread, which must run an event loop.
QFuture<FetchResult> fetchRadio(const QStringList &sources);

// PLS or M3U text. M3U addresses are resolved against `base` when it is given and kept
// percent-encoded; PLS addresses are kept as written. Entries whose address is not a network
// address (isNetworkAddress) are dropped and counted in the log.
QList<Station> parseRadioPlaylist(const QString &text, const QString &base = {});

// Drops repeats by address and by name (one set of keys for both) and assigns the groups.
QList<Station> dedupeStations(const QList<Station> &list);

QString genreOf(const QString &tags, const QString &name);

// The group names in their order, then "Разное".
const QStringList &genres();

// The directory's stations of one country, most voted first; fails when no mirror answers.
QFuture<QList<Station>> radioBrowser(const QString &code);

// The stations of one directory answer (already decoded): those with an http or https address,
// as the directory wrote it. Throws when the answer is not an array of objects.
QList<Station> stationsFromDirectory(const Json &answer, const QString &code);

} // namespace radio
} // namespace vesko
