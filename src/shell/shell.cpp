/*
 * Keeps what the whole interface depends on: the design width, the navigator and a counter of
 * reloads. The stored size setting picks a design width, and canvasFor() gives the window's shape
 * at that width. The store and the translator may be absent, so both are tested before use.
 */
#include "shell/shell.h"

#include <algorithm>

#include "core/assets.h"
#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "shell/i18n_qml.h"
#include "shell/shell_log.h"
#include "state/qml_objects.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace vesko {

Q_LOGGING_CATEGORY(lcShell, "vesko.shell", QtWarningMsg)

Shell::Shell(Deps deps, QObject *parent) : QObject(parent), m_deps(deps)
{
    refreshSize();
}

Shell::~Shell() = default;

Shell *Shell::create(QQmlEngine *engine, QJSEngine *)
{
    return qml::provided<Shell>(engine);
}

int Shell::designWidthFor(qint64 size)
{
    static constexpr int widths[] = {1280, 1120, 980};
    // Out-of-range settings are clamped: 7 counts as 2 and gives 980.
    return widths[std::clamp<qint64>(size, 0, 2)];
}

QSizeF Shell::canvasFor(const QSizeF &window, int designWidth)
{
    if (window.width() <= 0 || window.height() <= 0)
        return window;
    // Keeps the window's proportions: 1920 x 1080 at a design width of 1120 gives 1120 x 630.
    return {qreal(designWidth), window.height() * designWidth / window.width()};
}

void Shell::setNavigator(Navigator *navigator)
{
    if (m_navigator == navigator)
        return;
    m_navigator = navigator;
    emit navigatorChanged();
}

QSizeF Shell::canvas(qreal windowWidth, qreal windowHeight) const
{
    return canvasFor(QSizeF(windowWidth, windowHeight), m_designWidth);
}

void Shell::refreshSize()
{
    const int w = designWidthFor(m_deps.store ? m_deps.store->getInt(keys::size) : 1);
    if (w != m_designWidth) {
        m_designWidth = w;
        emit designWidthChanged();
    }
}

void Shell::reload()
{
    // The language must be installed before notifyChanged(), whose bindings read it at once; the
    // generation comes last, so its listeners find language and size already renewed.
    if (m_deps.store)
        applyLang(m_deps.store->getText(keys::lang));
    if (m_deps.i18n)
        m_deps.i18n->notifyChanged();
    refreshSize();
    ++m_generation;
    emit generationChanged();
}

void Shell::openTickerList() const
{
    if (m_tickerList)
        m_tickerList();
}

void applyLang(const QString &code)
{
    std::optional<QString> dictionary;
    if (code != u"ru")
        dictionary = assets::readText(u"assets/i18n/"_s + code + u".json"_s);
    i18n::setupLang(code, dictionary);
}

} // namespace vesko
