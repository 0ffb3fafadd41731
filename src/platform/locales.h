#pragma once

#include <QString>
#include <QStringList>

namespace vesko::platform {

// The operating system's preferred interface languages, most preferred first, as locale names
// ("uk-UA", "en_US", …), and the primary locale's name.
QStringList preferredLocales();
QString primaryLocale();

} // namespace vesko::platform

namespace vesko {

// "uk", "ru" or "en" from the preferred locales; the primary locale decides when none of them
// names one of the three.
QString systemLang(const QStringList &preferred, const QString &primary);
QString systemLang();

} // namespace vesko
