#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "core/channels/channel.h"

namespace vesko {

// The built-in channel catalogue: records of tags, country and logo, found by tvg-id or by the
// name key of a channel. Built once from the asset text; never fails (a malformed text gives an
// empty or partial catalogue). Read-only after construction, so one instance may be shared by
// several threads.
class ChannelDb
{
public:
    struct Record {
        QSet<QString> tags;
        std::optional<QString> country;
        std::optional<QString> logo;
    };

    ChannelDb() = default;
    explicit ChannelDb(const QString &text);

    // Fills tags and country of `channel`, and its logo where the catalogue knows one.
    void tag(Channel &channel) const;
    // `tag` for every channel of a list; channels that end up with the same tags share one set
    // (a set per channel was most of the memory, and of the time, of tagging a large list).
    void tagAll(QList<Channel> &channels) const;

    const QList<Record> &records() const { return m_recs; }
    const QHash<QString, int> &idIndex() const { return m_ids; }
    const QHash<QString, int> &nameIndex() const { return m_names; }

private:
    struct Extra;
    const Record *find(const Channel &channel, const QString &key) const;
    // Everything of `tag` except the tag set: fills logo and country, gathers the tags beyond
    // the record's own, and returns the record (or null).
    const Record *gather(Channel &channel, Extra &extra) const;

    QList<Record> m_recs;
    QHash<QString, int> m_ids;
    QHash<QString, int> m_names;
};

// Country codes the program knows, in order.
const QStringList &countryCodes();

bool isTimeshift(const QString &name);
std::optional<QString> guessCountry(const QString &name, const QString &tvgId);
QSet<QString> groupTags(const QString &groupTitle);
QSet<QString> keywordTags(const QString &name);

} // namespace vesko
