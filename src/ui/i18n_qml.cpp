/*
 * Passes QML's translation calls on to i18n through one object, whose langChanged signal makes
 * bindings that read lang evaluate again.
 */
#include "ui/i18n_qml.h"

#include <QQmlEngine>

#include "core/i18n.h"

I18nQml *I18nQml::instance()
{
    static I18nQml *object = new I18nQml;
    return object;
}

I18nQml *I18nQml::create(QQmlEngine *, QJSEngine *)
{
    I18nQml *object = instance();
    // An engine would otherwise own the singleton and delete it, though other engines share it.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

void I18nQml::notifyChanged()
{
    emit instance()->langChanged();
}

QString I18nQml::lang() const { return i18n::currentLang(); }

QString I18nQml::tr(const QString &text) const { return i18n::tr(text); }

QString I18nQml::trf(const QString &format, const QVariantList &args) const { return i18n::trf(format, args); }
