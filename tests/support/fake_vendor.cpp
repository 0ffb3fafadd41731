/*
 * Serves two settable JSON answers and any number of downloads from one HttpServer, with handlers
 * that look up the answer and the status at request time, so a test can change either between
 * requests without routing again.
 */
#include "fake_vendor.h"

using namespace Qt::StringLiterals;

namespace testutil {

FakeVendor::FakeVendor() : m_http(std::make_unique<HttpServer>())
{
    for (const QString &path : {u"/app-api/terms"_s, u"/app-api/bulletin"_s}) {
        m_json.insert(path, vesko::Json{{"ok", true}});
        routeJson(path);
    }
}

FakeVendor::~FakeVendor() = default;

void FakeVendor::setTerms(const vesko::Json &answer)
{
    m_json.insert(u"/app-api/terms"_s, answer);
}

void FakeVendor::setBulletin(const vesko::Json &answer)
{
    m_json.insert(u"/app-api/bulletin"_s, answer);
}

void FakeVendor::setStatus(const QString &path, int status)
{
    m_status.insert(path, status);
}

// A status other than 200 keeps the body on the JSON paths, so a client can be given an error with
// details; a file is replaced by a plain error page.
HttpResponse FakeVendor::respond(const QString &path, HttpResponse ok) const
{
    const int status = m_status.value(path, 200);
    if (status == 200)
        return ok;
    if (m_json.contains(path)) {
        ok.status = status;
        return ok;
    }
    return HttpResponse::error(status);
}

void FakeVendor::routeJson(const QString &path)
{
    m_http->route(path, [this, path](const HttpRequest &) {
        return respond(path, HttpResponse::json(QByteArray::fromStdString(m_json.value(path).dump())));
    });
}

void FakeVendor::serveFile(const QString &path, const QByteArray &bytes, bool withLength,
                           std::chrono::milliseconds pause)
{
    m_http->route(path, [this, path, bytes, withLength, pause](const HttpRequest &) {
        HttpResponse r;
        r.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
        // Rounded up so that four pieces are enough: 10 bytes go out as 3, 3, 3 and 1.
        const qsizetype piece = std::max<qsizetype>(1, (bytes.size() + 3) / 4);
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            r.chunks.append(HttpChunk{bytes.mid(at, piece), pause});
        // Without a length the body is chunked, so the client cannot know the size beforehand.
        r.chunked = !withLength;
        if (withLength)
            r.contentLength = bytes.size();
        return respond(path, r);
    });
}

} // namespace testutil
