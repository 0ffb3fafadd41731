#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The translator as QML sees it. A binding that shows translated text also reads `lang`, so it
// is evaluated again when the shell installs another language and calls notifyChanged().
class I18nQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(I18n)
    QML_SINGLETON
    Q_PROPERTY(QString lang READ lang NOTIFY langChanged)
public:
    // One object for the whole process, owned by C++, whatever engines ask for it.
    static I18nQml *instance();
    static I18nQml *create(QQmlEngine *, QJSEngine *);
    static void notifyChanged();

    QString lang() const;
    Q_INVOKABLE QString tr(const QString &text) const;
    Q_INVOKABLE QString trf(const QString &format, const QVariantList &args) const;

signals:
    void langChanged();

private:
    // Not default-constructible from outside, so that QML takes the instance from create().
    I18nQml() = default;
};
