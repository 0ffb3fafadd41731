#pragma once

#include <QFuture>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <utility>

#include "core/channels/channel.h"

class QThreadPool;

// The programme guide: XMLTV sources streamed and parsed piece by piece, matched to the channel
// list, cut to a window around now, cached as JSON. Everything here is plain data and free
// functions; the state's own methods hand it copies on a background worker.
namespace vesko {

using namespace Qt::StringLiterals;

// One programme. Times are Unix seconds.
struct Prog {
    qint64 start = 0;
    qint64 stop = 0; // 0 when the guide gave none and nothing follows it
    QString title;
    QString desc; // at most 300 characters

    bool operator==(const Prog &) const = default;
};

// Channel name → that channel's programmes sorted by start.
using Guide = QHash<QString, QList<Prog>>;

// The window kept around now, the description cut and the carry-over bound of the parser.
inline constexpr qint64 kEpgBackSecs = 14400;
inline constexpr qint64 kEpgAheadSecs = 129600;
inline constexpr qsizetype kEpgDescChars = 300;
inline constexpr qsizetype kEpgCarryBytes = 200000;
// Guards against a hostile or broken source (a gzip bomb repeating one matching programme):
// real guides stay far below both, so they never cut a genuine programme.
inline constexpr qsizetype kEpgMaxProgsPerChannel = 4096;
inline constexpr qsizetype kEpgTitleChars = 1000;

// Streams one body, delivering its (unpacked) UTF-8 bytes in order on the calling thread.
using ByteStreamer = std::function<QFuture<void>(const QString &url, std::function<void(const QByteArray &)> onBytes)>;

// Everything outside the parser that a refresh reaches for; tests replace parts of it.
struct EpgEnv {
    // Appended after the user's own guide addresses, in this order.
    QStringList defaultSources = {
        u"https://iptvx.one/EPG_LITE"_s,
        u"https://epgshare01.online/epgshare01/epg_ripper_UA1.xml.gz"_s,
        u"https://epgshare01.online/epgshare01/epg_ripper_RU1.xml.gz"_s,
    };
    // Empty means net::streamBytes.
    ByteStreamer stream;
    // Largest piece handed to the parser at once; longer deliveries are split.
    qsizetype pieceBytes = 65536;
    // Pool of the refresh and cache-decoding workers; null means the global pool.
    QThreadPool *pool = nullptr;
};
// The process-wide environment (defaults as shipped).
EpgEnv &epgEnv();

// The streaming XMLTV reader of one source. Feed it the UTF-8 body piece by piece (cut anywhere,
// inside a character too) and call finish() when it ended without error; it keeps only the
// unfinished tail (bounded, see kEpgCarryBytes) between calls. However the body is cut into
// pieces, the guide is the one the whole body gives, as long as that tail stays within its bound.
// Markup is found on the bytes; only the names, titles and descriptions that are kept are decoded.
class XmltvParser
{
public:
    // Adds to `guide`; channels that already have programmes there take nothing from this text.
    XmltvParser(const QHash<QString, QString> &idMap, const QHash<QString, QString> &nameMap, Guide &guide, qint64 now);
    // Adds to `out`; the channels in `done` take nothing from this text.
    XmltvParser(const QHash<QString, QString> &idMap, const QHash<QString, QString> &nameMap, QSet<QString> done,
                Guide &out, qint64 now);

    void feed(QByteArrayView piece);
    // Decoded text: read as its UTF-8 form (a surrogate pair cut between pieces included).
    void feed(QStringView piece);
    // The text is complete: what was held back for a possible closing tag is read as it stands.
    void finish();
    // Programmes added so far.
    int count() const { return m_count; }
    // Bytes of the tail held for the next piece (for tests of the bound).
    qsizetype carryLength() const { return m_carry.size(); }
    // Bytes the element scanner has searched through so far (for tests of the work bound).
    qint64 scanned() const { return m_scanned; }

private:
    void scan(qsizetype hold);
    void onChannel(QByteArrayView attrs, QByteArrayView body);
    void onProgramme(QByteArrayView attrs, QByteArrayView body);
    // One copy of a title or description that came shortly before: guides repeat them a lot.
    QString intern(QString text);

    const QHash<QString, QString> &m_idMap;
    const QHash<QString, QString> &m_nameMap;
    Guide &m_guide;
    qint64 m_now;
    QSet<QString> m_done;
    QHash<QString, QString> m_assigned;             // XMLTV id → channel name
    QHash<QString, std::pair<QString, int>> m_best; // channel name → (XMLTV id, score)
    QByteArray m_carry;
    char16_t m_highSurrogate = 0; // the text form's last piece ended inside a pair
    int m_count = 0;
    qint64 m_scanned = 0;
    // The end tag an open start tag at the front of the carry-over waits for, and the length of
    // the carry-over known not to contain it.
    QByteArrayView m_heldFor;
    qsizetype m_heldChecked = 0;
    // Programmes come in runs of one channel: the last channel attribute and where it led (none:
    // the programme is dropped). Channel elements change the answer, so they clear it.
    QByteArray m_lastChannel;
    std::optional<QString> m_lastTarget;
    bool m_haveLast = false;
    std::vector<std::pair<size_t, QString>> m_recentTexts; // see intern()
};

// How xmltvElements treats a buffer that is only the start of a longer text, and what it met.
struct XmltvScan {
    // A start tag whose end tag has not come yet may still close around everything after it, so
    // the scan stops before it, unless the text from the last match on is already longer than
    // `hold` (then that start tag is given up). -1: the buffer is the whole text.
    qsizetype hold = -1;
    // Grows by the number of code units (characters or bytes) searched.
    qint64 searched = 0;
    // The end tag the scan stopped to wait for; empty when it did not stop for one.
    QByteArrayView heldFor;
};

// Every match of the reader's element pattern in `buffer`, in order: f(programme, attributes
// text, body). Returns the end of the last match (0 when none).
qsizetype xmltvElements(QStringView buffer,
                        const std::function<void(bool programme, QStringView attrs, QStringView body)> &f,
                        XmltvScan *scan = nullptr);
// The same on UTF-8 bytes: the pattern is ASCII and no byte of a multi-byte character is, so the
// matches are those of the decoded text.
qsizetype xmltvElements(QByteArrayView buffer,
                        const std::function<void(bool programme, QByteArrayView attrs, QByteArrayView body)> &f,
                        XmltvScan *scan = nullptr);

// Maps of one refresh, built once from the channel list.
QHash<QString, QString> epgIdMap(const QList<Channel> &channels);
QHash<QString, QString> epgNameMap(const QList<Channel> &channels);
// The name key and, when at least 2 characters long, the short key (suffix words removed) of a
// name; the key is "" for names with nothing to match on.
std::pair<QString, QString> epgKeys(const QString &name);

// Parses a whole source given as pieces; returns the number of programmes added.
int parseXmltv(const QByteArrayList &pieces, const QHash<QString, QString> &idMap,
               const QHash<QString, QString> &nameMap, Guide &guide, qint64 now);
int parseXmltv(const QStringList &pieces, const QHash<QString, QString> &idMap, const QHash<QString, QString> &nameMap,
               Guide &guide, qint64 now);

// What a refresh built.
struct EpgResult {
    Guide guide;
    // Sources whose stream ended without error, whether or not anything in them matched.
    int sourcesRead = 0;
};

// Builds the guide from the sources in order. A source whose stream fails adds nothing, not even
// the programmes it delivered before failing. Blocks the calling thread (it runs its own event
// loop for the downloads), so it belongs on a worker.
EpgResult loadEpg(const QList<Channel> &channels, const QStringList &sources);
// Same with a pinned current time (Unix seconds) for the window.
// `cancel`, when given and set (from any thread), ends the refresh early with nothing read: the
// download running is dropped and no further source is tried.
EpgResult loadEpg(const QList<Channel> &channels, const QStringList &sources, qint64 now,
                  std::shared_ptr<const std::atomic<bool>> cancel = {});

std::optional<qint64> parseXmltvTime(QStringView text);
std::optional<qint64> parseXmltvTime(QByteArrayView utf8);
QHash<QString, QString> _attrs(QStringView text);
QString _textOf(QStringView body, QStringView tag);
QString _textOf(QByteArrayView utf8Body, QByteArrayView tag);
QString _unesc(QStringView text);

// The programme on air now and the one after it.
std::pair<std::optional<Prog>, std::optional<Prog>> nowNext(const QList<Prog> *list, qint64 now);
std::pair<std::optional<Prog>, std::optional<Prog>> nowNext(const QList<Prog> *list);

QString epgToJson(const Guide &guide);
// Any flaw discards the whole text: the result is then empty.
Guide epgFromJson(const QString &text);
Guide epgFromJson(const QByteArray &utf8);

} // namespace vesko
