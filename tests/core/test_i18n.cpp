/*
 * Exercises the translator from outside: a language code and an optional JSON dictionary are
 * installed with setupLang, then texts go through tr and format strings through trf. What
 * setupLang installs lasts beyond the call, as does the cache that tr fills, so each test installs
 * its own language before it translates. Most checks are tables of input and expected output run
 * in a loop. The rest cover replacing a dictionary, limiting recursion and emptying the cache.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "core/i18n.h"

namespace i18n = vesko::i18n;

using namespace Qt::StringLiterals;

namespace {

// A small Ukrainian dictionary with one entry for each rule of the translator.
const QString kUk = uR"({
    "Мои песни": "Мої пісні",
    "Подключаюсь…": "Підключаюсь…",
    "Громкость": "Гучність",
    "каналов": "каналів",
    "Избранное": "Обране",
    "Язык": "Мова",
    "Кино": "Кіно",
    "Музыка": "Музика",
    "Радио": "Радіо",
    "Первая строка": "Перший рядок",
    "Вторая строка": "Другий рядок",
    "Старые  песни": "Старі  пісні",
    "Готово: %d каналов": "Готово: %d каналів",
    "Готово: %d %s": "не ця: %s %d",
    "Найдено %s": "Знайдено %s",
    "%(n)s песен в «%(a)s»": "%(a)s: %(n)s пісень",
    "Поиск": 5,
    "%d мин": "%d хв"
})"_s;

struct TrCase {
    QString in;
    QString out;
    const char *why;
};

// Gives gtest a std::string, so a failed comparison prints readable Cyrillic.
std::string utf8(const QString &s)
{
    return s.toStdString();
}

} // namespace

TEST(I18n, TranslatesByTheRulesInOrder)
{
    i18n::setupLang(u"uk"_s, kUk);
    const QString mark(i18n::kNoTranslate);
    // Some rows only make sense beside kUk. "Готово: 12 каналов" fits both "Готово: %d каналов"
    // and "Готово: %d %s", and the second has a deliberately wrong translation that would show up
    // if it were chosen. "Старые  песни" with two spaces is a key, so a comma split of "Хлеб,
    // Старые  песни" would have translated its second half; the unchanged output proves that no
    // such split took place.
    const TrCase cases[] = {
        {u"Мои песни"_s, u"Мої пісні"_s, "whole text"},
        {u"🎵 Мои песни"_s, u"🎵 Мої пісні"_s, "leading emoji and space stay"},
        {u"▶ Готово: 3 каналов"_s, u"▶ Готово: 3 каналів"_s, "decoration around a pattern"},
        {u"Подключаюсь…"_s, u"Підключаюсь…"_s, "… is part of the phrase"},
        {u"Мои песни…"_s, u"Мои песни…"_s, "… is not cut off as decoration"},
        {u"Громкость: 75"_s, u"Гучність: 75"_s, "colon, space, number after the phrase"},
        {u"Язык ▾"_s, u"Мова ▾"_s, "drop-down arrow"},
        {u"Избранное (5)"_s, u"Обране (5)"_s, "count in parentheses"},
        {u"5 каналов"_s, u"5 каналів"_s, "number and word"},
        {u"ИЗБРАННОЕ"_s, u"ОБРАНЕ"_s, "capitals through the lower-cased dictionary"},
        {u"Готово: 12 каналов"_s, u"Готово: 12 каналів"_s, "higher priority pattern wins"},
        {u"Найдено 5 каналов"_s, u"Знайдено 5 каналів"_s, "captured piece by number and word"},
        {u"12 песен в «Кино»"_s, u"Кіно: 12 пісень"_s, "named placeholders"},
        {u"Кино · Музыка › Радио"_s, u"Кіно · Музика › Радіо"_s, "pieces, separators kept"},
        {u"Кино, Музыка"_s, u"Кіно, Музика"_s, "comma splitter"},
        {u"Хлеб, Старые  песни"_s, u"Хлеб, Старые  песни"_s,
         "first splitter found separators: comma splitter not tried"},
        {u"Первая строка\nВторая строка"_s, u"Перший рядок\nДругий рядок"_s, "line by line"},
        {u"Поиск"_s, u"5"_s, "non-text value in its JSON form"},
        {QString(), QString(), "empty"},
        {u"Jellyfin"_s, u"Jellyfin"_s, "no Cyrillic"},
        {u"Мои песни"_s + mark, u"Мои песни"_s + mark, "no-translate mark kept"},
        {u"Хлеб"_s, u"Хлеб"_s, "no rule applies"},
    };
    for (const TrCase &c : cases) {
        EXPECT_EQ(utf8(i18n::tr(c.in)), utf8(c.out)) << c.why;
        // The same text again straight away, so a result stored in a different form from the one
        // first returned is noticed.
        EXPECT_EQ(utf8(i18n::tr(c.in)), utf8(c.out)) << c.why << " (from the cache)";
    }
    EXPECT_EQ(i18n::currentLang(), u"uk"_s);
}

TEST(I18n, RussianAndUnusableDictionariesPassTextsThrough)
{
    // With kUk in force these would change by three different rules: whole phrase, number with
    // word, and capitals. An unchanged result therefore shows that no rule ran.
    const QString texts[] = {u"Мои песни"_s, u"5 каналов"_s, u"ИЗБРАННОЕ"_s};
    // The first row has a good dictionary that Russian ignores. The others have none, a JSON array
    // instead of an object, an object cut off after its colon, and a bare JSON string.
    const std::pair<QString, std::optional<QString>> setups[] = {
        {u"ru"_s, kUk},
        {u"uk"_s, std::nullopt},
        {u"uk"_s, u"[\"Мои песни\", \"Мої пісні\"]"_s},
        {u"en"_s, u"{\"Мои песни\": "_s},
        {u"en"_s, u"\"Мои песни\""_s},
    };
    for (const auto &[code, dict] : setups) {
        i18n::setupLang(code, dict);
        // The requested code is kept even if its dictionary could not be used.
        EXPECT_EQ(i18n::currentLang(), code);
        for (const QString &t : texts)
            EXPECT_EQ(utf8(i18n::tr(t)), utf8(t)) << utf8(code) << " " << utf8(dict.value_or(u"<none>"_s));
    }
    i18n::setupLang(u"ru"_s, kUk);
    // Russian skips the dictionary but not the formatting: %d takes 75 and %% becomes one percent
    // sign.
    EXPECT_EQ(utf8(i18n::trf(u"Громкость: %d%%"_s, {75})), utf8(u"Громкость: 75%"_s));
    // A later install replaces everything the earlier one left.
    i18n::setupLang(u"uk"_s, kUk);
    EXPECT_EQ(utf8(i18n::tr(u"Мои песни"_s)), utf8(u"Мої пісні"_s));
    // This dictionary lacks "Мои песни", translated just before, so a leftover entry or cached
    // result would come back as the Ukrainian text.
    i18n::setupLang(u"en"_s, u"{\"Кино\": \"Movies\"}"_s);
    EXPECT_EQ(utf8(i18n::tr(u"Мои песни"_s)), utf8(u"Мои песни"_s));
    EXPECT_EQ(utf8(i18n::tr(u"Кино"_s)), "Movies");
}

TEST(I18n, FormatsPlaceholders)
{
    struct Case {
        QString lang;
        QString format;
        QVariantList args;
        QString out;
    };
    // Rules behind the numbers: a missing argument counts as empty text or zero, and a surplus one
    // is ignored. %d cuts towards zero, so -3.99 gives -3, and the width in %05d includes the
    // minus sign. %.0f turns 2.5 into 3, not the even 2. A plain %f prints the shortest form, adds
    // ".0" to whole numbers and changes to an exponent between 1e20 and 1e21.
    const Case cases[] = {
        {u"ru"_s, u"Громкость: %d%%"_s, {75}, u"Громкость: 75%"_s},
        {u"ru"_s, u"Проверяю каналы… %d из %d"_s, {3, 70}, u"Проверяю каналы… 3 из 70"_s},
        {u"ru"_s, u"[%s] [%d] [%f] [%.1f]"_s, {}, u"[] [0] [0.0] [0.0]"_s},
        {u"ru"_s, u"%02d:%02d"_s, {5, 42}, u"05:42"_s},
        {u"ru"_s, u"%05d"_s, {-42}, u"-0042"_s},
        {u"ru"_s, u"%d %d %d %d %d"_s, {3.99, -3.99, u"12"_s, u" 7 "_s, u"abc"_s}, u"3 -3 12 7 0"_s},
        {u"ru"_s, u"%.1f|%.2f|%.0f"_s, {u"3.14159"_s, 2, 2.5}, u"3.1|2.00|3"_s},
        {u"ru"_s,
         u"%f|%f|%f|%f|%f|%f"_s,
         {2, 0.1, 123.456, 1e21, 1.5e-7, u"x"_s},
         u"2.0|0.1|123.456|1e+21|1.5e-7|0.0"_s},
        {u"ru"_s, u"%f|%f"_s, {1e20, -0.5}, u"100000000000000000000.0|-0.5"_s},
        {u"ru"_s, u"100%% %s%%"_s, {u"x"_s}, u"100% x%"_s},
        {u"ru"_s, u"%(name)s: %(age)d лет"_s, {u"Иван"_s, 30}, u"Иван: 30 лет"_s},
        {u"ru"_s, u"%i/%s/%s"_s, {7, 3.5, true}, u"7/3.5/true"_s},
        {u"ru"_s, u"%s"_s, {u"a"_s, u"b"_s}, u"a"_s},
        {u"uk"_s, u"Найдено %s"_s, {u"Кино"_s}, u"Знайдено Кино"_s},
        {u"uk"_s, u"Готово: %d каналов"_s, {9}, u"Готово: 9 каналів"_s},
        {u"uk"_s, u"%d мин"_s, {5}, u"5 хв"_s},
        {u"uk"_s, u"%d sec"_s, {5}, u"5 sec"_s},
    };
    for (const Case &c : cases) {
        i18n::setupLang(c.lang, kUk);
        EXPECT_EQ(utf8(i18n::trf(c.format, c.args)), utf8(c.out)) << utf8(c.lang) << " " << utf8(c.format);
    }
}

// A key that is only a placeholder matches every text, its piece is the whole text again, and
// a text that begins with a number sends the piece back to the patterns.
TEST(I18n, BarePlaceholderKeyDoesNotRecurseForever)
{
    i18n::setupLang(u"uk"_s, uR"({"%s": "[%s]", "каналов": "каналів"})"_s);
    EXPECT_EQ(utf8(i18n::tr(u"5 песен"_s)), utf8(u"[5 песен]"_s));
    // The piece is still translated by number and word, but the single pair of brackets shows that
    // the bare key was not applied to it again.
    EXPECT_EQ(utf8(i18n::tr(u"5 каналов"_s)), utf8(u"[5 каналів]"_s));
    EXPECT_EQ(utf8(i18n::tr(u"Кино"_s)), utf8(u"[Кино]"_s));
    EXPECT_EQ(utf8(i18n::trf(u"Найдено: %d"_s, {3})), utf8(u"[Найдено: 3]"_s));

    // Two placeholders shorten the text at each level; a long run of numbers must still not
    // nest without bound.
    i18n::setupLang(u"uk"_s, uR"({"%s%s": "%s|%s"})"_s);
    QString numbers;
    for (int i = 0; i < 5000; ++i)
        numbers += QString::number(i % 10) + u' ';
    numbers += u"шт"_s;
    const QString out = i18n::tr(numbers);
    // At each level the first placeholder takes one character, so digits and spaces alternate
    // between the bars. The end has no bars: past the nesting limit the remaining text is kept as
    // it stands.
    EXPECT_TRUE(out.startsWith(u"0| |1| |2| |3"_s)) << utf8(out.left(40));
    EXPECT_TRUE(out.endsWith(u"9 шт"_s));
}

TEST(I18n, CacheStartsAgainAfterTwentyThousandEntries)
{
    i18n::setupLang(u"uk"_s, kUk);
    auto text = [](int i) { return u"Кино %1"_s.arg(i); };
    // The bound is inclusive, which makes 20001 different texts. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    for (int i = 0; i <= 20000; ++i)
        ASSERT_EQ(i18n::tr(text(i)), u"Кіно %1"_s.arg(i));
    // The cache may go one past 20000. The next new text finds it over the limit, empties it and
    // is then stored itself, which leaves a size of 1.
    EXPECT_EQ(i18n::cacheSize(), 20001);
    EXPECT_EQ(i18n::tr(text(20001)), u"Кіно 20001"_s);
    EXPECT_EQ(i18n::cacheSize(), 1);
    EXPECT_EQ(i18n::tr(text(7)), u"Кіно 7"_s);
    EXPECT_EQ(i18n::tr(u"Jellyfin"_s), u"Jellyfin"_s);
    EXPECT_EQ(i18n::cacheSize(), 2); // texts without Cyrillic are not cached
}
