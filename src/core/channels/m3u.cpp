#include "core/channels/m3u.h"

#include <QHash>

#include <bit>
#include <optional>

#include "core/channels/text_util.h"
#include "core/ecma_regex.h"
#include "core/i18n.h"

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
         {u"образовательн", u"education", u"наука", u"science", u"документальн", u"documentary",
          u"познавательн", u"культура", u"culture", u"travel", u"путешеств", u"история",
          u"history", u"знания"}},
        {u"Фильмы/Сериалы",
         {u"фильм", u"сериал", u"кино", u"movie", u"series", u"cinema", u"kinowalk", u"смотрим",
          u"calcas", u"classic movies", u"comedy movies"}},
        {u"Популярные",
         {u"популярн", u"general", u"основн", u"popular", u"regional", u"региональн", u"общие"}},
        {u"Развлекательные",
         {u"развлекательн", u"entertainment", u"lifestyle", u"comedy", u"юмор", u"шоу", u"show",
          u"game", u"игров", u"cooking", u"outdoor", u"hobby", u"хобби", u"религи",
          u"religious"}},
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

const QSet<QString> &knownGroupSet()
{
    static const QSet<QString> set(knownGroups().begin(), knownGroups().end());
    return set;
}

const QRegularExpression &qualityPattern()
{
    static const QRegularExpression re =
        ecma::compile(uR"re(\s*\((?:[^()]*\b\d{3,4}[pi]\b[^()]*)\))re", ecma::Flag::IgnoreCase);
    return re;
}
const QRegularExpression &bracketPattern()
{
    static const QRegularExpression re = ecma::compile(uR"re(\s*\[[^\]]*\])re");
    return re;
}
const QRegularExpression &numberPattern()
{
    static const QRegularExpression re = ecma::compile(uR"re(\s*\(\d{1,2}\))re");
    return re;
}
const QRegularExpression &parenthesisPattern()
{
    static const QRegularExpression re = ecma::compile(uR"re(\([^)]*\)|\[[^\]]*\])re");
    return re;
}
const QRegularExpression &qualifierPattern()
{
    static const QRegularExpression re =
        ecma::compile(uR"re(\b(hd|fhd|uhd|sd|4k|hq|orig|international|int)\b)re",
                      ecma::Flag::IgnoreCase);
    return re;
}
const QRegularExpression &spaceRunPattern()
{
    static const QRegularExpression re = ecma::compile(uR"re(\s{2,})re");
    return re;
}
const QRegularExpression &cleanEdgePattern()
{
    static const QRegularExpression re = ecma::compile(uR"re(^[\s\-|]+|[\s\-|]+$)re");
    return re;
}
const QRegularExpression &baseEdgePattern()
{
    static const QRegularExpression re = ecma::compile(uR"re(^[\s\-—|.]+|[\s\-—|.]+$)re");
    return re;
}

// The patterns are only run where they can match: a name is short, but there are hundreds of
// thousands of them per load, and most have no brackets, signs or double spaces at all.
bool hasSpaceRun(QStringView s)
{
    for (qsizetype i = 1; i < s.size(); ++i)
        if (text::isSpace(s[i].unicode()) && text::isSpace(s[i - 1].unicode()))
            return true;
    return false;
}

bool edgeIn(QStringView s, QStringView set)
{
    if (s.isEmpty())
        return false;
    auto in = [&](QChar c) { return text::isSpace(c.unicode()) || set.contains(c); };
    return in(s.front()) || in(s.back());
}

// Every qualifier word holds one of d, k, q, g or t; the Kelvin sign is the one other character
// that a case-insensitive match may take for one of them.
bool mayHoldQualifier(QStringView s)
{
    for (QChar qc : s) {
        switch (qc.unicode()) {
        case u'd': case u'D': case u'k': case u'K': case u'q': case u'Q': case u'g': case u'G':
        case u't': case u'T': case 0x212A:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool isWordUnit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || c == u'_' || c == u'-';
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

QString removeAll(const QString &s, const QRegularExpression &re)
{
    return ecma::replaceAll(s, re, QString());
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

QString cleanName(const QString &raw)
{
    QString s = raw;
    if (s.contains(u'('))
        s = removeAll(s, qualityPattern());
    if (s.contains(u'['))
        s = removeAll(s, bracketPattern());
    if (s.contains(u'('))
        s = removeAll(s, numberPattern());
    if (hasSpaceRun(s))
        s = ecma::replaceAll(s, spaceRunPattern(), QStringLiteral(" "));
    s = text::trimmed(s);
    if (edgeIn(s, u"-|"))
        s = removeAll(s, cleanEdgePattern());
    if (s.isEmpty())
        return text::trimmed(raw);
    return s;
}

QString baseName(const QString &name)
{
    const qsizetype bar = name.indexOf(u" | ");
    QString s = bar >= 0 ? name.left(bar) : name;
    if (s.contains(u'(') || s.contains(u'['))
        s = ecma::replaceAll(s, parenthesisPattern(), QStringLiteral(" "));
    if (s.contains(u'+') || s.contains(u'-') || s.contains(u'\u2212'))
        s = ecma::replaceAll(s, timeshiftPattern(), QStringLiteral(" "));
    if (mayHoldQualifier(s))
        s = ecma::replaceAll(s, qualifierPattern(), QStringLiteral(" "));
    if (hasSpaceRun(s))
        s = ecma::replaceAll(s, spaceRunPattern(), QStringLiteral(" "));
    if (edgeIn(s, u"-—|."))
        s = removeAll(s, baseEdgePattern());
    return s;
}

QString nameKey(const QString &name)
{
    return nameKeyOfBase(baseName(name));
}

QString nameKeyOfBase(const QString &base)
{
    QString s = base.toLower();
    s.replace(u'ё', u'е');
    s.replace(u'+', QStringLiteral("плюс"));
    // The character class [^0-9a-zа-яіїєґ], tested per unit: this runs for every channel of
    // every load and for every guide channel, where a regex pass per name costs more than the
    // rest of the key.
    s.removeIf([](QChar qc) {
        const char16_t c = qc.unicode();
        const bool keep = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')
                          || (c >= u'а' && c <= u'я') || c == u'і' || c == u'ї' || c == u'є'
                          || c == u'ґ';
        return !keep;
    });
    return s;
}

QString normalizeGroup(const QString &groupTitle, const QString &rawName)
{
    if (knownGroupSet().contains(groupTitle))
        return groupTitle;
    const QString search = (groupTitle + u' ' + rawName).toLower();
    const std::uint64_t rows = groupMatcher().rows(search);
    if (rows == 0)
        return knownGroups().last();
    return knownGroups().at(std::countr_zero(rows));
}

QList<Channel> parseM3u(const QString &text, const QSet<QString> &blockedNames,
                        const QSet<QString> &blockedUrls)
{
    return parseM3u(text, blockedNames, blockedUrls, i18n::tr(QStringLiteral("Канал")));
}

QList<Channel> parseM3u(const QString &text, const QSet<QString> &blockedNames,
                        const QSet<QString> &blockedUrls, const QString &untitledName)
{
    struct Pending {
        QString title, groupTitle, logo, tvgId;
    };
    std::optional<Pending> pending;
    std::optional<QString> userAgent, referer;
    QHash<QString, qsizetype> byKey;
    QList<Channel> out;

    text::forEachLine(text, [&](QStringView rawLine) {
        const QStringView line = text::trimmed(rawLine);
        if (line.isEmpty())
            return;
        if (line.startsWith(u"#EXTINF")) {
            Pending p;
            // Only three attributes are used; a later duplicate overwrites an earlier one.
            QStringView group, logo, id;
            forEachAttribute(line, [&](QStringView name, QStringView value) {
                if (name == u"group-title")
                    group = value;
                else if (name == u"tvg-logo")
                    logo = value;
                else if (name == u"tvg-id")
                    id = value;
            });
            const qsizetype quote = line.lastIndexOf(u'"');
            const qsizetype comma = line.indexOf(u',', quote >= 0 ? quote : 0);
            if (comma >= 0)
                p.title = text::trimmed(line.sliced(comma + 1)).toString();
            p.groupTitle = group.toString();
            p.logo = logo.toString();
            p.tvgId = id.toString();
            pending = std::move(p);
            userAgent.reset();
            referer.reset();
            return;
        }
        if (line.startsWith(u"#EXTVLCOPT:")) {
            const QStringView rest = line.sliced(11);
            const qsizetype eq = rest.indexOf(u'=');
            if (eq <= 0)
                return;
            const QString opt = text::trimmed(rest.left(eq)).toString().toLower();
            const QString value = text::trimmed(rest.sliced(eq + 1)).toString();
            if (opt == u"http-user-agent")
                userAgent = value;
            else if (opt == u"http-referrer" || opt == u"http-referer")
                referer = value;
            return;
        }
        if (line.startsWith(u'#') || !line.contains(u"://"))
            return;

        const Pending entry = pending.value_or(Pending{});
        pending.reset();
        const QString url = line.toString();
        if (blockedUrls.contains(url))
            return;
        const QString name = entry.title.isEmpty() ? untitledName : cleanName(entry.title);
        const QString lower = name.toLower();
        if (blockedNames.contains(lower))
            return;
        const QString group = normalizeGroup(entry.groupTitle, entry.title);
        const QString key = lower + u'|' + group;
        const auto found = byKey.constFind(key);
        if (found == byKey.cend()) {
            Channel ch;
            ch.name = name;
            ch.group = group;
            ch.logo = entry.logo;
            ch.urls = QStringList{url};
            ch.userAgent = userAgent;
            ch.referer = referer;
            ch.tvgId = entry.tvgId;
            ch.groupTitle = entry.groupTitle;
            byKey.insert(key, out.size());
            out.append(std::move(ch));
            return;
        }
        Channel &ch = out[*found];
        if (!ch.urls.contains(url))
            ch.urls.append(url);
        if (ch.logo.isEmpty() && !entry.logo.isEmpty())
            ch.logo = entry.logo;
    });
    return out;
}

} // namespace vesko
