#pragma once

#include <QAbstractListModel>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <variant>

#include "core/json.h"
#include "core/local_media.h"
#include "core/vod.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

// One card of the grid: a server item or a local video file.
using MovieEntry = std::variant<Json, LocalVideo>;

// The cards of the level on top, replaced whole when the level changes or finishes loading.
class VESKO_APP_EXPORT MovieCardModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by MoviesController")
public:
    enum Role { Title = Qt::UserRole + 1, Subtitle, Picture, Fallback, Played, Progress, Local };
    Q_ENUM(Role)

    struct Card {
        QString title;
        QString subtitle;
        QString picture;
        QString fallback;
        bool played = false;
        double progress = 0; // 0 … 1; 0 draws no bar
        bool local = false;
    };

    using QAbstractListModel::QAbstractListModel;
    void setCards(QList<Card> cards);
    const QList<Card> &cards() const { return m_cards; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Card> m_cards;
};

// The films section: the section list (the server's continue-watching and newest lists, its
// libraries, the videos on this computer), a stack of levels browsed into, and the player
// opened on the playable cards of a level.
class VESKO_APP_EXPORT MoviesController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::Shell *shell READ shell WRITE setShell NOTIFY wiringChanged)
    // Each entry: key, label (translated), selected.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QString section READ section NOTIFY sectionsChanged)
    // The row of the open section in `sections` (the list is rebuilt whole when it changes).
    Q_PROPERTY(int sectionIndex READ sectionIndex NOTIFY sectionsChanged)
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY sectionsChanged)
    Q_PROPERTY(QString breadcrumb READ breadcrumb NOTIFY levelChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY levelChanged)
    // The centred text of an empty level (translated), "" while loading or with cards.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY levelChanged)
    // Changes with every new level shown, so the grid starts afresh (focus and scroll). It has a
    // signal of its own: a level loaded again must not look new to the page.
    Q_PROPERTY(int levelSerial READ levelSerial NOTIFY levelSerialChanged)
    Q_PROPERTY(vesko::MovieCardModel *cards READ cards CONSTANT)

public:
    struct Deps {
        std::function<QFuture<QList<LocalVideo>>(const QStringList &folders)> scanVideos;
        // Opens the player on the playlist; the returned object goes away when the player closes
        // (null when it could not open).
        std::function<QObject *(const QList<Vod> &videos, int index)> openPlayer;
    };

    explicit MoviesController(QObject *parent = nullptr);
    MoviesController(AppState *state, Deps deps, QObject *parent = nullptr);
    ~MoviesController() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    Shell *shell() const { return m_shell; }
    void setShell(Shell *shell);

    QVariantList sections() const;
    QString section() const { return m_section; }
    int sectionIndex() const;
    bool hasServer() const { return m_jellyfin != nullptr; }
    QString breadcrumb() const;
    bool loading() const;
    QString emptyText() const;
    int levelSerial() const { return m_levelSerial; }
    MovieCardModel *cards() const { return m_cards; }
    int depth() const { return int(m_levels.size()); }
    // The entries of the level on top (empty while it loads).
    QList<MovieEntry> entries() const;

    // Reacts to every change of the application state's media server.
    void onApp();
    Q_INVOKABLE void open(const QString &key);
    Q_INVOKABLE void tap(int index);
    // Pops one level; false (and nothing changes) with fewer than two.
    Q_INVOKABLE bool back();

    // The player entry of a server item; its server-side resume position goes to the in-memory
    // "progress" map.
    Vod vodJf(const Json &item);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wiringChanged();
    void sectionsChanged();
    void levelChanged();
    void levelSerialChanged();

private:
    using Loader = std::function<QFuture<QList<MovieEntry>>()>;
    struct Level {
        quint64 id = 0;
        QString title;
        Loader load;
        std::optional<QList<MovieEntry>> items;
        QString message;
    };

    void start();
    void push(const QString &title, Loader load);
    void reload();
    // A level shown anew starts at its first card; one loaded again keeps the grid's place.
    enum class Shown { Fresh, Again };
    void showTop(Shown shown = Shown::Fresh);
    Level *levelById(quint64 id);
    Loader browseLoader(const QString &parentId) const;
    void tapJf(const Json &item, const QList<MovieEntry> &list);
    void tapLocal(const LocalVideo &video, const QList<MovieEntry> &list);
    void play(const QList<Vod> &videos, int index, bool reloadAfter);

    QPointer<AppState> m_state;
    QPointer<Shell> m_shell;
    Deps m_deps;
    std::shared_ptr<Jellyfin> m_jellyfin;
    QString m_signature;
    QString m_section;
    QList<Json> m_libraries;
    QList<Level> m_levels;
    quint64 m_nextLevelId = 1;
    int m_levelSerial = 0;
    MovieCardModel *m_cards;
    QMetaObject::Connection m_watch;
    bool m_started = false;
};

} // namespace vesko
