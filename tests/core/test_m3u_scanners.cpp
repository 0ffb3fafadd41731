// The parser finds the matches of its name and attribute patterns with hand-written scans. Here
// every scan is held against a plain implementation that runs the ECMAScript patterns themselves,
// over every entry line and title of the real playlists and over titles made of awkward pieces.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "core/channels/catalogue.h"
#include "core/channels/m3u.h"
#include "core/channels/text_util.h"
#include "core/ecma_regex.h"
#include "support/wait_for.h"

namespace ecma = vesko::ecma;

using namespace Qt::StringLiterals;

using namespace vesko;

namespace {

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

QString trimRef(const QString &s)
{
    static const QRegularExpression re = ecma::compile(uR"re(^\s+|\s+$)re");
    return ecma::replaceAll(s, re, {});
}

QString cleanNameRef(const QString &raw)
{
    static const QRegularExpression quality =
        ecma::compile(uR"re(\s*\((?:[^()]*\b\d{3,4}[pi]\b[^()]*)\))re", ecma::Flag::IgnoreCase);
    static const QRegularExpression bracket = ecma::compile(uR"re(\s*\[[^\]]*\])re");
    static const QRegularExpression number = ecma::compile(uR"re(\s*\(\d{1,2}\))re");
    static const QRegularExpression spaces = ecma::compile(uR"re(\s{2,})re");
    static const QRegularExpression edges = ecma::compile(uR"re(^[\s\-|]+|[\s\-|]+$)re");
    QString s = ecma::replaceAll(raw, quality, {});
    s = ecma::replaceAll(s, bracket, {});
    s = ecma::replaceAll(s, number, {});
    s = trimRef(ecma::replaceAll(s, spaces, u" "_s));
    s = ecma::replaceAll(s, edges, {});
    return s.isEmpty() ? trimRef(raw) : s;
}

// The time-shift pattern carries the look-behind that keeps "1+1" a name.
const QRegularExpression &timeshiftRef()
{
    static const QRegularExpression re = ecma::compile(uR"re(\s*(?<!\d)[+\-−]\s?\d{1,2}(?=\s|$|\)))re");
    return re;
}

QString baseNameRef(const QString &name)
{
    static const QRegularExpression parenthesis = ecma::compile(uR"re(\([^)]*\)|\[[^\]]*\])re");
    static const QRegularExpression qualifier =
        ecma::compile(uR"re(\b(hd|fhd|uhd|sd|4k|hq|orig|international|int)\b)re", ecma::Flag::IgnoreCase);
    static const QRegularExpression spaces = ecma::compile(uR"re(\s{2,})re");
    static const QRegularExpression edges = ecma::compile(uR"re(^[\s\-—|.]+|[\s\-—|.]+$)re");
    const qsizetype bar = name.indexOf(u" | ");
    QString s = bar >= 0 ? name.left(bar) : name;
    s = ecma::replaceAll(s, parenthesis, u" "_s);
    s = ecma::replaceAll(s, timeshiftRef(), u" "_s);
    s = ecma::replaceAll(s, qualifier, u" "_s);
    s = ecma::replaceAll(s, spaces, u" "_s);
    return ecma::replaceAll(s, edges, {});
}

QString nameKeyRef(const QString &name)
{
    static const QRegularExpression other = ecma::compile(u"[^0-9a-zа-яіїєґ]");
    QString s = baseNameRef(name).toLower();
    s.replace(u'ё', u'е');
    s.replace(u'+', u"плюс"_s);
    return ecma::replaceAll(s, other, {});
}

QString normalizeGroupRef(const QString &groupTitle, const QString &rawName)
{
    static const std::vector<std::pair<const char *, std::vector<const char *>>> table = {
        {"Футбольные", {"футбол", "football", "soccer"}},
        {"Спортивные", {"спорт", "sport", "extreme"}},
        {"Новостные", {"новост", "news", "информацион", "legislative"}},
        {"Музыкальные", {"музык", "music", "радио", "radio", "mtv", "vh1"}},
        {"Детские", {"детск", "kids", "child", "мульт", "cartoon", "animation", "family"}},
        {"Образовательные",
         {"образовательн", "education", "наука", "science", "документальн", "documentary", "познавательн", "культура",
          "culture", "travel", "путешеств", "история", "history", "знания"}},
        {"Фильмы/Сериалы",
         {"фильм", "сериал", "кино", "movie", "series", "cinema", "kinowalk", "смотрим", "calcas", "classic movies",
          "comedy movies"}},
        {"Популярные", {"популярн", "general", "основн", "popular", "regional", "региональн", "общие"}},
        {"Развлекательные",
         {"развлекательн", "entertainment", "lifestyle", "comedy", "юмор", "шоу", "show", "game", "игров", "cooking",
          "outdoor", "hobby", "хобби", "религи", "religious"}},
    };
    for (const auto &row : table)
        if (groupTitle == u8(row.first))
            return groupTitle;
    const QString search = (groupTitle + u' ' + rawName).toLower();
    for (const auto &row : table)
        for (const char *kw : row.second)
            if (search.contains(u8(kw)))
                return u8(row.first);
    return u8(table.back().first);
}

QList<std::pair<QString, QString>> attributesRef(const QString &line)
{
    static const QRegularExpression re = ecma::compile(uR"re(([\w-]+)="([^"]*)")re");
    QList<std::pair<QString, QString>> out;
    for (const QRegularExpressionMatch &m : ecma::matchAll(line, re))
        out.append({m.captured(1), m.captured(2)});
    return out;
}

// Compares every scan with its reference on one title; returns the number of disagreements.
int compareTitle(const QString &title, const QString &groupTitle)
{
    int bad = 0;
    auto check = [&](const char *what, const QString &got, const QString &want) {
        if (got == want)
            return;
        ++bad;
        ADD_FAILURE() << what << " of \"" << title.toStdString() << "\": got \"" << got.toStdString() << "\", want \""
                      << want.toStdString() << '"';
    };
    const QString clean = cleanName(title);
    check("cleanName", clean, cleanNameRef(title));
    check("baseName", baseName(title), baseNameRef(title));
    check("baseName(clean)", baseName(clean), baseNameRef(clean));
    check("nameKey", nameKey(clean), nameKeyRef(clean));
    check("normalizeGroup", normalizeGroup(groupTitle, title), normalizeGroupRef(groupTitle, title));
    const bool shift = timeshiftRef().match(title).hasMatch();
    if (hasTimeshift(title) != shift) {
        ++bad;
        ADD_FAILURE() << "hasTimeshift of \"" << title.toStdString() << "\": want " << shift;
    }
    static const QRegularExpression archive = ecma::compile(u"архив|archive", ecma::Flag::IgnoreCase);
    const bool copy = shift || archive.match(title).hasMatch();
    if (isTimeshift(title) != copy) {
        ++bad;
        ADD_FAILURE() << "isTimeshift of \"" << title.toStdString() << "\": want " << copy;
    }
    return bad;
}

int compareEntryLine(const QString &line)
{
    QList<std::pair<QString, QString>> got;
    for (const auto &[name, value] : m3uAttributes(line))
        got.append({name.toString(), value.toString()});
    if (got == attributesRef(line))
        return 0;
    ADD_FAILURE() << "attributes of " << line.toStdString();
    return 1;
}

} // namespace

TEST(M3uScanners, RealPlaylistsMatchThePatterns)
{
    const QDir dir(testutil::sharedData(u"iptv/streams"_s));
    const QStringList files = dir.entryList({u"*.m3u"_s}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        GTEST_SKIP() << "real playlists not found in " << dir.path().toStdString();
    int lines = 0, bad = 0;
    for (const QString &f : files) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        text::forEachLine(text, [&](QStringView raw) {
            const QString line = text::trimmed(raw).toString();
            if (!line.startsWith(u"#EXTINF") || bad > 20)
                return;
            ++lines;
            bad += compareEntryLine(line);
            QString group;
            for (const auto &[name, value] : m3uAttributes(line))
                if (name == u"group-title")
                    group = value.toString();
            const qsizetype quote = line.lastIndexOf(u'"');
            const qsizetype comma = line.indexOf(u',', quote >= 0 ? quote : 0);
            if (comma >= 0)
                bad += compareTitle(trimRef(line.mid(comma + 1)), group);
        });
    }
    EXPECT_GT(lines, 10000);
    EXPECT_EQ(bad, 0);
}

// Titles put together from the pieces where a scan could go wrong: white space of every kind,
// unbalanced and nested brackets, signs and digit runs at the edges of the shift rule, words
// that almost are qualifiers, and letters whose case mapping leaves ASCII.
TEST(M3uScanners, AwkwardTitlesMatchThePatterns)
{
    const char *pieces[] = {"(720p)",   "(1080I)", " (12)",   "(123)",      "(1)",      "[x]",     " [Not 24/7]",
                            "  ",       " - ",     "|",       " | ",        "+2",       " +2",     "-1)",
                            "\u22123",  "1+1",     "1 +1",    " HD",        "hd",       "Int.",    "INTERNATIONAL",
                            "4K",       "4k",      "\u212a",  "(a 576p b)", "((720p))", "(720p",   "(x1080p)",
                            "(10800p)", "[",       "]",       "(",          ")",        "ё",       "Ё",
                            "İ",        "ı",       "\u00a0",  "\u2003",     "\t",       "\ufeff",  "—",
                            ".",        "_hd",     "hd_",     "24",         " 24 ",     "Україна", "Беларусь",
                            "ǅ",        "ᲀ",     "Σ",       "ß",          "ſ",        "\u0130",  "КИНО",
                            "Радио FM", "news",    "1080p",   "720pi",      " (+4)",    "(+2)",    "+12",
                            "+123",     "- 5",     "+ 5",     "+\u00a05",   "Kids",     "Sport",   "Ω",
                            "архив",    "АРХИВ",   "ArcHive", "arc",        "hive"};
    const int count = int(std::size(pieces));
    QRandomGenerator rnd(20260515);
    int bad = 0;
    for (int i = 0; i < 20000 && bad <= 20; ++i) {
        QString title, group;
        for (int k = int(rnd.bounded(1, 7)); k > 0; --k)
            title += u8(pieces[rnd.bounded(count)]);
        for (int k = int(rnd.bounded(0, 3)); k > 0; --k)
            group += u8(pieces[rnd.bounded(count)]);
        bad += compareTitle(title, group);
        bad += compareEntryLine(u8("#EXTINF:-1 tvg-id=\"") + group + u8("\" a-b_c=\"") + title + u8("\" =\"x\" d=\"\",")
                                + title);
    }
    EXPECT_EQ(bad, 0);
}

// The quick lower-casing agrees with Qt's for every unit it handles itself, and hands the rest on.
TEST(M3uScanners, QuickLowerCaseIsQtsLowerCase)
{
    int handled = 0;
    for (int c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        const int lower = text::lowerUnit(char16_t(c));
        if (lower < 0)
            continue;
        ++handled;
        ASSERT_EQ(QString(QChar(lower)), QString(QChar(c)).toLower()) << std::hex << c;
    }
    EXPECT_GT(handled, 400);
    const QString mixed[] = {u8("Первый КАНАЛ HD"),
                             u8("İstanbul TV"),
                             u8("ΣΟΦΙΑ"),
                             u8("Ǆ ǅ"),
                             QString(QChar(0xD83D)) + QChar(0xDE00) + u8("ABC"),
                             QString()};
    for (const QString &s : mixed)
        EXPECT_EQ(text::lower(s), s.toLower()) << s.toStdString();
}
