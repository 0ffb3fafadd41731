/*
 * Runs AppState's bulletin renewal against a fake vendor server and checks what reaches the inbox,
 * the update offer, the ads and the change signal. A test hands the vendor a JSON answer, awaits
 * renewBulletin() and reads the state back; the last test goes through init() instead and lets a
 * shortened timer do the renewing. The ads and the offer follow the latest accepted answer, while
 * the inbox is a queue that outlives the answer it came from. Each state sits on a Store over a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/epg.h"
#include "core/store.h"
#include "state/app_state.h"
#include "support/fake_vendor.h"
#include "support/offline_services.h"
#include "support/qt_print.h"
#include "support/restore.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::FakeVendor;

namespace {

Json message(qint64 id, const char *text)
{
    return Json{{"id", id}, {"text", text}};
}

// A null update leaves the key out, so the answer has no offer at all. Every answer built here
// carries the same header ad, so a test that wants the ads gone has to write its JSON by hand.
Json bulletin(std::initializer_list<Json> inbox, Json update = nullptr)
{
    Json b{{"ok", true},
           {"ads", {{"header", Json::array({Json{{"text", "Header ad"}, {"url", "https://v.example/a"}}})}}},
           {"inbox", Json(inbox)}};
    if (!update.is_null())
        b["update"] = update;
    return b;
}

// Keeps order and repeats, so one comparison checks both the queue's order and that no id is in it
// twice.
QList<qint64> ids(const QList<AdItem> &items)
{
    QList<qint64> out;
    for (const AdItem &m : items)
        out << m.id;
    return out;
}

class Bulletin : public ::testing::Test
{
protected:
    // init() is not called here, so a renewal happens only when a test asks for it through
    // renew().
    Bulletin() : m_store(m_dir.path())
    {
        m_store.load();
        AppState::Deps deps;
        deps.vendor = vendor.url();
        state = std::make_unique<AppState>(&m_store, deps);
    }

    void renew() { testutil::await(state->renewBulletin()); }

    // Declaration order matters: the store needs the folder's path, and the state needs the store
    // and the vendor's address. Destruction runs backwards, so the state goes before the store it
    // points to.
    QTemporaryDir m_dir;
    Store m_store;

public:
    FakeVendor vendor;
    std::unique_ptr<AppState> state;
};

} // namespace

TEST_F(Bulletin, ARenewalTakesTheFreshBulletinOver)
{
    vendor.setBulletin(bulletin({message(1, "One"), message(2, "Two")},
                                Json{{"version", "2.0"}, {"url", "https://v.example/VeskoTV.exe"}, {"size", 10}}));
    QSignalSpy changed(state.get(), &AppState::bulletinChanged);
    renew();
    EXPECT_EQ(vendor.count(u"/app-api/bulletin"_s), 1);
    // Inbox, offer and ads arrive in one answer and are announced by one signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ids(state->inbox()), (QList<qint64>{1, 2}));
    EXPECT_EQ(state->inbox().first().text, u"One");
    ASSERT_TRUE(state->update());
    EXPECT_EQ(state->update()->version, u"2.0");
    EXPECT_EQ(state->update()->size, 10);
    EXPECT_EQ(state->bulletin().ads(u"header"_s).size(), 1);

    // A newer bulletin without an offer withdraws it; its ads replace the old ones.
    vendor.setBulletin(Json{{"ok", true}, {"update", {{"version", "3.0"}, {"url", ""}}}});
    // This answer has neither an ads nor an inbox key. Missing keys do not make it a refused one:
    // the renewal goes through, as the emptied ads show.
    renew();
    EXPECT_FALSE(state->update()) << "an offer without url is none";
    EXPECT_TRUE(state->bulletin().ads(u"header"_s).isEmpty());
    EXPECT_EQ(ids(state->inbox()), (QList<qint64>{1, 2})) << "queued messages wait until dismissed";
}

TEST_F(Bulletin, AFailedOrRefusedAnswerChangesNothing)
{
    vendor.setBulletin(bulletin({message(1, "One")}, Json{{"version", "2.0"}, {"url", "https://v.example/a.exe"}}));
    renew();
    const Json before = state->bulletin().data;
    ASSERT_EQ(ids(state->inbox()), QList<qint64>{1});

    struct Case {
        const char *what;
        Json answer;
        int status;
        bool offline;
    };
    // Id and version differ from those already taken (9 against 1, "9" against "2.0"), so a part
    // that slipped through would show in the checks below.
    const Json fresh = bulletin({message(9, "Nine")}, Json{{"version", "9"}, {"url", "https://v.example/b.exe"}});
    Json refused = fresh;
    refused["ok"] = false;
    // The array and the status cases carry the good bulletin as their content, so only the outer
    // type or the status can be the ground for refusing it.
    const Case cases[] = {
        {"\"ok\" false", refused, 200, false},  {"an array", Json::array({fresh}), 200, false},
        {"a string", Json("fine"), 200, false}, {"status 500", fresh, 500, false},
        {"status 404", fresh, 404, false},      {"offline", fresh, 200, true},
    };
    for (const Case &c : cases) {
        vendor.setBulletin(c.answer);
        vendor.setStatus(u"/app-api/bulletin"_s, c.status);
        AppState::Deps deps;
        // Port 9 on loopback refuses at once.
        deps.vendor = c.offline ? u"http://127.0.0.1:9"_s : vendor.url();
        Store store(m_dir.path());
        AppState other(&store, deps);
        // Each case starts a new state from the earlier bulletin, so one case cannot colour the
        // next. The spy comes after this call and therefore counts only what the renewal emits.
        other.takeBulletin(ServiceBulletin{before});
        QSignalSpy changed(&other, &AppState::bulletinChanged);
        testutil::await(other.renewBulletin());
        EXPECT_EQ(changed.count(), 0) << c.what;
        EXPECT_EQ(other.bulletin().data, before) << c.what;
        EXPECT_EQ(ids(other.inbox()), QList<qint64>{1}) << c.what;
        ASSERT_TRUE(other.update()) << c.what;
        EXPECT_EQ(other.update()->version, u"2.0") << c.what;
    }
    // A build without a service asks nobody.
    vendor.setStatus(u"/app-api/bulletin"_s, 200);
    // The loop has already raised the counter, so the check compares with a reading taken just
    // before.
    const int asked = vendor.count(u"/app-api/bulletin"_s);
    AppState::Deps none;
    none.vendor.clear();
    Store store(m_dir.path());
    AppState without(&store, none);
    testutil::await(without.renewBulletin());
    EXPECT_EQ(vendor.count(u"/app-api/bulletin"_s), asked);
    EXPECT_TRUE(without.bulletin().data.empty());
}

TEST_F(Bulletin, EachInboxMessageIsQueuedOnceAcrossRenewals)
{
    // The two messages with id 2 differ in text, so the id alone decides what counts as a repeat.
    vendor.setBulletin(bulletin({message(1, "One"), message(2, "Two"), message(2, "Two again")}));
    renew();
    EXPECT_EQ(ids(state->inbox()), (QList<qint64>{1, 2})) << "a repeated id in one bulletin";
    state->dismissInbox(1);
    EXPECT_EQ(ids(state->inbox()), QList<qint64>{2});

    // The service keeps repeating its messages: the closed one stays closed, the waiting one is
    // not doubled, the new one joins the queue at its end.
    vendor.setBulletin(bulletin({message(3, "Three"), message(1, "One"), message(2, "Two")}));
    renew();
    // The answer lists 3, 1, 2. Message 1 was dismissed, 2 is already waiting and 3 is new, which
    // gives {2, 3} although the service put 3 first.
    EXPECT_EQ(ids(state->inbox()), (QList<qint64>{2, 3}));
    renew();
    EXPECT_EQ(ids(state->inbox()), (QList<qint64>{2, 3}));
    state->dismissInbox(2);
    state->dismissInbox(3);
    renew();
    EXPECT_TRUE(state->inbox().isEmpty());

    // Dismissing an id nobody has tells nobody.
    QSignalSpy changed(state.get(), &AppState::bulletinChanged);
    state->dismissInbox(42);
    EXPECT_EQ(changed.count(), 0);
}

TEST(BulletinRenewal, StartsWhenReadyAndRepeatsWithItsPeriod)
{
    testutil::keepServicesOffline();
    // epgEnv() is shared by the whole process, so the guide sources emptied here have to come back
    // for later tests.
    testutil::Restore guideSources(epgEnv().defaultSources);
    epgEnv().defaultSources.clear();
    FakeVendor vendor;
    vendor.setBulletin(bulletin({message(5, "Hello")}));
    QTemporaryDir dir;
    Store store(dir.path());
    store.load();
    AppState::Deps deps;
    deps.vendor = vendor.url();
    deps.bulletin = 200ms;
    AppState state(&store, deps);
    testutil::await(state.init());
    // A single request could come from start-up alone; three show that the timer repeats. More may
    // arrive between two polls, hence no exact count.
    ASSERT_TRUE(testutil::waitFor([&] { return vendor.count(u"/app-api/bulletin"_s) >= 3; }));
    // The renewal timer is the last in the list. The state without a service below has the other
    // three.
    ASSERT_EQ(state.timers().size(), 4);
    EXPECT_EQ(state.timers().last()->intervalAsDuration(), 200ms);
    EXPECT_EQ(ids(state.inbox()), QList<qint64>{5});

    // Without a service there is no renewal timer at all.
    AppState::Deps none;
    none.vendor.clear();
    Store other(dir.path());
    other.load();
    AppState without(&other, none);
    testutil::await(without.init());
    EXPECT_EQ(without.timers().size(), 3);
}
