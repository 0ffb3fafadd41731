#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "shell/navigator.h"
#include "vesko/app_export.h"

class QQmlEngine;
class QJSEngine;

namespace vesko {

class Store;
class I18nQml;

// What every screen shares: the design width chosen by the text size, the generation counter
// whose change rebuilds the whole interface, the reload hook, the root navigator (through which
// code without a screen reaches the pages and dialogs) and the ticker-list hook.
class VESKO_APP_EXPORT Shell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int designWidth READ designWidth NOTIFY designWidthChanged)
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
    Q_PROPERTY(bool isDesktop READ isDesktop CONSTANT)
    // The navigator of the live interface; the root screen sets it, a rebuild replaces it.
    Q_PROPERTY(vesko::Navigator *navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
public:
    struct Deps {
        Store *store = nullptr;  // the text size and the language; none in tests of the layout
        I18nQml *i18n = nullptr; // told when the reload installed another language
    };
    explicit Shell(Deps deps, QObject *parent = nullptr);
    ~Shell() override;

    // QML takes the shell that the composition root handed to its engine.
    static Shell *create(QQmlEngine *engine, QJSEngine *);

    // Design width for a "size" setting (clamped to 0..2): 1280, 1120 or 980.
    static int designWidthFor(qint64 size);
    // The logical canvas the interface is laid out on inside a window of `window` size; the
    // window's own size when it has no area (minimised), so nothing divides by zero.
    static QSizeF canvasFor(const QSizeF &window, int designWidth);

    int designWidth() const { return m_designWidth; }
    int generation() const { return m_generation; }
    bool isDesktop() const { return true; }
    Navigator *navigator() const { return m_navigator; }
    void setNavigator(Navigator *navigator);

    Q_INVOKABLE QSizeF canvas(qreal windowWidth, qreal windowHeight) const;
    // The interface reload hook: re-installs the language from the settings and rebuilds the tree.
    Q_INVOKABLE void reload();
    // Re-reads the text size (the settings page calls reload() after changing it).
    Q_INVOKABLE void refreshSize();

    // Opens the news list; the home screen installs it, the ticker calls it.
    void setTickerListHook(std::function<void()> hook) { m_tickerList = std::move(hook); }
    Q_INVOKABLE void openTickerList() const;

signals:
    void designWidthChanged();
    void generationChanged();
    void navigatorChanged();

private:
    Deps m_deps;
    QPointer<Navigator> m_navigator;
    std::function<void()> m_tickerList;
    int m_generation = 0;
    int m_designWidth = 1120;
};

// Loads the dictionary of a language from the assets and installs it.
VESKO_APP_EXPORT void applyLang(const QString &code);

} // namespace vesko
