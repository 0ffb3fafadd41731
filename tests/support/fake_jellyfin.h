#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUdpSocket>

#include <memory>

#include "core/json.h"
#include "http_server.h"

// A Jellyfin server on 127.0.0.1 as its REST interface describes it (10.11 and 12.0): login by
// name and password, libraries, folders, series, seasons and episodes, latest and resume lists,
// pictures, a video stream with byte ranges, playback reports kept for the test to read (a stop
// moves the item's resume point, as the server does), and a UDP discovery responder on a loopback
// port.
//
//   testutil::FakeJellyfin server;            // 10.11 with a small library
//   Jellyfin client(server.url(), u"dev"_s);
//   ... client.login(server.user, server.password) ...
//   server.reports().last().kind == u"stop"_s
namespace testutil {

class FakeJellyfin
{
public:
    struct Options {
        // 12.0: only "Authorization: MediaBrowser …Token" and the "ApiKey" query count; the
        // legacy "X-Emby-Token", "X-Emby-Authorization" and "api_key" are refused.
        bool strict = false;
        // 12.0 lists no HLS addresses: /Videos/{id}/master.m3u8 answers 404.
        bool hls = true;
        // An older server: /UserViews answers 404 and /Users/{id}/Views serves the libraries.
        bool legacyViews = false;
        // A login answer without "AccessToken".
        bool loginWithoutToken = false;
        QString name = QStringLiteral("Home Jellyfin");
    };

    struct Report {
        QString kind; // "start", "progress", "stop"
        vesko::Json body;
    };

    explicit FakeJellyfin(Options options);
    FakeJellyfin();
    ~FakeJellyfin();

    QString url(const QString &pathAndQuery = {}) const { return m_http->url(pathAndQuery); }
    HttpServer &http() { return *m_http; }
    Options &options() { return m_options; }

    QString user = QStringLiteral("anna");
    QString password = QStringLiteral("secret");
    QString token = QStringLiteral("tok-5a1f");
    QString userId = QStringLiteral("user-1");

    // The library: the views are items whose "ParentId" is "root"; others hang below their
    // "ParentId". Replaced whole or extended by the test.
    QList<vesko::Json> items;
    // A small library: "Films" (movies: two films, one 30 minutes in), "Series" (tvshows: one
    // series, its season with two episodes and a folder of extras), "Music" (music).
    void seed();
    vesko::Json item(const QString &id) const;

    // What /Videos/{id}/stream serves (a generated video in the player tests), whole or by the
    // byte range asked for.
    QByteArray video = QByteArrayLiteral("not a video");
    // The picture of an item by its id, whatever the kind asked for; one transparent pixel for
    // items not listed.
    QHash<QString, QByteArray> pictures;

    QList<Report> reports() const { return m_reports; }
    // Requests refused with 401.
    int refused() const { return m_refused; }

    // Answers "who is JellyfinServer?" on 127.0.0.1 at this port.
    quint16 discoveryPort();

private:
    std::optional<HttpResponse> answer(const HttpRequest &request);
    bool authorized(const HttpRequest &request) const;
    vesko::Json children(const QString &parentId) const;
    // Where a stop report left the item, as the server remembers it for the resume list.
    void keepPosition(const QString &id, qint64 ticks);

    Options m_options;
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<QUdpSocket> m_udp;
    QList<Report> m_reports;
    int m_refused = 0;
};

// A query value by name, ignoring the case of the name as ASP.NET does.
QString queryValue(const HttpRequest &request, const QString &name);

} // namespace testutil
