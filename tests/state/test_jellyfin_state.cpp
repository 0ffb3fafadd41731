/*
 * Exercises AppState's Jellyfin login, logout and start-up against a fake server, with an
 * in-memory credential store and a settings file in a temporary folder. The central question is
 * where the access token lies: in the credential store when that takes it, otherwise in the
 * settings file, which then must be readable by its owner only. Tests log in or write the settings
 * by hand, call restart() to build a new store and state over the same folder, and let
 * jfFromStore() bring the connection back. The last test follows the player's reports through
 * login and logout.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/jellyfin.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "player/server_reports.h"
#include "state/app_state.h"
#include "support/fake_jellyfin.h"
#include "support/memory_credentials.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::FakeJellyfin;
using testutil::MemoryCredentials;

namespace {

// Makes jfFromStore() callable, so a test can run just the part of start-up that restores the
// connection.
class TestState : public AppState
{
public:
    using AppState::AppState;
    using AppState::jfFromStore;
};

class JellyfinState : public ::testing::Test
{
protected:
    void SetUp() override { restart(); }

    // A state over the same data folder, as after a restart of the program.
    void restart()
    {
        // The state holds a plain pointer to the store, so it has to go before the store is
        // replaced. The folder and the credentials stay, and they are what a restart carries over.
        m_state.reset();
        m_store = std::make_unique<Store>(m_dir->path());
        m_store->load();
        AppState::Deps deps;
        deps.credentials = m_credentials;
        m_state = std::make_unique<TestState>(m_store.get(), deps);
    }

    // A missing file reads as empty, and then any check that something is absent would pass. Pair
    // such a check with one for content that must be there.
    QByteArray settingsFile() const
    {
        QFile f(m_dir->filePath(u"settings.json"_s));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QFile::Permissions mode() const { return QFile::permissions(m_dir->filePath(u"settings.json"_s)); }

    // Gives the error code of a failed login and an empty string for a successful one. Only
    // JfError is caught; any other exception fails the test.
    QString errorOfLogin(const QString &url, const QString &user, const QString &password)
    {
        try {
            testutil::await(m_state->jfLogin(url, user, password));
        } catch (const JfError &e) {
            return e.code();
        }
        return {};
    }

    std::unique_ptr<QTemporaryDir> m_dir = std::make_unique<QTemporaryDir>();
    std::shared_ptr<MemoryCredentials> m_credentials = std::make_shared<MemoryCredentials>();
    std::unique_ptr<Store> m_store;
    std::unique_ptr<TestState> m_state;
    FakeJellyfin m_server;
};

// Compared for equality, so a single group or other bit fails the check. On Unix Qt reports the
// owner's rights a second time as the User flags when the file belongs to the current user, hence
// both pairs.
constexpr auto kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

} // namespace

TEST_F(JellyfinState, DeviceIdIsMadeOnceAndKept)
{
    const QString id = m_state->deviceId();
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(m_state->deviceId(), id);
    // The new store loads from disk, so the id has to be written before the restart.
    testutil::await(m_store->save());
    restart();
    EXPECT_EQ(m_state->deviceId(), id);
}

TEST_F(JellyfinState, LoginKeepsTheTokenInTheCredentialStoreAndOutOfTheSettings)
{
    QSignalSpy changed(m_state.get(), &AppState::jellyfinChanged);
    // The address is given with a trailing slash, but the setting is expected without it.
    EXPECT_EQ(errorOfLogin(m_server.url(u"/"_s), m_server.user, m_server.password), QString());
    ASSERT_TRUE(m_state->jellyfin());
    EXPECT_EQ(m_state->jellyfin()->token(), m_server.token);
    EXPECT_EQ(changed.count(), 1);

    EXPECT_EQ(m_store->getText(keys::jfUrl), m_server.url());
    EXPECT_EQ(m_store->getText(keys::jfUser), m_server.user);
    EXPECT_EQ(m_store->getText(keys::jfToken), QString());
    EXPECT_EQ(m_store->getText(keys::jfUid), m_server.userId);
    // No save() is awaited here: the file has to be written by the time the login is over. Finding
    // the address in it shows that the two checks for absence look at a real file.
    const QByteArray file = settingsFile();
    EXPECT_TRUE(file.contains(m_server.url().toUtf8()));
    EXPECT_FALSE(file.contains(m_server.token.toUtf8()));
    EXPECT_FALSE(file.contains(m_server.password.toUtf8()));
    EXPECT_EQ(m_credentials->secrets.values(), QStringList{m_server.token});
    // The secret's key contains the device id, so that id must survive a restart for the same
    // entry to be found again.
    EXPECT_TRUE(m_credentials->secrets.keys().first().contains(m_state->deviceId()));

    // After a restart the token comes back from the credential store.
    restart();
    m_state->jfFromStore();
    // The credential store answers later, so the connection is not there yet when jfFromStore()
    // returns. With the token in the settings, as in the next test, it is there at once.
    ASSERT_TRUE(testutil::waitFor([&] { return m_state->jellyfin() != nullptr; }));
    EXPECT_EQ(m_state->jellyfin()->token(), m_server.token);
    EXPECT_EQ(m_state->jellyfin()->userId(), m_server.userId);
    m_server.seed();
    EXPECT_EQ(testutil::await(m_state->jellyfin()->views()).size(), 2);
}

TEST_F(JellyfinState, WithoutACredentialStoreTheSettingsFileIsTheOwnersOnly)
{
    for (const bool storeThere : {false, true}) {
        // No store at all, or one that refuses (no keyring running).
        m_credentials = storeThere ? std::make_shared<MemoryCredentials>() : nullptr;
        if (m_credentials)
            m_credentials->available = false;
        m_state.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        restart();
        // A settings file that exists before the login, readable by everyone.
        m_store->set(keys::volume, 50);
        testutil::await(m_store->save());
        // A precondition: were the file already closed to others, the check after the login would
        // prove nothing.
        ASSERT_TRUE(mode() & QFile::ReadOther);

        EXPECT_EQ(errorOfLogin(m_server.url(), m_server.user, m_server.password), QString());
        // With nowhere else to put it, the login falls back to the settings and still succeeds.
        EXPECT_EQ(m_store->getText(keys::jfToken), m_server.token);
        EXPECT_TRUE(settingsFile().contains(m_server.token.toUtf8()));
        EXPECT_EQ(mode(), kOwnerOnly) << storeThere;
        // Later saves replace the file and keep it so.
        m_store->set(keys::volume, 60);
        testutil::await(m_store->save());
        EXPECT_EQ(mode(), kOwnerOnly) << storeThere;

        restart();
        m_state->jfFromStore();
        ASSERT_TRUE(m_state->jellyfin());
        EXPECT_EQ(m_state->jellyfin()->token(), m_server.token);
    }
}

TEST_F(JellyfinState, AFailedLoginStoresNothing)
{
    m_server.options().loginWithoutToken = false;
    EXPECT_EQ(errorOfLogin(m_server.url(), m_server.user, u"wrong"_s), u"auth"_s);
    // Started only to obtain a real address and then destroyed, so that nothing listens there any
    // more.
    auto gone = std::make_unique<FakeJellyfin>();
    const QString goneUrl = gone->url();
    gone.reset();
    EXPECT_EQ(errorOfLogin(goneUrl, m_server.user, m_server.password), u"offline"_s);
    // The password is right this time, but the answer carries no token. That counts as "auth", the
    // same code as for a wrong password.
    m_server.options().loginWithoutToken = true;
    EXPECT_EQ(errorOfLogin(m_server.url(), m_server.user, m_server.password), u"auth"_s);

    EXPECT_FALSE(m_state->jellyfin());
    for (const QString &key : {keys::jfUrl, keys::jfUser, keys::jfToken, keys::jfUid})
        EXPECT_EQ(m_store->getText(key), QString()) << key.toStdString();
    EXPECT_TRUE(m_credentials->secrets.isEmpty());
    // Without this save the file checks would see only what was on disk before, not what the store
    // holds now.
    testutil::await(m_store->save());
    EXPECT_FALSE(settingsFile().contains(m_server.url().toUtf8()));
    EXPECT_FALSE(settingsFile().contains(m_server.token.toUtf8()));
}

TEST_F(JellyfinState, LogoutForgetsTheServerAndItsToken)
{
    ASSERT_EQ(errorOfLogin(m_server.url(), m_server.user, m_server.password), QString());
    // Created after the login, so that the login's own signal is not counted.
    QSignalSpy changed(m_state.get(), &AppState::jellyfinChanged);
    m_state->jfLogout();
    EXPECT_FALSE(m_state->jellyfin());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(m_credentials->secrets.isEmpty());
    for (const QString &key : {keys::jfUrl, keys::jfUser, keys::jfToken, keys::jfUid})
        EXPECT_EQ(m_store->getText(key), QString()) << key.toStdString();

    restart();
    m_state->jfFromStore();
    EXPECT_FALSE(m_state->jellyfin());
}

// A token an earlier version kept in the settings moves into the credential store at the next
// start, and stays in the file (owner-only) while no store takes it.
TEST_F(JellyfinState, ATokenLeftInTheSettingsMovesIntoTheCredentialStore)
{
    // In both passes the connection comes up at once from the token in the settings; moving the
    // token happens afterwards, which is why its effects are waited for.
    for (bool available : {true, false}) {
        SCOPED_TRACE(available);
        m_dir = std::make_unique<QTemporaryDir>();
        m_credentials = std::make_shared<MemoryCredentials>();
        m_credentials->available = available;
        restart();
        m_store->set(keys::jfUrl, toStd(m_server.url()));
        m_store->set(keys::jfUser, "anna");
        m_store->set(keys::jfUid, "u1");
        m_store->set(keys::jfToken, "old-token");
        testutil::await(m_store->save());

        m_state->jfFromStore();
        ASSERT_TRUE(m_state->jellyfin());
        EXPECT_EQ(m_state->jellyfin()->token(), u"old-token"_s);
        if (available) {
            // The setting is emptied only in the pass where the credential store accepts the
            // token. The save that follows brings the file up to date before it is read.
            ASSERT_TRUE(testutil::waitFor([&] { return m_store->getText(keys::jfToken).isEmpty(); }, 5s));
            testutil::await(m_store->save());
            EXPECT_EQ(m_credentials->secrets.values(), QStringList{u"old-token"_s});
            EXPECT_FALSE(settingsFile().contains("old-token"));

            // The next start reads it from the store.
            restart();
            m_state->jfFromStore();
            ASSERT_TRUE(testutil::waitFor([&] { return m_state->jellyfin() != nullptr; }, 5s));
            EXPECT_EQ(m_state->jellyfin()->token(), u"old-token"_s);
        } else {
            // Nothing is saved by the test here: the refused move itself has to lead to the file
            // being closed to others.
            ASSERT_TRUE(testutil::waitFor([&] { return mode() == kOwnerOnly; }, 5s)) << int(mode());
            EXPECT_EQ(m_store->getText(keys::jfToken), u"old-token"_s);
            EXPECT_TRUE(m_credentials->secrets.isEmpty());
        }
    }
}

// The player's reports go to whichever server the state holds when each is made.
TEST_F(JellyfinState, PlayerReportsFollowTheConnectedServer)
{
    // Built before any login and kept to the end, so it cannot hold on to one connection:
    // configured() turns true with the login and false with the logout.
    ServerReports reports(m_state.get());
    EXPECT_FALSE(reports.configured());
    ASSERT_EQ(errorOfLogin(m_server.url(), m_server.user, m_server.password), QString());
    EXPECT_TRUE(reports.configured());
    reports.report({PlaybackReport::Kind::Progress, u"ep-1"_s, u"src-ep-1"_s, u"p1"_s, u"DirectStream"_s, 90, true});
    ASSERT_TRUE(testutil::waitFor([&] { return m_server.reports().size() == 1; }));
    EXPECT_EQ(m_server.reports()[0].kind, u"progress"_s);
    // Jellyfin counts positions in ticks of 100 ns, so 90 seconds become 90 × 10,000,000 =
    // 900,000,000.
    EXPECT_EQ(m_server.reports()[0].body["PositionTicks"], 900000000);
    EXPECT_EQ(m_server.reports()[0].body["IsPaused"], true);
    m_state->jfLogout();
    EXPECT_FALSE(reports.configured());
}
