#include "core/channels/m3u.h"

#include <QHash>
#include <QIODevice>
#include <QVarLengthArray>

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "core/address.h"
#include "core/channels/text_util.h"
#include "core/ecma_regex.h"
#include "core/i18n.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

struct GroupRow {
    const char16_t *name;
    std::vector<QStringView> keywords;
};

const std::vector<GroupRow> &groupTable()
{
    static const std::vector<GroupRow> table = {
        {u"Футбольные", {u"футбол", u"football", u"soccer"}},
        {u"Спортивные", {u"спорт", u"sport", u"extreme"}},
        {u"Новостные", {u"новост", u"news", u"информацион", u"legislative"}},
        {u"Музыкальные", {u"музык", u"music", u"радио", u"radio", u"mtv", u"vh1"}},
        {u"Детские", {u"детск", u"kids", u"child", u"мульт", u"cartoon", u"animation", u"family"}},
        {u"Образовательные",
         {u"образовательн", u"education", u"наука", u"science", u"документальн", u"documentary", u"познавательн",
          u"культура", u"culture", u"travel", u"путешеств", u"история", u"history", u"знания"}},
        {u"Фильмы/Сериалы",
         {u"фильм", u"сериал", u"кино", u"movie", u"series", u"cinema", u"kinowalk", u"смотрим", u"calcas",
          u"classic movies", u"comedy movies"}},
        {u"Популярные", {u"популярн", u"general", u"основн", u"popular", u"regional", u"региональн", u"общие"}},
        {u"Развлекательные",
         {u"развлекательн", u"entertainment", u"lifestyle", u"comedy", u"юмор", u"шоу", u"show", u"game", u"игров",
          u"cooking", u"outdoor", u"hobby", u"хобби", u"религи", u"religious"}},
    };
    return table;
}

const text::KeywordMatcher &groupMatcher()
{
    static const text::KeywordMatcher matcher = [] {
        std::vector<std::vector<QStringView>> rows;
        for (const GroupRow &r : groupTable())
            rows.push_back(r.keywords);
        return text::KeywordMatcher(rows);
    }();
    return matcher;
}

bool isWordUnit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// The matches of the attribute pattern ([\w-]+)="([^"]*)" in order, found by a scan: the entry
// lines are the bulk of a playlist. A match starts at the word run that ends right before a '="'
// and runs to the next '"'.
template <typename F>
void forEachAttribute(QStringView line, F &&f)
{
    const char16_t *p = line.utf16();
    const qsizetype n = line.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype q = pos + 1;
        while (q + 1 < n && !(p[q] == u'=' && p[q + 1] == u'"' && isWordUnit(p[q - 1])))
            ++q;
        if (q + 1 >= n)
            return;
        const qsizetype close = line.indexOf(u'"', q + 2);
        if (close < 0)
            return;
        qsizetype start = q;
        while (start > pos && isWordUnit(p[start - 1]))
            --start;
        f(line.sliced(start, q - start), line.sliced(q + 2, close - q - 2));
        pos = close + 1;
    }
}

// `\w` of ECMAScript without the Unicode flag.
bool isWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Hand-written forms of the name patterns. Each finds the same matches, in the same order, as
// its pattern under replace-all (the test of the parser runs both over the real playlists), but
// without a regex call per name: there are hundreds of thousands of names per load.
//
// A scanner reports the matches of `s` as half-open ranges in increasing order; `edit` then keeps
// what lies between them and puts `with` in place of each.
struct Span {
    qsizetype from, to;
};
using Spans = QVarLengthArray<Span, 8>;

// Start of the white-space run that ends at `at`, but not before `floor`: the `\s*` in front of
// a pattern takes the whole run.
qsizetype spaceRunStart(QStringView s, qsizetype at, qsizetype floor)
{
    while (at > floor && text::isSpace(s[at - 1].unicode()))
        --at;
    return at;
}

QString edit(const QString &s, const Spans &spans, QStringView with)
{
    if (spans.isEmpty())
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype at = 0;
    for (const Span &m : spans) {
        out.append(QStringView(s).sliced(at, m.from - at));
        out.append(with);
        at = m.to;
    }
    out.append(QStringView(s).sliced(at));
    return out;
}

// `\b\d{3,4}[pi]\b` (case-insensitive) somewhere in `s`, which is bounded by non-word units.
bool holdsResolution(QStringView s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isDigit(s[i].unicode()) || (i > 0 && isWordChar(s[i - 1].unicode())))
            continue;
        qsizetype e = i;
        while (e < n && isDigit(s[e].unicode()))
            ++e;
        const qsizetype digits = e - i;
        if (digits >= 3 && digits <= 4 && e < n) {
            const char16_t c = s[e].unicode();
            const bool mark = c == u'p' || c == u'P' || c == u'i' || c == u'I';
            if (mark && (e + 1 == n || !isWordChar(s[e + 1].unicode())))
                return true;
        }
        i = e; // the run holds no further word start
    }
    return false;
}

// \s*\((?:[^()]*\b\d{3,4}[pi]\b[^()]*)\)   (case-insensitive)
Spans qualityMatches(QStringView s)
{
    Spans out;
    qsizetype from = 0;
    for (qsizetype open = s.indexOf(u'('); open >= 0; open = s.indexOf(u'(', open + 1)) {
        qsizetype close = open + 1;
        while (close < s.size() && s[close] != u'(' && s[close] != u')')
            ++close;
        if (close >= s.size() || s[close] != u')')
            continue;
        if (!holdsResolution(s.sliced(open + 1, close - open - 1)))
            continue;
        out.append({spaceRunStart(s, open, from), close + 1});
        from = close + 1;
        open = close;
    }
    return out;
}

// \s*\[[^\]]*\]
Spans bracketMatches(QStringView s)
{
    Spans out;
    qsizetype from = 0;
    for (qsizetype open = s.indexOf(u'['); open >= 0; open = s.indexOf(u'[', open + 1)) {
        const qsizetype close = s.indexOf(u']', open + 1);
        if (close < 0)
            break;
        out.append({spaceRunStart(s, open, from), close + 1});
        from = close + 1;
        open = close;
    }
    return out;
}

// \s*\(\d{1,2}\)
Spans numberMatches(QStringView s)
{
    Spans out;
    qsizetype from = 0;
    for (qsizetype open = s.indexOf(u'('); open >= 0; open = s.indexOf(u'(', open + 1)) {
        qsizetype e = open + 1;
        while (e < s.size() && e - open <= 3 && isDigit(s[e].unicode()))
            ++e;
        const qsizetype digits = e - open - 1;
        if (digits < 1 || digits > 2 || e >= s.size() || s[e] != u')')
            continue;
        out.append({spaceRunStart(s, open, from), e + 1});
        from = e + 1;
        open = e;
    }
    return out;
}

// \([^)]*\)|\[[^\]]*\]
Spans parenthesisMatches(QStringView s)
{
    Spans out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c != u'(' && c != u'[')
            continue;
        const qsizetype close = s.indexOf(c == u'(' ? u')' : u']', i + 1);
        if (close < 0)
            continue;
        out.append({i, close + 1});
        i = close;
    }
    return out;
}

bool isShiftSign(char16_t c)
{
    return c == u'+' || c == u'-' || c == u'\u2212';
}

// \s*(?<!\d)[+\-−]\s?\d{1,2}(?=\s|$|\))
Spans timeshiftMatches(QStringView s)
{
    Spans out;
    const qsizetype n = s.size();
    qsizetype from = 0;
    for (qsizetype j = 0; j < n; ++j) {
        if (!isShiftSign(s[j].unicode()) || (j > 0 && isDigit(s[j - 1].unicode())))
            continue;
        qsizetype d = j + 1;
        if (d < n && text::isSpace(s[d].unicode()))
            ++d;
        qsizetype e = d;
        while (e < n && e - d < 3 && isDigit(s[e].unicode()))
            ++e;
        if (e - d < 1 || e - d > 2)
            continue;
        if (e < n && !text::isSpace(s[e].unicode()) && s[e] != u')')
            continue;
        out.append({spaceRunStart(s, j, from), e});
        from = e;
        j = e - 1;
    }
    return out;
}

bool isQualifierWord(QStringView w)
{
    static constexpr QStringView words[] = {u"hd", u"fhd",  u"uhd",           u"sd", u"4k",
                                            u"hq", u"orig", u"international", u"int"};
    for (QStringView q : words) {
        if (q.size() != w.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; same && i < w.size(); ++i) {
            char16_t c = w[i].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            same = c == q[i].unicode();
        }
        if (same)
            return true;
    }
    return false;
}

// \b(hd|fhd|uhd|sd|4k|hq|orig|international|int)\b   (case-insensitive): every word is made of
// word units only, so a match is a whole run of them.
Spans qualifierMatches(QStringView s)
{
    Spans out;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isWordChar(s[i].unicode()))
            continue;
        qsizetype e = i;
        while (e < n && isWordChar(s[e].unicode()))
            ++e;
        if (isQualifierWord(s.sliced(i, e - i)))
            out.append({i, e});
        i = e;
    }
    return out;
}

// \s{2,}
Spans spaceRunMatches(QStringView s)
{
    Spans out;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!text::isSpace(s[i].unicode()))
            continue;
        qsizetype e = i;
        while (e < n && text::isSpace(s[e].unicode()))
            ++e;
        if (e - i >= 2)
            out.append({i, e});
        i = e;
    }
    return out;
}

// ^[set]+|[set]+$ removed, where the set is white space and `marks`.
QString stripEdges(const QString &s, QStringView marks)
{
    auto in = [&](QChar c) { return text::isSpace(c.unicode()) || marks.contains(c); };
    qsizetype b = 0, e = s.size();
    while (b < e && in(s[b]))
        ++b;
    while (e > b && in(s[e - 1]))
        --e;
    if (b == 0 && e == s.size())
        return s;
    return s.sliced(b, e - b);
}

} // namespace

const QStringList &knownGroups()
{
    static const QStringList names = [] {
        QStringList out;
        for (const GroupRow &r : groupTable())
            out << QString::fromUtf16(r.name);
        return out;
    }();
    return names;
}

const QRegularExpression &timeshiftPattern()
{
    // A sign directly after a digit belongs to the name ("1+1", "2+2"), so the look-behind keeps
    // those channels from being read as a time-shifted copy of "1" or "2".
    static const QRegularExpression re = ecma::compile(uR"re(\s*(?<!\d)[+\-−]\s?\d{1,2}(?=\s|$|\)))re");
    return re;
}

QList<std::pair<QStringView, QStringView>> m3uAttributes(QStringView line)
{
    QList<std::pair<QStringView, QStringView>> out;
    forEachAttribute(line, [&](QStringView name, QStringView value) { out.append({name, value}); });
    return out;
}

QString cleanName(const QString &raw)
{
    QString s = edit(raw, qualityMatches(raw), {});
    s = edit(s, bracketMatches(s), {});
    s = edit(s, numberMatches(s), {});
    s = edit(s, spaceRunMatches(s), u" ");
    s = stripEdges(text::trimmed(s), u"-|");
    if (s.isEmpty())
        return text::trimmed(raw);
    return s;
}

QString baseName(const QString &name)
{
    const qsizetype bar = name.indexOf(u" | ");
    QString s = bar >= 0 ? name.left(bar) : name;
    s = edit(s, parenthesisMatches(s), u" ");
    s = edit(s, timeshiftMatches(s), u" ");
    s = edit(s, qualifierMatches(s), u" ");
    s = edit(s, spaceRunMatches(s), u" ");
    return stripEdges(s, u"-—|.");
}

bool hasTimeshift(QStringView name)
{
    return !timeshiftMatches(name).isEmpty();
}

QString nameKey(const QString &name)
{
    return nameKeyOfBase(baseName(name));
}

QString nameKeyOfBase(const QString &base)
{
    QString s = text::lower(base);
    s.replace(u'ё', u'е');
    s.replace(u'+', u"плюс"_s);
    // The character class [^0-9a-zа-яіїєґ], tested per unit: this runs for every channel of
    // every load and for every guide channel, where a regex pass per name costs more than the
    // rest of the key.
    s.removeIf([](QChar qc) {
        const char16_t c = qc.unicode();
        const bool keep = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'а' && c <= u'я') || c == u'і'
                          || c == u'ї' || c == u'є' || c == u'ґ';
        return !keep;
    });
    return s;
}

namespace {

// Row of the group table for an entry: the search text is never built, the matcher lower-cases
// as it reads.
int groupIndex(QStringView groupTitle, QStringView rawName)
{
    const QStringList &names = knownGroups();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].size() == groupTitle.size() && names[i] == groupTitle)
            return i;
    const std::uint64_t rows = groupMatcher().rowsFolded({groupTitle, u" ", rawName});
    if (rows == 0)
        return int(names.size()) - 1;
    return std::countr_zero(rows);
}

} // namespace

QString normalizeGroup(const QString &groupTitle, const QString &rawName)
{
    return knownGroups().at(groupIndex(groupTitle, rawName));
}

QList<Channel> parseM3u(const QString &text, const QSet<QString> &blockedNames, const QSet<QString> &blockedUrls)
{
    return parseM3u(text, blockedNames, blockedUrls, i18n::tr(u"Канал"_s));
}

namespace {

// The length of the longest prefix of `data` that does not end inside a UTF-8 sequence whose
// remaining bytes may still come.
qsizetype completeUtf8(QByteArrayView data)
{
    const qsizetype n = data.size();
    for (qsizetype i = n - 1; i >= 0 && i >= n - 4; --i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if ((b & 0xC0) == 0x80)
            continue; // continuation byte: look further back for its lead
        if (b < 0xC0 || b >= 0xF8)
            return n; // ASCII or a byte that never starts a sequence
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        return n - i < need ? i : n;
    }
    return n;
}

// The playlist reader, a line at a time. The entry's values stay views into the text until a
// channel is made of them: most entries either merge into an earlier channel or are dropped, and
// need no copies. A caller that lets the text go between lines calls keepPending() first.
class M3uReader
{
public:
    M3uReader(const QSet<QString> &blockedNames, const QSet<QString> &blockedUrls, const QString &untitledName)
        : m_blockedNames(blockedNames), m_blockedUrls(blockedUrls), m_untitled(untitledName)
    {}

    void line(QStringView rawLine);

    // The entry line waiting for its address is copied, so the text it came from may go.
    void keepPending()
    {
        if (!m_pending || m_pending->line.data() == m_ownedLine.constData())
            return;
        Pending &p = *m_pending;
        const QStringView old = p.line;
        m_ownedLine = old.toString();
        const QStringView now = m_ownedLine;
        const auto move = [&](QStringView &v) {
            if (!v.isNull())
                v = now.sliced(v.data() - old.data(), v.size());
        };
        move(p.title);
        move(p.groupTitle);
        move(p.logo);
        move(p.tvgId);
        p.line = now;
    }

    QList<Channel> finish()
    {
        reportRefused(u"TV playlist", m_refused);
        return std::move(m_out);
    }

private:
    struct Pending {
        QStringView line, title, groupTitle, logo, tvgId;
    };
    // Group titles repeat across a list: one copy of each.
    QString groupTitleOf(QStringView raw)
    {
        if (raw.isEmpty())
            return {};
        const QString key = QString::fromRawData(raw.data(), raw.size());
        const auto it = m_groupTitles.constFind(key);
        if (it != m_groupTitles.cend())
            return *it;
        QString owned = raw.toString();
        m_groupTitles.insert(owned, owned);
        return owned;
    }

    const QSet<QString> &m_blockedNames;
    const QSet<QString> &m_blockedUrls;
    const QString &m_untitled;
    std::optional<Pending> m_pending;
    QString m_ownedLine;
    std::optional<QString> m_userAgent, m_referer;
    // One map per group, keyed by the lower-cased name: the merge key is name and group.
    std::array<QHash<QString, qsizetype>, 9> m_byName;
    // The addresses of each channel (by index into `out`) once it has more than a few: a channel
    // with thousands of mirrors, or a list of untitled entries, would otherwise cost a scan of
    // its list per entry.
    static constexpr qsizetype kScanned = 8;
    QHash<qsizetype, QSet<QString>> m_urlSets;
    QHash<QString, QString> m_groupTitles;
    qsizetype m_refused = 0;
    QString m_lower;
    QList<Channel> m_out;
};

void M3uReader::line(QStringView rawLine)
{
    const QStringView line = text::trimmed(rawLine);
    if (line.isEmpty())
        return;
    if (line.startsWith(u"#EXTINF")) {
        Pending p;
        p.line = line;
        // Only three attributes are used; a later duplicate overwrites an earlier one.
        forEachAttribute(line, [&](QStringView name, QStringView value) {
            if (name == u"group-title")
                p.groupTitle = value;
            else if (name == u"tvg-logo")
                p.logo = value;
            else if (name == u"tvg-id")
                p.tvgId = value;
        });
        const qsizetype quote = line.lastIndexOf(u'"');
        const qsizetype comma = line.indexOf(u',', quote >= 0 ? quote : 0);
        if (comma >= 0)
            p.title = text::trimmed(line.sliced(comma + 1));
        m_pending = p;
        m_userAgent.reset();
        m_referer.reset();
        return;
    }
    if (line.startsWith(u"#EXTVLCOPT:")) {
        const QStringView rest = line.sliced(11);
        const qsizetype eq = rest.indexOf(u'=');
        if (eq <= 0)
            return;
        const QString opt = text::lower(text::trimmed(rest.left(eq)));
        if (opt == u"http-user-agent")
            m_userAgent = text::trimmed(rest.sliced(eq + 1)).toString();
        else if (opt == u"http-referrer" || opt == u"http-referer")
            m_referer = text::trimmed(rest.sliced(eq + 1)).toString();
        return;
    }
    if (line.startsWith(u'#') || !line.contains(u"://"))
        return;

    const Pending entry = m_pending.value_or(Pending{});
    m_pending.reset();
    if (!isNetworkAddress(line)) {
        ++m_refused;
        return;
    }
    // A view of the line for the look-ups; the address is copied only when it is kept.
    const QString urlView = QString::fromRawData(line.data(), line.size());
    if (!m_blockedUrls.isEmpty() && m_blockedUrls.contains(urlView))
        return;
    const QString name = entry.title.isEmpty() ? m_untitled : cleanName(entry.title.toString());
    text::lowerInto(name, m_lower);
    if (!m_blockedNames.isEmpty() && m_blockedNames.contains(m_lower))
        return;
    const int group = groupIndex(entry.groupTitle, entry.title);
    QHash<QString, qsizetype> &channels = m_byName[std::size_t(group)];
    const auto found = channels.constFind(m_lower);
    if (found == channels.cend()) {
        Channel ch;
        ch.name = name;
        ch.group = knownGroups().at(group);
        ch.logo = entry.logo.toString();
        ch.urls = QStringList{line.toString()};
        ch.userAgent = m_userAgent;
        ch.referer = m_referer;
        ch.tvgId = entry.tvgId.toString();
        ch.groupTitle = groupTitleOf(entry.groupTitle);
        channels.insert(m_lower, m_out.size());
        m_out.append(std::move(ch));
        return;
    }
    const qsizetype index = *found;
    Channel &ch = m_out[index];
    if (ch.urls.size() < kScanned) {
        if (!ch.urls.contains(urlView))
            ch.urls.append(line.toString());
    } else {
        QSet<QString> &known = m_urlSets[index];
        if (known.isEmpty())
            known = QSet<QString>(ch.urls.cbegin(), ch.urls.cend());
        if (!known.contains(urlView)) {
            ch.urls.append(line.toString());
            known.insert(ch.urls.last());
        }
    }
    if (ch.logo.isEmpty() && !entry.logo.isEmpty())
        ch.logo = entry.logo.toString();
}

} // namespace

QList<Channel> parseM3u(const QString &text, const QSet<QString> &blockedNames, const QSet<QString> &blockedUrls,
                        const QString &untitledName)
{
    M3uReader reader(blockedNames, blockedUrls, untitledName);
    text::forEachLine(text, [&](QStringView line) { reader.line(line); });
    return reader.finish();
}

std::optional<QList<Channel>> parseM3uFile(QIODevice &source, const QSet<QString> &blockedNames,
                                           const QSet<QString> &blockedUrls, const QString &untitledName)
{
    // Read, decoded and parsed a piece at a time: neither the bytes nor the text of the whole
    // list are ever held, only the channels (a large cache held all three at once before).
    constexpr qint64 kPiece = 1 << 20;
    M3uReader reader(blockedNames, blockedUrls, untitledName);
    QByteArray bytes(kPiece + 4, Qt::Uninitialized);
    qsizetype held = 0; // an unfinished character from the end of the last piece, at the front
    QString text;
    while (true) {
        const qint64 n = source.read(bytes.data() + held, kPiece);
        if (n < 0)
            return std::nullopt;
        const bool last = n == 0;
        // Each piece is decoded on its own, up to its last whole character: the decoder's own
        // carry-over reads a cut sequence of broken bytes unlike the whole text does.
        const qsizetype size = held + n;
        const qsizetype whole = last ? size : completeUtf8(QByteArrayView(bytes.constData(), size));
        text += QString::fromUtf8(QByteArrayView(bytes.constData(), whole));
        held = size - whole;
        std::memmove(bytes.data(), bytes.constData() + whole, size_t(held));
        // The unfinished last line stays at the front of the text for the next piece.
        qsizetype end = text.size();
        if (!last) {
            while (end > 0 && text[end - 1] != u'\n' && text[end - 1] != u'\r')
                --end;
        }
        text::forEachLine(QStringView(text).left(end), [&](QStringView line) { reader.line(line); });
        if (last)
            break;
        // A "\r\n" cut between pieces reads as a line end and an empty line, which is nothing.
        reader.keepPending();
        text.remove(0, end);
    }
    return reader.finish();
}

} // namespace vesko
