/*
 * Lets QML read the current language and translate texts by forwarding to the i18n functions;
 * these methods store no language or text themselves.
 */
#include "shell/i18n_qml.h"

#include "core/i18n.h"
#include "state/qml_objects.h"

#include <QQmlEngine>

namespace vesko {

I18nQml *I18nQml::create(QQmlEngine *engine, QJSEngine *)
{
    return qml::provided<I18nQml>(engine);
}

QString I18nQml::lang() const
{
    return i18n::currentLang();
}

QString I18nQml::tr(const QString &text) const
{
    return i18n::tr(text);
}

QString I18nQml::trf(const QString &format, const QVariantList &args) const
{
    return i18n::trf(format, args);
}

} // namespace vesko
