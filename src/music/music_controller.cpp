/*
 * Feeds the music page from three sources and steers the engine that plays them. A worker scans
 * the songs against a cache on disk, the stations come from the application state and the
 * favourites from the engine; the tab and the group filter decide which of them fill the one list
 * model. Activating a row hands the whole list to the engine, whose signals come back to refresh
 * the marks, the panel and the progress. The page's wiring is done once, when both state and
 * engine are set. A second, smaller controller turns remote-control keys into engine commands and
 * offers two lines of text about what is playing.
 */
#include "music/music_controller.h"

#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "core/async.h"
#include "core/i18n.h"
#include "core/json.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "music/cover_provider.h"
#include "shell/common.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// The tab keys: selectTab() accepts no others, and entries() picks its source by them.
const QString kSongs = u"songs"_s;
const QString kRadio = u"radio"_s;
const QString kFav = u"fav"_s;

// What the worker hands back after a scan: the songs in library order and the cache as bytes,
// none when the file already holds what the scan ended with.
struct Prepared {
    QList<Song> songs;
    std::optional<QByteArray> cache;
};

// nullopt means that the file could not be opened or read to its end; an empty file gives empty
// bytes instead.
std::optional<QByteArray> readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    // readAll() does not report an error itself, so it is asked for afterwards: half a cache must
    // not be parsed.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

// The real clock and scanner. The constructor that takes Deps replaces them one by one, so a
// caller may supply one and keep the other.
MusicController::Deps MusicController::defaultDeps()
{
    Deps d;
    d.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    d.scan = [](QStringList folders, local_media::MusicCache cache) {
        return local_media::scanMusicBg(std::move(folders), std::move(cache));
    };
    return d;
}

// The bare name: loadSongs() puts the data directory in front of it for reading, while writeFile()
// is given the name alone.
const QString &MusicController::cacheFile()
{
    static const QString name = u"music_cache.json"_s;
    return name;
}

QString MusicController::coverUrl(const QString &path)
{
    // The whole path is encoded, slashes included, so it stays one piece after the provider's
    // name: "/m/a b.mp3" becomes "%2Fm%2Fa%20b.mp3". The encoded text is plain ASCII, so
    // fromLatin1() loses nothing. CoverProvider decodes it again.
    return u"image://"_s + CoverProvider::kId + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

MusicController::MusicController(QObject *parent)
    : QObject(parent), m_deps(defaultDeps()), m_items(new MusicListModel(this))
{}

MusicController::MusicController(AppState *state, MusicEngine *engine, Deps deps, QObject *parent)
    : MusicController(parent)
{
    // Nothing can be connected to an object still under construction, so the members are set
    // without wiringChanged.
    m_state = state;
    m_engine = engine;
    // An empty function must not replace the default, because calling it would throw.
    if (deps.nowMs)
        m_deps.nowMs = std::move(deps.nowMs);
    if (deps.scan)
        m_deps.scan = std::move(deps.scan);
    start();
}

MusicController::~MusicController() = default;

void MusicController::setState(AppState *state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit wiringChanged();
}

void MusicController::setEngine(MusicEngine *engine)
{
    if (m_engine == engine)
        return;
    m_engine = engine;
    emit wiringChanged();
}

void MusicController::componentComplete()
{
    // The covers are served to the engine that shows the page; one provider per engine.
    if (QQmlEngine *engine = qmlEngine(this); engine && !engine->imageProvider(CoverProvider::kId))
        engine->addImageProvider(CoverProvider::kId, new CoverProvider);
    // Comes after the provider is in place: start() emits panelChanged, upon which the page may
    // ask for a cover.
    start();
}

// The page is built: the library scan starts, and the radio list loads unless it is there.
void MusicController::start()
{
    // Both parts are needed. m_started stays false until they are there, so a later call can still
    // start, and afterwards it keeps the signals from being connected twice.
    if (m_started || !m_state || !m_engine)
        return;
    m_started = true;
    // The station count and the groups depend on the radio list as well, so the signals go out on
    // any tab. The rows are rebuilt only where they come from that list; favourite stations come
    // from the engine.
    connect(m_state, &AppState::radioChanged, this, [this] {
        emit menuChanged();
        emit listChanged();
        if (m_tab == kRadio)
            refreshList();
    });
    connect(m_state, &AppState::testOnChanged, this, &MusicController::listChanged);
    connect(m_engine, &MusicEngine::changed, this, &MusicController::onEngine);
    connect(m_engine, &MusicEngine::positionChanged, this, &MusicController::progressChanged);
    connect(m_engine, &MusicEngine::visModeChanged, this, &MusicController::panelChanged);
    refreshList();
    refreshMarks();
    emit menuChanged();
    emit listChanged();
    emit panelChanged();
    // The page has been filled with what is known by now; the songs follow through setSongs() when
    // the scan is done.
    loadSongs();
    if (!m_state->radioLoaded())
        m_state->loadRadio();
}

// Reads the cache, lets a worker scan the folders against it and passes the sorted songs to
// setSongs(). The future finishes after a failed scan too, so waiting for it tells that the
// attempt is over, not that songs were found.
QFuture<void> MusicController::loadSongs()
{
    async::Completer<void> done;
    if (!m_state)
        return async::ready();
    // One turn of the event loop first, so the page is drawn before the scan takes its time.
    QTimer::singleShot(0, this, [this, done] {
        // Taken here because the callbacks below use the store without going through the page,
        // which may be gone by then.
        Store *store = &m_state->store();
        const QStringList folders = m_state->musicDirs();
        const auto bytes = readBytes(store->dataDir() + u'/' + cacheFile());
        // Stays false when the file is missing or unreadable. The scan then starts from an empty
        // cache, and its result is written in any case.
        bool exact = false;
        local_media::MusicCache cache = bytes ? local_media::readMusicCache(*bytes, &exact) : local_media::MusicCache{};
        // A shared copy: a scan that adds nothing never detaches it, so the comparison after the
        // scan is one pointer check.
        const local_media::MusicCache read = exact ? cache : local_media::MusicCache{};
        // The callbacks below have the store as their context, so they can run after the
        // controller is destroyed; this pointer is null then.
        QPointer<MusicController> self(this);
        auto preparing =
            m_deps.scan(folders, std::move(cache)).then(QtFuture::Launch::Async, [read, exact](const ScanResult &r) {
                // Comparing, sorting and turning the cache into bytes all happen in this
                // asynchronous continuation, which keeps that work off the interface thread. Bytes
                // are made only when the file would change or was not read exactly.
                const bool same = exact && r.second == read;
                return Prepared{sorted(r.first),
                                same ? std::nullopt : std::optional(local_media::musicCacheBytes(r.second))};
            });
        // The store, not the page, carries the rest: the cache is written even when the page has
        // gone meanwhile.
        async::on(preparing, store)
            .then([store, self, done](const Prepared &p) {
                // The write is not waited for, and its failure is swallowed: the songs are shown
                // whether or not the cache could be saved.
                if (p.cache)
                    store->writeFile(cacheFile(), *p.cache).onFailed([] {});
                if (self)
                    self->setSongs(p.songs);
                done.finish();
            })
            .onFailed([self, done] {
                // An empty list and not "no list": without a value in m_songs, content() would
                // stay at Loading for good.
                if (self)
                    self->setSongs({});
                done.finish();
            });
    });
    return done.future();
}

QList<Song> MusicController::sorted(QList<Song> songs)
{
    QList<std::pair<QString, Song>> keyed;
    keyed.reserve(songs.size());
    // The lower-case key is made once per song, not again in every comparison. The song is moved
    // into the pair, which leaves the entry in the old list used up.
    for (Song &s : songs)
        keyed.append({s.line().toLower(), std::move(s)});
    // Stable, so songs with the same text keep the order of the scan; "ABBA" and "abba" count as
    // the same. The comparison goes by character codes, not by the rules of a language.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Song> out;
    out.reserve(keyed.size());
    for (auto &k : keyed)
        out.append(std::move(k.second));
    return out;
}

// Takes the start from the milliseconds of the clock: a time ending in 345 with 100 songs gives
// 345 % 100 = 45. An empty library gives 0, which also avoids a division by zero.
int MusicController::shuffleStart(qint64 nowMs, int count)
{
    if (count <= 0)
        return 0;
    // The remainder of a negative time is negative too; adding 1000 brings it back into 0 to 999,
    // so -1 becomes 999.
    const int ms = int(((nowMs % 1000) + 1000) % 1000);
    return ms % count;
}

void MusicController::setSongs(QList<Song> songs)
{
    // From here on m_songs has a value, even if the list is empty, and that ends the loading
    // state.
    m_songs = std::move(songs);
    emit menuChanged();
    // Sent here because refreshList() is silent when the row count stays the same: a scan that
    // finds nothing still turns Loading into Empty.
    emit listChanged();
    // The favourites need this as much as the songs tab, since their songs are looked up in
    // m_songs.
    if (m_tab != kRadio)
        refreshList();
}

// -1 means that the stations are not loaded yet, as distinct from 0 for a loaded but empty list.
int MusicController::stationCount() const
{
    return m_state && m_state->radioLoaded() ? int(m_state->radio().size()) : -1;
}

QStringList MusicController::groups() const
{
    if (m_tab != kRadio || !m_state)
        return {};
    QStringList out;
    for (const Station &s : m_state->radio()) {
        if (!out.contains(s.group))
            out.append(s.group);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QList<MusicItem> MusicController::entries(const QString &tab) const
{
    QList<MusicItem> out;
    if (tab == kSongs) {
        if (m_songs) {
            out.reserve(m_songs->size());
            for (const Song &s : *m_songs)
                out.append(MusicItem(s));
        }
    } else if (tab == kRadio) {
        if (m_state) {
            for (const Station &s : m_state->radio()) {
                if (m_filter.isEmpty() || s.group == m_filter)
                    out.append(MusicItem(s));
            }
        }
    } else if (tab == kFav && m_engine) {
        // Favourite stations come first, in the engine's order; the songs follow in library order.
        const Json radio = m_engine->favRadio();
        for (const Json &o : radio) {
            if (o.is_object())
                out.append(MusicItem(Station::fromJson(o)));
        }
        // The engine knows favourite songs by path alone, so they are picked out of the library. A
        // path the scan did not find is left out, and until the scan is done the tab shows
        // stations only.
        if (m_songs) {
            const QStringList paths = m_engine->favSongs();
            const QSet<QString> wanted(paths.cbegin(), paths.cend());
            for (const Song &s : *m_songs) {
                if (wanted.contains(s.path))
                    out.append(MusicItem(s));
            }
        }
    }
    return out;
}

MusicController::Content MusicController::content() const
{
    // Songs and radio can tell "not there yet" from "nothing found". The favourites have no
    // loading state and show whatever is known so far.
    if (m_tab == kSongs && !m_songs)
        return Content::Loading;
    if (m_tab == kRadio && !(m_state && m_state->radioLoaded()))
        return Content::Loading;
    return m_items->count() > 0 ? Content::List : Content::Empty;
}

QString MusicController::emptyText() const
{
    if (m_tab == kSongs)
        return i18n::tr(u"Песен не найдено.\nПоложите музыку в папку «Music» или вставьте флешку."_s);
    if (m_tab == kRadio) {
        // The state words its radio errors in the interface language already.
        const QString err = m_state ? m_state->radioErr() : QString();
        return err.isEmpty() ? i18n::tr(u"Станций нет"_s) : err;
    }
    return i18n::tr(u"Здесь будет любимая музыка.\nВключите песню и нажмите ❤"_s);
}

bool MusicController::offerTest() const
{
    return m_tab == kRadio && m_state && !m_state->testOn();
}

void MusicController::refreshList()
{
    const int before = m_items->count();
    m_items->setItems(entries(m_tab));
    // Only a change in the number of rows is reported, so callers that have changed something else
    // about the page emit listChanged themselves.
    if (before != m_items->count())
        emit listChanged();
}

// The hearts and the current row follow the engine without rebuilding the list.
void MusicController::refreshMarks()
{
    if (!m_engine)
        return;
    QSet<QString> favs;
    for (const QString &p : m_engine->favSongs())
        favs.insert(p);
    for (const Json &o : m_engine->favRadio()) {
        // The address is read through Station::fromJson(), as entries() does for the rows, so
        // marks and rows rest on the same reading of the data.
        if (o.is_object())
            favs.insert(Station::fromJson(o).url);
    }
    m_items->setFavorites(favs);
    m_items->setCurrentKey(m_engine->currentKey());
}

void MusicController::onEngine()
{
    // Of the three tabs only the favourites take rows from the engine. They are rebuilt before
    // refreshMarks(), so the marks are set on the new rows.
    if (m_tab == kFav)
        refreshList();
    refreshMarks();
    emit panelChanged();
    emit progressChanged();
}

void MusicController::selectTab(const QString &tab)
{
    if (tab != kSongs && tab != kRadio && tab != kFav)
        return;
    // The same tab chosen again does go through while a group filter is set, and so shows the full
    // list.
    if (tab == m_tab && m_filter.isEmpty())
        return;
    m_tab = tab;
    m_filter.clear();
    // The model is filled before the signals below, so a handler that asks for content() gets the
    // answer for the new tab.
    refreshList();
    emit tabChanged();
    emit menuChanged();
    emit listChanged();
}

void MusicController::selectGroup(const QString &group)
{
    // Choosing the active group a second time switches the filter off.
    m_filter = (group == m_filter) ? QString() : group;
    refreshList();
    emit tabChanged();
    emit listChanged();
}

// Returns true when the step back was spent on clearing the group filter, false when there was no
// filter and nothing changed.
bool MusicController::back()
{
    if (m_filter.isEmpty())
        return false;
    m_filter.clear();
    refreshList();
    emit tabChanged();
    emit listChanged();
    return true;
}

void MusicController::shuffleAll()
{
    if (!m_engine || !canShuffleAll())
        return;
    // Taken from the whole library, not from the rows on screen, so an open group or another tab
    // does not narrow it.
    const QList<MusicItem> all = entries(kSongs);
    m_engine->play(all, shuffleStart(m_deps.nowMs(), int(all.size())), true);
}

void MusicController::activate(int row)
{
    if (!m_engine || row < 0 || row >= m_items->count())
        return;
    const MusicItem &item = m_items->items().at(row);
    // The row that is playing pauses or resumes instead of starting over. active() is asked as
    // well, so with nothing under way the row goes to play().
    if (m_engine->active() && item.key == m_engine->currentKey()) {
        m_engine->toggle();
        return;
    }
    // The engine gets the whole visible list with the row as its start, so the tab and group
    // filter decide what lies around the chosen item.
    m_engine->play(m_items->items(), row, false);
}

void MusicController::enableTest()
{
    if (m_state)
        m_state->setTest(true);
}

void MusicController::volumeDown()
{
    // The range is not checked at this point: from a volume of 5 the engine is asked for -5.
    if (m_engine)
        m_engine->setVolume(m_engine->volume() - 10);
}

void MusicController::volumeUp()
{
    if (m_engine)
        m_engine->setVolume(m_engine->volume() + 10);
}

void MusicController::toggleFav()
{
    if (m_engine && m_engine->active())
        m_engine->toggleFav(m_engine->currentItem());
}

bool MusicController::songShown() const
{
    return m_engine && m_engine->active() && !m_engine->currentIsStation();
}

QString MusicController::secondLine() const
{
    if (!m_engine || !m_engine->active())
        return {};
    const MusicItem item = m_engine->currentItem();
    if (!item.isStation())
        return item.sub;
    // A station shows the title its stream sends; until there is one, its translated group name
    // fills the line.
    return m_engine->streamTitle().isEmpty() ? i18n::tr(item.group()) : m_engine->streamTitle();
}

bool MusicController::connecting() const
{
    return m_engine && m_engine->currentIsStation() && m_engine->buffering();
}

QString MusicController::errorText() const
{
    if (!m_engine || m_engine->error().isEmpty())
        return {};
    return u"⚠ "_s + m_engine->error() + i18n::kNoTranslate;
}

QString MusicController::playLabel() const
{
    return m_engine && m_engine->playing() ? u"⏸"_s : u"▶"_s;
}

QString MusicController::favLabel() const
{
    return m_engine && m_engine->isFav(m_engine->currentItem()) ? u"💔"_s : u"❤"_s;
}

QString MusicController::shuffleLabel() const
{
    return m_engine && m_engine->shuffled() ? u"🔀✔"_s : u"🔀"_s;
}

QString MusicController::visLabel() const
{
    return m_engine && m_engine->visMode() == u"bars" ? u"▮▮"_s : u"✨"_s;
}

QString MusicController::volumeText() const
{
    return i18n::trf(u"Громкость: %d%%"_s, {m_engine ? m_engine->volume() : 0});
}

QString MusicController::coverSource() const
{
    if (!m_engine || !m_engine->active() || m_engine->currentIsStation())
        return {};
    // The key is used as a file path here, which is why stations have been turned away above.
    return coverUrl(m_engine->currentKey());
}

QString MusicController::elapsedText() const
{
    // The engine counts in milliseconds and the division drops the rest: 61,999 gives 61 seconds.
    return local_media::fmtDur(m_engine ? m_engine->position() / 1000 : 0);
}

QString MusicController::totalText() const
{
    return local_media::fmtDur(m_engine ? m_engine->duration() / 1000 : 0);
}

qreal MusicController::progress() const
{
    if (!m_engine)
        return 0;
    // Whole seconds, like the time texts, so the bar moves in step with them: 90,500 of 200,900 ms
    // is 90 / 200 = 0.45.
    const qint64 total = m_engine->duration() / 1000;
    // A length that is unknown or under a second gives an empty bar and keeps the division below
    // from having a zero divisor.
    if (total < 1)
        return 0;
    return std::clamp(qreal(m_engine->position() / 1000) / qreal(total), 0.0, 1.0);
}

std::optional<DiscoController::Action> DiscoController::actionFor(int key)
{
    // The OK keys are defined in Common, so they are asked for before the switch. nullopt at the
    // end marks a key that has no meaning here.
    if (Common::isOk(key))
        return Action::Toggle;
    switch (key) {
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaTogglePlayPause:
        return Action::Toggle;
    case Qt::Key_Right:
    case Qt::Key_MediaNext:
        return Action::Next;
    case Qt::Key_Left:
    case Qt::Key_MediaPrevious:
        return Action::Prev;
    case Qt::Key_Up:
    case Qt::Key_Down:
        return Action::SwitchLook;
    default:
        return std::nullopt;
    }
}

DiscoController::DiscoController(QObject *parent) : QObject(parent) {}

void DiscoController::setEngine(MusicEngine *engine)
{
    if (m_engine == engine)
        return;
    // Without this the former engine would go on refreshing the lines. On the first call the
    // connection is still empty, and disconnecting it does nothing.
    disconnect(m_changed);
    m_engine = engine;
    if (m_engine)
        m_changed = connect(m_engine, &MusicEngine::changed, this, &DiscoController::linesChanged);
    emit engineChanged();
    emit linesChanged();
}

QString DiscoController::title() const
{
    return m_engine ? m_engine->currentTitle() : QString();
}

QString DiscoController::subtitle() const
{
    if (!m_engine)
        return {};
    // A station's stream title may be empty, and so is the line then; there is no fall-back to the
    // group as in MusicController::secondLine().
    return m_engine->currentIsStation() ? m_engine->streamTitle() : m_engine->currentSub();
}

bool DiscoController::key(int qtKey)
{
    const auto action = actionFor(qtKey);
    // False tells the caller that the key was not used. Without an engine that holds for known
    // keys too.
    if (!action || !m_engine)
        return false;
    switch (*action) {
    case Action::Toggle:
        m_engine->toggle();
        break;
    case Action::Next:
        m_engine->next();
        break;
    case Action::Prev:
        m_engine->prev();
        break;
    case Action::SwitchLook:
        m_engine->toggleVisMode();
        break;
    }
    return true;
}

void DiscoController::tap()
{
    if (m_engine)
        m_engine->toggle();
}

} // namespace vesko
