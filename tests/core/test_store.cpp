/*
 * Checks how Store loads, migrates and writes settings.json, and how cache files and the functions
 * beside it behave. Most tests put raw bytes into a temporary folder, construct a Store on it,
 * call load() and then set() or save(), and wait until saving() is false. A write goes to a ".tmp"
 * file that is renamed over the old one; changes made meanwhile share one follow-up write. A file
 * that could not be used is first moved to ".bad", so its bytes are not lost. The last test kills
 * a separate writer process to see that a whole file remains.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/store.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

using vesko::Json;
using vesko::Store;

namespace {

QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Returns the keys in the order the object holds them, unsorted, so tests can check where a key
// stands in the file and not just that it is there.
std::vector<std::string> keysOf(const Json &obj)
{
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// ASSERT_TRUE needs a function returning void and leaves only this helper; the calling test is
// marked as failed but goes on. The file is closed, and so flushed, when f goes out of scope.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A missing file and an empty one both read as an empty array. Where the difference matters the
// tests ask QFileInfo::exists.
QByteArray readRaw(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Json readJsonFile(const QString &path)
{
    // With exceptions off, broken JSON gives a discarded value for which is_object() is false, so
    // a damaged file shows up as a failed expectation and not as an exception.
    return Json::parse(readRaw(path).toStdString(), nullptr, false);
}

// For saves that are expected to fail: they emit no saved signal, so the end of the activity is
// all there is to wait for. Returns false if the wait times out.
bool waitIdle(Store &s)
{
    return testutil::waitFor([&] { return !s.saving(); });
}

// GoogleTest builds a new fixture for each test, so each one starts with its own empty folder,
// which is removed afterwards.
class StoreTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString settingsPath() const { return tmp.path() + u"/settings.json"_s; }
};

struct LoadCase {
    const char *name;
    std::optional<QByteArray> file; // none: no settings file at all
    std::function<void(const Store &)> check;
};

TEST_F(StoreTest, LoadMergesAndMigrates)
{
    // Load lays the file's values over the defaults and then migrates. Only a value equal to the
    // former default is replaced: the full "Дніпро, Дніпропетровщина" changes, "Дніпро" alone
    // stays. The radio source is cleared only if it is the single entry and intro_ok is not true;
    // a second source, or a finished intro, shows that the list is to be kept.
    const std::vector<LoadCase> cases = {
        {"first start", std::nullopt,
         [](const Store &s) {
             EXPECT_EQ(s.values(), Store::defaults());
             EXPECT_EQ(s.getText(u"lang"_s), u"uk"_s);
             EXPECT_EQ(s.getInt(u"auto_update_h"_s), 24);
             EXPECT_TRUE(s.getBool(u"resume_tv"_s));
             EXPECT_EQ(s.getText(u"last_group"_s), q("Популярные"));
             EXPECT_EQ(s.list(u"news_channels"_s), QStringList{u"insiderUKR"_s});
         }},
        {"only volume", QByteArray(R"({"volume": 50})"),
         [](const Store &s) {
             EXPECT_EQ(s.getInt(u"volume"_s), 50);
             // A file with one key still gives the complete set, with the keys in default order.
             EXPECT_EQ(keysOf(s.values()), keysOf(Store::defaults()));
             Json expected = Store::defaults();
             expected["volume"] = 50;
             EXPECT_EQ(s.values(), expected);
         }},
        {"top level array", QByteArray(R"([{"volume": 50}])"),
         [](const Store &s) { EXPECT_EQ(s.values(), Store::defaults()); }},
        {"invalid json", QByteArray(R"({"volume": 50,)"),
         [](const Store &s) { EXPECT_EQ(s.values(), Store::defaults()); }},
        {"empty file", QByteArray(), [](const Store &s) { EXPECT_EQ(s.values(), Store::defaults()); }},
        {"stored null reads the default", QByteArray(R"({"lang": null, "volume": null})"),
         [](const Store &s) {
             EXPECT_EQ(s.getText(u"lang"_s), u"uk"_s);
             EXPECT_EQ(s.getInt(u"volume"_s), 90);
             EXPECT_TRUE(s.values()["lang"].is_null()); // kept as written
         }},
        {"wrong type reads the default", QByteArray(R"({"volume": "loud", "resume_tv": 1, "size": 2.0,
                                                     "sources": "http://a", "lang": 7})"),
         [](const Store &s) {
             // The typed getters check the stored type and do not convert: "loud" gives the
             // default 90 and the number 7 gives the default language. A whole number written as
             // 2.0 still counts as an integer. A plain text under "sources" is not turned into a
             // list of one.
             EXPECT_EQ(s.getInt(u"volume"_s), 90);
             EXPECT_TRUE(s.getBool(u"resume_tv"_s));
             EXPECT_EQ(s.getInt(u"size"_s), 2);
             EXPECT_TRUE(s.list(u"sources"_s).isEmpty());
             EXPECT_TRUE(s.getList(u"sources"_s).is_array());
             EXPECT_EQ(s.getText(u"lang"_s), u"uk"_s);
         }},
        {"unknown keys kept and appended in file order",
         QByteArray(R"({"zeta": [1], "lang": "en", "alpha": {"x": true}})"),
         [](const Store &s) {
             // The file has zeta before alpha, and that order is kept behind the default keys.
             // "lang" was between them in the file but takes its usual place.
             auto expected = keysOf(Store::defaults());
             expected.push_back("zeta");
             expected.push_back("alpha");
             EXPECT_EQ(keysOf(s.values()), expected);
             EXPECT_EQ(s.getText(u"lang"_s), u"en"_s);
             EXPECT_EQ(s.get(u"alpha"_s), Json({{"x", true}}));
         }},
        {"former weather city", QByteArray(R"({"weather_city": "Днепр"})"),
         [](const Store &s) { EXPECT_EQ(s.getText(u"weather_city"_s), q("Київ")); }},
        {"other weather city stays", QByteArray(R"({"weather_city": "Одеса"})"),
         [](const Store &s) { EXPECT_EQ(s.getText(u"weather_city"_s), q("Одеса")); }},
        {"former alarm places", QByteArray(R"({"alarm_places": "Дніпро, Дніпропетровщина"})"),
         [](const Store &s) { EXPECT_EQ(s.getText(u"alarm_places"_s), q("Київ, Київщина")); }},
        {"other alarm places stay", QByteArray(R"({"alarm_places": "Дніпро"})"),
         [](const Store &s) { EXPECT_EQ(s.getText(u"alarm_places"_s), q("Дніпро")); }},
        {"former radio source before the intro", QByteArray(R"({"radio_sources": ["radio-browser:UA"]})"),
         [](const Store &s) { EXPECT_EQ(s.getList(u"radio_sources"_s), Json::array()); }},
        {"radio source after the intro stays",
         QByteArray(R"({"intro_ok": true, "radio_sources": ["radio-browser:UA"]})"),
         [](const Store &s) { EXPECT_EQ(s.list(u"radio_sources"_s), QStringList{u"radio-browser:UA"_s}); }},
        {"two radio sources stay",
         QByteArray(R"({"intro_ok": false, "radio_sources": ["radio-browser:UA", "http://r/x.pls"]})"),
         [](const Store &s) { EXPECT_EQ(s.list(u"radio_sources"_s).size(), 2); }},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, since a file left by one row would be loaded by the next; "first
        // start" depends on there being none.
        QTemporaryDir dir;
        if (c.file)
            writeRaw(dir.path() + u"/settings.json"_s, *c.file);
        Store s(dir.path());
        s.load();
        c.check(s);
        // Loading never writes.
        EXPECT_EQ(readRaw(dir.path() + u"/settings.json"_s), c.file.value_or(QByteArray()));
    }
}

TEST_F(StoreTest, FirstSaveWritesEveryKeyInTableOrder)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        const char *key;
        Json value;
        std::vector<std::string> appended;
    };
    // The last field lists the keys expected after the default ones. device_id and epg_time are
    // not among the defaults and go to the end, while lang is and keeps its place.
    const std::vector<Case> cases = {
        {"new key appended", std::nullopt, "device_id", "abc", {"device_id"}},
        {"table key in its place", QByteArray(R"({"volume": 50})"), "lang", "en", {}},
        {"file's own key kept", QByteArray(R"({"epg_time": 5, "weather_city": "Днепр"})"), "size", 2, {"epg_time"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + u"/settings.json"_s;
        if (c.file)
            writeRaw(path, *c.file);
        Store s(dir.path());
        s.load();
        // Created before set(), so that the signal of the first write is not missed.
        QSignalSpy saved(&s, &Store::saved);
        s.set(QString::fromUtf8(c.key), c.value);
        // Both conditions are needed: the signal shows that a write succeeded, and saving()
        // turning false shows that no follow-up is still on its way.
        ASSERT_TRUE(testutil::waitFor([&] { return saved.count() == 1 && !s.saving(); }));

        const QByteArray raw = readRaw(path);
        EXPECT_FALSE(raw.contains('\n')) << "compact JSON expected";
        const Json file = readJsonFile(path);
        ASSERT_TRUE(file.is_object());
        auto expectedKeys = keysOf(Store::defaults());
        expectedKeys.insert(expectedKeys.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(keysOf(file), expectedKeys);
        EXPECT_EQ(file[c.key], c.value);
        // What is on disk must equal what is in memory, including the defaults nobody has set.
        EXPECT_EQ(file, s.values());
        EXPECT_EQ(file["weather_city"], Json("Київ")); // migrations reach the file with the first save
        // The temporary file has become settings.json by renaming, so nothing may remain under its
        // own name.
        EXPECT_FALSE(QFileInfo::exists(path + u".tmp"_s));
    }
}

// A file the load could not use survives the first save as "settings.json.bad", byte for byte;
// later saves leave that copy alone.
TEST_F(StoreTest, UnusableFileIsKeptBesideTheFirstSave)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file;  // none: no settings file
        std::optional<QByteArray> older; // an earlier "settings.json.bad"
        std::optional<QByteArray> kept;  // what "settings.json.bad" holds after the saves
    };
    const QByteArray typo(R"({"volume": 50,)");
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first one, after eight bytes.
    const QByteArray garbage("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\0{", 20);
    const QByteArray notUtf8("{\"weather_city\": \"\xca\xe8\xbf\xe2\"}"); // Windows-1251 "Київ"
    // The older copy is replaced only when there is something new to keep. A missing, empty or
    // good file leaves it alone, since overwriting or removing it would lose bytes that exist
    // nowhere else.
    const std::vector<Case> cases = {
        {"invalid json", typo, std::nullopt, typo},
        {"a json array", QByteArray(R"([{"volume": 50}])"), std::nullopt, QByteArray(R"([{"volume": 50}])")},
        {"binary garbage", garbage, std::nullopt, garbage},
        {"a json text", QByteArray(R"("volume")"), std::nullopt, QByteArray(R"("volume")")},
        {"an older copy is replaced", typo, QByteArray("older"), typo},
        {"text that is not UTF-8", notUtf8, std::nullopt, notUtf8},
        {"a missing file keeps nothing", std::nullopt, std::nullopt, std::nullopt},
        {"a missing file leaves an older copy alone", std::nullopt, QByteArray("older"), QByteArray("older")},
        {"an empty file holds nothing to keep", QByteArray(), std::nullopt, std::nullopt},
        {"a good file is simply replaced", QByteArray(R"({"volume": 50})"), QByteArray("older"), QByteArray("older")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + u"/settings.json"_s;
        const QString bad = path + u".bad"_s;
        if (c.file)
            writeRaw(path, *c.file);
        if (c.older)
            writeRaw(bad, *c.older);
        Store s(dir.path());
        s.load();
        QSignalSpy saved(&s, &Store::saved);
        s.set(u"size"_s, 2);
        ASSERT_TRUE(testutil::waitFor([&] { return saved.count() == 1 && !s.saving(); }));
        EXPECT_EQ(QFileInfo::exists(bad), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(readRaw(bad), *c.kept);
        }
        EXPECT_EQ(readJsonFile(path), s.values());
        EXPECT_EQ(readJsonFile(path)["size"], Json(2));

        // By now settings.json is the store's own file. If this second save moved it aside again,
        // the copy in ".bad" would be replaced by good settings and the original text would be
        // gone.
        s.set(u"size"_s, 0);
        ASSERT_TRUE(testutil::waitFor([&] { return saved.count() == 2 && !s.saving(); }));
        EXPECT_EQ(readJsonFile(path)["size"], Json(0));
        EXPECT_EQ(QFileInfo::exists(bad), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(readRaw(bad), *c.kept) << "a later save touched the kept file";
        }
    }
}

// The text that is not UTF-8 still gives its settings (with replacement characters) while the
// original bytes wait in the kept copy.
TEST_F(StoreTest, TextThatIsNotUtf8StillLoads)
{
    writeRaw(settingsPath(), "{\"volume\": 40, \"last_channel\": \"\xca\xe8\xbf\xe2\"}");
    Store s(tmp.path());
    s.load();
    // Bytes that are not valid UTF-8 spoil only the text they stand in. The number beside them is
    // read as usual.
    EXPECT_EQ(s.getInt(u"volume"_s), 40);
    EXPECT_TRUE(s.getText(u"last_channel"_s).contains(QChar::ReplacementCharacter));
}

// Something unreadable in the file's place: a folder. It is moved aside like any unusable file,
// and the settings can be saved again.
TEST_F(StoreTest, FolderInPlaceOfTheFileIsMovedAside)
{
    QDir().mkpath(settingsPath());
    // A file inside the folder shows that the folder is moved whole, with its contents, and not
    // deleted to make room.
    writeRaw(settingsPath() + u"/note.txt"_s, "mine");
    Store s(tmp.path());
    s.load();
    EXPECT_EQ(s.values(), Store::defaults());
    QSignalSpy saved(&s, &Store::saved);
    s.set(u"volume"_s, 30);
    ASSERT_TRUE(testutil::waitFor([&] { return saved.count() == 1 && !s.saving(); }));
    EXPECT_EQ(readRaw(settingsPath() + u".bad/note.txt"_s), QByteArray("mine"));
    EXPECT_EQ(readJsonFile(settingsPath())["volume"], Json(30));
}

// While the unusable file cannot be moved aside, saves fail (silently) and the file stays as it
// was; once the way is clear the next set keeps it and saves.
TEST_F(StoreTest, UnusableFileIsNeverReplacedWithoutBeingKept)
{
    const QByteArray typo(R"({"lang": "en",)");
    writeRaw(settingsPath(), typo);
    const QString bad = settingsPath() + u".bad"_s;
    QDir().mkpath(bad + u"/full"_s); // a folder that is not empty cannot be replaced
    Store s(tmp.path());
    s.load();
    QSignalSpy saved(&s, &Store::saved);
    s.set(u"volume"_s, 20);
    // No saved signal is expected here, so the test waits for the store to become idle.
    ASSERT_TRUE(waitIdle(s));
    EXPECT_EQ(saved.count(), 0);
    // The move aside has to succeed before settings.json is replaced. As it cannot, the original
    // bytes must still be there.
    EXPECT_EQ(readRaw(settingsPath()), typo);
    EXPECT_FALSE(QFileInfo::exists(settingsPath() + u".tmp"_s));

    ASSERT_TRUE(QDir(bad).removeRecursively());
    // The failed attempt must not make the store forget that the file still has to be kept: this
    // save moves it first and then writes 21.
    s.set(u"volume"_s, 21);
    ASSERT_TRUE(testutil::waitFor([&] { return saved.count() == 1 && !s.saving(); }));
    EXPECT_EQ(readRaw(bad), typo);
    EXPECT_EQ(readJsonFile(settingsPath())["volume"], Json(21));
}

// The store ending during its first write finishes the follow-up write itself; that write must
// not move the first write's good file over the kept one.
TEST_F(StoreTest, KeptFileSurvivesTheStoreEndingMidSave)
{
    const QByteArray typo(R"({"volume": 50,)");
    writeRaw(settingsPath(), typo);
    {
        Store s(tmp.path());
        s.load();
        s.set(u"volume"_s, 40);
        // The next set() counts as a follow-up only while the first write is under way; otherwise
        // the case under test would not arise.
        ASSERT_TRUE(s.saving());
        s.set(u"volume"_s, 75);
    }
    // The first write moves the broken text aside and stores 40, the follow-up stores 75. Had the
    // follow-up moved the file as well, ".bad" would now hold the settings with 40.
    EXPECT_EQ(readRaw(settingsPath() + u".bad"_s), typo);
    EXPECT_EQ(readJsonFile(settingsPath())["volume"], Json(75));
}

TEST_F(StoreTest, TypedReadsAndLists)
{
    writeRaw(settingsPath(), R"({"mixed": [1, "a", 2.5, true, null], "favorites": ["Один"], "epg_time": 1700000000,
                                 "device_id": "d1", "blacklist": []})");
    Store s(tmp.path());
    s.load();
    // Entries that are not text are turned into text, and null becomes an empty string. None is
    // dropped, so positions in the list stay the same.
    EXPECT_EQ(s.list(u"mixed"_s), (QStringList{u"1"_s, u"a"_s, u"2.5"_s, u"true"_s, QString()}));
    EXPECT_EQ(s.list(u"favorites"_s), QStringList{q("Один")});
    EXPECT_TRUE(s.list(u"no_such_key"_s).isEmpty());
    EXPECT_TRUE(s.list(u"lang"_s).isEmpty()); // not a list

    // A fresh list: changing it leaves the store alone.
    QStringList fav = s.list(u"favorites"_s);
    fav.append(u"Два"_s);
    EXPECT_EQ(s.getList(u"favorites"_s).size(), 1u);

    // The OrNull getters tell "no value" from a default. radio_time has none, so getIntOrNull
    // gives nothing where getInt gives 0. lang_set is not in the file either but has a default of
    // false, and that is returned as a real value.
    EXPECT_EQ(s.getIntOrNull(u"epg_time"_s), std::optional<qint64>(1700000000));
    EXPECT_EQ(s.getIntOrNull(u"radio_time"_s), std::nullopt);
    EXPECT_EQ(s.getTextOrNull(u"device_id"_s), std::optional<QString>(u"d1"_s));
    EXPECT_EQ(s.getTextOrNull(u"nothing"_s), std::nullopt);
    EXPECT_EQ(s.getBoolOrNull(u"lang_set"_s), std::optional<bool>(false));
    EXPECT_EQ(s.getInt(u"radio_time"_s), 0);
    EXPECT_EQ(s.getMap(u"progress"_s), Json::object());

    // put changes memory only; the value reaches the file with the next save.
    s.put(u"last_channel"_s, "A");
    EXPECT_EQ(s.getText(u"last_channel"_s), u"A"_s);
    EXPECT_FALSE(readJsonFile(settingsPath()).contains("last_channel"));
    // save() writes all values in memory, so the one changed by put() goes along.
    testutil::await(s.save());
    EXPECT_EQ(readJsonFile(settingsPath())["last_channel"], Json("A"));
}

TEST_F(StoreTest, TenSetsDuringAWriteCostOneMoreWrite)
{
    Store s(tmp.path());
    s.load();
    QSignalSpy saved(&s, &Store::saved);
    // Starts the first write. All sets in the loop below are made while it is under way and must
    // share one follow-up.
    s.set(u"k0"_s, 0);
    ASSERT_TRUE(s.saving());
    QFuture<void> waiter;
    for (int i = 1; i <= 10; ++i) {
        s.set(u"k%1"_s.arg(i), i);
        // A save() asked for halfway joins the same follow-up and must not add a third write. Its
        // future shows that waiting callers are released too.
        if (i == 5)
            waiter = s.save();
    }
    ASSERT_TRUE(testutil::waitFor([&] { return !s.saving(); }));
    // Let anything that would still be queued show up.
    testutil::waitFor([] { return false; }, std::chrono::milliseconds(200));
    // One write for k0 and one for k1 to k10 together.
    EXPECT_EQ(saved.count(), 2);
    EXPECT_TRUE(waiter.isFinished());

    const Json file = readJsonFile(settingsPath());
    // Eleven keys have to be in the file after only two writes, so the follow-up must take the
    // values as they are when it starts, not as they were at the first request.
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(file[u"k%1"_s.arg(i).toStdString()], Json(i));
    EXPECT_FALSE(QFileInfo::exists(settingsPath() + u".tmp"_s));
}

TEST_F(StoreTest, SaveDuringAWriteFinishesOnlyWithTheFollowUpWrite)
{
    Store s(tmp.path());
    s.load();
    QSignalSpy saved(&s, &Store::saved);
    // Starts a write of the current values. "late" is put afterwards, so the second save() cannot
    // be answered by this write and needs one of its own.
    QFuture<void> first = s.save();
    s.put(u"late"_s, "yes");
    QFuture<void> second = s.save();
    // The second caller's value is only on disk after the second write.
    ASSERT_TRUE(testutil::waitFor([&] { return second.isFinished(); }));
    // The writes run one after the other: once the second future is finished, the first must be as
    // well, and two signals must have come.
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(readJsonFile(settingsPath())["late"], Json("yes"));
}

TEST_F(StoreTest, ValuesSetDuringTheLastWriteSurviveTheStoreGoing)
{
    // Declared outside the block so that they outlive the store. Both wait for the follow-up
    // write, and the store's destructor must finish them, or anyone waiting on them would hang.
    QFuture<void> first, second;
    {
        Store s(tmp.path());
        s.load();
        s.set(u"volume"_s, 40);
        ASSERT_TRUE(s.saving());
        s.set(u"volume"_s, 75); // waits for the follow-up write
        first = s.save();
        second = s.save();
    } // ends at once, without the event loop
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(readJsonFile(settingsPath())["volume"], Json(75));
    EXPECT_FALSE(QFileInfo::exists(settingsPath() + u".tmp"_s));
    // Nothing queued for the gone store runs later.
    testutil::waitFor([] { return false; }, std::chrono::milliseconds(100));
}

TEST_F(StoreTest, FailedSavesAreSilentAndTheNextSetTriesAgain)
{
    struct Case {
        const char *name;
        std::function<QString(const QString &root)> block; // makes the data dir unwritable, returns it
        std::function<void(const QString &dir)> unblock;
    };
    // Each row makes the temporary file impossible to create in another way: its folder is
    // missing, its name is taken by a folder, or the folder does not allow writing. The first also
    // shows that a store does not create its own data directory.
    const std::vector<Case> cases = {
        {"missing data directory", [](const QString &root) { return root + u"/missing"_s; },
         [](const QString &dir) { QDir().mkpath(dir); }},
        {"temporary name taken by a folder",
         [](const QString &root) {
             QDir().mkpath(root + u"/settings.json.tmp"_s);
             return root;
         },
         [](const QString &dir) { QDir(dir + u"/settings.json.tmp"_s).removeRecursively(); }},
        {"read-only data directory",
         [](const QString &root) {
             // The execute bit stays, because without it names inside the folder could not be
             // looked up; only creating files is prevented.
             QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             return root;
         },
         [](const QString &dir) {
             // Write permission is needed for the second half of the row, and also for
             // QTemporaryDir to remove the folder.
             QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString dir = c.block(root.path());
        {
            // Tries the very name a save would use. If it opens, the block has no effect for this
            // user and the row cannot show a failed save.
            QFile probe(dir + u"/settings.json.tmp"_s);
            if (probe.open(QIODevice::WriteOnly)) {
                // Root ignores permission bits; this row then proves nothing.
                probe.remove();
                c.unblock(dir);
                // Printed by hand, because GTEST_SKIP would leave the whole test and not just this
                // row.
                std::printf("[ SKIPPED  ] %s: the directory stays writable for this user\n", c.name);
                continue;
            }
        }
        Store s(dir);
        s.load();
        QSignalSpy saved(&s, &Store::saved);
        s.set(u"volume"_s, 10);
        s.set(u"volume"_s, 11); // pending save-again is dropped with the failure
        ASSERT_TRUE(waitIdle(s));
        EXPECT_EQ(saved.count(), 0);
        EXPECT_EQ(s.getInt(u"volume"_s), 11); // still in memory
        EXPECT_FALSE(QFileInfo::exists(dir + u"/settings.json"_s));

        c.unblock(dir);
        // Another key is set this time. The save writes all values, so the 11 left in memory by
        // the failed saves reaches the file with it.
        s.set(u"size"_s, 0);
        ASSERT_TRUE(testutil::waitFor([&] { return saved.count() == 1 && !s.saving(); }));
        const Json file = readJsonFile(dir + u"/settings.json"_s);
        EXPECT_EQ(file["volume"], Json(11));
        EXPECT_EQ(file["size"], Json(0));
    }
}

TEST_F(StoreTest, CacheFiles)
{
    Store s(tmp.path());
    const QString text = q("#EXTM3U\nКанал ✓\n");

    EXPECT_EQ(s.readFile(u"nothing.json"_s), std::nullopt);

    // The write is asynchronous, so the test waits for it before reading the file back.
    testutil::await(s.writeFile(u"playlist_x.m3u8"_s, text));
    EXPECT_EQ(s.readFile(u"playlist_x.m3u8"_s), std::optional<QString>(text));
    // The bytes on disk are the plain UTF-8 form, with line ends unchanged.
    EXPECT_EQ(readRaw(tmp.path() + u"/playlist_x.m3u8"_s), text.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + u"/playlist_x.m3u8.tmp"_s));

    // Replacing an existing file.
    testutil::await(s.writeFile(u"playlist_x.m3u8"_s, u"2"_s));
    EXPECT_EQ(s.readFile(u"playlist_x.m3u8"_s), std::optional<QString>(u"2"_s));

    // A folder in place of the file cannot be read.
    QDir().mkpath(tmp.path() + u"/dir.json"_s);
    EXPECT_EQ(s.readFile(u"dir.json"_s), std::nullopt);

    Store missing(tmp.path() + u"/no/such/dir"_s);
    // Unlike a settings save, a cache write reports its failure through the future. The message
    // names the temporary file because that is the one that cannot be opened.
    const auto failure = testutil::failureOf(missing.writeFile(u"epg.json"_s, u"{}"_s));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(u"epg.json.tmp"_s)) << failure->toStdString();
    EXPECT_EQ(missing.readFile(u"epg.json"_s), std::nullopt);
}

// Ready-made bytes take the same atomic path and land verbatim, whatever they hold.
TEST_F(StoreTest, CacheFileFromBytes)
{
    Store s(tmp.path());
    // The last three bytes include a zero, hence the explicit length, and 0xff, which is not valid
    // UTF-8. The result is therefore compared as raw bytes and not through readFile().
    const QByteArray bytes = q("{\"Канал\":[]}").toUtf8() + QByteArray("\x00\xff\n", 3);
    testutil::await(s.writeFile(u"epg.json"_s, bytes));
    EXPECT_EQ(readRaw(tmp.path() + u"/epg.json"_s), bytes);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + u"/epg.json.tmp"_s));

    // The text form writes exactly the UTF-8 bytes the byte form is given.
    const QString text = q("{\"Перший ✓\":[[1,2,\"t\",\"\"]]}");
    testutil::await(s.writeFile(u"a.json"_s, text));
    testutil::await(s.writeFile(u"b.json"_s, text.toUtf8()));
    EXPECT_EQ(readRaw(tmp.path() + u"/a.json"_s), readRaw(tmp.path() + u"/b.json"_s));

    // The new content is shorter than the old, so any rest of the old file would show behind the
    // "{}".
    testutil::await(s.writeFile(u"epg.json"_s, QByteArray("{}")));
    EXPECT_EQ(s.readFile(u"epg.json"_s), std::optional<QString>(u"{}"_s));

    Store missing(tmp.path() + u"/no/such/dir"_s);
    const auto failure = testutil::failureOf(missing.writeFile(u"epg.json"_s, QByteArray("{}")));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(u"epg.json.tmp"_s)) << failure->toStdString();
}

// The folder sync after each rename cannot be observed without a power cut; what can be seen is
// that it works wherever a write can happen and names the folder when it cannot.
TEST(WriteFileAtomic, SyncsTheFolderItWroteIn)
{
    QTemporaryDir tmp;
    // The current folder belongs to the whole process, so it is put back before anything else is
    // checked. EXPECT_NO_THROW lets the test go on to that step even if the write fails.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    // A bare name: the folder to sync is the current one.
    EXPECT_NO_THROW(vesko::writeFileAtomic(u"bare.json"_s, "{}"));
    QDir::setCurrent(before);
    EXPECT_EQ(readRaw(tmp.path() + u"/bare.json"_s), QByteArray("{}"));

    EXPECT_NO_THROW(vesko::syncFolder(tmp.path()));
    struct Case {
        const char *name;
        QString folder;
    };
    writeRaw(tmp.path() + u"/file"_s, "x");
    const std::vector<Case> cases = {
        {"missing folder", tmp.path() + u"/missing"_s},
        {"a file, not a folder", tmp.path() + u"/file"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written out as try and catch because the message is checked as well: it has to contain
        // the folder's path.
        try {
            vesko::syncFolder(c.folder);
            // Reached only if syncFolder returned, which counts as a failure for both rows.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.folder)) << e.what();
        }
    }
}

TEST(PlatformDataDir, IsCreatedPerUser)
{
    // The test harness switches the standard locations to their test-mode folders.
    const QString dir = vesko::platformDataDir();
    EXPECT_FALSE(dir.isEmpty());
    // Paths are built by appending "/" and a file name, so a slash at the end would be doubled.
    EXPECT_FALSE(dir.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_TRUE(QFileInfo(dir).isAbsolute());
}

// A writer killed with SIGKILL at random moments must always leave a complete settings file.
TEST(StoreCrash, KillDuringSavesLeavesAWholeFile)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "needs SIGKILL";
#else
    QTemporaryDir dir;
    const QString path = dir.path() + u"/settings.json"_s;
    // The generator is shared and not seeded here, so the moments of the kills differ from run to
    // run.
    auto *rng = QRandomGenerator::global();
    int killedWithTmp = 0;
    qint64 lastN = 0;
    const int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        // The macro comes from the build and holds the path of the writer program, which gets the
        // folder as its only argument. All rounds use the same folder, so a writer also has to
        // cope with what the killed one before it left.
        child.start(QString::fromUtf8(STORE_CRASH_WRITER), {dir.path()});
        ASSERT_TRUE(child.waitForStarted(5000));
        // The first output shows that the writer is running. Killing it earlier would end the
        // round before any save could be hit.
        ASSERT_TRUE(child.waitForReadyRead(5000)) << "writer did not start";
        // Between 5 and 119 milliseconds; the upper bound itself is not included.
        QThread::msleep(rng->bounded(5, 120));
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(5000));
        // Makes sure the kill ended the writer. One that had stopped by itself would not have been
        // interrupted in its work.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        if (QFileInfo::exists(path + u".tmp"_s))
            ++killedWithTmp;
        if (!QFileInfo::exists(path))
            continue; // killed before the first write finished
        const Json file = readJsonFile(path);
        // A file cut short does not parse and is no object. The start of its bytes is printed to
        // show what was left.
        ASSERT_TRUE(file.is_object()) << "round " << round << ": " << readRaw(path).left(80).toStdString();
        // The payload must have its full 262144 characters, so a file that parses but lost part of
        // its text is caught too.
        ASSERT_EQ(file["payload"].get_ref<const std::string &>().size(), std::size_t(256 * 1024));
        const qint64 n = file["n"].get<qint64>();
        // A smaller number than in the round before would mean that a finished save was lost. An
        // equal one is fine: the writer may be killed before it completes a new save.
        EXPECT_GE(n, lastN) << "round " << round;
        lastN = n;
    }
    // Without this the test could pass with every round ending at the continue above, having
    // checked no file.
    EXPECT_GT(lastN, 0) << "the writer never completed a save";
    ::testing::Test::RecordProperty("killed_mid_write", killedWithTmp);
    // For information only. How many kills hit a write depends on timing, so the number is
    // reported and not tested.
    std::printf("%d of %d kills left a temporary file behind (killed mid-write)\n", killedWithTmp, rounds);
#endif
}

} // namespace
