/*
 * Compares the ECMAScript regex helpers with a JSON table of expected results and a few
 * hand-written cases. The table test compiles each pattern with its flags and then checks
 * validity, first match, all matches and replaced text, with matches put into the table's JSON
 * shape by describe(). The other tests cover escaping, literal replacement text and look-behind.
 * The table is opened through VESKO_SOURCE_DIR, so the source tree must be present at run time.
 */
#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <gtest/gtest.h>

#include "core/ecma_regex.h"
#include "core/json.h"

namespace ecma = vesko::ecma;

using namespace Qt::StringLiterals;

using vesko::Json;

namespace {

// Keeps a leading U+FEFF, which QString::fromUtf8 would take for a byte-order mark and drop.
QString fromStd(const std::string &s)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return dec.decode(QByteArrayView(s.data(), qsizetype(s.size())));
}

ecma::Flags parseFlags(const QString &text)
{
    ecma::Flags f;
    if (text.contains(u'i'))
        f |= ecma::Flag::IgnoreCase;
    if (text.contains(u'm'))
        f |= ecma::Flag::Multiline;
    if (text.contains(u's'))
        f |= ecma::Flag::DotAll;
    if (text.contains(u'u'))
        f |= ecma::Flag::Unicode;
    return f;
}

// The same shape the generator writes for a JavaScript match: index and groups (null when a
// group took no part).
Json describe(const QRegularExpressionMatch &m)
{
    if (!m.hasMatch())
        return nullptr;
    Json groups = Json::array();
    // lastCapturedIndex() ends at the last group that took part, so the bound also runs to
    // captureCount(). For (a)|(b) on "a" the last index is 1, yet the array needs three entries:
    // "a", "a" and null.
    for (int g = 0; g <= m.lastCapturedIndex() || g <= m.regularExpression().captureCount(); ++g) {
        if (m.capturedStart(g) < 0)
            groups.push_back(nullptr);
        else
            groups.push_back(m.captured(g).toStdString());
    }
    return Json{{"index", m.capturedStart(0)}, {"groups", groups}};
}

Json loadTable()
{
    QFile f(QString::fromUtf8(VESKO_SOURCE_DIR "/tests/data/regex_cases.json"));
    // A null result fails the is_object() assertion in the table test, which then says how to make
    // the file.
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(f.readAll().toStdString());
}

} // namespace

// Every pattern of the program and every targeted difference, against what Node's RegExp found.
TEST(EcmaRegex, AgreesWithNodeOnTheGeneratedTable)
{
    const Json table = loadTable();
    ASSERT_TRUE(table.is_object()) << "tests/data/regex_cases.json missing; run tools/regex_cases/make_cases.js";
    int inputs = 0;
    for (const Json &c : table["cases"]) {
        const QString pattern = fromStd(c["pattern"].get<std::string>());
        const QString flags = fromStd(c["flags"].get<std::string>());
        const QRegularExpression re = ecma::compile(pattern, parseFlags(flags));
        const std::string where =
            (u'/' + pattern + u'/' + flags + u" → "_s + ecma::translate(pattern, parseFlags(flags))).toStdString();
        ASSERT_EQ(re.isValid(), c["valid"].get<bool>()) << where << "\n" << re.errorString().toStdString();
        for (const Json &in : c["inputs"]) {
            const QString input = fromStd(in["input"].get<std::string>());
            SCOPED_TRACE(where + "  on " + in["input"].dump());
            ++inputs;
            EXPECT_EQ(describe(re.match(input)), in["first"]);
            Json all = Json::array();
            for (const QRegularExpressionMatch &m : ecma::matchAll(input, re))
                all.push_back(describe(m));
            EXPECT_EQ(all, in["all"]);
            EXPECT_EQ(ecma::replaceAll(input, re, u"#"_s).toStdString(), in["replaced"].get<std::string>());
        }
    }
    // Catches a table that parses but holds few or no inputs, on which the loops above would pass
    // without checking much.
    EXPECT_GT(inputs, 300);
}

TEST(EcmaRegex, EscapedTextMatchesItselfOnly)
{
    const QStringList texts = {
        u"Громкость: %d%% (1.5x) [a-z]{2} ^$ | \\ / ? * +"_s,
        u"a.b"_s,
        QString(),
    };
    for (const QString &t : texts) {
        // The anchors make the added "x" fail. The empty text has to work too: it must match empty
        // input and nothing longer.
        const QRegularExpression re = ecma::compile(u'^' + ecma::escape(t) + u'$');
        ASSERT_TRUE(re.isValid()) << t.toStdString();
        EXPECT_TRUE(re.match(t).hasMatch()) << t.toStdString();
        EXPECT_FALSE(re.match(t + u'x').hasMatch()) << t.toStdString();
    }
    EXPECT_FALSE(ecma::compile(u'^' + ecma::escape(u"a.b") + u'$').match(u"axb"_s).hasMatch());
}

TEST(EcmaRegex, ReplaceAllInsertsTheTextLiterally)
{
    const QRegularExpression re = ecma::compile(u"\\s+");
    // U+00A0 is ECMAScript white space, so the space and the no-break space are one run and the
    // tab another: two insertions. A replacement that reads references would expand $& or \1 here.
    EXPECT_EQ(ecma::replaceAll(u"a \u00a0b\tc"_s, re, u"$&\\1"_s), u"a$&\\1b$&\\1c"_s);
    EXPECT_EQ(ecma::replaceAll(u"abc"_s, re, u"-"_s), u"abc"_s);
}

// The engine's limit on look-behind shows as an invalid expression, never as a wrong match.
TEST(EcmaRegex, VariableLengthLookBehindIsRejected)
{
    const QRegularExpression re = ecma::compile(u"(?<=a+)b");
    EXPECT_FALSE(re.isValid());
    EXPECT_FALSE(re.match(u"aab"_s).hasMatch());
    // Alternatives of different lengths are accepted as long as each has a fixed length, here 2
    // and 1.
    EXPECT_TRUE(ecma::compile(u"(?<=ab|c)d").isValid());
}
