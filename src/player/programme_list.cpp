/*
 * Turns one channel's guide into rows for a dialog and keeps them current. ProgrammeList looks up
 * the channel by name in the state, lets programmeRows() pick the part worth showing, and
 * publishes either rows or a text that explains their absence. Both are replaced together in
 * rebuild(), which runs once the object is complete and again after a change of guide, state or
 * channel.
 */
#include "player/programme_list.h"

#include <QVariantMap>

#include "core/i18n.h"
#include "shell/common.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

constexpr qsizetype kMaxRows = 20;

} // namespace

QList<ProgrammeRow> programmeRows(const QList<Prog> &programmes, qint64 now)
{
    // Stays 0 when the loop finds nothing that is still to end.
    qsizetype first = 0;
    for (qsizetype i = 0; i < programmes.size(); ++i) {
        // With now = 100 and stop times 50, 0 and 150, the third programme becomes the first row.
        if (programmes[i].stop != 0 && programmes[i].stop > now) {
            first = i;
            break;
        }
    }
    QList<ProgrammeRow> rows;
    for (qsizetype i = first; i < programmes.size() && rows.size() < kMaxRows; ++i) {
        const Prog &p = programmes[i];
        // A stop time of 0 makes this false for a present-day clock, so such a programme is listed
        // but not marked as on air.
        rows.append({p, p.start <= now && now < p.stop});
    }
    return rows;
}

ProgrammeList::ProgrammeList(QObject *parent) : QObject(parent)
{
    // QML sets properties one by one; until componentComplete() the setters just store them and no
    // rows are built.
    m_complete = false;
}

ProgrammeList::ProgrammeList(AppState *state, const QString &channelName, QObject *parent)
    : QObject(parent), m_state(state), m_channelName(channelName)
{
    componentComplete();
}

void ProgrammeList::componentComplete()
{
    m_complete = true;
    // setState() calls this method again, and the unique connection keeps one guide change from
    // causing two rebuilds.
    if (m_state)
        connect(m_state, &AppState::epgChanged, this, &ProgrammeList::rebuild, Qt::UniqueConnection);
    rebuild();
}

void ProgrammeList::setState(AppState *state)
{
    if (m_state == state)
        return;
    // Drops the old state's signals, or its guide changes would still rebuild these rows.
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    emit wiringChanged();
    if (m_complete)
        componentComplete();
}

void ProgrammeList::setChannelName(const QString &name)
{
    if (m_channelName == name)
        return;
    m_channelName = name;
    emit wiringChanged();
    if (m_complete)
        rebuild();
}

void ProgrammeList::rebuild()
{
    m_rows.clear();
    m_emptyText.clear();
    Channel channel;
    channel.name = m_channelName;
    const QList<Prog> programmes = m_state ? m_state->epgFor(channel).value_or(QList<Prog>{}) : QList<Prog>{};
    if (programmes.isEmpty()) {
        m_emptyText = m_state && m_state->epgLoading() ? i18n::tr(u"Программа загружается…"_s)
                                                       : i18n::tr(u"Для этого канала программы нет"_s);
    } else {
        for (const ProgrammeRow &row : programmeRows(programmes, m_state->nowSecs())) {
            m_rows.append(QVariantMap{{u"time"_s, Common::hhmmTs(row.prog.start)},
                                      {u"title"_s, row.prog.title},
                                      {u"desc"_s, row.prog.desc},
                                      {u"onAir"_s, row.onAir}});
        }
    }
    emit rowsChanged();
}

} // namespace vesko
