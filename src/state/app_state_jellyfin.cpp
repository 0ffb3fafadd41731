#include <QDir>
#include <QFile>

#include "core/async.h"
#include "core/credentials.h"
#include "core/jellyfin.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "state/app_state.h"

using namespace Qt::StringLiterals;

namespace vesko {

namespace {

// Without a credential store the token stays in the settings file, so nobody but its owner may
// read that file. The store keeps the mode through its replacing writes; a missing file is made
// first, owner-only, so the token never lands in a file others could read, not even once.
void restrictToOwner(const QString &path)
{
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return;
        f.setPermissions(ownerOnly);
        f.write("{}");
        return;
    }
    QFile::setPermissions(path, ownerOnly);
}

} // namespace

QString AppState::deviceId()
{
    QString id = m_store->getText(keys::deviceId);
    if (!id.isEmpty())
        return id;
    id = newId();
    m_store->set(keys::deviceId, toStd(id));
    return id;
}

QString AppState::jfTokenKey()
{
    // One entry per installation, so two data folders on one account keep their own servers.
    return u"jellyfin-token-"_s + deviceId();
}

QFuture<QString> AppState::keepToken(const QString &token)
{
    // A write already running took the file's old access rights with it; the file is made the
    // owner's only once it has landed, and before the token is put in.
    auto inSettings = [this, token] {
        return async::on(m_store->save(), this).then([this, token] {
            restrictToOwner(QDir(m_store->dataDir()).filePath(u"settings.json"_s));
            return token;
        });
    };
    if (!m_deps.credentials)
        return inSettings();
    return async::on(m_deps.credentials->write(jfTokenKey(), token), this)
        .then([inSettings](bool stored) { return stored ? async::ready(QString()) : inSettings(); })
        .unwrap();
}

QFuture<void> AppState::jfLogin(const QString &address, const QString &user, const QString &password)
{
    auto client = std::make_shared<Jellyfin>(address, deviceId());
    return async::on(client->login(user, password), this)
        .then([this, client](QFuture<void> login) {
            login.waitForFinished(); // a failed login passes its JfError on and stores nothing
            return async::on(keepToken(client->token()), this);
        })
        .unwrap()
        .then([this, client, user](const QString &tokenInSettings) {
            m_store->put(keys::jfUrl, toStd(client->baseUrl()));
            m_store->put(keys::jfUser, toStd(user));
            m_store->put(keys::jfToken, toStd(tokenInSettings));
            m_store->put(keys::jfUid, toStd(client->userId()));
            return async::on(m_store->save(), this);
        })
        .unwrap()
        .then([this, client] {
            m_jellyfin = client;
            announce(&AppState::jellyfinChanged);
        });
}

void AppState::jfLogout()
{
    for (const QString &key : {keys::jfUrl, keys::jfUser, keys::jfToken, keys::jfUid})
        m_store->put(key, "");
    m_store->save();
    if (m_deps.credentials)
        m_deps.credentials->remove(jfTokenKey());
    m_jellyfin.reset();
    announce(&AppState::jellyfinChanged);
}

void AppState::moveTokenToCredentials(const QString &token)
{
    // A token an earlier version left in the settings (or kept there while no credential store
    // answered) leaves the file once the store takes it.
    async::on(keepToken(token), this).then([this, token](const QString &inSettings) {
        if (inSettings.isEmpty() && m_store->getText(keys::jfToken) == token) {
            m_store->set(keys::jfToken, "");
        }
    });
}

void AppState::jfFromStore()
{
    const QString url = m_store->getText(keys::jfUrl);
    if (url.isEmpty())
        return;
    const QString userId = m_store->getText(keys::jfUid);
    const QString token = m_store->getText(keys::jfToken);
    auto install = [this, url, userId](const QString &token) {
        m_jellyfin = std::make_shared<Jellyfin>(url, deviceId(), token, userId);
        announce(&AppState::jellyfinChanged);
    };
    if (!token.isEmpty() || !m_deps.credentials) {
        install(token);
        if (!token.isEmpty() && m_deps.credentials)
            moveTokenToCredentials(token);
        return;
    }
    // A token the store cannot give any more leaves the client without one: its first request
    // answers "auth" and the settings page asks for a new login.
    async::whenDone(
        m_deps.credentials->read(jfTokenKey()), this,
        [install](const std::optional<QString> &stored) { install(stored.value_or(QString())); },
        [install] { install({}); });
}

} // namespace vesko
