/*
 * Picks the interface language, "uk", "ru" or "en", by cutting the system's locale names down to
 * their language part and taking the first supported one.
 */
#include "platform/locales.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace vesko::platform {

QStringList preferredLocales()
{
    return QLocale::system().uiLanguages();
}

QString primaryLocale()
{
    return QLocale::system().name();
}

} // namespace vesko::platform

namespace vesko {

namespace {
// "ru_RU.UTF-8" stops at index 2 and gives "ru"; an empty name gives "".
QString languageOf(const QString &locale)
{
    qsizetype end = 0;
    while (end < locale.size() && locale.at(end) != u'-' && locale.at(end) != u'_' && locale.at(end) != u'.'
           && locale.at(end) != u'@')
        ++end;
    return locale.left(end).toLower();
}
} // namespace

QString systemLang(const QStringList &preferred, const QString &primary)
{
    for (const QString &locale : preferred) {
        const QString code = languageOf(locale);
        if (code == u"uk" || code == u"ru" || code == u"en")
            return code;
    }
    // English needs no test here because it is also the fallback: with only "de-DE" preferred, a
    // primary "uk_UA" gives "uk" and "de_DE" gives "en".
    const QString code = languageOf(primary);
    if (code == u"uk" || code == u"ru")
        return code;
    return u"en"_s;
}

QString systemLang()
{
    return systemLang(platform::preferredLocales(), platform::primaryLocale());
}

} // namespace vesko
