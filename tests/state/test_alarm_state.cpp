/*
 * Polls the alert check of AppState against a local HTTP server that plays the public channel
 * preview, then reads back level, places, times and signals. The state asks the fixture's `now`
 * for the time, so moving that field is how minutes pass without waiting. A page has to be served
 * before the poll that should read it. A new AppState starts over with a first poll, which has its
 * own rule for an all-clear.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/i18n.h"
#include "core/store.h"
#include "core/telegram.h"
#include "state/app_state.h"
#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using testutil::HttpResponse;
using testutil::HttpServer;

namespace {

constexpr qint64 kStart = 1'800'000'000;

struct Post {
    qint64 id;
    qint64 time;
    QString text;
};

// A channel preview page as the public web preview lays it out.
QByteArray page(const QList<Post> &posts)
{
    QString html = u"<html><body><section class=\"tgme_channel_history\">"_s;
    for (const Post &p : posts) {
        html += u"<div class=\"tgme_widget_message js-widget_message\" data-post=\"alerts/%1\">"_s.arg(p.id);
        // The text goes in unescaped, so posts given here must not contain < or &.
        html += u"<div class=\"tgme_widget_message_text js-message_text\" dir=\"auto\">%1</div>"_s.arg(p.text);
        // Written in UTC, the ISO form ends in Z and reads back as the same second in whatever
        // zone the test runs.
        html += u"<a class=\"tgme_widget_message_date\"><time datetime=\"%1\" class=\"time\">x</time></a></div>"_s.arg(
            QDateTime::fromSecsSinceEpoch(p.time, Qt::UTC).toString(Qt::ISODate));
    }
    return (html + u"</section></body></html>"_s).toUtf8();
}

// The state is given a raw pointer to the store and a lambda that reads `now` through `this`, so
// it is declared after both and destroyed before them.
class AlarmState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language is shared by the whole process and one test below switches it, so each test
        // sets it again.
        i18n::setupLang(u"ru"_s, std::nullopt);
        m_saved = telegram::source();
        telegram::source().base = server.url(u"/s/"_s);
        store = std::make_unique<Store>(dir.path());
        store->load();
        // With this off, checkAlarm sends no request and shows no alert.
        store->set(u"alarm_on"_s, true);
        AppState::Deps deps;
        deps.nowSecs = [this] { return now; };
        state = std::make_unique<AppState>(store.get(), deps);
    }
    void TearDown() override
    {
        state.reset();
        telegram::source() = m_saved;
    }

    void serve(const QList<Post> &posts) { server.route(u"/s/povitryanatrivogaaa"_s, HttpResponse::text(page(posts))); }
    void poll() { testutil::await(state->checkAlarm()); }

    qint64 now = kStart;
    HttpServer server;
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<AppState> state;

private:
    telegram::Source m_saved;
};

} // namespace

TEST_F(AlarmState, MissilePostNamingTheCityRaisesARedAlertWithSound)
{
    QSignalSpy changed(state.get(), &AppState::alarmChanged);
    QSignalSpy beeps(state.get(), &AppState::beepRequested);
    // The newer post decides: 42 names the city and gives red, and the region named in 41 does not
    // appear among the places.
    serve({{41, kStart - 600, u"Ракети на Київщину"_s}, {42, kStart - 60, u"🚀 Балістика на Києві!"_s}});
    poll();
    ASSERT_TRUE(state->alarm());
    EXPECT_EQ(state->alarmLevel(), u"red"_s);
    EXPECT_EQ(state->alarmPlaces(), u"Київ"_s);
    // alarmTime is the post's own time, 60 seconds back, while alarmAt is the time of the poll
    // that raised the alert.
    EXPECT_EQ(state->alarmTime(), kStart - 60);
    EXPECT_EQ(state->alarmAt().toSecsSinceEpoch(), kStart);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(server.requests().size(), 1);

    // The same page again: nothing new, nothing changes, no second sound.
    poll();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(beeps.count(), 1);
}

TEST_F(AlarmState, SoundOnlyForThreatsAndOnlyWhenWanted)
{
    struct C {
        const char *what;
        bool sound;
        QString text;
        QString level;
        int beeps;
    };
    const C cases[] = {
        {"red with sound", true, u"Ракети на Київ"_s, u"red"_s, 1},
        {"yellow with sound", true, u"Шахеди на Київщину"_s, u"yellow"_s, 1},
        {"red with sound off", false, u"Ракети на Київ"_s, u"red"_s, 0},
        {"a clear with sound", true, u"Відбій для Києва"_s, u"clear"_s, 0},
        {"a career post", true, u"Кар'єра у Києві: вакансії"_s, u""_s, 0},
    };
    for (const C &c : cases) {
        store->set(u"alarm_sound"_s, c.sound);
        // Posts 1 and 2 return in each row, so each row needs a state that has not seen them. The
        // spy comes after it because it is bound to that one object.
        state = std::make_unique<AppState>(store.get(), AppState::Deps{.nowSecs = [this] { return now; }});
        QSignalSpy beeps(state.get(), &AppState::beepRequested);
        // A quiet first poll, so that an all-clear is not dropped as the start-up rule drops it.
        serve({{1, kStart - 60, u"Доброго ранку"_s}});
        poll();
        serve({{1, kStart - 60, u"Доброго ранку"_s}, {2, kStart - 30, c.text}});
        poll();
        EXPECT_EQ(state->alarmLevel(), c.level) << c.what;
        EXPECT_EQ(beeps.count(), c.beeps) << c.what;
    }
}

TEST_F(AlarmState, AlertGoesAfterWholeMinutesWithoutNews)
{
    // A clear lasts two minutes and either threat twenty; each row probes the last second kept and
    // the first removed.
    struct C {
        QString text;
        qint64 stays; // seconds after it was set at which a poll keeps it
        qint64 goes;  // and the first at which a poll removes it
    };
    const C cases[] = {
        {u"Відбій для Києва"_s, 119, 120},
        {u"Ракети на Київ"_s, 20 * 60 - 1, 20 * 60},
        {u"Шахеди на Київ"_s, 20 * 60 - 1, 20 * 60},
    };
    for (const C &c : cases) {
        now = kStart;
        state = std::make_unique<AppState>(store.get(), AppState::Deps{.nowSecs = [this] { return now; }});
        // The clear needs a threat before it, or the first poll would show nothing.
        serve({{1, kStart - 100, u"Ракети на Київ"_s}});
        poll();
        now += 30;
        serve({{1, kStart - 100, u"Ракети на Київ"_s}, {2, now - 5, c.text}});
        poll();
        // The age counts from the poll that set the alert, not from the post. Post 2 is dated
        // kStart + 25 and polled at kStart + 30, so a clear is still there at kStart + 149 and
        // gone at kStart + 150.
        const qint64 set = now;
        ASSERT_FALSE(state->alarmLevel().isEmpty()) << c.text.toStdString();
        QSignalSpy changed(state.get(), &AppState::alarmChanged);
        now = set + c.stays;
        poll();
        EXPECT_TRUE(state->alarm()) << c.text.toStdString();
        EXPECT_EQ(changed.count(), 0);
        now = set + c.goes;
        poll();
        EXPECT_FALSE(state->alarm()) << c.text.toStdString();
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(AlarmState, NewerEventReplacesTheAlertAndRestartsTheCount)
{
    serve({{1, kStart - 100, u"Ракети на Київ"_s}});
    poll();
    now += 19 * 60;
    // The latest event wins even when it is milder, so red gives way to yellow.
    serve({{1, kStart - 100, u"Ракети на Київ"_s}, {2, now - 10, u"Шахеди на Київщину"_s}});
    poll();
    EXPECT_EQ(state->alarmLevel(), u"yellow"_s);
    EXPECT_EQ(state->alarmPlaces(), u"Київщина"_s);
    // Now 38 minutes after the first alert but 19 after the second: a count still running from the
    // first would have removed it.
    now += 19 * 60;
    poll();
    EXPECT_EQ(state->alarmLevel(), u"yellow"_s);
}

TEST_F(AlarmState, FirstPollAfterAnAllClearShowsNothing)
{
    serve({{1, kStart - 300, u"Ракети на Київ"_s}, {2, kStart - 100, u"Відбій тривоги у Києві"_s}});
    QSignalSpy beeps(state.get(), &AppState::beepRequested);
    poll();
    EXPECT_FALSE(state->alarm());
    EXPECT_EQ(beeps.count(), 0);
}

TEST_F(AlarmState, PlacesAreReadAtEveryPoll)
{
    store->set(u"alarm_places"_s, "Одеса");
    serve({{1, kStart - 60, u"Шахеди на Київ"_s}});
    poll();
    EXPECT_FALSE(state->alarm());
    // Semicolon, line break and comma all separate places. The same state is polled again, so the
    // new list has to come from the store.
    store->set(u"alarm_places"_s, "Львів;\nОдеса, Харків");
    serve({{1, kStart - 60, u"Шахеди на Київ"_s}, {2, kStart - 30, u"Ракети на Одесу і Харків"_s}});
    poll();
    EXPECT_EQ(state->alarmPlaces(), u"Одеса, Харків"_s);
}

TEST_F(AlarmState, FailedPollChangesNothingAndSwitchingOffClearsAtOnce)
{
    serve({{1, kStart - 60, u"Ракети на Київ"_s}});
    poll();
    ASSERT_EQ(state->alarmLevel(), u"red"_s);

    now += 25 * 60; // long enough for removal, but the poll fails
    server.route(u"/s/povitryanatrivogaaa"_s, HttpResponse::error(502));
    poll();
    EXPECT_EQ(state->alarmLevel(), u"red"_s);
    // The clock has not moved since the failed poll; the first answer that succeeds is what lets
    // the overdue alert go.
    server.route(u"/s/povitryanatrivogaaa"_s, HttpResponse::text("<html>garbage"));
    poll();
    EXPECT_FALSE(state->alarm()); // a page without posts is a good poll without news

    serve({{5, now - 10, u"Ракети на Київ"_s}});
    poll();
    ASSERT_EQ(state->alarmLevel(), u"red"_s);
    QSignalSpy changed(state.get(), &AppState::alarmChanged);
    store->set(u"alarm_on"_s, false);
    // The request count shows that a poll with the alarm off clears the alert without asking the
    // server.
    const int before = server.requests().size();
    poll();
    EXPECT_FALSE(state->alarm());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(server.requests().size(), before);

    // Switched on again: a first poll once more, the same post counts anew.
    store->set(u"alarm_on"_s, true);
    poll();
    EXPECT_EQ(state->alarmLevel(), u"red"_s);
}

TEST_F(AlarmState, NationalAlertInTheInterfaceLanguage)
{
    // Reads the real translation from the source tree, so the expected place name below must match
    // that file.
    QFile uk(QString::fromUtf8(VESKO_SOURCE_DIR "/assets/i18n/uk.json"));
    ASSERT_TRUE(uk.open(QIODevice::ReadOnly));
    i18n::setupLang(u"uk"_s, QString::fromUtf8(uk.readAll()));
    serve({{1, kStart - 60, u"Масована ракетна атака по всій Україні"_s}});
    poll();
    EXPECT_EQ(state->alarmLevel(), u"red"_s);
    EXPECT_EQ(state->alarmPlaces(), u"уся Україна"_s);
    i18n::setupLang(u"ru"_s, std::nullopt);
}
