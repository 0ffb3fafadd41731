#pragma once

#include <QRegularExpression>
#include <QString>

namespace vesko::ecma {

// replaceAll for a pattern that never matches empty text. Qt's own iteration checks the
// subject's encoding once, where matching from each position anew checks it once per match, which
// turns a long page full of matches into quadratic work.
inline QString replaceEvery(const QString &subject, const QRegularExpression &re, const QString &with)
{
    QRegularExpressionMatchIterator it = re.globalMatch(subject);
    if (!it.hasNext())
        return subject;
    QString out;
    out.reserve(subject.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(subject).sliced(last, m.capturedStart() - last);
        out += with;
        last = m.capturedEnd();
    }
    out += QStringView(subject).sliced(last);
    return out;
}

} // namespace vesko::ecma
