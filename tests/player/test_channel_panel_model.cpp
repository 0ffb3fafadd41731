// The channel panel's list: the page's own list, with row signals for what changes.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "player/channel_panel_model.h"
#include "support/qt_print.h"
#include "player_fakes.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using namespace playertest;

namespace {

// One line per row: "number name now dead fav".
QString dump(const QAbstractItemModel &m)
{
    // A row with nothing on air has an empty third field, which leaves two spaces, as in "2 B  -
    // fav". All five texts go into one arg call, so a percent sign inside a title is not taken for
    // a place marker.
    QStringList rows;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QModelIndex i = m.index(r, 0);
        rows << u"%1 %2 %3 %4 %5"_s.arg(i.data(ChannelPanelModel::NumberRole).toString(),
                                        i.data(ChannelPanelModel::NameRole).toString(),
                                        i.data(ChannelPanelModel::NowRole).toString(),
                                        i.data(ChannelPanelModel::DeadRole).toBool() ? u"dead"_s : u"-"_s,
                                        i.data(ChannelPanelModel::FavoriteRole).toBool() ? u"fav"_s : u"-"_s);
    }
    return rows.join(u'\n');
}

// The spies count from construction on, so an object made just before a change sees that change
// and nothing earlier.
struct Signals {
    QSignalSpy reset, changed, inserted, removed;
    explicit Signals(QAbstractItemModel *m)
        : reset(m, &QAbstractItemModel::modelReset), changed(m, &QAbstractItemModel::dataChanged),
          inserted(m, &QAbstractItemModel::rowsInserted), removed(m, &QAbstractItemModel::rowsRemoved)
    {}
    int total() const { return int(reset.count() + changed.count() + inserted.count() + removed.count()); }
    // The rows and role of the only dataChanged.
    QString only() const
    {
        // A reset, an inserted row or a change split over two signals ends up here as a count, so
        // it cannot pass for the expected range.
        if (total() != 1 || changed.count() != 1)
            return u"%1 signals"_s.arg(total());
        const QList<QVariant> &a = changed.first();
        // Just the first role of the list is shown; a signal that names no role reads as 0.
        return u"%1-%2 %3"_s.arg(a[0].toModelIndex().row())
            .arg(a[1].toModelIndex().row())
            .arg(a[2].value<QList<int>>().value(0));
    }
};

} // namespace

TEST(ChannelPanelModel, RowsAndTheirSlices)
{
    QTemporaryDir dir;
    Store store(dir.path());
    store.load();
    TestState state(&store);
    state.markDead(u"C"_s);
    store.set(keys::favorites, toJson({u"B"_s}));
    state.setGuide({{u"A"_s, {Prog{kNow - 10, kNow + 10, u"Новини"_s, {}}}}});

    ChannelPanelModel model(&state, {channel(u"A"_s), channel(u"B"_s), channel(u"C"_s), channel(u"D"_s)});
    // The tester checks the model's consistency at each signal and aborts the run on a violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(dump(model), u"1 A Новини - -\n2 B  - fav\n3 C  dead -\n4 D  - -"_s);

    struct Step {
        const char *what;
        std::function<void()> act;
        QString signal; // "first-last role", or "N signals"
    };
    const int dead = ChannelPanelModel::DeadRole, fav = ChannelPanelModel::FavoriteRole,
              now = ChannelPanelModel::NowRole;
    // The steps build on each other. C is revived in the second, so forgetting the dead marks at
    // the end touches D alone and gives 3-3. The new guide replaces the old one: A loses its
    // programme and B gains one, and a single signal must cover rows 0 to 1.
    const Step steps[] = {
        {"a channel dies", [&] { state.markDead(u"D"_s); }, u"3-3 %1"_s.arg(dead)},
        {"a channel plays again", [&] { state.markAlive(u"C"_s); }, u"2-2 %1"_s.arg(dead)},
        {"a favourite added", [&] { state.toggleFav(channel(u"A"_s)); }, u"0-0 %1"_s.arg(fav)},
        {"a channel not in the list", [&] { state.markDead(u"Z"_s); }, u"0 signals"_s},
        {"recent channels are not the panel's business", [&] { state.addRecent(channel(u"B"_s)); }, u"0 signals"_s},
        {"a guide for another row",
         [&] {
             state.setGuide({{u"B"_s, {Prog{kNow - 10, kNow + 10, u"Кіно"_s, {}}}}});
         },
         u"0-1 %1"_s.arg(now)},
        {"an update forgets the dead marks", [&] { state.forgetDead(); }, u"3-3 %1"_s.arg(dead)},
    };
    for (const Step &s : steps) {
        Signals sig(&model);
        s.act();
        EXPECT_EQ(sig.only(), s.signal) << s.what;
    }
    EXPECT_EQ(dump(model), u"1 A  - fav\n2 B Кіно - fav\n3 C  - -\n4 D  - -"_s);
}
