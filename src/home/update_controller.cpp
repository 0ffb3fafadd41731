/*
 * Downloads an offered installer, has it checked, launches it and exits the program. start() opens
 * the target file and sends the request, onData() appends chunks and updates progress, and
 * onFinished() writes the remainder, closes the file, verifies it and starts it. A failure seen in
 * onData() only sets m_failed; onFinished() then reports it through fail(), which resets the
 * transfer and sets the error text. After that start() can be called again. Outside actions go
 * through Deps, so they can be replaced.
 */
#include "home/update_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

#include <cmath>

#include "core/ecma_regex.h"
#include "core/i18n.h"

using namespace Qt::StringLiterals;

namespace vesko {

UpdateController::Deps UpdateController::defaultDeps()
{
    Deps deps;
    deps.makeCheck = [] { return platform::systemInstallerCheck(); };
    deps.launch = [](const QString &program, const QStringList &arguments) {
        // Started detached, so the installer outlives this program, which exits right after the
        // launch.
        return QProcess::startDetached(program, arguments);
    };
    deps.exit = [](int code) { QCoreApplication::exit(code); };
    return deps;
}

UpdateController::UpdateController(QObject *parent) : UpdateController(nullptr, defaultDeps(), parent) {}

UpdateController::UpdateController(AppState *state, Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    setState(state);
}

UpdateController::~UpdateController()
{
    // A dialog closed mid-download: the transfer stops with it, and the partial file is
    // overwritten by the next attempt.
    if (m_reply) {
        // abort() emits finished; without disconnecting first, onFinished() would run on an object
        // being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void UpdateController::setState(AppState *state)
{
    if (state == m_state)
        return;
    disconnect(m_offerConnection);
    m_state = state;
    if (m_state)
        m_offerConnection = connect(m_state, &AppState::bulletinChanged, this, &UpdateController::offerChanged);
    emit offerChanged();
}

void UpdateController::setDeps(Deps deps)
{
    m_deps = std::move(deps);
}

bool UpdateController::hasOffer() const
{
    return m_state && m_state->update().has_value();
}

QString UpdateController::version() const
{
    return hasOffer() ? m_state->update()->version : QString();
}

QString UpdateController::notes() const
{
    return hasOffer() ? m_state->update()->notes : QString();
}

bool UpdateController::force() const
{
    return hasOffer() && m_state->update()->force;
}

int UpdateController::percent() const
{
    // Rounded to the nearest whole: a progress of 0.256 shows as 26.
    return int(std::lround(progress() * 100));
}

QString UpdateController::safeVersion(const QString &version)
{
    // The version comes from the service: only letters, digits, dots, dashes and underscores
    // survive, so no separator or parent step can take the file out of the temporary folder.
    QString safe;
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
            || u == '-')
            safe += c;
    }
    // "../1.2/3" has become "..1.23" by now and leaves this loop as "1.23". A version with nothing
    // left becomes "update".
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    safe.truncate(64);
    return safe.isEmpty() ? u"update"_s : safe;
}

QString UpdateController::extensionOf(const QString &url)
{
    // The extension counts only at the end or right before "?": "setup.MSI?x=1" gives "msi", while
    // "setup.zip" matches nothing and falls back to "exe".
    static const QRegularExpression known =
        ecma::compile(u"\\.(apk|exe|deb|msi|appimage)(?:$|\\?)", ecma::Flag::IgnoreCase);
    const QRegularExpressionMatch m = known.match(url);
    return m.hasMatch() ? m.captured(1).toLower() : u"exe"_s;
}

QString UpdateController::targetPath(const QString &version, const QString &url)
{
    // The same version and extension give the same path, so a repeated download replaces the
    // earlier file.
    return QDir::tempPath() + u"/VeskoTV-"_s + safeVersion(version) + u"."_s + extensionOf(url);
}

QStringList UpdateController::installerArguments()
{
    return {u"/SILENT"_s, u"/SP-"_s, u"/NOCANCEL"_s};
}

void UpdateController::later()
{
    if (m_state)
        m_state->setUpdateOffered(true);
}

void UpdateController::start()
{
    if (downloading() || !hasOffer())
        return;
    // A copy, because the state's offer may change with a new bulletin. The size is kept in
    // m_offerSize for onData(), which runs later.
    const UpdateInfo offer = *m_state->update();
    setProgress(0.0);
    setError({});
    m_failed = false;
    m_received = 0;
    m_expected = 0;
    m_offerSize = offer.size;

    m_file.setFileName(targetPath(offer.version, offer.url));
    // Opened before the request is sent, so an unwritable folder fails without any network
    // traffic.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail();
        return;
    }
    m_http = std::make_unique<QNetworkAccessManager>();
    m_reply = m_http->get(QNetworkRequest(QUrl(offer.url)));
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateController::onData);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateController::onFinished);
}

void UpdateController::onData()
{
    // After a failure the rest of the answer is read and dropped; the reply ends on its own
    // (aborting it from inside its own signal makes Qt report the error twice).
    const QByteArray chunk = m_reply->readAll();
    if (m_failed)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body of an error answer must not end up in the installer file.
    if (status >= 400) {
        m_failed = true;
        return;
    }
    // True until the first bytes are stored, so the total is settled once. Without a length header
    // the offer's size is used; if that is 0 too, progress stays at 0.
    if (m_received == 0 && m_expected == 0) {
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        m_expected = length >= 1 ? length : m_offerSize;
    }
    // A short write, as on a full disk, would leave a damaged installer.
    if (m_file.write(chunk) != chunk.size()) {
        m_failed = true;
        return;
    }
    m_received += chunk.size();
    // 25 of 100 bytes gives 0.25. The cap matters when the offer's size is too small: 120 of 100
    // still gives 1.0.
    if (m_expected >= 1)
        setProgress(std::min(1.0, double(m_received) / double(m_expected)));
}

void UpdateController::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Cleared first, so that fail() below does not abort a reply that has already ended.
    // deleteLater() is needed because this runs inside the reply's own signal.
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!m_failed && reply->error() == QNetworkReply::NoError && status < 400) {
        const QByteArray rest = reply->readAll();
        m_failed = m_file.write(rest) != rest.size();
    } else {
        m_failed = true;
    }
    const QString path = m_file.fileName();
    // Buffered data may fail to reach the disk only now. The file has to be flushed and closed
    // before it is verified and launched.
    if (!m_file.flush())
        m_failed = true;
    m_file.close();
    if (m_failed) {
        fail();
        return;
    }
    // Never start what the operating system cannot vouch for.
    const std::unique_ptr<platform::InstallerCheck> check = m_deps.makeCheck ? m_deps.makeCheck() : nullptr;
    // Having no checker counts as a refusal, and the rejected file is deleted.
    if (!check || !check->verify(path)) {
        QFile::remove(path);
        fail();
        return;
    }
    // The program exits only after a successful launch; otherwise it keeps running and shows the
    // error.
    if (!m_deps.launch || !m_deps.launch(path, installerArguments())) {
        fail();
        return;
    }
    if (m_deps.exit)
        m_deps.exit(0);
}

void UpdateController::fail()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_reply) {
        // Disconnected first, since abort() emits finished and would lead back into onFinished()
        // and here again.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_http)
        m_http.release()->deleteLater();
    setProgress(std::nullopt);
    const QString site = m_deps.site;
    setError(site.isEmpty() ? i18n::tr(u"Не удалось скачать."_s)
                            : i18n::trf(u"Не удалось скачать. Попробуйте ещё раз или скачайте на сайте %s"_s,
                                        {site + u"/apps"_s}));
}

void UpdateController::setProgress(std::optional<double> progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void UpdateController::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

} // namespace vesko
