/*
 * Resolves asset names to files under one root folder and reads them as text, with a folder set
 * through setRoot taking the place of the default.
 */
#include "core/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace vesko::assets {

namespace {
QString &override_()
{
    static QString folder;
    return folder;
}
} // namespace

QString root()
{
    if (!override_().isEmpty())
        return override_();
    return QCoreApplication::applicationDirPath() + u"/data"_s;
}

void setRoot(const QString &folder)
{
    override_() = QDir::cleanPath(folder);
}

QString path(const QString &name)
{
    // The names "assets/a.txt" and "a.txt" give the same path.
    if (name.startsWith(QLatin1String("assets/")))
        return root() + QLatin1Char('/') + name;
    return root() + u"/assets/"_s + name;
}

std::optional<QString> readText(const QString &name)
{
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

} // namespace vesko::assets
