/*
 * Collects internet radio stations from playlist addresses and from a public directory, and turns
 * both into one list of Station values. fetchRadio starts a FetchJob, which walks its sources one
 * by one; a directory source goes through radioBrowser and its MirrorQuery, any other is
 * downloaded as text and given to parseRadioPlaylist. Decoding and parsing run on worker threads
 * from copies, while job state is touched only on the calling thread, so that thread needs a
 * running event loop. Once the sources are used up, dedupeStations removes repeats and sets each
 * group through genreOf. Both job objects are created with new and delete themselves after
 * finishing their promise.
 */
#include "core/radio.h"

#include <QCoreApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

#include "core/address.h"
#include "core/async.h"
#include "core/ecma_regex.h"
#include "core/local_media.h"
#include "core/net.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

QString textOf(const Json &j, const char *key)
{
    auto it = j.find(key);
    return it == j.end() ? QString() : jsonText(*it);
}

// Present and neither null nor "" (an empty address is no address).
std::optional<QString> givenText(const Json &j, const char *key)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    QString v = jsonText(*it);
    if (v.isEmpty())
        return std::nullopt;
    return v;
}

// "_" to spaces, runs of white space to one space, trimmed.
QString tidyName(const QString &s)
{
    return local_media::clean(s);
}

} // namespace

Json Station::toJson() const
{
    return Json{{"name", toStd(name)}, {"url", toStd(url)}, {"logo", toStd(logo)},
                {"tags", toStd(tags)}, {"cc", toStd(cc)},   {"group", toStd(group)}};
}

Station Station::fromJson(const Json &j)
{
    Station s;
    if (!j.is_object())
        return s;
    s.name = textOf(j, "name");
    s.url = textOf(j, "url");
    s.logo = textOf(j, "logo");
    s.tags = textOf(j, "tags");
    s.cc = textOf(j, "cc");
    // Assigned only when the key exists: an unconditional textOf would overwrite the member's
    // default group with an empty string.
    if (j.contains("group"))
        s.group = textOf(j, "group");
    return s;
}

namespace radio {

Directory &directory()
{
    // Shared and changeable. MirrorQuery reads the mirror list anew at each attempt and
    // directoryGet reads the limits at each request, so a change takes effect from the next
    // request. Nothing locks it.
    static Directory d;
    return d;
}

QByteArray userAgent()
{
    QByteArray version = QCoreApplication::applicationVersion().toUtf8();
    if (version.isEmpty())
        version = "0.1";
    return "VeskoTV/" + version;
}

namespace {

struct Genre {
    QString name;
    QStringList fragments;
};

// Order is part of the result, since genreOf takes the first genre with a matching fragment. Tags
// "pop,classic rock" land in "Классика", because "classic" is tested before "rock" and "pop".
// Fragments must be lower case, as they are compared with lowered text.
const QList<Genre> &genreTable()
{
    static const QList<Genre> t{
        {u"Новости и разговор"_s,
         {u"news"_s, u"talk"_s, u"новост"_s, u"новини"_s, u"інформ"_s, u"информ"_s, u"speech"_s, u"politic"_s}},
        {u"Ретро и шансон"_s,
         {u"retro"_s, u"oldies"_s, u"ретро"_s, u"80s"_s, u"90s"_s, u"70s"_s, u"60s"_s, u"шансон"_s, u"chanson"_s,
          u"ностальг"_s}},
        {u"Классика"_s,
         {u"classic"_s, u"класич"_s, u"классич"_s, u"orchestra"_s, u"opera"_s, u"symphon"_s, u"baroque"_s}},
        {u"Народная"_s, {u"folk"_s, u"народ"_s, u"етно"_s, u"этно"_s, u"ethno"_s}},
        {u"Джаз и блюз"_s, {u"jazz"_s, u"blues"_s, u"джаз"_s, u"soul"_s, u"lounge"_s, u"swing"_s}},
        {u"Рок"_s, {u"rock"_s, u"рок"_s, u"metal"_s, u"punk"_s, u"alternative"_s}},
        {u"Танцевальная"_s,
         {u"dance"_s, u"electronic"_s, u"house"_s, u"techno"_s, u"trance"_s, u"edm"_s, u"disco"_s, u"club"_s}},
        {u"Детское"_s, {u"kids"_s, u"child"_s, u"дит"_s, u"детск"_s}},
        {u"Духовное"_s,
         {u"relig"_s, u"christ"_s, u"gospel"_s, u"church"_s, u"духов"_s, u"правосл"_s, u"worship"_s, u"церк"_s}},
        {u"Поп-музыка"_s,
         {u"pop"_s, u"поп"_s, u"hits"_s, u"хіт"_s, u"хит"_s, u"top 40"_s, u"top40"_s, u"estrada"_s, u"естрад"_s,
          u"эстрад"_s}},
    };
    return t;
}

// Must stay equal to the default of Station::group, or stations that never went through
// dedupeStations would carry a group that genres() does not list.
const QString kOther = u"Разное"_s;

// One GET of the directory with the program's own User-Agent; fails on any network error,
// HTTP error status, silence longer than `stall` or a body above the common size limit.
QFuture<QByteArray> directoryGet(const QString &url)
{
    async::Completer<QByteArray> answer;

    const Directory &dir = directory();
    // Each request has its own manager, which is the parent of the reply; the reply in turn owns
    // the deadline timer. Deleting the manager at the end therefore releases all three.
    auto *nam = new QNetworkAccessManager;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    req.setRawHeader("Accept", "application/json");
    // This limit counts silence only and starts again whenever data moves. A mirror sending a few
    // bytes every 10 s never trips the default 15 s stall, so the separate deadline below ends the
    // request at 30 s.
    req.setTransferTimeout(int(dir.stall.count()));
    QNetworkReply *reply = nam->get(req);

    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // abort() makes the reply emit finished with an error, so time-outs and oversized bodies leave
    // through the same handler as every other outcome.
    QObject::connect(deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
    deadline->start(dir.timeout);

    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > net::kMaxBody)
            reply->abort();
    });
    // The one place where the answer is settled. A response such as 404 is reported as "HTTP 404",
    // while a failure before any status arrived has status 0 and uses Qt's error text. The body
    // size is checked again here, on the complete data.
    QObject::connect(reply, &QNetworkReply::finished, nam, [answer, reply, nam, url] {
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        if (reply->error() != QNetworkReply::NoError) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QString why = status > 0 ? u"HTTP %1"_s.arg(status) : reply->errorString();
            answer.fail(std::make_exception_ptr(net::NetError(why + u": "_s + url)));
        } else if (body.size() > net::kMaxBody) {
            answer.fail(std::make_exception_ptr(net::NetError(u"too large: "_s + url)));
        } else {
            answer.finish(body);
        }
        // Deferred because this runs inside a signal of the reply, which the manager owns;
        // deleting at once would destroy the sender during its own emission.
        nam->deleteLater();
    });
    return answer.future();
}

// One directory query. It lives on the thread that asked and gets every step back there; the
// answers are decoded on workers, from copies.
class MirrorQuery : public QObject
{
public:
    explicit MirrorQuery(QString code) : m_code(std::move(code)) {}

    // Call once, on an object made with new: the query ends with deleteLater(). The future is
    // taken before the first attempt, because that attempt may already finish the promise when the
    // mirror list is empty.
    QFuture<QList<Station>> start()
    {
        m_promise.start();
        QFuture<QList<Station>> f = m_promise.future();
        tryMirror(0, nullptr);
        return f;
    }

private:
    // Tries the mirrors from `index` on; `last` carries the failure of the previous one.
    void tryMirror(int index, std::exception_ptr last)
    {
        const QStringList mirrors = directory().mirrors;
        // With four mirrors, index 4 ends the query. Only the last mirror's failure is passed on;
        // `last` is null only if the list was empty from the start, and then a NetError of its own
        // is made.
        if (index >= mirrors.size()) {
            m_promise.setException(last ? last : std::make_exception_ptr(net::NetError(u"no directory mirror"_s)));
            m_promise.finish();
            deleteLater();
            return;
        }
        // The code is percent-encoded so that a character such as "&" in it stays part of the
        // value and cannot begin another query parameter.
        const QString url = mirrors[index] + u"/json/stations/search?countrycode="_s
                            + QString::fromLatin1(QUrl::toPercentEncoding(m_code))
                            + u"&hidebroken=true&order=votes&reverse=true&limit=400"_s;
        // The continuation returns a future of its own, which unwrap() flattens. An exception from
        // the parser or from stationsFromDirectory travels along it, so a mirror that answers with
        // something other than the expected JSON counts as failed. An empty array is a success and
        // ends the search.
        auto reading = directoryGet(url)
                           .then([code = m_code](const QByteArray &body) {
                               return QtConcurrent::run([body, code] {
                                   return stationsFromDirectory(
                                       Json::parse(body.constData(), body.constData() + body.size()), code);
                               });
                           })
                           .unwrap();
        async::on(reading, this)
            .then([this, index](QFuture<QList<Station>> f) {
                QList<Station> stations;
                try {
                    // result() rethrows a failure from the download or the worker. The retry is
                    // started inside the catch block, where current_exception() still refers to
                    // it.
                    stations = f.result();
                } catch (...) {
                    tryMirror(index + 1, std::current_exception());
                    return;
                }
                m_promise.addResult(std::move(stations));
                m_promise.finish();
                deleteLater();
            })
            .onCanceled(
                [this, index] { tryMirror(index + 1, std::make_exception_ptr(net::NetError(u"cancelled"_s))); });
    }

    QString m_code;
    QPromise<QList<Station>> m_promise;
};

// One fetchRadio call, on the thread that asked: sources are fetched one after another, the
// downloaded lists are parsed (and at the end de-duplicated) on workers from copies, and the
// stations come back here.
class FetchJob : public QObject
{
public:
    explicit FetchJob(QStringList sources) : m_sources(std::move(sources)) {}

    QFuture<FetchResult> start()
    {
        m_promise.start();
        QFuture<FetchResult> f = m_promise.future();
        next();
        return f;
    }

private:
    // Starts at most one source and returns; its completion handler calls next() again. The loop
    // itself only skips blank entries. When no source is left, control falls through to the
    // de-duplication.
    void next()
    {
        while (m_index < m_sources.size()) {
            const QString src = m_sources[m_index++].trimmed();
            if (src.isEmpty())
                continue;
            QFuture<QList<Station>> part;
            if (src.startsWith(u"radio-browser:")) {
                // The prefix is 14 characters long, so "radio-browser:PL" gives "PL" and a bare
                // "radio-browser:" falls back to "UA".
                QString code = src.mid(14);
                if (code.isEmpty())
                    code = u"UA"_s;
                part = radioBrowser(code);
            } else {
                // The source address is also passed as the base, so relative entries in the
                // playlist resolve against the place it was downloaded from.
                part =
                    net::getText(src)
                        .then([src](const QString &text) { return QtConcurrent::run(parseRadioPlaylist, text, src); })
                        .unwrap();
            }
            async::on(part, this)
                .then([this, src](QFuture<QList<Station>> f) {
                    try {
                        // result() throws before anything is appended, so a failed source adds no
                        // stations, only its trimmed text to m_failed.
                        m_stations += f.result();
                    } catch (...) {
                        m_failed << src;
                    }
                    next();
                })
                .onCanceled([this, src] {
                    m_failed << src;
                    next();
                });
            return;
        }
        // De-duplicating a large list costs more than parsing it; it runs on a worker as well.
        async::on(QtConcurrent::run(dedupeStations, std::exchange(m_stations, {})), this)
            .then([this](const QList<Station> &kept) {
                m_promise.addResult(FetchResult{kept, m_failed});
                m_promise.finish();
                deleteLater();
            });
    }

    QStringList m_sources;
    // Index of the next source to start, not of the one in progress: next() advances it before the
    // request begins.
    qsizetype m_index = 0;
    // Stations in source order. Since dedupeStations keeps the first of several repeats, earlier
    // sources win over later ones.
    QList<Station> m_stations;
    QStringList m_failed;
    QPromise<FetchResult> m_promise;
};

} // namespace

const QStringList &genres()
{
    static const QStringList names = [] {
        QStringList n;
        for (const Genre &g : genreTable())
            n << g.name;
        n << kOther;
        return n;
    }();
    return names;
}

QString genreOf(const QString &tags, const QString &name)
{
    // Fragments match anywhere, also inside longer words: "child" is found in "children".
    const QString text = (tags + u' ' + name).toLower();
    for (const Genre &g : genreTable()) {
        for (const QString &f : g.fragments) {
            if (text.contains(f))
                return g.name;
        }
    }
    return kOther;
}

// Keeps the first of each set of repeats, in input order. A dropped station registers neither of
// its keys: if B is dropped for sharing A's name, a later C with B's address but a new name is
// still kept.
QList<Station> dedupeStations(const QList<Station> &list)
{
    static const QRegularExpression nonWord = ecma::compile(u"[^\\p{L}\\p{N}]+", ecma::Flag::Unicode);
    QSet<QString> seen;
    QList<Station> out;
    for (const Station &s : list) {
        QString addr = s.url;
        while (addr.endsWith(u'/'))
            addr.chop(1);
        addr = addr.toLower();
        // Only letters and digits remain, so "Radio ROKS!" and "radio-roks" both become
        // "radioroks". A name made of symbols alone gives an empty key, which is ignored;
        // otherwise all such stations would count as repeats of each other.
        const QString nameKey = ecma::replaceAll(s.name.toLower(), nonWord, {});
        if (seen.contains(addr) || (!nameKey.isEmpty() && seen.contains(nameKey)))
            continue;
        seen.insert(addr);
        if (!nameKey.isEmpty())
            seen.insert(nameKey);
        Station kept = s;
        // Replaces whatever group the station had. The address is stored as given; the trimmed,
        // lowered form serves only as a key.
        kept.group = genreOf(s.tags, s.name);
        out << std::move(kept);
    }
    return out;
}

namespace {

// The last path segment without its extension, decoded for display; the whole address when that
// leaves nothing. The segment is cut from the encoded path, so an escaped "/" stays in the name.
QString nameFromAddress(const QString &address)
{
    // Removes the last extension only: the path "/live/Radio%20One.mp3" gives "Radio One", and
    // "a.b.mp3" gives "a.b". A path ending in "/" has an empty last segment, so the whole address
    // becomes the name.
    static const QRegularExpression ext = ecma::compile(u"\\.[^.]+$");
    const QString path = QUrl(address).path(QUrl::FullyEncoded);
    const QString segment = path.section(u'/', -1);
    const QString name = ecma::replaceAll(QUrl::fromPercentEncoding(segment.toUtf8()), ext, {});
    return name.isEmpty() ? address : name;
}

} // namespace

QList<Station> parseRadioPlaylist(const QString &text, const QString &base)
{
    // "\r\n" comes first so that a Windows line end is one break and not two.
    static const QRegularExpression lineBreak = ecma::compile(u"\\r\\n|\\r|\\n");
    static const QRegularExpression plsLine =
        ecma::compile(u"^\\s*(File|Title)(\\d+)\\s*=\\s*(.+)", ecma::Flag::IgnoreCase);
    static const QRegularExpression attr = ecma::compile(u"([\\w-]+)=\"([^\"]*)\"");

    const QStringList lines = text.split(lineBreak);
    const QString where = base.isEmpty() ? u"radio list"_s : u"radio list "_s + base;
    QList<Station> out;

    // The PLS header is looked for in the first 200 characters only; text without it there is read
    // as M3U.
    if (text.left(200).toLower().contains(u"[playlist]")) {
        // QHash keeps no order, so the entry numbers are listed separately as their File lines
        // appear. Titles are joined by number afterwards and may stand before or after their File
        // line.
        QStringList order;
        QHash<QString, QString> files;
        QHash<QString, QString> titles;
        for (const QString &line : lines) {
            const auto m = plsLine.match(line);
            if (!m.hasMatch())
                continue;
            const QString num = m.captured(2);
            const QString value = m.captured(3).trimmed();
            if (m.capturedView(1).compare(u"file", Qt::CaseInsensitive) == 0) {
                // A repeated number keeps its first position but takes the later address.
                if (!files.contains(num))
                    order << num;
                files.insert(num, value);
            } else {
                titles.insert(num, value);
            }
        }
        qsizetype refused = 0;
        for (const QString &num : order) {
            Station s;
            s.url = files.value(num);
            if (!isNetworkAddress(s.url)) {
                ++refused;
                continue;
            }
            s.name = titles.value(num, s.url);
            out << s;
        }
        reportRefused(where, refused);
        return out;
    }

    const QUrl baseUrl(base);
    // These carry the details of an #EXTINF line to the next address line, across loop passes.
    QString name, logo, group;
    qsizetype refused = 0;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u"#EXTINF")) {
            QHash<QString, QString> attrs;
            for (auto it = attr.globalMatch(line); it.hasNext();) {
                const auto m = it.next();
                attrs.insert(m.captured(1), m.captured(2));
            }
            const qsizetype quote = line.lastIndexOf(u'"');
            // The search starts at the last quote so that commas inside attributes are passed
            // over: in `#EXTINF:-1 group-title="Jazz, Blues",Radio One` the name is "Radio One".
            // Without quotes the first comma counts, and later ones stay in the name.
            const qsizetype comma = line.indexOf(u',', quote < 0 ? 0 : quote);
            name = comma < 0 ? QString() : tidyName(line.mid(comma + 1));
            logo = attrs.value(u"tvg-logo"_s);
            group = attrs.value(u"group-title"_s);
            continue;
        }
        // Blank lines and other "#" lines leave the pending details alone, so a directive between
        // #EXTINF and its address does not lose the name.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Kept encoded: the engine refuses a decoded space before it sends any request, and a
        // station must keep one address (one favourite, one de-duplication key) whichever list
        // it came from.
        QString address = line;
        if (!base.isEmpty()) {
            // An absolute line keeps its own host, and a relative one is completed from the base.
            // If the result is invalid, the raw line goes on to the check below.
            const QUrl resolved = baseUrl.resolved(QUrl(line));
            if (resolved.isValid())
                address = resolved.toString(QUrl::FullyEncoded);
        }
        if (!isNetworkAddress(address)) {
            ++refused;
        } else {
            if (name.isEmpty())
                name = nameFromAddress(address);
            // The fourth field is `tags`, so the playlist's group title is stored there, where
            // genreOf later reads it; `group` keeps its default.
            out << Station{name, address, logo, group, {}};
        }
        // Cleared after refused entries too, or their name and logo would pass to the next address
        // that has no #EXTINF of its own.
        name.clear();
        logo.clear();
        group.clear();
    }
    reportRefused(where, refused);
    return out;
}

QList<Station> stationsFromDirectory(const Json &answer, const QString &code)
{
    if (!answer.is_array())
        throw net::NetError(u"directory answer is not a list"_s);
    QList<Station> out;
    // One element of the wrong kind fails the whole answer, which sends MirrorQuery to the next
    // mirror.
    for (const Json &o : answer) {
        if (!o.is_object())
            throw net::NetError(u"directory answer holds a non-object"_s);
    }
    qsizetype refused = 0;
    for (const Json &o : answer) {
        // "url" is used when "url_resolved" is missing, null or empty.
        const QString address = givenText(o, "url_resolved").value_or(givenText(o, "url").value_or(QString()));
        if (!isNetworkAddress(address)) {
            // Adds 1 only for an address that was present but refused; an entry with no address at
            // all is skipped uncounted.
            refused += !address.isEmpty();
            continue;
        }
        if (!address.startsWith(u"http"))
            continue;
        Station s;
        s.name = tidyName(textOf(o, "name"));
        s.url = address;
        s.logo = textOf(o, "favicon");
        s.tags = textOf(o, "tags");
        auto cc = o.find("countrycode");
        // A missing or null country falls back to the code that was asked for.
        s.cc = cc == o.end() || cc->is_null() ? code : jsonText(*cc);
        out << s;
    }
    reportRefused(u"radio directory "_s + code, refused);
    return out;
}

QFuture<QList<Station>> radioBrowser(const QString &code)
{
    // The query owns itself. Its stations come back neither de-duplicated nor grouped; FetchJob
    // does both after joining all sources.
    return (new MirrorQuery(code))->start();
}

QFuture<FetchResult> fetchRadio(const QStringList &sources)
{
    return (new FetchJob(sources))->start();
}

} // namespace radio
} // namespace vesko
