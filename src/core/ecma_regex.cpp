/*
 * Turns ECMAScript patterns into PCRE2 text, compiles them, and finds or replaces matches with
 * JavaScript's stepping. A Translator counts the groups in a first pass, then walks the pattern
 * once, appending to the output while a stack of open groups and a "may be repeated" flag decide
 * what is legal next. Errors are not reported where they occur: they set a flag that ends the
 * walk, and the caller gets pattern text that PCRE2 refuses, so validity is checked on the
 * compiled expression. Only case folding travels as a QRegularExpression option; the other flags
 * are written into the pattern text. replaceAll() is built on matchAll(), so both treat empty
 * matches alike.
 */
#include "core/ecma_regex.h"

#include <QHash>

#include <array>
#include <climits>
#include <vector>

using namespace Qt::StringLiterals;

namespace vesko::ecma {
namespace {

// ECMAScript WhiteSpace and LineTerminator, the set behind \s.
constexpr std::array<std::pair<char32_t, char32_t>, 10> kSpaceRanges{{
    {0x09, 0x0D},
    {0x20, 0x20},
    {0xA0, 0xA0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
    {0xFEFF, 0xFEFF},
}};

// Class members without brackets, so the same text fits a class, a negated class and a
// look-behind. The doubled backslashes leave the escapes for PCRE2 to read.
const QString kLineTerminators = u"\\n\\r\\x{2028}\\x{2029}"_s;

// The braces end the number, so a hex digit that follows in the pattern cannot be taken into it.
QString hex(char32_t c)
{
    return u"\\x{%1}"_s.arg(uint(c), 0, 16);
}

// Gives bare members such as \x{9}-\x{d}, without brackets, so that a \s inside a larger class can
// be merged with its other members.
QString spaceMembers()
{
    QString out;
    for (auto [lo, hi] : kSpaceRanges) {
        out += hex(lo);
        if (hi != lo)
            out += u'-' + hex(hi);
    }
    return out;
}

const QString &spaceClass()
{
    static const QString s = u'[' + spaceMembers() + u']';
    return s;
}

const QString &nonSpaceClass()
{
    static const QString s = u"[^"_s + spaceMembers() + u']';
    return s;
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isAsciiLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiAlnum(char32_t c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}
bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// A class member in PCRE2 spelling; letters and digits stay readable.
QString member(char32_t c)
{
    // Everything but letters and digits goes out as hex, so a member such as "]", "^" or "-" can
    // never act as class syntax. The narrowing cast is reached by ASCII only.
    return isAsciiAlnum(c) ? QString(QChar(char16_t(c))) : hex(c);
}

// Letters whose caseless set in PCRE2 reaches across ASCII and non-ASCII (k, K and the Kelvin
// sign; s, S and the long s), while ECMAScript's non-Unicode folding keeps them apart.
constexpr std::array<char32_t, 6> kCrossFold{U'k', U'K', 0x212A, U's', U'S', 0x17F};

// Index of the folding group a character belongs to, or -1 for none. Two characters are compared
// by group to learn whether PCRE2 would fold one into the other.
int crossGroup(char32_t c)
{
    if (c == U'k' || c == U'K' || c == 0x212A)
        return 0;
    if (c == U's' || c == U'S' || c == 0x17F)
        return 1;
    return -1;
}

// ECMAScript property names and values to PCRE2 spelling; empty when unknown to PCRE2's form.
QString mapProperty(const QString &body, bool negated)
{
    // Long names and aliases mapped to the short category codes. A name that is not a key is
    // passed on unchanged by the lookups below, so "Lu" stays "Lu", and PCRE2 decides at compile
    // time whether it knows it.
    static const QHash<QString, QString> gc = {
        {u"Letter"_s, u"L"_s},
        {u"Cased_Letter"_s, u"L&"_s},
        {u"LC"_s, u"L&"_s},
        {u"Uppercase_Letter"_s, u"Lu"_s},
        {u"Lowercase_Letter"_s, u"Ll"_s},
        {u"Titlecase_Letter"_s, u"Lt"_s},
        {u"Modifier_Letter"_s, u"Lm"_s},
        {u"Other_Letter"_s, u"Lo"_s},
        {u"Mark"_s, u"M"_s},
        {u"Combining_Mark"_s, u"M"_s},
        {u"Nonspacing_Mark"_s, u"Mn"_s},
        {u"Spacing_Mark"_s, u"Mc"_s},
        {u"Enclosing_Mark"_s, u"Me"_s},
        {u"Number"_s, u"N"_s},
        {u"Decimal_Number"_s, u"Nd"_s},
        {u"digit"_s, u"Nd"_s},
        {u"Letter_Number"_s, u"Nl"_s},
        {u"Other_Number"_s, u"No"_s},
        {u"Punctuation"_s, u"P"_s},
        {u"punct"_s, u"P"_s},
        {u"Connector_Punctuation"_s, u"Pc"_s},
        {u"Dash_Punctuation"_s, u"Pd"_s},
        {u"Open_Punctuation"_s, u"Ps"_s},
        {u"Close_Punctuation"_s, u"Pe"_s},
        {u"Initial_Punctuation"_s, u"Pi"_s},
        {u"Final_Punctuation"_s, u"Pf"_s},
        {u"Other_Punctuation"_s, u"Po"_s},
        {u"Symbol"_s, u"S"_s},
        {u"Math_Symbol"_s, u"Sm"_s},
        {u"Currency_Symbol"_s, u"Sc"_s},
        {u"Modifier_Symbol"_s, u"Sk"_s},
        {u"Other_Symbol"_s, u"So"_s},
        {u"Separator"_s, u"Z"_s},
        {u"Space_Separator"_s, u"Zs"_s},
        {u"Line_Separator"_s, u"Zl"_s},
        {u"Paragraph_Separator"_s, u"Zp"_s},
        {u"Other"_s, u"C"_s},
        {u"Control"_s, u"Cc"_s},
        {u"cntrl"_s, u"Cc"_s},
        {u"Format"_s, u"Cf"_s},
        {u"Surrogate"_s, u"Cs"_s},
        {u"Private_Use"_s, u"Co"_s},
        {u"Unassigned"_s, u"Cn"_s},
    };
    const QString p = negated ? u"\\P{"_s : u"\\p{"_s;
    const qsizetype eq = body.indexOf(u'=');
    if (eq >= 0) {
        const QString name = body.left(eq);
        const QString value = body.mid(eq + 1);
        if (value.isEmpty())
            return {};
        if (name == u"General_Category" || name == u"gc")
            return p + gc.value(value, value) + u'}';
        // The sc: and scx: prefixes keep Script and Script_Extensions apart, as a bare script name
        // would not say which of the two is meant.
        if (name == u"Script" || name == u"sc")
            return p + u"sc:"_s + value + u'}';
        if (name == u"Script_Extensions" || name == u"scx")
            return p + u"scx:"_s + value + u'}';
        // An unsupported property name gives empty text, which property() turns into a syntax
        // error.
        return {};
    }
    if (body.isEmpty())
        return {};
    // Assigned is the complement of the category Cn, so the negation is swapped: \p{Assigned}
    // becomes \P{Cn} and \P{Assigned} becomes \p{Cn}.
    if (body == u"Assigned")
        return (negated ? u"\\p{"_s : u"\\P{"_s) + u"Cn}"_s;
    return p + gc.value(body, body) + u'}';
}

// Translates one pattern in one run(): position, output and error flag are never reset, so each
// pattern needs its own object. It keeps only a view, so the pattern text must outlive it.
class Translator
{
public:
    Translator(QStringView pattern, Flags flags)
        : m_p(pattern), m_unicode(flags.testFlag(Flag::Unicode)), m_icase(flags.testFlag(Flag::IgnoreCase)),
          m_multiline(flags.testFlag(Flag::Multiline)), m_dotAll(flags.testFlag(Flag::DotAll))
    {}

    QString run()
    {
        // Must come before the walk: escape() needs the total number of groups and whether any is
        // named, including groups that open after the reference.
        prescan();
        m_out.reserve(m_p.size() * 2 + 16);
        // Each term() either consumes at least one character or sets the error flag, which is what
        // makes this loop end.
        while (!m_error && m_i < m_p.size())
            term();
        // A group left open is noticed only here, since its missing parenthesis may come anywhere
        // up to the end.
        if (m_error || m_depth.size() != 0)
            return u"(?"_s; // rejected by PCRE2 as well: an invalid expression
        return m_out;
    }

private:
    enum class GroupKind { Capture, Plain, Lookahead, Lookbehind };

    QStringView m_p;
    qsizetype m_i = 0;
    bool m_unicode, m_icase, m_multiline, m_dotAll;
    bool m_error = false;
    int m_groupCount = 0;
    bool m_hasNames = false;
    // The groups still open, innermost last. closeGroup() needs the kind to know whether the
    // finished group may take a quantifier.
    std::vector<GroupKind> m_depth;
    QString m_out;
    // Whether the last piece written may take a quantifier. It is false at the start and after
    // "|", an opening parenthesis, an anchor, a word boundary or another quantifier.
    bool m_canRepeat = false;

    // With the "i" flag but without Unicode mode, PCRE2 folds more than ECMAScript does; literal()
    // and classText() correct for it only then.
    bool foldsAcrossAscii() const { return m_icase && !m_unicode; }

    // Past the end this gives a null QChar, which equals no syntax character, so callers may look
    // ahead without a bounds check. Where the end itself matters, atEnd() is the test.
    QChar peek(qsizetype ahead = 0) const { return m_i + ahead < m_p.size() ? m_p[m_i + ahead] : QChar(); }

    bool atEnd() const { return m_i >= m_p.size(); }

    // One character of the pattern text; a raw surrogate pair is one code point (PCRE2 cannot
    // represent its halves).
    char32_t nextChar()
    {
        // The caller must have made sure that a character is left; there is no check here.
        const QChar c = m_p[m_i++];
        if (c.isHighSurrogate() && m_i < m_p.size() && m_p[m_i].isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_p[m_i++]);
        return c.unicode();
    }

    // Counts the capturing groups: "(" without "?", and "(?<" not followed by "=" or "!". For
    // \2(a)(?<n>b) the count is 2, so the leading \2 is a backreference and not an octal escape.
    void prescan()
    {
        bool inClass = false;
        for (qsizetype i = 0; i < m_p.size(); ++i) {
            const QChar c = m_p[i];
            if (c == u'\\') {
                // Skips the escaped character, so \( opens no group and \[ no class. This comes
                // before the class test because \] does not close a class either.
                ++i;
            } else if (inClass) {
                if (c == u']')
                    inClass = false;
            } else if (c == u'[') {
                inClass = true;
            } else if (c == u'(') {
                if (i + 1 < m_p.size() && m_p[i + 1] == u'?') {
                    if (i + 2 < m_p.size() && m_p[i + 2] == u'<' && i + 3 < m_p.size() && m_p[i + 3] != u'='
                        && m_p[i + 3] != u'!') {
                        ++m_groupCount;
                        m_hasNames = true;
                    }
                } else {
                    ++m_groupCount;
                }
            }
        }
    }

    // Only records the error. The code that calls it has to return by itself, and no output
    // written so far is used.
    void fail() { m_error = true; }

    void term()
    {
        const QChar c = peek();
        switch (c.unicode()) {
        case u'|':
            ++m_i;
            m_out += u'|';
            m_canRepeat = false;
            return;
        case u'^':
            ++m_i;
            // Without the multi-line flag "^" already means the start of the text in PCRE2. With
            // it, a look-behind adds the position after each of the four line terminators.
            m_out += m_multiline ? u"(?:^|(?<=["_s + kLineTerminators + u"]))"_s : u"^"_s;
            m_canRepeat = false;
            return;
        case u'$':
            ++m_i;
            // PCRE2's own "$" also matches before a final newline; \z does not. So "a$" does not
            // match "a\n" unless the multi-line flag is set.
            m_out += m_multiline ? u"(?=["_s + kLineTerminators + u"]|\\z)"_s : u"\\z"_s;
            m_canRepeat = false;
            return;
        case u'(':
            openGroup();
            return;
        case u')':
            closeGroup();
            return;
        case u'*':
        case u'+':
        case u'?':
            quantifier();
            return;
        case u'{':
            // A brace that forms no complete quantifier, as in "a{x", is a literal in the legacy
            // syntax and an error in Unicode mode.
            if (quantifierBraceLength() > 0) {
                quantifier();
            } else if (m_unicode) {
                fail();
            } else {
                ++m_i;
                atom(u"\\{"_s);
            }
            return;
        case u'}':
        case u']':
            if (m_unicode) {
                fail();
                return;
            }
            ++m_i;
            atom(u"\\"_s + c);
            return;
        case u'.':
            ++m_i;
            // Dot-all is switched on inside the pattern text, so compile() needs no option for it.
            atom(m_dotAll ? u"(?s:.)"_s : u"[^"_s + kLineTerminators + u']');
            return;
        case u'[':
            characterClass();
            return;
        case u'\\':
            escape();
            return;
        default:
            atom(literal(nextChar()));
            return;
        }
    }

    void atom(const QString &text)
    {
        m_out += text;
        m_canRepeat = true;
    }

    // Length of a {n}, {n,} or {n,m} quantifier starting at the current position, or 0.
    qsizetype quantifierBraceLength() const
    {
        // For {2,5} the result is 5, for {2,} it is 4, and for {,5} it is 0 because the first
        // number is required. The test for values below 128 is needed since isDigit() also accepts
        // digits of other scripts.
        qsizetype j = m_i + 1;
        const qsizetype digitsStart = j;
        while (j < m_p.size() && m_p[j].isDigit() && m_p[j].unicode() < 128)
            ++j;
        if (j == digitsStart)
            return 0;
        if (j < m_p.size() && m_p[j] == u',') {
            ++j;
            while (j < m_p.size() && m_p[j].isDigit() && m_p[j].unicode() < 128)
                ++j;
        }
        if (j < m_p.size() && m_p[j] == u'}')
            return j + 1 - m_i;
        return 0;
    }

    void quantifier()
    {
        // Rejects a quantifier with nothing before it and one after another. The latter matters
        // for "a++": PCRE2 would accept it as a possessive quantifier, while ECMAScript has none.
        if (!m_canRepeat) {
            fail();
            return;
        }
        if (peek() == u'{') {
            const qsizetype len = quantifierBraceLength();
            // The text between the braces, "2,5" for {2,5}. With {2,} nothing follows the comma,
            // so the order check below does not apply.
            const QStringView q = m_p.mid(m_i + 1, len - 2);
            const qsizetype comma = q.indexOf(u',');
            if (comma >= 0 && comma + 1 < q.size() && q.left(comma).toULongLong() > q.mid(comma + 1).toULongLong()) {
                fail(); // {3,1}: numbers out of order
                return;
            }
            m_out += m_p.mid(m_i, len);
            m_i += len;
        } else {
            m_out += m_p[m_i++];
        }
        // The "?" of a lazy quantifier has to be taken here; left to term(), it would look like a
        // second quantifier and fail.
        if (peek() == u'?') {
            m_out += u'?';
            ++m_i;
        }
        m_canRepeat = false;
    }

    void openGroup()
    {
        ++m_i;
        if (peek() != u'?') {
            m_out += u'(';
            m_depth.push_back(GroupKind::Capture);
            m_canRepeat = false;
            return;
        }
        // The position is on the "?", so the character that tells the kind of group is one
        // further. Kinds not listed below, such as PCRE2's (?i) or (?>, are errors.
        const QChar k = peek(1);
        if (k == u':') {
            m_i += 2;
            m_out += u"(?:"_s;
            m_depth.push_back(GroupKind::Plain);
        } else if (k == u'=' || k == u'!') {
            m_i += 2;
            m_out += u"(?"_s + k;
            m_depth.push_back(GroupKind::Lookahead);
        } else if (k == u'<' && (peek(2) == u'=' || peek(2) == u'!')) {
            m_out += u"(?<"_s + peek(2);
            m_i += 3;
            m_depth.push_back(GroupKind::Lookbehind);
        } else if (k == u'<') {
            m_i += 2;
            const qsizetype close = m_p.indexOf(u'>', m_i);
            // Covers both a missing ">", where indexOf gives -1, and the empty name of "(?<>".
            if (close <= m_i) {
                fail();
                return;
            }
            m_out += u"(?<"_s + m_p.mid(m_i, close - m_i).toString() + u'>';
            m_i = close + 1;
            m_depth.push_back(GroupKind::Capture);
        } else {
            fail();
            return;
        }
        // Nothing stands inside the new group yet, so "(*" fails here and cannot reach PCRE2 as
        // the start of a verb.
        m_canRepeat = false;
    }

    void closeGroup()
    {
        if (m_depth.empty()) {
            fail();
            return;
        }
        const GroupKind kind = m_depth.back();
        m_depth.pop_back();
        ++m_i;
        m_out += u')';
        // A look-behind can never be repeated, a look-ahead only in the legacy syntax.
        m_canRepeat =
            kind == GroupKind::Capture || kind == GroupKind::Plain || (kind == GroupKind::Lookahead && !m_unicode);
    }

    // One character outside a class, in PCRE2 spelling. The surrogate and folding cases come first
    // because the plain spellings below would be wrong for them.
    QString literal(char32_t c) const
    {
        if (isSurrogate(c))
            return u"(?!)"_s; // a lone surrogate never occurs in a valid subject
        if (foldsAcrossAscii()) {
            switch (crossGroup(c)) {
            case 0:
                // Case folding is switched off for this one character and its ASCII cases are
                // listed by hand. So k matches k and K but not the Kelvin sign, and the Kelvin
                // sign matches only itself.
                return c == 0x212A ? u"(?-i:\\x{212a})"_s : u"(?-i:[kK])"_s;
            case 1:
                return c == 0x17F ? u"(?-i:\\x{17f})"_s : u"(?-i:[sS])"_s;
            default:
                break;
            }
        }
        if (isAsciiAlnum(c))
            return QString(QChar(char16_t(c)));
        // Punctuation takes a backslash, which PCRE2 reads as the plain character. Letters and
        // digits must not get one, since \d or \1 would mean something else; control characters
        // and the space go out as hex.
        if (c < 0x80 && c > 0x20)
            return u"\\"_s + QChar(char16_t(c));
        return hex(c);
    }

    // \uXXXX (with a following \uXXXX low surrogate joined into one code point) and \u{...}
    // in Unicode mode. Returns false when the text after \u is not such an escape.
    bool unicodeEscape(char32_t &out)
    {
        if (m_unicode && peek() == u'{') {
            qsizetype j = m_i + 1;
            char32_t v = 0;
            while (j < m_p.size() && isHex(m_p[j])) {
                v = v * 16 + char32_t(QStringView(m_p.mid(j, 1)).toUInt(nullptr, 16));
                // Testing after every digit also keeps the value from overflowing, however many
                // digits follow.
                if (v > 0x10FFFF)
                    return false;
                ++j;
            }
            // At least one digit and the closing brace are required. The position moves only on
            // success, so after a failure the caller still stands right behind the "u".
            if (j == m_i + 1 || j >= m_p.size() || m_p[j] != u'}')
                return false;
            m_i = j + 1;
            out = v;
            return true;
        }
        if (m_i + 4 > m_p.size())
            return false;
        for (int k = 0; k < 4; ++k)
            if (!isHex(m_p[m_i + k]))
                return false;
        out = m_p.mid(m_i, 4).toUInt(nullptr, 16);
        m_i += 4;
        if (QChar::isHighSurrogate(out) && m_i + 6 <= m_p.size() && m_p[m_i] == u'\\' && m_p[m_i + 1] == u'u') {
            bool ok = true;
            for (int k = 2; k < 6; ++k)
                ok = ok && isHex(m_p[m_i + k]);
            if (ok) {
                const char32_t low = m_p.mid(m_i + 2, 4).toUInt(nullptr, 16);
                if (QChar::isLowSurrogate(low)) {
                    out = QChar::surrogateToUcs4(char16_t(out), char16_t(low));
                    m_i += 6;
                }
            }
        }
        return true;
    }

    // The escapes that mean one character, shared by classes and the rest of the pattern.
    // `c` is the letter after the backslash (already consumed). Returns false when it is not
    // one of them.
    bool characterEscape(char32_t c, bool inClass, char32_t &out)
    {
        switch (c) {
        case U't':
            out = 0x09;
            return true;
        case U'n':
            out = 0x0A;
            return true;
        case U'v':
            out = 0x0B;
            return true;
        case U'f':
            out = 0x0C;
            return true;
        case U'r':
            out = 0x0D;
            return true;
        case U'c': {
            const QChar n = peek();
            const char32_t nu = n.unicode();
            // The control character is the letter's code modulo 32: \cJ is 74 % 32 = 10, a
            // newline. Digits and the underscore count only inside a class in the legacy syntax.
            if (isAsciiLetter(nu) || (inClass && !m_unicode && (n.isDigit() || n == u'_') && nu < 128)) {
                ++m_i;
                out = nu % 32;
                return true;
            }
            if (m_unicode) {
                // The true below only says that the escape was recognised; `out` is not set, so
                // callers must look at m_error before using it.
                fail();
                return true;
            }
            // Legacy syntax: a backslash that stands for itself; the "c" follows as a letter.
            --m_i;
            out = U'\\';
            return true;
        }
        case U'x':
            // Exactly two hex digits are needed: \x41 is "A". In the legacy syntax \x4 falls
            // through to a plain "x", and the "4" is read next as a literal.
            if (m_i + 2 <= m_p.size() && isHex(m_p[m_i]) && isHex(m_p[m_i + 1])) {
                out = m_p.mid(m_i, 2).toUInt(nullptr, 16);
                m_i += 2;
                return true;
            }
            if (m_unicode)
                fail();
            out = U'x';
            return true;
        case U'u':
            if (unicodeEscape(out))
                return true;
            if (m_unicode)
                fail();
            out = U'u';
            return true;
        case U'0':
            // \0 with no digit behind it is the null character. With a digit it is an error in
            // Unicode mode and an octal escape otherwise, so \012 gives 10.
            if (!peek().isDigit() || m_unicode) {
                if (m_unicode && peek().isDigit())
                    fail();
                out = 0;
                return true;
            }
            return legacyOctal(c, out);
        default:
            return false;
        }
    }

    // Legacy octal escape: up to three octal digits with a value of at most 0377; `first` is
    // the digit already consumed.
    bool legacyOctal(char32_t first, char32_t &out)
    {
        // \377 runs 3, 31, 255 and takes all three digits. \400 runs 4, 32 and would reach 256, so
        // it stops after two: the result is a space, and the last "0" stays in the pattern as a
        // literal.
        char32_t v = first - U'0';
        for (int k = 0; k < 2; ++k) {
            const QChar d = peek();
            if (d < u'0' || d > u'7')
                break;
            const char32_t next = v * 8 + (d.unicode() - u'0');
            if (next > 0377)
                break;
            v = next;
            ++m_i;
        }
        out = v;
        return true;
    }

    // An escape outside a class. The order counts: sets, assertions, properties and names first,
    // then backreferences, then single-character escapes, and what remains stands for itself.
    void escape()
    {
        ++m_i;
        if (atEnd()) {
            fail();
            return;
        }
        const char32_t c = nextChar();
        switch (c) {
        case U'd':
        case U'D':
        case U'w':
        case U'W':
            // These go through unchanged because PCRE2 keeps them ASCII-only unless Unicode
            // properties are switched on, which compile() does not do.
            atom(u"\\"_s + QChar(char16_t(c)));
            return;
        case U's':
            atom(spaceClass());
            return;
        case U'S':
            atom(nonSpaceClass());
            return;
        case U'b':
        case U'B':
            // Written directly and not through atom(), which would allow a quantifier after a
            // zero-width assertion.
            m_out += u"\\"_s + QChar(char16_t(c));
            m_canRepeat = false;
            return;
        case U'p':
        case U'P':
            if (m_unicode) {
                const QString prop = property(c == U'P');
                if (!m_error)
                    atom(prop);
            } else {
                atom(literal(c));
            }
            return;
        case U'k':
            // \k is a reference only in Unicode mode or when the pattern names a group somewhere;
            // otherwise it is the letter k.
            if (m_unicode || m_hasNames) {
                if (peek() != u'<') {
                    fail();
                    return;
                }
                const qsizetype close = m_p.indexOf(u'>', m_i);
                if (close < 0) {
                    fail();
                    return;
                }
                const QString name = m_p.mid(m_i + 1, close - m_i - 1).toString();
                m_i = close + 1;
                // A group that took no part matches empty text, as in ECMAScript.
                atom(u"(?(<%1>)\\k<%1>)"_s.arg(name));
            } else {
                atom(literal(c));
            }
            return;
        default:
            break;
        }
        if (c >= U'1' && c <= U'9') {
            qsizetype j = m_i;
            while (j < m_p.size() && m_p[j] >= u'0' && m_p[j] <= u'9')
                ++j;
            bool ok = false;
            // Starts one back to include the digit already consumed. A number too large for int is
            // raised to INT_MAX, so it exceeds the group count instead of turning into 0.
            int n = m_p.mid(m_i - 1, j - m_i + 1).toInt(&ok);
            if (!ok)
                n = INT_MAX;
            // All digits count as one number: \12 with twelve groups refers to group 12. With only
            // one group it is octal 012 in the legacy syntax, a newline, and an error in Unicode
            // mode.
            if (n <= m_groupCount) {
                m_i = j;
                // The condition makes a group that took no part match empty text, where a bare
                // PCRE2 reference would fail. The braces keep a digit that follows out of the
                // group number.
                atom(u"(?(%1)\\g{%1})"_s.arg(n));
                return;
            }
            if (m_unicode) {
                fail();
                return;
            }
            if (c >= U'8') {
                atom(literal(c));
                return;
            }
            char32_t v;
            legacyOctal(c, v);
            atom(literal(v));
            return;
        }
        char32_t v;
        if (characterEscape(c, false, v)) {
            if (!m_error)
                atom(literal(v));
            return;
        }
        // Unicode mode reserves unknown letter and digit escapes, so they fail here, while escaped
        // punctuation such as \- is let through.
        if (m_unicode && (isAsciiAlnum(c) || (c >= 0x80 && c != 0x200C && c != 0x200D))) {
            fail();
            return;
        }
        atom(literal(c)); // identity escape: \/ \. \- \« …
    }

    // Reads {name} or {name=value} after \p or \P. Failure sets the error flag and gives empty
    // text, so callers check the flag.
    QString property(bool negated)
    {
        if (peek() != u'{') {
            fail();
            return {};
        }
        const qsizetype close = m_p.indexOf(u'}', m_i);
        if (close < 0) {
            fail();
            return {};
        }
        const QString body = m_p.mid(m_i + 1, close - m_i - 1).toString();
        m_i = close + 1;
        const QString out = mapProperty(body, negated);
        if (out.isEmpty())
            fail();
        return out;
    }

    // What a class contains, gathered before anything is written. Set escapes are kept as finished
    // text that cannot be searched, so the flags note which of the k and s characters they bring
    // in. A single character is a range with equal ends.
    struct ClassItems {
        std::vector<std::pair<char32_t, char32_t>> ranges;
        QString escapes;           // \d \w \p{…} in PCRE2 spelling
        bool wordChars = false;    // \w: k, K, s, S are members as they are
        bool nonWordChars = false; // \W, \D: the Kelvin sign and the long s are members
        bool nonSpace = false;     // \S
    };

    // One member of a class: a character (true, `ch` set) or a set escape (false).
    bool classAtom(ClassItems &items, char32_t &ch)
    {
        const char32_t c = nextChar();
        if (c != U'\\') {
            ch = c;
            return true;
        }
        if (atEnd()) {
            fail();
            return false;
        }
        const char32_t e = nextChar();
        switch (e) {
        case U'd':
            items.escapes += u"\\d"_s;
            return false;
        case U'D':
            items.escapes += u"\\D"_s;
            items.nonWordChars = true;
            return false;
        case U'w':
            items.escapes += u"\\w"_s;
            items.wordChars = true;
            return false;
        case U'W':
            items.escapes += u"\\W"_s;
            items.nonWordChars = true;
            return false;
        case U's':
            items.escapes += spaceMembers();
            return false;
        case U'S':
            // Only noted, because "everything but white space" cannot be listed among the other
            // members; classText() builds it separately.
            items.nonSpace = true;
            return false;
        case U'p':
        case U'P':
            if (m_unicode) {
                items.escapes += property(e == U'P');
                return false;
            }
            ch = e;
            return true;
        case U'b':
            // Inside a class \b is the backspace character, not a word boundary.
            ch = 0x08;
            return true;
        case U'-':
            ch = U'-';
            return true;
        default:
            break;
        }
        if (characterEscape(e, true, ch))
            return true;
        if (e >= U'1' && e <= U'9') {
            if (m_unicode) {
                fail();
                return false;
            }
            if (e >= U'8')
                ch = e;
            else
                legacyOctal(e, ch);
            return true;
        }
        if (m_unicode && (isAsciiAlnum(e) || e >= 0x80)) {
            fail();
            return false;
        }
        ch = e;
        return true;
    }

    void characterClass()
    {
        ++m_i;
        bool negated = false;
        if (peek() == u'^') {
            negated = true;
            ++m_i;
        }
        ClassItems items;
        for (;;) {
            if (atEnd()) {
                fail();
                return;
            }
            // Tested before any member is read, so "[]" is a complete, empty class; PCRE2 would
            // take that first bracket as a member.
            if (peek() == u']') {
                ++m_i;
                break;
            }
            char32_t lo = 0;
            const bool loIsChar = classAtom(items, lo);
            if (m_error)
                return;
            // A dash right before "]" is a plain member, as in [a-]. The size test guarantees that
            // the second classAtom() has a character to read.
            if (peek() == u'-' && peek(1) != u']' && m_i + 1 < m_p.size()) {
                ++m_i;
                char32_t hi = 0;
                const bool hiIsChar = classAtom(items, hi);
                if (m_error)
                    return;
                if (loIsChar && hiIsChar) {
                    if (hi < lo) {
                        fail();
                        return;
                    }
                    items.ranges.emplace_back(lo, hi);
                    continue;
                }
                // [\w-a] has no usable lower end: Unicode mode rejects it, the legacy syntax reads
                // it as \w, "-" and "a".
                if (m_unicode) {
                    fail();
                    return;
                }
                // Legacy syntax: a set escape next to "-" leaves the dash a plain member.
                if (loIsChar)
                    items.ranges.emplace_back(lo, lo);
                items.ranges.emplace_back(U'-', U'-');
                if (hiIsChar)
                    items.ranges.emplace_back(hi, hi);
                continue;
            }
            if (loIsChar)
                items.ranges.emplace_back(lo, lo);
        }
        atom(classText(items, negated));
    }

    QString classText(const ClassItems &items, bool negated) const
    {
        QString body;
        for (auto [lo, hi] : items.ranges) {
            if (isSurrogate(lo) && isSurrogate(hi))
                continue; // halves of characters: nothing in a valid subject
            lo = isSurrogate(lo) ? 0xE000 : lo;
            hi = isSurrogate(hi) ? 0xD7FF : hi;
            body += member(lo);
            if (hi != lo)
                body += u'-' + member(hi);
        }
        body += items.escapes;

        QString core;
        // [\Sa] becomes "a, or any non-space". [^\Sa] becomes a white-space character that a
        // negative look-ahead keeps from being "a".
        if (items.nonSpace) {
            // PCRE2 has no class difference, so [..\S..] becomes an alternation of classes.
            if (!negated)
                core = body.isEmpty() ? nonSpaceClass() : u"(?:["_s + body + u"]|"_s + nonSpaceClass() + u')';
            else
                core = body.isEmpty() ? spaceClass() : u"(?:(?!["_s + body + u"])"_s + spaceClass() + u')';
        } else if (body.isEmpty()) {
            // "[^]" matches any character, line terminators included, and "[]" matches nothing;
            // PCRE2 has no empty class to express either.
            core = negated ? (u"(?s:.)"_s) : u"(?!)"_s;
        } else {
            core = (negated ? u"[^"_s : u"["_s) + body + u']';
        }

        if (!foldsAcrossAscii())
            return core;
        // Characters PCRE2's caseless class takes in but ECMAScript's non-Unicode folding
        // leaves out: take them out again (or back in for a negated class).
        auto inRanges = [&](char32_t c) {
            for (auto [lo, hi] : items.ranges)
                if (lo <= c && c <= hi)
                    return true;
            return false;
        };
        auto direct = [&](char32_t c) {
            if (inRanges(c) || items.nonSpace)
                return true;
            const bool ascii = c < 0x80;
            return ascii ? items.wordChars : items.nonWordChars;
        };
        QString extra;
        // For [k], PCRE2 would take k, K and the Kelvin sign, while ECMAScript takes only k and K.
        // The sign ends up in `extra`, and the class gets a look-ahead that excludes it; [^k] gets
        // it back as an alternative.
        for (char32_t c : kCrossFold) {
            bool pcre = direct(c);
            for (char32_t o : kCrossFold)
                pcre = pcre || (crossGroup(o) == crossGroup(c) && inRanges(o));
            bool js = direct(c);
            // Flipping bit 0x20 gives the other ASCII case, the only folding ECMAScript applies to
            // these letters here.
            if (c < 0x80)
                js = js || direct(c ^ 0x20);
            if (pcre && !js)
                extra += hex(c);
        }
        if (extra.isEmpty())
            return core;
        // Folding must be off in this part, or the Kelvin sign listed here would bring k and K
        // along with it.
        const QString ex = u"(?-i:["_s + extra + u"])"_s;
        return negated ? u"(?:"_s + core + u'|' + ex + u')' : u"(?:(?!"_s + ex + u')' + core + u')';
    }
};

} // namespace

QString translate(QStringView pattern, Flags flags)
{
    return Translator(pattern, flags).run();
}

QRegularExpression compile(QStringView pattern, Flags flags)
{
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    // Anyone using translate() directly must set this option too: the translated text switches
    // folding off in places but never on.
    if (flags.testFlag(Flag::IgnoreCase))
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(translate(pattern, flags), options);
    return re;
}

QList<QRegularExpressionMatch> matchAll(const QString &subject, const QRegularExpression &re)
{
    QList<QRegularExpressionMatch> out;
    if (!re.isValid())
        return out;
    qsizetype pos = 0;
    // The end position itself is searched as well, so an empty match there is found. For x* on
    // "axb" the matches are empty at 0, "x" at 1, empty at 2 and empty at 3.
    while (pos <= subject.size()) {
        // Searching the whole subject from an offset, not a cut-off rest, lets look-behind and \b
        // see the text before `pos` and keeps "^" at the real start.
        QRegularExpressionMatch m = re.match(subject, pos);
        if (!m.hasMatch())
            break;
        const qsizetype end = m.capturedEnd(0);
        pos = end;
        if (end == m.capturedStart(0)) {
            // Step over an empty match by one character; never into the middle of a pair.
            pos = end + 1;
            if (end < subject.size() && subject[end].isHighSurrogate() && end + 1 < subject.size()
                && subject[end + 1].isLowSurrogate())
                ++pos;
        }
        out.append(std::move(m));
    }
    return out;
}

QString replaceAll(const QString &subject, const QRegularExpression &re, const QString &with)
{
    // An invalid expression gives no matches either, so the subject then comes back unchanged.
    const QList<QRegularExpressionMatch> matches = matchAll(subject, re);
    if (matches.isEmpty())
        return subject;
    QString out;
    out.reserve(subject.size());
    // End of the previous match; the text between it and the next match is copied as it is.
    // Replacing x* by "-" in "ab" has empty matches at 0, 1 and 2 and gives "-a-b-".
    qsizetype last = 0;
    for (const QRegularExpressionMatch &m : matches) {
        out += QStringView(subject).mid(last, m.capturedStart(0) - last);
        out += with;
        last = m.capturedEnd(0);
    }
    out += QStringView(subject).mid(last);
    return out;
}

QString escape(QStringView text)
{
    // The dash is not in this set, so the result is meant for use outside a class: placed between
    // brackets, "a-z" would become a range.
    static const QString special = u"^$\\.*+?()[]{}|/"_s;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace vesko::ecma
