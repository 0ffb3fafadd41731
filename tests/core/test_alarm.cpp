/*
 * Checks alert parsing on Ukrainian and Russian texts, from normalising and building a pattern for
 * a typed place name to finding places, classifying a post and recognising national threats. The
 * watcher tests then exercise these steps together, feeding posts with ages relative to a fixed
 * clock and comparing the events as compact text. A watcher remembers the last post number between
 * feeds, so each table row starts with a new one.
 */
#include <gtest/gtest.h>

#include "core/alarm.h"
#include "core/telegram.h"
#include "support/qt_print.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using namespace vesko::alerts;

namespace {

// A fixed present moment in seconds, so the edges of the time windows do not depend on the real
// clock.
constexpr qint64 kNow = 1'800'000'000;
constexpr qint64 kMin = 60;

// A match may not begin right after a letter, an apostrophe or a hyphen, which keeps Київ out of
// "Підкиївка". Lower case is enough because norm() lowers the text.
const QString kBefore = uR"((?<![а-яёіїєґa-z'ʼ’\-]))"_s;
const QString kAfter = uR"((?![а-яёіїєґa-z'ʼ’\-]))"_s;
// Up to three letters from the set, then at most one listed suffix. "києвом" needs only the set
// (о, м), while "києвові" needs the suffix "ові", since в is not in the set.
const QString kEnding = u"[аяоеєиіїймьуюыэ]{0,3}(?:ом|ем|ою|ею|ах|ях|ам|ям|ові|еві)?"_s;

std::string s(const QString &t)
{
    return t.toStdString();
}

TgPost post(qint64 id, qint64 age, const QString &text)
{
    // A negative age gives time 0, which stands for a post without a time.
    return TgPost{id, age < 0 ? 0 : kNow - age, text, {}};
}

// Writes events as "level:place+place | level:place", so a table row can hold the whole expected
// result in one string. No events give an empty string.
QString show(const QList<AlarmEvent> &events)
{
    QStringList out;
    for (const AlarmEvent &e : events)
        out << e.level + u':' + e.places.join(u'+');
    return out.join(u" | "_s);
}

} // namespace

TEST(Alarm, Norm)
{
    // Three apostrophe characters become one and ё becomes е, so the patterns need a single
    // spelling.
    EXPECT_EQ(norm(u"ЁЛКА Кар’єра Карʼєра Кар'єра"_s), u"елка кар'єра кар'єра кар'єра"_s);
}

TEST(Alarm, PlacePatternCores)
{
    struct C {
        QString name;
        QString core; // between the guards
    };
    // A trailing vowel is dropped ("Одеса" ends in "с") and a vowel near the end may turn into a
    // class, so one pattern matches both "київ" and "києв". "Суми" keeps its last letter, which is
    // why neither "Сумы" nor "Сумщина" matches it. A space also accepts hyphens, and a dot is
    // escaped.
    const C cases[] = {
        {u"Київ"_s, u"ки[іїоеє]в"_s + kEnding},
        {u"Київщина"_s, u"київщин"_s + kEnding},
        {u"Одеса"_s, u"од[іїоеє]с"_s + kEnding},
        {u"Дніпро"_s, u"дн[іїоеє]пр"_s + kEnding},
        {u"  Біла   Церква "_s, uR"(біла[\s\-]+церкв)"_s + kEnding},
        {u"Суми"_s, u"суми"_s + kEnding},
        {u"Харків"_s, u"харк[іїоеє]в"_s + kEnding},
        {u"Ёлкино"_s, u"елкин"_s + kEnding},
        {u"Нью.Йорк"_s, uR"(нью\.й[іїоеє]рк)"_s + kEnding},
    };
    for (const C &c : cases)
        EXPECT_EQ(placePattern(c.name), kBefore + c.core + kAfter) << s(c.name);
    // Two letters left after trimming are too few for a pattern; three, as in "Бар" below, are
    // enough.
    for (const QString &tooShort : {u""_s, u"  Ки  "_s, u"ab"_s})
        EXPECT_EQ(placePattern(tooShort), std::nullopt) << s(tooShort);
    EXPECT_TRUE(placePattern(u"Бар"_s));
}

TEST(Alarm, CompilePlacesKeepsTheTypedNames)
{
    // "Ки" is too short and is left out entirely, so positions in the result need not match
    // positions in the input.
    const QList<Place> places = compilePlaces({u"  Київ "_s, u"Ки"_s, u"Біла Церква"_s});
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places[0].name, u"Київ"_s);
    EXPECT_EQ(places[1].name, u"Біла Церква"_s);
    EXPECT_TRUE(places[0].pattern.isValid());
    EXPECT_TRUE(places[1].pattern.isValid());
}

TEST(Alarm, FindPlacesInAnyCase)
{
    const QList<Place> places =
        compilePlaces({u"Київ"_s, u"Київщина"_s, u"Харків"_s, u"Біла Церква"_s, u"Львів"_s, u"Суми"_s});
    struct C {
        QString text;
        QStringList want;
    };
    // Київ must not be found inside "Київщину": after the core "київ" comes "щ", which no ending
    // covers and the closing guard rejects. A place named three times, as Харків is, appears once
    // in the result.
    const C cases[] = {
        {u"Загроза балістики! Київ та Київщина — в укриття"_s, {u"Київ"_s, u"Київщина"_s}},
        {u"Шахеди над Києвом"_s, {u"Київ"_s}},
        {u"Ракети на Київщині"_s, {u"Київщина"_s}},
        {u"Вибухи у Києві, на Київщину летять дрони"_s, {u"Київ"_s, u"Київщина"_s}},
        {u"Взрывы в Киеве"_s, {u"Київ"_s}},
        {u"КАБ на Харків, Харкова, Харкові"_s, {u"Харків"_s}},
        {u"Біла-Церква: тривога"_s, {u"Біла Церква"_s}},
        {u"Над Львовом ракети"_s, {u"Львів"_s}},
        {u"Сумы и Сумщина"_s, {}}, // the Russian spelling is another word; Сумщина another place
        {u"Суми"_s, {u"Суми"_s}},
        {u"Київський район"_s, {}},
        {u"Підкиївка"_s, {}},
        {u"Кар'єра у Києві"_s, {u"Київ"_s}},
    };
    for (const C &c : cases)
        EXPECT_EQ(findPlaces(c.text, places), c.want) << s(c.text);
}

TEST(Alarm, Classify)
{
    struct C {
        QString text;
        std::optional<QString> want;
    };
    // Short words are the delicate part: "КАР" and "каби" must give red, but "карта", "кабель" and
    // "ох-101" must not, so the match depends on word edges. The Latin "Kh-59" counts like the
    // Cyrillic "Х-22".
    const C cases[] = {
        {u"Загроза балістики! Київ та Київщина"_s, u"red"_s},
        {u"🚀 Київ"_s, u"red"_s},
        {u"💥 Вибухи у Києві"_s, u"red"_s},
        {u"КАБ на Харків"_s, u"red"_s},
        {u"каби на Сумщину"_s, u"red"_s},
        {u"Пуски х-101 з Ту-95"_s, u"red"_s},
        {u"Х-22 на Одесу"_s, u"red"_s},
        {u"Kh-59 на Київ"_s, u"red"_s},
        {u"Загроза КАР для Харкова"_s, u"red"_s},
        {u"Шахеди над Києвом"_s, u"yellow"_s},
        {u"🛵 Київщина"_s, u"yellow"_s},
        {u"✈ БпЛА на Київ"_s, u"yellow"_s},
        {u"Відбій тривоги"_s, u"clear"_s},
        {u"Загроза минула"_s, u"clear"_s},
        {u"Угроза   миновала"_s, u"clear"_s},
        // Both an all-clear and a drone word: the threat wins.
        {u"Відбій для Києва, але шахеди на Київщині"_s, u"yellow"_s},
        {u"Відбій, але ракети ще летять"_s, u"red"_s},
        // Appeals, advertising and map updates announce nothing.
        {u"Підтримати проєкт: донат на ракети для ЗСУ"_s, std::nullopt},
        {u"Карта повітряних тривог: шахеди"_s, std::nullopt},
        {u"Реклама"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"Доброго ранку"_s, std::nullopt},
        // The apostrophe is part of a word: a job post is no missile alert.
        {u"Кар'єра у Києві"_s, std::nullopt},
        {u"Кар’єра у Києві"_s, std::nullopt},
        {u"Карʼєра у Києві"_s, std::nullopt},
        {u"Кабінет у Києві, карта, кабель"_s, std::nullopt},
        {u"ох-101"_s, std::nullopt},
        {u"д'х-101"_s, std::nullopt},
    };
    for (const C &c : cases)
        EXPECT_EQ(classify(c.text), c.want) << s(c.text);
}

TEST(Alarm, NationalPattern)
{
    // Extra spaces, mixed case and a suffix such as "-31К" must not hide a match, while "атака" or
    // "загроза" without its partner word is not national.
    for (const QString &t : {u"ПО ВСІЙ УКРАЇНІ"_s, u"по всей Украине"_s, u"Масована ракетна атака"_s,
                             u"масованого   пуску"_s, u"Зліт МіГ-31К"_s, u"взлет  миг"_s, u"Загроза балістики"_s})
        EXPECT_TRUE(isNational(t)) << s(t);
    for (const QString &t : {u"Київ"_s, u"атака дронів"_s, u"загроза"_s})
        EXPECT_FALSE(isNational(t)) << s(t);
}

TEST(Alarm, SplitPlaces)
{
    // Commas, semicolons and line breaks all separate names and blank pieces vanish, but the space
    // inside "Біла Церква" survives.
    EXPECT_EQ(splitPlaces(u" Київ, Київщина;; Біла Церква\n\n ,  ;"_s),
              (QStringList{u"Київ"_s, u"Київщина"_s, u"Біла Церква"_s}));
    EXPECT_TRUE(splitPlaces(u""_s).isEmpty());
}

TEST(AlarmWatcher, Feeds)
{
    struct C {
        const char *what;
        QList<TgPost> first;
        QString want;
        // Goes to the same watcher after `first`; when empty, the second feed is skipped.
        QList<TgPost> later = {};
        QString wantLater = {};
    };
    // The first feed looks back 15 minutes, so a post aged 16 is ignored and one aged 14 counts;
    // later feeds look back 30, which drops 31 and keeps 29. In a first feed a clear only cancels
    // earlier alerts for its place, while in a later one it is an event of its own.
    const C cases[] = {
        {"a missile post naming both places",
         {post(10, 60, u"Загроза балістики! Київ та Київщина"_s)},
         u"red:Київ+Київщина"_s},
        {"drones over the city in the instrumental case", {post(10, 60, u"Шахеди над Києвом"_s)}, u"yellow:Київ"_s},
        {"the region in the locative case", {post(10, 60, u"Ракети на Київщині"_s)}, u"red:Київщина"_s},
        {"a national threat naming none of the places",
         {post(10, 60, u"Ракетна небезпека ПО ВСІЙ УКРАЇНІ"_s)},
         u"red:вся Украина"_s},
        {"a drone post for the whole country is red",
         {post(10, 60, u"Шахеди по всій україні"_s)},
         u"red:вся Украина"_s},
        {"an all-clear for the whole country is ignored", {post(10, 60, u"Відбій по всій Україні"_s)}, u""_s},
        {"a post for other places", {post(10, 60, u"Шахеди над Одесою"_s)}, u""_s},
        {"a donation appeal", {post(10, 60, u"Донат на ракети, Київ"_s)}, u""_s},
        {"stickers only", {post(10, 60, u""_s), TgPost{11, kNow, {}, {u"http://img"_s}}}, u""_s},
        {"first poll: the last 15 minutes count",
         {post(10, 16 * kMin, u"Ракети на Київ"_s), post(11, 14 * kMin, u"Шахеди на Київ"_s)},
         u"yellow:Київ"_s},
        {"first poll: a post without time counts", {post(10, -1, u"Ракети на Київ"_s)}, u"red:Київ"_s},
        {"first poll: red then clear shows nothing",
         {post(10, 300, u"Ракети на Київ"_s), post(11, 200, u"Відбій для Києва"_s)},
         u""_s},
        {"first poll: clear then drones shows the drones",
         {post(10, 300, u"Відбій для Києва"_s), post(11, 200, u"Шахеди на Київ"_s),
          post(12, 100, u"Ракети на Київщину"_s)},
         u"yellow:Київ | red:Київщина"_s},
        {"later polls: each post once, 30 minutes back, clears kept",
         {post(10, 300, u"Ракети на Київ"_s)},
         u"red:Київ"_s,
         {post(10, 300, u"Ракети на Київ"_s), post(11, 31 * kMin, u"Шахеди на Київ"_s),
          post(12, 29 * kMin, u"Ракети на Київщину"_s), post(13, 60, u"Відбій для Києва"_s)},
         u"red:Київщина | clear:Київ"_s},
        {"later polls: an old number never counts again",
         {post(20, 60, u"Шахеди на Київ"_s)},
         u"yellow:Київ"_s,
         {post(19, 30, u"Ракети на Київ"_s), post(20, 30, u"Ракети на Київ"_s)},
         u""_s},
    };
    for (const C &c : cases) {
        AlarmWatcher w;
        w.setPlaces({u"Київ"_s, u"Київщина"_s});
        EXPECT_EQ(w.lastId(), std::nullopt);
        EXPECT_EQ(show(w.feed(c.first, kNow)), c.want) << c.what;
        // The number advances even when a post produces no event. back() is the highest one
        // because the rows list posts in ascending order.
        EXPECT_EQ(w.lastId(), c.first.back().id) << c.what;
        if (!c.later.isEmpty()) {
            EXPECT_EQ(show(w.feed(c.later, kNow)), c.wantLater) << c.what;
        }
    }
}

TEST(AlarmWatcher, EventCarriesThePostTimeAndLastIdOnlyGrows)
{
    AlarmWatcher w;
    w.setPlaces({u"Київ"_s});
    EXPECT_TRUE(w.feed({}, kNow).isEmpty());
    EXPECT_EQ(w.lastId(), std::nullopt); // an empty page is no first feed
    const QList<AlarmEvent> events = w.feed({post(7, 100, u"Ракети на Київ"_s)}, kNow);
    EXPECT_EQ(events, (QList<AlarmEvent>{{u"red"_s, kNow - 100, {u"Київ"_s}}}));
    // A page with only post 3 must not pull the number back from 7, or posts 4 to 7 could count
    // again.
    w.feed({post(3, 10, u"Ракети на Київ"_s)}, kNow);
    EXPECT_EQ(w.lastId(), 7);

    // Without places only national alerts remain.
    w.setPlaces({});
    // Post 8 names a place that is no longer watched; post 9 passes as national through "зліт
    // МіГ".
    EXPECT_EQ(show(w.feed({post(8, 10, u"Ракети на Київ"_s), post(9, 10, u"Кинджал, зліт МіГ"_s)}, kNow)),
              u"red:вся Украина"_s);
}
