/*
 * Supplies the music and video folder lists. A list stored in the settings is returned as it
 * stands; only when it is empty are defaults built from the storage roots and the known folder
 * names, keeping the named folders that exist.
 */
#include "state/app_state.h"

#include <QFileInfo>

#include "core/local_media.h"
#include "core/settings_keys.h"
#include "core/store.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// The named folders that exist under each root, then every root but the first as a folder of
// its own.
QStringList defaultDirs(const QStringList &roots, const QStringList &names)
{
    QStringList out;
    for (const QString &root : roots) {
        for (const QString &name : names) {
            const QString dir = root + u'/' + name;
            if (QFileInfo(dir).isDir())
                out << dir;
        }
    }
    // storageRoots gives a single root, so for both callers mid(1) is empty and adds nothing.
    out += roots.mid(1);
    return out;
}

} // namespace

QStringList AppState::storageRoots() const
{
    // HOME wins when both are set, and a variable that is set but empty still counts.
    for (const char *var : {"HOME", "USERPROFILE"}) {
        if (qEnvironmentVariableIsSet(var))
            return {qEnvironmentVariable(var)};
    }
    return {u"."_s};
}

QStringList AppState::musicDirs() const
{
    const QStringList chosen = m_store->list(keys::muDirs);
    if (!chosen.isEmpty())
        return chosen;
    return defaultDirs(storageRoots(), local_media::musicFolderNames());
}

QStringList AppState::videoDirs() const
{
    const QStringList chosen = m_store->list(keys::mvDirs);
    if (!chosen.isEmpty())
        return chosen;
    return defaultDirs(storageRoots(), local_media::videoFolderNames());
}

} // namespace vesko
