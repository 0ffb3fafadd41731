/*
 * Checks how playlist text becomes channels, from cleaning a single title to merging whole lists,
 * and which addresses may stay in them. Most tests are tables that set the expected text beside
 * the input. The reader that takes a device is held to the one that takes a string: both results
 * are flattened to lines of text and compared at several read sizes. Two tests also use playlists
 * from a shared data folder; without them one is skipped and the other goes on with its built-in
 * cases. The last test needs a running HTTP server and waits for asynchronous answers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <functional>

#include "address_log.h"
#include "core/address.h"
#include "core/channels/m3u.h"
#include "core/channels/text_util.h"
#include "core/channels/update.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;
using namespace vesko;

namespace {

struct NameCase {
    const char *input;
    const char *expected;
};

// Decodes a literal as UTF-8. Bytes that are not valid UTF-8, such as "\xff\xfe", become
// replacement characters instead of an error, so broken input can be written in the tables too.
QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(M3uNames, CleanName)
{
    // Removal and tidying work together: "News [not 24/7]  HD" loses the bracket, then the gap
    // left behind folds to one space. A quality word outside brackets stays at this stage;
    // baseName is what takes it off.
    const NameCase cases[] = {
        {"Канал (720p) [Geo-blocked]", "Канал"},
        {"Rai 1 (1080i) (12)", "Rai 1"},
        {"Sport (Live 1080P)", "Sport"}, // resolution found case-insensitively
        {"Box (3)", "Box"},
        {"Box (123)", "Box (123)"}, // three digits are no channel number
        {"(1080p)", "(1080p)"},     // nothing left: the raw title stays
        {"  - | Name  with   gaps |-  ", "Name with gaps"},
        {"News [not 24/7]  HD", "News HD"},
        {"Кино (2160p) - ", "Кино"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanName(u8(c.input)), u8(c.expected)) << c.input;
}

TEST(M3uNames, BaseNameAndKey)
{
    struct Case {
        const char *name, *base, *key;
    };
    // The key is a folded form of the base name: lower case, "ё" as "е", spaces and punctuation
    // dropped, but a plus spelled out, so that "1+1" does not become "11". A time shift goes while
    // the name's own sign stays: "1+1 +2" gives "1+1". A name made only of a qualifier, such as
    // "HD", ends with an empty base and an empty key, so users of the key must expect that.
    const Case cases[] = {
        {"Первый канал HD (+2)", "Первый канал", "первыйканал"},
        {"ТНТ4 | Москва", "ТНТ4", "тнт4"},
        {"Ёлки+", "Ёлки+", "елкиплюс"},
        {"Россия 1 +4", "Россия 1", "россия1"},
        {"Канал −1", "Канал", "канал"}, // the Unicode minus sign
        {"Channel -12)", "Channel )", "channel"},
        {"Int. News INTERNATIONAL", "News", "news"}, // qualifier words go, then the edge dots
        {"— Music Box —.", "Music Box", "musicbox"},
        // A sign between two digits is part of the name, not a time shift.
        {"1+1", "1+1", "1плюс1"},
        {"2+2 HD", "2+2", "2плюс2"},
        {"1+1 Україна", "1+1 Україна", "1плюс1україна"},
        {"1+1 +2", "1+1", "1плюс1"},
        {"HD", "", ""},
        {"(HD)", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(baseName(u8(c.name)), u8(c.base)) << c.name;
        EXPECT_EQ(nameKey(u8(c.name)), u8(c.key)) << c.name;
    }
}

TEST(M3uNames, NormalizeGroup)
{
    struct Case {
        const char *groupTitle, *raw, *group;
    };
    // Either text can decide alone: "Classic Movies" has no channel name beside it, and other rows
    // have no group title. A group already in the program's own form wins over the name, which is
    // why "Football 1" does not move the first row to the football group. "Undefined" shows the
    // fallback.
    const Case cases[] = {
        {"Спортивные", "Football 1", "Спортивные"}, // a known name is kept as it is
        {"Кино, сериалы", "Канал", "Фильмы/Сериалы"},
        {"", "Disney Junior", "Развлекательные"},
        {"Sport", "Eurosport Football", "Футбольные"}, // the earlier row wins
        {"", "CNN NEWS", "Новостные"},
        {"General;Kids", "x", "Детские"},
        {"Classic Movies", "", "Фильмы/Сериалы"},
        {"Undefined", "", "Развлекательные"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeGroup(u8(c.groupTitle), u8(c.raw)), u8(c.group)) << c.groupTitle << " / " << c.raw;
}

TEST(M3uParse, EntriesBecomeChannels)
{
    // The three line ends "\r\n", "\r" and "\n" are mixed on purpose within one text. The first
    // entry has a comma inside a quoted attribute, so the title must start after the first comma
    // outside quotes, and "Title, with comma" must not be cut at its second one.
    const QString text = u8("#EXTM3U url-tvg=\"x\"\r\n"
                            "#EXTINF:-1 tvg-id=\"a.ua\" group-title=\"Кино, сериалы\",Канал (720p) [Geo-blocked]\r\n"
                            "http://a/1\r\n"
                            "#EXTINF:-1 tvg-logo=\"L2\" group-title=\"Кино\",Канал\r"
                            "http://a/2\r"
                            "#EXTINF:-1 group-title=\"Кино\" tvg-logo=\"L3\",Канал\n"
                            "http://a/1\n"
                            "#EXTINF:-1 group-title=\"News\",Канал\n"
                            "http://b/1\n"
                            "not an address\n"
                            "#EXTINF:-1,Title, with comma\n"
                            "#EXTGRP:ignored\n"
                            "http://c/1\n"
                            "http://d/1\n"
                            "#EXTINF:-1 tvg-id=\"x\" group-title=\"Kids\" tvg-id=\"y\"\n"
                            "rtmp://e/1\n");
    const QList<Channel> list = parseM3u(text, {}, {});
    // The first three entries share a cleaned name and a normalized group, so they fold into one
    // channel; the other four stay apart, which makes five. The check must stop the test on
    // failure, since the lines below index the list up to 4.
    ASSERT_EQ(list.size(), 5);

    EXPECT_EQ(list[0].name, u8("Канал"));
    EXPECT_EQ(list[0].group, u8("Фильмы/Сериалы"));
    EXPECT_EQ(list[0].tvgId, u8("a.ua"));
    // The playlist's own group text is kept beside the group derived from it. It stays that of the
    // first entry, though the two merged into it say only "Кино".
    EXPECT_EQ(list[0].groupTitle, u8("Кино, сериалы"));
    EXPECT_EQ(list[0].urls, (QStringList{u8("http://a/1"), u8("http://a/2")}));
    EXPECT_EQ(list[0].logo, u8("L2")); // filled by the first later entry that has one
    EXPECT_TRUE(list[0].tags.isEmpty());
    EXPECT_EQ(list[0].country, u8("other"));

    EXPECT_EQ(list[1].name, u8("Канал")); // same name, other group: its own channel
    EXPECT_EQ(list[1].group, u8("Новостные"));

    EXPECT_EQ(list[2].name, u8("Title, with comma"));
    EXPECT_EQ(list[2].urls, QStringList{u8("http://c/1")});

    EXPECT_EQ(list[3].name, u8("Канал")); // bare address: untitled entry
    EXPECT_EQ(list[3].group, u8("Развлекательные"));
    EXPECT_EQ(list[3].urls, QStringList{u8("http://d/1")});

    EXPECT_EQ(list[4].name, u8("Канал")); // no comma: no title
    EXPECT_EQ(list[4].group, u8("Детские"));
    EXPECT_EQ(list[4].tvgId, u8("y")); // a later duplicate attribute wins
}

TEST(M3uParse, OptionsApplyAfterTheirEntryUntilTheNext)
{
    // The first option stands before any #EXTINF and must not reach A. Option names match in any
    // case, both spellings of the referrer count, values are trimmed, and the lines with no name
    // or no "=" are passed over. "Late" comes after B's address and before C's #EXTINF, so it
    // belongs to neither.
    const QString text = u8("#EXTVLCOPT:http-user-agent=Before\n"
                            "#EXTINF:-1,A\n"
                            "#EXTVLCOPT:http-user-agent= Agent A \n"
                            "#EXTVLCOPT:HTTP-Referrer=http://ref/\n"
                            "#EXTVLCOPT:=x\n"
                            "#EXTVLCOPT:foo\n"
                            "http://a/1\n"
                            "http://bare/1\n"
                            "#EXTINF:-1,B\n"
                            "#EXTVLCOPT:http-referer=R2\n"
                            "http://b/1\n"
                            "#EXTVLCOPT:http-user-agent=Late\n"
                            "#EXTINF:-1,C\n"
                            "http://c/1\n");
    const QList<Channel> list = parseM3u(text, {}, {});
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].userAgent, u8("Agent A"));
    EXPECT_EQ(list[0].referer, u8("http://ref/"));
    EXPECT_EQ(list[1].name, u8("Канал")); // the bare address keeps A's options
    EXPECT_EQ(list[1].userAgent, u8("Agent A"));
    // A new #EXTINF clears what A had set. std::nullopt tells "no agent given" apart from an empty
    // text.
    EXPECT_EQ(list[2].userAgent, std::nullopt);
    EXPECT_EQ(list[2].referer, u8("R2"));
    EXPECT_EQ(list[3].userAgent, std::nullopt); // an option before #EXTINF is discarded
}

TEST(M3uParse, Blacklist)
{
    const QString text = u8("#EXTINF:-1,Bad Channel (720p)\nhttp://x/1\n"
                            "#EXTINF:-1,Good\nhttp://x/2\n"
                            "#EXTINF:-1,Good\n http://x/3 \n"
                            "#EXTINF:-1,bad channel (720p)\nhttp://x/4\n");
    // Names are matched against the cleaned, lower-cased name; addresses against the whole line.
    const auto list = parseM3u(text, {u8("bad channel")}, {u8("http://x/3"), u8("http://x/2 ")});
    // The blocked name takes x/1 and x/4, and the blocked address takes x/3, whose line is trimmed
    // before the comparison. The other blocked address ends in a space, which no trimmed line has,
    // so x/2 stays.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, u8("Good"));
    EXPECT_EQ(list[0].urls, QStringList{u8("http://x/2")});
    // The raw title is not what a name is matched against; "Bad Channel" and "bad channel" are one.
    EXPECT_EQ(parseM3u(text, {u8("bad channel (720p)")}, {}).size(), 2);
}

TEST(M3uParse, BadInputNeverFails)
{
    QByteArray garbage;
    quint32 x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A linear congruential generator with a fixed seed gives the same bytes on every run, so
        // a failure can be repeated. The unsigned product wraps by definition, and the byte is
        // taken from bits 16 to 23 because the lowest bits of such a generator repeat after short
        // periods.
        x = x * 1103515245 + 12345;
        garbage.append(char(x >> 16));
    }
    // An opening bracket that is never closed, behind a very long run of spaces, is the worst case
    // for rules that search for bracket pairs or trim gaps. Matching that backtracks from every
    // space would take quadratic time here.
    const QString bigTitle = u8("#EXTINF:-1 ,") + QString(300000, u' ') + u8("(") + QString(300000, u'x');
    const QString inputs[] = {
        QString(),
        QString::fromUtf8(garbage),
        QString::fromLatin1(garbage),
        u8("#EXTINF:-1,\0\0name\n\0http://a\0/\n"),
        bigTitle + u8("\nhttp://a/\n"),
        u8("#EXTINF:-1 tvg-id=\"unterminated,\nhttp://a/\n"),
        u8("#EXTM3U\n#EXTINF\n#EXTINF:-1,\xff\xfe\n://\n"),
    };
    for (const QString &in : inputs) {
        const auto list = parseM3u(in, {}, {});
        // Garbage may give any number of channels, even none. What must hold is that a channel
        // that does come out has a name and at least one address, so that users can take
        // urls.first().
        for (const Channel &c : list) {
            EXPECT_FALSE(c.name.isEmpty());
            EXPECT_FALSE(c.urls.isEmpty());
        }
    }
    // A title with no address after it makes no channel.
    EXPECT_TRUE(parseM3u(u8("#EXTM3U\n#EXTINF:-1,A\n"), {}, {}).isEmpty());
}

TEST(M3uParse, RealPlaylists)
{
    const QDir dir(testutil::sharedData(u"iptv/streams"_s));
    const QStringList files = dir.entryList({u"*.m3u"_s}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        GTEST_SKIP() << "real playlists not found in " << dir.path().toStdString();
    qsizetype entries = 0, channels = 0, withAgent = 0;
    // Each file is parsed on its own, so nothing merges between files and the totals are plain
    // sums.
    for (const QString &f : files) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // This counts the marker in the raw text, not parsed entries. A bare address would add a
        // channel without adding here, so the upper bound below relies on addresses having their
        // own #EXTINF.
        entries += text.count(u8("#EXTINF"));
        const auto list = parseM3u(text, {}, {});
        channels += list.size();
        for (const Channel &c : list) {
            ASSERT_FALSE(c.name.isEmpty()) << f.toStdString();
            ASSERT_TRUE(knownGroups().contains(c.group)) << f.toStdString();
            ASSERT_FALSE(c.urls.isEmpty());
            ASSERT_FALSE(c.urls.first().contains(u'\r'));
            withAgent += c.userAgent.has_value();
        }
    }
    // Merging only ever folds entries together, and the options lines of the set are read.
    EXPECT_GT(channels, entries / 2);
    EXPECT_LE(channels, entries);
    EXPECT_GT(withAgent, 0);
}

TEST(M3uParse, ManyMirrorsMergeInOrderWithoutRepeats)
{
    // Past the first few addresses a channel's addresses are looked up in a set: repeats on both
    // sides of that point must still fold, and the order stay that of the first entries.
    QString text = u8("#EXTM3U\n");
    QStringList want;
    for (int i = 0; i < 40; ++i) {
        const QString url = u8("http://m/%1").arg(i);
        want << url;
        text += u8("#EXTINF:-1,Mirror\n") + url + u8("\n");
        if (i % 3 == 0) // a repeat of an earlier address, before and after the switch
            text += u8("#EXTINF:-1 tvg-logo=\"L%1\",Mirror\nhttp://m/%2\n").arg(i).arg(i / 2);
    }
    const QList<Channel> list = parseM3u(text, {}, {});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].urls, want);
    // A repeated address still passes on its other fields. The extra entry at i = 0 is the first
    // with a logo, and L3, L6 and the later ones must not replace it.
    EXPECT_EQ(list[0].logo, u8("L0"));
    // Untitled entries are all one channel.
    EXPECT_EQ(parseM3u(u8("http://a/1\nhttp://a/2\nhttp://a/1\n"), {}, {}, u8("Канал"))[0].urls,
              (QStringList{u8("http://a/1"), u8("http://a/2")}));
}

namespace {

// A source that hands out at most `step` bytes per read, so every cut a download or a disk could
// make is met: inside a character, between "\r" and "\n", inside an entry.
class Trickle : public QIODevice
{
public:
    // Without Unbuffered, QIODevice would put its own read buffer between readData and the caller,
    // and the cuts could fall elsewhere than step puts them. The device is opened here, so it can
    // be read as soon as it is built.
    Trickle(QByteArray data, qsizetype step) : m_data(std::move(data)), m_step(step) { open(ReadOnly | Unbuffered); }
    // A sequential device has no size to plan by. As bytesAvailable() is not overridden and
    // nothing is buffered, atEnd() is true from the start, so a reader has to go on until a read
    // gives nothing.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *to, qint64 max) override
    {
        // m_at never passes the size, so the count cannot go below zero. Seven bytes with a step
        // of 3 come as 3, 3, 1 and then 0; the end is reported as 0, not -1, and the reader must
        // not take it for a failure.
        const qint64 n = std::min({max, qint64(m_step), qint64(m_data.size() - m_at)});
        std::memcpy(to, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qsizetype m_step;
    qsizetype m_at = 0;
};

// Flattens channels to one line each, so that a mismatch prints readable text. An absent option
// shows as "-" and an empty one as nothing, which keeps the two apart. A field left out here, such
// as tags or country, is not compared.
QStringList describe(const QList<Channel> &list)
{
    QStringList out;
    for (const Channel &c : list)
        out << QStringList{c.name,
                           c.group,
                           c.logo,
                           c.urls.join(u' '),
                           c.userAgent.value_or(u"-"_s),
                           c.referer.value_or(u"-"_s),
                           c.tvgId,
                           c.groupTitle}
                   .join(u'|');
    return out;
}

} // namespace

// A list read from its source piece by piece gives the channels of the whole text decoded at once.
TEST(M3uParse, ReadInPiecesAsTheWholeText)
{
    QByteArray real;
    const QDir dir(testutil::sharedData(u"iptv/streams"_s));
    // With no playlists in the folder the bytes stay empty, and that case then compares two empty
    // lists. The files are joined with nothing between them, which is harmless because both
    // readers get the same bytes.
    for (const QString &f : dir.entryList({u"*.m3u"_s}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        if (file.open(QIODevice::ReadOnly))
            real += file.readAll();
    }
    QByteArray garbage;
    quint32 x = 777;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245 + 12345;
        garbage.append(char(x >> 16));
        // Every 50 bytes a known piece goes in: a lone "\r" at 50, 150 and so on, a whole entry at
        // 0, 100 and so on. The title number i % 700 takes just seven values, 0 to 600, so the 200
        // entries also exercise merging.
        if (i % 50 == 0)
            garbage.append(i % 100 ? "\r"
                                   : "\n#EXTINF:-1,\xD0\x9A " + QByteArray::number(i % 700) + "\nhttp://g/"
                                         + QByteArray::number(i) + "\r\n");
    }
    // Here a cut can hurt most: a byte order mark, characters of two and four bytes, and lone "\r"
    // line ends. The incomplete sequences must become replacements without swallowing what
    // follows, above all the "\n" after "\xC3". The last address has no line end, so it must still
    // be taken when the data runs out.
    const QByteArray edge =
        "\xEF\xBB\xBF#EXTM3U\r\n"
        "#EXTINF:-1 tvg-id=\"\xD0\x9F.ua\" group-title=\"News\",\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0"
        "\xB9 \xF0\x9F\x93\xBA HD\r\n"
        "#EXTVLCOPT:http-user-agent=Agent/1\r"
        "#EXTVLCOPT:http-referrer=http://r/\r"
        "http://a.example/1\r\n"
        "#EXTINF:-1 group-title=\"News\",\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9\n"
        "\n\nhttp://a.example/2\n"
        "#EXTINF:-1,\xFF\xE2\x82 broken\nhttp://b.example/\xC3\n"
        "#EXTINF:-1 tvg-logo=\"L\",Last\nhttp://c.example/no-end-of-line";
    struct Case {
        const char *what;
        QByteArray bytes;
        std::vector<qsizetype> steps;
    };
    // A step of 1 splits every character longer than one byte and every "\r\n". The other small
    // steps move the cuts to different places within the lines, and the largest hands over many
    // lines at once.
    const Case cases[] = {
        {"edge cases", edge, {1, 2, 3, 5, 7, 64}},
        {"garbage", garbage, {1, 7, 4093}},
        {"real playlists joined", real, {7, 4093, 1 << 20}},
        {"empty", {}, {1}},
    };
    for (const Case &c : cases) {
        const QSet<QString> names = {u"blocked"_s};
        const QStringList want = describe(parseM3u(QString::fromUtf8(c.bytes), names, {}, u"Канал"_s));
        // Guards the comparison itself: two nearly empty lists would agree without showing
        // anything about large inputs.
        if (c.bytes.size() > 1000) {
            ASSERT_GT(want.size(), 3) << c.what;
        }
        for (const qsizetype step : c.steps) {
            // A source can be read only once, so each step needs a new one.
            Trickle source(c.bytes, step);
            const auto got = parseM3uFile(source, names, {}, u"Канал"_s);
            ASSERT_TRUE(got) << c.what;
            ASSERT_EQ(describe(*got), want) << c.what << ", pieces of " << step;
        }
    }
    // A source that fails gives nothing rather than a part.
    QFile closed(u"/nonexistent/list.m3u"_s);
    // The file is never opened, so reading fails. The empty result differs from an empty list,
    // which is what the "empty" case above must give.
    EXPECT_FALSE(parseM3uFile(closed, {}, {}, u"Канал"_s));
}

TEST(NetworkAddress, OnlySchemesOfNetworkProtocols)
{
    // Only the scheme is judged, in any case of its letters; the last item has spaces and a bad
    // escape in its path and still passes.
    const char *network[] = {
        "http://h/", "https://h/", "rtmp://h/",    "rtmps://h/", "rtsp://h/", "rtp://h:5000",        "udp://h:1234",
        "mms://h/",  "mmsh://h/",  "srt://h:9000", "HTTP://H/",  "Rtsp://h/", "http://h/a b|c^d%zz",
    };
    // Letter case must be ignored for ASCII only: the long "ſ" folds to "s" under Unicode rules,
    // yet "httpſ" is no scheme here. Leading white space is refused as well, so a caller has to
    // trim the line before asking.
    const char *other[] = {
        "file:///etc/passwd",
        "FILE:///etc/passwd",
        "/etc/passwd",
        "etc/passwd",
        "C:\\music\\a.mp3",
        "edl://%3%/etc/passwd,0,1",
        "av://lavfi:sine",
        "avdevice://lavfi:sine",
        "lavf://file:/etc/passwd",
        "memory://abc",
        "fd://0",
        "fdclose://0",
        "data:audio/mpeg;base64,AAAA",
        "slice://0-9@file:///etc/passwd",
        "smb://h/s",
        "ftp://h/f",
        "dvb://1",
        "ytdl://x",
        "appending://x",
        "null://",
        // Not a scheme to the engine, which then reads the whole text as a file path.
        " http://h/",
        "\thttp://h/",
        "http:/h/",
        "http:h",
        "://h",
        "",
        "httpſ://h/",
        "ｈttp://h/",
    };
    for (const char *a : network)
        EXPECT_TRUE(isNetworkAddress(u8(a))) << a;
    for (const char *a : other)
        EXPECT_FALSE(isNetworkAddress(u8(a))) << a;
}

// Every reader of a downloaded TV list keeps only network addresses and counts the rest.
TEST(M3uParse, OnlyNetworkAddressesFromLists)
{
    const QStringList bad{u8("file:///etc/passwd"),
                          u8("FILE:///etc/passwd"),
                          u8("edl://%3%/etc/passwd,0,1"),
                          u8("av://lavfi:sine"),
                          u8("lavf://file:/etc/passwd"),
                          u8("memory://abc"),
                          u8("fd://0"),
                          u8("   file:///etc/passwd")};
    // Lines without "://" were never entries; they are skipped, not counted.
    const QStringList ignored{u8("/etc/passwd"), u8("data:audio/mpeg;base64,AAAA")};
    const QStringList good{u8("HTTP://good/1"), u8("udp://good:1234"), u8("  https://good/3")};
    QString text = u8("#EXTM3U\n");
    int n = 0;
    // Numbered titles keep the entries from merging, so every address left can be seen in the
    // result, in its original order.
    for (const QString &url : bad + ignored + good)
        text += u8("#EXTINF:-1,Channel %1\n").arg(++n) + url + u8("\n");
    // The kept addresses are expected trimmed but otherwise as written, with the upper-case scheme
    // unchanged.
    const QStringList kept{u8("HTTP://good/1"), u8("udp://good:1234"), u8("https://good/3")};

    auto urlsOf = [](const QString &playlist) {
        QStringList out;
        for (const UrlEntry &e : playlistUrls(playlist))
            out << e.url;
        return out;
    };
    struct C {
        const char *what;
        std::function<QStringList()> run;
    };
    const std::vector<C> cases{
        {"parse",
         [&] {
             QStringList out;
             for (const Channel &c : parseM3u(text, {}, {}))
                 out << c.urls;
             return out;
         }},
        {"join",
         [&] {
             PlaylistJoiner joiner;
             joiner.add(text);
             // The result is asked for twice in this case, and the single log line expected below
             // must still hold.
             EXPECT_EQ(joiner.result().count, kept.size());
             return urlsOf(joiner.result().text);
         }},
        {"filter",
         [&] {
             // The refused addresses are entered as live too, so the filter has to drop them by
             // their scheme and not merely because they are missing from the set.
             QSet<QString> live(kept.begin(), kept.end());
             // Before "::" the compiler looks only for namespaces and types, so text:: names the
             // namespace although a string called text is in scope.
             for (const QString &b : bad)
                 live.insert(text::trimmed(b));
             return urlsOf(filterPlaylist(text, live));
         }},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.what);
        // The log has to exist before the reader runs, to catch what it reports.
        testutil::AddressLog log;
        EXPECT_EQ(c.run(), kept);
        const QStringList lines = log.texts();
        ASSERT_EQ(lines.size(), 1) << lines.join(u8(" / ")).toStdString();
        // All eight refused addresses are summed in one message, and the two ignored lines would
        // make it ten if they were counted. The space after the number keeps 8 from matching 80.
        EXPECT_TRUE(lines[0].contains(u8("dropped %1 ").arg(bad.size()))) << lines[0].toStdString();
    }
}

// The liveness check reads an address as leniently as the engine does and asks for the path as
// written: white space and letters outside ASCII escaped, everything else left alone.
TEST(Liveness, LenientAddressesAreAskedForAsWritten)
{
    testutil::HttpServer server;
    server.handle([](const testutil::HttpRequest &) { return testutil::HttpResponse::text("stream"); });
    struct C {
        const char *path;
        QByteArray target;
    };
    // Escapes already in the address stay untouched, good or bad: "%41" is not decoded to "A" and
    // a lone "%" does not become "%25". Letters outside ASCII are escaped byte by byte from their
    // UTF-8 form, so "Р" becomes "%D0%A0". The fragment is not sent at all.
    const C cases[] = {
        {"/live/My Radio", "/live/My%20Radio"},
        {"/a|b^c", "/a|b^c"},
        {"/stray%zz%41", "/stray%zz%41"},
        {"/half%", "/half%"},
        {"/q?x=a b|c^%", "/q?x=a%20b|c^%"},
        {"/Радіо", "/%D0%A0%D0%B0%D0%B4%D1%96%D0%BE"},
        {"/frag#x y", "/frag"},
    };
    for (const C &c : cases) {
        // Forgetting earlier requests lets the count below show that this one check made exactly
        // one request.
        server.clearRequests();
        const QString url = server.url(u8(c.path));
        EXPECT_TRUE(testutil::await(isAlive(url, std::nullopt), 10s)) << c.path;
        ASSERT_EQ(server.requests().size(), 1) << c.path;
        EXPECT_EQ(server.requests()[0].target, c.target) << c.path;
    }
}
