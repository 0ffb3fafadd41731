/*
 * Keeps the ticker's rich text in step with the state's entries and moves it along. The setters
 * and the state's change signal both end in refresh, which updates the news switch, composes the
 * line and announces it. Movement runs apart from that: advance changes only the offset, so a
 * frame never lays the text out again. The hook that opens the news list is shared by the whole
 * process.
 */
#include "news/news_ticker_line.h"

#include "core/settings_keys.h"
#include "core/store.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

NewsTickerLine::ListHook &listHook()
{
    // Built on first use, so setting the hook doesn't depend on the order in which statics are
    // initialised.
    static NewsTickerLine::ListHook hook;
    return hook;
}

} // namespace

void NewsTickerLine::setListHook(ListHook hook)
{
    listHook() = std::move(hook);
}

bool NewsTickerLine::openList(QObject *context)
{
    const ListHook &hook = listHook();
    // Also false without a state; m_state turns null by itself when the state is destroyed.
    if (!hook || !m_state)
        return false;
    hook(context, m_state);
    return true;
}

NewsTickerLine::NewsTickerLine(QObject *parent) : QObject(parent)
{
    refresh(true);
}

void NewsTickerLine::setState(AppState *state)
{
    if (m_state == state)
        return;
    // Without this the previous state's announcements would go on triggering refresh.
    disconnect(m_watch);
    m_state = state;
    if (state)
        m_watch = connect(state, &AppState::changed, this, [this] { refresh(false); });
    // Runs for a null state too, which empties the line and turns newsOn off.
    refresh(true);
    emit stateChanged();
}

void NewsTickerLine::setTextColor(const QColor &c)
{
    // The colours are written into the composed text, so a new one needs a forced refresh even
    // though the entries are the same.
    m_textColor = c;
    refresh(true);
}

void NewsTickerLine::setAccentColor(const QColor &c)
{
    m_accentColor = c;
    refresh(true);
}

void NewsTickerLine::setSeparatorColor(const QColor &c)
{
    m_separatorColor = c;
    refresh(true);
}

void NewsTickerLine::refresh(bool force)
{
    // Handled before the early return below, so switching the news on or off is announced even
    // when the entries stay equal.
    const bool on = m_state && m_state->store().getBool(keys::newsOn);
    if (on != m_newsOn) {
        m_newsOn = on;
        emit newsOnChanged();
    }
    QList<TickerEntry> entries = m_state ? m_state->tickerItems() : QList<TickerEntry>{};
    // Most announcements of the state (a playlist update's progress, say) leave the line as it
    // was; only a different line is laid out again.
    if (!force && entries == m_entries)
        return;
    m_entries = std::move(entries);
    m_text = compose(m_entries, m_textColor, m_accentColor, m_separatorColor);
    emit textChanged();
}

void NewsTickerLine::advance(qreal elapsed, qreal lineWidth, qreal stripWidth)
{
    m_motion.advance(elapsed, lineWidth, stripWidth);
    emit offsetChanged();
}

QString NewsTickerLine::compose(const QList<TickerEntry> &entries, const QColor &text, const QColor &accent,
                                const QColor &separator)
{
    // Rich text folds runs of blanks; the line's own spacing is kept with no-break spaces.
    const auto keepSpaces = [](QString s) { return s.replace(u"  "_s, u"&nbsp;&nbsp;"_s); };
    // Escaping comes before keepSpaces at the call below; the other way round the ampersand of
    // each &nbsp; would be escaped and shown as text.
    if (entries.isEmpty())
        return {}; // the element shows its waiting message
    const QString gap = QString(u"&nbsp;"_s).repeated(6);
    const QString sep = u"<span style=\"color:%1\">%2•%2</span>"_s.arg(separator.name(), gap);
    QStringList parts;
    for (const TickerEntry &e : entries) {
        const QColor colour = e.ad ? accent : text;
        const int weight = e.ad || !e.link.isEmpty() ? 700 : 500;
        // The entry's text goes in with the last arg, so a "%1" inside it is not taken for a
        // placeholder.
        parts << u"<span style=\"color:%1;font-weight:%2\">%3</span>"_s.arg(colour.name())
                     .arg(weight)
                     .arg(keepSpaces(e.text.toHtmlEscaped()));
    }
    return u"<span style=\"white-space:pre\">"_s + parts.join(sep) + u"</span>"_s;
}

} // namespace vesko
