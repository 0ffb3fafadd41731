#include <QStringList>

#include <gtest/gtest.h>

#include "core/i18n.h"

namespace i18n = vesko::i18n;

namespace {

// A small Ukrainian dictionary with one entry for each rule of the translator.
const QString kUk = QStringLiteral(R"({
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
})");

struct TrCase {
    QString in;
    QString out;
    const char *why;
};

std::string utf8(const QString &s) { return s.toStdString(); }

} // namespace

TEST(I18n, TranslatesByTheRulesInOrder)
{
    i18n::setupLang(QStringLiteral("uk"), kUk);
    const QString mark(i18n::kNoTranslate);
    const TrCase cases[] = {
        {QStringLiteral("Мои песни"), QStringLiteral("Мої пісні"), "whole text"},
        {QStringLiteral("🎵 Мои песни"), QStringLiteral("🎵 Мої пісні"), "leading emoji and space stay"},
        {QStringLiteral("▶ Готово: 3 каналов"), QStringLiteral("▶ Готово: 3 каналів"), "decoration around a pattern"},
        {QStringLiteral("Подключаюсь…"), QStringLiteral("Підключаюсь…"), "… is part of the phrase"},
        {QStringLiteral("Мои песни…"), QStringLiteral("Мои песни…"), "… is not cut off as decoration"},
        {QStringLiteral("Громкость: 75"), QStringLiteral("Гучність: 75"), "colon, space, number after the phrase"},
        {QStringLiteral("Язык ▾"), QStringLiteral("Мова ▾"), "drop-down arrow"},
        {QStringLiteral("Избранное (5)"), QStringLiteral("Обране (5)"), "count in parentheses"},
        {QStringLiteral("5 каналов"), QStringLiteral("5 каналів"), "number and word"},
        {QStringLiteral("ИЗБРАННОЕ"), QStringLiteral("ОБРАНЕ"), "capitals through the lower-cased dictionary"},
        {QStringLiteral("Готово: 12 каналов"), QStringLiteral("Готово: 12 каналів"), "higher priority pattern wins"},
        {QStringLiteral("Найдено 5 каналов"), QStringLiteral("Знайдено 5 каналів"), "captured piece by number and word"},
        {QStringLiteral("12 песен в «Кино»"), QStringLiteral("Кіно: 12 пісень"), "named placeholders"},
        {QStringLiteral("Кино · Музыка › Радио"), QStringLiteral("Кіно · Музика › Радіо"), "pieces, separators kept"},
        {QStringLiteral("Кино, Музыка"), QStringLiteral("Кіно, Музика"), "comma splitter"},
        {QStringLiteral("Хлеб, Старые  песни"), QStringLiteral("Хлеб, Старые  песни"),
         "first splitter found separators: comma splitter not tried"},
        {QStringLiteral("Первая строка\nВторая строка"), QStringLiteral("Перший рядок\nДругий рядок"), "line by line"},
        {QStringLiteral("Поиск"), QStringLiteral("5"), "non-text value in its JSON form"},
        {QString(), QString(), "empty"},
        {QStringLiteral("Jellyfin"), QStringLiteral("Jellyfin"), "no Cyrillic"},
        {QStringLiteral("Мои песни") + mark, QStringLiteral("Мои песни") + mark, "no-translate mark kept"},
        {QStringLiteral("Хлеб"), QStringLiteral("Хлеб"), "no rule applies"},
    };
    for (const TrCase &c : cases) {
        EXPECT_EQ(utf8(i18n::tr(c.in)), utf8(c.out)) << c.why;
        EXPECT_EQ(utf8(i18n::tr(c.in)), utf8(c.out)) << c.why << " (from the cache)";
    }
    EXPECT_EQ(i18n::currentLang(), QStringLiteral("uk"));
}

TEST(I18n, RussianAndUnusableDictionariesPassTextsThrough)
{
    const QString texts[] = {QStringLiteral("Мои песни"), QStringLiteral("5 каналов"), QStringLiteral("ИЗБРАННОЕ")};
    const std::pair<QString, std::optional<QString>> setups[] = {
        {QStringLiteral("ru"), kUk},
        {QStringLiteral("uk"), std::nullopt},
        {QStringLiteral("uk"), QStringLiteral("[\"Мои песни\", \"Мої пісні\"]")},
        {QStringLiteral("en"), QStringLiteral("{\"Мои песни\": ")},
        {QStringLiteral("en"), QStringLiteral("\"Мои песни\"")},
    };
    for (const auto &[code, dict] : setups) {
        i18n::setupLang(code, dict);
        EXPECT_EQ(i18n::currentLang(), code);
        for (const QString &t : texts)
            EXPECT_EQ(utf8(i18n::tr(t)), utf8(t)) << utf8(code) << " " << utf8(dict.value_or(QStringLiteral("<none>")));
    }
    i18n::setupLang(QStringLiteral("ru"), kUk);
    EXPECT_EQ(utf8(i18n::trf(QStringLiteral("Громкость: %d%%"), {75})), utf8(QStringLiteral("Громкость: 75%")));
    // A later install replaces everything the earlier one left.
    i18n::setupLang(QStringLiteral("uk"), kUk);
    EXPECT_EQ(utf8(i18n::tr(QStringLiteral("Мои песни"))), utf8(QStringLiteral("Мої пісні")));
    i18n::setupLang(QStringLiteral("en"), QStringLiteral("{\"Кино\": \"Movies\"}"));
    EXPECT_EQ(utf8(i18n::tr(QStringLiteral("Мои песни"))), utf8(QStringLiteral("Мои песни")));
    EXPECT_EQ(utf8(i18n::tr(QStringLiteral("Кино"))), "Movies");
}

TEST(I18n, FormatsPlaceholders)
{
    struct Case {
        QString lang;
        QString format;
        QVariantList args;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("ru"), QStringLiteral("Громкость: %d%%"), {75}, QStringLiteral("Громкость: 75%")},
        {QStringLiteral("ru"), QStringLiteral("Проверяю каналы… %d из %d"), {3, 70}, QStringLiteral("Проверяю каналы… 3 из 70")},
        {QStringLiteral("ru"), QStringLiteral("[%s] [%d] [%f] [%.1f]"), {}, QStringLiteral("[] [0] [0.0] [0.0]")},
        {QStringLiteral("ru"), QStringLiteral("%02d:%02d"), {5, 42}, QStringLiteral("05:42")},
        {QStringLiteral("ru"), QStringLiteral("%05d"), {-42}, QStringLiteral("-0042")},
        {QStringLiteral("ru"), QStringLiteral("%d %d %d %d %d"), {3.99, -3.99, QStringLiteral("12"), QStringLiteral(" 7 "), QStringLiteral("abc")},
         QStringLiteral("3 -3 12 7 0")},
        {QStringLiteral("ru"), QStringLiteral("%.1f|%.2f|%.0f"), {QStringLiteral("3.14159"), 2, 2.5}, QStringLiteral("3.1|2.00|3")},
        {QStringLiteral("ru"), QStringLiteral("%f|%f|%f|%f|%f|%f"), {2, 0.1, 123.456, 1e21, 1.5e-7, QStringLiteral("x")},
         QStringLiteral("2.0|0.1|123.456|1e+21|1.5e-7|0.0")},
        {QStringLiteral("ru"), QStringLiteral("%f|%f"), {1e20, -0.5}, QStringLiteral("100000000000000000000.0|-0.5")},
        {QStringLiteral("ru"), QStringLiteral("100%% %s%%"), {QStringLiteral("x")}, QStringLiteral("100% x%")},
        {QStringLiteral("ru"), QStringLiteral("%(name)s: %(age)d лет"), {QStringLiteral("Иван"), 30}, QStringLiteral("Иван: 30 лет")},
        {QStringLiteral("ru"), QStringLiteral("%i/%s/%s"), {7, 3.5, true}, QStringLiteral("7/3.5/true")},
        {QStringLiteral("ru"), QStringLiteral("%s"), {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a")},
        {QStringLiteral("uk"), QStringLiteral("Найдено %s"), {QStringLiteral("Кино")}, QStringLiteral("Знайдено Кино")},
        {QStringLiteral("uk"), QStringLiteral("Готово: %d каналов"), {9}, QStringLiteral("Готово: 9 каналів")},
        {QStringLiteral("uk"), QStringLiteral("%d мин"), {5}, QStringLiteral("5 хв")},
        {QStringLiteral("uk"), QStringLiteral("%d sec"), {5}, QStringLiteral("5 sec")},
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
    i18n::setupLang(QStringLiteral("uk"),
                    QStringLiteral(R"({"%s": "[%s]", "каналов": "каналів"})"));
    EXPECT_EQ(utf8(i18n::tr(QStringLiteral("5 песен"))), utf8(QStringLiteral("[5 песен]")));
    EXPECT_EQ(utf8(i18n::tr(QStringLiteral("5 каналов"))), utf8(QStringLiteral("[5 каналів]")));
    EXPECT_EQ(utf8(i18n::tr(QStringLiteral("Кино"))), utf8(QStringLiteral("[Кино]")));
    EXPECT_EQ(utf8(i18n::trf(QStringLiteral("Найдено: %d"), {3})), utf8(QStringLiteral("[Найдено: 3]")));

    // Two placeholders shorten the text at each level; a long run of numbers must still not
    // nest without bound.
    i18n::setupLang(QStringLiteral("uk"), QStringLiteral(R"({"%s%s": "%s|%s"})"));
    QString numbers;
    for (int i = 0; i < 5000; ++i)
        numbers += QString::number(i % 10) + u' ';
    numbers += QStringLiteral("шт");
    const QString out = i18n::tr(numbers);
    EXPECT_TRUE(out.startsWith(QStringLiteral("0| |1| |2| |3"))) << utf8(out.left(40));
    EXPECT_TRUE(out.endsWith(QStringLiteral("9 шт")));
}

TEST(I18n, CacheStartsAgainAfterTwentyThousandEntries)
{
    i18n::setupLang(QStringLiteral("uk"), kUk);
    auto text = [](int i) { return QStringLiteral("Кино %1").arg(i); };
    for (int i = 0; i <= 20000; ++i)
        ASSERT_EQ(i18n::tr(text(i)), QStringLiteral("Кіно %1").arg(i));
    EXPECT_EQ(i18n::cacheSize(), 20001);
    EXPECT_EQ(i18n::tr(text(20001)), QStringLiteral("Кіно 20001"));
    EXPECT_EQ(i18n::cacheSize(), 1);
    EXPECT_EQ(i18n::tr(text(7)), QStringLiteral("Кіно 7"));
    EXPECT_EQ(i18n::tr(QStringLiteral("Jellyfin")), QStringLiteral("Jellyfin"));
    EXPECT_EQ(i18n::cacheSize(), 2); // texts without Cyrillic are not cached
}
