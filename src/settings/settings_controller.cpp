/*
 * Runs the settings page: presents stored settings as labels and selection flags, and carries out
 * what the user picks. choose() applies one option of a fixed table, run() dispatches the page's
 * other actions, and both return a future for the work they start. Dialogs, server discovery and
 * reloading go through m_deps, whose empty members are filled by start(), so start() has to run
 * before either of them. Edits of stored lists and texts follow one path: ask the user, check
 * m_state again, write the store, call refresh(), then start a download where the change needs
 * one.
 */
#include "settings/settings_controller.h"

#include <QRegularExpression>
#include <QQuickWindow>
#include <QUrl>

#include "core/async.h"
#include "core/ecma_regex.h"
#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "shell/spatial_focus.h"
#include "settings/intro_controller.h"
#include "settings/settings_log.h"

#ifndef VESKO_PRODUCT_VERSION
// Lets the file compile when the build does not define a version.
#define VESKO_PRODUCT_VERSION ""
#endif

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// Appended to texts that show data, so the translator leaves them as they are.
const QString kKeep = u"\u2060"_s;

// One button of a choice: the JSON value as it goes into the store and the text shown for it. The
// value's type matters, since true and 1 are different settings.
struct Option {
    Json value;
    QString label;
};

// The options for one store key. Their order is a contract with the page: choices() lists them in
// this order and choose() takes a position in it.
struct ChoiceGroup {
    QString key;
    QList<Option> options;
};

const QList<ChoiceGroup> &choiceGroups()
{
    // Built once and kept for the life of the program, so the pointers that groupOf() returns into
    // it stay valid.
    static const QList<ChoiceGroup> groups = {
        {keys::lang, {{"ru", u"Русский"_s + kKeep}, {"uk", u"Українська"_s + kKeep}, {"en", u"English"_s + kKeep}}},
        {keys::size, {{0, u"Обычный"_s}, {1, u"Крупный"_s}, {2, u"Очень крупный"_s}}},
        {keys::autoUpdateH, {{24, u"Каждый день"_s}, {168, u"Раз в неделю"_s}, {0, u"Никогда"_s}}},
        {keys::resumeTv, {{true, u"Последний канал"_s}, {false, u"Список каналов"_s}}},
        {keys::testOn, {{true, u"Вкл."_s}, {false, u"Выкл."_s}}},
        {keys::muAf, {{true, u"Вкл."_s}, {false, u"Выкл."_s}}},
        {keys::newsOn, {{true, u"Показывать"_s}, {false, u"Не показывать"_s}}},
        {keys::alarmOn, {{true, u"🚨 Да"_s}, {false, u"Нет"_s}}},
        {keys::alarmSound, {{true, u"🔔 Вкл."_s}, {false, u"🔕 Выкл."_s}}},
    };
    return groups;
}

// Returns null for a key that has no group, which choose() treats as nothing to do.
const ChoiceGroup *groupOf(const QString &key)
{
    for (const ChoiceGroup &g : choiceGroups())
        if (g.key == key)
            return &g;
    return nullptr;
}

// Numbers compare by value (a stored 24.0 is the option 24); anything else must be equal as JSON.
bool sameValue(const Json &a, const Json &b)
{
    if (a.is_number() && b.is_number())
        return a.get<double>() == b.get<double>();
    return a == b;
}

} // namespace

// One object shared by the whole process and returned by reference. The default discover reads it
// at the time of each search, so a change made here applies to the next one.
DiscoverOptions &SettingsController::discovery()
{
    static DiscoverOptions options;
    return options;
}

QString SettingsController::productVersion()
{
    return QString::fromUtf8(VESKO_PRODUCT_VERSION);
}

// Splits the input at commas, semicolons and white space, then reduces each piece to a bare
// channel name, keeping the order of first appearance. For example, "@city_news; abc, city_news"
// gives just city_news: the first piece loses its @, abc is shorter than four characters, and the
// last is a duplicate.
QStringList SettingsController::newsChannelNames(const QString &input)
{
    static const QRegularExpression separators = ecma::compile(u"[,\\s;]+");
    static const QRegularExpression linked = ecma::compile(u"(?:t\\.me/(?:s/)?|@)([A-Za-z0-9_]{4,})");
    static const QRegularExpression plain = ecma::compile(u"^[A-Za-z0-9_]{4,}$");
    QStringList names;
    for (const QString &raw : input.split(separators)) {
        const QString piece = raw.trimmed();
        QString name;
        // The link pattern may match anywhere in the piece, so it is tried first. The plain
        // pattern has to cover the whole piece, which drops links to other sites.
        if (const QRegularExpressionMatch m = linked.match(piece); m.hasMatch())
            name = m.captured(1);
        else if (plain.match(piece).hasMatch())
            name = piece;
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// Shortens a playlist address to its host for display. Text in which QUrl finds no host is shown
// whole, so an entry does not turn into a blank row.
QString SettingsController::hostLabel(const QString &entry)
{
    const QString host = QUrl(entry).host();
    return host.isEmpty() ? entry : host;
}

// An entry with the radio-browser prefix is a query and not an address: "radio-browser:jazz" is
// shown as "radio-browser jazz". Everything else is labelled like a playlist.
QString SettingsController::radioLabel(const QString &entry)
{
    static const QString prefix = u"radio-browser:"_s;
    if (entry.startsWith(prefix))
        return u"radio-browser "_s + entry.mid(prefix.size());
    return hostLabel(entry);
}

SettingsController::SettingsController(QObject *parent) : QObject(parent) {}

SettingsController::SettingsController(AppState *state, Deps deps, QObject *parent)
    : QObject(parent), m_state(state), m_deps(std::move(deps))
{
    // There is no componentComplete() call from QML on this path, so the constructor starts the
    // controller itself, after the given deps are in place.
    start();
}

SettingsController::~SettingsController() = default;

void SettingsController::setState(AppState *state)
{
    // Has to be set before componentComplete(), because start() connects to the state it finds
    // then.
    m_state = state;
    emit wiringChanged();
}

void SettingsController::setShell(Shell *shell)
{
    // The default reload looks at m_shell when it is called, so the shell may arrive after
    // start().
    m_shell = shell;
    emit wiringChanged();
}

void SettingsController::setDialogs(Dialogs *dialogs)
{
    // The default dialog functions look at m_dialogs when they are called, so it may arrive after
    // start().
    m_dialogs = dialogs;
    emit wiringChanged();
}

void SettingsController::componentComplete()
{
    start();
}

// Fills in the dependencies the caller left empty, then connects to the state and publishes the
// first values. Members that are already set are kept, which lets a caller replace a single one.
void SettingsController::start()
{
    // A second run would connect to the state again and refresh the page twice per change.
    if (m_started)
        return;
    m_started = true;
    // Without dialogs the answer is no, so nothing is removed or switched off unasked.
    if (!m_deps.confirm)
        m_deps.confirm = [this](const QString &q) { return m_dialogs ? m_dialogs->confirm(q) : async::ready(false); };
    // An empty optional is what the callers take for a cancelled dialog, so missing dialogs change
    // nothing.
    if (!m_deps.askText)
        m_deps.askText = [this](const QString &title, const Dialogs::AskOptions &o) {
            return m_dialogs ? m_dialogs->askText(title, o) : async::ready(std::optional<QString>());
        };
    if (!m_deps.toast)
        m_deps.toast = [this](const QString &message) {
            if (m_dialogs)
                m_dialogs->toast(message);
        };
    // Gives the position of the chosen server in the list passed in, or -1 for no choice.
    if (!m_deps.chooseServer)
        m_deps.chooseServer = [this](const QList<FoundServer> &servers) -> QFuture<int> {
            if (!m_dialogs)
                return async::ready(-1);
            QStringList labels;
            // Labels keep the order of the servers, because the dialog's answer is used as an
            // index into them.
            for (const FoundServer &s : servers)
                labels << s.name + u" — "_s + s.address + kKeep;
            return m_dialogs
                ->show(u"qrc:/qt/qml/Vesko/Settings/qml/ServerListDialog.qml"_s,
                       {{u"title"_s, u"Выберите сервер"_s}, {u"servers"_s, labels}})
                .then([](const QVariant &chosen) {
                    // A dialog closed without a choice can give an invalid value, which must not
                    // be read as row 0.
                    return chosen.canConvert<int>() && chosen.isValid() ? chosen.toInt() : -1;
                });
        };
    if (!m_deps.discover)
        m_deps.discover = [] { return discover(discovery()); };
    if (!m_deps.checkServer)
        m_deps.checkServer = [](const QString &address) { return checkServer(address); };
    if (!m_deps.reload)
        m_deps.reload = [this] {
            if (m_shell)
                m_shell->reload();
        };
    if (!m_deps.showTerms)
        m_deps.showTerms = [this] { showTerms(m_dialogs); };
    if (!m_deps.showUpdate)
        m_deps.showUpdate = [this]() -> QFuture<void> {
            if (!m_dialogs)
                return async::ready();
            // The empty continuation drops the dialog's result, as callers just wait for it to
            // close.
            return m_dialogs->show(u"qrc:/qt/qml/Vesko/Home/qml/UpdateDialog.qml"_s).then([](const QVariant &) {});
        };
    if (m_state)
        connect(m_state, &AppState::changed, this, &SettingsController::refresh);
    refresh();
}

// Rebuilds the labels of both source lists and tells the page to read its values again. It runs
// after each change of the state and after this class writes a setting.
void SettingsController::refresh()
{
    if (m_state) {
        QStringList sources, radio;
        for (const QString &entry : m_state->store().list(keys::sources))
            sources << hostLabel(entry) + kKeep;
        for (const QString &entry : m_state->store().list(keys::radioSources))
            radio << radioLabel(entry) + kKeep;
        // The state changes for many reasons, so the lists are announced just when their labels
        // differ. Bindings to them are then left alone by unrelated changes.
        if (sources != m_sourceLabels || radio != m_radioLabels) {
            m_sourceLabels = sources;
            m_radioLabels = radio;
            emit sourcesChanged();
        }
    }
    emit pageChanged();
}

// Maps each setting's key to its options with a selected flag. When the stored value equals none
// of the options, no option of that group is selected.
QVariantMap SettingsController::choices() const
{
    QVariantMap out;
    if (!m_state)
        return out;
    for (const ChoiceGroup &g : choiceGroups()) {
        const Json &current = m_state->store().get(g.key);
        QVariantList options;
        for (const Option &o : g.options)
            options.append(QVariantMap{{u"label"_s, o.label}, {u"selected"_s, sameValue(current, o.value)}});
        out.insert(g.key, options);
    }
    return out;
}

// Tells which long jobs are running. The first three flags come from the state; the server search
// belongs to this class. labels() uses the same keys.
QVariantMap SettingsController::busy() const
{
    if (!m_state)
        return {};
    return {{u"lists"_s, m_state->updating()},
            {u"epg"_s, m_state->epgLoading()},
            {u"stations"_s, m_state->radioLoading()},
            {u"search"_s, m_searching}};
}

QVariantMap SettingsController::labels() const
{
    if (!m_state)
        return {};
    const Store &store = m_state->store();
    // The button texts are derived from the same flags the page gets, so an hourglass label and
    // its busy flag agree.
    const QVariantMap running = busy();
    return {
        {u"lists"_s, running[u"lists"_s].toBool() ? u"⏳ Обновляю…"_s : u"🔄 Обновить сейчас"_s},
        {u"epg"_s, running[u"epg"_s].toBool() ? u"⏳ Загружается…"_s : u"🔄 Загрузить заново"_s},
        {u"stations"_s, running[u"stations"_s].toBool() ? u"⏳ Обновляю…"_s : u"🔄 Обновить сейчас"_s},
        {u"search"_s, m_searching ? u"⏳ Ищу в сети…"_s : u"🔍 Найти в сети"_s},
        {u"city"_s, u"🏙 "_s + store.getText(keys::weatherCity) + kKeep},
        {u"news"_s, u"✏ "_s + store.list(keys::newsChannels).join(u", "_s) + kKeep},
        {u"places"_s, u"📍 "_s + store.getText(keys::alarmPlaces) + kKeep},
    };
}

QString SettingsController::status() const
{
    return m_state ? m_state->status() : QString();
}

// Shows the number of stations, followed by the last radio error if there is one: 120 stations and
// the error "timeout" give "120 · timeout".
QString SettingsController::stationsNote() const
{
    if (!m_state)
        return {};
    QString note = QString::number(m_state->radio().size());
    if (!m_state->radioErr().isEmpty())
        note += u" · "_s + m_state->radioErr();
    return note + kKeep;
}

bool SettingsController::connected() const
{
    return m_state && m_state->jfConnected();
}

QString SettingsController::connectedText() const
{
    if (!m_state || !m_state->jellyfin())
        return {};
    return m_state->jellyfin()->baseUrl() + u" · "_s + m_state->store().getText(keys::jfUser) + kKeep;
}

QString SettingsController::footer() const
{
    // The dictionaries translate the whole line, number included.
    return u"Vesko TV "_s + productVersion() + u" · каналов: "_s
           + QString::number(m_state ? m_state->channelCount() : 0);
}

// The message is not part of the store, so announcing the page is enough and the source lists need
// no rebuild.
void SettingsController::setServerMessage(const QString &message)
{
    m_serverMessage = message;
    emit pageChanged();
}

void SettingsController::setSearching(bool on)
{
    m_searching = on;
    emit pageChanged();
}

// Stores the option at the given position of the key's group and then does what that setting calls
// for. The returned future follows the news or alarm request where one is started, and the
// question when the test playlist is switched off.
QFuture<void> SettingsController::choose(const QString &key, int index)
{
    const ChoiceGroup *group = groupOf(key);
    // An unknown key or a position outside the group is ignored, and the indexing below relies on
    // this check.
    if (!m_state || !group || index < 0 || index >= group->options.size())
        return async::ready();
    const Json value = group->options[index].value;
    Store &store = m_state->store();
    if (key == keys::testOn) {
        // The test playlist's switch goes through the state, which also starts the update.
        if (value.get<bool>()) {
            m_state->setTest(true);
            refresh();
            return async::ready();
        }
        // Switching off removes channels, so it is confirmed first. m_state is tested again in the
        // continuation because it can change while the question is open.
        return async::on(m_deps.confirm(u"Выключить тестовый плейлист? Его каналы и радио пропадут."_s), this)
            .then([this](bool yes) {
                if (yes && m_state) {
                    m_state->setTest(false);
                    refresh();
                }
            });
    }
    // Stored before the follow-up below, so that a reload or request comes after the new value is
    // in place.
    store.set(key, value);
    refresh();
    if (key == keys::lang) {
        // Written before the reload, so both language keys are in the store by then.
        store.set(keys::langSet, true);
        m_deps.reload();
    } else if (key == keys::size) {
        m_deps.reload();
    } else if (key == keys::newsOn) {
        return m_state->refreshNews();
    } else if (key == keys::alarmOn) {
        return m_state->checkAlarm();
    }
    return async::ready();
}

// Carries out one button of the page. The index matters for the two remove actions and is ignored
// by the others. Jobs that are already running are not started again; the caller then gets a
// finished future.
QFuture<void> SettingsController::run(Action action, int index)
{
    if (!m_state)
        return async::ready();
    AppState &state = *m_state;
    Store &store = state.store();
    switch (action) {
    case CheckUpdate:
        return checkUpdate();
    case UpdateLists:
        if (state.updating())
            return async::ready();
        // The continuation drops the bool to fit the common return type.
        return state.updateLists().then([](bool) {});
    case ShowTerms:
        m_deps.showTerms();
        return async::ready();
    case AddSource:
        return addEntry(keys::sources, u"Адрес плейлиста (m3u)"_s, false);
    case RemoveSource:
        return removeEntry(keys::sources, index, false);
    case ReloadEpg:
        if (state.epgLoading())
            return async::ready();
        return state.loadEpgNow();
    case AddRadioSource:
        return addEntry(keys::radioSources, u"Адрес плейлиста радио (m3u, pls)"_s, true);
    case RemoveRadioSource:
        return removeEntry(keys::radioSources, index, true);
    case ReloadRadio:
        if (state.radioLoading())
            return async::ready();
        return state.loadRadio(true);
    case Search:
        return search();
    case EnterAddress: {
        Dialogs::AskOptions o;
        o.initial = u"http://192.168.1."_s;
        o.hint = u"http://192.168.1.10:8096"_s;
        return async::on(m_deps.askText(u"Адрес сервера"_s, o), this)
            .then([this](const std::optional<QString> &answer) {
                QString address = answer ? answer->trimmed() : QString();
                // A cancelled dialog and a blank answer are treated alike.
                if (address.isEmpty())
                    return async::ready();
                // An address typed without a scheme gets http; one that already has a scheme, such
                // as https, is kept.
                if (!address.contains(u"://"_s))
                    address.prepend(u"http://"_s);
                // The continuation returns a future of its own. unwrap() flattens the two, so the
                // caller waits for the whole login and not just for the address.
                return login(address);
            })
            .unwrap();
    }
    case Disconnect:
        return async::on(m_deps.confirm(u"Отключить медиасервер?"_s), this).then([this](bool yes) {
            if (yes && m_state)
                m_state->jfLogout();
        });
    case EditCity: {
        Dialogs::AskOptions o;
        o.initial = store.getText(keys::weatherCity);
        return async::on(m_deps.askText(u"Ваш город"_s, o), this)
            .then([this](const std::optional<QString> &answer) {
                const QString city = answer ? answer->trimmed() : QString();
                // A blank city is ignored, unlike blank alarm places further down, which are
                // stored.
                if (city.isEmpty() || !m_state)
                    return async::ready();
                // The cached place belongs to the old city's name, so the refresh looks the new
                // one up before it asks for the weather.
                m_state->store().set(keys::weatherCity, toStd(city));
                refresh();
                return m_state->refreshWeather();
            })
            .unwrap();
    }
    case EditNewsChannels: {
        Dialogs::AskOptions o;
        o.initial = store.list(keys::newsChannels).join(u", "_s);
        return async::on(m_deps.askText(u"Каналы Telegram через запятую"_s, o), this)
            .then([this](const std::optional<QString> &answer) {
                // Just a cancelled dialog leaves the channels alone. A confirmed text without a
                // usable name stores an empty list.
                if (!answer || !m_state)
                    return async::ready();
                m_state->store().set(keys::newsChannels, toJson(newsChannelNames(*answer)));
                refresh();
                return m_state->refreshNews();
            })
            .unwrap();
    }
    case Beep:
        emit state.beepRequested();
        return async::ready();
    case EditPlaces: {
        Dialogs::AskOptions o;
        o.initial = store.getText(keys::alarmPlaces);
        return async::on(m_deps.askText(u"Города и области через запятую"_s, o), this)
            .then([this](const std::optional<QString> &answer) {
                // Even an empty answer is stored: the alert watcher then watches no places.
                if (!answer || !m_state)
                    return;
                m_state->store().set(keys::alarmPlaces, toStd(answer->trimmed()));
                refresh();
            });
    }
    }
    return async::ready();
}

// Fetches the bulletin first and asks the state for an update afterwards, so the answer rests on
// the renewed data. It relies on run() having checked m_state.
QFuture<void> SettingsController::checkUpdate()
{
    return async::on(m_state->renewBulletin(), this)
        .then([this] {
            if (!m_state)
                return async::ready();
            if (!m_state->update()) {
                m_deps.toast(u"У вас последняя версия"_s);
                return async::ready();
            }
            return m_deps.showUpdate();
        })
        .unwrap();
}

// Asks for an address and appends it to the list under the given key, then loads the radio
// stations or the playlists again. Text that does not look like an entry is dropped without a
// message.
QFuture<void> SettingsController::addEntry(const QString &key, const QString &title, bool radio)
{
    Dialogs::AskOptions o;
    o.hint = u"https://…"_s;
    return async::on(m_deps.askText(title, o), this)
        .then([this, key, radio](const std::optional<QString> &answer) -> QFuture<void> {
            const QString entry = answer ? answer->trimmed() : QString();
            // "radio-browser:jazz" has no "://" and passes for radio alone; "list.m3u" passes for
            // neither.
            const bool accepted = entry.contains(u"://"_s) || (radio && entry.startsWith(u"radio-browser:"_s));
            if (!accepted || !m_state)
                return async::ready();
            // The list is read after the dialog closes, so changes made in the meantime are kept.
            QStringList list = m_state->store().list(key);
            list.append(entry);
            m_state->store().set(key, toJson(list));
            refresh();
            if (radio)
                return m_state->loadRadio(true);
            return m_state->updateLists().then([](bool) {});
        })
        .unwrap();
}

// Asks before removing the entry at the given index. It relies on run() having checked m_state,
// while the index may be out of range.
QFuture<void> SettingsController::removeEntry(const QString &key, int index, bool reloadRadio)
{
    const QStringList list = m_state->store().list(key);
    if (index < 0 || index >= list.size())
        return async::ready();
    // The entry's text is remembered instead of its index, since the list can change while the
    // question is open. With A, B, C and index 1, B is still the one removed if A has gone by
    // then; the index would hit C.
    const QString entry = list[index];
    // Translated here with the entry in it, and marked so the dialog leaves it as it is.
    const QString question = i18n::trf(u"Убрать список «%s»?"_s, {entry}) + kKeep;
    return async::on(m_deps.confirm(question), this)
        .then([this, key, entry, reloadRadio](bool yes) -> QFuture<void> {
            if (!yes || !m_state)
                return async::ready();
            QStringList now = m_state->store().list(key);
            now.removeOne(entry);
            m_state->store().set(key, toJson(now));
            refresh();
            // Radio stations are loaded again here; for a playlist this method starts no download.
            return reloadRadio ? m_state->loadRadio(true) : async::ready();
        })
        .unwrap();
}

// Looks for media servers on the network and goes on to the login. One server found is used
// directly, several are offered for choice, and none leaves a message on the page.
QFuture<void> SettingsController::search()
{
    // A second press during a search must not start another one.
    if (m_searching)
        return async::ready();
    // Cleared without a signal of its own, because setSearching() announces the page right after.
    m_serverMessage.clear();
    setSearching(true);
    return async::on(m_deps.discover(), this)
        .then([this](const QList<FoundServer> &found) -> QFuture<void> {
            // The search ends here, before the dialogs that follow, so the button does not look
            // busy while the user chooses.
            setSearching(false);
            if (found.isEmpty()) {
                setServerMessage(u"Сервер не найден. Он включён? Введите адрес вручную."_s);
                return async::ready();
            }
            if (found.size() == 1)
                return login(found.first().address);
            return async::on(m_deps.chooseServer(found), this)
                .then([this, found](int chosen) {
                    // The default chooser gives -1 for no choice. The upper bound guards the
                    // indexing into the captured list.
                    if (chosen < 0 || chosen >= found.size())
                        return async::ready();
                    return login(found[chosen].address);
                })
                .unwrap();
        })
        .unwrap();
}

// Moves the focus up or down among the items inside scope. False means that the key was not used
// here, so the caller can let it act elsewhere.
bool SettingsController::moveWithin(QQuickItem *scope, int qtKey)
{
    if (!scope || !scope->window() || (qtKey != Qt::Key_Up && qtKey != Qt::Key_Down))
        return false;
    QQuickItem *from = scope->window()->activeFocusItem();
    // An item is not its own ancestor, so focus on scope itself also ends here.
    if (!from || !scope->isAncestorOf(from))
        return false;
    return spatial::move(scope, from, qtKey == Qt::Key_Up ? spatial::Direction::Up : spatial::Direction::Down);
}

// Checks the address, asks for the user name and the password, and then logs in, each step
// starting from the result of the one before. The returned future belongs to done, so every way
// out of the chain has to finish it; a forgotten branch would leave the caller waiting forever.
QFuture<void> SettingsController::login(const QString &address)
{
    async::Completer<void> done;
    const QFuture<void> result = done.future();
    async::whenDone(
        m_deps.checkServer(address), this,
        [this, address, done](const std::optional<QString> &name) {
            // A check that completes without a server name gets the same message as one that
            // fails, handled in the last callback below.
            if (!name || !m_state) {
                setServerMessage(u"По этому адресу сервер не отвечает"_s);
                done.finish();
                return;
            }
            Dialogs::AskOptions userOptions;
            // Offers the stored user name, so a repeated login needs just a confirmation.
            userOptions.initial = m_state->store().getText(keys::jfUser);
            async::whenDone(
                m_deps.askText(u"Имя пользователя"_s, userOptions), this,
                [this, address, done](const std::optional<QString> &answer) {
                    const QString user = answer ? answer->trimmed() : QString();
                    // Cancelling or leaving the name blank ends the attempt without an error
                    // message.
                    if (user.isEmpty()) {
                        done.finish();
                        return;
                    }
                    Dialogs::AskOptions passwordOptions;
                    passwordOptions.password = true;
                    async::whenDone(
                        m_deps.askText(u"Пароль (если нет — оставьте пустым)"_s, passwordOptions), this,
                        [this, address, user, done](const std::optional<QString> &password) {
                            // An empty password is valid, so just a cancelled dialog stops here.
                            if (!password || !m_state) {
                                done.finish();
                                return;
                            }
                            // The continuation takes the future itself and not its result, which
                            // lets it run for a failed login too and handle the exception.
                            async::on(m_state->jfLogin(address, user, *password), this)
                                .then([this, done](QFuture<void> login) {
                                    try {
                                        // Rethrows the exception of a failed login, so the two
                                        // lines after it run on success alone.
                                        login.waitForFinished();
                                        // Removes the message of an earlier failed attempt.
                                        setServerMessage({});
                                        m_deps.toast(u"Медиасервер подключён"_s);
                                    } catch (const JfError &e) {
                                        // The code "auth" means that the server answered and
                                        // refused the name or password; other codes are shown as
                                        // no answer.
                                        setServerMessage(e.code() == u"auth" ? u"Неверное имя или пароль"_s
                                                                             : u"Сервер не отвечает"_s);
                                    } catch (...) {
                                        // Not the media server's own error: the attempt ends quietly.
                                        qCDebug(lcSettings) << "media-server login failed";
                                    }
                                    // Reached after success and after both catch blocks.
                                    done.finish();
                                })
                                .onCanceled([done] { done.finish(); });
                        },
                        [done] { done.finish(); });
                },
                [done] { done.finish(); });
        },
        [this, done] {
            setServerMessage(u"По этому адресу сервер не отвечает"_s);
            done.finish();
        });
    return result;
}

} // namespace vesko
