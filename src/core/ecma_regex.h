#pragma once

#include <QFlags>
#include <QList>
#include <QRegularExpression>
#include <QString>

// Every pattern of the program is written in ECMAScript syntax. This helper translates such a
// pattern into PCRE2 (QRegularExpression) keeping the ECMAScript meaning where the two differ,
// so that a pattern behaves as it would in a JavaScript RegExp with the same flags.
//
// Compile once and keep the result (function-local static):
//     static const QRegularExpression re = ecma::compile(u"^(\\d+)(\\s+)(\\S+)$");
//
// Do not add QRegularExpression options to the result: the translation already carries every
// flag. Qt's globalMatch() steps over empty matches the Perl way; for a pattern that can match
// empty text use matchAll() or replaceAll(), which step the JavaScript way.
//
// What is kept: "^"/"$" (only the ends of the text, or every line end \n, \r, U+2028, U+2029
// with the multi-line flag), "." (no line terminators unless dot-all), \s and \S (the
// ECMAScript white-space set, also inside classes and negated classes), ASCII-only \d \w \b,
// \p{...} only in Unicode mode (with ECMAScript's property names), \uXXXX, \u{...}, \xHH,
// \cX, \v, [], [^], legacy octal and identity escapes, backreferences to groups that did not
// take part (they match empty), and the ASCII case folding of the non-Unicode "i" flag
// (k, s and the Kelvin sign and long s stay apart). Cyrillic and other scripts fold as usual.
//
// Known limits of the engine underneath (PCRE2 10.42):
// - Look-behind must have a fixed length in each top-level alternative, e.g. (?<=ab|c) works,
//   (?<=a+) and (?<=a(b|cd)) do not compile.
// - Matching is by code point even without the Unicode flag: astral characters are one
//   character for ".", classes and quantifiers, and lone surrogates never match; a subject
//   with a lone surrogate matches nothing.
// - Captures inside a repeated group keep the value of an earlier iteration instead of being
//   reset.
// - Named groups need ASCII names; the case folding of the non-Unicode "i" flag differs from
//   ECMAScript for a handful of non-ASCII letters (ß/ẞ, the Angstrom and Ohm signs), and with
//   the "i" flag \p{Lu}, \p{Ll} and \p{Lt} still match only their own case.
// - A syntax error that the translation notices (unbalanced parentheses, nothing to repeat,
//   a class range out of order, an unknown property) gives an invalid expression; a few
//   patterns that ECMAScript's Unicode mode rejects are accepted leniently.
namespace vesko::ecma {

enum class Flag {
    None = 0,
    IgnoreCase = 0x1, // i
    Multiline = 0x2,  // m
    DotAll = 0x4,     // s
    Unicode = 0x8,    // u
};
Q_DECLARE_FLAGS(Flags, Flag)

// The PCRE2 pattern text that carries the ECMAScript meaning of `pattern` under `flags`.
QString translate(QStringView pattern, Flags flags = Flag::None);

// Compiles `pattern`; an invalid pattern gives an invalid QRegularExpression (isValid() false)
// that matches nothing.
QRegularExpression compile(QStringView pattern, Flags flags = Flag::None);

// String.prototype.replace with a global regex and a plain replacement text (no $ patterns).
QString replaceAll(const QString &subject, const QRegularExpression &re, const QString &with);

// All matches in the order String.prototype.matchAll finds them: after an empty match the
// search goes on one character further.
QList<QRegularExpressionMatch> matchAll(const QString &subject, const QRegularExpression &re);

// The pattern text that matches `text` literally (RegExp escaping of the syntax characters).
QString escape(QStringView text);

} // namespace vesko::ecma

Q_DECLARE_OPERATORS_FOR_FLAGS(vesko::ecma::Flags)
