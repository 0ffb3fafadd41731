/*
 * Tests the scans of local music and video folders, the naming of songs from tags or paths, the
 * song cache and the search for cover pictures. Helpers write real files into a temporary folder:
 * id3 and frame put tag bytes together by hand, Tree gives files an exact size and modification
 * time, and rawFile makes names that Qt cannot express. The tests then scan and mostly compare
 * whole lists, so the order of the results is checked along with their content. LogCapture
 * replaces Qt's global message handler for a while, so that a test can read what a scan logged.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/local_media.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using namespace vesko::local_media;

namespace {

// Builds one ID3v2.3 text frame: a four-letter id, the size, two flag bytes and the payload. The
// size counts the encoding byte as well, so "One" gives 4, written as 00 00 00 04. Encoding 3
// stands for UTF-8, the default 0 for Latin-1.
QByteArray frame(const char *id, const QByteArray &text, char encoding = 0)
{
    const QByteArray payload = QByteArray(1, encoding) + text;
    QByteArray f(id, 4);
    // Highest byte first, with all eight bits of each byte in use. The size in the tag header
    // below is packed differently.
    for (int shift : {24, 16, 8, 0})
        f += char((payload.size() >> shift) & 0xFF);
    return f + QByteArray(2, '\0') + payload;
}

QByteArray id3(const QByteArray &frames)
{
    // The length is given because the literal contains zero bytes, at which it would otherwise
    // end.
    QByteArray h("ID3\x03\0\0", 6);
    // The header size uses seven bits per byte and leaves out the ten bytes of the header itself.
    // 200 bytes of frames become 00 00 01 48, since 200 = 1 * 128 + 72.
    for (int shift : {21, 14, 7, 0})
        h += char((frames.size() >> shift) & 0x7F);
    return h + frames;
}

// A temporary folder with files for one test. Names are given relative to its root, and the folder
// is deleted together with the object, so a Tree has to outlive the use of its paths.
class Tree
{
public:
    QString root() const { return m_dir.path(); }
    QString at(const QString &rel) const { return m_dir.filePath(rel); }

    // A file of exactly `size` bytes that begins with `head`.
    QString file(const QString &rel, qint64 size, const QByteArray &head = {}, qint64 mtime = 0)
    {
        const QString path = at(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // EXPECT and not ASSERT, because gtest's ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(head);
        // Growing a file fills it up with zero bytes, so a test gets a video of 2 MB without
        // writing one. A head longer than the size would be cut.
        f.resize(size);
        // Comes last because writing and resizing change the time as well. Zero means that the
        // test does not care and the file keeps the current time.
        if (mtime)
            f.setFileTime(QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC), QFileDevice::FileModificationTime);
        return path;
    }
    // The target does not have to exist, which the walk test uses for a dead link.
    void link(const QString &target, const QString &rel) { EXPECT_TRUE(QFile::link(target, at(rel))); }

private:
    QTemporaryDir m_dir;
};

// Runs a walk to its end. next() gives one path at a time and an empty optional when there are no
// more.
QStringList drain(Walk w)
{
    QStringList out;
    while (auto p = w.next())
        out << *p;
    return out;
}

QStringList pathsOf(const QList<Song> &songs)
{
    QStringList out;
    for (const Song &s : songs)
        out << s.path;
    return out;
}

// A file named by raw bytes: QFile cannot make a name that is not UTF-8.
void rawFile(const QByteArray &path, qint64 size, const QByteArray &head = {})
{
    // Goes past Qt to the system call, which takes the bytes of the name as they are.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // ASSERT leaves only this helper and not the test that called it; the test is marked as failed
    // but goes on.
    ASSERT_GE(fd, 0) << path.toStdString();
    EXPECT_EQ(::write(fd, head.constData(), size_t(head.size())), head.size());
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The messages of one logging category while it lives.
class LogCapture
{
public:
    // Qt takes a plain function as its handler, without room for an object, so category and lines
    // are static. That allows one capture at a time.
    explicit LogCapture(const char *category)
    {
        // Category and lines are set before the handler goes in, because a message may arrive as
        // soon as it is installed. The lines also have to be cleared, since they outlast the
        // previous capture.
        s_category = category;
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts back the handler that was there before, which is why captures are kept in a block of
    // their own.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // The category pointer can be null, and it is the text that counts, not the address.
        // Messages of other categories are dropped while the capture lives.
        if (context.category && qstrcmp(context.category, s_category) == 0)
            s_lines << message;
    }
    static inline const char *s_category = nullptr;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace

TEST(LocalMedia, SongJson)
{
    const Song s{u"/m/a.mp3"_s, u"T"_s, u"A"_s, u"Al"_s, u"/m"_s, 1700000000};
    // Compared as text because the order of the keys matters too: they come out as written here
    // and not sorted by name, and the cache file has the same form.
    EXPECT_EQ(s.toJson().dump(), R"({"p":"/m/a.mp3","t":"T","a":"A","al":"Al","f":"/m","m":1700000000})");
    EXPECT_EQ(Song::fromJson(s.toJson()), s);
    EXPECT_EQ(s.line(), u"A — T"_s);
    // Without an artist the dash goes as well, leaving the bare title.
    EXPECT_EQ((Song{u"p"_s, u"T"_s, {}, {}, {}, 0}.line()), u"T"_s);

    Json bad = s.toJson();
    bad["m"] = "1700000000";
    // A number written as text is refused, not converted. parseMusicCache relies on such
    // strictness to tell songs from other entries.
    EXPECT_THROW(Song::fromJson(bad), std::invalid_argument);
    // Starts again from the good song, so that the missing key is the only thing wrong this time.
    bad = s.toJson();
    bad.erase("al");
    EXPECT_THROW(Song::fromJson(bad), std::invalid_argument);
}

TEST(LocalMedia, FromName)
{
    struct C {
        QString path, root, title, artist, album;
    };
    // The folders between the root and the file give the names: the last is the album, the one
    // above it the artist. So "/r/Artist/Album/01 - Song.mp3" loses "01 - " and gets both, a
    // single folder gives just an album, and of "a/b/c" the outer "a" is ignored. Within the name,
    // a hyphen or a longer dash between spaces parts artist and title.
    const std::vector<C> cases{
        {u"/r/Artist/Album/01 - Song.mp3"_s, u"/r"_s, u"Song"_s, u"Artist"_s, u"Album"_s},
        {u"/r/Band - Hit.mp3"_s, u"/r"_s, u"Hit"_s, u"Band"_s, {}},
        {u"/r/07. Artist – Title.mp3"_s, u"/r"_s, u"Title"_s, u"Artist"_s, {}},
        {u"/r/07_Title.mp3"_s, u"/r"_s, u"Title"_s, {}, {}},
        // Underscores are not white space for the split, which runs before cleaning.
        {u"/r/Artist_-_Title.mp3"_s, u"/r"_s, u"Artist - Title"_s, {}, {}},
        // The name's own artist wins over the folder's.
        {u"/r/Folk/Best/Singer — Song.flac"_s, u"/r"_s, u"Song"_s, u"Singer"_s, u"Best"_s},
        {u"/r/Only_Album/track.ogg"_s, u"/r"_s, u"track"_s, {}, u"Only Album"_s},
        {u"/r/a/b/c/deep.mp3"_s, u"/r"_s, u"deep"_s, u"b"_s, u"c"_s},
        // More than three digits are not a track number.
        {u"/r/1999 - Party.mp3"_s, u"/r"_s, u"Party"_s, u"1999"_s, {}},
        {u"/r/noext"_s, u"/r"_s, u"noext"_s, {}, {}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Names n = fromName(c.path, c.root);
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.artist, c.artist);
        EXPECT_EQ(n.album, c.album);
    }
}

TEST(LocalMedia, SmallHelpers)
{
    // Hours appear from 3600 seconds on, and only then are the minutes padded: 754 is "12:34",
    // while 3725 = 3600 + 2 * 60 + 5 is "1:02:05".
    const std::vector<std::pair<qint64, QString>> durations{
        {0, u"0:00"_s},       {59, u"0:59"_s},      {754, u"12:34"_s},     {3599, u"59:59"_s},
        {3600, u"1:00:00"_s}, {3725, u"1:02:05"_s}, {36000, u"10:00:00"_s}};
    for (const auto &[secs, text] : durations)
        EXPECT_EQ(fmtDur(secs), text) << secs;

    // The result is in lower case and includes the dot, and only the last dot counts. A name that
    // begins with its only dot is extension as a whole.
    const std::vector<std::pair<QString, QString>> exts{
        {u"/m/a.MP3"_s, u".mp3"_s}, {u"/m/noext"_s, {}}, {u"x.tar.GZ"_s, u".gz"_s}, {u".hidden"_s, u".hidden"_s}};
    for (const auto &[path, ext] : exts)
        EXPECT_EQ(extOf(path), ext) << path.toStdString();

    EXPECT_EQ(lastPiece(u"/a/b/c.mp3"_s), u"c.mp3"_s);
    EXPECT_EQ(parentOf(u"/a/b/c.mp3"_s), u"/a/b"_s);
    EXPECT_EQ(lastPiece(u"plain"_s), u"plain"_s);
    // Without a slash there is no parent, and the result is empty rather than "." or "/".
    EXPECT_EQ(parentOf(u"plain"_s), QString());
}

// Order by code units, hidden entries and "Android" left out, a link cycle walked once, and
// things that are neither folders nor files ignored.
TEST(LocalMedia, WalkOrderAndSkips)
{
    Tree t;
    t.file(u"b.mp3"_s, 10);
    t.file(u"a.MP3"_s, 10);
    t.file(u"B/x.mp3"_s, 10);
    t.file(u"a/y.flac"_s, 10);
    t.file(u"a/Android/e.mp3"_s, 10);
    t.file(u"Android/d.mp3"_s, 10);
    t.file(u".git/c.mp3"_s, 10);
    t.file(u".hidden.mp3"_s, 10);
    t.file(u"notes.txt"_s, 10);
    t.file(u"a/b/c/deep.wav"_s, 10);
    // Both links lead back to a folder above them. A walk that followed them without remembering
    // where it has been would list the same files again and again.
    t.link(t.root(), u"loop"_s);
    t.link(t.at(u"a"_s), u"a/b/c/up"_s);
    t.link(t.at(u"missing.mp3"_s), u"ghost.mp3"_s);

    const QString r = t.root();
    // Folders and files are sorted together, not folders first: "B", "a", "a.MP3", "b.mp3", as
    // capitals come before small letters. A folder is walked through at its place in that order.
    // The extension matches in any case, so "a.MP3" is included.
    EXPECT_EQ(drain(walk(r, musicExtensions())), (QStringList{r + u"/B/x.mp3"_s, r + u"/a/b/c/deep.wav"_s,
                                                              r + u"/a/y.flac"_s, r + u"/a.MP3"_s, r + u"/b.mp3"_s}));
    // A start that is missing, or is a file and not a folder, gives an empty walk instead of an
    // error.
    EXPECT_TRUE(drain(walk(t.at(u"nowhere"_s), musicExtensions())).isEmpty());
    EXPECT_TRUE(drain(walk(t.at(u"b.mp3"_s), musicExtensions())).isEmpty());
}

TEST(LocalMedia, WalkSurvivesEntriesVanishing)
{
    Tree t;
    t.file(u"1.mp3"_s, 10);
    t.file(u"2/in.mp3"_s, 10);
    t.file(u"3.mp3"_s, 10);
    // Uses the walk directly and not through drain, because the files have to disappear between
    // two steps.
    Walk w(t.root(), musicExtensions());
    // After this step the root has been listed, but folder "2", next in order, has not been
    // entered.
    EXPECT_EQ(w.next(), t.at(u"1.mp3"_s));
    QDir(t.at(u"2"_s)).removeRecursively();
    QFile::remove(t.at(u"3.mp3"_s));
    // The vanished folder is not entered; the vanished file was listed as a file and still comes
    // out (the scans skip it when its size cannot be read).
    EXPECT_EQ(w.next(), t.at(u"3.mp3"_s));
    EXPECT_EQ(w.next(), std::nullopt);
    MusicCache cache;
    EXPECT_TRUE(scanMusic({t.root()}, cache).isEmpty()); // 1.mp3 is below the size floor
}

TEST(LocalMedia, UnreadableFolderContributesNothing)
{
    // Root can read a folder whatever its permissions say, so the test would fail there without
    // anything being wrong.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: folder permissions do not apply";
    Tree t;
    t.file(u"locked/in.mp3"_s, 30000);
    t.file(u"open.mp3"_s, 30000);
    QFile::setPermissions(t.at(u"locked"_s), QFileDevice::Permissions());
    MusicCache cache;
    EXPECT_EQ(pathsOf(scanMusic({t.root()}, cache)), QStringList{t.at(u"open.mp3"_s)});
    // The permissions are given back so that the temporary folder can be removed along with its
    // content.
    QFile::setPermissions(t.at(u"locked"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(LocalMedia, ScanMusic)
{
    Tree t;
    const QString r = t.root();
    // Exactly 20000 bytes, the smallest size that counts as music; "small.mp3" below is one byte
    // short.
    t.file(u"Artist/Album/01 - Song.mp3"_s, 20000, {}, 1000);
    t.file(u"Artist/Album/02 - Other.mp3"_s, 30000, id3(frame("TIT2", "Real Title") + frame("TPE1", "Real Artist")),
           1000);
    // Windows-1251 decoded as Latin-1 by some tool: the names from the file are used instead.
    t.file(u"Artist/Album/03 - Named.mp3"_s, 30000, id3(frame("TIT2", u"Ïðè"_s.toUtf8(), 3) + frame("TALB", "Album")),
           1000);
    // The header claims a tag of 268,435,455 bytes, the largest value that four times seven bits
    // can hold, in a file of 30000. Its one frame breaks off within the size. The scan must
    // survive this and use the file name.
    t.file(u"Artist/Album/04 - Broken.mp3"_s, 30000,
           QByteArray("ID3\x04\0\0\x7f\x7f\x7f\x7f"
                      "TIT2\xff\xff",
                      16),
           1000);
    t.file(u"Artist/small.mp3"_s, 19999, {}, 1000);
    t.file(u"x.ogg"_s, 20000, {}, 1000);
    t.file(u"Android/hidden.mp3"_s, 20000);
    t.file(u".git/hidden.mp3"_s, 20000);
    // An ID3 tag in a file that is not MP3 is not read.
    t.file(u"Band - Tune.flac"_s, 20000, id3(frame("TIT2", "Never")), 1000);

    MusicCache cache;
    // Overlapping scan folders: every file once, from the first folder that reached it.
    const QList<Song> songs = scanMusic({t.at(u"Artist/Album"_s), r, t.at(u"nowhere"_s)}, cache);
    const QString album = t.at(u"Artist/Album"_s);
    // These four songs were reached from the album folder itself, so no folder is left below the
    // root to supply an artist or album. "Named" also lacks the album its tag had: one garbled
    // field makes the scan drop the whole tag.
    const QList<Song> want{
        {album + u"/01 - Song.mp3"_s, u"Song"_s, {}, {}, album, 1000},
        {album + u"/02 - Other.mp3"_s, u"Real Title"_s, u"Real Artist"_s, {}, album, 1000},
        {album + u"/03 - Named.mp3"_s, u"Named"_s, {}, {}, album, 1000},
        {album + u"/04 - Broken.mp3"_s, u"Broken"_s, {}, {}, album, 1000},
        {r + u"/Band - Tune.flac"_s, u"Tune"_s, u"Band"_s, {}, r, 1000},
        {r + u"/x.ogg"_s, u"x"_s, {}, {}, r, 1000},
    };
    EXPECT_EQ(songs, want);
    ASSERT_EQ(cache.size(), want.size());
    // The key is path, modification time and size, joined by "|". A change in any of the three
    // makes it a different entry.
    EXPECT_EQ(cache.value(album + u"/02 - Other.mp3|1000|30000"_s), want[1]);

    // Scanned from the root instead, the folders give artist and album.
    MusicCache fresh;
    const QList<Song> fromRoot = scanMusic({r}, fresh);
    ASSERT_EQ(fromRoot.size(), 6);
    EXPECT_EQ(fromRoot[0], (Song{album + u"/01 - Song.mp3"_s, u"Song"_s, u"Artist"_s, u"Album"_s, album, 1000}));
    // Tag and folders are mixed field by field: the tag has an artist but no album, so the artist
    // comes from the tag and the album from the folder.
    EXPECT_EQ(fromRoot[1].album, u"Album"_s);
    EXPECT_EQ(fromRoot[1].artist, u"Real Artist"_s);

    // A cache hit is taken as it stands: the file is not read again.
    const QString key = cacheKey(album + u"/02 - Other.mp3"_s, 1000, 30000);
    Song doctored = cache.value(key);
    // This title is not in the file, so seeing it in the result proves that the tag was not read
    // again.
    doctored.title = u"From the cache"_s;
    cache.insert(key, doctored);
    EXPECT_EQ(scanMusic({r}, cache)[1].title, u"From the cache"_s);

    // A changed file gets a new key and is read again; the old entry stays.
    t.file(u"Artist/Album/02 - Other.mp3"_s, 30001, id3(frame("TIT2", "Retagged")), 2000);
    const qsizetype before = cache.size();
    const QList<Song> again = scanMusic({r}, cache);
    EXPECT_EQ(again[1].title, u"Retagged"_s);
    EXPECT_EQ(again[1].modified, 2000);
    // Both the time and the size changed, so the song gets a second entry. Scanning does not
    // remove the one for the old state.
    EXPECT_EQ(cache.size(), before + 1);
    EXPECT_TRUE(cache.contains(key));
}

TEST(LocalMedia, MusicCacheFile)
{
    MusicCache cache;
    cache.insert(u"/m/b.mp3|2|30000"_s, Song{u"/m/b.mp3"_s, u"Б"_s, u"\"q\""_s, {}, u"/m"_s, 2});
    cache.insert(u"/m/a.mp3|1|20000"_s, Song{u"/m/a.mp3"_s, u"A"_s, {}, u"Al"_s, u"/m"_s, 1});
    const QString text = musicCacheText(cache);
    // The entries are sorted by key although "b" was inserted first, so the same cache gives the
    // same text. Letters outside ASCII are written as they are, while quotes are escaped.
    EXPECT_EQ(text, uR"({"/m/a.mp3|1|20000":{"p":"/m/a.mp3","t":"A","a":"","al":"Al","f":"/m","m":1},)"
                    uR"("/m/b.mp3|2|30000":{"p":"/m/b.mp3","t":"Б","a":"\"q\"","al":"","f":"/m","m":2}})"_s);
    EXPECT_EQ(parseMusicCache(text), cache);

    // No file, an empty one, broken JSON and JSON that is not an object all count as an empty
    // cache. The worst that a damaged cache can cause is a full scan.
    const std::vector<std::optional<QString>> empty{std::nullopt, u""_s,        u"not json"_s,
                                                    u"[1,2]"_s,   u"{\"a\":"_s, u"\"text\""_s};
    for (const auto &t : empty)
        EXPECT_TRUE(parseMusicCache(t).isEmpty()) << t.value_or(u"<absent>"_s).toStdString();

    // Entries that are not songs are dropped; the good ones stay.
    const MusicCache mixed =
        parseMusicCache(uR"({"k1":{"p":"/a","t":"A","a":"","al":"","f":"/","m":5},)"
                        uR"("k2":{"p":"/b","t":"B","a":"","al":"","f":"/","m":"5"},"k3":[],"k4":7})"_s);
    // In "k2" the time is text and not a number, the case that Song::fromJson refuses. One bad
    // entry must not cost the others.
    EXPECT_EQ(mixed.keys(), QStringList{u"k1"_s});
}

TEST(LocalMedia, ScanVideos)
{
    Tree t;
    // Exactly at the lower limit for videos; "small.avi" is one byte short and stays out although
    // it is the newest.
    t.file(u"Old.Movie_2001.mkv"_s, 1'000'000, {}, 1000);
    t.file(u"new.mp4"_s, 1'000'000, {}, 2000);
    t.file(u"small.avi"_s, 999'999, {}, 3000);
    t.file(u"sub/Tie   Film.WEBM"_s, 2'000'000, {}, 1000);
    t.file(u"sub/song.mp3"_s, 2'000'000, {}, 4000);
    t.file(u".cache/hidden.mkv"_s, 2'000'000, {}, 5000);
    const QString r = t.root();
    // Newest first, unlike the music scan, and files with the same time still have a fixed order.
    // In the titles, dots and underscores become spaces and a run of spaces shrinks to one, while
    // the path keeps the name as it is.
    const QList<LocalVideo> want{
        {r + u"/new.mp4"_s, u"new"_s, r, 2000},
        {r + u"/Old.Movie_2001.mkv"_s, u"Old Movie 2001"_s, r, 1000},
        {r + u"/sub/Tie   Film.WEBM"_s, u"Tie Film"_s, r + u"/sub"_s, 1000},
    };
    // "sub" is scanned twice, once as part of the root, but its film is listed once.
    EXPECT_EQ(scanVideos({r, t.at(u"sub"_s)}), want);
    EXPECT_EQ(testutil::await(scanVideosBg({r})), want);
}

TEST(LocalMedia, ScanMusicInBackground)
{
    Tree t;
    t.file(u"A/one.mp3"_s, 25000, id3(frame("TIT2", "One")), 1000);
    t.file(u"A/two.mp3"_s, 25000, {}, 1000);
    MusicCache cache;
    const QList<Song> direct = scanMusic({t.root()}, cache);
    // The background scan takes a cache and hands back the updated one with the songs, where the
    // direct scan changes the caller's cache in place. The caller has to store the returned one to
    // keep the new entries.
    const auto [songs, updated] = testutil::await(scanMusicBg({t.root()}, MusicCache{}));
    EXPECT_EQ(songs, direct);
    EXPECT_EQ(updated, cache);
    EXPECT_EQ(songs[0].title, u"One"_s);
}

TEST(LocalMedia, CoverFor)
{
    const QByteArray jpeg("\xFF\xD8picture", 9);
    const QByteArray apicFrame = [&] {
        // An attached picture starts with its encoding byte, then the type "image/jpeg" with a
        // closing zero, the kind of picture (3 is the front cover) and an empty description, which
        // is just its closing zero. That makes 14 bytes before the image; the length is given
        // because of the zeros.
        const QByteArray payload = QByteArray("\0image/jpeg\0\x03\0", 14) + jpeg;
        QByteArray f("APIC");
        for (int shift : {24, 16, 8, 0})
            f += char((payload.size() >> shift) & 0xFF);
        return f + QByteArray(2, '\0') + payload;
    }();
    struct C {
        const char *what;
        QStringList files;
        QString song;
        QByteArray head;
        std::optional<QString> wantFile;
        std::optional<QByteArray> wantBytes;
    };
    // The first cases remove the winner of the one before, so each shows the next choice: all
    // spellings and extensions of "cover" come before "folder", and that before "front". A picture
    // file wins over one in the tag, and the tag is looked at for MP3 only. A picture with some
    // other name, like "other.jpg", is not taken.
    const std::vector<C> cases{
        {"lower case first",
         {u"cover.jpg"_s, u"Cover.jpg"_s, u"cover.jpeg"_s, u"folder.jpg"_s},
         u"s.mp3"_s,
         {},
         u"cover.jpg"_s,
         {}},
        {"then the capital", {u"Cover.jpg"_s, u"cover.jpeg"_s, u"folder.jpg"_s}, u"s.mp3"_s, {}, u"Cover.jpg"_s, {}},
        {"then the next extension", {u"cover.jpeg"_s, u"folder.jpg"_s}, u"s.mp3"_s, {}, u"cover.jpeg"_s, {}},
        {"any cover before folder", {u"folder.jpg"_s, u"cover.webp"_s}, u"s.mp3"_s, {}, u"cover.webp"_s, {}},
        {"folder before front", {u"front.jpg"_s, u"Folder.png"_s}, u"s.mp3"_s, {}, u"Folder.png"_s, {}},
        {"Cyrillic name", {u"Обложка.png"_s}, u"s.flac"_s, {}, u"Обложка.png"_s, {}},
        {"a file beats the tag", {u"albumart.jpg"_s}, u"s.mp3"_s, id3(apicFrame), u"albumart.jpg"_s, {}},
        {"embedded picture", {u"other.jpg"_s}, u"s.mp3"_s, id3(frame("TIT2", "x") + apicFrame), {}, jpeg},
        {"no tag reading for other formats", {}, u"s.flac"_s, id3(apicFrame), {}, {}},
        {"no picture at all", {}, u"s.mp3"_s, id3(frame("TIT2", "x")), {}, {}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        for (const QString &f : c.files)
            t.file(f, 10);
        // The song is put together by hand, without a scan, so the cover search has just its path
        // and folder to go by.
        const Song song{t.file(c.song, 30000, c.head), u"s"_s, {}, {}, t.root(), 0};
        const auto cover = coverFor(song);
        // With nothing found the optional itself is empty, not a cover with empty fields.
        if (!c.wantFile && !c.wantBytes) {
            EXPECT_FALSE(cover);
            continue;
        }
        ASSERT_TRUE(cover);
        // A cover holds either a file or bytes. Comparing both shows that the other one stayed
        // empty.
        EXPECT_EQ(cover->file, c.wantFile ? t.at(*c.wantFile) : QString());
        EXPECT_EQ(cover->bytes, c.wantBytes.value_or(QByteArray()));
    }
}

// Qt leaves names that are not UTF-8 out of its listings and cannot encode any QString back to
// such bytes, so these files cannot be listed or opened; the scans count them in the log instead.
TEST(LocalMedia, FilesQtCannotNameAreCountedInTheLog)
{
    struct C {
        const char *kind;
        QByteArray ext;
        qint64 size;
        QByteArray head;
        // Wraps each scan so that it returns plain paths, which lets music and video go through
        // the same checks.
        std::function<QStringList(const QStringList &)> scan;
    };
    const QByteArray tag = id3(frame("TIT2", "Raw Title")) + QByteArray("\xFF\xFB\x90\x00", 4);
    // The files get exactly the smallest size of their kind, so none of them is left out for being
    // too small unless the test wants it.
    const std::vector<C> cases{
        {"music", ".mp3", kMinMusicBytes, tag,
         [](const QStringList &folders) {
             MusicCache cache;
             return pathsOf(scanMusic(folders, cache));
         }},
        {"video", ".mkv", kMinVideoBytes, QByteArray("\x1A\x45\xDF\xA3", 4),
         [](const QStringList &folders) {
             QStringList out;
             for (const LocalVideo &v : scanVideos(folders))
                 out << v.path;
             return out;
         }},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.kind);
        Tree t;
        // The root as raw bytes, since the bad names have to be joined to it as bytes and not as a
        // QString.
        const QByteArray r = QFile::encodeName(t.root());
        const QString good = t.file(u"ok"_s + QString::fromLatin1(c.ext), c.size, c.head);
        t.file(u"clean/also"_s + QString::fromLatin1(c.ext), c.size, c.head);
        const QByteArray badFolder = r + "/\xCA\xE8\xBF\xE2"; // "Київ" in Windows-1251
        ASSERT_EQ(::mkdir(badFolder.constData(), 0755), 0);
        ASSERT_EQ(::mkdir((r + "/Android").constData(), 0755), 0);
        // Counted: a bad name, and a good name inside a folder with a bad one.
        rawFile(r + "/a\xFFz" + c.ext, c.size, c.head);
        rawFile(badFolder + "/song" + c.ext, c.size, c.head);
        // Not counted: too small, hidden, another kind of file, below "Android".
        rawFile(r + "/small\xFF" + c.ext, 100, c.head);
        rawFile(r + "/.hidden\xFF" + c.ext, c.size, c.head);
        rawFile(badFolder + "/.hidden" + c.ext, c.size, c.head);
        rawFile(r + "/notes\xFF.txt", c.size);
        rawFile(r + "/Android/x\xFF" + c.ext, c.size, c.head);
        // What the walk is up against: the nearest QString Qt makes of such a name opens nothing.
        EXPECT_FALSE(QFile::exists(QFile::decodeName(r + "/a\xFFz" + c.ext)));

        {
            // The block ends the capture before the next scan, so the messages of the two do not
            // mix.
            LogCapture log("vesko.local");
            // Overlapping folders count each file once.
            EXPECT_EQ(c.scan({t.root(), t.root()}),
                      (QStringList{t.at(u"clean/also"_s + QString::fromLatin1(c.ext)), good}));
            // One line for the whole scan, however many files were left out.
            ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
            const QString line = log.lines().front();
            EXPECT_TRUE(line.startsWith(u"2 "_s + QString::fromLatin1(c.kind) + u" files left out"_s))
                << line.toStdString();
            // The line ends with one of the two files as an example, its bad byte written out as
            // in readableNative.
            EXPECT_TRUE(line.endsWith(t.root() + u"/a\\xFFz"_s + QString::fromLatin1(c.ext))) << line.toStdString();
        }
        {
            LogCapture log("vesko.local");
            EXPECT_EQ(c.scan({t.at(u"clean"_s)}).size(), 1);
            // Where each name can be read, the scan stays silent and does not report a count of
            // zero.
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
        }
    }
}

TEST(LocalMedia, ReadableNative)
{
    // Bytes that form valid UTF-8 become text; each of the others is written as \x and two hex
    // digits. In "/m/a\xFFz.mp3" just FF is replaced and its neighbours stay. An invalid sequence
    // is escaped byte by byte, and a valid one of four bytes, like the note at the end, becomes a
    // single character.
    const std::vector<std::pair<QByteArray, QString>> cases{
        {"/m/a\xFFz.mp3", u"/m/a\\xFFz.mp3"_s},
        {"/m/\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2", u"/m/Київ"_s},
        {"/m/\xCA\xE8\xBF\xE2", u"/m/\\xCA\\xE8\\xBF\\xE2"_s},
        {"end\xD0", u"end\\xD0"_s},             // a sequence cut short
        {"\xC0\xAF", u"\\xC0\\xAF"_s},          // an overlong "/"
        {"\xED\xA0\x80", u"\\xED\\xA0\\x80"_s}, // a surrogate
        {"\xF0\x9F\x8E\xB5.mp3", u"\U0001F3B5.mp3"_s},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(readableNative(bytes), text) << bytes.toHex().toStdString();
}
