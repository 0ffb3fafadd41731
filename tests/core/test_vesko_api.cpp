/*
 * Checks the terms of use shown to the user and the service call that brings them. Terms reads its
 * texts and numbers from the JSON in data and falls back to a built-in value key by key, while
 * Terms::paras cuts a text into paragraphs. VeskoApi::terms() is run against a local server and
 * must end with an empty optional, not an error, when the answer is unusable.
 */
#include <gtest/gtest.h>

#include "core/vesko_api.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {
// Goes through UTF-8, so Cyrillic titles compare correctly with QString literals.
QString textOf(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}
} // namespace

TEST(Terms, EachTextFallsBackOnItsOwnWhenAbsentOrBlank)
{
    // No data is set, so the getters return the built-in values. The table below uses this object
    // as its reference.
    const Terms defaults;
    ASSERT_EQ(defaults.title(), u"Умови використання Vesko TV");
    ASSERT_EQ(defaults.introTitle(), u"Безкоштовний плеєр");
    ASSERT_EQ(Terms::paras(defaults.introText()).size(), 3);
    ASSERT_EQ(Terms::paras(defaults.text()).size(), 8);
    for (const QString &p : Terms::paras(defaults.text()))
        EXPECT_TRUE(p.front().isDigit()) << p.toStdString();
    EXPECT_EQ(defaults.ver(), 0);
    EXPECT_EQ(defaults.reask(), 0);

    struct Case {
        const char *key;
        Json value;
        // A pointer to the getter lets one table cover all the texts.
        QString (Terms::*getter)() const;
        QString expected; // empty: the default
    };
    // JSON null and strings of blanks count as absent, and a real value is trimmed: "  Нові умови
    // " gives "Нові умови".
    const Case cases[] = {
        {"title", "  Нові умови ", &Terms::title, u"Нові умови"_s},
        {"title", "   ", &Terms::title, {}},
        {"title", nullptr, &Terms::title, {}},
        {"text", "1. Один", &Terms::text, u"1. Один"_s},
        {"text", "", &Terms::text, {}},
        {"intro_title", "Плеєр", &Terms::introTitle, u"Плеєр"_s},
        {"intro_title", " \n ", &Terms::introTitle, {}},
        {"intro_text", "Вступ", &Terms::introText, u"Вступ"_s},
        {"url", "https://example.org/t", &Terms::url, u"https://example.org/t"_s},
    };
    for (const Case &c : cases) {
        Terms t;
        t.data = {{"ok", true}, {c.key, c.value}};
        const QString expected = c.expected.isEmpty() ? (defaults.*c.getter)() : c.expected;
        EXPECT_EQ((t.*c.getter)(), expected) << c.key << " " << c.value.dump();
        // The other texts keep their defaults.
        if (std::string(c.key) != "title") {
            EXPECT_EQ(t.title(), defaults.title()) << c.key;
        }
    }
    Terms numbers;
    numbers.data = {{"ver", 3}, {"reask", 2}};
    EXPECT_EQ(numbers.ver(), 3);
    EXPECT_EQ(numbers.reask(), 2);
    // A fraction is cut; a number no integer holds counts as absent.
    Terms odd;
    odd.data = {{"ver", 2.9}, {"reask", 1e300}};
    EXPECT_EQ(odd.ver(), 2);
    EXPECT_EQ(odd.reask(), 0);
}

TEST(Terms, ParagraphsSplitAtBlankLinesWhateverTheLineEnds)
{
    const QStringList expected = {u"1. Один"_s, u"2. Два\nрядок"_s, u"3. Три"_s};
    // A line holding only blanks separates paragraphs just as an empty one does, and several in a
    // row add no empty paragraph. CRLF becomes a plain newline, and the single line break inside
    // the second paragraph is kept.
    const QString cases[] = {
        u"1. Один\n\n2. Два\nрядок\n\n3. Три"_s,
        u"1. Один\r\n\r\n2. Два\r\nрядок\r\n\r\n3. Три\r\n"_s,
        u"1. Один\n   \n2. Два\nрядок\n \t \n\n3. Три"_s,
        u"\r\n  1. Один  \r\n    \r\n2. Два\r\nрядок\n\n\n\n3. Три\n\n"_s,
    };
    for (const QString &text : cases)
        EXPECT_EQ(Terms::paras(text), expected) << text.toStdString();
    // Blank input gives an empty list, not a list with one empty paragraph.
    EXPECT_TRUE(Terms::paras(u"  \n\n \r\n"_s).isEmpty());
}

TEST(VeskoApi, TermsOnlyFromAnObjectWhoseOkIsTrue)
{
    struct Case {
        const char *what;
        HttpResponse response;
        bool taken;
    };
    // The ok field must be the boolean true: the string "true" is refused, and so is a good object
    // wrapped in an array.
    const Case cases[] = {
        {"ok true", HttpResponse::json(R"({"ok":true,"ver":3,"reask":3,"title":"Нові"})"), true},
        {"ok false", HttpResponse::json(R"({"ok":false,"ver":3,"reask":3})"), false},
        {"ok missing", HttpResponse::json(R"({"ver":3,"reask":3})"), false},
        {"ok as text", HttpResponse::json(R"({"ok":"true","ver":3})"), false},
        {"an array", HttpResponse::json(R"([{"ok":true,"ver":3}])"), false},
        {"not JSON", HttpResponse::text("<html>"), false},
        {"server error", HttpResponse::error(500), false},
    };
    for (const Case &c : cases) {
        // A new server for each case keeps the request count separate, so a count of 1 shows that
        // a refused answer is not asked for again.
        HttpServer server;
        server.route(u"/app-api/terms"_s, c.response);
        const std::optional<Terms> terms = testutil::await(VeskoApi(server.url()).terms());
        EXPECT_EQ(terms.has_value(), c.taken) << c.what;
        EXPECT_EQ(server.count(u"/app-api/terms"_s), 1) << c.what;
        if (terms) {
            EXPECT_EQ(terms->ver(), 3);
            EXPECT_EQ(terms->title(), u"Нові");
            EXPECT_EQ(textOf(terms->data["title"]), u"Нові");
        }
    }
}

TEST(VeskoApi, WithoutAServiceNothingIsAsked)
{
    // An empty address means no service: enabled() is false and terms() still finishes, with no
    // value.
    const VeskoApi api{QString()};
    EXPECT_FALSE(api.enabled());
    EXPECT_FALSE(testutil::await(api.terms()).has_value());
    // A refusing port is a failure, not an error that escapes.
    EXPECT_FALSE(testutil::await(VeskoApi(u"http://127.0.0.1:9"_s).terms()).has_value());
}
