#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesko {

using namespace Qt::StringLiterals;

// One TV channel. `name` is its identity everywhere: favourites, recent list, last channel,
// dead channels and the programme guide all key on it.
struct Channel {
    QString name;
    QString group;
    QString logo;     // "", a network address, an absolute path or "asset:" + asset path
    QStringList urls; // primary first, then fallbacks; never empty, no duplicates
    std::optional<QString> userAgent;
    std::optional<QString> referer;
    QString tvgId;
    QString groupTitle;
    QSet<QString> tags;
    QString country = u"other"_s;
};

} // namespace vesko
