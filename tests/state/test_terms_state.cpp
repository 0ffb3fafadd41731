/*
 * Checks when AppState asks the user to accept the terms, and how fetched terms reach the store. A
 * test fills the store and the fake service first, then builds a state, refreshes or accepts, and
 * reads the outcome from both the state and the store. What is stored outlives the state, so
 * building a second one over the same store plays the part of a restart.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/settings_keys.h"
#include "core/store.h"
#include "state/app_state.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

// A state whose vendor service is a loopback fake, over a settings store of its own.
struct TermsRun {
    HttpServer vendor;
    QTemporaryDir dir;
    Store store{dir.path()};
    std::unique_ptr<AppState> state;

    TermsRun() { store.load(); }
    // Replaces any earlier state, so a reference from a previous call is dead afterwards. The
    // store is kept, which is what carries accepted and cached terms over.
    AppState &make()
    {
        AppState::Deps deps;
        deps.vendor = vendor.url();
        state = std::make_unique<AppState>(&store, deps);
        return *state;
    }
};

} // namespace

TEST(TermsState, RaisedReaskBringsTheIntroBackUntilAccepted)
{
    TermsRun run;
    run.store.set(keys::introOk, true);
    run.store.set(keys::termsOkVer, 2);
    // The intro returns when reask exceeds the accepted version: here 3 against 2. Accepting
    // stores 3, and the two are level again.
    run.vendor.route(u"/app-api/terms"_s, HttpResponse::json(R"({"ok": true, "ver": 3, "reask": 3})"));
    AppState &state = run.make();
    EXPECT_FALSE(state.needIntro()) << "accepted version 2, nothing re-asked yet";

    QSignalSpy notified(&state, &AppState::termsChanged);
    testutil::await(state.refreshTerms());
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(state.terms().ver(), 3);
    EXPECT_TRUE(state.needIntro());
    EXPECT_EQ(run.store.getMap(keys::termsCache).value("reask", 0), 3) << "kept for the next start";

    state.acceptTerms();
    EXPECT_EQ(notified.count(), 2);
    EXPECT_EQ(run.store.getInt(keys::termsOkVer), 3);
    EXPECT_TRUE(run.store.getBool(keys::introOk));
    EXPECT_FALSE(state.needIntro());

    // The next start reads the cached terms, also without the service.
    run.vendor.route(u"/app-api/terms"_s, HttpResponse::error(500));
    AppState &again = run.make();
    EXPECT_EQ(again.terms().reask(), 3);
    EXPECT_FALSE(again.needIntro());
}

TEST(TermsState, FirstRunAcceptsTheBuiltInTerms)
{
    TermsRun run;
    // No refresh is made, so acceptance has to work without any answer from the service.
    AppState &state = run.make();
    EXPECT_TRUE(state.needIntro());
    state.acceptTerms();
    EXPECT_TRUE(run.store.getBool(keys::introOk));
    EXPECT_EQ(run.store.getInt(keys::termsOkVer), 0);
    EXPECT_FALSE(state.needIntro());
}

TEST(TermsState, AnAnswerThatIsNotOkChangesNothing)
{
    const QByteArray answers[] = {
        R"({"ok": false, "ver": 3, "reask": 3})",
        R"([{"ok": true, "ver": 3, "reask": 3}])",
        R"({"ver": 3, "reask": 3})",
    };
    for (const QByteArray &answer : answers) {
        TermsRun run;
        run.store.set(keys::introOk, true);
        run.store.set(keys::termsOkVer, 2);
        // The cached reask of 2 equals the accepted version, so no intro is due. Had the reask of
        // 3 in an answer been taken over, needIntro would turn true.
        run.store.set(keys::termsCache, Json{{"ok", true}, {"ver", 2}, {"reask", 2}, {"title", "Старі"}});
        run.vendor.route(u"/app-api/terms"_s, HttpResponse::json(answer));
        AppState &state = run.make();
        QSignalSpy notified(&state, &AppState::termsChanged);
        testutil::await(state.refreshTerms());
        // Proves that the answer was really asked for, so the unchanged values below mean it was
        // rejected.
        EXPECT_EQ(run.vendor.count(u"/app-api/terms"_s), 1) << answer.constData();
        EXPECT_EQ(notified.count(), 0) << answer.constData();
        EXPECT_EQ(state.terms().title(), u"Старі") << answer.constData();
        EXPECT_EQ(run.store.getMap(keys::termsCache).value("ver", 0), 2) << answer.constData();
        EXPECT_FALSE(state.needIntro()) << answer.constData();
    }
}
