/*
 * Checks how a channel's public preview page becomes a list of posts, from raw markup up to the
 * download. Most page tests build HTML with post() and page(), pass it to parseTgPage and compare
 * numbers, texts, pictures and times; two others read recorded blocks from a shared folder and
 * skip when it is absent. cleanHtml, unescapeHtml and isoTs are also tested alone, with tables of
 * input and expected output. The fetch tests point the global telegram::source() at a local
 * server, so they take a guard on it before changing it.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include "core/telegram.h"
#include "support/restore.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

// One post block as the preview page writes it; empty parts are left out.
QString post(qint64 id, const QString &text, const QStringList &photos = {}, const QString &time = {})
{
    QString s = u"<div class=\"tgme_widget_message js-widget_message\" data-post=\"chan/%1\">"_s.arg(id);
    // The picture address sits in an inline style, after another property, so the parser has to
    // find it inside url('...') and not in an img tag.
    for (const QString &p : photos)
        s +=
            u"<a class=\"tgme_widget_message_photo_wrap blured\" style=\"width:100px;background-image:url('%1')\"></a>"_s
                .arg(p);
    // Tests for null, not empty: QString() leaves the text block out, while an empty but non-null
    // string would still write an empty block.
    if (!text.isNull())
        s += u"<div class=\"tgme_widget_message_text js-message_text\" dir=\"auto\">%1</div>"_s.arg(text);
    if (!time.isEmpty())
        s += u"<a class=\"tgme_widget_message_date\"><time datetime=\"%1\" class=\"time\">10:00</time></a>"_s.arg(time);
    return s + u"</div>\n"_s;
}

// Keeps the posts in the order given, so a test can hand over an unsorted page.
QString page(const QStringList &posts)
{
    return u"<html><body><section class=\"tgme_channel_history\">"_s + posts.join(QString())
           + u"</section></body></html>"_s;
}

// Reduces posts to their numbers in list order, so one comparison checks count, order and identity
// together.
QList<qint64> ids(const QList<TgPost> &posts)
{
    QList<qint64> out;
    for (const TgPost &p : posts)
        out << p.id;
    return out;
}

} // namespace

TEST(TgPage, PostsComeOutSortedByNumberAndARepeatedNumberKeepsTheLaterPost)
{
    // Number 10 comes twice, second and last. Four blocks go in and three posts come out, with 10
    // carrying the text of its last block.
    const QString html =
        page({post(30, u"third"_s), post(10, u"first"_s), post(20, u"second"_s), post(10, u"first again"_s)});
    const QList<TgPost> posts = parseTgPage(html);
    EXPECT_EQ(ids(posts), (QList<qint64>{10, 20, 30}));
    // An ASSERT, because the indexing below needs the size to be right; the EXPECT above would let
    // the test run on.
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[0].text, u"first again"_s);
}

TEST(TgPage, PicturesAreTheFirstTwoAndAPostWithNothingIsDropped)
{
    // Post 1 has a picture and no text, post 2 has five pictures, post 3 has text that is blank
    // once its tags are gone, and post 4 has neither. A picture alone is enough to keep a post;
    // blank text alone is not.
    const QString html = page({post(1, QString(), {u"https://cdn/a.jpg"_s}),
                               post(2, u"five"_s, {u"p1"_s, u"p2"_s, u"p3"_s, u"p4"_s, u"p5"_s}),
                               post(3, u"  <b></b> "_s), post(4, QString())});
    const QList<TgPost> posts = parseTgPage(html);
    ASSERT_EQ(ids(posts), (QList<qint64>{1, 2}));
    // Qt treats null and empty strings as equal here, so this accepts either form of "no text".
    EXPECT_EQ(posts[0].text, QString());
    EXPECT_EQ(posts[0].images, QStringList{u"https://cdn/a.jpg"_s});
    EXPECT_EQ(posts[1].images, (QStringList{u"p1"_s, u"p2"_s}));
}

TEST(TgPage, TimeIsReadFromTheTimeElementOrIsZero)
{
    const QList<TgPost> posts =
        parseTgPage(page({post(1, u"a"_s, {}, u"2023-02-24T07:34:20+00:00"_s), post(2, u"b"_s)}));
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].time, 1677224060);
    // A missing time does not drop the post: it stays in the list with 0 for an unknown time.
    EXPECT_EQ(posts[1].time, 0);
}

TEST(TgPage, TextFallsBackToAnyMessageTextBlock)
{
    // This block lacks the js-message_text class that post() writes, so the text must be found by
    // the more general class. The inner tags go, but the space before them stays.
    const QString html =
        u"<div data-post=\"c/5\"><div class=\"tgme_widget_message_text\" dir=\"auto\">plain <i>block</i></div></div>"_s;
    const QList<TgPost> posts = parseTgPage(html);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].text, u"plain block"_s);
}

TEST(TgPage, PagesWithoutPostsOrWithChangedMarkupGiveNothing)
{
    const QString cases[] = {
        QString(),
        u"<html><body>Channel not found</body></html>"_s,
        // markup renamed: the posts' attribute is gone
        u"<div data-message=\"c/1\"><div class=\"tgme_widget_message_text js-message_text\">x</div></div>"_s,
        // a post number too long for 64 bits
        u"<div data-post=\"c/99999999999999999999999\"><div class=\"tgme_widget_message_text\">x</div></div>"_s,
        // an unterminated text block
        u"<div data-post=\"c/1\"><div class=\"tgme_widget_message_text js-message_text\">never closed"_s,
    };
    // The bad number and the unterminated text must drop the whole post, not leave one with a
    // wrong number or cut text.
    for (const QString &html : cases)
        EXPECT_TRUE(parseTgPage(html).isEmpty()) << html.toStdString();
}

TEST(TgPage, AFiveMegabytePageParses)
{
    QStringList posts;
    // 2500 posts of at least 2000 characters pass 5,000,000 before any markup is counted.
    const QString filler = QString(2000, u'x');
    for (int i = 0; i < 2500; ++i)
        posts << post(i, u"news number %1 "_s.arg(i) + filler, {u"p%1"_s.arg(i)}, u"2024-01-01T00:00:00Z"_s);
    const QString html = page(posts);
    // Makes sure the input is as large as the test means it to be. The size counts UTF-16 units,
    // not bytes.
    ASSERT_GT(html.size(), 5'000'000);
    const QList<TgPost> parsed = parseTgPage(html);
    // The numbers run from 0 to 2499, so a full count also shows that post number 0 is accepted.
    ASSERT_EQ(parsed.size(), 2500);
    EXPECT_EQ(parsed.last().id, 2499);
    EXPECT_TRUE(parsed.last().text.startsWith(u"news number 2499 xx"_s));
}

// The real message blocks of public previews: what each gives.
TEST(TgPage, RealMessageBlocks)
{
    const QString dir = testutil::sharedData(u"telegram/tchan"_s);
    // The recorded pages are optional: without the folder the test is skipped, not failed.
    if (!QDir(dir).exists())
        GTEST_SKIP() << "shared test data absent: " << dir.toStdString();
    struct Case {
        const char *file;
        qint64 id; // 0: no post
        // The count after the limit of two pictures per post, not the number in the file.
        int images;
        const char16_t *text; // the whole text
    };
    // Rows with number 0 expect an empty list. Post 19 has a picture and an empty text and still
    // counts as a post. Post 62 shows that line breaks inside a message survive as newlines.
    const Case cases[] = {
        {"test_channel_info.html", 0, 0, u""},
        {"test_parse_no_posts_found.html", 0, 0, u""},
        {"test_parse_sticker_message.html", 0, 0, u""},
        {"test_parse_poll.html", 0, 0, u""},
        {"test_parse_audio_message.html", 0, 0, u""},
        {"test_parse_location_message.html", 0, 0, u""},
        {"test_parse_round_video_single.html", 0, 0, u""},
        {"test_parse_photo_single.html", 16, 1, u"Picture by telegram camera"},
        {"test_parse_photo_multiple.html", 14, 2, u"Multiple pics"},
        {"test_parse_video_single_2.html", 19, 1, u""},
        {"test_parse_text_message_multiline.html", 62, 0, u"Bigger\ntext\nmessage\nnumber\n34"},
        {"test_parse_emoji_message.html", 7, 0, u"👍"},
        {"test_parse_forwarded_text_message.html", 89, 0, u";)"},
        {"test_parse_multimedia_message.html", 84, 2, u"Multiple videos and pictures"},
        {"test_parse_video_big.html", 5343, 1, u"some text"},
    };
    for (const Case &c : cases) {
        QFile f(dir + u'/' + QLatin1String(c.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file;
        const QList<TgPost> posts = parseTgPage(QString::fromUtf8(f.readAll()));
        if (c.id == 0) {
            EXPECT_TRUE(posts.isEmpty()) << c.file;
            continue;
        }
        ASSERT_EQ(posts.size(), 1) << c.file;
        EXPECT_EQ(posts[0].id, c.id) << c.file;
        EXPECT_EQ(posts[0].images.size(), c.images) << c.file;
        EXPECT_EQ(posts[0].text, QString::fromUtf16(c.text)) << c.file;
        // A lower bound in September 2020. A time that could not be read would be 0 and fail here.
        EXPECT_GT(posts[0].time, 1'600'000'000) << c.file;
        for (const QString &img : posts[0].images)
            EXPECT_TRUE(img.startsWith(u"https://"_s)) << c.file << img.toStdString();
    }
}

// Every real block parses without trouble, and every post found has a number and a time.
TEST(TgPage, EveryRealBlockParses)
{
    const QDir dir(testutil::sharedData(u"telegram/tchan"_s));
    if (!dir.exists())
        GTEST_SKIP() << "shared test data absent";
    // Counts posts over all the files, for the check at the end.
    int posts = 0;
    for (const QString &name : dir.entryList({u"*.html"_s})) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const TgPost &p : parseTgPage(QString::fromUtf8(f.readAll()))) {
            ++posts;
            EXPECT_GT(p.id, 0) << name.toStdString();
            EXPECT_GT(p.time, 0) << name.toStdString();
            // The expected text is unknown here, so a leftover angle bracket serves as the sign of
            // a tag that was not removed.
            EXPECT_FALSE(p.text.contains(u'<')) << name.toStdString();
        }
    }
    // Without this floor the test would also pass if no file gave a post, since the checks in the
    // inner loop would never run.
    EXPECT_GE(posts, 20);
}

TEST(CleanHtml, LineBreaksTagsAndBlanks)
{
    struct Case {
        QString in;
        QString out;
    };
    // Five breaks shrink to two newlines, which is one blank line; runs of blanks, non-breaking
    // spaces included, shrink to one space; both ends are trimmed. The escaped tag must come out
    // as literal text, so what unescaping produces must not be stripped as markup.
    const Case cases[] = {
        {u"one<br>two<br/>three<br />four"_s, u"one\ntwo\nthree\nfour"_s},
        {u"a<br><br><br><br><br>b"_s, u"a\n\nb"_s},
        {u"  <b>bold</b>\t\t and <a href=\"x\">link</a>  "_s, u"bold and link"_s},
        {u"&lt;b&gt; is text"_s, u"<b> is text"_s},
        {u"<br><br>x<br>"_s, u"x"_s},
        {u"a&nbsp;&nbsp;b"_s, u"a b"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cleanHtml(c.in), c.out) << c.in.toStdString();
}

TEST(UnescapeHtml, References)
{
    struct Case {
        QString in;
        QString out;
    };
    // Names and the x of a hex number are matched in lower case only, and unknown names stay as
    // written. Zero, surrogates, values above 0x10FFFF and numbers too long to hold become U+FFFD.
    // Leading zeros do no harm: 0000000041 is 0x41, the letter A.
    const Case cases[] = {
        {u"&#8212;"_s, u"—"_s},
        {u"&#x2014;"_s, u"—"_s},
        {u"&#X2014;"_s, u"&#X2014;"_s},
        {u"&mdash;"_s, u"—"_s},
        {u"&copy;"_s, u"&copy;"_s},
        {u"&AMP; &Mdash;"_s, u"&AMP; &Mdash;"_s},
        {u"&amp;lt;"_s, u"&lt;"_s}, // one pass
        {u"&laquo;x&raquo; &ndash; &hellip; &quot;&apos;"_s, u"«x» – … \"'"_s},
        {u"&#x1F600;"_s, u"😀"_s},
        {u"&#0;"_s, u"\uFFFD"_s},
        {u"&#x110000;"_s, u"\uFFFD"_s},
        {u"&#xD800;"_s, u"\uFFFD"_s},
        {u"&#99999999999999999999999;"_s, u"\uFFFD"_s},
        {u"&#x0000000041;"_s, u"A"_s},
        {u"&amp no semicolon"_s, u"&amp no semicolon"_s},
        {u"no references"_s, u"no references"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unescapeHtml(c.in), c.out) << c.in.toStdString();
}

TEST(IsoTs, FormsAndFailures)
{
    struct Case {
        QString in;
        qint64 out;
    };
    // The offset is taken off to reach UTC: 10:34:20 at +03:00 is 07:34:20. Fractions round down,
    // not towards zero, so half a second before 1970 gives -1. An hour alone is enough: 07Z lies
    // 34 minutes and 20 seconds, or 2060 seconds, before the first case. Unreadable input gives 0,
    // the same value as the epoch itself.
    const Case cases[] = {
        {u"2023-02-24T07:34:20+00:00"_s, 1677224060},
        {u"2023-02-24T07:34:20Z"_s, 1677224060},
        {u"2023-02-24T10:34:20+03:00"_s, 1677224060},
        {u"2023-02-24T10:34:20+0300"_s, 1677224060},
        {u"2023-02-24T04:34:20-03"_s, 1677224060},
        {u"20230224T073420Z"_s, 1677224060},
        {u"2023-02-24 07:34:20.999Z"_s, 1677224060},
        {u"1969-12-31T23:59:59.5Z"_s, -1},
        {u"2023-02-24T07Z"_s, 1677222000},
        {u"2023-02-29T00:00:00Z"_s, 1677628800}, // rolls over into March
        {u"+2023-02-24T07:34:20Z"_s, 1677224060},
        {u"  2023-02-24T07:34:20Z "_s, 1677224060},
        {QString(), 0},
        {u"yesterday"_s, 0},
        {u"2023-2-24"_s, 0},
        {u"2023-02-24T07:34:20+00:00 trailing"_s, 0},
        {u"Fri, 24 Feb 2023 07:34:20 GMT"_s, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isoTs(c.in), c.out) << c.in.toStdString();
}

TEST(IsoTs, WithoutAnOffsetItIsLocalTime)
{
    // The expected value is built in the machine's own zone, so the test holds wherever it runs. A
    // date without a time means local midnight.
    const QDateTime local(QDate(2023, 7, 1), QTime(12, 30), Qt::LocalTime);
    EXPECT_EQ(isoTs(u"2023-07-01T12:30:00"_s), local.toSecsSinceEpoch());
    EXPECT_EQ(isoTs(u"2023-07-01"_s), QDateTime(QDate(2023, 7, 1), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch());
}

TEST(FetchTg, DownloadsThePreviewOfTheChannelAndParsesIt)
{
    testutil::Restore guard(telegram::source());
    HttpServer server;
    // Served as 2, then 1, so the sorted result shows that the body went through the parser.
    server.route(u"/s/insiderUKR"_s, HttpResponse::text(page({post(2, u"b"_s), post(1, u"a"_s)}).toUtf8(), 200,
                                                        "text/html; charset=utf-8"));
    // The base ends with a slash and the channel name is appended to it, which the request target
    // below confirms.
    telegram::source().base = server.url(u"/s/"_s);
    const QList<TgPost> posts = testutil::await(fetchTg(u"insiderUKR"_s));
    EXPECT_EQ(ids(posts), (QList<qint64>{1, 2}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, QByteArray("/s/insiderUKR"));
}

TEST(FetchTg, FailsWhenTheDownloadFails)
{
    testutil::Restore guard(telegram::source());
    HttpServer server;
    server.route(u"/s/gone"_s, HttpResponse::error(404));
    server.route(u"/s/slow"_s, HttpResponse::silent());
    telegram::source().base = server.url(u"/s/"_s);
    // The slow route is set to stay silent, so that fetch has to end by timeout; a short one keeps
    // the test quick.
    telegram::source().timeout = 300ms;
    EXPECT_TRUE(testutil::failureOf(fetchTg(u"gone"_s)).has_value());
    EXPECT_TRUE(testutil::failureOf(fetchTg(u"slow"_s)).has_value());
    // An empty page is no failure.
    server.route(u"/s/empty"_s, HttpResponse::text("<html></html>"));
    EXPECT_EQ(testutil::await(fetchTg(u"empty"_s)), QList<TgPost>{});
}
