#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/json.h"

namespace vesko {

// Where this build talks to its vendor. All three are build settings and empty by default: a
// build without a service uses the built-in terms, shows no bulletin and never offers an update.
namespace vendor {
// The service's base address ("https://host"), without a trailing slash.
QString serviceUrl();
// Replaces the build setting for this process: tests and review tools keep their state away from
// the real vendor however the build was configured.
void setServiceUrl(const QString &address);
// The vendor's web site ("https://host"), where the terms page and the download page live.
QString siteUrl();
// The publisher whose code signature a downloaded installer must carry.
QString publisher();
} // namespace vendor

// The terms of use: one JSON object from the setting "terms_cache" or from the vendor service.
// Text getters fall back to the built-in (Ukrainian) text when a key is absent or blank.
struct Terms {
    Json data = Json::object();

    qint64 ver() const;
    qint64 reask() const;
    QString title() const;
    QString text() const;
    // The terms page on the vendor's site; "" when the build has no site.
    QString url() const;
    QString introTitle() const;
    QString introText() const;

    // The paragraphs of a text: blank lines (even with spaces or carriage returns) separate them.
    static QStringList paras(const QString &text);
};

// An announcement or an inbox message.
struct AdItem {
    qint64 id = 0;
    QString text;
    QString linkText;
    QString url;

    static AdItem from(const Json &object);
    bool operator==(const AdItem &) const = default;
};

// A vendor headline for the ticker.
struct SiteNews {
    QString title;
    QString url;

    static SiteNews from(const Json &object);
    bool operator==(const SiteNews &) const = default;
};

// An update offer.
struct UpdateInfo {
    QString version;
    QString url;
    QString notes;
    bool force = false; // a mandatory update
    qint64 size = 0;    // installer size in bytes, 0 when unknown

    // None unless the value is an object with a non-empty "url".
    static std::optional<UpdateInfo> from(const Json &value);
    bool operator==(const UpdateInfo &) const = default;
};

// The vendor's announcements; an empty object means nothing to show. Missing or mistyped keys
// give empty lists and no offer.
struct ServiceBulletin {
    Json data = Json::object();

    // kind: "header" or "ticker".
    QList<AdItem> ads(const QString &kind) const;
    // Spacing of the announcements in the news ticker, in ticker entries.
    int adsEvery() const;
    QList<SiteNews> news() const;
    QList<AdItem> inbox() const;
    std::optional<UpdateInfo> update() const;
};

// Client of the vendor service. Without a base address every call completes with nothing.
class VeskoApi
{
public:
    explicit VeskoApi(QString base) : m_base(std::move(base)) {}

    QString base() const { return m_base; }
    bool enabled() const { return !m_base.isEmpty(); }

    // GET <base>/app-api/terms (12 s): a Terms when the answer is an object whose "ok" is true.
    // Never fails.
    QFuture<std::optional<Terms>> terms() const;
    // GET <base>/app-api/bulletin (12 s): the bulletin when the answer is an object whose "ok"
    // is not false. Never fails.
    QFuture<std::optional<ServiceBulletin>> bulletin() const;

private:
    QString m_base;
};

} // namespace vesko
