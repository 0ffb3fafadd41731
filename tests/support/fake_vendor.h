#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>

#include "core/json.h"
#include "http_server.h"

// The vendor service on 127.0.0.1: the terms at /app-api/terms, the bulletin at
// /app-api/bulletin (each a settable JSON answer and status) and installer downloads.
//
//   testutil::FakeVendor vendor;
//   vendor.setBulletin({{"ok", true}, {"inbox", ...}});
//   vendor.serveFile(u"/dl/VeskoTV.exe"_s, bytes, /*withLength=*/false);
//   AppState::Deps deps; deps.vendor = vendor.url();
//   vendor.count(u"/app-api/bulletin"_s)
namespace testutil {

class FakeVendor
{
public:
    FakeVendor();
    ~FakeVendor();

    // "http://127.0.0.1:<port>" followed by `path`: the service's base address without one.
    QString url(const QString &path = {}) const { return m_http->url(path); }
    HttpServer &http() { return *m_http; }

    // The answers of /app-api/terms and /app-api/bulletin ({"ok": true} until set).
    void setTerms(const vesko::Json &answer);
    void setBulletin(const vesko::Json &answer);
    // The status a path answers with (its body stays what was set); 200 again with 200.
    void setStatus(const QString &path, int status);
    // An installer at `path`: with a Content-Length, or chunked without one; `pause` comes
    // before each of its four pieces. A status set for the path (404) replaces it.
    void serveFile(const QString &path, const QByteArray &bytes, bool withLength,
                   std::chrono::milliseconds pause = std::chrono::milliseconds(0));

    // Requests received for a path.
    int count(const QString &path) const { return m_http->count(path); }

private:
    void routeJson(const QString &path);
    HttpResponse respond(const QString &path, HttpResponse ok) const;

    std::unique_ptr<HttpServer> m_http;
    QHash<QString, vesko::Json> m_json;
    QHash<QString, int> m_status;
};

} // namespace testutil
