/*
 * Registers the QML module's types and gives an importing engine its "musiccover" image provider.
 */
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include "music/cover_provider.h"

extern void qml_register_types_Vesko_Music();
Q_GHS_KEEP_REFERENCE(qml_register_types_Vesko_Music)

// The module's types, and the song covers for every engine that imports it.
class Vesko_MusicPlugin : public QQmlEngineExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    explicit Vesko_MusicPlugin(QObject *parent = nullptr) : QQmlEngineExtensionPlugin(parent)
    {
        // The volatile read of the address keeps a reference to the registration function, so that
        // a linker doesn't drop it as unused.
        volatile auto registration = &qml_register_types_Vesko_Music;
        Q_UNUSED(registration)
    }

    void initializeEngine(QQmlEngine *engine, const char *) override
    {
        // The engine owns its provider, and adding a second under the same id would replace the
        // first.
        if (!engine->imageProvider(QStringLiteral("musiccover")))
            engine->addImageProvider(QStringLiteral("musiccover"), new vesko::CoverProvider);
    }
};

#include "music_plugin.moc"
