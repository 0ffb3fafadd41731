#pragma once

#include <QQuickItem>
#include <QString>

namespace testutil {

// The first item of that object name in the visual tree below `root` (children of items, which
// is where QML puts delegates and loaded pages, unlike QObject::findChild on some of them).
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace testutil
