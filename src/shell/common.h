#pragma once

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "vesko/app_export.h"

class QQmlEngine;
class QJSEngine;

namespace vesko {

// Helpers every screen shares: key tests, time texts, alert titles, picture sources, full screen.
class VESKO_APP_EXPORT Common : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isDesktop READ isDesktop CONSTANT)
public:
    using QObject::QObject;
    static Common *create(QQmlEngine *, QJSEngine *);

    // The OK keys: Enter, numeric-pad Enter, Space and Select (remotes and game pads send Select).
    Q_INVOKABLE static bool isOk(int qtKey);
    // "07:05": hour and minute of a local time, two digits each.
    Q_INVOKABLE static QString hhmm(const QDateTime &time);
    Q_INVOKABLE static QString hhmmTs(qint64 secondsSinceEpoch);
    // Banner title of an alert level; "" for levels without one.
    Q_INVOKABLE static QString levelTitle(const QString &level);
    // Where a picture source loads from: "asset:…" inside the assets, "/…" a file, anything else
    // a network address; empty when there is nothing to load (the fallback glyph shows).
    Q_INVOKABLE static QUrl pictureUrl(const QString &source);
    Q_INVOKABLE static bool isNetworkPicture(const QString &source);
    // Enters or leaves full screen; every failure is swallowed.
    Q_INVOKABLE static void setFullScreen(bool on);

    bool isDesktop() const { return true; }
};

} // namespace vesko
