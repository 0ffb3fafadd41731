#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "core/jellyfin.h"
#include "core/json.h"
#include "shell/dialogs.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

using namespace Qt::StringLiterals;

// The settings page's logic: what every row shows (labels, selected options, inactive states)
// and every action with its follow-ups. Each change is written to the settings at once; the
// state's operations do the rest. The page binds to the properties and calls choose()/activate().
class VESKO_APP_EXPORT SettingsController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::Shell *shell READ shell WRITE setShell NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::Dialogs *dialogs READ dialogs WRITE setDialogs NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(QString version READ version CONSTANT)
    // Setting key → list of {label, selected}, one entry per option, in order.
    Q_PROPERTY(QVariantMap choices READ choices NOTIFY pageChanged)
    // The buttons whose label follows the state (marked where it shows data).
    Q_PROPERTY(QString listsLabel READ listsLabel NOTIFY pageChanged)
    Q_PROPERTY(QString epgLabel READ epgLabel NOTIFY pageChanged)
    Q_PROPERTY(QString stationsLabel READ stationsLabel NOTIFY pageChanged)
    Q_PROPERTY(QString searchLabel READ searchLabel NOTIFY pageChanged)
    Q_PROPERTY(QString cityLabel READ cityLabel NOTIFY pageChanged)
    Q_PROPERTY(QString newsLabel READ newsLabel NOTIFY pageChanged)
    Q_PROPERTY(QString placesLabel READ placesLabel NOTIFY pageChanged)
    // Action key → true while its operation runs (the button does nothing then).
    Q_PROPERTY(QVariantMap busy READ busy NOTIFY pageChanged)
    Q_PROPERTY(QString status READ status NOTIFY pageChanged)
    Q_PROPERTY(QString stationsNote READ stationsNote NOTIFY pageChanged)
    Q_PROPERTY(QString serverMessage READ serverMessage NOTIFY pageChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY pageChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY pageChanged)
    Q_PROPERTY(QString connectedText READ connectedText NOTIFY pageChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY pageChanged)
    // The entry buttons of the two source lists; they change only when a list does.
    Q_PROPERTY(QStringList sourceLabels READ sourceLabels NOTIFY sourcesChanged)
    Q_PROPERTY(QStringList radioLabels READ radioLabels NOTIFY sourcesChanged)

public:
    enum Action {
        CheckUpdate,
        UpdateLists,
        ShowTerms,
        AddSource,
        RemoveSource,
        ReloadEpg,
        AddRadioSource,
        RemoveRadioSource,
        ReloadRadio,
        Search,
        EnterAddress,
        Disconnect,
        EditCity,
        EditNewsChannels,
        Beep,
        EditPlaces,
    };
    Q_ENUM(Action)

    // What the page asks of the rest of the program; tests replace any of these.
    struct Deps {
        std::function<QFuture<bool>(const QString &question)> confirm;
        std::function<QFuture<std::optional<QString>>(const QString &title, const Dialogs::AskOptions &)> askText;
        std::function<void(const QString &message)> toast;
        // The list dialog "Выберите сервер": the index chosen, or -1 when it was closed.
        std::function<QFuture<int>(const QList<FoundServer> &servers)> chooseServer;
        std::function<QFuture<QList<FoundServer>>()> discover;
        std::function<QFuture<std::optional<QString>>(const QString &address)> checkServer;
        std::function<void()> reload;
        std::function<void()> showTerms;
        std::function<QFuture<void>()> showUpdate;
    };

    // Where "🔍 Найти в сети" looks for servers (the local networks by default); a trial on a
    // machine without a network points it at a loopback responder.
    static DiscoverOptions &discovery();

    // The product's version as the page and the footer show it.
    static QString productVersion();
    // Channel names from what the user typed: Telegram links, "@name" or plain names of 4 or more
    // of [A-Za-z0-9_], each once, in order.
    static QStringList newsChannelNames(const QString &input);
    // The button text of a playlist entry: the address's host, the whole entry when it has none.
    static QString hostLabel(const QString &entry);
    static QString radioLabel(const QString &entry);

    // For QML: the wiring comes through the required properties.
    explicit SettingsController(QObject *parent = nullptr);
    SettingsController(AppState *state, Deps deps, QObject *parent = nullptr);
    ~SettingsController() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    Shell *shell() const { return m_shell; }
    void setShell(Shell *shell);
    Dialogs *dialogs() const { return m_dialogs; }
    void setDialogs(Dialogs *dialogs);

    QString version() const { return productVersion(); }
    QVariantMap choices() const;
    // Action key → the button's label: lists, epg, stations, search, city, news, places.
    QVariantMap labels() const;
    QString listsLabel() const { return labels().value(u"lists"_s).toString(); }
    QString epgLabel() const { return labels().value(u"epg"_s).toString(); }
    QString stationsLabel() const { return labels().value(u"stations"_s).toString(); }
    QString searchLabel() const { return labels().value(u"search"_s).toString(); }
    QString cityLabel() const { return labels().value(u"city"_s).toString(); }
    QString newsLabel() const { return labels().value(u"news"_s).toString(); }
    QString placesLabel() const { return labels().value(u"places"_s).toString(); }
    QVariantMap busy() const;
    QString status() const;
    QString stationsNote() const;
    QString serverMessage() const { return m_serverMessage; }
    bool searching() const { return m_searching; }
    bool connected() const;
    QString connectedText() const;
    QString footer() const;
    QStringList sourceLabels() const { return m_sourceLabels; }
    QStringList radioLabels() const { return m_radioLabels; }

    // Writes option `index` of the setting and runs the group's follow-up; the future finishes
    // with the follow-up (the test playlist's "Выкл." waits for its question).
    QFuture<void> choose(const QString &key, int index);
    // Runs an action (`index`: the entry of a source list); finishes when its flow has ended.
    QFuture<void> run(Action action, int index = -1);
    Q_INVOKABLE void select(const QString &key, int index) { choose(key, index); }
    Q_INVOKABLE void activate(vesko::SettingsController::Action action, int index = -1) { run(action, index); }

    // Up and Down stay among the page's own rows while there is one in that direction: on screen
    // the ticker below can lie nearer than a row still scrolled out of view.
    Q_INVOKABLE bool moveWithin(QQuickItem *scope, int qtKey);

    // Logs in to the media server at `address` (check, user, password, login).
    QFuture<void> login(const QString &address);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wiringChanged();
    void pageChanged();
    void sourcesChanged();

private:
    void start();
    void refresh();
    void setServerMessage(const QString &message);
    void setSearching(bool on);
    QFuture<void> removeEntry(const QString &key, int index, bool reloadRadio);
    QFuture<void> addEntry(const QString &key, const QString &title, bool radio);
    QFuture<void> search();
    QFuture<void> checkUpdate();

    QPointer<AppState> m_state;
    QPointer<Shell> m_shell;
    QPointer<Dialogs> m_dialogs;
    Deps m_deps;
    bool m_started = false;
    QString m_serverMessage;
    bool m_searching = false;
    QStringList m_sourceLabels;
    QStringList m_radioLabels;
};

} // namespace vesko
