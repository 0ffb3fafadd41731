#pragma once

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vesko {
class Store;
}

// What every screen shares: the design width chosen by the text size, the generation counter
// whose change rebuilds the whole interface, and the reload hook.
class Shell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int designWidth READ designWidth NOTIFY designWidthChanged)
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
    Q_PROPERTY(bool isDesktop READ isDesktop CONSTANT)
public:
    explicit Shell(vesko::Store *store, QObject *parent = nullptr);
    ~Shell() override;

    static Shell *instance();
    static Shell *create(QQmlEngine *, QJSEngine *);

    // Design width for a "size" setting (clamped to 0..2): 1280, 1120 or 980.
    static int designWidthFor(qint64 size);
    // The logical canvas the interface is laid out on inside a window of `window` size; the
    // window's own size when it has no area (minimised), so nothing divides by zero.
    static QSizeF canvasFor(const QSizeF &window, int designWidth);

    int designWidth() const;
    int generation() const { return m_generation; }
    bool isDesktop() const { return true; }

    Q_INVOKABLE QSizeF canvas(qreal windowWidth, qreal windowHeight) const;
    // The interface reload hook: re-installs the language from the settings and rebuilds the tree.
    Q_INVOKABLE void reload();
    // Re-reads the text size (the settings page calls reload() after changing it).
    Q_INVOKABLE void refreshSize();

signals:
    void designWidthChanged();
    void generationChanged();

private:
    vesko::Store *m_store;
    int m_generation = 0;
    int m_designWidth = 1120;
};

namespace vesko {
// Loads the dictionary of a language from the assets and installs it.
void applyLang(const QString &code);
} // namespace vesko
