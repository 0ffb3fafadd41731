/*
 * Talks to a Jellyfin media server over HTTP, and finds such servers on the local network. API
 * calls are built by request and sent by fetch; answers come back as futures, and failures as
 * JfError with codes such as "offline", "auth" or "HTTP 404". The token and user id that login
 * stores live in fields shared through d, so copies held by pending continuations see them too.
 * get holds back while playback reports are still under way, so a list fetched after a report is
 * asked for once the server has dealt with it. discover listens for replies to a broadcast first
 * and tries addresses one by one if none came.
 */
#include "core/jellyfin.h"

#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <cmath>

#include "core/async.h"
#include "core/ecma_regex.h"

using namespace Qt::StringLiterals;

namespace vesko {

// Asked for by browse, latest and resume. stream reads the source id, codec and height from
// MediaSources; without that field it would settle for direct play.
const QString kJfFields = u"Overview,Genres,ProductionYear,RunTimeTicks,MediaSources,UserData,SeriesName,"
                          u"ParentIndexNumber,IndexNumber,DateCreated"_s;

namespace {

// How many times a call's time-out the whole call may last: every phase (connecting, the head,
// each piece of the body) has the time-out of its own, and a body that keeps dripping still ends.
constexpr int kTotalPerTimeout = 4;
// Limit for the bare TCP connect in probeHost, so that a silent address holds up its batch for 400
// ms and not for the system's own connect time-out.
constexpr auto kProbeConnect = 400ms;

// The paths appended to a server address begin with a slash, so one left at its end would be
// doubled.
QString withoutTrailingSlashes(const QString &address)
{
    static const QRegularExpression slashes = ecma::compile(u"/+$");
    return ecma::replaceAll(address, slashes, QString());
}

// An answer of whatever status, errors included; the callers judge the status.
struct RawAnswer {
    int status = 0;
    QByteArray body;
};

// One request on a connection of its own; fails with JfError "offline" when no answer arrives.
// The manager goes with the request, so nothing stays open afterwards.
QFuture<RawAnswer> fetch(const QByteArray &method, const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                         const QByteArray &body, std::chrono::milliseconds timeout)
{
    async::Completer<RawAnswer> done;
    auto *manager = new QNetworkAccessManager;
    // Redirects are followed, but not from https to http.
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Asks the server to close the connection after its answer instead of keeping it for another
    // request.
    request.setRawHeader("Connection", "close");
    QNetworkReply *reply =
        body.isNull() && method == "GET" ? manager->get(request) : manager->sendCustomRequest(request, method, body);

    // A child of the manager, so it goes away with it and cannot fire on a deleted reply. With a
    // time-out of 5 s the whole call is cut off after 20 s.
    auto *total = new QTimer(manager);
    total->setSingleShot(true);
    QObject::connect(total, &QTimer::timeout, reply, &QNetworkReply::abort);
    total->start(timeout * kTotalPerTimeout);

    QObject::connect(reply, &QNetworkReply::finished, manager, [done, reply, manager] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The attribute is missing when no HTTP head arrived at all, for instance on a refused
        // connection.
        const bool answered = status.isValid() && status.toInt() > 0;
        // These errors mean that the body may be cut short, so it must not pass for a whole one;
        // an abort by the total timer shows up here as OperationCanceledError. A complete 404 also
        // sets an error on the reply, but another one, and counts as an answer.
        const bool broken = reply->error() == QNetworkReply::OperationCanceledError
                            || reply->error() == QNetworkReply::TimeoutError
                            || reply->error() == QNetworkReply::RemoteHostClosedError;
        if (answered && !broken) {
            done.finish(RawAnswer{status.toInt(), reply->readAll()});
        } else if (answered && status.toInt() >= 400) {
            // A server that says no and closes early still said no.
            done.finish(RawAnswer{status.toInt(), {}});
        } else {
            done.fail(std::make_exception_ptr(JfError(u"offline"_s)));
        }
        reply->abort();
        // Deleted later and not at once, because the reply that is emitting finished belongs to
        // the manager.
        manager->deleteLater();
    });
    return done.future();
}

// Strict UTF-8: a malformed body is no answer at all.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would wait for the rest.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Gives an empty text for a missing key and also when map is not an object, so callers can ask
// without checking first.
QString text(const Json &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    return it == map.end() ? QString() : jsonText(*it);
}

QString paramText(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? u"true"_s : u"false"_s;
    return jsonText(value);
}

// Keys and values are percent-encoded separately, so an "&" or "=" inside a value cannot split it:
// "Movie,Series" becomes "Movie%2CSeries".
QString query(const QList<QPair<QString, QString>> &items)
{
    QStringList parts;
    for (const auto &[key, value] : items)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return parts.join(u'&');
}

} // namespace

Jellyfin::Jellyfin(const QString &baseUrl, const QString &deviceId, const QString &token, const QString &userId)
    : d(std::make_shared<Fields>(Fields{withoutTrailingSlashes(baseUrl), deviceId, token, userId, false, 0, {}}))
{}

// Built anew for each call, so a token stored by login is used from the next request on. While
// there is no token the pair is left out, as in the first login request.
QString Jellyfin::auth() const
{
    QList<QPair<QString, QString>> pairs{
        {u"Client"_s, u"Dravolen"_s},
        {u"Device"_s, kDeviceName},
        {u"DeviceId"_s, d->deviceId},
        {u"Version"_s, u"5.0"_s},
    };
    if (!d->token.isEmpty())
        pairs.append({u"Token"_s, d->token});
    QStringList parts;
    for (const auto &[key, value] : pairs)
        parts << key + u"=\""_s + value + u'"';
    return u"MediaBrowser "_s + parts.join(u", "_s);
}

// Fails with "offline" for an unusable address, no answer or a body that is not UTF-8, with "auth"
// for 401, and with "HTTP" and the number for other statuses from 400 up. An empty or unparsable
// body of a successful answer becomes an empty object, so calls that need no content still
// succeed.
QFuture<Json> Jellyfin::request(const QByteArray &method, const QString &path, const Json &body, const Json &params,
                                std::chrono::milliseconds timeout) const
{
    QUrl url(d->baseUrl + path);
    if (params.is_object()) {
        QList<QPair<QString, QString>> items;
        // A null parameter is left out of the query; latest relies on this for ParentId.
        for (const auto &[key, value] : params.items()) {
            if (!value.is_null())
                items.append({fromStd(key), paramText(value)});
        }
        // The query is percent-encoded already; StrictMode keeps QUrl from trying to correct it.
        if (!items.isEmpty())
            url.setQuery(query(items), QUrl::StrictMode);
    }
    // Turned down before a connection is made; a mistyped address looks like an unreachable server
    // to the caller.
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s))
        return async::failed<Json>(JfError(u"offline"_s));

    const QByteArray authorization = auth().toUtf8();
    QList<QPair<QByteArray, QByteArray>> headers{
        {"Authorization", authorization},
        {"X-Emby-Authorization", authorization},
        {"Accept", "application/json"},
    };
    if (!d->token.isEmpty())
        headers.append(qMakePair(QByteArray("X-Emby-Token"), d->token.toUtf8()));
    // Stays null for a null body, by which fetch recognises a plain GET.
    QByteArray payload;
    if (!body.is_null()) {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        payload = QByteArray::fromStdString(body.dump());
    }
    return fetch(method, url, headers, payload, timeout).then([](const RawAnswer &answer) {
        if (answer.status == 401)
            throw JfError(u"auth"_s);
        if (answer.status >= 400)
            throw JfError(u"HTTP "_s + QString::number(answer.status));
        const std::optional<QString> decoded = strictUtf8(answer.body);
        if (!decoded)
            throw JfError(u"offline"_s);
        if (decoded->isEmpty())
            return Json::object();
        // The last argument turns exceptions off: a parse error gives a discarded value instead.
        Json json = Json::parse(decoded->toStdString(), nullptr, false);
        return json.is_discarded() ? Json::object() : json;
    });
}

// Tries the paths in order and moves on only after a 404 or 405, the answers of a server that
// lacks that address. Any other failure, such as "auth" or "offline", ends the call, and after the
// last path its own error is passed on.
QFuture<Json> Jellyfin::get(const QStringList &paths, const Json &params) const
{
    if (paths.isEmpty())
        return async::failed<Json>(JfError(u"HTTP 404"_s));
    // A copy for the continuations, which may run after the object that was called is gone.
    const Jellyfin self = *this;
    // Asks again once the reports have landed, since new ones may have been sent in the meantime.
    if (QFuture<void> landed = reportsLanded(); !landed.isFinished())
        return landed.then(QtFuture::Launch::Sync, [self, paths, params] { return self.get(paths, params); }).unwrap();
    const QStringList rest = paths.mid(1);
    return request("GET", paths.first(), nullptr, params)
        .then(QtFuture::Launch::Sync,
              [self, rest, params](QFuture<Json> answer) -> QFuture<Json> {
                  // The continuation takes the future and not the value, so that a failure gets
                  // here too; result() throws it again.
                  try {
                      return async::ready(answer.result());
                  } catch (const JfError &error) {
                      if (!rest.isEmpty() && (error.code() == u"HTTP 404"_s || error.code() == u"HTTP 405"_s))
                          return self.get(rest, params);
                      return async::failed<Json>(error);
                  }
              })
        .unwrap();
}

// Accepts both a bare array and an object with the array under "Items". Entries that are not
// objects are dropped, so callers can look up keys in the rest.
QList<Json> Jellyfin::items(const Json &answer)
{
    const Json *list = &answer;
    if (!answer.is_array()) {
        if (!answer.is_object() || !answer.contains("Items"))
            return {};
        list = &answer["Items"];
    }
    QList<Json> out;
    if (list->is_array()) {
        for (const Json &entry : *list) {
            if (entry.is_object())
                out.append(entry);
        }
    }
    return out;
}

// Stores the token and user id in the shared fields. If the request itself fails, the stored
// values stay as they were; an answer without a token has replaced them by the time "auth" is
// thrown.
QFuture<void> Jellyfin::login(const QString &user, const QString &password)
{
    const Json body = {{"Username", toStd(user)}, {"Pw", toStd(password)}};
    return request("POST", u"/Users/AuthenticateByName"_s, body).then([fields = d](const Json &answer) {
        fields->token = text(answer, "AccessToken");
        fields->userId = answer.is_object() && answer.contains("User") ? text(answer["User"], "Id") : QString();
        if (fields->token.isEmpty())
            throw JfError(u"auth"_s);
    });
}

QFuture<QList<Json>> Jellyfin::views() const
{
    return get({u"/UserViews"_s, u"/Users/"_s + d->userId + u"/Views"_s}, {{"userId", toStd(d->userId)}})
        .then([](const Json &answer) {
            // Views of other kinds, such as "music", are left out; a view without CollectionType
            // is kept.
            static const QStringList kinds{u"movies"_s, u"tvshows"_s, u"homevideos"_s,
                                           u"mixed"_s,  u"boxsets"_s, u"musicvideos"_s};
            QList<Json> out;
            for (const Json &view : items(answer)) {
                if (!view.contains("CollectionType") || kinds.contains(text(view, "CollectionType")))
                    out.append(view);
            }
            return out;
        });
}

// Fetches one page: up to 300 direct children and the total as the server counts it, which may be
// larger than the list. The total is 0 if the answer has none. The three SortOrder entries pair up
// with the SortBy entries by position: folders first, then the newest, then by name.
QFuture<QPair<QList<Json>, int>> Jellyfin::browse(const QString &parentId) const
{
    const Json params = {
        {"userId", toStd(d->userId)},
        {"ParentId", toStd(parentId)},
        {"Recursive", "false"},
        {"SortBy", "IsFolder,DateCreated,SortName"},
        {"SortOrder", "Descending,Descending,Ascending"},
        {"StartIndex", 0},
        {"Limit", 300},
        {"Fields", toStd(kJfFields)},
        {"ImageTypeLimit", 1},
        {"EnableImageTypes", "Primary,Thumb"},
        {"EnableTotalRecordCount", "true"},
    };
    return get({u"/Items"_s, u"/Users/"_s + d->userId + u"/Items"_s}, params).then([](const Json &answer) {
        int total = 0;
        // get<int> throws on a value that is not a number, hence the check.
        if (answer.is_object() && answer.contains("TotalRecordCount") && answer["TotalRecordCount"].is_number())
            total = answer["TotalRecordCount"].get<int>();
        return qMakePair(items(answer), total);
    });
}

// Asks for up to 40 films, series and videos across the libraries, as the null ParentId is not
// sent.
QFuture<QList<Json>> Jellyfin::latest() const
{
    const Json params = {
        {"userId", toStd(d->userId)}, {"Limit", 40},
        {"Fields", toStd(kJfFields)}, {"IncludeItemTypes", "Movie,Series,Video"},
        {"ParentId", nullptr},
    };
    return get({u"/Items/Latest"_s, u"/Users/"_s + d->userId + u"/Items/Latest"_s}, params).then(&Jellyfin::items);
}

// Needs the user id from login, both as a parameter and inside the second path.
QFuture<QList<Json>> Jellyfin::resume() const
{
    const Json params = {
        {"userId", toStd(d->userId)},
        {"Limit", 30},
        {"MediaTypes", "Video"},
        {"Fields", toStd(kJfFields)},
    };
    return get({u"/UserItems/Resume"_s, u"/Users/"_s + d->userId + u"/Items/Resume"_s}, params).then(&Jellyfin::items);
}

// Chooses the picture from the tags in the item, without asking the server. The types in wide
// prefer Thumb, then the first backdrop; the rest, and those without either, use Primary. An item
// without a Primary tag borrows the series' picture if its tag is known. The last address is
// returned even when no tag vouches for a picture, so loading it may fail.
QString Jellyfin::imageUrl(const Json &item) const
{
    QString id = text(item, "Id");
    const Json tags = item.is_object() && item.contains("ImageTags") && item["ImageTags"].is_object()
                          ? item["ImageTags"]
                          : Json::object();
    static const QStringList wide{u"Movie"_s, u"Series"_s, u"BoxSet"_s, u"Season"_s};
    if (wide.contains(text(item, "Type"))) {
        if (tags.contains("Thumb"))
            return d->baseUrl + u"/Items/"_s + id + u"/Images/Thumb?maxWidth=400&quality=80"_s;
        const auto backdrops = item.find("BackdropImageTags");
        if (backdrops != item.end() && backdrops->is_array() && !backdrops->empty())
            return d->baseUrl + u"/Items/"_s + id + u"/Images/Backdrop/0?maxWidth=400&quality=80"_s;
    }
    if (!tags.contains("Primary")) {
        if (item.contains("SeriesId") && item.contains("SeriesPrimaryImageTag"))
            return d->baseUrl + u"/Items/"_s + text(item, "SeriesId") + u"/Images/Primary?maxHeight=300&quality=80"_s;
        if (item.contains("ParentThumbItemId"))
            id = text(item, "ParentThumbItemId");
    }
    return d->baseUrl + u"/Items/"_s + id + u"/Images/Primary?maxHeight=300&quality=80"_s;
}

// Decides between direct play and transcoding from the first media source alone. It makes no
// request; checkedStream adds the test against the server.
StreamChoice Jellyfin::stream(const Json &item) const
{
    Json source = Json::object();
    const auto sources = item.find("MediaSources");
    if (sources != item.end() && sources->is_array() && !sources->empty() && sources->front().is_object())
        source = sources->front();
    // Without a source the item's own id stands in for the source id.
    QString sourceId = text(source, "Id");
    if (sourceId.isEmpty())
        sourceId = text(item, "Id");

    QString codec;
    qint64 height = 0;
    const auto streams = source.find("MediaStreams");
    if (streams != source.end() && streams->is_array()) {
        // The first video stream decides. Codec and height keep "" and 0 when there is none, which
        // leads to direct play.
        for (const Json &s : *streams) {
            if (text(s, "Type") != u"Video"_s)
                continue;
            codec = text(s, "Codec").toLower();
            if (s.contains("Height") && s["Height"].is_number())
                height = s["Height"].get<qint64>();
            break;
        }
    }

    // New for each choice; it goes back to the caller in StreamChoice, so that reports can name
    // the same session.
    const QString playId = newId();
    // Direct: h264 at 1080 lines. Transcoded: hevc at 2160, and av1 at any height. Once hlsMissing
    // is set, everything goes direct.
    if ((codec != u"av1"_s && height <= 1080) || d->hlsMissing)
        return directStream(item, sourceId, playId);
    // Servers from 12.0 on take the token only as "ApiKey"; older ones only as "api_key".
    const QString q = query({
        {u"MediaSourceId"_s, sourceId},
        {u"VideoCodec"_s, u"h264"_s},
        {u"AudioCodec"_s, u"aac,mp3"_s},
        {u"MaxStreamingBitrate"_s, u"4000000"_s},
        {u"MaxHeight"_s, u"720"_s},
        {u"MaxWidth"_s, u"1280"_s},
        {u"TranscodingMaxAudioChannels"_s, u"2"_s},
        {u"SegmentContainer"_s, u"ts"_s},
        {u"PlaySessionId"_s, playId},
        {u"DeviceId"_s, d->deviceId},
        {u"api_key"_s, d->token},
        {u"ApiKey"_s, d->token},
    });
    return {u"Transcode"_s, sourceId, playId, d->baseUrl + u"/Videos/"_s + text(item, "Id") + u"/master.m3u8?"_s + q};
}

// The play id goes into the result but not into the address. The token is part of the address,
// which therefore has to be kept as private as the token itself.
StreamChoice Jellyfin::directStream(const Json &item, const QString &sourceId, const QString &playId) const
{
    const QString q = query({
        {u"static"_s, u"true"_s},
        {u"MediaSourceId"_s, sourceId},
        {u"DeviceId"_s, d->deviceId},
        {u"api_key"_s, d->token},
        {u"ApiKey"_s, d->token},
    });
    return {u"DirectStream"_s, sourceId, playId, d->baseUrl + u"/Videos/"_s + text(item, "Id") + u"/stream?"_s + q};
}

// Fetches the playlist once before it is handed out. A 404 sets hlsMissing in the shared fields,
// so later choices skip transcoding, and this one is switched to direct play under the same play
// id. Any other status leaves the choice as it was.
QFuture<StreamChoice> Jellyfin::checkedStream(const Json &item) const
{
    const StreamChoice choice = stream(item);
    if (choice.playMethod != u"Transcode"_s)
        return async::ready(choice);
    const QUrl url(choice.url);
    QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", auth().toUtf8()}};
    return fetch("GET", url, headers, {}, kTimeout)
        .then([self = *this, item, choice](const RawAnswer &answer) {
            if (answer.status != 404)
                return choice;
            self.d->hlsMissing = true;
            return self.directStream(item, choice.mediaSourceId, choice.playId);
        })
        // Not reachable now: the player will say so itself.
        .onFailed([choice] { return choice; });
}

// Sends a playback report without giving the caller a result; a failed report is dropped silently.
void Jellyfin::report(ReportKind kind, const QString &itemId, const QString &sourceId, const QString &playId,
                      const QString &method, double seconds, bool paused) const
{
    const QString path = kind == ReportKind::Start      ? u"/Sessions/Playing"_s
                         : kind == ReportKind::Progress ? u"/Sessions/Playing/Progress"_s
                                                        : u"/Sessions/Playing/Stopped"_s;
    // Positions are sent in ticks of a ten-millionth of a second, so 1.5 s becomes 15000000;
    // negative times are sent as 0.
    const Json body = {
        {"ItemId", toStd(itemId)},
        {"MediaSourceId", toStd(sourceId)},
        {"PlaySessionId", toStd(playId)},
        {"PositionTicks", static_cast<qint64>(std::llround(std::max(0.0, seconds) * 10000000.0))},
        {"IsPaused", paused},
        {"CanSeek", true},
        {"PlayMethod", toStd(method)},
    };
    // Counted before the request is made: for an unusable address request returns a future that
    // has already failed, and the continuation then counts down at once.
    ++d->reportsOut;
    // Takes the future and not its value, so a failed report counts down as well; otherwise get
    // would wait for ever.
    request("POST", path, body, nullptr, kReportTimeout).then(QtFuture::Launch::Sync, [fields = d](QFuture<Json>) {
        if (--fields->reportsOut > 0)
            return;
        // The list is emptied before the waiters are woken, because a continuation may run right
        // inside finish and add a new waiter.
        for (const async::Completer<void> &waiter : std::exchange(fields->landed, {}))
            waiter.finish();
    });
}

// Ready at once when no report is under way. Otherwise it completes when the count drops to zero,
// so a report sent during the wait prolongs it.
QFuture<void> Jellyfin::reportsLanded() const
{
    if (d->reportsOut == 0)
        return async::ready();
    // A waiter of its own: a future takes one continuation only.
    const async::Completer<void> waiter;
    d->landed.append(waiter);
    return waiter.future();
}

// Tells whether a Jellyfin server answers at the address, and under what name. Any failure, a bad
// address included, gives nullopt and not an exception. It needs no token, so it works before
// login.
QFuture<std::optional<QString>> checkServer(const QString &address, std::chrono::milliseconds timeout)
{
    const QUrl url(withoutTrailingSlashes(address) + u"/System/Info/Public"_s);
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s))
        return async::ready(std::optional<QString>());
    return fetch("GET", url, {}, {}, timeout)
        .then([](const RawAnswer &answer) -> std::optional<QString> {
            if (answer.status != 200)
                return std::nullopt;
            const auto decoded = strictUtf8(answer.body);
            if (!decoded)
                return std::nullopt;
            const Json info = Json::parse(decoded->toStdString(), nullptr, false);
            // Another web server may also answer 200 with JSON, so at least one of these keys has
            // to be there.
            if (!info.is_object() || (!info.contains("Id") && !info.contains("ServerName")))
                return std::nullopt;
            return info.contains("ServerName") ? text(info, "ServerName") : u"Jellyfin"_s;
        })
        .onFailed([] { return std::optional<QString>(); });
}

QStringList localPrefixes()
{
    QStringList out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            const QStringList parts = ip.toString().split(u'.');
            if (parts.size() != 4 || ip.isLoopback())
                continue;
            const QString prefix = parts.mid(0, 3).join(u'.');
            if (!out.contains(prefix))
                out << prefix;
        }
    }
    return out;
}

namespace {

// Tries a bare connection first, so the HTTP check with its longer time-outs runs just for hosts
// that have port 8096 open.
QFuture<std::optional<QString>> probeHost(const QString &host)
{
    async::Completer<bool> open;
    auto *socket = new QTcpSocket;
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    // Called from the socket's own signals and its timer, hence deleteLater; the timer is a child
    // of the socket and goes with it.
    auto end = [open, socket](bool ok) {
        open.finish(ok);
        socket->abort();
        socket->deleteLater();
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [end] { end(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [end] { end(false); });
    QObject::connect(limit, &QTimer::timeout, socket, [end] { end(false); });
    limit->start(kProbeConnect);
    socket->connectToHost(host, 8096);
    return open.future()
        .then([host](bool ok) {
            return ok ? checkServer(u"http://"_s + host + u":8096"_s) : async::ready(std::optional<QString>());
        })
        .unwrap();
}

// State of one search. It is held by shared_ptr, and the methods are passed that pointer as self,
// so that pending probes keep the search alive until the last has ended.
struct Discovery {
    DiscoverOptions options;
    async::Completer<QList<FoundServer>> done;
    QList<FoundServer> found;
    QStringList candidates;
    qsizetype next = 0;

    void scan(const std::shared_ptr<Discovery> &self)
    {
        const QStringList prefixes = options.prefixes ? options.prefixes() : localPrefixes();
        for (const QString &prefix : prefixes) {
            // 0 and 255 are left out as network and broadcast addresses; two prefixes make 508
            // candidates.
            for (int host = 1; host <= 254; ++host)
                candidates << prefix + u'.' + QString::number(host);
        }
        batch(self);
    }

    // Runs one group of probes and starts the next when the last of them has ended, so no more
    // than options.batch run at a time. The batch size must not be 0, as an empty group has no
    // probe to start the next one.
    void batch(const std::shared_ptr<Discovery> &self)
    {
        if (next >= candidates.size()) {
            done.finish(found);
            return;
        }
        const QStringList hosts = candidates.mid(next, options.batch);
        next += hosts.size();
        auto left = std::make_shared<int>(int(hosts.size()));
        for (const QString &host : hosts) {
            QFuture<std::optional<QString>> probe;
            // A probe that throws instead of returning a future counts as a host without a server.
            try {
                probe = options.probe(host);
            } catch (...) {
                probe = async::ready(std::optional<QString>());
            }
            // onFailed stands before the countdown, so a failed probe is counted too; without it
            // the group would never finish.
            probe
                .then([self, host](const std::optional<QString> &name) {
                    if (name)
                        self->found.append({u"http://"_s + host + u":8096"_s, *name});
                })
                .onFailed([] {})
                .then([self, left] {
                    if (--*left == 0)
                        self->batch(self);
                });
        }
    }
};

} // namespace

QFuture<QList<FoundServer>> discover(DiscoverOptions options)
{
    // Set before the options are moved into the run, so batch can call probe without a check.
    if (!options.probe)
        options.probe = probeHost;
    auto run = std::make_shared<Discovery>();
    run->options = std::move(options);

    auto *socket = new QUdpSocket;
    // Port 0 lets the system pick a free port, to which the servers reply.
    const bool bound = socket->bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DefaultForPlatform);
    if (bound) {
        socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        socket->writeDatagram(QByteArrayLiteral("who is JellyfinServer?"), run->options.broadcast, run->options.port);
    }
    QObject::connect(socket, &QUdpSocket::readyRead, socket, [socket, run] {
        // Read until empty, since readyRead is not emitted again for datagrams left waiting.
        while (socket->hasPendingDatagrams()) {
            const QByteArray data = socket->receiveDatagram().data();
            const auto decoded = strictUtf8(data);
            if (!decoded)
                continue;
            const Json reply = Json::parse(decoded->toStdString(), nullptr, false);
            if (!reply.is_object() || !reply.contains("Address"))
                continue;
            const QString address = text(reply, "Address");
            const QString name = reply.contains("Name") ? text(reply, "Name") : u"Jellyfin"_s;
            auto known = std::find_if(run->found.begin(), run->found.end(),
                                      [&](const FoundServer &s) { return s.address == address; });
            // A server may answer more than once, for example through two interfaces; the same
            // address just gets its name renewed.
            if (known != run->found.end())
                known->name = name;
            else
                run->found.append({address, name});
        }
    });
    // Without a bound socket there is nothing to wait for, so the scan starts on the next turn of
    // the event loop. One reply within the listening time is enough to skip the scan.
    QTimer::singleShot(bound ? run->options.listen : 0ms, socket, [socket, run] {
        socket->close();
        socket->deleteLater();
        if (!run->found.isEmpty())
            run->done.finish(run->found);
        else
            run->scan(run);
    });
    return run->done.future();
}

// 16 bytes from the system's random generator, written as 32 hex digits.
QString newId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

// The reverse of the conversion in report: 15000000 ticks are 1.5 s.
double ticksToSec(qint64 ticks)
{
    return double(ticks) / 10000000.0;
}

} // namespace vesko
