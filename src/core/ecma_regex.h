#pragma once

#include <QFlags>
#include <QRegularExpression>
#include <QString>

// Every pattern of the program is written in ECMAScript syntax. This helper translates such a
// pattern into PCRE2 (QRegularExpression) keeping the ECMAScript meaning where the two differ,
// so that a pattern behaves as it would in a JavaScript RegExp with the same flags.
//
// Compile once and keep the result (function-local static):
//     static const QRegularExpression re = ecma::compile(u"^(\\d+)(\\s+)(\\S+)$");
namespace ecma {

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

} // namespace ecma

Q_DECLARE_OPERATORS_FOR_FLAGS(ecma::Flags)
