/*
 * Keeps one Shell reachable from C++ and QML and turns stored settings into interface state.
 * reload() installs the language first, then re-reads the text size, and only then raises the
 * generation, so whatever rebuilds on generationChanged already sees the new language and width.
 */
#include "ui/shell.h"

#include <QQmlEngine>

#include <algorithm>

#include "core/assets.h"
#include "core/i18n.h"
#include "core/store.h"
#include "ui/i18n_qml.h"

namespace {
Shell *g_shell = nullptr;
}

Shell::Shell(vesko::Store *store, QObject *parent) : QObject(parent), m_store(store)
{
    g_shell = this;
    refreshSize();
}

Shell::~Shell()
{
    // A later Shell may have taken over the pointer; it must then stay.
    if (g_shell == this)
        g_shell = nullptr;
}

Shell *Shell::instance() { return g_shell; }

Shell *Shell::create(QQmlEngine *, QJSEngine *)
{
    // Without this mark the QML engine could delete an object that C++ owns.
    QQmlEngine::setObjectOwnership(g_shell, QQmlEngine::CppOwnership);
    return g_shell;
}

int Shell::designWidthFor(qint64 size)
{
    static constexpr int widths[] = {1280, 1120, 980};
    return widths[std::clamp<qint64>(size, 0, 2)];
}

QSizeF Shell::canvasFor(const QSizeF &window, int designWidth)
{
    if (window.width() <= 0 || window.height() <= 0)
        return window;
    // Height follows the width ratio: a 1920x1080 window at design width 1280 gives 1280x720.
    return {qreal(designWidth), window.height() * designWidth / window.width()};
}

int Shell::designWidth() const { return m_designWidth; }

QSizeF Shell::canvas(qreal windowWidth, qreal windowHeight) const
{
    return canvasFor(QSizeF(windowWidth, windowHeight), m_designWidth);
}

void Shell::refreshSize()
{
    // Without a store, size 1 gives 1120, which equals the field's initial value.
    const int w = designWidthFor(m_store ? m_store->getInt(QStringLiteral("size")) : 1);
    if (w != m_designWidth) {
        m_designWidth = w;
        emit designWidthChanged();
    }
}

void Shell::reload()
{
    if (m_store)
        vesko::applyLang(m_store->getText(QStringLiteral("lang")));
    refreshSize();
    ++m_generation;
    emit generationChanged();
}

namespace vesko {

void applyLang(const QString &code)
{
    std::optional<QString> dictionary;
    if (code != u"ru")
        dictionary = assets::readText(QStringLiteral("assets/i18n/") + code + QStringLiteral(".json"));
    i18n::setupLang(code, dictionary);
    I18nQml::notifyChanged();
}

} // namespace vesko
