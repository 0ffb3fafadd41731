// The Ukrainian and English dictionaries: their shape, their placeholders, a handful of real
// interface texts through the full translation rules, and a scan of the sources that fails
// when a Russian literal handed to the translator comes back untranslated.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/assets.h"
#include "core/i18n.h"
#include "core/json.h"

namespace i18n = vesko::i18n;

using namespace Qt::StringLiterals;
using vesko::Json;

namespace {

QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Russian is absent because the interface texts are written in it and serve as the dictionary
// keys.
const QStringList kLanguages = {u"uk"_s, u"en"_s};

// The translator's own notion of a Cyrillic letter.
bool isCyrillic(QChar c)
{
    // Covers А to я, plus Ё, І, Ї, Є and Ґ in both cases, which lie outside that range.
    const char16_t u = c.unicode();
    return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451 || u == 0x0406 || u == 0x0456 || u == 0x0407
           || u == 0x0457 || u == 0x0404 || u == 0x0454 || u == 0x0490 || u == 0x0491;
}

bool hasCyrillic(const QString &s)
{
    return std::any_of(s.begin(), s.end(), isCyrillic);
}

// ---------------------------------------------------------------------------------------------
// Placeholders, recognised exactly as the translator recognises them:
// %(name)? flags* width? (.precision)? [sdif], and "%%".

struct Placeholders {
    // Sorting makes the comparison ignore order, so "%s and %05.1f" equals "%05.1f и %s".
    QStringList positional; // conversion letters, sorted
    QStringList named;      // "name/conversion", sorted
    int percents = 0;

    bool operator==(const Placeholders &o) const
    {
        return positional == o.positional && named == o.named && percents == o.percents;
    }
    QString describe() const
    {
        return u"positional [%1] named [%2] %% x%3"_s.arg(positional.join(u' '), named.join(u' ')).arg(percents);
    }
};

// At each "%" a full placeholder is tried first, then "%%", and otherwise the sign is stepped over
// as plain text. Flags, width and precision are read but not recorded: "%05.1f" is stored as just
// "f".
Placeholders placeholdersOf(const QString &s)
{
    Placeholders p;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        if (s[i] != u'%') {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        QString name;
        bool hasName = false;
        if (j < n && s[j] == u'(') {
            // Without a closing parenthesis j stays on "(", which is no conversion letter, so the
            // "%" counts as plain text.
            const qsizetype close = s.indexOf(u')', j + 1);
            if (close >= 0) {
                name = s.mid(j + 1, close - j - 1);
                hasName = true;
                j = close + 1;
            }
        }
        // A space is a flag as well. That is why "100% done" holds the placeholder "% d", while
        // "100% complete" holds none: "c" is no conversion letter.
        while (j < n && QStringView(u"-+ 0#").contains(s[j]))
            ++j;
        while (j < n && s[j].isDigit() && s[j].unicode() < 128)
            ++j;
        // The dot is taken only when a digit follows, so "%.f" is no placeholder.
        if (j + 1 < n && s[j] == u'.' && s[j + 1].unicode() < 128 && s[j + 1].isDigit()) {
            ++j;
            while (j < n && s[j].isDigit() && s[j].unicode() < 128)
                ++j;
        }
        if (j < n && QStringView(u"sdif").contains(s[j])) {
            if (hasName)
                p.named << name + u'/' + s[j];
            else
                p.positional << QString(s[j]);
            i = j + 1;
        } else if (i + 1 < n && s[i + 1] == u'%') {
            // Both signs are skipped together, or the second would start a placeholder of its own:
            // "%%d" is one percent sign and a plain "d".
            ++p.percents;
            i += 2;
        } else {
            ++i;
        }
    }
    p.positional.sort();
    p.named.sort();
    return p;
}

// ---------------------------------------------------------------------------------------------
// Dictionaries as files.

struct Dictionary {
    QString text;
    Json json;
    QStringList duplicateKeys;
};

// A missing file leaves a null json and a broken one gives a discarded json. Both fail
// is_object(), so callers test that before they use the entries.
Dictionary loadDictionary(const QString &lang)
{
    Dictionary d;
    const auto text = vesko::assets::readText(u"assets/i18n/"_s + lang + u".json"_s);
    if (!text)
        return d;
    d.text = *text;
    QSet<QString> seen;
    // The parser callback sees every member name, so a key written twice is caught even though
    // the parsed object keeps only one of them.
    const auto collectKeys = [&](int depth, Json::parse_event_t event, Json &parsed) {
        // Depth 1 is the top-level object; keys of anything nested deeper are not compared with
        // these.
        if (depth == 1 && event == Json::parse_event_t::key) {
            const QString key = vesko::fromStd(parsed.get<std::string>());
            if (seen.contains(key))
                d.duplicateKeys << key;
            seen.insert(key);
        }
        // Returning false would drop the item from the parsed result.
        return true;
    };
    d.json = Json::parse(vesko::toStd(d.text), collectKeys, /*allow_exceptions=*/false);
    return d;
}

// Text marks that bracket every dictionary value in the marked copy below (private-use code
// points, so no rule of the translator treats them as letters, digits or separators).
constexpr QChar kOpen = QChar(0xE000);
constexpr QChar kClose = QChar(0xE001);

// A copy of the dictionary whose values are bracketed, so that after translation every part
// that came from the dictionary is visible; a translation that happens to equal the source
// (Ukrainian "Спорт") still counts as found.
QString markedDictionary(const Json &dict)
{
    Json marked = Json::object();
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        const QString value = vesko::jsonText(it.value());
        // Only the value gets marks; the key is unchanged, so lookups still succeed.
        marked[it.key()] = vesko::toStd(kOpen + value + kClose);
    }
    // setupLang takes dictionary text and not a parsed object, so the copy is written out again.
    return vesko::fromStd(marked.dump());
}

// True when every Cyrillic letter of a translated text lies inside a dictionary value.
bool everyCyrillicLetterTranslated(const QString &translated)
{
    // Counts the marks still open. A Cyrillic letter at depth 0 came straight from the source
    // text; digits, emoji and punctuation outside the marks are allowed.
    int depth = 0;
    for (QChar c : translated) {
        if (c == kOpen)
            ++depth;
        else if (c == kClose)
            depth = std::max(0, depth - 1);
        else if (depth == 0 && isCyrillic(c))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Source scanner: the literals that the code hands to the translator.

enum class SourceKind { Cpp, Qml };

struct Literal {
    QString text;
    int line = 0;
    qsizetype pos = 0; // offset in the source, for reporting in reading order
    // The offset is left out, so expected rows can give just text and line. Two equal texts on one
    // line therefore count as one.
    bool operator==(const Literal &o) const { return text == o.text && line == o.line; }
};

// GoogleTest finds this function through the argument's namespace and uses it to print mismatching
// literals.
void PrintTo(const Literal &l, std::ostream *os)
{
    *os << l.line << ":\"" << l.text.toStdString() << '"';
}

// For Str the text is the decoded value, without quotes, prefix or escapes. Punct holds a single
// character, so "::" arrives as two tokens.
struct Token {
    enum Kind { Ident, Str, Punct, Number } kind;
    QString text;
    int line;
    bool newlineBefore; // the token starts a new line
    qsizetype pos;
};

// Splits C++ or QML source into just enough tokens to recognise calls, properties and string
// values. Comments produce no token, so a call inside one is never seen. An object serves for one
// run(), because the position stays at the end afterwards.
class Lexer
{
public:
    Lexer(const QString &src, SourceKind kind) : m_s(src), m_kind(kind) {}

    std::vector<Token> run()
    {
        std::vector<Token> out;
        // Stays set across spaces and comments until a token uses it, so a token behind a leading
        // comment still counts as the first of its line.
        bool newline = true;
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i];
            if (c == u'\n') {
                ++m_line;
                ++m_i;
                newline = true;
                continue;
            }
            if (c.isSpace()) {
                ++m_i;
                continue;
            }
            if (c == u'/' && peek(1) == u'/') {
                while (m_i < m_s.size() && m_s[m_i] != u'\n')
                    ++m_i;
                continue;
            }
            if (c == u'/' && peek(1) == u'*') {
                m_i += 2;
                while (m_i < m_s.size() && !(m_s[m_i] == u'*' && peek(1) == u'/')) {
                    // Lines inside the comment must be counted, or later literals would be
                    // reported with too small a line number.
                    if (m_s[m_i] == u'\n')
                        ++m_line;
                    ++m_i;
                }
                // After an unclosed comment this moves past the end, which the outer loop takes as
                // finished.
                m_i += 2;
                continue;
            }
            // Stored before the token is read, because a string can span lines and reading it
            // advances m_line.
            const int line = m_line;
            const qsizetype pos = m_i;
            if (c.isDigit()) {
                const qsizetype start = m_i;
                // In C++ the digit separator belongs to the number. Otherwise the quote in 1'000
                // would open a character literal and swallow the code after it.
                while (m_i < m_s.size()
                       && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == u'_' || m_s[m_i] == u'.'
                           || (m_kind == SourceKind::Cpp && m_s[m_i] == u'\'')))
                    ++m_i;
                out.push_back({Token::Number, m_s.mid(start, m_i - start), line, newline, pos});
            } else if (c.isLetter() || c == u'_') {
                const qsizetype start = m_i;
                while (m_i < m_s.size() && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == u'_'))
                    ++m_i;
                const QString word = m_s.mid(start, m_i - start);
                static const QStringList prefixes = {u"u"_s, u"U"_s, u"L"_s, u"u8"_s};
                static const QStringList rawPrefixes = {u"R"_s, u"uR"_s, u"UR"_s, u"LR"_s, u"u8R"_s};
                // A prefix counts only with the quote directly behind it, so a variable named u or
                // R stays an identifier. The prefix is not passed on as a token, which lets u"a"
                // u"b" appear as two adjacent strings.
                if (m_kind == SourceKind::Cpp && peek(0) == u'"' && rawPrefixes.contains(word))
                    out.push_back({Token::Str, rawString(), line, newline, pos});
                else if (m_kind == SourceKind::Cpp && peek(0) == u'"' && prefixes.contains(word))
                    out.push_back({Token::Str, quoted(u'"'), line, newline, pos});
                else
                    out.push_back({Token::Ident, word, line, newline, pos});
            } else if (c == u'"' || (m_kind == SourceKind::Qml && (c == u'\'' || c == u'`'))) {
                // In QML single quotes and backticks delimit strings too, whereas in C++ a single
                // quote falls through to the character literal below.
                out.push_back({Token::Str, quoted(c), line, newline, pos});
            } else if (c == u'\'') {
                quoted(c); // a character literal: nothing to translate
                // A token is still left in place, so strings on either side are not joined as
                // neighbours.
                out.push_back({Token::Punct, u"'"_s, line, newline, pos});
            } else {
                out.push_back({Token::Punct, QString(c), line, newline, pos});
                ++m_i;
            }
            newline = false;
        }
        return out;
    }

private:
    // Past the end this gives a null character, which equals none of the characters tested for, so
    // callers need no bounds check.
    QChar peek(qsizetype ahead) const { return m_i + ahead < m_s.size() ? m_s[m_i + ahead] : QChar(); }

    // Reads a quoted literal starting at its opening quote and returns its value.
    QString quoted(QChar quote)
    {
        QString value;
        ++m_i;
        while (m_i < m_s.size() && m_s[m_i] != quote) {
            QChar c = m_s[m_i++];
            if (c == u'\n')
                ++m_line;
            // A backslash that is the last character of the source has no escape letter after it
            // and is kept as text.
            if (c != u'\\' || m_i >= m_s.size()) {
                value += c;
                continue;
            }
            const QChar e = m_s[m_i++];
            switch (e.unicode()) {
            case 'n':
                value += u'\n';
                break;
            case 't':
                value += u'\t';
                break;
            case 'r':
                value += u'\r';
                break;
            case '0':
                value += QChar(0);
                break;
            case 'u':
                // QML also has the form with braces and a variable number of hexadecimal digits.
                // If the closing brace is missing, the rest of the source is taken.
                if (m_kind == SourceKind::Qml && peek(0) == u'{') {
                    qsizetype close = m_s.indexOf(u'}', m_i);
                    if (close < 0)
                        close = m_s.size();
                    appendCodePoint(value, m_s.mid(m_i + 1, close - m_i - 1).toUInt(nullptr, 16));
                    m_i = close + 1;
                } else {
                    // This form has exactly four digits, so reading resumes right behind them even
                    // if another digit follows.
                    appendCodePoint(value, m_s.mid(m_i, 4).toUInt(nullptr, 16));
                    m_i += 4;
                }
                break;
            case 'U':
                appendCodePoint(value, m_s.mid(m_i, 8).toUInt(nullptr, 16));
                m_i += 8;
                break;
            case 'x': {
                qsizetype end = m_i;
                while (end < m_s.size() && end - m_i < 2 && isxdigit(m_s[end].toLatin1()))
                    ++end;
                appendCodePoint(value, m_s.mid(m_i, end - m_i).toUInt(nullptr, 16));
                m_i = end;
                break;
            }
            case '\n':
                ++m_line; // a line continuation inside the literal
                break;
            default:
                // Handles escaped quotes and backslashes: the character stands for itself and does
                // not end the literal.
                value += e;
                break;
            }
        }
        ++m_i; // closing quote
        // A user-defined suffix such as _s belongs to the literal.
        while (m_kind == SourceKind::Cpp && m_i < m_s.size() && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == u'_'))
            ++m_i;
        return value;
    }

    QString rawString()
    {
        const qsizetype open = m_s.indexOf(u'(', m_i);
        if (open < 0) {
            // With no opening parenthesis there is no raw string to read; jumping to the end stops
            // the scan.
            m_i = m_s.size();
            return {};
        }
        // On entry m_i is at the quote after the prefix. For R"x(text)x" the closing sequence
        // becomes )x", so plain quotes and parentheses within the text do not end it.
        const QString delimiter = u')' + m_s.mid(m_i + 1, open - m_i - 1) + u'"';
        const qsizetype close = m_s.indexOf(delimiter, open);
        const QString value = m_s.mid(open + 1, (close < 0 ? m_s.size() : close) - open - 1);
        // A raw string is cut out in one piece, so its line breaks are added afterwards.
        m_line += int(value.count(u'\n'));
        m_i = close < 0 ? m_s.size() : close + delimiter.size();
        return value;
    }

    static void appendCodePoint(QString &out, uint cp)
    {
        // A code point above FFFF needs two QChars; fromUcs4 produces the pair.
        const char32_t c = cp;
        out += QString::fromUcs4(&c, 1);
    }

    // A reference, so the source text must outlive the lexer.
    const QString &m_s;
    SourceKind m_kind;
    // The next unread character. Unfinished input can push it beyond the end, so it is compared
    // with < or >= and never tested for equality with the size.
    qsizetype m_i = 0;
    int m_line = 1;
};

bool isPunct(const std::vector<Token> &t, size_t i, const char16_t *p)
{
    // An index past the end gives false, so callers can look ahead without checking the size.
    return i < t.size() && t[i].kind == Token::Punct && t[i].text == QStringView(p);
}

// Calls that only wrap a literal into a string object.
bool isLiteralWrapper(const QString &ident)
{
    static const QStringList wrappers = {u"QStringLiteral"_s, u"QString"_s,           u"fromUtf8"_s,
                                         u"QLatin1String"_s,  u"QLatin1StringView"_s, u"QStringView"_s};
    return wrappers.contains(ident);
}

// A literal at tokens[i]: adjacent literals (joined as C++ joins them) or a wrapped literal.
std::optional<Literal> literalAt(const std::vector<Token> &t, size_t i)
{
    if (i < t.size() && t[i].kind == Token::Str) {
        // Line and offset are those of the first piece, even when more pieces follow on later
        // lines.
        Literal lit{t[i].text, t[i].line, t[i].pos};
        while (i + 1 < t.size() && t[i + 1].kind == Token::Str)
            lit.text += t[++i].text;
        return lit;
    }
    // Recursion peels off wrappers one at a time: for QStringLiteral("x") it steps over the name
    // and the parenthesis and lands on the string.
    if (i < t.size() && t[i].kind == Token::Ident && isLiteralWrapper(t[i].text) && isPunct(t, i + 1, u"("))
        return literalAt(t, i + 2);
    // Reached for a variable or an ordinary call, so tr(name) reports nothing.
    return std::nullopt;
}

// Collects the literals of one expression that reach the receiver unchanged: literals inside
// nested calls (other than literal wrappers) are the callee's business. In call mode the
// expression is an argument list and ends at its closing parenthesis; in property mode it ends
// at ";", at the "}" of the enclosing block or at a line break that does not continue it.
enum class ExprEnd { CallClose, PropertyEnd };

void collectExpression(const std::vector<Token> &t, size_t i, ExprEnd mode, std::vector<Literal> &out)
{
    // One bracket that is still open; `transparent` is false when it encloses the arguments of an
    // ordinary call.
    struct Frame {
        QChar close;
        bool transparent;
    };
    std::vector<Frame> stack;
    const auto transparent = [&] {
        // True for an empty stack as well, so literals outside any bracket are taken. One opaque
        // call hides everything in it, including wrapped literals deeper down.
        return std::all_of(stack.begin(), stack.end(), [](const Frame &f) { return f.transparent; });
    };
    // These join two lines whether they end the first or begin the second. A line starting with
    // ":" thus continues the "?" above it, and a value placed on the line after "label:" is still
    // read.
    static const QStringList continuing = {u"+"_s, u"?"_s, u":"_s, u"|"_s, u"&"_s,
                                           u"("_s, u","_s, u"."_s, u"["_s, u"="_s};
    for (; i < t.size(); ++i) {
        const Token &tok = t[i];
        // Only a line break outside all brackets can end a property, so a call spread over several
        // lines stays whole.
        if (mode == ExprEnd::PropertyEnd && stack.empty() && tok.newlineBefore && i > 0
            && !(t[i - 1].kind == Token::Punct && continuing.contains(t[i - 1].text))
            && !(tok.kind == Token::Punct && continuing.contains(tok.text)))
            return;
        if (tok.kind == Token::Str) {
            if (transparent()) {
                Literal lit{tok.text, tok.line, tok.pos};
                while (i + 1 < t.size() && t[i + 1].kind == Token::Str)
                    lit.text += t[++i].text;
                out.push_back(lit);
            }
            continue;
        }
        if (tok.kind != Token::Punct)
            continue;
        if (tok.text == u"(") {
            // A parenthesis behind a name, ")" or "]" is a call; any other only groups. So ("a")
            // and QString("a") stay visible, while describe("a") hides its argument.
            const bool call =
                i > 0 && (t[i - 1].kind == Token::Ident || isPunct(t, i - 1, u")") || isPunct(t, i - 1, u"]"));
            const bool wrapper = i > 0 && t[i - 1].kind == Token::Ident && isLiteralWrapper(t[i - 1].text);
            stack.push_back({u')', !call || wrapper});
        } else if (tok.text == u"[" || tok.text == u"{") {
            // Lists and blocks do not hide their contents; only calls do.
            stack.push_back({tok.text == u"[" ? u']' : u'}', true});
        } else if (tok.text == u")" || tok.text == u"]" || tok.text == u"}") {
            // The caller starts behind the opening bracket, so the matching closing one is the
            // first to meet an empty stack.
            if (stack.empty())
                return; // the end of the call's arguments or of the enclosing block
            stack.pop_back();
        } else if (tok.text == u";" && stack.empty() && mode == ExprEnd::PropertyEnd) {
            return;
        }
    }
}

// Controls whose label, title and text properties are translated by the control itself.
const QStringList kTranslatingControls = {u"BigButton"_s, u"Tile"_s};
const QStringList kTranslatedProperties = {u"label"_s, u"title"_s, u"text"_s};
// Helpers that translate the texts they are given.
const QStringList kTranslatingHelpers = {u"toast"_s, u"confirm"_s, u"askText"_s};

// Walks the tokens twice: first for calls, in both languages, then for properties of translating
// controls, in QML only. The second walk can meet literals already found and adds them out of
// reading order, hence the removal of duplicates and the sort at the end.
std::vector<Literal> extractLiterals(const QString &source, SourceKind kind)
{
    const std::vector<Token> t = Lexer(source, kind).run();
    std::vector<Literal> found;
    for (size_t i = 0; i < t.size(); ++i) {
        // Only the name right before the parenthesis matters, so i18n::tr and I18n.tr are both
        // found, while qsTr is a different identifier.
        if (t[i].kind != Token::Ident || !isPunct(t, i + 1, u"("))
            continue;
        if (t[i].text == u"tr" || t[i].text == u"trf") {
            // The first argument is the text; what follows in trf is values to fill in and is not
            // collected.
            if (auto lit = literalAt(t, i + 2))
                found.push_back(*lit);
        } else if (kTranslatingHelpers.contains(t[i].text)) {
            // Takes every visible literal, including ones that are not interface text, such as the
            // default address in the askText sample. A nested tr or trf call is opaque here and is
            // picked up by the branch above when the loop reaches it.
            collectExpression(t, i + 2, ExprEnd::CallClose, found);
        }
    }
    for (size_t i = 0; i < t.size(); ++i) {
        if (kind != SourceKind::Qml || t[i].kind != Token::Ident || !kTranslatingControls.contains(t[i].text)
            || !isPunct(t, i + 1, u"{"))
            continue;
        // Depth 1 is the control's own block. A Text nested in a BigButton is at depth 2, and its
        // text property is not the control's to translate.
        int depth = 0;
        for (size_t j = i + 1; j < t.size(); ++j) {
            if (isPunct(t, j, u"{")) {
                ++depth;
            } else if (isPunct(t, j, u"}")) {
                if (--depth == 0)
                    break;
            } else if (depth == 1 && t[j].kind == Token::Ident && kTranslatedProperties.contains(t[j].text)
                       && isPunct(t, j + 1, u":")
                       && (t[j].newlineBefore || isPunct(t, j - 1, u"{") || isPunct(t, j - 1, u";"))) {
                // The name had to start a statement: on a new line or right after "{" or ";".
                // Without that condition, `busy ? title : other` would look like a property called
                // title.
                collectExpression(t, j + 2, ExprEnd::PropertyEnd, found);
            }
        }
    }
    // A literal may be reached by two rules (a helper call on a control's property).
    std::vector<Literal> unique;
    for (const Literal &l : found)
        if (std::find(unique.begin(), unique.end(), l) == unique.end())
            unique.push_back(l);
    std::sort(unique.begin(), unique.end(), [](const Literal &a, const Literal &b) { return a.pos < b.pos; });
    return unique;
}

struct SourceLiteral {
    QString file;
    Literal literal;
};

std::vector<SourceLiteral> russianLiteralsInSources()
{
    std::vector<SourceLiteral> all;
    const QString root = QString::fromUtf8(VESKO_SOURCE_DIR) + u"/src"_s;
    QDirIterator it(root, {u"*.cpp"_s, u"*.h"_s, u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order; sorting keeps the list of failures stable between runs.
    files.sort();
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(f.readAll());
        const SourceKind kind = path.endsWith(u".qml"_s) ? SourceKind::Qml : SourceKind::Cpp;
        // Texts without Cyrillic letters, such as addresses, have nothing to translate and are
        // left out.
        for (const Literal &l : extractLiterals(source, kind))
            if (hasCyrillic(l.text))
                all.push_back({QDir(root).relativeFilePath(path), l});
    }
    return all;
}

class Dictionaries : public ::testing::Test
{
protected:
    // The language is global state. Going back to "ru" without a dictionary keeps one test's texts
    // and marks from reaching the next.
    void TearDown() override { i18n::setupLang(u"ru"_s, std::nullopt); }
};

// ---------------------------------------------------------------------------------------------

TEST_F(Dictionaries, AreObjectsOfTextsThatKeepTheirKeysPlaceholders)
{
    for (const QString &lang : kLanguages) {
        SCOPED_TRACE(lang.toStdString());
        const Dictionary d = loadDictionary(lang);
        // These two checks stop the test at once, because the loop below needs a parsed object.
        ASSERT_FALSE(d.text.isEmpty()) << "missing dictionary";
        ASSERT_TRUE(d.json.is_object()) << "not a JSON object";
        // A low bound that catches a dictionary which is valid JSON but nearly empty.
        EXPECT_GT(d.json.size(), 100u);
        EXPECT_TRUE(d.duplicateKeys.isEmpty()) << "keys given twice: " << d.duplicateKeys.join(u" | "_s).toStdString();
        for (auto it = d.json.begin(); it != d.json.end(); ++it) {
            const QString key = vesko::fromStd(it.key());
            SCOPED_TRACE(key.toStdString());
            ASSERT_TRUE(it.value().is_string());
            const QString value = vesko::jsonText(it.value());
            EXPECT_FALSE(value.trimmed().isEmpty());
            EXPECT_FALSE(value.contains(i18n::kNoTranslate));
            // Callers pass arguments that fit the key, so a value with another count, kind or name
            // of placeholder could not be filled from them.
            const Placeholders inKey = placeholdersOf(key), inValue = placeholdersOf(value);
            EXPECT_TRUE(inKey == inValue) << "key " << inKey.describe().toStdString() << ", value "
                                          << inValue.describe().toStdString() << ": " << value.toStdString();
            // In English any Cyrillic letter betrays leftover Russian. In Ukrainian such letters
            // are normal, so only those that Ukrainian lacks are searched for.
            if (lang == u"en") {
                EXPECT_FALSE(hasCyrillic(value)) << "English text with Cyrillic letters: " << value.toStdString();
            } else {
                // Letters Ukrainian does not have: a value holding one was left in Russian.
                static const QString russianOnly = q("ыэъёЫЭЪЁ");
                EXPECT_FALSE(std::any_of(value.begin(), value.end(), [](QChar c) { return russianOnly.contains(c); }))
                    << "Ukrainian text with Russian letters: " << value.toStdString();
            }
        }
    }
}

TEST(DictionaryPlaceholders, AreComparedByKindCountAndName)
{
    struct Case {
        const char *a, *b;
        bool same;
    };
    // "Volume: %d%" has one "d" and no percent sign, because its last "%" stands alone, so it
    // differs from "%d%%", which has one of each.
    const Case cases[] = {
        {"Проверяю каналы… %d из %d", "Checking channels… %d of %d", true},
        {"Громкость: %d%%", "Volume: %d%%", true},
        {"Громкость: %d%%", "Volume: %d%", false},         // "%%" lost
        {"Скачиваю списки… %d из %d", "Lists… %d", false}, // one number lost
        {"Не загрузились: %s", "Failed: %d", false},       // other kind
        {"%(n)s из %(m)s", "%(m)s of %(n)s", true},        // named ones may move
        {"%(n)s из %(m)s", "%(n)s of %(x)s", false},
        {"%05.1f и %s", "%s and %05.1f", true},
        {"Готово на 100%", "100% complete", true}, // a lone "%" is no placeholder
        {"Готово на 100%", "100% done", false},    // but "% d" is one
    };
    for (const Case &c : cases)
        EXPECT_EQ(placeholdersOf(q(c.a)) == placeholdersOf(q(c.b)), c.same) << c.a << " / " << c.b;
}

TEST(SourceScanner, FindsTheLiteralsHandedToTheTranslator)
{
    struct Case {
        const char *name;
        SourceKind kind;
        const char *source;
        std::vector<Literal> expected;
    };
    // Expected line numbers count from 1 inside each embedded source, so adding or joining a line
    // there shifts them. In the last QML line three rules meet: "Выйти?" comes from confirm, "Да"
    // from the label, and the volume text from trf. "Внутри кнопки" is missing because its Text is
    // nested in the button.
    const std::vector<Case> cases = {
        {"C++ literal forms",
         SourceKind::Cpp,
         R"cpp(auto a = i18n::tr(u"Мои песни"_s);
auto b = i18n::trf(u"Громкость: %d%%"_s, {volume});
auto c = tr("Скачиваю " "списки…");
auto d = i18n::tr(u"\u2764\uFE0F Избранное\n\"цитата\""_s);
auto e = tr(R"x(Сырой "текст")x");
)cpp",
         {{q("Мои песни"), 1},
          {q("Громкость: %d%%"), 2},
          {q("Скачиваю списки…"), 3},
          {q("\u2764\uFE0F Избранное\n\"цитата\""), 4},
          {q("Сырой \"текст\""), 5}}},
        {"not handed to the translator",
         SourceKind::Cpp,
         R"cpp(// tr("В комментарии")
/* i18n::tr("В блоке")
   на двух строках */ auto x = str("Чужая функция") + qsTr("Тоже") + tr(name);
auto y = QString("Просто текст");
auto z = tr("Здесь");
)cpp",
         {{q("Здесь"), 5}}},
        {"a half-written file ends the scan without hanging",
         SourceKind::Cpp,
         "tr(\"Готово\"); /* не закрыт tr(\"Внутри\")\n tr(\"Тоже внутри",
         {{q("Готово"), 1}}},
        {"helpers that translate their arguments",
         SourceKind::Cpp,
         R"cpp(toast(ctx, "Добавлено в любимые");
confirm(ctx, u"Выйти из программы?"_s);
askText(ctx, u"Адрес сервера"_s, "http://192.168.1.10:8096");
toast(ctx, i18n::trf("Убрать список «%s»?", {entry}));
toast(ctx, fav ? "Добавлено" : "Убрано");
toast(ctx, describe("Не сюда"));
)cpp",
         {{q("Добавлено в любимые"), 1},
          {q("Выйти из программы?"), 2},
          {q("Адрес сервера"), 3},
          {q("http://192.168.1.10:8096"), 3},
          {q("Убрать список «%s»?"), 4},
          {q("Добавлено"), 5},
          {q("Убрано"), 5}}},
        {"QML calls and translating controls",
         SourceKind::Qml,
         R"qml(Text { text: I18n.tr('Радио') }
BigButton {
    label: "🔄 Обновить сейчас"
    onClicked: app.updateLists()
    Text { text: "Внутри кнопки" }
}
Tile { title: busy ? "⏳ Обновляю…"
                   : "Готово"; text: "Рядом" }
Text { text: "Обычный текст" }
Item { BigButton { label: app.confirm("Выйти?") ? "Да" : I18n.trf("Громкость: %d%%", v) } }
)qml",
         {{q("Радио"), 1},
          {q("🔄 Обновить сейчас"), 3},
          {q("⏳ Обновляю…"), 7},
          {q("Готово"), 8},
          {q("Рядом"), 8},
          {q("Выйти?"), 10},
          {q("Да"), 10},
          {q("Громкость: %d%%"), 10}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractLiterals(q(c.source), c.kind), c.expected);
    }
}

TEST_F(Dictionaries, TranslateEveryRussianLiteralOfTheSources)
{
    const std::vector<SourceLiteral> literals = russianLiteralsInSources();
    // The count is printed for the reader and not asserted.
    std::cout << "[          ] " << literals.size() << " Russian literals handed to the translator\n";
    // Gaps are gathered over both languages, so one run reports them all and not just the first.
    QStringList untranslated;
    for (const QString &lang : kLanguages) {
        const Dictionary d = loadDictionary(lang);
        ASSERT_TRUE(d.json.is_object()) << lang.toStdString();
        // The bracketed copy is installed, because plain output could not show whether a word was
        // translated or passed through.
        i18n::setupLang(lang, markedDictionary(d.json));
        for (const SourceLiteral &s : literals) {
            // No arguments are filled in: a "%d" left in the result is not Cyrillic and does not
            // count as a gap.
            const QString out = i18n::tr(s.literal.text);
            if (!everyCyrillicLetterTranslated(out))
                untranslated << u"src/%1:%2: [%3] %4"_s.arg(s.file).arg(s.literal.line).arg(lang, s.literal.text);
        }
    }
    EXPECT_TRUE(untranslated.isEmpty()) << "untranslated interface texts:\n" << untranslated.join(u'\n').toStdString();
}

TEST_F(Dictionaries, MarkedCopyShowsWhatStaysUntranslated)
{
    // The source check above relies on this: a text the dictionary covers is recognised as
    // translated even when the translation equals the source, one it misses is not.
    const Dictionary d = loadDictionary(u"uk"_s);
    ASSERT_TRUE(d.json.is_object());
    i18n::setupLang(u"uk"_s, markedDictionary(d.json));
    EXPECT_TRUE(everyCyrillicLetterTranslated(i18n::tr(q("⚽ Футбол"))));
    // The numbers are already in the text, so it must be recognised although it no longer contains
    // placeholders.
    EXPECT_TRUE(everyCyrillicLetterTranslated(i18n::tr(q("Проверяю каналы… 3 из 9"))));
    EXPECT_FALSE(everyCyrillicLetterTranslated(i18n::tr(q("Этого текста нет в словаре"))));
    // A translated first half does not excuse the rest: the unknown words stay outside the marks
    // and fail the whole text.
    EXPECT_FALSE(everyCyrillicLetterTranslated(i18n::tr(q("Радио · Неизвестное слово"))));
}

TEST_F(Dictionaries, RealInterfaceTextsComeOutAsIntended)
{
    struct Case {
        const char *lang, *input;
        // Empty selects tr() on finished text; otherwise the values are filled in through trf().
        QVariantList args;
        const char *expected;
    };
    // Several rows have numbers already inserted, and the translation may move them: "Готово: 57
    // каналов" becomes "Done. Channels: 57". Others cover capitals, emoji in front, parts joined
    // by "·" and text of two lines. "Без каналів" shows that a Ukrainian source text can have an
    // English translation too.
    const std::vector<Case> cases = {
        {"uk", "🎵 Мои песни", {}, "🎵 Мої пісні"},
        {"en", "🎵 Мои песни", {}, "🎵 My songs"},
        {"uk", "Проверяю каналы… 5 из 100", {}, "Перевіряю канали… 5 з 100"},
        {"en", "Проверяю каналы… 5 из 100", {}, "Checking channels… 5 of 100"},
        {"uk", "Готово: 57 каналов", {}, "Готово. Каналів: 57"},
        {"en", "Готово: 57 каналов", {}, "Done. Channels: 57"},
        {"uk", "ВСЕ КАНАЛЫ", {}, "УСІ КАНАЛИ"},
        {"en", "ВСЕ КАНАЛЫ", {}, "ALL CHANNELS"},
        {"en", "🔴 ТРЕВОГА: РАКЕТЫ / КАБ", {}, "🔴 ALERT: MISSILES / GUIDED BOMBS"},
        {"uk", "🟢 ОТБОЙ", {}, "🟢 ВІДБІЙ"},
        {"en", "Мои места: 3", {}, "My places: 3"},
        {"uk", "12 каналов", {}, "12 каналів"},
        {"en", "Vesko TV 5.2.2 · каналов: 120", {}, "Vesko TV 5.2.2 · channels: 120"},
        {"uk", "Радио · Рок", {}, "Радіо · Рок"},
        {"en", "Каналов нет\nЗдесь пусто", {}, "No channels\nNothing here"},
        {"en", "Продолжаю с 10:00", {}, "Resuming from 10:00"},
        {"uk", "▶ Послушать", {}, "▶ Послухати"},
        {"en", "Без каналів", {}, "Continue without channels"},
        {"uk", "Громкость: %d%%", {75}, "Гучність: 75%"},
        {"en", "Скачиваю списки… %d из %d", {2, 7}, "Downloading lists… 2 of 7"},
        {"en", "Убрать список «%s»?", {u"iptv-org.github.io"_s}, "Remove the list “iptv-org.github.io”?"},
        {"uk", "Пробую запасной адрес (%d из %d)", {2, 3}, "Пробую резервну адресу (2 з 3)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.input);
        const QString lang = q(c.lang);
        // Installed again for each row because the rows alternate between languages; this time the
        // values carry no marks.
        i18n::setupLang(lang, vesko::assets::readText(u"assets/i18n/"_s + lang + u".json"_s));
        const QString out = c.args.isEmpty() ? i18n::tr(q(c.input)) : i18n::trf(q(c.input), c.args);
        EXPECT_EQ(out.toStdString(), c.expected);
    }
}

} // namespace
