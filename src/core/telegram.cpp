/*
 * Downloads a channel's public preview page and turns it into posts with plain text, picture
 * addresses and times. fetchTg hands the downloaded page to parseTgPage on a worker thread, which
 * cuts it into one piece per post and searches each piece with its own patterns. Text passes
 * through cleanHtml and unescapeHtml, times through isoTs and utcSeconds. The patterns are
 * function-local statics, compiled on first use and then shared.
 */
#include "core/telegram.h"

#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include "core/ecma_regex.h"
#include "core/net.h"
#include "core/regex_replace.h"

namespace vesko {

namespace telegram {

Source &source()
{
    static Source s;
    return s;
}

// Counts in years that start in March, so the leap day falls last and one formula covers the month
// lengths. An era is 400 years or 146097 days, and 719468 moves day zero to 1 January 1970. For
// 2024-01-01 the year becomes 2023, era 5, yoe 23 and doy 306, which gives 19723 days or
// 1704067200 seconds.
qint64 utcSeconds(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second)
{
    // C++ division rounds toward zero, but months below 1 and years below 0 need rounding down.
    // Month 0 gives floorDiv(-1, 12) = -1, so it becomes month 12 of the year before.
    const auto floorDiv = [](qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    qint64 y = year + floorDiv(month - 1, 12);
    const qint64 m = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    const qint64 days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468 + (day - 1);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace telegram

namespace {

// Group 2 is the post's number and group 3 everything up to the next data-post or the end of the
// page. The lookahead leaves that next marker unread, so it can start the following match.
const QRegularExpression &msgRe()
{
    static const QRegularExpression re = ecma::compile(u"data-post=\"([^\"/]+)/(\\d+)\"([\\s\\S]*?)(?=data-post=\"|$)");
    return re;
}

const QRegularExpression &textRe()
{
    static const QRegularExpression re =
        ecma::compile(u"class=\"tgme_widget_message_text[^\"]*js-message_text[^\"]*\"[^>]*>([\\s\\S]*?)</div>");
    return re;
}

const QRegularExpression &textAnyRe()
{
    static const QRegularExpression re =
        ecma::compile(u"class=\"tgme_widget_message_text[^\"]*\"[^>]*>([\\s\\S]*?)</div>");
    return re;
}

const QRegularExpression &imgRe()
{
    static const QRegularExpression re = ecma::compile(
        u"class=\"tgme_widget_message_(?:photo_wrap|video_thumb)[^\"]*\"[^>]*?background-image:url\\('([^']+)'\\)");
    return re;
}

const QRegularExpression &timeRe()
{
    static const QRegularExpression re = ecma::compile(u"<time[^>]*datetime=\"([^\"]+)\"");
    return re;
}

constexpr char32_t kReplacement = 0xFFFD;

// The character a numeric reference names, or U+FFFD when it names none that text may hold.
char32_t codePoint(QStringView digits, int base)
{
    // Leading zeros do not change the value but would defeat the length check.
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.sliced(1);
    // Eight digits are enough for every valid value in either base: 0x10FFFF has six in
    // hexadecimal and seven in decimal.
    if (digits.size() > 8)
        return kReplacement;
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, base);
    if (!ok || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return kReplacement;
    return char32_t(v);
}

QString named(QStringView name)
{
    struct Entity {
        QStringView name;
        QStringView text;
    };
    static const Entity table[] = {
        {u"amp", u"&"},   {u"lt", u"<"},    {u"gt", u">"},    {u"quot", u"\""}, {u"apos", u"'"},   {u"nbsp", u" "},
        {u"laquo", u"«"}, {u"raquo", u"»"}, {u"mdash", u"—"}, {u"ndash", u"–"}, {u"hellip", u"…"},
    };
    for (const Entity &e : table)
        if (e.name == name)
            return e.text.toString();
    return {};
}

} // namespace

// Copies the stretches between references and appends each decoded one. Decoded text is not
// scanned again, so "&amp;lt;" becomes "&lt;" and stops there.
QString unescapeHtml(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    static const QRegularExpression re = ecma::compile(u"&(#x[0-9a-fA-F]+|#\\d+|[a-z]+);");
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringView ref = m.capturedView(1);
        QString with;
        if (ref.startsWith(u"#x")) {
            const char32_t c = codePoint(ref.sliced(2), 16);
            with = QString::fromUcs4(&c, 1);
        } else if (ref.startsWith(u'#')) {
            const char32_t c = codePoint(ref.sliced(1), 10);
            with = QString::fromUcs4(&c, 1);
        } else {
            with = named(ref);
            // `last` stays where it is, so the next copied stretch includes the reference
            // unchanged.
            if (with.isNull())
                continue; // stays as written
        }
        out += QStringView(text).sliced(last, m.capturedStart() - last);
        out += with;
        last = m.capturedEnd();
    }
    out += QStringView(text).sliced(last);
    return out;
}

// The order of the steps matters. Line-break tags are replaced before the other tags are removed,
// or the breaks would vanish with them. References are decoded only after that, so an escaped
// angle bracket stays as text, and blanks are collapsed after decoding so that decoded spaces
// count too.
QString cleanHtml(const QString &html)
{
    static const QRegularExpression br = ecma::compile(u"<br\\s*/?>");
    static const QRegularExpression tag = ecma::compile(u"<[^>]+>");
    static const QRegularExpression blanks = ecma::compile(u"[ \\t]+");
    static const QRegularExpression breaks = ecma::compile(u"\\n{3,}");
    QString s = ecma::replaceEvery(html, br, u"\n"_s);
    s = ecma::replaceEvery(s, tag, {});
    s = unescapeHtml(s);
    s = ecma::replaceEvery(s, blanks, u" "_s);
    s = ecma::replaceEvery(s, breaks, u"\n\n"_s);
    return s.trimmed();
}

QList<TgPost> parseTgPage(const QString &html)
{
    QMap<qint64, TgPost> posts;
    // The pattern never matches empty text, so Qt's own iteration finds what matchAll would; it
    // also checks the page's encoding once instead of once per post.
    QRegularExpressionMatchIterator it = msgRe().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        const qint64 id = m.capturedView(2).toLongLong(&ok);
        if (!ok)
            continue; // a number beyond 64 bits is no post of a real channel
        const QString body = m.captured(3);
        TgPost post;
        post.id = id;
        QRegularExpressionMatch text = textRe().match(body);
        if (!text.hasMatch())
            text = textAnyRe().match(body);
        if (text.hasMatch())
            post.text = cleanHtml(text.captured(1));
        QRegularExpressionMatchIterator images = imgRe().globalMatch(body);
        while (images.hasNext() && post.images.size() < 2)
            post.images << images.next().captured(1);
        // Skipped before the insert, so an empty repeat of a number does not displace the post
        // already stored.
        if (post.text.isEmpty() && post.images.isEmpty())
            continue;
        if (const QRegularExpressionMatch time = timeRe().match(body); time.hasMatch())
            post.time = isoTs(time.captured(1));
        posts.insert(id, post);
    }
    return posts.values();
}

qint64 isoTs(const QString &text)
{
    // What a lenient ISO 8601 reader takes: basic or extended form, "T" or a space, optional
    // seconds and fraction, "Z" or an offset of hours with optional minutes.
    static const QRegularExpression re = ecma::compile(
        u"^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        u"( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$");
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    // A group that took no part in the match gives empty text, which converts to 0, so a date
    // alone means midnight.
    const auto num = [&m](int group) { return m.capturedView(group).toLongLong(); };
    // The fraction only ever adds to whole seconds, so dropping it rounds down.
    const qint64 naive = telegram::utcSeconds(num(1), num(2), num(3), num(4), num(5), num(6));
    if (m.capturedLength(8) > 0) {
        if (m.capturedLength(9) == 0)
            return naive; // Z
        const qint64 offset = (num(10) * 60 + num(11)) * 60;
        // A zone ahead of UTC shows a later clock, so its offset is subtracted: 02:00 at +02:00 on
        // 2024-01-01 is 1704074400 - 7200 = 1704067200.
        return m.capturedView(9) == u"-" ? naive + offset : naive - offset;
    }
    // No offset: the wall-clock time of this machine's zone.
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(naive, QTimeZone::utc());
    // Reading the count back as UTC yields calendar fields already rolled over, which are then
    // taken as local time.
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    return local.isValid() ? local.toSecsSinceEpoch() : naive;
}

QFuture<QList<TgPost>> fetchTg(const QString &channel)
{
    const telegram::Source &src = telegram::source();
    // Encoding keeps a "/" or "?" in the name from changing the path or starting a query.
    const QString url = src.base + QString::fromLatin1(QUrl::toPercentEncoding(channel.trimmed()));
    // A preview page can be large; its patterns run off the interface thread.
    return net::getText(url, src.timeout).then(QtFuture::Launch::Async, [](const QString &html) {
        return parseTgPage(html);
    });
}

} // namespace vesko
