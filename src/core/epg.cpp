#include "core/epg.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <exception>
#include <limits>

#include "core/channels/catalogue.h"
#include "core/channels/m3u.h"
#include "core/channels/text_util.h"
#include "core/ecma_regex.h"
#include "core/json.h"
#include "core/net.h"

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcEpg, "vesko.epg", QtWarningMsg)

namespace vesko {

EpgEnv &epgEnv()
{
    static EpgEnv env;
    return env;
}

namespace {

// `\w` of a non-unicode ECMAScript pattern.
inline bool isWord(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The scanners below read either form of the text, UTF-16 or UTF-8. What they look for is ASCII,
// and every byte of a multi-byte UTF-8 character is 0x80 or above (never a word character, a
// digit or a delimiter), so both forms give the same matches.
inline char16_t unitAt(QStringView s, qsizetype i)
{
    return s[i].unicode();
}

inline char16_t unitAt(QByteArrayView s, qsizetype i)
{
    return static_cast<unsigned char>(s[i]);
}

inline qsizetype findIn(QStringView hay, QStringView needle, qsizetype from)
{
    return needle.size() == 1 ? hay.indexOf(needle.front(), from) : hay.indexOf(needle, from);
}

inline qsizetype findIn(QByteArrayView hay, QByteArrayView needle, qsizetype from)
{
    if (from >= hay.size() || needle.isEmpty())
        return needle.isEmpty() && from <= hay.size() ? from : -1;
    const char *base = hay.data();
    if (needle.size() == 1) {
        const void *at = std::memchr(base + from, needle.front(), size_t(hay.size() - from));
        return at ? static_cast<const char *>(at) - base : -1;
    }
    // The needles are short tags and their first byte "<" is rare enough: a fast scan for it and
    // a compare beats a general substring search, whose set-up dominates at these sizes.
    if (hay.size() - from < needle.size())
        return -1;
    const char *end = base + hay.size() - needle.size() + 1;
    for (const char *p = base + from; p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, needle.front(), size_t(end - p)));
        if (!p)
            return -1;
        if (std::memcmp(p + 1, needle.data() + 1, size_t(needle.size() - 1)) == 0)
            return p - base;
    }
    return -1;
}

inline bool startsAt(QStringView s, qsizetype at, QStringView what)
{
    return at + what.size() <= s.size() && s.sliced(at, what.size()) == what;
}

inline bool startsAt(QByteArrayView s, qsizetype at, QByteArrayView what)
{
    return at + what.size() <= s.size() && std::memcmp(s.data() + at, what.data(), size_t(what.size())) == 0;
}

inline bool same(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// An ASCII literal in the form of the text being read.
template <typename View>
constexpr View lit(QStringView utf16, QByteArrayView utf8)
{
    if constexpr (std::is_same_v<View, QStringView>)
        return utf16;
    else
        return utf8;
}

// First occurrence of a needle at or after a position, remembered across calls whose positions
// only grow. The lazy `[\s\S]*?</tag>` of the element patterns would otherwise search to the end
// of the buffer again for every unterminated start tag, which turns a piece full of them into
// quadratic work; with the memory each search result is reused while it is still ahead.
template <typename View>
class Finder
{
public:
    Finder(View hay, View needle, qint64 *searched = nullptr) : m_hay(hay), m_needle(needle), m_searched(searched) {}
    qsizetype find(qsizetype pos)
    {
        if (m_from >= 0 && pos >= m_from && (m_at < 0 || m_at >= pos))
            return m_at;
        m_from = pos;
        m_at = findIn(m_hay, m_needle, pos);
        if (m_searched)
            *m_searched += (m_at < 0 ? m_hay.size() : m_at) - std::min(pos, m_hay.size());
        return m_at;
    }

private:
    View m_hay;
    View m_needle;
    qint64 *m_searched = nullptr;
    qsizetype m_from = -1;
    qsizetype m_at = -1;
};

// Every match of  "<" open `([^>]*)>([\s\S]*?)` close  in `s`, in order, as the global pattern
// would find them (`boundary` adds a `\b` after the open text). Calls f(attrs, body) and
// returns the end of the last match (0 when none). f returns false to stop early.
template <typename View, typename F>
qsizetype forEachTagged(View s, View open, View close, bool boundary, F &&f)
{
    Finder<View> gt(s, lit<View>(u">", ">"));
    Finder<View> end(s, close);
    Finder<View> lts(s, lit<View>(u"<", "<"));
    qsizetype pos = 0, lastEnd = 0;
    while (true) {
        const qsizetype lt = lts.find(pos);
        if (lt < 0)
            break;
        pos = lt + 1;
        if (!startsAt(s, lt + 1, open))
            continue;
        const qsizetype nameEnd = lt + 1 + open.size();
        if (boundary && (nameEnd >= s.size() || isWord(unitAt(s, nameEnd))))
            continue;
        const qsizetype g = gt.find(nameEnd);
        if (g < 0)
            break; // no ">" anywhere ahead: nothing further can match
        const qsizetype c = end.find(g + 1);
        if (c < 0)
            continue;
        const bool more = f(s.sliced(nameEnd, g - nameEnd), s.sliced(g + 1, c - g - 1));
        pos = lastEnd = c + close.size();
        if (!more)
            break;
    }
    return lastEnd;
}

// Removes every "<![CDATA[" and "]]>" marker.
QString stripCdata(QStringView s)
{
    if (!s.contains(u"<![CDATA[") && !s.contains(u"]]>"))
        return s.toString();
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (startsAt(s, i, u"<![CDATA[")) {
            i += 9;
        } else if (startsAt(s, i, u"]]>")) {
            i += 3;
        } else {
            out.append(s[i]);
            ++i;
        }
    }
    return out;
}

// Calls f(name, rawValue) for every match of the attribute pattern `([\w-]+)="([^"]*)"`.
template <typename View, typename F>
void forEachAttr(View s, F &&f)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = unitAt(s, i);
        if (!isWord(c) && c != u'-') {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && (isWord(unitAt(s, j)) || unitAt(s, j) == u'-'))
            ++j;
        // A start inside the run reaches the same end, so the whole run fails or matches here.
        if (j + 1 < n && unitAt(s, j) == u'=' && unitAt(s, j + 1) == u'"') {
            const qsizetype q = findIn(s, lit<View>(u"\"", "\""), j + 2);
            if (q < 0)
                return;
            f(s.sliced(i, j - i), s.sliced(j + 2, q - j - 2));
            i = q + 1;
        } else {
            i = j;
        }
    }
}

// The decoded and unescaped value. Without an entity and with ASCII non-space ends the decoding
// alone is the answer; otherwise it is unescaped (and trimmed) like the decoded text.
QString unescIfNeeded(QByteArrayView v)
{
    const auto plainEnd = [](char c) { return c > 0x20 && c < 0x7F; };
    if (!v.contains('&') && (v.isEmpty() || (plainEnd(v.front()) && plainEnd(v.back()))))
        return QString::fromUtf8(v);
    return _unesc(QString::fromUtf8(v));
}

// Days from 1970-01-01 of a proleptic Gregorian date (month 1..12).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

template <typename View>
int num(View s) // ASCII digits only, already checked
{
    int v = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        v = v * 10 + (unitAt(s, i) - u'0');
    return v;
}

// Titles and descriptions repeat across a guide (a series, the news every hour, reruns). A table
// of the texts met lately, one per slot by hash, gives a repeat the copy already kept: one memory
// access per text, where a set of every distinct text cost as much as the parse itself.
class RecentTexts
{
public:
    explicit RecentTexts(std::vector<std::pair<size_t, QString>> &table) : m_slots(table)
    {
        if (m_slots.empty())
            m_slots.resize(kSlots);
    }
    QString intern(QString text)
    {
        if (text.isEmpty())
            return {};
        const size_t h = hashOf(text);
        auto &slot = m_slots[h & (kSlots - 1)];
        if (slot.first == h && slot.second == text)
            return slot.second;
        // Decoding sizes the buffer for the bytes; kept for hours, the text gets one of its own size.
        text.squeeze();
        slot = {h, text};
        return text;
    }

private:
    static constexpr size_t kSlots = 8192;
    // The length and both ends: a bounded read per text, enough to tell texts apart.
    static size_t hashOf(const QString &s)
    {
        const auto *d = reinterpret_cast<const char16_t *>(s.constData());
        const size_t n = size_t(s.size());
        const size_t k = std::min<size_t>(n, 16);
        const std::hash<std::u16string_view> h;
        return h(std::u16string_view(d, k)) ^ (h(std::u16string_view(d + n - k, k)) * 31) ^ (n * 0x9E3779B97F4A7C15ULL);
    }
    std::vector<std::pair<size_t, QString>> &m_slots;
};

void appendJsonString(QString &out, QStringView s)
{
    out.append(u'"');
    qsizetype run = 0;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out.append(s.sliced(run, i - run));
        run = i + 1;
        switch (c) {
        case u'"':
            out.append(u"\\\"");
            break;
        case u'\\':
            out.append(u"\\\\");
            break;
        case u'\n':
            out.append(u"\\n");
            break;
        case u'\r':
            out.append(u"\\r");
            break;
        case u'\t':
            out.append(u"\\t");
            break;
        default:
            out.append(u"\\u%1"_s.arg(int(c), 4, 16, QLatin1Char('0')));
        }
    }
    out.append(s.sliced(run));
    out.append(u'"');
}

// Builds the guide straight from the parser's events, so a cache of many megabytes never
// exists as a document tree. Any deviation from the cache format aborts the whole parse.
class GuideSax
{
public:
    using J = Json;
    Guide guide;

    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(J::number_integer_t v) { return item(qint64(v)); }
    bool number_unsigned(J::number_unsigned_t v)
    {
        if (v > J::number_unsigned_t(std::numeric_limits<qint64>::max()))
            return false;
        return item(qint64(v));
    }
    bool number_float(J::number_float_t, const J::string_t &) { return false; }
    bool string(J::string_t &s)
    {
        if (m_depth != 3 || (m_items != 2 && m_items != 3))
            return false;
        QString v = QString::fromUtf8(s.data(), qsizetype(s.size()));
        v = RecentTexts(m_recent).intern(std::move(v));
        if (m_items == 2)
            m_prog.title = std::move(v);
        else
            m_prog.desc = std::move(v);
        ++m_items;
        return true;
    }
    bool binary(J::binary_t &) { return false; }
    bool start_object(std::size_t)
    {
        if (m_depth != 0)
            return false;
        m_depth = 1;
        return true;
    }
    bool key(J::string_t &k)
    {
        // A repeated name replaces the earlier list, as a decoded document would.
        m_list = &guide[QString::fromUtf8(k.data(), qsizetype(k.size()))];
        m_list->clear();
        return true;
    }
    bool end_object()
    {
        m_depth = 0;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (m_depth == 1) {
            m_depth = 2;
            return true;
        }
        if (m_depth == 2) {
            m_depth = 3;
            m_items = 0;
            m_prog = Prog();
            return true;
        }
        return false;
    }
    bool end_array()
    {
        if (m_depth == 3) {
            if (m_items != 4)
                return false;
            m_list->append(std::move(m_prog));
            m_depth = 2;
            return true;
        }
        m_depth = 1;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    bool item(qint64 v)
    {
        if (m_depth != 3 || m_items > 1)
            return false;
        (m_items == 0 ? m_prog.start : m_prog.stop) = v;
        ++m_items;
        return true;
    }

    int m_depth = 0;
    int m_items = 0;
    Prog m_prog;
    std::vector<std::pair<size_t, QString>> m_recent;
    QList<Prog> *m_list = nullptr;
};

} // namespace

QString _unesc(QStringView text)
{
    QString s = text.toString();
    if (s.contains(u'&')) {
        s.replace(u"&lt;"_s, u"<"_s);
        s.replace(u"&gt;"_s, u">"_s);
        s.replace(u"&quot;"_s, u"\""_s);
        s.replace(u"&apos;"_s, u"'"_s);
        s.replace(u"&#39;"_s, u"'"_s);
        s.replace(u"&amp;"_s, u"&"_s);
    }
    return text::trimmed(s);
}

QHash<QString, QString> _attrs(QStringView text)
{
    QHash<QString, QString> out;
    forEachAttr(text, [&](QStringView name, QStringView value) { out.insert(name.toString(), _unesc(value)); });
    return out;
}

QString _textOf(QStringView body, QStringView tag)
{
    QString close = u"</"_s;
    close.append(tag);
    close.append(u'>');
    QString first;
    bool haveFirst = false;
    QString found;
    bool haveFound = false;
    forEachTagged(body, tag, QStringView(close), false, [&](QStringView attrs, QStringView content) {
        QString lang;
        forEachAttr(attrs, [&](QStringView name, QStringView value) {
            if (name == u"lang")
                lang = _unesc(value);
        });
        lang = lang.toLower();
        const bool wanted = lang == u"uk" || lang == u"ua" || lang == u"ru";
        if (!wanted && haveFirst)
            return true;
        QString t = _unesc(stripCdata(content));
        if (wanted) {
            found = std::move(t);
            haveFound = true;
            return false;
        }
        first = std::move(t);
        haveFirst = true;
        return true;
    });
    return haveFound ? found : first;
}

QString _textOf(QByteArrayView body, QByteArrayView tag)
{
    const QByteArray close = "</" + tag.toByteArray() + '>';
    // Only the text chosen is decoded; the language codes are tiny.
    QByteArrayView first, found;
    bool haveFirst = false, haveFound = false;
    forEachTagged(body, tag, QByteArrayView(close), false, [&](QByteArrayView attrs, QByteArrayView content) {
        QByteArrayView rawLang;
        forEachAttr(attrs, [&](QByteArrayView name, QByteArrayView value) {
            if (same(name, "lang"))
                rawLang = value;
        });
        bool wanted = false;
        if (rawLang.size() == 2 && rawLang[0] != '&' && rawLang[0] > ' ' && rawLang[1] > ' ') {
            // Two plain characters (the usual case): the code as it stands, lower-cased.
            const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
            const char a = low(rawLang[0]), b = low(rawLang[1]);
            wanted = (a == 'u' && (b == 'k' || b == 'a')) || (a == 'r' && b == 'u');
        } else if (!rawLang.isEmpty()) {
            const QString lang = _unesc(QString::fromUtf8(rawLang)).toLower();
            wanted = lang == u"uk" || lang == u"ua" || lang == u"ru";
        }
        if (!wanted && haveFirst)
            return true;
        if (wanted) {
            found = content;
            haveFound = true;
            return false;
        }
        first = content;
        haveFirst = true;
        return true;
    });
    if (!haveFound && !haveFirst)
        return {};
    const QByteArrayView raw = haveFound ? found : first;
    // Most texts have no entity and no CDATA: then decoding and trimming is all there is to do.
    if (!raw.contains('&') && findIn(raw, QByteArrayView("<![CDATA["), 0) < 0
        && findIn(raw, QByteArrayView("]]>"), 0) < 0) {
        QString text = QString::fromUtf8(raw);
        if (text.isEmpty() || (!text::isSpace(text.front().unicode()) && !text::isSpace(text.back().unicode())))
            return text;
        return text::trimmed(text);
    }
    return _unesc(stripCdata(QString::fromUtf8(raw)));
}

namespace {

template <typename View>
std::optional<qint64> xmltvTime(View text)
{
    // First run of 14 ASCII digits: (\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)
    const qsizetype n = text.size();
    qsizetype at = -1;
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (isDigit(unitAt(text, i))) {
            if (++run == 14) {
                at = i - 13;
                break;
            }
        } else {
            run = 0;
        }
    }
    if (at < 0)
        return std::nullopt;
    const View d = text.sliced(at, 14);
    const qint64 year = num(d.sliced(0, 4));
    const qint64 month = num(d.sliced(4, 2));
    const qint64 day = num(d.sliced(6, 2));
    const qint64 hour = num(d.sliced(8, 2));
    const qint64 minute = num(d.sliced(10, 2));
    const qint64 second = num(d.sliced(12, 2));
    // `\s*([+-]\d{4})?`
    qsizetype i = at + 14;
    while (i < n && text::isSpace(unitAt(text, i)))
        ++i;
    qint64 offset = 180;
    if (i + 4 < n && (unitAt(text, i) == u'+' || unitAt(text, i) == u'-') && isDigit(unitAt(text, i + 1))
        && isDigit(unitAt(text, i + 2)) && isDigit(unitAt(text, i + 3)) && isDigit(unitAt(text, i + 4))) {
        const View z = text.sliced(i + 1, 4);
        offset = num(z.sliced(0, 2)) * 60 + num(z.sliced(2, 2));
        if (unitAt(text, i) == u'-')
            offset = -offset;
    }
    // Out-of-range fields roll over (month 13 is January of the next year), as a UTC date
    // constructor from parts does.
    const qint64 m0 = month - 1;
    const qint64 y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
    const qint64 m = ((m0 % 12) + 12) % 12 + 1;
    const qint64 days = daysFromCivil(y, m, 1) + day - 1;
    return days * 86400 + hour * 3600 + minute * 60 + second - offset * 60;
}

} // namespace

std::optional<qint64> parseXmltvTime(QStringView text)
{
    return xmltvTime(text);
}

std::optional<qint64> parseXmltvTime(QByteArrayView utf8)
{
    // The white space before the zone may be any Unicode space; only ASCII is read as bytes.
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return xmltvTime(QStringView(QString::fromUtf8(utf8)));
    }
    return xmltvTime(utf8);
}

std::pair<QString, QString> epgKeys(const QString &name)
{
    static const QRegularExpression suffix = ecma::compile(u"(tv|тв|tb|тб|kanal|канал|channel|hd|int|international)+$");
    const QString key = nameKey(name);
    if (key.isEmpty())
        return {};
    QString shortKey = key;
    const QRegularExpressionMatch m = suffix.match(key);
    if (m.hasMatch())
        shortKey.remove(m.capturedStart(), m.capturedLength());
    if (shortKey.size() < 2)
        shortKey.clear();
    return {key, shortKey};
}

QHash<QString, QString> epgIdMap(const QList<Channel> &channels)
{
    QHash<QString, QString> ids;
    for (const Channel &c : channels) {
        if (c.tvgId.isEmpty())
            continue;
        ids.insert(c.tvgId, c.name);
        const qsizetype at = c.tvgId.indexOf(u'@');
        if (at >= 0)
            ids.insert(c.tvgId.left(at), c.name);
    }
    return ids;
}

QHash<QString, QString> epgNameMap(const QList<Channel> &channels)
{
    QHash<QString, QString> names;
    for (const Channel &c : channels) {
        if (isTimeshift(c.name))
            continue;
        // A name with no base ("HD") has the empty key; entering it would make every guide
        // channel whose name also reduces to nothing match this one.
        const auto [key, shortKey] = epgKeys(c.name);
        if (!key.isEmpty() && !names.contains(key))
            names.insert(key, c.name);
        if (!shortKey.isEmpty() && !names.contains(shortKey))
            names.insert(shortKey, c.name);
    }
    return names;
}

namespace {

// <(channel|programme)\b([^>]*)>([\s\S]*?)</\1>
// Looking for the two start texts themselves rather than for every "<" keeps text made of little
// else than "<" as cheap as any other.
template <typename View, typename F>
qsizetype scanElements(View s, F &&f, XmltvScan *scan)
{
    qint64 *searched = scan ? &scan->searched : nullptr;
    const qsizetype hold = scan ? scan->hold : -1;
    if (scan)
        scan->heldFor = {};
    Finder<View> openChannel(s, lit<View>(u"<channel", "<channel"), searched);
    Finder<View> openProgramme(s, lit<View>(u"<programme", "<programme"), searched);
    Finder<View> gt(s, lit<View>(u">", ">"), searched);
    Finder<View> endChannel(s, lit<View>(u"</channel>", "</channel>"), searched);
    Finder<View> endProgramme(s, lit<View>(u"</programme>", "</programme>"), searched);
    qsizetype pos = 0, lastEnd = 0;
    while (true) {
        const qsizetype c0 = openChannel.find(pos);
        const qsizetype p0 = openProgramme.find(pos);
        if (c0 < 0 && p0 < 0)
            break;
        const bool programme = c0 < 0 || (p0 >= 0 && p0 < c0);
        const qsizetype lt = programme ? p0 : c0;
        const qsizetype nameEnd = lt + (programme ? 10 : 8);
        pos = lt + 1;
        if (nameEnd >= s.size() || isWord(unitAt(s, nameEnd)))
            continue;
        const qsizetype g = gt.find(nameEnd);
        if (g < 0)
            break;
        const qsizetype c = (programme ? endProgramme : endChannel).find(g + 1);
        if (c < 0) {
            // In the whole text this element may yet close, and then every element after its
            // start tag is part of its body; reading them now would depend on where the text
            // was cut.
            if (hold >= 0 && s.size() - lastEnd <= hold) {
                scan->heldFor = programme ? "</programme>" : "</channel>";
                break;
            }
            continue;
        }
        f(programme, s.sliced(nameEnd, g - nameEnd), s.sliced(g + 1, c - g - 1));
        pos = lastEnd = c + (programme ? 12 : 10);
    }
    return lastEnd;
}

} // namespace

qsizetype xmltvElements(QStringView s, const std::function<void(bool, QStringView, QStringView)> &f, XmltvScan *scan)
{
    return scanElements(s, f, scan);
}

qsizetype xmltvElements(QByteArrayView s, const std::function<void(bool, QByteArrayView, QByteArrayView)> &f,
                        XmltvScan *scan)
{
    return scanElements(s, f, scan);
}

XmltvParser::XmltvParser(const QHash<QString, QString> &idMap, const QHash<QString, QString> &nameMap, Guide &guide,
                         qint64 now)
    : XmltvParser(idMap, nameMap, {}, guide, now)
{
    for (auto it = guide.cbegin(); it != guide.cend(); ++it) {
        if (!it->isEmpty())
            m_done.insert(it.key());
    }
}

XmltvParser::XmltvParser(const QHash<QString, QString> &idMap, const QHash<QString, QString> &nameMap,
                         QSet<QString> done, Guide &out, qint64 now)
    : m_idMap(idMap), m_nameMap(nameMap), m_guide(out), m_now(now), m_done(std::move(done))
{}

void XmltvParser::feed(QStringView piece)
{
    // A pair cut between pieces is encoded whole with the next one; alone each half would not be.
    QString joined;
    if (m_highSurrogate) {
        joined.reserve(piece.size() + 1);
        joined.append(QChar(m_highSurrogate));
        joined.append(piece);
        piece = joined;
        m_highSurrogate = 0;
    }
    if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
        m_highSurrogate = piece.back().unicode();
        piece.chop(1);
    }
    feed(QByteArrayView(piece.toUtf8()));
}

void XmltvParser::feed(QByteArrayView piece)
{
    // The carry-over stays at the front of one reused buffer, so a piece costs no allocation.
    m_carry.append(piece);
    // An unclosed start tag is held only while the tail stays within its bound: past it the cut
    // below would drop the tag anyway, so the elements after it are read now instead of lost.
    bool stillHeld = false;
    if (!m_heldFor.isEmpty() && m_carry.size() <= kEpgCarryBytes) {
        // Unless its end tag came with this piece, a scan would stop at the same start tag again;
        // looking at the new text alone keeps a long wait linear.
        const qsizetype from = std::max<qsizetype>(0, m_heldChecked - (m_heldFor.size() - 1));
        const qsizetype at = findIn(QByteArrayView(m_carry), m_heldFor, from);
        m_scanned += (at < 0 ? m_carry.size() : at) - from;
        stillHeld = at < 0;
    }
    if (stillHeld)
        m_heldChecked = m_carry.size();
    else
        scan(kEpgCarryBytes);
    if (m_carry.size() > kEpgCarryBytes) {
        const qsizetype lastLt = m_carry.lastIndexOf('<');
        if (lastLt <= 0)
            m_carry.resize(0);
        else
            m_carry.remove(0, lastLt);
    }
    // A delivery far larger than usual must not pin its capacity for the rest of the stream.
    if (m_carry.capacity() > 4 * (kEpgCarryBytes + piece.size()))
        m_carry.squeeze();
}

void XmltvParser::finish()
{
    if (m_highSurrogate) {
        const QChar lone(m_highSurrogate);
        m_highSurrogate = 0;
        m_carry.append(QStringView(&lone, 1).toUtf8());
    }
    scan(-1);
    m_carry = QByteArray();
    m_recentTexts = {};
}

void XmltvParser::scan(qsizetype hold)
{
    XmltvScan how;
    how.hold = hold;
    const qsizetype lastEnd = scanElements(
        QByteArrayView(m_carry),
        [this](bool programme, QByteArrayView attrs, QByteArrayView body) {
            if (programme)
                onProgramme(attrs, body);
            else
                onChannel(attrs, body);
        },
        &how);
    m_carry.remove(0, lastEnd);
    m_scanned += how.searched;
    m_heldFor = how.heldFor;
    m_heldChecked = m_carry.size();
}

QString XmltvParser::intern(QString text)
{
    return RecentTexts(m_recentTexts).intern(std::move(text));
}

void XmltvParser::onChannel(QByteArrayView attrs, QByteArrayView body)
{
    m_haveLast = false;
    QByteArrayView rawId;
    forEachAttr(attrs, [&](QByteArrayView name, QByteArrayView value) {
        if (same(name, "id"))
            rawId = value;
    });
    const QString id = unescIfNeeded(rawId);

    QString candidate;
    int score = 0;
    if (const auto it = m_idMap.constFind(id); it != m_idMap.cend()) {
        candidate = *it;
        score = 2;
    } else {
        QStringList names;
        forEachTagged(body, QByteArrayView("display-name"), QByteArrayView("</display-name>"), false,
                      [&](QByteArrayView, QByteArrayView content) {
                          names.append(_unesc(QString::fromUtf8(content)));
                          return true;
                      });
        for (const QString &n : std::as_const(names)) {
            if (isTimeshift(n))
                return;
        }
        for (const QString &n : std::as_const(names)) {
            const auto [key, shortKey] = epgKeys(n);
            // Empty keys are never looked up (they would match any nameless channel).
            auto it = key.isEmpty() ? m_nameMap.cend() : m_nameMap.constFind(key);
            if (it == m_nameMap.cend() && !shortKey.isEmpty())
                it = m_nameMap.constFind(shortKey);
            if (it != m_nameMap.cend()) {
                candidate = *it;
                score = 1;
                break;
            }
        }
        if (score == 0)
            return;
    }
    if (m_done.contains(candidate))
        return;
    const auto best = m_best.constFind(candidate);
    if (best != m_best.cend()) {
        if (best->second >= score)
            return;
        m_assigned.remove(best->first);
    }
    m_best.insert(candidate, {id, score});
    m_assigned.insert(id, candidate);
}

void XmltvParser::onProgramme(QByteArrayView attrs, QByteArrayView body)
{
    QByteArrayView rawChannel, rawStart, rawStop;
    forEachAttr(attrs, [&](QByteArrayView name, QByteArrayView value) {
        if (same(name, "channel"))
            rawChannel = value;
        else if (same(name, "start"))
            rawStart = value;
        else if (same(name, "stop"))
            rawStop = value;
    });

    // An absent channel attribute reads as an empty one, which is what its bytes say too.
    if (!m_haveLast || !same(rawChannel, m_lastChannel)) {
        const QString channel = unescIfNeeded(rawChannel);
        std::optional<QString> target;
        if (const auto it = m_assigned.constFind(channel); it != m_assigned.cend()) {
            target = *it;
        } else if (m_assigned.isEmpty()) {
            const auto id = m_idMap.constFind(channel);
            if (id != m_idMap.cend() && !m_done.contains(*id))
                target = *id;
        }
        m_lastChannel = rawChannel.toByteArray();
        m_lastTarget = target;
        m_haveLast = true;
    }
    if (!m_lastTarget)
        return;

    // Entities never touch the digits or the zone, so the raw values read the same.
    const std::optional<qint64> start = parseXmltvTime(rawStart);
    if (!start)
        return;
    const std::optional<qint64> stop = parseXmltvTime(rawStop);
    const qint64 end = stop ? *stop : *start;
    if (!(end > m_now - kEpgBackSecs && *start < m_now + kEpgAheadSecs))
        return;

    QList<Prog> &list = m_guide[*m_lastTarget];
    if (list.size() >= kEpgMaxProgsPerChannel)
        return;
    Prog p;
    p.start = *start;
    p.stop = stop ? *stop : 0;
    p.desc = intern(_textOf(body, QByteArrayView("desc")).left(kEpgDescChars));
    p.title = intern(_textOf(body, QByteArrayView("title")).left(kEpgTitleChars));
    list.append(std::move(p));
    ++m_count;
}

int parseXmltv(const QStringList &pieces, const QHash<QString, QString> &idMap, const QHash<QString, QString> &nameMap,
               Guide &guide, qint64 now)
{
    XmltvParser parser(idMap, nameMap, guide, now);
    for (const QString &p : pieces)
        parser.feed(QStringView(p));
    parser.finish();
    return parser.count();
}

int parseXmltv(const QByteArrayList &pieces, const QHash<QString, QString> &idMap,
               const QHash<QString, QString> &nameMap, Guide &guide, qint64 now)
{
    XmltvParser parser(idMap, nameMap, guide, now);
    for (const QByteArray &p : pieces)
        parser.feed(QByteArrayView(p));
    parser.finish();
    return parser.count();
}

EpgResult loadEpg(const QList<Channel> &channels, const QStringList &sources)
{
    return loadEpg(channels, sources, QDateTime::currentSecsSinceEpoch());
}

EpgResult loadEpg(const QList<Channel> &channels, const QStringList &sources, qint64 now,
                  std::shared_ptr<const std::atomic<bool>> cancel)
{
    auto cancelled = [&cancel] { return cancel && cancel->load(); };
    const EpgEnv env = epgEnv();
    const ByteStreamer stream = env.stream ? env.stream : ByteStreamer([](const QString &url, auto onBytes) {
        return net::streamBytes(url, std::move(onBytes));
    });
    const qsizetype pieceBytes = std::max<qsizetype>(env.pieceBytes, 1024);
    const QHash<QString, QString> ids = epgIdMap(channels);
    const QHash<QString, QString> names = epgNameMap(channels);

    EpgResult result;
    Guide &guide = result.guide;
    QSet<QString> filled;
    for (const QString &src : sources) {
        if (cancelled())
            return {};
        // A source's programmes join the guide only once its text is known to be whole: a body
        // cut off halfway would otherwise pass for the complete guide of the channels it reached
        // and keep them from the sources after it.
        Guide part;
        XmltvParser parser(ids, names, filled, part, now);
        bool whole = false;
        QFuture<void> done;
        try {
            done = stream(src, [&](const QByteArray &bytes) {
                const QByteArrayView v(bytes);
                for (qsizetype at = 0; at < v.size(); at += pieceBytes)
                    parser.feed(v.sliced(at, std::min(pieceBytes, v.size() - at)));
            });
            QEventLoop loop;
            QFutureWatcher<void> watcher;
            QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
            watcher.setFuture(done);
            // Whoever asked may go away meanwhile (the program closing): the worker must not
            // hold the exit for a download of tens of megabytes.
            // Cancelling drops the download, which then ends the loop through its future; a
            // streamer that ignores it is left after a moment.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (cancelled()) {
                    poll.stop();
                    done.cancel();
                    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
                }
            });
            if (cancel)
                poll.start(50);
            if (!done.isFinished())
                loop.exec();
            if (cancelled()) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return {};
            }
            done.waitForFinished(); // rethrows the source's failure
            parser.finish();
            whole = true;
        } catch (const std::exception &e) {
            qCDebug(lcEpg) << "guide source skipped:" << src << e.what();
        } catch (...) {
            qCDebug(lcEpg) << "guide source skipped:" << src;
        }
        // The download's objects were released with deleteLater on this thread, which runs no
        // loop of its own once this one ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!whole)
            continue;
        ++result.sourcesRead;
        qCDebug(lcEpg) << "guide source" << src << "gave" << parser.count() << "programmes";
        for (auto it = part.begin(); it != part.end(); ++it) {
            filled.insert(it.key());
            guide.insert(it.key(), std::move(it.value()));
        }
    }

    for (QList<Prog> &list : guide) {
        std::stable_sort(list.begin(), list.end(), [](const Prog &a, const Prog &b) { return a.start < b.start; });
        for (qsizetype i = 0; i + 1 < list.size(); ++i) {
            if (list[i].stop == 0)
                list[i].stop = list[i + 1].start;
        }
        list.squeeze();
    }
    return result;
}

std::pair<std::optional<Prog>, std::optional<Prog>> nowNext(const QList<Prog> *list, qint64 now)
{
    if (!list)
        return {};
    for (qsizetype i = 0; i < list->size(); ++i) {
        const Prog &p = list->at(i);
        const qint64 end = p.stop != 0 ? p.stop : p.start + 3600;
        if (p.start <= now && now < end) {
            std::optional<Prog> next;
            if (i + 1 < list->size())
                next = list->at(i + 1);
            return {p, next};
        }
    }
    return {};
}

std::pair<std::optional<Prog>, std::optional<Prog>> nowNext(const QList<Prog> *list)
{
    return nowNext(list, QDateTime::currentSecsSinceEpoch());
}

QString epgToJson(const Guide &guide)
{
    QString out;
    qsizetype size = 2;
    for (auto it = guide.cbegin(); it != guide.cend(); ++it) {
        size += it.key().size() + 6;
        for (const Prog &p : *it)
            size += p.title.size() + p.desc.size() + 40;
    }
    out.reserve(size);
    out.append(u'{');
    bool firstKey = true;
    for (auto it = guide.cbegin(); it != guide.cend(); ++it) {
        if (!firstKey)
            out.append(u',');
        firstKey = false;
        appendJsonString(out, it.key());
        out.append(u":[");
        bool firstProg = true;
        for (const Prog &p : *it) {
            if (!firstProg)
                out.append(u',');
            firstProg = false;
            out.append(u'[');
            out.append(QString::number(p.start));
            out.append(u',');
            out.append(QString::number(p.stop));
            out.append(u',');
            appendJsonString(out, p.title);
            out.append(u',');
            appendJsonString(out, p.desc);
            out.append(u']');
        }
        out.append(u']');
    }
    out.append(u'}');
    return out;
}

Guide epgFromJson(const QByteArray &utf8)
{
    GuideSax sax;
    bool ok = false;
    try {
        ok = Json::sax_parse(utf8.cbegin(), utf8.cend(), &sax);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok)
        return {};
    for (QList<Prog> &list : sax.guide)
        list.squeeze();
    return std::move(sax.guide);
}

Guide epgFromJson(const QString &text)
{
    return epgFromJson(text.toUtf8());
}

} // namespace vesko
