/*
 * Gives the views small stateless helpers that turn keys, times, alert levels and picture sources
 * into what they show or load. The prefix of a picture source alone decides between the assets, a
 * local file and a network address.
 */
#include "shell/common.h"

#include <QQmlEngine>

#include "core/assets.h"
#include "platform/window_manager.h"

using namespace Qt::StringLiterals;

namespace vesko {

// Parented to the engine, so each engine has its own instance and deletes it.
Common *Common::create(QQmlEngine *engine, QJSEngine *)
{
    return new Common(engine);
}

bool Common::isOk(int qtKey)
{
    return qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter || qtKey == Qt::Key_Space || qtKey == Qt::Key_Select;
}

QString Common::hhmm(const QDateTime &time)
{
    // A UTC time of 04:05 shows as "07:05" where local time is UTC+3.
    return time.toLocalTime().toString(u"HH:mm"_s);
}

QString Common::hhmmTs(qint64 secondsSinceEpoch)
{
    return hhmm(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch));
}

QString Common::levelTitle(const QString &level)
{
    if (level == u"red")
        return u"🔴 ТРЕВОГА: РАКЕТЫ / КАБ"_s;
    if (level == u"yellow")
        return u"🟡 ТРЕВОГА: БПЛА"_s;
    if (level == u"clear")
        return u"🟢 ОТБОЙ"_s;
    return {};
}

QUrl Common::pictureUrl(const QString &source)
{
    if (source.isEmpty())
        return {};
    if (source.startsWith(u"asset:"))
        return QUrl::fromLocalFile(vesko::assets::path(u"assets/"_s + source.mid(6)));
    if (source.startsWith(u'/'))
        return QUrl::fromLocalFile(source);
    const QUrl url(source);
    return url.isValid() ? url : QUrl();
}

bool Common::isNetworkPicture(const QString &source)
{
    // Must test the same prefixes as pictureUrl(), or the two disagree about a source.
    return !source.isEmpty() && !source.startsWith(u"asset:") && !source.startsWith(u'/');
}

void Common::setFullScreen(bool on)
{
    platform::setFullScreen(on);
}

} // namespace vesko
