/*
 * Collects news from Telegram channels and web feeds and shapes it into ticker entries. latestNews
 * starts the downloads and hands them to one Gathering, which finishes the result with merge after
 * the last part has ended. Feed text goes through parseRss on a worker thread, which uses tagText,
 * strip and rssTime for each entry, so the static patterns are shared between threads and must
 * stay constant. Turning items into a line is a separate step: tickerEntries shortens them with
 * headline and weaves in links and announcements.
 */
#include "core/news.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/async.h"
#include "core/ecma_regex.h"
#include "core/net.h"
#include "core/regex_replace.h"
#include "core/telegram.h"

using namespace Qt::StringLiterals;

namespace vesko::news {

namespace {

using ecma::Flag;

// Passed without a total limit, so getText applies four times this: a feed that keeps trickling is
// given up after 48 seconds, and the whole refresh can wait that long for it.
constexpr std::chrono::milliseconds kFeedTimeout{12'000};

// Gathers the groups of one refresh on the calling thread, in the order the downloads end.
class Gathering : public QObject
{
public:
    // `pending` must equal the number of add() calls to come. It is fixed up front so that a part
    // ending early cannot finish the result while others are still to be added.
    explicit Gathering(qsizetype pending) : m_pending(pending)
    {
        m_promise.start();
        // A refresh still running when the program ends goes with the application object.
        if (QCoreApplication *app = QCoreApplication::instance(); app && app->thread() == thread())
            setParent(app);
    }

    QFuture<QList<NewsItem>> future() { return m_promise.future(); }

    void add(QFuture<QList<NewsItem>> part)
    {
        // The handler takes the future rather than its value, so a failed part also gets here and
        // result() rethrows inside the try. A cancelled part goes to onCanceled instead; it must
        // be counted too, or the result would never finish.
        async::on(std::move(part), this)
            .then([this](QFuture<QList<NewsItem>> f) {
                try {
                    m_groups << f.result();
                } catch (...) {
                    // a source that fails adds nothing
                }
                ended();
            })
            .onCanceled([this] { ended(); });
    }

private:
    void ended()
    {
        if (--m_pending > 0)
            return;
        // Groups stand in the order their downloads ended, and merge lets the earlier group keep a
        // repeated story, so the fastest source wins.
        m_promise.addResult(merge(m_groups, QDateTime::currentSecsSinceEpoch()));
        m_promise.finish();
        // Deferred because this runs inside a continuation that belongs to the object.
        deleteLater();
    }

    qsizetype m_pending;
    QList<QList<NewsItem>> m_groups;
    QPromise<QList<NewsItem>> m_promise;
};

// Group 1 is the inner text, up to the nearest closing tag. After the name only white space or the
// closing bracket may follow, so "date" does not match an element called "dateline".
QRegularExpression tagPattern(const QString &name)
{
    const QString n = ecma::escape(name);
    return ecma::compile(u"<(?:\\w+:)?"_s + n + u"(?:\\s[^>]*)?>([\\s\\S]*?)</(?:\\w+:)?"_s + n + u'>');
}

QList<NewsItem> fromPosts(const QList<TgPost> &posts)
{
    QList<NewsItem> items;
    items.reserve(posts.size());
    for (const TgPost &p : posts)
        items << NewsItem{p.text, p.time};
    return items;
}

// The pattern of one element name, or null for a name the feed reader never asks for.
const QRegularExpression *knownTag(const QString &name)
{
    // Compiled once; the table is complete before any worker can read it.
    static const QHash<QString, QRegularExpression> known = [] {
        QHash<QString, QRegularExpression> h;
        // These are the names parseRss asks for. One missing here still works, but tagText then
        // compiles its pattern on each call.
        for (const QString &n : {u"title"_s, u"description"_s, u"summary"_s, u"encoded"_s, u"content"_s, u"pubDate"_s,
                                 u"published"_s, u"updated"_s, u"date"_s})
            h.insert(n, tagPattern(n));
        return h;
    }();
    // The table never changes once built, so the returned address stays valid.
    const auto it = known.constFind(name);
    return it == known.constEnd() ? nullptr : &*it;
}

} // namespace

QFuture<QList<NewsItem>> latestNews(const QStringList &channels, const QStringList &feeds)
{
    // Without sources no part would ever end, and a Gathering would never finish its future.
    if (channels.isEmpty() && feeds.isEmpty())
        return async::ready(QList<NewsItem>{});
    auto *gathering = new Gathering(channels.size() + feeds.size());
    const QFuture<QList<NewsItem>> result = gathering->future();
    for (const QString &channel : channels)
        gathering->add(fetchTg(channel).then(QtFuture::Launch::Sync, fromPosts));
    for (const QString &feed : feeds) {
        QFuture<QList<NewsItem>> part;
        try {
            // A feed can be a large page; it is read off the interface thread.
            part = net::getText(feed, kFeedTimeout).then(QtFuture::Launch::Async, [](const QString &text) {
                return parseRss(text);
            });
        } catch (...) {
            // An exception thrown by the call itself becomes a failed part, so the number of add()
            // calls still matches the count given to Gathering.
            part = async::failed<QList<NewsItem>>(std::current_exception());
        }
        gathering->add(part);
    }
    return result;
}

QList<NewsItem> merge(const QList<QList<NewsItem>> &groups, qint64 now)
{
    // Shared by all groups, so a story is dropped wherever it turns up again.
    QSet<QString> seen;
    QList<QList<NewsItem>> kept;
    for (const QList<NewsItem> &group : groups) {
        QList<NewsItem> fresh;
        for (const NewsItem &item : group) {
            if (item.text.isEmpty())
                continue;
            // Undated items pass, since 0 would otherwise count as 1970. An item exactly 36 hours
            // old is dropped. This comes before the key is recorded, so an outdated copy does not
            // block a fresh one.
            if (item.time != 0 && now - item.time >= kMaxAgeSecs)
                continue;
            const QString key = dedupeKey(item.text);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            fresh << item;
        }
        // Stable, so items with equal times keep their source's order; undated ones sink to the
        // end.
        std::stable_sort(fresh.begin(), fresh.end(),
                         [](const NewsItem &a, const NewsItem &b) { return a.time > b.time; });
        kept << fresh;
    }
    QList<NewsItem> out;
    // Round r takes items 3r to 3r+2 of each group. Groups of 5 and 2 items give a0 a1 a2 b0 b1,
    // then a3 a4; in the third round no group reaches past index 6 and the loop ends.
    for (qsizetype r = 0;; ++r) {
        const qsizetype from = 3 * r;
        const bool more = std::any_of(kept.cbegin(), kept.cend(), [from](const auto &g) { return g.size() > from; });
        if (out.size() >= kMaxItems || !more)
            break;
        for (const QList<NewsItem> &g : kept)
            for (qsizetype i = from; i < std::min(from + 3, g.size()); ++i)
                out << g[i];
    }
    // A round is completed once begun, so the list can overshoot: four groups of 12 give 12, 24,
    // then 36 items, cut here to 30.
    if (out.size() > kMaxItems)
        out.resize(kMaxItems);
    return out;
}

QString tagText(const QString &xml, const QStringList &names)
{
    for (const QString &name : names) {
        const QRegularExpression *known = knownTag(name);
        const QRegularExpression re = known ? *known : tagPattern(name);
        const QRegularExpressionMatch m = re.match(xml);
        // The order of `names` decides, not the position in the text. An element that is present
        // but empty ends the search too.
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

QString strip(const QString &fragment)
{
    static const QRegularExpression scripts = ecma::compile(u"<(script|style)[\\s\\S]*?</\\1>", Flag::IgnoreCase);
    static const QRegularExpression cdata = ecma::compile(u"<!\\[CDATA\\[|\\]\\]>");
    static const QRegularExpression breaks = ecma::compile(u"<br\\s*/?>|</p>", Flag::IgnoreCase);
    static const QRegularExpression tags = ecma::compile(u"<[^>]+>");
    static const QRegularExpression blanks = ecma::compile(u"[ \\t]+");
    static const QRegularExpression lines = ecma::compile(u"\\n{3,}");
    // The order matters. Scripts go first, while their tags still mark where they end; CDATA
    // markers go before tags, or the tag pattern would swallow the text from the marker to the
    // next closing bracket; breaks become newlines before the remaining tags vanish.
    const auto markupGone = [&](QString t) {
        t = ecma::replaceEvery(t, scripts, {});
        t = ecma::replaceEvery(t, cdata, {});
        t = ecma::replaceEvery(t, breaks, u"\n"_s);
        return ecma::replaceEvery(t, tags, {});
    };
    // Feeds often send their HTML escaped (Atom's type="html", most RSS descriptions), and
    // sometimes a reference escaped twice: markup that decoding brings out goes as well, and the
    // second decoding comes after it.
    QString s = unescapeHtml(markupGone(fragment));
    s = unescapeHtml(markupGone(s));
    s = ecma::replaceEvery(s, blanks, u" "_s);
    s = ecma::replaceEvery(s, lines, u"\n\n"_s);
    return s.trimmed();
}

QList<NewsItem> parseRss(const QString &text)
{
    // The character required after the name keeps the "items" list of RSS 1.0 from matching as an
    // item. The back reference makes an entry close with its own name.
    static const QRegularExpression itemRe =
        ecma::compile(u"<(?:\\w+:)?(item|entry)[\\s>]([\\s\\S]*?)</(?:\\w+:)?\\1>");
    static const QRegularExpression lead = ecma::compile(u"^[ .:—\\-\\n]+");
    static const QStringList titleTags{u"title"_s};
    static const QStringList bodyTags{u"description"_s, u"summary"_s, u"encoded"_s, u"content"_s};
    static const QStringList dateTags{u"pubDate"_s, u"published"_s, u"updated"_s, u"date"_s};
    QList<NewsItem> items;
    QRegularExpressionMatchIterator it = itemRe.globalMatch(text);
    // Counts entries read, not items kept, so an entry without text uses up one of the 30.
    for (int n = 0; n < kMaxItems && it.hasNext(); ++n) {
        const QString item = it.next().captured(2);
        const QString title = strip(tagText(item, titleTags));
        QString body = strip(tagText(item, bodyTags));
        // Avoids saying the title twice: "Rain" with the body "Rain. Floods follow" leaves "Floods
        // follow", joined again as "Rain. Floods follow". An empty title is excluded because any
        // body starts with it.
        if (!title.isEmpty() && body.startsWith(title))
            body = ecma::replaceEvery(body.sliced(title.size()), lead, {});
        const QString joined = !title.isEmpty() && !body.isEmpty() ? title + u". "_s + body
                               : !title.isEmpty()                  ? title
                                                                   : body;
        if (joined.isEmpty())
            continue;
        items << NewsItem{joined, rssTime(tagText(item, dateTags))};
    }
    return items;
}

qint64 rssTime(const QString &text)
{
    // Not anchored, so a leading weekday is skipped. Seconds and zone are optional; full month
    // names match by their first three letters.
    static const QRegularExpression rfc822 = ecma::compile(
        u"(\\d{1,2})\\s+([A-Za-z]{3})\\w*\\s+(\\d{4})\\s+(\\d\\d):(\\d\\d)(?::(\\d\\d))?\\s*([+-]\\d{4}|[A-Z]{1,4})?");
    static const QStringList months{u"jan"_s, u"feb"_s, u"mar"_s, u"apr"_s, u"may"_s, u"jun"_s,
                                    u"jul"_s, u"aug"_s, u"sep"_s, u"oct"_s, u"nov"_s, u"dec"_s};
    const QString t = text.trimmed();
    const QRegularExpressionMatch m = rfc822.match(t);
    if (!m.hasMatch())
        return isoTs(t);
    // An unknown name gives 0 here and is taken as January below.
    const qint64 month = months.indexOf(m.captured(2).toLower()) + 1;
    const auto num = [&m](int group) { return m.capturedView(group).toLongLong(); };
    const qint64 utc = telegram::utcSeconds(num(3), month == 0 ? 1 : month, num(1), num(4), num(5), num(6));
    const QStringView zone = m.capturedView(7);
    // In minutes. Only a signed numeric zone changes it; with letters or no zone the time is read
    // as UTC.
    qint64 offset = 0;
    if (zone.size() == 5 && (zone[0] == u'+' || zone[0] == u'-')) {
        offset = zone.sliced(1, 2).toLongLong() * 60 + zone.sliced(3, 2).toLongLong();
        if (zone[0] == u'-')
            offset = -offset;
    }
    // Local time is ahead of UTC for a positive zone, hence the minus: 12:00 +0300 gives 180
    // minutes, so 10,800 seconds come off and 09:00 UTC remains.
    return utc - offset * 60;
}

QString dedupeKey(const QString &text)
{
    static const QRegularExpression other = ecma::compile(u"[^0-9a-zа-яіїєґ]+");
    QString s = text.toLower();
    // Must come before the filter, whose range from а to я does not contain ё and would delete it.
    // "Ёлка, 2024!" becomes "елка2024".
    s.replace(u'ё', u'е');
    s = ecma::replaceEvery(s, other, {});
    return s.left(70);
}

QString headline(const QString &text)
{
    static const QRegularExpression spaces = ecma::compile(u"\\s+");
    static const QRegularExpression trailing = ecma::compile(u"[,.:;—\\-]+$");
    const QString s = ecma::replaceEvery(text, spaces, u" "_s).trimmed();
    if (s.size() <= kHeadlineChars)
        return s;
    qsizetype cut = kHeadlineChars;
    // Never half of a character outside the basic plane.
    if (s[cut - 1].isHighSurrogate())
        --cut;
    QString piece = s.left(cut);
    // Drops the last, possibly broken word. A piece without a space stays cut where it is.
    if (const qsizetype space = piece.lastIndexOf(u' '); space > 0)
        piece.truncate(space);
    return ecma::replaceEvery(piece, trailing, {}) + u'…';
}

QList<TickerEntry> tickerEntries(const QList<NewsItem> &items, const QList<TickerLink> &site,
                                 const QList<TickerLink> &ads, int every, const std::function<QString(qint64)> &hm)
{
    QList<TickerEntry> newsPart;
    for (qsizetype i = 0; i < std::min<qsizetype>(15, items.size()); ++i) {
        const NewsItem &n = items[i];
        newsPart << TickerEntry{(n.time >= 1 ? hm(n.time) + u"  "_s : QString()) + headline(n.text), {}, false};
    }
    QList<TickerEntry> merged;
    // Runs to the longer list, whose surplus follows unmixed: two links and three news items give
    // s0 n0 s1 n1 n2.
    for (qsizetype j = 0; j < std::max(newsPart.size(), site.size()); ++j) {
        if (j < site.size())
            merged << TickerEntry{u"📰 "_s + site[j].text, site[j].url, false};
        if (j < newsPart.size())
            merged << newsPart[j];
    }
    const auto announcement = [](const TickerLink &ad) {
        QString t = u"📢 "_s + ad.text;
        if (!ad.linkText.isEmpty())
            t += u" — "_s + ad.linkText;
        return TickerEntry{t, ad.url, true};
    };
    if (ads.isEmpty())
        return merged;
    QList<TickerEntry> out;
    if (merged.isEmpty()) {
        for (const TickerLink &ad : ads)
            out << TickerEntry{u"📢 "_s + ad.text, ad.url, true};
        return out;
    }
    // Also keeps the modulo below from dividing by zero.
    every = std::clamp(every, 1, 20);
    qsizetype next = 0;
    for (qsizetype k = 0; k < merged.size(); ++k) {
        // With `every` 2, five entries and announcements A and B, the line reads A m0 m1 B m2 m3 A
        // m4. `ads` cannot be empty here, as that case has already returned.
        if (k % every == 0)
            out << announcement(ads[next++ % ads.size()]);
        out << merged[k];
    }
    return out;
}

} // namespace vesko::news
