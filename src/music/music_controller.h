#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>

#include "core/local_media.h"
#include "music/music_engine.h"
#include "music/music_list_model.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

// The music page's logic: the tab, the radio group filter, the library scan, the menu with its
// counts, the list's entries and what the play panel shows. The page binds to it; the engine
// plays and the state holds the stations.
class VESKO_APP_EXPORT MusicController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::MusicEngine *engine READ engine WRITE setEngine NOTIFY wiringChanged REQUIRED)
    // "songs", "radio" or "fav".
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    // The radio group shown; "" for all.
    Q_PROPERTY(QString groupFilter READ groupFilter NOTIFY tabChanged)
    // The numbers beside the menu's entries; -1 while the list is not loaded.
    Q_PROPERTY(int songCount READ songCount NOTIFY menuChanged)
    Q_PROPERTY(int stationCount READ stationCount NOTIFY menuChanged)
    Q_PROPERTY(bool canShuffleAll READ canShuffleAll NOTIFY menuChanged)
    // The radio groups in the menu (only on the radio tab), untranslated.
    Q_PROPERTY(QStringList groups READ groups NOTIFY menuChanged)
    Q_PROPERTY(Content content READ content NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    Q_PROPERTY(bool offerTest READ offerTest NOTIFY listChanged)
    Q_PROPERTY(vesko::MusicListModel *items READ items CONSTANT)
    // The play panel.
    Q_PROPERTY(QString secondLine READ secondLine NOTIFY panelChanged)
    Q_PROPERTY(bool songShown READ songShown NOTIFY panelChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY panelChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY panelChanged)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY panelChanged)
    Q_PROPERTY(QString favLabel READ favLabel NOTIFY panelChanged)
    Q_PROPERTY(QString shuffleLabel READ shuffleLabel NOTIFY panelChanged)
    Q_PROPERTY(QString visLabel READ visLabel NOTIFY panelChanged)
    Q_PROPERTY(QString volumeText READ volumeText NOTIFY panelChanged)
    // The cover picture of the current song ("" for a station).
    Q_PROPERTY(QString coverSource READ coverSource NOTIFY panelChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY progressChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY progressChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
public:
    enum class Content { Loading, List, Empty };
    Q_ENUM(Content)

    using ScanResult = std::pair<QList<Song>, local_media::MusicCache>;
    struct Deps {
        // Milliseconds since the epoch: the shuffle's first song is picked by the millisecond.
        std::function<qint64()> nowMs;
        // The library scan on a worker (given the folders and a copy of the cache).
        std::function<QFuture<ScanResult>(QStringList folders, local_media::MusicCache cache)> scan;
    };
    static Deps defaultDeps();
    static const QString &cacheFile();
    // The cover picture's address of a song for the cover provider.
    static QString coverUrl(const QString &path);

    explicit MusicController(QObject *parent = nullptr);
    MusicController(AppState *state, MusicEngine *engine, Deps deps, QObject *parent = nullptr);
    ~MusicController() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    MusicEngine *engine() const { return m_engine; }
    void setEngine(MusicEngine *engine);

    QString tab() const { return m_tab; }
    QString groupFilter() const { return m_filter; }
    const std::optional<QList<Song>> &songs() const { return m_songs; }
    int songCount() const { return m_songs ? int(m_songs->size()) : -1; }
    int stationCount() const;
    bool canShuffleAll() const { return m_songs && !m_songs->isEmpty(); }
    QStringList groups() const;
    Content content() const;
    QString emptyText() const;
    bool offerTest() const;
    MusicListModel *items() const { return m_items; }

    QString secondLine() const;
    bool songShown() const;
    bool connecting() const;
    QString errorText() const;
    QString playLabel() const;
    QString favLabel() const;
    QString shuffleLabel() const;
    QString visLabel() const;
    QString volumeText() const;
    QString coverSource() const;
    QString elapsedText() const;
    QString totalText() const;
    qreal progress() const;

    // The entries of a tab as the list shows them.
    QList<MusicItem> entries(const QString &tab) const;
    // Library order: by "artist — title" (or the title), lower-cased, code unit by code unit.
    static QList<Song> sorted(QList<Song> songs);
    static int shuffleStart(qint64 nowMs, int count);

    Q_INVOKABLE void selectTab(const QString &tab);
    // Chooses a radio group; the group already chosen clears the filter.
    Q_INVOKABLE void selectGroup(const QString &group);
    Q_INVOKABLE void shuffleAll();
    // OK on a row: the current item pauses or resumes, any other starts the tab's list there.
    Q_INVOKABLE void activate(int row);
    Q_INVOKABLE void enableTest();
    Q_INVOKABLE void volumeDown();
    Q_INVOKABLE void volumeUp();
    Q_INVOKABLE void toggleFav();
    // Back on the page: true when it cleared the group filter.
    Q_INVOKABLE bool back();

    // Reads the cache, scans on a worker after one turn of the event loop, sorts, writes the
    // cache back and then shows the songs. The write does not depend on this object: a page
    // that went meanwhile still leaves the cache behind. The future ends after the write starts.
    QFuture<void> loadSongs();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wiringChanged();
    void tabChanged();
    void menuChanged();
    void listChanged();
    void panelChanged();
    void progressChanged();

private:
    void start();
    void setSongs(QList<Song> songs);
    void refreshList();
    void refreshMarks();
    void onEngine();

    QPointer<AppState> m_state;
    QPointer<MusicEngine> m_engine;
    Deps m_deps;
    MusicListModel *m_items;
    QString m_tab = QStringLiteral("songs");
    QString m_filter;
    std::optional<QList<Song>> m_songs;
    bool m_started = false;
};

// The disco page's logic: its two lines and its keys.
class VESKO_APP_EXPORT DiscoController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::MusicEngine *engine READ engine WRITE setEngine NOTIFY engineChanged REQUIRED)
    Q_PROPERTY(QString title READ title NOTIFY linesChanged)
    // For a station the title it sends, for a song its artist and album.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY linesChanged)
public:
    enum class Action { Toggle, Next, Prev, SwitchLook };
    static std::optional<Action> actionFor(int qtKey);

    explicit DiscoController(QObject *parent = nullptr);
    MusicEngine *engine() const { return m_engine; }
    void setEngine(MusicEngine *engine);
    QString title() const;
    QString subtitle() const;

    // A key press; false when the key is not the page's (Back then closes it).
    Q_INVOKABLE bool key(int qtKey);
    Q_INVOKABLE void tap();

signals:
    void engineChanged();
    void linesChanged();

private:
    QPointer<MusicEngine> m_engine;
    QMetaObject::Connection m_changed;
};

} // namespace vesko
