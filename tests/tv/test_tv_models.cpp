/*
 * Checks that the channel and group list models turn changes in the application state into the
 * right rows and no more signals than needed. A fixture fills the state with five channels, and a
 * test then calls the state's setters and looks at the model from outside. The rows are read back
 * as plain text and compared whole, while signal spies count what a view would have to redraw. The
 * model under test is built on a pointer to the state, so the fixture has to outlive it. Row
 * numbers in the expectations come from the ranked order, not from the order of the playlist.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/settings_keys.h"
#include "core/store.h"
#include "state/app_state.h"
#include "support/qt_print.h"
#include "support/state_with_lists.h"
#include "tv/channel_list_model.h"
#include "tv/group_list_model.h"

using namespace Qt::Literals::StringLiterals;
using namespace vesko;

namespace {

using TestState = testutil::StateWithLists;

// Programme times are offsets from this second. A title is expected on air only when its programme
// spans it, so the expectations hold only if the state takes the same second as the present.
constexpr qint64 kNow = 1'800'000'000;

// The defaults give a channel that is neither Ukrainian nor main, so a call spells out only what
// lifts a channel in the ranking.
Channel channel(const QString &name, const QString &group, const QString &country = u"other"_s, bool main = false)
{
    Channel ch;
    ch.name = name;
    ch.group = group;
    ch.country = country;
    ch.urls = {u"http://127.0.0.1/"_s + name};
    if (main)
        ch.tags.insert(u"main"_s);
    return ch;
}

struct Fixture {
    // Members are built top to bottom and destroyed in reverse: the store needs the directory's
    // path, and the state keeps a pointer to the store. Reordering them would break both.
    QTemporaryDir dir;
    Store store{dir.path()};
    TestState state{&store};

    Fixture()
    {
        store.load();
        // Ranked, the "__all__" rows are 0 Main UA, 1 Foreign main, 2 Ukrainian, 3 Foreign A, 4
        // Foreign B. The tests below use these numbers directly, so a channel added or moved here
        // shifts them.
        state.setChannels({
            channel(u"Foreign A"_s, u"Новостные"_s),
            channel(u"Ukrainian"_s, u"Новостные"_s, u"ua"_s),
            channel(u"Foreign main"_s, u"Популярные"_s, u"other"_s, true),
            channel(u"Foreign B"_s, u"Новостные"_s),
            channel(u"Main UA"_s, u"Популярные"_s, u"ua"_s, true),
        });
    }
};

// The model read back as text: one line per row, "name fav dead now".
QString dump(const QAbstractItemModel &m)
{
    // An empty programme title still leaves the space before it, so expected rows such as "Main UA
    // - - " end in a blank that must stay. A model without rows gives an empty string.
    QStringList rows;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QModelIndex i = m.index(r, 0);
        // One arg call with all four values fills the markers in a single pass, so a percent sign
        // in a channel name is not taken for a marker.
        rows << u"%1 %2 %3 %4"_s.arg(i.data(ChannelListModel::NameRole).toString(),
                                     i.data(ChannelListModel::FavoriteRole).toBool() ? u"fav"_s : u"-"_s,
                                     i.data(ChannelListModel::DeadRole).toBool() ? u"dead"_s : u"-"_s,
                                     i.data(ChannelListModel::NowRole).toString());
    }
    return rows.join(u'\n');
}

QString dumpGroups(const GroupListModel &m)
{
    QStringList rows;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QModelIndex i = m.index(r, 0);
        rows << i.data(GroupListModel::KeyRole).toString() + u'=' + i.data(GroupListModel::CountRole).toString();
    }
    return rows.join(u' ');
}

// Every signal a view could rebuild on.
struct ModelSignals {
    QSignalSpy reset, changed, inserted, removed;
    // Counting starts at construction. A step that wants only its own signals makes a new object
    // just before the change.
    explicit ModelSignals(QAbstractItemModel *m)
        : reset(m, &QAbstractItemModel::modelReset), changed(m, &QAbstractItemModel::dataChanged),
          inserted(m, &QAbstractItemModel::rowsInserted), removed(m, &QAbstractItemModel::rowsRemoved)
    {}
    // A dataChanged signal counts once however many rows its range covers, so a total of 1 proves
    // a single row only together with a check of the range.
    int total() const { return int(reset.count() + changed.count() + inserted.count() + removed.count()); }
};

} // namespace

TEST(ChannelListModel, GroupsInRankOrderWithTheirMarks)
{
    Fixture f;
    f.state.markDead(u"Foreign B"_s);
    f.state.setFavorites({u"Ukrainian"_s, u"Gone"_s, u"Foreign A"_s});
    f.state.setRecent({u"Main UA"_s});
    // The first programme spans the present and its title is expected. The second begins 60
    // seconds later and must not show yet.
    f.state.setGuide(
        {{u"Ukrainian"_s, {Prog{kNow - 60, kNow + 60, u"Вести"_s, {}}, Prog{kNow + 60, 0, u"Погода"_s, {}}}}});
    struct Case {
        QString key;
        QString expected;
    };
    // The last case names a group no channel belongs to, and expects no rows.
    const Case cases[] = {
        // A main Ukrainian channel first, then main, then Ukrainian, then the rest in playlist order.
        {u"__all__"_s,
         u"Main UA - - \nForeign main - - \nUkrainian fav - Вести\nForeign A fav - \nForeign B - dead "_s},
        {u"Новостные"_s, u"Ukrainian fav - Вести\nForeign A fav - \nForeign B - dead "_s},
        // Favourites and recent keep their stored order; a name without a channel is skipped.
        {u"__fav__"_s, u"Ukrainian fav - Вести\nForeign A fav - "_s},
        {u"__recent__"_s, u"Main UA - - "_s},
        {u"Спортивные"_s, QString()},
    };
    for (const Case &c : cases) {
        ChannelListModel model(&f.state, c.key);
        // The tester checks the model's structure now and again as it changes; in this mode a
        // violation ends the whole test program. Declared after the model, it is destroyed first.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(dump(model), c.expected) << c.key.toStdString();
    }
}

// The blocks share one model and one state and run in order, so marks set in one block are still
// there in the next.
TEST(ChannelListModel, EachSliceReachesTheModelAsRowSignals)
{
    Fixture f;
    ChannelListModel model(&f.state, u"__all__"_s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Update progress is not the channel list's business.
    {
        ModelSignals s(&model);
        for (int i = 0; i < 50; ++i)
            f.state.setProgress(u"Проверяю каналы… %1 из 50"_s.arg(i));
        EXPECT_EQ(s.total(), 0);
    }
    // A dead channel: one row, one role.
    {
        ModelSignals s(&model);
        f.state.markDead(u"Foreign A"_s);
        f.state.markDead(u"Foreign A"_s); // already dead: nothing more
        // An assertion that stops the test is needed here, because taking the first entry of an
        // empty spy below would be invalid.
        ASSERT_EQ(s.total(), 1);
        const QList<QVariant> args = s.changed.first();
        // The first two arguments are the corners of the changed range. Both at row 3 means
        // Foreign A alone.
        EXPECT_EQ(args[0].toModelIndex().row(), 3);
        EXPECT_EQ(args[1].toModelIndex().row(), 3);
        EXPECT_EQ(args[2].value<QList<int>>(), QList<int>{ChannelListModel::DeadRole});
        EXPECT_TRUE(model.index(3).data(ChannelListModel::DeadRole).toBool());
    }
    // It plays after all: the same row, no longer dimmed.
    {
        ModelSignals s(&model);
        f.state.markAlive(u"Foreign A"_s);
        ASSERT_EQ(s.total(), 1);
        EXPECT_EQ(s.changed.first()[0].toModelIndex().row(), 3);
        EXPECT_FALSE(model.index(3).data(ChannelListModel::DeadRole).toBool());
        f.state.markDead(u"Foreign A"_s);
    }
    // A favourite added: the one row's mark.
    {
        ModelSignals s(&model);
        f.state.setFavorites({u"Foreign main"_s});
        ASSERT_EQ(s.total(), 1);
        EXPECT_EQ(s.changed.first()[0].toModelIndex().row(), 1);
        EXPECT_EQ(s.changed.first()[2].value<QList<int>>(), QList<int>{ChannelListModel::FavoriteRole});
    }
    // A guide: only the rows whose programme on air changed, of those a view has read (here: all).
    {
        (void)dump(model);
        ModelSignals s(&model);
        // Only Foreign B, row 4, gains a title. The other four rows were blank before and stay
        // blank, so they must send nothing.
        f.state.setGuide({{u"Foreign B"_s, {Prog{kNow - 10, kNow + 10, u"Кино"_s, {}}}}});
        ASSERT_EQ(s.total(), 1);
        EXPECT_EQ(s.changed.first()[0].toModelIndex().row(), 4);
        EXPECT_EQ(s.changed.first()[2].value<QList<int>>(), QList<int>{ChannelListModel::NowRole});
        EXPECT_EQ(model.index(4).data(ChannelListModel::NowRole).toString(), u"Кино");
    }
    // A replaced list: one reset.
    {
        ModelSignals s(&model);
        // Going from five channels to one must announce the new count once, beside the reset and
        // without separate row insertions or removals.
        QSignalSpy count(&model, &ChannelListModel::countChanged);
        f.state.setChannels({channel(u"Only"_s, u"Спортивные"_s)});
        EXPECT_EQ(s.reset.count(), 1);
        EXPECT_EQ(s.total(), 1);
        EXPECT_EQ(count.count(), 1);
        EXPECT_EQ(dump(model), u"Only - - "_s);
    }
}

// The guide gives new titles to rows 2 and 4, but only row 2 had been read before. One signal is
// therefore expected, for row 2; row 4 has no old title on show and simply gives the new one on
// its first read.
TEST(ChannelListModel, ProgrammesOnAirAreWorkedOutWhenRead)
{
    Fixture f;
    ChannelListModel model(&f.state, u"__all__"_s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Row 2 is on screen, the rest not yet: only the row read can show an old title.
    EXPECT_EQ(model.index(2).data(ChannelListModel::NowRole).toString(), QString());
    ModelSignals s(&model);
    f.state.setGuide({{u"Ukrainian"_s, {Prog{kNow - 10, kNow + 10, u"Вести"_s, {}}}},
                      {u"Foreign B"_s, {Prog{kNow - 10, kNow + 10, u"Кино"_s, {}}}}});
    ASSERT_EQ(s.total(), 1);
    EXPECT_EQ(s.changed.first()[0].toModelIndex().row(), 2);
    EXPECT_EQ(model.index(2).data(ChannelListModel::NowRole).toString(), u"Вести");
    EXPECT_EQ(model.index(4).data(ChannelListModel::NowRole).toString(), u"Кино") << "read fresh";
}

TEST(ChannelListModel, FavouritesGroupFollowsTheList)
{
    Fixture f;
    ChannelListModel model(&f.state, u"__fav__"_s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    f.state.setFavorites({u"Main UA"_s, u"Foreign A"_s});
    EXPECT_EQ(dump(model), u"Main UA fav - \nForeign A fav - "_s);
    EXPECT_EQ(model.rowOf(u"Foreign A"_s), 1);
    // The same model is pointed at another group. Main UA keeps its favourite mark there, since
    // the mark belongs to the channel's name and not to the favourites group.
    model.setGroupKey(u"Популярные"_s);
    EXPECT_EQ(dump(model), u"Main UA fav - \nForeign main - - "_s);
}

TEST(GroupListModel, RowsComeAndGoWithTheirCounts)
{
    Fixture f;
    GroupListModel model(&f.state);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Favourites always show; recent only with channels; then the groups in their fixed order.
    EXPECT_EQ(dumpGroups(model), u"__fav__=0 Популярные=2 Новостные=3 __all__=5"_s);
    // The second code point is the variation selector that asks for the emoji form of the heart;
    // the comparison covers both.
    EXPECT_EQ(model.index(0).data(GroupListModel::IconRole).toString(), u"\u2764\uFE0F");
    EXPECT_EQ(model.index(1).data(GroupListModel::LabelRole).toString(), u"Популярные");

    ModelSignals s(&model);
    f.state.setRecent({u"Foreign A"_s});
    EXPECT_EQ(s.inserted.count(), 1);
    EXPECT_EQ(s.total(), 1);
    EXPECT_EQ(dumpGroups(model), u"__fav__=0 __recent__=1 Популярные=2 Новостные=3 __all__=5"_s);

    // The earlier spies stay connected and go on counting, so their checks have to come before the
    // next change to the state.
    ModelSignals s2(&model);
    // The favourites count goes from 0 to 2 in a row that is already there, so one data change is
    // enough.
    f.state.setFavorites({u"Foreign A"_s, u"Main UA"_s});
    EXPECT_EQ(s2.changed.count(), 1);
    EXPECT_EQ(s2.total(), 1);

    ModelSignals s3(&model);
    // Main UA disappears with the old list, so favourites drop from 2 to 1 although both names are
    // still stored. The two old groups lose their rows and the new one gains its own.
    f.state.setChannels({channel(u"Foreign A"_s, u"Футбольные"_s)});
    EXPECT_EQ(s3.reset.count(), 0) << "rows move one by one, the view keeps its place";
    EXPECT_EQ(dumpGroups(model), u"__fav__=1 __recent__=1 Футбольные=1 __all__=1"_s);
    // Favourites and recent take rows 0 and 1. A group without a row gives -1 as its position and
    // 0 as its count.
    EXPECT_EQ(model.rowOf(u"Футбольные"_s), 2);
    EXPECT_EQ(model.rowOf(u"Популярные"_s), -1);
    EXPECT_EQ(model.countOf(u"Популярные"_s), 0);
}

TEST(ChannelListModel, ANameShownTwiceMarksBothRows)
{
    Fixture f;
    f.state.setChannels(
        {channel(u"Twin"_s, u"Новостные"_s), channel(u"Other"_s, u"Новостные"_s), channel(u"Twin"_s, u"Новостные"_s)});
    ChannelListModel model(&f.state, u"__all__"_s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ModelSignals s(&model);
    f.state.markDead(u"Twin"_s);
    // The twins are rows 0 and 2 with an unchanged row between them, so two separate signals are
    // expected and not one range that would include Other.
    EXPECT_EQ(s.changed.count(), 2);
    EXPECT_EQ(dump(model), u"Twin - dead \nOther - - \nTwin - dead "_s);
}
