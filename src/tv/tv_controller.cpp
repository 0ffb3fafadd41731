#include "tv/tv_controller.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <algorithm>

#include "core/i18n.h"
#include "core/json.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "shell/navigator.h"
#include "tv/tv_log.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

const QString kFavorites = u"__fav__"_s;
const QString kPopular = u"Популярные"_s;

bool isSpecial(const QString &key)
{
    return key == kFavorites || key == u"__recent__" || key == u"__all__";
}

int rowIn(const QList<Channel> &list, const QString &name)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const Channel &ch) { return ch.name == name; });
    return it == list.cend() ? -1 : int(it - list.cbegin());
}

} // namespace

const QString &TvController::defaultPlayerPage()
{
    static const QString url = u"qrc:/qt/qml/Vesko/Player/qml/PlayerPage.qml"_s;
    return url;
}

TvController::TvController(QObject *parent)
    : QObject(parent), m_playerPage(defaultPlayerPage()), m_groups(new GroupListModel(nullptr, this)),
      m_channels(new ChannelListModel(nullptr, QString(), this))
{}

TvController::TvController(AppState *state, Shell *shell, QObject *parent) : TvController(parent)
{
    m_state = state;
    m_shell = shell;
    start();
}

TvController::~TvController() = default;

void TvController::setState(AppState *state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit wiringChanged();
}

void TvController::setShell(Shell *shell)
{
    if (m_shell == shell)
        return;
    m_shell = shell;
    emit wiringChanged();
}

void TvController::setPlayerPage(const QUrl &url)
{
    if (m_playerPage == url)
        return;
    m_playerPage = url;
    emit playerPageChanged();
}

void TvController::componentComplete()
{
    start();
}

void TvController::start()
{
    if (m_started || !m_state)
        return;
    m_started = true;
    m_groups->setState(m_state);
    connect(m_groups, &QAbstractItemModel::rowsInserted, this, &TvController::updateSelectedRow);
    connect(m_groups, &QAbstractItemModel::rowsRemoved, this, &TvController::updateSelectedRow);
    connect(m_groups, &QAbstractItemModel::modelReset, this, &TvController::updateSelectedRow);
    connect(m_channels, &ChannelListModel::countChanged, this, &TvController::contentChanged);
    // A list replaced under the grid (an update, a favourite toggled in the player) moves the
    // view's current index, which is not the person moving; afterwards the grid goes back to
    // the person's channel.
    connect(m_channels, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_entering = true; });
    connect(m_channels, &QAbstractItemModel::modelReset, this, [this] {
        if (m_selecting)
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_entering = false;
                emit entered(position(m_channels->groupKey()));
            },
            Qt::QueuedConnection);
    });
    connect(m_state, &AppState::channelsChanged, this, &TvController::contentChanged);
    connect(m_state, &AppState::statusChanged, this, &TvController::panelChanged);
    connect(m_state, &AppState::testOnChanged, this, &TvController::panelChanged);
    // The first group is chosen once the cached list is in: before that no group has channels,
    // and a stored group would always fall back.
    connect(m_state, &AppState::readyChanged, this, &TvController::ensureSelected);
    // Bindings read these before the wiring was complete.
    emit contentChanged();
    emit panelChanged();
    ensureSelected();
}

void TvController::ensureSelected()
{
    if (!m_selected.isEmpty() || !m_state || !m_state->ready())
        return;
    m_selected = initial();
    m_selecting = true;
    m_channels->setGroupKey(m_selected);
    m_channels->setState(m_state);
    m_selecting = false;
    m_entering = false;
    updateSelectedRow();
    emit selectedChanged();
    emit contentChanged();
    emit entered(0);
}

void TvController::updateSelectedRow()
{
    const int row = m_selected.isEmpty() ? -1 : m_groups->rowOf(m_selected);
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    emit selectedRowChanged();
}

QString TvController::initial() const
{
    const QString last = m_state ? m_state->store().getText(keys::lastGroup) : QString();
    // Only the three special groups are always there; any other "__" name is a hand-edited
    // setting that no row would show.
    if (isSpecial(last))
        return last;
    if (m_state && !last.isEmpty()) {
        const QList<Channel> &all = m_state->channels();
        if (std::any_of(all.cbegin(), all.cend(), [&](const Channel &ch) { return ch.group == last; }))
            return last;
    }
    return kPopular;
}

int TvController::count(const QString &key) const
{
    if (!m_state)
        return 0;
    if (key == u"__all__")
        return m_state->channelCount();
    if (key.startsWith(u"__"))
        return int(m_state->group(key).size());
    const QList<Channel> &all = m_state->channels();
    return int(std::count_if(all.cbegin(), all.cend(), [&](const Channel &ch) { return ch.group == key; }));
}

void TvController::select(const QString &key)
{
    if (key.isEmpty() || key == m_selected || !m_state)
        return;
    m_selected = key;
    m_state->store().set(keys::lastGroup, toStd(key));
    m_selecting = true;
    m_channels->setGroupKey(key);
    if (!m_channels->state())
        m_channels->setState(m_state);
    m_selecting = false;
    m_entering = false;
    const int at = position(key);
    updateSelectedRow();
    emit selectedChanged();
    emit contentChanged();
    emit entered(at);
}

void TvController::remember(int index)
{
    if (m_entering || m_selected.isEmpty() || index < 0 || index >= m_channels->count())
        return;
    m_positions.insert(m_selected, Position{index, m_channels->channelAt(index).name});
}

int TvController::position(const QString &key) const
{
    const auto it = m_positions.constFind(key);
    if (it == m_positions.cend())
        return 0;
    // Only the shown group's rows are at hand; for another group the row is the best guess.
    if (key != m_channels->groupKey())
        return it->row;
    const int count = m_channels->count();
    if (count == 0)
        return 0;
    // Mostly the channel is still where it was, and the name index of 20,000 rows need not be built.
    if (it->row < count && m_channels->channelAt(it->row).name == it->name)
        return it->row;
    const int byName = m_channels->rowOf(it->name);
    return byName >= 0 ? byName : std::clamp(it->row, 0, count - 1);
}

TvController::Content TvController::content() const
{
    if (m_channels->count() > 0)
        return Content::Grid;
    // With no channels at all the panel shows whichever group is selected: the favourites hint
    // would hide the only buttons that bring channels.
    if (!m_state || m_state->channelCount() == 0)
        return Content::NoChannels;
    return Content::Empty;
}

QString TvController::emptyText() const
{
    if (m_selected == kFavorites)
        return i18n::tr(u"Здесь будут любимые каналы.\nВо время просмотра нажмите ОК → ❤"_s);
    return i18n::tr(u"Каналов нет"_s);
}

QString TvController::panelText() const
{
    if (m_state && m_state->updating())
        return m_state->status();
    return i18n::tr(u"Каналов нет.\nВключите тестовый плейлист или добавьте свой в Настройках."_s);
}

TvController::PanelAction TvController::panelAction() const
{
    if (!m_state || m_state->updating())
        return PanelAction::None;
    return m_state->testOn() ? PanelAction::UpdateNow : PanelAction::EnableTest;
}

void TvController::enableTest()
{
    if (m_state)
        m_state->setTest(true);
}

void TvController::updateNow()
{
    if (m_state)
        m_state->updateLists();
}

bool TvController::openChannel(const QString &groupKey, int index, GroupMemory memory)
{
    if (!m_state || index < 0)
        return false;
    if (memory == GroupMemory::Store)
        m_state->store().set(keys::lastGroup, toStd(groupKey));
    Navigator *nav = m_shell ? m_shell->navigator() : nullptr;
    QQmlEngine *engine = qmlEngine(this);
    if (!nav || !engine)
        return false;
    if (!m_playerComponent || m_playerComponent->url() != m_playerPage)
        m_playerComponent = new QQmlComponent(engine, m_playerPage, QQmlComponent::PreferSynchronous, this);
    if (!m_playerComponent->isReady()) {
        qCWarning(lcTv) << "no player page:" << m_playerComponent->errorString();
        return false;
    }
    return nav->push(m_playerComponent, {{u"groupKey"_s, groupKey}, {u"index"_s, index}}) != nullptr;
}

bool TvController::open(int index)
{
    if (m_selected.isEmpty() || index < 0 || index >= m_channels->count())
        return false;
    return openChannel(m_selected, index);
}

std::optional<TvController::Target> TvController::resumeTarget(const AppState &state, const QString &channel)
{
    const auto it = state.byName().constFind(channel);
    if (it == state.byName().cend())
        return std::nullopt;
    const QString last = state.store().getText(keys::lastGroup);
    if (!last.isEmpty()) {
        const int row = rowIn(state.group(last), channel);
        if (row >= 0)
            return Target{last, row};
    }
    const int row = rowIn(state.group(it->group), channel);
    // A channel is always in its own group; should that ever fail, nothing opens rather than a
    // player without a channel.
    if (row < 0)
        return std::nullopt;
    return Target{it->group, row};
}

bool TvController::resume(const QString &channel)
{
    if (!m_state)
        return false;
    const std::optional<Target> target = resumeTarget(*m_state, channel);
    // The group was not chosen by the person now, so "last_group" stays as it was.
    return target && openChannel(target->groupKey, target->index, GroupMemory::Keep);
}

} // namespace vesko
