/*
 * Turns Telegram posts into alarm events for the places a user watches. AlarmWatcher::feed() takes
 * the posts that are new and recent, classify() gives each a level by its wording, and
 * findPlaces() tells which watched places it names. A threat that names none of them but speaks of
 * the whole country becomes a red event for everyone. Place names are compiled beforehand into
 * patterns that tolerate case endings; until setPlaces() is called, only such nationwide events
 * can arise.
 */
#include "core/alarm.h"

#include "core/ecma_regex.h"
#include "core/telegram.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace alerts {

namespace {

// Letters that may be cut from the end of a name or follow its stem, hence also "й" and "ь".
const QString kVowels = u"аяоеєиіїйьуюыэ"_s;
const QString kAlternating = u"іїоеє"_s;

// A word boundary for Cyrillic text: letters, digits, the underscore and the apostrophes of
// Ukrainian spelling all belong to a word, so "кар'єра" (career) holds no standalone "кар".
#define VESKO_NOT_AFTER u"(?<![\\p{L}\\p{N}_'\u2019\u02BC])"
#define VESKO_NOT_BEFORE u"(?![\\p{L}\\p{N}_'\u2019\u02BC])"

const QRegularExpression &skipRe()
{
    // Marks map notices, adverts and fundraising. A match drops the whole post, whatever threat it
    // also names.
    static const QRegularExpression re = rx(u"карта повітряних тривог|оновити|реклам|підтримати|донат|збір"_s);
    return re;
}

const QRegularExpression &clearRe()
{
    static const QRegularExpression re =
        rx(u"(чисто|відбій|отбой|відбою|загроз[аи]\\s+(минула|немає)|угроза\\s+миновала)"_s);
    return re;
}

const QRegularExpression &yellowRe()
{
    static const QRegularExpression re = rx(u"(\u2708|\U0001F6F5|\U0001F6E9|бпла|шахед|шахід|герань|гербер|дрон|мопед|"
                                            "розвід|разведчик|безпілот|беспилот|ударн)"_s);
    return re;
}

const QRegularExpression &redRe()
{
    // Long stems may match anywhere, but short ones need word boundaries: a bare "каб" would also
    // be found in "кабінет" (office). The "х-" forms are bounded only in front, so "х-101" matches
    // by its first digit.
    static const QRegularExpression re = rx(
        u"(\U0001F680|\U0001F4A5|ракет|балісти|баллисти|крилат|крылат|калібр|калибр|кинджал|кинжал|іскандер|"
        "искандер|циркон|онікс|оникс|" VESKO_NOT_AFTER "х-\\d|" VESKO_NOT_AFTER "kh-\\d|" VESKO_NOT_AFTER
        "каб" VESKO_NOT_BEFORE "|" VESKO_NOT_AFTER "каби" VESKO_NOT_BEFORE "|" VESKO_NOT_AFTER "кабы" VESKO_NOT_BEFORE
        "|" VESKO_NOT_AFTER "кар" VESKO_NOT_BEFORE "|авіабомб|авиабомб|реактивн|швидкісн|скоростн|пуск|вибух|взрыв|"
        "міг-31|миг-31|ту-95|ту-22|ту-160|бандерол)"_s);
    return re;
}

#undef VESKO_NOT_AFTER
#undef VESKO_NOT_BEFORE

const QRegularExpression &nationalRe()
{
    static const QRegularExpression re =
        rx(u"(по всій україні|по всей украине|всієї україни|вся україна|всій території|зліт\\s+міг|взлет\\s+миг|"
           "міг-31|миг-31|кинджал|кинжал|ту-95|ту-160|масован\\p{L}*\\s+(ракетн|пуск|атак)|загроза\\s+балістик)"_s);
    return re;
}

bool found(const QRegularExpression &re, const QString &text)
{
    return re.match(text).hasMatch();
}

} // namespace

QString norm(const QString &text)
{
    // Names and post texts both pass through here before they are compared, so letter case, "ё"
    // and the kind of apostrophe make no difference.
    QString t = text.toLower();
    t.replace(u'ё', u'е');
    t.replace(QChar(0x2019), u'\'');
    t.replace(QChar(0x02BC), u'\'');
    return t;
}

QRegularExpression rx(const QString &pattern)
{
    return ecma::compile(pattern, ecma::Flag::IgnoreCase | ecma::Flag::Unicode);
}

std::optional<QString> classify(const QString &text)
{
    if (text.isEmpty() || found(skipRe(), text))
        return std::nullopt;
    const bool red = found(redRe(), text);
    const bool yellow = found(yellowRe(), text);
    const bool clear = found(clearRe(), text);
    // An all-clear counts only when no threat is named: "відбій" alone is clear, while a post with
    // both "відбій" and "дрон" stays yellow. Red goes before yellow when both match.
    if (clear && !red && !yellow)
        return u"clear"_s;
    if (red)
        return u"red"_s;
    if (yellow)
        return u"yellow"_s;
    return std::nullopt;
}

bool isNational(const QString &text)
{
    return found(nationalRe(), text);
}

std::optional<QString> placePattern(const QString &name)
{
    const QString s = norm(name).trimmed();
    // Counted after trimming; a shorter name gets no pattern and is therefore not watched.
    if (s.size() < 3)
        return std::nullopt;
    static const QRegularExpression spaces = ecma::compile(u"\\s+"_s);
    QStringList words = s.split(spaces);

    // Case endings vary; the stem is what the forms share, never shorter than four letters.
    QString last = words.takeLast();
    // "Одеса" loses its "а" and stops at the four letters "одес"; "Полтава" becomes "полтав".
    // "Київ" has only four letters and stays whole.
    while (last.size() > 4 && kVowels.contains(last.back()))
        last.chop(1);

    QStringList parts;
    // Only the last word is stemmed; the words before it must appear as written.
    for (const QString &w : std::as_const(words))
        parts << ecma::escape(w);

    // і/о/е alternate in the last closed syllable: Київ/Києва, Харків/Харкова, Львів/Львова.
    qsizetype at = -1;
    // Finds the first alternating letter with no vowel after it. In "київ" that is "ї" at index 2,
    // which gives "ки[іїоеє]в" and so also fits "києв" in "Києва". In "одес" the "о" is passed
    // over because "е" follows.
    for (qsizetype i = 0; i < last.size(); ++i) {
        if (!kAlternating.contains(last[i]))
            continue;
        bool vowelAfter = false;
        for (qsizetype j = i + 1; j < last.size() && !vowelAfter; ++j)
            vowelAfter = kVowels.contains(last[j]);
        if (!vowelAfter) {
            at = i;
            break;
        }
    }
    QString core;
    // At most two letters may follow the alternating one; farther from the end it is kept as
    // written.
    if (at >= 0 && last.size() - at <= 3)
        core = ecma::escape(last.left(at)) + u"[іїоеє]"_s + ecma::escape(last.mid(at + 1));
    else
        core = ecma::escape(last);
    // Up to three ending letters may follow the stem, then one of the longer endings: "полтав"
    // plus "ою" covers "Полтавою". The letter "м" joins the set beside "й" without becoming one
    // that is cut from names.
    QString endings = kVowels;
    endings.replace(u"й"_s, u"йм"_s);
    core += u'[' + endings + u"]{0,3}(?:ом|ем|ою|ею|ах|ях|ам|ям|ові|еві)?"_s;
    parts << core;

    // The guards on both sides keep a name from matching inside a longer word. The hyphen counts
    // as a letter here, so "київ" is not found in "київ-пасажирський", though the words of one
    // name may be joined by spaces or hyphens.
    const QString letters = u"а-яёіїєґa-z'ʼ’\\-"_s;
    return u"(?<!["_s + letters + u"])"_s + parts.join(u"[\\s\\-]+"_s) + u"(?!["_s + letters + u"])"_s;
}

std::optional<QRegularExpression> placeRegex(const QString &name)
{
    const auto pattern = placePattern(name);
    if (!pattern)
        return std::nullopt;
    return ecma::compile(*pattern, ecma::Flag::IgnoreCase);
}

QList<Place> compilePlaces(const QStringList &names)
{
    QList<Place> out;
    for (const QString &name : names) {
        // Names too short for a pattern are left out. The name is kept as the user wrote it, apart
        // from outer spaces, because events carry it.
        if (auto re = placeRegex(name))
            out << Place{name.trimmed(), std::move(*re)};
    }
    return out;
}

QStringList findPlaces(const QString &text, const QList<Place> &places)
{
    const QString t = norm(text);
    QStringList out;
    // The result follows the order of the watched places, not their order in the text.
    for (const Place &p : places) {
        if (found(p.pattern, t))
            out << p.name;
    }
    return out;
}

QStringList splitPlaces(const QString &setting)
{
    static const QRegularExpression separators = ecma::compile(u"[,;\\n]+"_s);
    QStringList out;
    // "Київ, Біла Церква;;Одеса" gives three names: spaces inside a name stay, and empty parts are
    // dropped.
    for (const QString &part : setting.split(separators)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

} // namespace alerts

void AlarmWatcher::setPlaces(const QStringList &names)
{
    // The last seen post is kept, so posts already handled are not read again for the new places.
    m_places = alerts::compilePlaces(names);
}

QList<AlarmEvent> AlarmWatcher::feed(const QList<TgPost> &posts, qint64 now)
{
    // An empty first feed leaves m_lastId unset, so the next one still counts as the first.
    const bool first = !m_lastId;
    // A program started late must not raise an alert that is long over.
    const qint64 window = first ? 900 : 1800;
    QList<AlarmEvent> events;
    for (const TgPost &post : posts) {
        if (m_lastId && post.id <= *m_lastId)
            continue;
        // A post without a time passes whatever its age. With a window of 900, an age of 900 is
        // still accepted and 901 is not.
        if (post.time && now - post.time > window)
            continue;
        std::optional<QString> level = alerts::classify(post.text);
        if (!level)
            continue;
        QStringList places = alerts::findPlaces(post.text, m_places);
        // A watched place takes precedence over nationwide wording, and an all-clear is never
        // widened to the country. A yellow threat is raised to red here.
        if (places.isEmpty() && *level != u"clear" && alerts::isNational(post.text)) {
            places = {alerts::kWholeCountry};
            level = u"red"_s;
        }
        if (!places.isEmpty())
            events << AlarmEvent{*level, post.time, places};
    }
    // Posts must come with the newest last. The mark moves past skipped posts too, and max() keeps
    // it from going back.
    if (!posts.isEmpty())
        m_lastId = std::max(m_lastId.value_or(0), posts.back().id);
    if (!first)
        return events;

    // At start only what followed the latest all-clear is still in force.
    qsizetype from = events.size();
    // For yellow, clear, red the search stops at index 2 and only the red event is returned. With
    // an all-clear last nothing remains; without one, everything does.
    while (from > 0 && events[from - 1].level != u"clear")
        --from;
    return events.mid(from);
}

} // namespace vesko
