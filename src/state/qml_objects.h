#pragma once

#include <QJSEngine>
#include <QObject>
#include <QPointer>
#include <QVariant>

// The composition root hands each QML engine the objects it owns, and a QML singleton's
// `create()` takes its object from the engine that asks. So no object is reachable through a
// process-wide global, and a test can run an engine with objects of its own.
namespace vesko::qml {

namespace detail {
inline QByteArray keyOf(const QMetaObject &meta)
{
    return QByteArrayLiteral("vesko.provided.") + meta.className();
}
} // namespace detail

// Makes `object` the engine's instance of its class; the engine never takes ownership of it.
template <typename T>
void provide(QJSEngine *engine, T *object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    engine->setProperty(detail::keyOf(T::staticMetaObject).constData(), QVariant::fromValue(QPointer<QObject>(object)));
}

// The engine's instance of T, or null when the root provided none (QML then reports the
// singleton as missing instead of making one of its own).
template <typename T>
T *provided(QJSEngine *engine)
{
    if (!engine)
        return nullptr;
    const QVariant v = engine->property(detail::keyOf(T::staticMetaObject).constData());
    return qobject_cast<T *>(v.value<QPointer<QObject>>().data());
}

} // namespace vesko::qml
