/*
 * Checks how a TvController follows the state and the store: which group it opens with, what it
 * counts, which rows it lists, where it re-enters a group and what the area beside the groups
 * shows. Each case builds a Fixture, sets lists and flags through TestState, then reads the
 * controller's getters or counts its signals. Order matters: the last group is stored before the
 * controller is built, and a first group is selected only once the state is ready. Most tests walk
 * a table of cases, whose text or key labels the failures.
 */
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include "core/i18n.h"
#include "core/settings_keys.h"
#include "core/store.h"
#include "state/app_state.h"
#include "support/qt_print.h"
#include "support/state_with_lists.h"
#include "tv/tv_controller.h"

using namespace Qt::Literals::StringLiterals;
using namespace vesko;

namespace {

using TestState = testutil::StateWithLists;

// Builds the least a channel needs here: a name, a group, a country that can affect its rank, and
// one address.
Channel channel(const QString &name, const QString &group, const QString &country = u"other"_s, bool main = false)
{
    Channel ch;
    ch.name = name;
    ch.group = group;
    ch.country = country;
    // The address is made from the name, so differently named channels never share one.
    ch.urls = {u"http://127.0.0.1/"_s + name};
    if (main)
        ch.tags.insert(u"main"_s);
    return ch;
}

// Two news channels (the Ukrainian one ranks first), two popular ones and a sports one.
QList<Channel> sampleChannels()
{
    // News A is listed before News UA on purpose: rows that come out as News UA, News A prove that
    // the ranking was applied and not just the input order kept.
    return {
        channel(u"News A"_s, u"Новостные"_s), channel(u"News UA"_s, u"Новостные"_s, u"ua"_s),
        channel(u"Pop 1"_s, u"Популярные"_s), channel(u"Pop 2"_s, u"Популярные"_s),
        channel(u"Sport"_s, u"Спортивные"_s),
    };
}

// One throwaway store and state per case. Member order matters: the store is built on the
// directory's path and the state on the store's address, so they are created in this order and
// destroyed in reverse. Tests declare the controller after the fixture, so it goes before the
// state it points to.
struct Fixture {
    QTemporaryDir dir;
    Store store{dir.path()};
    TestState state{&store};

    explicit Fixture(const QList<Channel> &channels = sampleChannels())
    {
        store.load();
        // Fills the list without making the state ready, so each test decides when becomeReady()
        // comes relative to building the controller.
        state.setChannels(channels);
    }
    // Reads the raw stored key, which can differ from the group the controller has selected.
    QString lastGroup() const { return store.getText(keys::lastGroup); }
};

} // namespace

TEST(TvController, InitialGroup)
{
    struct Case {
        const char *what;
        QString lastGroup;
        QString expected;
    };
    // A stored name counts only if some channel has that group; the three special keys count even
    // with no rows. Everything else falls back to Популярные.
    const Case cases[] = {
        {"a group some channel has", u"Новостные"_s, u"Новостные"_s},
        {"a group no channel has any more", u"Футбольные"_s, u"Популярные"_s},
        {"recent, even while empty", u"__recent__"_s, u"__recent__"_s},
        {"favourites, even while empty", u"__fav__"_s, u"__fav__"_s},
        {"all channels", u"__all__"_s, u"__all__"_s},
        {"an unknown special-looking key", u"__nothing__"_s, u"Популярные"_s},
        {"empty", QString(), u"Популярные"_s},
    };
    for (const Case &c : cases) {
        // A new fixture for each case, since becomeReady() is never undone and the next case must
        // again start from a state that is not ready.
        Fixture f;
        f.store.set(keys::lastGroup, toStd(c.lastGroup));
        TvController tv(&f.state, nullptr);
        EXPECT_EQ(tv.initial(), c.expected) << c.what;
        // Chosen once the cached list is in, not before: before it no group has channels.
        EXPECT_EQ(tv.selected(), QString()) << c.what;
        f.state.becomeReady();
        EXPECT_EQ(tv.selected(), c.expected) << c.what;
        EXPECT_EQ(tv.channels()->groupKey(), c.expected) << c.what;
        // The fallback cases give this its point: with Футбольные stored, Популярные is shown
        // while the store still says Футбольные, so the old choice can return along with its
        // channels.
        EXPECT_EQ(f.lastGroup(), c.lastGroup) << c.what << ": choosing the first group stores nothing";
    }
}

// With no channels at all, the stored Новостные is a group nobody has, so the fallback is selected
// although it is empty too.
TEST(TvController, InitialGroupWithoutChannels)
{
    Fixture f(QList<Channel>{});
    f.store.set(keys::lastGroup, "Новостные");
    TvController tv(&f.state, nullptr);
    f.state.becomeReady();
    EXPECT_EQ(tv.selected(), u"Популярные");
}

TEST(TvController, CountsPerGroup)
{
    Fixture f;
    // Three names, of which Gone matches no channel: the count is 2 while the stored list keeps
    // all 3.
    f.state.setFavorites({u"Sport"_s, u"Gone"_s, u"News A"_s});
    f.state.setRecent({u"Pop 2"_s});
    TvController tv(&f.state, nullptr);
    struct Case {
        QString key;
        int expected;
    };
    const Case cases[] = {
        {u"__all__"_s, 5},
        // A favourite whose channel left the playlist is not counted, but stays stored.
        {u"__fav__"_s, 2},
        {u"__recent__"_s, 1},
        {u"Новостные"_s, 2},
        {u"Популярные"_s, 2},
        {u"Спортивные"_s, 1},
        {u"Футбольные"_s, 0},
        {u"__nothing__"_s, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tv.count(c.key), c.expected) << c.key.toStdString();
    EXPECT_EQ(f.state.favorites().size(), 3);
}

TEST(TvController, SelectingStoresTheGroupAndEntersItOnce)
{
    Fixture f;
    // Ready before the controller exists, the reverse of InitialGroup: the first group must then
    // be selected by the constructor, with no later signal to wait for.
    f.state.becomeReady();
    TvController tv(&f.state, nullptr);
    ASSERT_EQ(tv.selected(), u"Популярные");
    struct Step {
        QString key;
        bool enters; // a change of group: stored, the grid re-entered
        QString rows;
    };
    // The steps build on each other, as one controller runs through them all: a step that does not
    // enter must leave the group and rows of the step before. The empty key at the end therefore
    // still shows all five channels.
    const Step steps[] = {
        {u"Новостные"_s, true, u"News UA,News A"_s},
        // The selected group again: nothing moves.
        {u"Новостные"_s, false, u"News UA,News A"_s},
        {u"__fav__"_s, true, QString()},
        {u"__all__"_s, true, u"News UA,News A,Pop 1,Pop 2,Sport"_s},
        {u"__all__"_s, false, u"News UA,News A,Pop 1,Pop 2,Sport"_s},
        {QString(), false, u"News UA,News A,Pop 1,Pop 2,Sport"_s},
    };
    for (const Step &st : steps) {
        const QString before = tv.selected();
        // A marker that is no group key. Without it, storing the same key again would look the
        // same as storing nothing.
        f.store.set(keys::lastGroup, "untouched");
        QSignalSpy entered(&tv, &TvController::entered);
        QSignalSpy selected(&tv, &TvController::selectedChanged);
        tv.select(st.key);
        EXPECT_EQ(entered.count(), st.enters ? 1 : 0) << st.key.toStdString();
        EXPECT_EQ(selected.count(), st.enters ? 1 : 0) << st.key.toStdString();
        EXPECT_EQ(tv.selected(), st.enters ? st.key : before);
        EXPECT_EQ(f.lastGroup(), st.enters ? st.key : u"untouched"_s) << st.key.toStdString();
        QStringList rows;
        for (const Channel &ch : tv.channels()->channels())
            rows << ch.name;
        // An empty favourites list joins to an empty string, which is what its step expects.
        EXPECT_EQ(rows.join(u','), st.rows) << st.key.toStdString();
        EXPECT_EQ(tv.selectedRow(), tv.groups()->rowOf(tv.selected()));
    }
}

TEST(TvController, KeepsThePositionOfEachGroup)
{
    Fixture f;
    f.state.becomeReady();
    TvController tv(&f.state, nullptr);
    // Selects a group and returns the row that the entered signal carries. Anything but exactly
    // one signal gives nullopt, which equals no row, so a missing entry fails the comparison
    // instead of passing as row 0.
    auto enter = [&](const QString &key) -> std::optional<int> {
        QSignalSpy entered(&tv, &TvController::entered);
        tv.select(key);
        if (entered.count() != 1)
            return std::nullopt;
        return entered.first().first().toInt();
    };
    // First visits start at the top.
    EXPECT_EQ(enter(u"__all__"_s), 0);
    tv.remember(3); // Pop 2
    EXPECT_EQ(enter(u"Новостные"_s), 0);
    tv.remember(1);
    EXPECT_EQ(enter(u"__all__"_s), 3) << "back where the person was";
    EXPECT_EQ(enter(u"Новостные"_s), 1);
    // Out-of-range indexes (a view without items reports -1) are not positions.
    tv.remember(-1);
    // Новостные has two rows here, so 7 is past the end just as -1 is before the start.
    tv.remember(7);
    EXPECT_EQ(enter(u"__all__"_s), 3);

    // The list is replaced: the channel is found where it is now; for a vanished one the row is
    // kept, clamped into the shorter list.
    f.state.setChannels({channel(u"Pop 2"_s, u"Популярные"_s), channel(u"News A"_s, u"Новостные"_s)});
    // News A was remembered at row 1 of this group; with News UA gone it is now the only row, so
    // its index is 0.
    EXPECT_EQ(enter(u"Новостные"_s), 0);
    EXPECT_EQ(enter(u"__all__"_s), 0) << "Pop 2 moved to the first row";
    f.state.setChannels({channel(u"X"_s, u"Популярные"_s), channel(u"Y"_s, u"Новостные"_s)});
    EXPECT_EQ(enter(u"Популярные"_s), 0);
    EXPECT_EQ(enter(u"__all__"_s), 1) << "Pop 2 is gone: its row 3, clamped into two rows";
    tv.remember(1);
    f.state.setChannels(
        {channel(u"Z"_s, u"Популярные"_s), channel(u"W"_s, u"Популярные"_s), channel(u"V"_s, u"Популярные"_s)});
    EXPECT_EQ(enter(u"Популярные"_s), 0);
    EXPECT_EQ(enter(u"__all__"_s), 1) << "Y is gone: the same row";

    // The shown group's list replaced: the grid is sent back to the person's channel, once the
    // view has taken the new list in; what the view's index did meanwhile is not remembered.
    tv.remember(2); // V
    QSignalSpy entered(&tv, &TvController::entered);
    f.state.setChannels({channel(u"V"_s, u"Популярные"_s), channel(u"Z"_s, u"Популярные"_s)});
    // Plays the view whose index moves while the list is being swapped. Had this counted, Z at row
    // 1 would replace V as the remembered channel and the checks below would give 1.
    tv.remember(1);
    // Nothing may be sent during setChannels() itself; the signal needs a turn of the event loop,
    // which wait() provides.
    EXPECT_EQ(entered.count(), 0);
    ASSERT_TRUE(entered.wait());
    EXPECT_EQ(entered.first().first().toInt(), 0) << "V moved to the first row";
    EXPECT_EQ(tv.position(u"__all__"_s), 0);
}

TEST(TvController, WhatTheRightAreaShows)
{
    using C = TvController::Content;
    using A = TvController::PanelAction;
    // The expected texts are Russian, so the language is set before any controller produces one.
    i18n::setupLang(u"ru"_s, std::nullopt);
    const QString hint = u"Здесь будут любимые каналы.\nВо время просмотра нажмите ОК → ❤"_s;
    const QString none = u"Каналов нет.\nВключите тестовый плейлист или добавьте свой в Настройках."_s;
    struct Case {
        const char *what;
        bool channels;
        QString group;
        bool updating;
        bool testOn;
        C content;
        QString text; // the empty text for Empty, the panel text for NoChannels
        A action;
    };
    // The action is checked even where no panel shows. A running update wins and gives None,
    // whatever the test flag; otherwise the flag decides between UpdateNow and EnableTest. While
    // updating, the panel repeats the status text.
    const Case cases[] = {
        {"a group with channels", true, u"Новостные"_s, false, false, C::Grid, {}, A::EnableTest},
        {"empty favourites", true, u"__fav__"_s, false, false, C::Empty, hint, A::EnableTest},
        {"another empty group", true, u"Футбольные"_s, false, false, C::Empty, u"Каналов нет"_s, A::EnableTest},
        // The favourites row is always there; its hint must not hide the only way to channels.
        {"favourites without any channel", false, u"__fav__"_s, false, false, C::NoChannels, none, A::EnableTest},
        {"no channels", false, u"Популярные"_s, false, false, C::NoChannels, none, A::EnableTest},
        {"no channels, test list on", false, u"Популярные"_s, false, true, C::NoChannels, none, A::UpdateNow},
        {"no channels, updating", false, u"Популярные"_s, true, false, C::NoChannels, u"Скачиваю…"_s, A::None},
        {"no channels, updating, test on", false, u"__all__"_s, true, true, C::NoChannels, u"Скачиваю…"_s, A::None},
    };
    for (const Case &c : cases) {
        Fixture f(c.channels ? sampleChannels() : QList<Channel>{});
        f.state.becomeReady();
        f.state.setTestFlag(c.testOn);
        f.state.setProgress(c.updating ? u"Скачиваю…"_s : QString(), c.updating);
        TvController tv(&f.state, nullptr);
        tv.select(c.group);
        EXPECT_EQ(tv.content(), c.content) << c.what;
        if (c.content == C::Empty) {
            EXPECT_EQ(tv.emptyText(), c.text) << c.what;
        } else if (c.content == C::NoChannels) {
            EXPECT_EQ(tv.panelText(), c.text) << c.what;
        }
        EXPECT_EQ(tv.panelAction(), c.action) << c.what;
    }
}

TEST(TvController, ThePanelFollowsTheUpdate)
{
    Fixture f(QList<Channel>{});
    f.state.becomeReady();
    TvController tv(&f.state, nullptr);
    // The spies start after construction, so only signals caused by the changes below are counted.
    QSignalSpy panel(&tv, &TvController::panelChanged);
    QSignalSpy content(&tv, &TvController::contentChanged);
    f.state.setProgress(u"Скачиваю списки… 1 из 3"_s, true);
    EXPECT_EQ(panel.count(), 1);
    EXPECT_EQ(tv.panelText(), u"Скачиваю списки… 1 из 3");
    EXPECT_EQ(tv.panelAction(), TvController::PanelAction::None);
    f.state.setProgress(u"Готово: 2 каналов"_s, false);
    f.state.setChannels(sampleChannels());
    // At least one, not exactly one: what matters is that the switch from panel to grid is
    // announced, not how often.
    EXPECT_GE(content.count(), 1);
    EXPECT_EQ(tv.content(), TvController::Content::Grid);
}

TEST(TvController, ResumeTarget)
{
    using Target = TvController::Target;
    struct Case {
        const char *what;
        QString lastGroup;
        QString channel;
        QStringList favorites;
        std::optional<Target> expected;
    };
    // The index is the row within the returned group, after ranking: in all channels Pop 1 follows
    // News UA and News A, hence 2. When the last group does not hold the channel, the channel's
    // own group is used, and its row there.
    const Case cases[] = {
        {"the last group holds it", u"__all__"_s, u"Pop 1"_s, {}, Target{u"__all__"_s, 2}},
        {"a group name", u"Новостные"_s, u"News A"_s, {}, Target{u"Новостные"_s, 1}},
        {"favourites, in their order", u"__fav__"_s, u"News A"_s, {u"Sport"_s, u"News A"_s}, Target{u"__fav__"_s, 1}},
        {"no longer a favourite: its own group", u"__fav__"_s, u"News A"_s, {u"Sport"_s}, Target{u"Новостные"_s, 1}},
        {"another group: its own", u"Спортивные"_s, u"News UA"_s, {}, Target{u"Новостные"_s, 0}},
        {"a group nobody has", u"Футбольные"_s, u"Pop 2"_s, {}, Target{u"Популярные"_s, 1}},
        {"an unknown channel", u"__all__"_s, u"Gone"_s, {}, std::nullopt},
        {"no last channel", u"__all__"_s, QString(), {}, std::nullopt},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.store.set(keys::lastGroup, toStd(c.lastGroup));
        f.state.setFavorites(c.favorites);
        // Needs only the state, neither a controller nor becomeReady().
        const std::optional<Target> got = TvController::resumeTarget(f.state, c.channel);
        // Must stop the test on a mismatch: the lines below read the expected value whenever a
        // target came back.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->groupKey, c.expected->groupKey) << c.what;
            EXPECT_EQ(got->index, c.expected->index) << c.what;
        }
    }
}
