#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/installer_check.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace vesko {

// The update dialog's logic: shows the state's update offer, downloads its installer into the
// temporary folder with progress, has the operating system vouch for it and starts it, then ends
// the program so the installer can replace it.
class VESKO_APP_EXPORT UpdateController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY offerChanged)
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY offerChanged)
    Q_PROPERTY(QString version READ version NOTIFY offerChanged)
    Q_PROPERTY(QString notes READ notes NOTIFY offerChanged)
    Q_PROPERTY(bool force READ force NOTIFY offerChanged)
    // While a download runs: progress 0..1 (0 while the size is unknown) and its percent.
    Q_PROPERTY(bool downloading READ downloading NOTIFY progressChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int percent READ percent NOTIFY progressChanged)
    // The failure message, translated; "" when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    struct Deps {
        // The check a downloaded file must pass before it is started.
        std::function<std::unique_ptr<platform::InstallerCheck>()> makeCheck;
        // Starts a program detached; false when it could not be started.
        std::function<bool(const QString &program, const QStringList &arguments)> launch;
        std::function<void(int code)> exit;
        // The vendor's site, for the download page named in the error text.
        QString site = vendor::siteUrl();
    };
    static Deps defaultDeps();

    explicit UpdateController(QObject *parent = nullptr);
    UpdateController(AppState *state, Deps deps, QObject *parent = nullptr);
    ~UpdateController() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    void setDeps(Deps deps);

    bool hasOffer() const;
    QString version() const;
    QString notes() const;
    bool force() const;
    bool downloading() const { return m_progress.has_value(); }
    double progress() const { return m_progress.value_or(0); }
    int percent() const;
    QString error() const { return m_error; }

    // "⬇ Обновить": starts the download unless one runs.
    Q_INVOKABLE void start();
    // "Позже": the offer is not shown again by itself in this run.
    Q_INVOKABLE void later();

    // Where the installer of `version` from `url` is saved: the temporary folder, "VeskoTV-",
    // the version reduced to safe characters, and the extension named in the url ("exe" if none).
    static QString targetPath(const QString &version, const QString &url);
    static QString safeVersion(const QString &version);
    static QString extensionOf(const QString &url);
    // The installer's unattended-install switches.
    static QStringList installerArguments();

signals:
    void offerChanged();
    void progressChanged();
    void errorChanged();

private:
    void onData();
    void onFinished();
    void fail();
    void setProgress(std::optional<double> progress);
    void setError(const QString &error);

    QPointer<AppState> m_state;
    QMetaObject::Connection m_offerConnection;
    Deps m_deps;
    std::unique_ptr<QNetworkAccessManager> m_http;
    QNetworkReply *m_reply = nullptr;
    QFile m_file;
    qint64 m_expected = 0;
    qint64 m_received = 0;
    qint64 m_offerSize = 0;
    bool m_failed = false;
    std::optional<double> m_progress;
    QString m_error;
};

} // namespace vesko
