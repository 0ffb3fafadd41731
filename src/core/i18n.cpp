/*
 * Turns Russian interface texts into the current language with a JSON dictionary, and fills
 * printf-like templates. setupLang loads one process-wide State: exact keys, lower-case keys and,
 * from keys with placeholders, regular expressions sorted by priority. tr answers from a cache or
 * hands the text to _tr, which tries its rules from the whole text down to pieces and lines and
 * calls itself on the shorter parts. What a placeholder captured goes through _word, which may ask
 * the patterns again within a depth limit. trf translates the template first and puts the
 * arguments in afterwards, so the arguments themselves are not translated.
 */
#include "core/i18n.h"

#include <QHash>
#include <QMetaType>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "core/ecma_regex.h"
#include "core/json.h"

using namespace Qt::StringLiterals;

namespace vesko::i18n {
namespace {

using ecma::Flag;

// A dictionary key with placeholders, compiled.
struct Pat {
    // One capture group per placeholder other than "%%", in key order; names runs parallel to the
    // groups.
    QRegularExpression re;
    QString tmpl;
    // nullopt stands for an unnamed placeholder such as "%s"; "%(name)s" stores its name.
    std::vector<std::optional<QString>> names;
    int priority = 0;
};

struct State {
    QString lang;
    QHash<QString, QString> dict;
    // By lower-cased key, for texts in capitals. Keys that differ only in case share one entry,
    // and the one inserted last wins.
    QHash<QString, QString> lower;
    std::vector<Pat> pats;
    // Also holds texts that no rule could translate, stored as themselves, so that the rules are
    // not run for them again.
    QHash<QString, QString> cache;
    // Texts that _byPattern is working on right now, innermost last (see _word).
    std::vector<QString> inPattern;
};

State &state()
{
    static State s;
    return s;
}

// Compared with > before an insert, so the cache can reach 20001 entries; it is then emptied whole
// rather than trimmed.
constexpr qsizetype kCacheLimit = 20000;
// Each level shortens the text, but a long run of numbers could still nest deep enough to
// exhaust the stack.
constexpr size_t kMaxPatternDepth = 32;

// Group 1 is the name in "%(name)s" and takes no part for "%s" or "%03d"; callers tell the two
// apart by capturedStart(1). "%%" is matched as well, so that its second sign cannot begin a
// placeholder.
const QRegularExpression &phRe()
{
    static const QRegularExpression re = ecma::compile(u"%(?:\\(([^)]*)\\))?[-+ 0#]*\\d*(?:\\.\\d+)?[sdif]|%%");
    return re;
}

const QRegularExpression &cyrRe()
{
    static const QRegularExpression re = ecma::compile(u"[А-Яа-яЁёІіЇїЄєҐґ]");
    return re;
}

// Splits a text into leading decoration, phrase and trailing decoration. Quotes, brackets and
// closing punctuation stay with the phrase: "• Готово! •" gives "• ", "Готово!" and " •".
const QRegularExpression &leadRe()
{
    static const QRegularExpression re =
        ecma::compile(u"^([^\\p{L}\\p{N}_«(]*)(.*?)([^\\p{L}\\p{N}_»).!?…:%]*)$", Flag::Unicode | Flag::DotAll);
    return re;
}

// Group 2 includes the white space before the number, so the tail can be put back as it was:
// "Серия 5" gives "Серия" and " 5".
const QRegularExpression &tailRe()
{
    static const QRegularExpression re = ecma::compile(u"^(.*?\\S)(\\s+\\d+|\\s*[:▾.]|\\s+\\(\\d+\\))$", Flag::DotAll);
    return re;
}

const QRegularExpression &numWordRe()
{
    static const QRegularExpression re = ecma::compile(u"^(\\d+)(\\s+)(\\S+)$");
    return re;
}

// The lookbehind leaves the punctuation on the text before the cut; just the white space after it
// becomes the separator.
const QRegularExpression &split1Re()
{
    static const QRegularExpression re = ecma::compile(u"( · | › |\\s{2,}|(?<=[.:!?])\\s+)");
    return re;
}

const QRegularExpression &split2Re()
{
    static const QRegularExpression re = ecma::compile(u"(, )");
    return re;
}

// A single word after digits, dots, commas and white space, such as "1,5 ГБ". "5 минут назад" does
// not match, having two words after the number.
const QRegularExpression &numberFirstRe()
{
    static const QRegularExpression re = ecma::compile(u"^[\\d.,\\s]+\\S+$");
    return re;
}

const QRegularExpression &zeroWidthRe()
{
    static const QRegularExpression re = ecma::compile(u"0(\\d+)d$");
    return re;
}

const QRegularExpression &precisionRe()
{
    static const QRegularExpression re = ecma::compile(u"\\.(\\d+)f$");
    return re;
}

// Declared ahead because the rules are recursive: _byPattern comes back to itself through _fill
// and _word, and _tr through translatePieces.
std::optional<QString> _tr(const QString &s);
std::optional<QString> _byPattern(const QString &s);

// The key turned into an anchored expression: literal text escaped, each placeholder a lazy
// group (greedy when it ends the key).
std::optional<Pat> _pattern(const QString &key, const QString &value)
{
    // "Серия %d из %d" becomes in effect ^Серия (.+?) из (.+)$, with two unnamed groups and
    // priority 14 - 2 * 2 = 10.
    QString rx = u"^"_s;
    Pat pat;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &m : ecma::matchAll(key, phRe())) {
        rx += ecma::escape(QStringView(key).mid(last, m.capturedStart(0) - last));
        last = m.capturedEnd(0);
        if (m.capturedView(0) == u"%%") {
            rx += u'%';
            continue;
        }
        rx += last < key.size() ? u"(.+?)"_s : u"(.+)"_s;
        pat.names.push_back(m.capturedStart(1) >= 0 ? std::optional<QString>(m.captured(1)) : std::nullopt);
    }
    rx += ecma::escape(QStringView(key).mid(last));
    rx += u'$';
    // A key such as "50%" or "100%%" has nothing to capture and is left to the exact lookup in
    // dict.
    if (pat.names.empty())
        return std::nullopt;
    pat.re = ecma::compile(rx, Flag::DotAll);
    pat.tmpl = value;
    // Keys with more text of their own should be tried before loose ones that match the same
    // input; a bare "%s" gets 2 - 2 = 0.
    pat.priority = int(key.size()) - 2 * int(pat.names.size());
    return pat;
}

// Texts, separators, texts …: always an odd count, texts at even positions.
QStringList _splitKeep(const QString &s, const QRegularExpression &re)
{
    // "Звук · Видео" gives "Звук", " · ", "Видео". Without a match the list holds just s, which is
    // how _tr sees that nothing was cut.
    QStringList out;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &m : ecma::matchAll(s, re)) {
        if (m.capturedLength(0) == 0)
            continue;
        out.append(s.mid(last, m.capturedStart(0) - last));
        out.append(m.captured(0));
        last = m.capturedEnd(0);
    }
    out.append(s.mid(last));
    return out;
}

// "5 минут" keeps the number and its white space and looks up "минут" in exactly that form and
// case.
std::optional<QString> numberAndWord(const QString &s)
{
    const QRegularExpressionMatch m = numWordRe().match(s);
    if (!m.hasMatch())
        return std::nullopt;
    const State &st = state();
    const auto it = st.dict.constFind(m.captured(3));
    if (it == st.dict.cend())
        return std::nullopt;
    return m.captured(1) + m.captured(2) + *it;
}

// Translates what one placeholder captured and returns it unchanged when nothing fits. Unlike _tr
// it does not cut the text up, so a captured title that does not begin like a number is replaced
// only if it is itself a dictionary key.
QString _word(const QString &w)
{
    State &st = state();
    if (const auto it = st.dict.constFind(w); it != st.dict.cend())
        return *it;
    if (auto r = numberAndWord(w))
        return *r;
    // A key that is a bare placeholder ("%s") captures the whole text again; asking the
    // patterns about a text they are already working on would never end.
    const bool busy = std::find(st.inPattern.begin(), st.inPattern.end(), w) != st.inPattern.end();
    if (!busy && st.inPattern.size() < kMaxPatternDepth && numberFirstRe().match(w).hasMatch()) {
        if (auto r = _byPattern(w))
            return *r;
    }
    return w;
}

// Puts the captured pieces into the translated template. For the key "%d из %d" with the template
// "%d of %d", the text "3 из 10" arrives as "3" and "10" and leaves as "3 of 10". Named
// placeholders may change their order in the template.
QString _fill(const QString &tmpl, const std::vector<std::optional<QString>> &names, const QStringList &pieces)
{
    QStringList translated;
    translated.reserve(pieces.size());
    for (const QString &p : pieces)
        translated.append(_word(p));
    QHash<QString, QString> byName;
    for (size_t i = 0; i < names.size() && qsizetype(i) < translated.size(); ++i)
        if (names[i])
            byName.insert(*names[i], translated[qsizetype(i)]);

    QString out;
    out.reserve(tmpl.size() + 16);
    qsizetype last = 0;
    qsizetype next = 0;
    // A name the key does not have gives empty text, and so does an unnamed placeholder once the
    // pieces have run out.
    for (const QRegularExpressionMatch &m : ecma::matchAll(tmpl, phRe())) {
        out += QStringView(tmpl).mid(last, m.capturedStart(0) - last);
        last = m.capturedEnd(0);
        if (m.capturedView(0) == u"%%")
            out += u'%';
        else if (m.capturedStart(1) >= 0)
            out += byName.value(m.captured(1));
        else if (next < translated.size())
            out += translated[next++];
    }
    out += QStringView(tmpl).mid(last);
    return out;
}

// The first match in priority order decides: later patterns are not asked, even if the captured
// pieces stay untranslated.
std::optional<QString> _byPattern(const QString &s)
{
    State &st = state();
    for (const Pat &pat : st.pats) {
        const QRegularExpressionMatch m = pat.re.match(s);
        if (!m.hasMatch())
            continue;
        QStringList pieces;
        // A group that took no part still adds an empty piece, so that pieces and names keep the
        // same index.
        for (int g = 1; g <= pat.re.captureCount(); ++g)
            pieces.append(m.capturedStart(g) >= 0 ? m.captured(g) : QString());
        // Registered just while _fill runs, so that _word can recognise a text that is already
        // being worked on.
        st.inPattern.push_back(s);
        QString out = _fill(pat.tmpl, pat.names, pieces);
        st.inPattern.pop_back();
        return out;
    }
    return std::nullopt;
}

// Translates the text pieces of `parts` (even positions) and joins everything again.
QString translatePieces(const QStringList &parts)
{
    QString out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &p = parts[i];
        if (i % 2 == 0 && !p.trimmed().isEmpty()) {
            if (auto r = _tr(p)) {
                out += *r;
                continue;
            }
        }
        out += p;
    }
    return out;
}

// Returns nullopt when no rule applies, which lets a caller tell "not translated" from a
// translation equal to the source. The order matters: exact entries win over patterns, and
// patterns over cutting the text up.
std::optional<QString> _tr(const QString &s)
{
    const State &st = state();
    // 1. Whole text.
    if (const auto it = st.dict.constFind(s); it != st.dict.cend())
        return *it;

    // 2. Decoration around a phrase.
    if (const QRegularExpressionMatch m = leadRe().match(s); m.hasMatch()) {
        const bool decorated = m.capturedLength(1) > 0 || m.capturedLength(3) > 0;
        // Without decoration the phrase is s itself, which the first and third rules cover.
        if (decorated && m.capturedLength(2) > 0) {
            const QString phrase = m.captured(2);
            std::optional<QString> r;
            if (const auto it = st.dict.constFind(phrase); it != st.dict.cend())
                r = *it;
            else
                r = _byPattern(phrase);
            if (r)
                return m.captured(1) + *r + m.captured(3);
        }
    }

    // 3. Patterns.
    if (auto r = _byPattern(s))
        return r;

    // 4. Trailing number, colon, arrow, full stop or count.
    if (const QRegularExpressionMatch m = tailRe().match(s); m.hasMatch()) {
        // The head is shorter than s by at least one character, so this recursion ends.
        const QString head = m.captured(1);
        if (head != s) {
            if (auto r = _tr(head))
                return *r + m.captured(2);
        }
    }

    // 5. Number and word.
    if (auto r = numberAndWord(s))
        return r;

    // 6. Capitals.
    if (const QString upper = s.toUpper(); s == upper) {
        // "НАСТРОЙКИ" is looked up as "настройки", and the translation is put back into capitals.
        if (const auto it = st.lower.constFind(s.toLower()); it != st.lower.cend())
            return it->toUpper();
    }

    // 7. Pieces: the first splitter that cuts the text decides.
    for (const QRegularExpression *re : {&split1Re(), &split2Re()}) {
        const QStringList parts = _splitKeep(s, *re);
        if (parts.size() == 1)
            continue;
        // Each text piece runs through all the rules again, so a piece with ", " in it can still
        // be cut by the second splitter.
        const QString joined = translatePieces(parts);
        if (joined != s)
            return joined;
        break;
    }

    // 8. Lines.
    if (s.contains(u'\n')) {
        QStringList lines = s.split(u'\n');
        for (QString &line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            if (auto r = _tr(line))
                line = *r;
        }
        QString out = lines.join(u'\n');
        if (out != s)
            return out;
    }
    return std::nullopt;
}

// Booleans and strings are not numbers here; integerOf and realOf read those through their text.
bool isNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Fractions are cut towards zero, so -2.7 gives -2. Text must be a whole number: "3.7" or "abc"
// gives 0.
qint64 integerOf(const QVariant &v)
{
    if (isNumber(v)) {
        const double d = std::trunc(v.toDouble());
        // Taken directly, because a double holds whole numbers exactly only up to 2^53.
        if (v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int)
            return v.toLongLong();
        if (!std::isfinite(d))
            return 0;
        // Bounds just inside the qint64 range of about 9.22e18, since converting a double beyond
        // that range is undefined behaviour.
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

double realOf(const QVariant &v)
{
    if (isNumber(v))
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

// The shortest text that reads back as the same value, in the usual decimal notation for
// everyday magnitudes; whole values keep ".0".
QString shortestReal(double v)
{
    if (std::isnan(v))
        return u"NaN"_s;
    if (std::isinf(v))
        return v > 0 ? u"Infinity"_s : u"-Infinity"_s;
    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that read back as v; the rest
    // just moves the decimal point.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exp = std::stoi(sci.substr(e + 1));
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;
    const int k = int(digits.size());
    // For 1234.5 the digits are "12345" and the exponent 3, so n is 4 and the point falls after
    // "1234".
    const int n = exp + 1; // position of the decimal point after the first n digits
    std::string out;
    // 100 has the digit "1" and n = 3: two zeros are added, giving "100.0".
    if (k <= n && n <= 21) {
        out = digits + std::string(size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, size_t(n)) + '.' + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        // 0.05 has the digit "5" and n = -1: one zero goes in between, giving "0.05".
        out = "0." + std::string(size_t(-n), '0') + digits;
    } else {
        // From 1e21 upwards n exceeds 21 and the exponent form is used: "1e+21".
        out = digits.substr(0, 1);
        if (k > 1)
            out += '.' + digits.substr(1);
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1((negative ? "-" : "") + out);
}

// Just a zero-padded width is honoured: 7 with "%03d" gives "007", while "%5d" prints the bare
// number. The digits of a negative number are cut from its text, since the smallest qint64 has no
// positive counterpart.
QString formatInteger(qint64 n, const QString &placeholder)
{
    const QRegularExpressionMatch m = zeroWidthRe().match(placeholder);
    if (!m.hasMatch())
        return QString::number(n);
    const int width = m.capturedView(1).toInt();
    // The sign goes before the zeros: -5 in width 3 is "-05".
    if (n < 0)
        return u'-' + QString::number(n).mid(1).rightJustified(qMax(0, width - 1), u'0');
    return QString::number(n).rightJustified(width, u'0');
}

// "%.1f" gives fixed decimals; a plain "%f" gives the shortest form, so 2 prints as "2.0" and not
// with six decimals.
QString formatReal(double v, const QString &placeholder)
{
    const QRegularExpressionMatch m = precisionRe().match(placeholder);
    if (m.hasMatch())
        return QString::number(v, 'f', m.capturedView(1).toInt());
    return shortestReal(v);
}

} // namespace

// Everything of the previous language is dropped first, the cache included, so an early return
// leaves an empty dictionary, with which tr hands texts back unchanged.
void setupLang(const QString &code, const std::optional<QString> &dictionary)
{
    State &st = state();
    st.lang = code;
    st.dict.clear();
    st.lower.clear();
    st.pats.clear();
    st.cache.clear();
    if (code == u"ru" || !dictionary)
        return;

    vesko::Json json;
    try {
        json = vesko::Json::parse(dictionary->toStdString());
    } catch (const vesko::Json::exception &) {
        return; // unreadable: every text stays in Russian
    }
    if (!json.is_object())
        return;

    std::vector<std::pair<QString, QString>> members;
    members.reserve(json.size());
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString key = vesko::fromStd(it.key());
        // A value that is not a string is kept as its JSON text.
        const QString value =
            it->is_string() ? vesko::fromStd(it->get_ref<const std::string &>()) : vesko::fromStd(it->dump());
        members.emplace_back(key, value);
    }
    st.dict.reserve(qsizetype(members.size()));
    st.lower.reserve(qsizetype(members.size()));
    for (const auto &[key, value] : members) {
        st.dict.insert(key, value);
        st.lower.insert(key.toLower(), value);
    }
    for (const auto &[key, value] : members) {
        if (!key.contains(u'%'))
            continue;
        if (auto pat = _pattern(key, value))
            st.pats.push_back(std::move(*pat));
    }
    // Stable, so patterns of equal priority keep the order in which the JSON object was walked.
    std::stable_sort(st.pats.begin(), st.pats.end(),
                     [](const Pat &a, const Pat &b) { return a.priority > b.priority; });
}

QString currentLang()
{
    return state().lang;
}

QString tr(const QString &text)
{
    State &st = state();
    if (st.lang == u"ru" || text.isEmpty())
        return text;
    if (text.contains(kNoTranslate))
        return text;
    if (st.dict.isEmpty())
        return text; // no dictionary: no rule can apply
    if (const auto it = st.cache.constFind(text); it != st.cache.cend())
        return *it;
    // A text without Cyrillic letters goes back as it is and is not cached.
    if (!cyrRe().match(text).hasMatch())
        return text;
    QString t = _tr(text).value_or(text);
    if (st.cache.size() > kCacheLimit)
        st.cache.clear();
    st.cache.insert(text, t);
    return t;
}

QString trf(const QString &format, const QVariantList &args)
{
    const State &st = state();
    const QString translated = tr(format);
    // tr passes over a format without Cyrillic letters, such as "%s: %d", so its dictionary entry
    // is fetched here directly.
    const QString tmpl = (translated != format || st.lang == u"ru") ? translated : st.dict.value(format, format);

    QString out;
    out.reserve(tmpl.size() + 16);
    qsizetype last = 0;
    qsizetype next = 0;
    for (const QRegularExpressionMatch &m : ecma::matchAll(tmpl, phRe())) {
        out += QStringView(tmpl).mid(last, m.capturedStart(0) - last);
        last = m.capturedEnd(0);
        const QString ph = m.captured(0);
        if (ph == u"%%") {
            out += u'%';
            continue;
        }
        // Arguments follow the order of the placeholders in the translated template, names being
        // ignored. A missing one prints as nothing for "%s" and as 0 for "%d".
        const QVariant arg = next < args.size() ? args[next] : QVariant(QString());
        ++next;
        switch (ph.back().unicode()) {
        case u'd':
            out += formatInteger(integerOf(arg), ph);
            break;
        case u'f':
            out += formatReal(realOf(arg), ph);
            break;
        default:
            out += arg.toString();
            break;
        }
    }
    out += QStringView(tmpl).mid(last);
    return out;
}

qsizetype cacheSize()
{
    return state().cache.size();
}

} // namespace vesko::i18n
