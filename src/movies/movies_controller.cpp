/*
 * Keeps the films section as a stack of levels, each with a loader and, once that has answered,
 * its entries. Opening a section or tapping a container pushes a level and runs its loader at
 * once; showTop() then turns the entries of the last level into cards and signals the page.
 * Answers arrive later and find their level by id, so an answer for a level that has been dropped
 * is ignored. Tapping a playable card makes a playlist of its level and hands it to openPlayer;
 * when the player object is destroyed, the level on top is refreshed. start() does the wiring
 * once, after the state is set.
 */
#include "movies/movies_controller.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <cmath>

#include "core/async.h"
#include "core/i18n.h"
#include "core/jellyfin.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "movies/movies_log.h"
#include "shell/navigator.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// The player page, reached by its address: a feature never includes another's C++.
const QString kPlayerPage = u"qrc:/qt/qml/Vesko/Player/qml/PlayerPage.qml"_s;

// Anything but an object, or an object without the key, gives an empty string, so callers can ask
// for a field without checking for it first.
QString text(const Json &item, const char *key)
{
    if (!item.is_object())
        return {};
    const auto it = item.find(key);
    return it == item.end() ? QString() : jsonText(*it);
}

// Only a JSON boolean counts: a missing key, a null, the number 1 or the string "true" all give
// false. The type is tested before get<bool>() reads the value.
bool isTrue(const Json &item, const char *key)
{
    if (!item.is_object())
        return false;
    const auto it = item.find(key);
    return it != item.end() && it->is_boolean() && it->get<bool>();
}

// Zero stands for a missing field as well as for one that is not a number, so callers treat 0 as
// "nothing known".
double number(const Json &map, const char *key)
{
    if (!map.is_object())
        return 0;
    const auto it = map.find(key);
    return it != map.end() && it->is_number() ? it->get<double>() : 0;
}

const Json &userData(const Json &item)
{
    // Static because the function returns a reference: a local object would be gone before the
    // caller could read it.
    static const Json none = Json::object();
    return item.is_object() && item.contains("UserData") ? item["UserData"] : none;
}

// "SeriesName · ProductionYear", whichever of them the item has.
QString secondLine(const Json &item)
{
    QStringList parts;
    if (item.contains("SeriesName"))
        parts << text(item, "SeriesName");
    if (item.contains("ProductionYear"))
        parts << text(item, "ProductionYear");
    // The separator goes between parts only, so an item with just a year shows "2019" without a
    // dot.
    return parts.join(u" · "_s);
}

// Tells a container to browse from an item to play; either the flag or one of the listed types is
// enough. tapJf() asks it twice: to choose between browsing and playing, and to keep containers
// out of the playlist.
bool goesDeeper(const Json &item)
{
    static const QStringList folders{u"Series"_s, u"Season"_s, u"BoxSet"_s, u"Folder"_s, u"CollectionFolder"_s};
    return isTrue(item, "IsFolder") || folders.contains(text(item, "Type"));
}

// Wraps the server's items in the variant, in the same order, so that server and local lists can
// fill the same kind of level.
QList<MovieEntry> serverEntries(const QList<Json> &items)
{
    QList<MovieEntry> out;
    out.reserve(items.size());
    for (const Json &i : items)
        out.append(i);
    return out;
}

} // namespace

void MovieCardModel::setCards(QList<Card> cards)
{
    // The same level loaded again keeps its rows (and the focused card); another list resets.
    if (cards.size() == m_cards.size() && !cards.isEmpty()) {
        // The row count alone decides which way is taken: 20 cards replaced by 20 others are
        // reported as changed data. Starting at the first card is therefore left to levelSerial,
        // not to a model reset.
        m_cards = std::move(cards);
        // The list is not empty here, so the last index is valid. No roles are named, which tells
        // the views to read them all again.
        emit dataChanged(index(0), index(int(m_cards.size()) - 1));
        return;
    }
    beginResetModel();
    m_cards = std::move(cards);
    endResetModel();
}

int MovieCardModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is one of the rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant MovieCardModel::data(const QModelIndex &index, int role) const
{
    // Turns away an invalid index, a row out of range and an index with a parent, so the lookup
    // below stays within m_cards.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Card &c = m_cards[index.row()];
    switch (role) {
    case Title:
        return c.title;
    case Subtitle:
        return c.subtitle;
    case Picture:
        return c.picture;
    case Fallback:
        return c.fallback;
    case Played:
        return c.played;
    case Progress:
        return c.progress;
    case Local:
        return c.local;
    default:
        return {};
    }
}

QHash<int, QByteArray> MovieCardModel::roleNames() const
{
    return {{Title, "title"},   {Subtitle, "subtitle"}, {Picture, "picture"}, {Fallback, "fallback"},
            {Played, "played"}, {Progress, "progress"}, {Local, "local"}};
}

// The model is a child of the controller and goes with it. The pointer is not replaced later,
// which the CONSTANT property relies on.
MoviesController::MoviesController(QObject *parent) : QObject(parent), m_cards(new MovieCardModel(this)) {}

// For use from C++, where no componentComplete() is called. The state has to be set before
// start(), which does nothing without one.
MoviesController::MoviesController(AppState *state, Deps deps, QObject *parent) : MoviesController(parent)
{
    m_deps = std::move(deps);
    setState(state);
    start();
}

MoviesController::~MoviesController() = default;

void MoviesController::setState(AppState *state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit wiringChanged();
}

void MoviesController::setShell(Shell *shell)
{
    if (m_shell == shell)
        return;
    m_shell = shell;
    emit wiringChanged();
}

void MoviesController::componentComplete()
{
    // QML has set the initial properties by now, so start() finds the state.
    start();
}

void MoviesController::start()
{
    // m_started is set after this check, so a call that comes too early leaves a later one free to
    // start, while a second successful start cannot connect the signal twice.
    if (m_started || !m_state)
        return;
    m_started = true;
    // Only an empty dependency gets the default, so a function passed in by the caller stays in
    // use.
    if (!m_deps.scanVideos)
        m_deps.scanVideos = [](const QStringList &folders) { return local_media::scanVideosBg(folders); };
    if (!m_deps.openPlayer) {
        m_deps.openPlayer = [this](const QList<Vod> &videos, int index) -> QObject * {
            // The shell is looked up when a player is opened, so it may be set after start(). A
            // missing shell, navigator or engine ends in null, which play() takes as "did not
            // open".
            Navigator *nav = m_shell ? m_shell->navigator() : nullptr;
            QQmlEngine *engine = nav ? qmlEngine(nav) : nullptr;
            if (!engine)
                return nullptr;
            QQmlComponent page(engine, QUrl(kPlayerPage), QQmlComponent::PreferSynchronous);
            if (!page.isReady()) {
                qCWarning(lcMovies) << "no player page:" << page.errorString();
                return nullptr;
            }
            return nav->push(&page, {{u"videos"_s, QVariant::fromValue(videos)}, {u"index"_s, index}});
        };
    }
    m_watch = connect(m_state, &AppState::jellyfinChanged, this, &MoviesController::onApp);
    // The signal reports later changes only, so the server that is there already is taken up by
    // this call.
    onApp();
}

void MoviesController::onApp()
{
    if (!m_state)
        return;
    const auto server = m_state->jellyfin();
    // The address and token together identify a connection: the same server with a new token
    // counts as a new one, and no server gives an empty signature.
    const QString signature = server ? server->baseUrl() + u'|' + server->token() : QString();
    // A signal for the same connection must not throw away the open levels. The section test lets
    // the first run through: without a server both signatures are empty, yet the local section
    // still has to open.
    if (signature == m_signature && !m_section.isEmpty())
        return;
    m_signature = signature;
    m_jellyfin = server;
    m_libraries.clear();
    // A new server makes the old levels meaningless; their late answers must find nothing.
    m_section.clear();
    m_levels.clear();
    emit sectionsChanged();
    // With no server, sections() lists the local videos alone, so that section is opened.
    if (!server) {
        open(u"local"_s);
        return;
    }
    // The libraries are fetched beside the first level, not before it: the continue-watching list
    // opens below without waiting for them, and the library rows join the section list later.
    async::whenDone(
        server->views(), this,
        [this, signature](const QList<Json> &libraries) {
            // The connection may have changed while the request was under way; libraries of the
            // former one must not enter the new list.
            if (signature != m_signature)
                return;
            m_libraries = libraries;
            emit sectionsChanged();
        },
        [] {});
    open(u"resume"_s);
}

QVariantList MoviesController::sections() const
{
    QVariantList out;
    auto add = [&](const QString &key, const QString &label) {
        out.append(QVariantMap{{u"key"_s, key}, {u"label"_s, label}, {u"selected"_s, key == m_section}});
    };
    if (m_jellyfin) {
        add(u"resume"_s, u"▶ "_s + i18n::tr(u"Продолжить просмотр"_s));
        add(u"latest"_s, u"🆕 "_s + i18n::tr(u"Новое"_s));
        for (const Json &lib : m_libraries) {
            const QString icon = text(lib, "CollectionType") == u"tvshows"_s ? u"📺"_s : u"🎬"_s;
            // Library names come from the server, so they carry kNoTranslate, while the fixed
            // labels go through tr().
            add(text(lib, "Id"), icon + u' ' + text(lib, "Name") + i18n::kNoTranslate);
        }
    }
    add(u"local"_s, u"📁 "_s + i18n::tr(u"На этом устройстве"_s));
    return out;
}

int MoviesController::sectionIndex() const
{
    // Built on sections() so that the index cannot disagree with the list. With a server and two
    // libraries the rows are resume 0, latest 1, the libraries 2 and 3, local 4. While no section
    // is open, as during a change of server, the result is 0.
    const QVariantList all = sections();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].toMap().value(u"selected"_s).toBool())
            return i;
    return 0;
}

void MoviesController::open(const QString &key)
{
    // Choosing the open section again does nothing at its root; from deeper down it drops the
    // levels and loads the root anew.
    if (key == m_section && m_levels.size() == 1)
        return;
    m_section = key;
    m_levels.clear();
    emit sectionsChanged();
    // The loaders capture this shared pointer, so the client stays alive for them even after
    // m_jellyfin has moved on to another server.
    const auto server = m_jellyfin;
    if (key == u"local"_s) {
        // The folder list and the scan function are copied into the loader, which then needs
        // nothing from the controller when it runs.
        const QStringList folders = m_state ? m_state->videoDirs() : QStringList();
        auto scan = m_deps.scanVideos;
        push(i18n::tr(u"На этом устройстве"_s), [scan, folders] {
            return scan(folders).then([](const QList<LocalVideo> &videos) {
                QList<MovieEntry> out;
                for (const LocalVideo &v : videos)
                    out.append(v);
                return out;
            });
        });
    } else if (!server) {
        // Asking for a server section without a server still pushes a level. The failed future
        // takes the same way through push() as a real failure, and "offline" selects the message
        // about the media server.
        push(QString(), [] { return async::failed<QList<MovieEntry>>(JfError(u"offline"_s)); });
    } else if (key == u"resume"_s) {
        push(i18n::tr(u"Продолжить просмотр"_s), [server] { return server->resume().then(&serverEntries); });
    } else if (key == u"latest"_s) {
        push(i18n::tr(u"Новое"_s), [server] { return server->latest().then(&serverEntries); });
    } else {
        // Any other key is taken as a library id. An id that is not among m_libraries leaves the
        // title empty but is browsed all the same.
        QString name;
        for (const Json &lib : m_libraries) {
            if (text(lib, "Id") == key)
                name = text(lib, "Name");
        }
        push(name, browseLoader(key));
    }
}

// Returns a function instead of a future so that reload() can ask again. The loader uses the
// client without a check, so callers must make sure that m_jellyfin is set. Only the items of the
// returned pair are used.
MoviesController::Loader MoviesController::browseLoader(const QString &parentId) const
{
    const auto server = m_jellyfin;
    return [server, parentId] {
        return server->browse(parentId).then(
            [](const QPair<QList<Json>, int> &page) { return serverEntries(page.first); });
    };
}

void MoviesController::push(const QString &title, Loader load)
{
    // Ids are not reused, unlike places in the stack: after back() and another push the same depth
    // holds a different id, so a late answer cannot land in the wrong level.
    const quint64 id = m_nextLevelId++;
    // nullopt means "still loading" and an empty list means "loaded, nothing there"; loading() and
    // emptyText() depend on the difference.
    m_levels.append({id, title, load, std::nullopt, {}});
    // Shown before the loader runs, so the page turns to the loading state at once.
    showTop();
    QFuture<QList<MovieEntry>> pending;
    // A loader may throw before it has a future to return. Wrapping that exception in a failed
    // future leaves one place, below, that words the errors.
    try {
        pending = load();
    } catch (...) {
        pending = async::failed<QList<MovieEntry>>(std::current_exception());
    }
    // The continuation takes the future itself, not its value, so that it also runs after a
    // failure; result() then throws inside the try block.
    async::on(pending, this).then([this, id](QFuture<QList<MovieEntry>> done) {
        Level *level = levelById(id);
        if (!level)
            return;
        try {
            level->items = done.result();
        } catch (const JfError &e) {
            // An empty list ends the loading state, without which emptyText() would not show the
            // message.
            level->items = QList<MovieEntry>();
            level->message = e.code() == u"offline"_s ? i18n::tr(u"Медиасервер не отвечает. Он включён?"_s)
                                                      : i18n::tr(u"Не удалось загрузить"_s);
        } catch (...) {
            level->items = QList<MovieEntry>();
            level->message = i18n::tr(u"Не удалось загрузить"_s);
        }
        // A level further down keeps its answer until back() uncovers it; only the one on top is
        // drawn now.
        if (!m_levels.isEmpty() && m_levels.last().id == id)
            showTop();
    });
}

// Runs the top level's own loader again while its present cards stay on screen. Unlike push(), it
// adds no level and shows no loading state.
void MoviesController::reload()
{
    if (m_levels.isEmpty())
        return;
    const Level &top = m_levels.last();
    // The id goes into the callback, not the reference: m_levels may have changed by the time the
    // answer comes.
    const quint64 id = top.id;
    QFuture<QList<MovieEntry>> pending;
    try {
        pending = top.load();
    } catch (...) {
        // A loader that throws leaves the level as it was; old cards are of more use than an error
        // text.
        return;
    }
    async::whenDone(
        pending, this,
        [this, id](const QList<MovieEntry> &items) {
            Level *level = levelById(id);
            if (!level)
                return;
            level->items = items;
            // An earlier failure may have left a text here, which emptyText() would prefer if the
            // new list were empty.
            level->message.clear();
            // Fresh marks and bars on the same level: the grid keeps its place.
            if (m_levels.last().id == id)
                showTop(Shown::Again);
        },
        [] {});
}

// The pointer leads into m_levels and holds only until that list changes, so callbacks look the
// level up afresh and do not keep it.
MoviesController::Level *MoviesController::levelById(quint64 id)
{
    for (Level &l : m_levels) {
        if (l.id == id)
            return &l;
    }
    return nullptr;
}

bool MoviesController::back()
{
    if (m_levels.size() < 2)
        return false;
    m_levels.removeLast();
    // The uncovered level still has its items, so it is drawn without a new request; if its answer
    // has not come yet, it shows as loading.
    showTop();
    return true;
}

QList<MovieEntry> MoviesController::entries() const
{
    if (m_levels.isEmpty() || !m_levels.last().items)
        return {};
    return *m_levels.last().items;
}

QString MoviesController::breadcrumb() const
{
    QStringList titles;
    for (const Level &l : m_levels)
        titles << l.title;
    QString line = titles.join(u"  ›  "_s);
    // The hint about going back appears from the second level on, the same limit that back() has.
    if (m_levels.size() >= 2)
        line += u"      "_s + i18n::tr(u"(«Назад» — выше)"_s);
    return line;
}

bool MoviesController::loading() const
{
    return !m_levels.isEmpty() && !m_levels.last().items;
}

QString MoviesController::emptyText() const
{
    if (m_levels.isEmpty() || !m_levels.last().items || !m_levels.last().items->isEmpty())
        return {};
    // A failed level is also an empty one, so its message has to be looked at before the general
    // texts.
    if (!m_levels.last().message.isEmpty())
        return m_levels.last().message;
    return m_section == u"local"_s ? i18n::tr(u"Видео не найдено.\nВставьте флешку с фильмами."_s)
                                   : i18n::tr(u"Здесь пусто"_s);
}

// Rebuilds the cards from the entries of the top level, one card per entry in the same order.
// tap() depends on this when it uses a card's row as an index into entries().
void MoviesController::showTop(Shown shown)
{
    QList<MovieCardModel::Card> cards;
    const Json progress = m_state ? m_state->store().getMap(keys::progress) : Json::object();
    for (const MovieEntry &entry : entries()) {
        MovieCardModel::Card c;
        if (const Json *item = std::get_if<Json>(&entry)) {
            c.picture = m_jellyfin ? m_jellyfin->imageUrl(*item) : QString();
            c.fallback = isTrue(*item, "IsFolder") ? u"📁"_s : u"🎬"_s;
            c.played = isTrue(userData(*item), "Played");
            // The server's percentage becomes a fraction: 42.5 gives 0.425, and anything above 100
            // is held at 1. A played item gets no bar.
            c.progress = c.played ? 0 : std::clamp(number(userData(*item), "PlayedPercentage") / 100.0, 0.0, 1.0);
            c.title = text(*item, "Name");
            // An episode numbered 3 and named "Pilot" is shown as "3. Pilot".
            if (text(*item, "Type") == u"Episode"_s && item->contains("IndexNumber"))
                c.title = text(*item, "IndexNumber") + u". "_s + c.title;
            c.subtitle = secondLine(*item);
        } else {
            const LocalVideo &v = std::get<LocalVideo>(entry);
            // The key must have the form that tapLocal() gives the player's entries, "file:" and
            // the path, or started videos would not be recognised.
            const std::string key = toStd(u"file:"_s + v.path);
            // A stored position of 0 does not count as started. contains() comes before the lookup
            // because progress is const and indexing cannot add a missing key.
            const bool started = progress.is_object() && progress.contains(key) && progress[key].is_number()
                                 && progress[key].get<double>() > 0;
            c.local = true;
            c.fallback = started ? u"⏯"_s : u"🎬"_s;
            c.title = v.title;
            // Only the last part of the folder is shown: "/media/usb/Films" gives "Films".
            const qsizetype slash = v.folder.lastIndexOf(u'/');
            c.subtitle = slash < 0 ? v.folder : v.folder.mid(slash + 1);
        }
        c.title += i18n::kNoTranslate;
        c.subtitle += i18n::kNoTranslate;
        cards.append(std::move(c));
    }
    // The cards go into the model before the signals, so a page that reacts to a new serial finds
    // the new rows.
    m_cards->setCards(std::move(cards));
    emit levelChanged();
    if (shown == Shown::Fresh) {
        ++m_levelSerial;
        emit levelSerialChanged();
    }
}

void MoviesController::tap(int index)
{
    // The copy has to live until the end of the call: the item passed on refers into it, and
    // push() changes m_levels.
    const QList<MovieEntry> list = entries();
    if (index < 0 || index >= list.size())
        return;
    if (const Json *item = std::get_if<Json>(&list[index]))
        tapJf(*item, list);
    else
        tapLocal(std::get<LocalVideo>(list[index]), list);
}

void MoviesController::tapJf(const Json &item, const QList<MovieEntry> &list)
{
    if (!m_jellyfin)
        return;
    if (goesDeeper(item)) {
        push(text(item, "Name"), browseLoader(text(item, "Id")));
        return;
    }
    // Containers that a server sends without "IsFolder" (a season, say) would play as a
    // stream that does not exist; they stay out of the playlist like folders.
    QList<Json> playable;
    for (const MovieEntry &e : list) {
        if (const Json *i = std::get_if<Json>(&e); i && !goesDeeper(*i))
            playable.append(*i);
    }
    // The start is counted among the playable items: in a level of folder, film A, film B, tapping
    // B at row 2 starts at 1. indexOf() compares whole items, and its -1 for "not found" is raised
    // to 0.
    const int start = std::max<int>(0, int(playable.indexOf(item)));
    // A server without HLS would refuse every transcode: one look before the playlist is made,
    // which the client remembers.
    QFuture<StreamChoice> look = async::ready(StreamChoice{});
    // The first item that would be transcoded settles the question, so the loop stops there. If
    // there is none, the future made above is ready already and no request is sent.
    for (const Json &i : playable) {
        if (m_jellyfin->stream(i).playMethod == u"Transcode"_s) {
            look = m_jellyfin->checkedStream(i);
            break;
        }
    }
    async::whenDone(
        look, this,
        [this, playable, start](const StreamChoice &) {
            QList<Vod> videos;
            for (const Json &i : playable)
                videos.append(vodJf(i));
            play(videos, start, true);
        },
        [] {});
}

Vod MoviesController::vodJf(const Json &item)
{
    const StreamChoice choice = m_jellyfin->stream(item);
    // The prefix keeps server items apart from the "file:" keys in the shared progress map.
    const QString key = u"jf:"_s + text(item, "Id");
    const double ticks = number(userData(item), "PlaybackPositionTicks");
    // A server position of 0 writes nothing, so whatever the map holds for this key stays.
    if (ticks > 0 && m_state) {
        Json progress = m_state->store().getMap(keys::progress);
        if (!progress.is_object())
            progress = Json::object();
        // Jellyfin counts 10,000,000 ticks to a second and the map holds whole seconds:
        // 754,000,000 ticks are 75.4 s, stored as 75.
        progress[toStd(key)] = qint64(std::llround(ticksToSec(qint64(ticks))));
        m_state->store().put(keys::progress, std::move(progress));
    }
    return Vod{choice.url, text(item, "Name"), key, secondLine(item),
               ServerPlayback{text(item, "Id"), choice.playMethod, choice.mediaSourceId, choice.playId}};
}

void MoviesController::tapLocal(const LocalVideo &video, const QList<MovieEntry> &list)
{
    QList<Vod> videos;
    int start = 0;
    for (const MovieEntry &e : list) {
        if (const LocalVideo *v = std::get_if<LocalVideo>(&e)) {
            // The size before the append is the place this video is about to take, so start counts
            // playlist entries, not rows. The path alone identifies the tapped video.
            if (v->path == video.path)
                start = int(videos.size());
            videos.append(Vod{v->path, v->title, u"file:"_s + v->path, QString(), std::nullopt});
        }
    }
    play(videos, start, false);
}

void MoviesController::play(const QList<Vod> &videos, int index, bool reloadAfter)
{
    if (videos.isEmpty() || !m_deps.openPlayer)
        return;
    QObject *player = m_deps.openPlayer(videos, index);
    // Without a player object there is no closing to wait for, so the level stays as it is.
    if (!player)
        return;
    // Queued: the player's own parts, which send the last reports and keep the position, go
    // after the page's signal. Server lists are asked again; local cards only get their marks.
    connect(
        player, &QObject::destroyed, this,
        [this, reloadAfter] {
            // The refresh goes to the level on top when the player closes, which need not be the
            // one the playlist came from.
            if (reloadAfter)
                reload();
            else if (!m_levels.isEmpty())
                showTop(Shown::Again);
        },
        Qt::QueuedConnection);
}

} // namespace vesko
