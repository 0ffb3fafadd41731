/*
 * Plays the server side for client tests: the constructor hooks answer() into an HttpServer, and a
 * request that no route claims runs down that function until a path matches. Public info, login
 * and pictures come before the token check; reports, listings and streams come after it. Listings
 * read "items" at request time, so a test may change it between requests; it stays empty until
 * seed() or the test fills it. Stop reports write back into "items", so the resume list follows
 * playback. Discovery is a separate UDP socket made on first use, and both sides need a running
 * event loop.
 */
#include "fake_jellyfin.h"

#include <QNetworkDatagram>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;
using vesko::Json;

namespace testutil {

namespace {

// The smallest PNG there is: one transparent pixel.
const QByteArray kPixel = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");

// An absent key gives a null QString, which compares equal to an empty one, so callers can compare
// fields without checking that they exist. The contains() test has to stay: operator[] on a const
// object requires the key to be present.
QString str(const Json &item, const char *key)
{
    return item.contains(key) ? vesko::jsonText(item[key]) : QString();
}

bool isFolder(const Json &item)
{
    return item.value("IsFolder", false);
}

// Starting from Json::array() keeps an empty list an empty array; a default Json would be written
// as null. There is no paging: the whole list goes out, so the total is its size and the start is
// 0.
Json listAnswer(const QList<Json> &list)
{
    Json items = Json::array();
    for (const Json &i : list)
        items.push_back(i);
    return {{"Items", items}, {"TotalRecordCount", list.size()}, {"StartIndex", 0}};
}

HttpResponse json(const Json &value, int status = 200)
{
    return HttpResponse::json(QByteArray::fromStdString(value.dump()), status);
}

// The token inside a "MediaBrowser k="v", …" header, if any.
QString tokenIn(const QByteArray &header)
{
    const QString text = QString::fromUtf8(header);
    const qsizetype at = text.indexOf(u"Token=\""_s);
    if (!text.startsWith(u"MediaBrowser "_s) || at < 0)
        return {};
    // 7 is the length of the text searched for, its opening quote included. MediaBrowser
    // Client="tv", Token="abc" gives abc.
    const qsizetype start = at + 7;
    return text.mid(start, text.indexOf(u'"', start) - start);
}

// The stream as a static file is served: whole, or the one byte range asked for ("bytes=a-b",
// "bytes=a-", "bytes=-n"), so a player can read an index at the end of the file and seek.
HttpResponse streamAnswer(const QByteArray &video, const QByteArray &range)
{
    const qint64 size = video.size();
    // Another unit or a list of several ranges is ignored and the whole video goes out with 200,
    // which HTTP lets a server do.
    if (!range.startsWith("bytes=") || range.contains(','))
        return HttpResponse::text(video, 200, "video/mp4").withHeader("Accept-Ranges", "bytes");
    // With the 11 bytes of the default video, "bytes=4-99" is cut to 4-10 and "bytes=-4" becomes
    // 7-10.
    const QByteArray wanted = range.mid(6).trimmed();
    const qsizetype dash = wanted.indexOf('-');
    bool okFirst = false;
    bool okLast = false;
    qint64 first = wanted.left(dash).toLongLong(&okFirst);
    qint64 last = wanted.mid(dash + 1).toLongLong(&okLast);
    // A missing number fails to parse, and that tells the open forms apart: "a-" lacks the last,
    // "-n" lacks the first. With neither number, or without a dash, there is no range to serve.
    if (dash < 0 || (!okFirst && !okLast))
        return HttpResponse::error(416);
    if (!okFirst) { // the last `last` bytes
        // A suffix longer than the video means all of it, so the start is held at 0.
        first = std::max<qint64>(0, size - last);
        last = size - 1;
    } else if (!okLast || last >= size) {
        last = size - 1;
    }
    // Checked after the ends are settled, so it catches a start at or past the end, a reversed
    // range such as 5-2, and any range on an empty video. Content-Range then carries only the
    // size.
    if (first >= size || first > last)
        return HttpResponse::error(416).withHeader("Content-Range", "bytes */" + QByteArray::number(size));
    // Both ends are included, hence the + 1: 4-10 is 7 bytes.
    return HttpResponse::text(video.mid(first, last - first + 1), 206, "video/mp4")
        .withHeader("Accept-Ranges", "bytes")
        .withHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                         + QByteArray::number(size));
}

} // namespace

// The first match wins, fully decoded; a missing name gives a null string.
// HttpRequest::queryItem() differs in that it matches the name by exact case.
QString queryValue(const HttpRequest &request, const QString &name)
{
    const QUrlQuery query(request.query);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

FakeJellyfin::FakeJellyfin() : FakeJellyfin(Options{}) {}

// The handler holds "this", so the object must stay where it was built. HttpServer tries its
// routes before its handlers, so a test can override a single path with http().route() while
// answer() keeps serving the rest.
FakeJellyfin::FakeJellyfin(Options options) : m_options(std::move(options)), m_http(std::make_unique<HttpServer>())
{
    m_http->handle([this](const HttpRequest &r) { return answer(r); });
}

FakeJellyfin::~FakeJellyfin() = default;

// Replaces whatever "items" held. The order of the entries matters to the latest and resume lists,
// which keep it; children() sorts for itself.
void FakeJellyfin::seed()
{
    // One mp4 source per item, its id made from the item's: "film-1" gets "src-film-1". Only the
    // video codec and height vary.
    auto source = [](const QString &id, const char *codec, int height) {
        return Json::array({{{"Id", vesko::toStd(u"src-"_s + id)},
                             {"Container", "mp4"},
                             {"MediaStreams", Json::array({{{"Type", "Video"}, {"Codec", codec}, {"Height", height}},
                                                           {{"Type", "Audio"}, {"Codec", "aac"}}})}}});
    };
    // "film-2" is the only entry with a position above 0, so it alone is on the resume list at
    // first. A tick is 100 nanoseconds: 18000000000 of them are 1800 seconds, and 25 percent makes
    // the film two hours long.
    items = {
        {{"Id", "lib-films"},
         {"Name", "Films"},
         {"ParentId", "root"},
         {"CollectionType", "movies"},
         {"Type", "CollectionFolder"},
         {"IsFolder", true}},
        {{"Id", "lib-series"},
         {"Name", "Series"},
         {"ParentId", "root"},
         {"CollectionType", "tvshows"},
         {"Type", "CollectionFolder"},
         {"IsFolder", true}},
        {{"Id", "lib-music"},
         {"Name", "Music"},
         {"ParentId", "root"},
         {"CollectionType", "music"},
         {"Type", "CollectionFolder"},
         {"IsFolder", true}},
        {{"Id", "film-1"},
         {"Name", "The Lighthouse"},
         {"ParentId", "lib-films"},
         {"Type", "Movie"},
         {"IsFolder", false},
         {"ProductionYear", 2019},
         {"DateCreated", "2024-01-02T00:00:00Z"},
         {"ImageTags", {{"Primary", "p1"}}},
         {"MediaSources", source(u"film-1"_s, "h264", 1080)},
         {"UserData", {{"Played", true}, {"PlaybackPositionTicks", 0}}}},
        {{"Id", "film-2"},
         {"Name", "Night Train"},
         {"ParentId", "lib-films"},
         {"Type", "Movie"},
         {"IsFolder", false},
         {"ProductionYear", 2021},
         {"DateCreated", "2024-03-05T00:00:00Z"},
         {"ImageTags", {{"Primary", "p2"}, {"Thumb", "t2"}}},
         {"MediaSources", source(u"film-2"_s, "hevc", 720)},
         {"UserData", {{"Played", false}, {"PlaybackPositionTicks", 18000000000LL}, {"PlayedPercentage", 25.0}}}},
        {{"Id", "series-1"},
         {"Name", "Northern Lights"},
         {"ParentId", "lib-series"},
         {"Type", "Series"},
         {"IsFolder", true},
         {"ProductionYear", 2022},
         {"ImageTags", {{"Primary", "s1"}}}},
        {{"Id", "season-1"},
         {"Name", "Season 1"},
         {"ParentId", "series-1"},
         {"Type", "Season"},
         {"IsFolder", true},
         {"SeriesName", "Northern Lights"},
         {"SeriesId", "series-1"},
         {"SeriesPrimaryImageTag", "s1"}},
        {{"Id", "extras-1"}, {"Name", "Extras"}, {"ParentId", "season-1"}, {"Type", "Folder"}, {"IsFolder", true}},
        {{"Id", "ep-1"},
         {"Name", "Arrival"},
         {"ParentId", "season-1"},
         {"Type", "Episode"},
         {"IsFolder", false},
         {"IndexNumber", 1},
         {"ParentIndexNumber", 1},
         {"SeriesName", "Northern Lights"},
         {"SeriesId", "series-1"},
         {"SeriesPrimaryImageTag", "s1"},
         {"ProductionYear", 2022},
         {"DateCreated", "2024-05-01T00:00:00Z"},
         {"MediaSources", source(u"ep-1"_s, "h264", 720)},
         {"UserData", {{"Played", false}}}},
        {{"Id", "ep-2"},
         {"Name", "Departure"},
         {"ParentId", "season-1"},
         {"Type", "Episode"},
         {"IsFolder", false},
         {"IndexNumber", 2},
         {"ParentIndexNumber", 1},
         {"SeriesName", "Northern Lights"},
         {"SeriesId", "series-1"},
         {"SeriesPrimaryImageTag", "s1"},
         {"ProductionYear", 2022},
         {"DateCreated", "2024-05-08T00:00:00Z"},
         {"MediaSources", source(u"ep-2"_s, "h264", 720)},
         {"UserData", {{"Played", false}}}},
    };
}

// Returns a copy, so changing the result leaves the library as it was. An unknown id gives a null
// Json, which callers test with is_null(); of duplicate ids the first is found.
Json FakeJellyfin::item(const QString &id) const
{
    for (const Json &i : items) {
        if (str(i, "Id") == id)
            return i;
    }
    return nullptr;
}

// An empty parentId matches the items that have no "ParentId". For the seeded "season-1" the order
// is "extras-1" as a folder, then "ep-2" of 8 May, then "ep-1" of 1 May.
Json FakeJellyfin::children(const QString &parentId) const
{
    QList<Json> out;
    for (const Json &i : items) {
        if (str(i, "ParentId") == parentId)
            out.append(i);
    }
    // "IsFolder,DateCreated,SortName" descending, descending, ascending, as the client asks.
    std::stable_sort(out.begin(), out.end(), [](const Json &a, const Json &b) {
        if (isFolder(a) != isFolder(b))
            return isFolder(a);
        // Dates compare as text, which is time order while they all share one ISO 8601 form. An
        // item without a date counts as empty and comes after the dated ones; the libraries have
        // none, so their names decide: Films, Music, Series.
        if (str(a, "DateCreated") != str(b, "DateCreated"))
            return str(a, "DateCreated") > str(b, "DateCreated");
        return str(a, "Name") < str(b, "Name");
    });
    return listAnswer(out);
}

// The token is compared afresh for each request, so a test that changes "token" invalidates what
// the client got at login. The two forms tried first count in both modes, the legacy ones only
// when "strict" is off.
bool FakeJellyfin::authorized(const HttpRequest &r) const
{
    if (tokenIn(r.header("Authorization")) == token || queryValue(r, u"ApiKey"_s) == token)
        return true;
    if (m_options.strict)
        return false;
    return QString::fromUtf8(r.header("X-Emby-Token")) == token || tokenIn(r.header("X-Emby-Authorization")) == token
           || queryValue(r, u"api_key"_s) == token;
}

// The order of the checks is part of the behaviour: what stands above the authorized() test is
// open to anyone, what stands below needs the token. It ends in a 404 and never passes a request
// on, so a handler added later through http().handle() is not reached.
std::optional<HttpResponse> FakeJellyfin::answer(const HttpRequest &r)
{
    const QString path = r.path;
    // A client asks this before it logs in, so it must stay above the token check. The id and name
    // match those in the discovery reply.
    if (path == u"/System/Info/Public"_s)
        return json({{"LocalAddress", vesko::toStd(url())},
                     {"ServerName", vesko::toStd(m_options.name)},
                     {"Version", m_options.strict ? "12.0.0" : "10.11.11"},
                     {"ProductName", "Jellyfin Server"},
                     {"Id", "f00dfeed"},
                     {"StartupWizardCompleted", true}});

    if (path == u"/Users/AuthenticateByName"_s && r.method == "POST") {
        // Parsing with exceptions off turns a malformed body into a discarded value, which is not
        // an object, so it is refused like a wrong password and counted in refused().
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        if (!body.is_object() || str(body, "Username") != user || str(body, "Pw") != password) {
            ++m_refused;
            return HttpResponse::error(401);
        }
        Json result = {{"User", {{"Id", vesko::toStd(userId)}, {"Name", vesko::toStd(user)}}},
                       {"SessionInfo", Json::object()},
                       {"ServerId", "f00dfeed"}};
        if (!m_options.loginWithoutToken)
            result["AccessToken"] = vesko::toStd(token);
        return json(result);
    }

    // Pictures are anonymous: image loaders send no credentials.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // "/Items/film-1/Images/Primary" has four parts; a further part, such as an image index, is
    // accepted and ignored, as is the kind of picture.
    if (parts.size() >= 4 && parts[0] == u"Items"_s && parts[2] == u"Images"_s) {
        if (item(parts[1]).is_null())
            return HttpResponse::error(404);
        return HttpResponse::text(pictures.value(parts[1], kPixel), 200, "image/png");
    }

    // An unknown path without a token therefore gets 401, not 404, and raises the refused() count.
    if (!authorized(r)) {
        ++m_refused;
        return HttpResponse::error(401);
    }

    if (path.startsWith(u"/Sessions/Playing"_s) && r.method == "POST") {
        static const QHash<QString, QString> kinds{{u"/Sessions/Playing"_s, u"start"_s},
                                                   {u"/Sessions/Playing/Progress"_s, u"progress"_s},
                                                   {u"/Sessions/Playing/Stopped"_s, u"stop"_s}};
        // The prefix test above also lets in paths such as "/Sessions/Playing/Other", which are
        // turned away before anything is recorded.
        if (!kinds.contains(path))
            return HttpResponse::error(404);
        // A body that does not parse is still recorded, as a discarded value, so the test sees
        // that the report came. The is_object() test below keeps such a body away from the
        // library.
        const Report report{kinds[path], Json::parse(r.body.toStdString(), nullptr, false)};
        m_reports.append(report);
        // A stop without "PositionTicks" counts as 0, which takes the item off the resume list.
        if (report.kind == u"stop"_s && report.body.is_object())
            keepPosition(str(report.body, "ItemId"), report.body.value("PositionTicks", qint64(0)));
        return HttpResponse{.status = 204};
    }

    // The setting picks which of the two addresses works; the other one falls through to the 404
    // at the end.
    const QString views = u"/Users/"_s + userId + u"/Views"_s;
    if ((path == u"/UserViews"_s && !m_options.legacyViews) || (path == views && m_options.legacyViews))
        return json(children(u"root"_s));
    // Only "ParentId" is read; sorting, paging and filters in the query have no effect.
    if (path == u"/Items"_s)
        return json(children(queryValue(r, u"ParentId"_s)));
    // This answer is a bare array, without the "Items" wrapper of the other lists. It holds films
    // and series in library order, not by date.
    if (path == u"/Items/Latest"_s) {
        Json latest = Json::array();
        for (const Json &i : items) {
            if (str(i, "Type") == u"Movie"_s || str(i, "Type") == u"Series"_s)
                latest.push_back(i);
        }
        return json(latest);
    }
    if (path == u"/UserItems/Resume"_s) {
        QList<Json> resume;
        for (const Json &i : items) {
            if (i.contains("UserData") && i["UserData"].value("PlaybackPositionTicks", qint64(0)) > 0)
                resume.append(i);
        }
        return json(listAnswer(resume));
    }

    if (parts.size() == 3 && parts[0] == u"Videos"_s && !item(parts[1]).is_null()) {
        if (parts[2] == u"stream"_s)
            return streamAnswer(video, r.header("Range"));
        if (parts[2] == u"master.m3u8"_s && m_options.hls) {
            // The playlist has one segment, the whole stream, by its full address. The token
            // travels in the query because the segment is requested separately and has to pass
            // authorized() too; "ApiKey" is accepted in both modes.
            const QByteArray media = url(u"/Videos/"_s + parts[1] + u"/stream?static=true&ApiKey="_s + token).toUtf8();
            return HttpResponse::text("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + media
                                          + "\n#EXT-X-ENDLIST\n",
                                      200, "application/x-mpegURL");
        }
    }
    return HttpResponse::error(404);
}

// Works on the stored items by reference, so the next listing shows the change. An unknown id
// changes nothing.
void FakeJellyfin::keepPosition(const QString &id, qint64 ticks)
{
    for (Json &i : items) {
        if (str(i, "Id") != id)
            continue;
        // operator[] adds a null "UserData" where there was none, and the check below turns that
        // into an object before it is written to.
        Json &data = i["UserData"];
        if (!data.is_object())
            data = Json::object();
        data["PlaybackPositionTicks"] = ticks;
        const qint64 runtime = i.value("RunTimeTicks", qint64(0));
        // 18000000000 ticks of a 72000000000 tick runtime give 25.0. Without a runtime the
        // division is skipped and the percentage stays as it was.
        if (runtime > 0)
            data["PlayedPercentage"] = 100.0 * double(ticks) / double(runtime);
    }
}

// The first call binds the socket to a free port picked by the system; later calls return the same
// port.
quint16 FakeJellyfin::discoveryPort()
{
    if (!m_udp) {
        m_udp = std::make_unique<QUdpSocket>();
        if (!m_udp->bind(QHostAddress::LocalHost, 0))
            throw std::runtime_error("cannot bind the discovery responder");
        // The socket is also the context object, so the connection ends with it.
        QObject::connect(m_udp.get(), &QUdpSocket::readyRead, m_udp.get(), [this] {
            // One readyRead can stand for several datagrams, so all that are pending are read.
            // Text other than the exact question gets no reply.
            while (m_udp->hasPendingDatagrams()) {
                const QNetworkDatagram d = m_udp->receiveDatagram();
                if (d.data() != "who is JellyfinServer?")
                    continue;
                const Json reply = {{"Address", vesko::toStd(url())},
                                    {"Id", "f00dfeed"},
                                    {"Name", vesko::toStd(m_options.name)},
                                    {"EndpointAddress", nullptr}};
                m_udp->writeDatagram(QByteArray::fromStdString(reply.dump()), d.senderAddress(),
                                     quint16(d.senderPort()));
            }
        });
    }
    return m_udp->localPort();
}

} // namespace testutil
