/*
 * Checks that a channel list read ahead by prefetchChannels() never changes what loadChannels()
 * ends up with. The first test alters the store between the two calls and expects the result to
 * match the store as it is at the load. The second compares a prefetched load with a plain one,
 * channel by channel. Both fill the playlist cache in a temporary folder first, so the channels
 * come from that file.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "state/app_state.h"
#include "core/assets.h"
#include "core/store.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;

namespace {

const QString kCache = u"playlist_tv.m3u8"_s;

// A cache read started ahead of init is the load's own when nothing changed in between, and is
// set aside when the inputs changed (the blacklist, the sources) or the cache went.
TEST(ChannelPrefetch, ServesTheLoadOnlyWithTheSameInputs)
{
    assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    struct Case {
        const char *name;
        std::function<void(Store &)> between;
        QStringList expected;
    };
    // With "name:Два" blacklisted, a prefetched list used as it stands would still hold both
    // channels. With the cache file or the sources gone it would hold two where none are expected.
    const std::vector<Case> cases{
        {"unchanged", [](Store &) {}, {u"Один"_s, u"Два"_s}},
        {"blacklist changed", [](Store &s) { s.set(u"blacklist"_s, Json::array({"name:Два"})); }, {u"Один"_s}},
        {"cache removed", [](Store &s) { QFile::remove(s.dataDir() + u'/' + kCache); }, {}},
        {"sources cleared", [](Store &s) { s.set(u"sources"_s, Json::array()); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Store store(dir.path());
        store.load();
        // Set before the prefetch, because the sources are among the inputs it is checked against.
        // Nothing has to answer at this address.
        store.set(u"sources"_s, Json::array({"http://127.0.0.1:1/tv.m3u"}));
        ASSERT_NO_THROW(testutil::await(
            store.writeFile(kCache, u"#EXTM3U\n#EXTINF:-1,Один\nhttp://a/1\n#EXTINF:-1,Два\nhttp://a/2\n"_s)));
        AppState state(&store, AppState::Deps{});
        state.prefetchChannels();
        // The read may still be running or be finished at this point; the outcome has to be the
        // same either way.
        c.between(store);
        testutil::await(state.loadChannels());
        QStringList names;
        for (const Channel &ch : state.channels())
            names << ch.name;
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(state.byName().size(), c.expected.size());
        // Lets the settings reach the disk before the store and its folder are destroyed at the
        // end of the pass.
        testutil::await(store.save());
    }
}

// The prefetched list is tagged with the catalogue init installs, as a load without it is.
TEST(ChannelPrefetch, GivesTheSameListAsAPlainLoad)
{
    assets::setRoot(QString::fromUtf8(VESKO_SOURCE_DIR));
    // The entries cover a group with "HD" in the name, a tvg-id without a group, and an empty
    // name. The last one is kept too, as the size of 3 below shows.
    const QString text = u"#EXTM3U\n#EXTINF:-1 group-title=\"Новости\",Перший HD\nhttp://a/1\n"
                         u"#EXTINF:-1 tvg-id=\"Kids.ua\",Мульт\nhttp://a/2\n#EXTINF:-1,\nhttp://a/3\n"_s;
    auto load = [&](bool prefetch) {
        QTemporaryDir dir;
        Store store(dir.path());
        store.load();
        store.set(u"sources"_s, Json::array({"http://127.0.0.1:1/tv.m3u"}));
        testutil::await(store.writeFile(kCache, text));
        AppState state(&store, AppState::Deps{});
        // Only the plain load installs the catalogue by hand; the prefetch has to bring it along
        // itself, or tags and country would differ.
        if (prefetch)
            state.prefetchChannels();
        else
            state.installChannelDb(assets::readText(u"assets/channels_db.json"_s).value_or(u"{}"_s));
        testutil::await(state.loadChannels());
        testutil::await(store.save());
        return state.channels();
    };
    const QList<Channel> plain = load(false);
    const QList<Channel> ahead = load(true);
    // Guards the indexing below and keeps two empty lists from passing as equal.
    ASSERT_EQ(ahead.size(), 3);
    ASSERT_EQ(plain.size(), ahead.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(ahead[i].name, plain[i].name);
        EXPECT_EQ(ahead[i].group, plain[i].group);
        EXPECT_EQ(ahead[i].tags, plain[i].tags);
        EXPECT_EQ(ahead[i].country, plain[i].country);
    }
}

} // namespace
