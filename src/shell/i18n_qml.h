#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "vesko/app_export.h"

class QQmlEngine;
class QJSEngine;

namespace vesko {

// The translator as QML sees it. A binding that shows translated text also reads `lang`, so it
// is evaluated again when the shell installs another language and calls notifyChanged().
class VESKO_APP_EXPORT I18nQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(I18n)
    QML_SINGLETON
    Q_PROPERTY(QString lang READ lang NOTIFY langChanged)
public:
    // No default constructor: QML would make its own instance instead of calling create().
    explicit I18nQml(QObject *parent) : QObject(parent) {}
    // QML takes the translator that the composition root handed to its engine.
    static I18nQml *create(QQmlEngine *engine, QJSEngine *);

    // Tells every binding that the installed language changed.
    void notifyChanged() { emit langChanged(); }

    QString lang() const;
    Q_INVOKABLE QString tr(const QString &text) const;
    Q_INVOKABLE QString trf(const QString &format, const QVariantList &args) const;

signals:
    void langChanged();
};

} // namespace vesko
