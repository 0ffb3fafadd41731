#pragma once

#include <QString>

#include "core/json.h"

namespace vesko {

// The terms of use: one JSON object from the setting "terms_cache" or from the vendor service.
struct Terms {
    Json data = Json::object();
};

// An announcement or an inbox message.
struct AdItem {
    qint64 id = 0;
    QString text;
    QString linkText;
    QString url;
};

// A vendor headline for the ticker.
struct SiteNews {
    QString title;
    QString url;
};

// An update offer.
struct UpdateInfo {
    QString version;
    QString url;
    QString notes;
    bool force = false; // a mandatory update
    qint64 size = 0;    // installer size in bytes, 0 when unknown
};

// The vendor's announcements; an empty object means nothing to show.
struct ServiceBulletin {
    Json data = Json::object();
};

} // namespace vesko
