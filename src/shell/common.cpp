#include "shell/common.h"

#include <QQmlEngine>

#include "core/assets.h"
#include "platform/window_manager.h"

namespace vesko {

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
    return time.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString Common::hhmmTs(qint64 secondsSinceEpoch)
{
    return hhmm(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch));
}

QString Common::levelTitle(const QString &level)
{
    if (level == u"red")
        return QStringLiteral("🔴 ТРЕВОГА: РАКЕТЫ / КАБ");
    if (level == u"yellow")
        return QStringLiteral("🟡 ТРЕВОГА: БПЛА");
    if (level == u"clear")
        return QStringLiteral("🟢 ОТБОЙ");
    return {};
}

QUrl Common::pictureUrl(const QString &source)
{
    if (source.isEmpty())
        return {};
    if (source.startsWith(u"asset:"))
        return QUrl::fromLocalFile(vesko::assets::path(QStringLiteral("assets/") + source.mid(6)));
    if (source.startsWith(u'/'))
        return QUrl::fromLocalFile(source);
    const QUrl url(source);
    return url.isValid() ? url : QUrl();
}

bool Common::isNetworkPicture(const QString &source)
{
    return !source.isEmpty() && !source.startsWith(u"asset:") && !source.startsWith(u'/');
}

void Common::setFullScreen(bool on) { platform::setFullScreen(on); }

} // namespace vesko
