// The player page in the real interface, offscreen, over a scripted player: keys, the panel, Back,
// the programme dialog and video mode.

#include <QDateTime>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "core/settings_keys.h"
#include "core/store.h"
#include "player/player_services.h"
#include "support/qt_print.h"
#include "support/wait_for.h"
#include "player_fakes.h"
#include "player_page_run.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vesko;
using namespace playertest;
using testutil::waitFor;

namespace {

// Built afresh for each test: a scripted player, test timers and a log of full-screen calls stand
// behind a real page. The lambdas given to the page capture `this`, so the struct must stay where
// it was constructed. `run` is declared last and so destroyed first, while the members those
// lambdas write to still exist.
struct Page {
    ManualTime time;
    // Does not own the player. It turns null when the player is destroyed, which is how the tests
    // see that the player went with its page.
    QPointer<FakePlayer> fake;
    int playersMade = 0;
    QList<bool> fullScreen;
    std::unique_ptr<PageRun> run;

    explicit Page(const Guide &guide = {})
    {
        player::Deps d;
        // The caller gets ownership, and `fake` keeps watching the newest player made.
        d.makePlayer = [this]() -> std::unique_ptr<media::Player> {
            auto p = std::make_unique<FakePlayer>();
            p->unknownRead = QString();
            fake = p.get();
            ++playersMade;
            return p;
        };
        d.makeTimer = [this] { return time.make(); };
        d.setFullScreen = [this](bool on) { fullScreen.append(on); };
        QList<PlaylistEntry> list;
        for (const char *name : {"Alpha Test", "Beta Test", "Gamma Test", "Delta Test"})
            list.append({QString::fromUtf8(name), u"http://127.0.0.1:9/"_s + QString::fromUtf8(name).left(1), {}});
        run = std::make_unique<PageRun>(list, guide, d);
    }
    PlayerController *ctl() const { return run->controller(); }
    int depth() const { return run->nav()->depth(); }
};

} // namespace

// Follows one page from opening to closing. The index goes 1, 2 by Down, 3 by OK on a row, and
// back to 2 by Up, and each later check builds on the state the earlier keys left.
TEST(PlayerPage, KeysThePanelAndBack)
{
    Page p;
    ASSERT_EQ(p.depth(), 1);
    Route *page = p.run->openLive(u"__all__"_s, 1);
    ASSERT_TRUE(page);
    ASSERT_EQ(p.depth(), 2);
    PlayerController *ctl = p.ctl();
    ASSERT_TRUE(ctl);
    EXPECT_TRUE(ctl->live());
    EXPECT_EQ(ctl->count(), 4);
    EXPECT_EQ(ctl->index(), 1);
    ASSERT_TRUE(p.fake);
    EXPECT_EQ(p.fake->lastUrl(), u"http://127.0.0.1:9/B");
    EXPECT_EQ(p.fullScreen, QList<bool>{true});
    EXPECT_TRUE(waitFor([&] { return p.run->focusedName() == u"playerKeys"; }));

    // Arrow Down zaps; held, it is swallowed.
    p.run->key(Qt::Key_Down);
    EXPECT_EQ(ctl->index(), 2);
    // The second argument marks the key as held. The index staying at 2 and the address staying at
    // /G show that a repeat neither moves on nor starts another channel.
    p.run->key(Qt::Key_Down, true);
    EXPECT_EQ(ctl->index(), 2);
    EXPECT_EQ(p.fake->lastUrl(), u"http://127.0.0.1:9/G");

    // OK opens the panel on the current channel, whose row takes the focus after a frame.
    p.run->key(Qt::Key_Return);

    EXPECT_TRUE(ctl->panelOpen());
    // Rows are named by channel index, so index 2 is "row2". The wait is needed because a key sent
    // before the focus arrives would not reach the list.
    ASSERT_TRUE(waitFor([&] { return p.run->focusedName() == u"row2"; })) << p.run->focusedName().toStdString();
    EXPECT_TRUE(p.run->find(u"row2"_s)->property("selected").toBool());
    EXPECT_FALSE(p.run->find(u"infoBox"_s)->isVisible());
    // In the list the arrows move the row, not the channel.
    p.run->key(Qt::Key_Down);
    EXPECT_EQ(p.run->focusedName(), u"row3");
    EXPECT_EQ(ctl->index(), 2);
    // OK on a row goes there and closes the panel; the keys are the page's again.
    p.run->key(Qt::Key_Return);
    EXPECT_EQ(ctl->index(), 3);
    EXPECT_FALSE(ctl->panelOpen());
    EXPECT_EQ(p.fake->lastUrl(), u"http://127.0.0.1:9/D");
    EXPECT_EQ(p.run->focusedName(), u"playerKeys");
    p.run->key(Qt::Key_Up);
    EXPECT_EQ(ctl->index(), 2);

    // Back closes the panel first, then the page.
    p.run->key(Qt::Key_Right);
    ASSERT_TRUE(ctl->panelOpen());
    p.run->key(Qt::Key_Back);
    EXPECT_FALSE(ctl->panelOpen());
    EXPECT_EQ(p.depth(), 2);
    EXPECT_EQ(p.run->focusedName(), u"playerKeys");
    // A second pointer to the same player, taken before the page closes. It keeps following this
    // player even if `fake` were set to a new one.
    QPointer<FakePlayer> player = p.fake;
    p.run->key(Qt::Key_Escape);
    // The page leaves the stack within the key press, but its player may be destroyed later, so
    // that check waits.
    EXPECT_EQ(p.depth(), 1);
    EXPECT_TRUE(waitFor([&] { return player.isNull(); })) << "the player outlived the page";
    // One call on opening and one on closing: changing channels and opening the panel add none.
    EXPECT_EQ(p.fullScreen, (QList<bool>{true, false}));
    // The last Up went from index 3 to 2, so Gamma Test is the channel watched last and comes
    // first.
    EXPECT_EQ(p.run->state()->recent().first(), u"Gamma Test");
}

TEST(PlayerPage, TheProgrammeDialogOpensFromThePanel)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    Guide guide;
    // Three programmes around the present: one that ended an hour ago, one running from ten
    // minutes ago to ten minutes ahead, and the next. The ten minutes on each side keep the middle
    // one on air however slowly the test runs.
    guide.insert(u"Alpha Test"_s, {Prog{now - 7200, now - 3600, u"Раніше"_s, {}},
                                   Prog{now - 600, now + 600, u"Зараз у ефірі"_s, u"Про що це"_s},
                                   Prog{now + 600, now + 1800, u"Потім"_s, {}}});
    Page p(guide);
    Route *page = p.run->openLive(u"__all__"_s, 0);
    ASSERT_TRUE(page);
    PlayerController *ctl = p.ctl();
    ASSERT_TRUE(ctl);
    EXPECT_EQ(ctl->nowTitle(), u"Зараз у ефірі");

    p.run->key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return p.run->focusedName() == u"row0"; }));
    // Up from the first row leaves the list for the buttons above it.
    p.run->key(Qt::Key_Up);
    const QString above = p.run->focusedName();
    // Either button may take the focus on the way up. From the favourite button one step right
    // reaches the programme button, so both paths meet at the next assertion.
    ASSERT_TRUE(above == u"favButton" || above == u"programmeButton") << above.toStdString();
    if (above == u"favButton")
        p.run->key(Qt::Key_Right);
    ASSERT_EQ(p.run->focusedName(), u"programmeButton");
    p.run->key(Qt::Key_Return);
    ASSERT_EQ(p.depth(), 3);
    Route *dialog = p.run->nav()->topRoute();
    EXPECT_EQ(dialog->objectName(), u"programmeDialog");
    // The title ends in U+2060, an invisible word joiner, so comparing with the bare channel name
    // would fail.
    EXPECT_EQ(dialog->property("title").toString(), u"Alpha Test\u2060"_s);
    // The list starts at the programme on air, which has the focus.
    ASSERT_TRUE(waitFor([&] {
        // Nothing may have the focus yet, hence the null check. The row is recognised by the
        // programme in its model data, and it must lie inside the dialog, not in the panel
        // beneath.
        QQuickItem *f = p.run->window.activeFocusItem();
        return f && dialog->isAncestorOf(f)
               && f->property("modelData").toMap().value(u"title"_s).toString() == u"Зараз у ефірі";
    })) << p.run->focusedName().toStdString();
    auto *rows = dialog->findChild<QQuickItem *>(u"programmeRows"_s);
    ASSERT_TRUE(rows);
    // Of the three programmes the one that has ended is left out.
    EXPECT_EQ(rows->property("count").toInt(), 2);

    // Back closes the dialog, then the panel, then the page.
    p.run->key(Qt::Key_Back);
    EXPECT_EQ(p.depth(), 2);
    // The focus returns to the button that opened the dialog, and the panel is still open behind
    // it, so the next Back has the panel to close.
    EXPECT_EQ(p.run->focusedName(), u"programmeButton");
    p.run->key(Qt::Key_Back);
    EXPECT_FALSE(ctl->panelOpen());
    EXPECT_EQ(p.depth(), 2);
    p.run->key(Qt::Key_Back);
    EXPECT_EQ(p.depth(), 1);
}

TEST(PlayerPage, TheFavouriteButton)
{
    Page p;
    ASSERT_TRUE(p.run->openLive(u"__all__"_s, 2));
    PlayerController *ctl = p.ctl();
    p.run->key(Qt::Key_Return);
    // The row takes the focus with a delay. Waiting for it first keeps that late change from
    // taking the focus back from the button below.
    ASSERT_TRUE(waitFor([&] { return p.run->focusedName() == u"row2"; }));
    QQuickItem *fav = p.run->find(u"favButton"_s);
    ASSERT_TRUE(fav);
    EXPECT_EQ(fav->property("label").toString(), u"❤ В любимые");
    fav->forceActiveFocus();
    p.run->key(Qt::Key_Return);
    EXPECT_EQ(p.run->state()->favorites(), QStringList{u"Gamma Test"_s});
    EXPECT_EQ(ctl->toastText(), u"Добавлено в любимые");
    EXPECT_EQ(fav->property("label").toString(), u"💔 Убрать из любимых");
    EXPECT_TRUE(p.run->find(u"toastBox"_s)->isVisible());
    // No new focusing is needed: the button keeps the focus after the first press, so the same key
    // now undoes it.
    p.run->key(Qt::Key_Return);
    EXPECT_TRUE(p.run->state()->favorites().isEmpty());
    EXPECT_EQ(ctl->toastText(), u"Убрано из любимых");
}

TEST(PlayerPage, VideosFromCpp)
{
    Page p;
    Vod a{u"/films/a.mkv"_s, u"Фільм А"_s, u"file:/films/a.mkv"_s, {}, std::nullopt};
    Vod b{u"/films/b.mkv"_s, u"Фільм Б"_s, u"file:/films/b.mkv"_s, {}, std::nullopt};
    // Index 1 starts with the second and last film, which is why the end of playback later closes
    // the page instead of going on.
    Route *page = openVideo(p.run->nav(), {a, b}, 1);
    ASSERT_TRUE(page);
    PlayerController *ctl = p.ctl();
    ASSERT_TRUE(ctl);
    EXPECT_FALSE(ctl->live());
    EXPECT_EQ(ctl->videoList(), (QList<Vod>{a, b}));
    EXPECT_EQ(ctl->index(), 1);
    EXPECT_EQ(p.fake->lastUrl(), u"/films/b.mkv");
    EXPECT_EQ(ctl->videoTitle(), u"Фільм Б");
    EXPECT_FALSE(p.run->find(u"channelPanel"_s)->isVisible());

    // The player is scripted, so the test itself reports a length of one hour and a position of
    // one minute, in milliseconds. Right then seeks ten seconds on: 60,000 + 10,000 = 70,000.
    emit p.fake->durationChanged(3'600'000);
    emit p.fake->positionChanged(60'000);
    p.run->key(Qt::Key_Right);
    EXPECT_EQ(p.fake->seeks, QList<qint64>{70'000});
    // With videos OK pauses or resumes and leaves the panel shut, unlike on a live channel.
    p.run->key(Qt::Key_Return);
    EXPECT_EQ(p.fake->toggles, 1);
    EXPECT_FALSE(ctl->panelOpen());
    // The end of the last video closes the page.
    emit p.fake->completedChanged(true);
    EXPECT_TRUE(waitFor([&] { return p.depth() == 1; }));
}

TEST(PlayerPage, AGroupWithoutChannelsClosesAtOnce)
{
    Page p;
    // A new state has no favourites, so this group is empty. The page is still created and
    // returned, and only then closes itself.
    ASSERT_TRUE(p.run->openLive(u"__fav__"_s, 0));
    EXPECT_TRUE(waitFor([&] { return p.depth() == 1; }));
    // The page got as far as making its player and going full screen, so closing has to undo both.
    EXPECT_EQ(p.playersMade, 1);
    EXPECT_TRUE(waitFor([&] { return p.fake.isNull(); }));
    EXPECT_EQ(p.fullScreen, (QList<bool>{true, false}));
}
