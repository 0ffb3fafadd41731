/*
 * Builds ID3v2 tags byte by byte and checks the title, artist, album and picture that the reader
 * takes from them. The helpers nest: a text payload goes into a frame, frames go into a tag, and
 * the tag is read both from memory and from a temporary file. Other tests call the picture parser,
 * the text decoding and the white-space clean-up directly, and the last one reads shared sample
 * files when they are present. Throughout, an empty optional means that no tag was found, while a
 * value with empty texts means a tag without usable text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/ecma_regex.h"
#include "core/local_media.h"
#include "support/qt_print.h"
#include "support/wait_for.h"

namespace ecma = vesko::ecma;

using namespace Qt::StringLiterals;
using namespace vesko;
using namespace vesko::local_media;

namespace {

// Plain big-endian order, highest byte first: 5000 becomes 00 00 13 88.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// Seven bits go into each byte and the top bit stays clear: 5000 is 39 * 128 + 8 and becomes 00 00
// 27 08. Four bytes hold 28 bits; anything higher is dropped.
QByteArray syncsafe(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char((v >> 21) & 0x7F);
    b[1] = char((v >> 14) & 0x7F);
    b[2] = char((v >> 7) & 0x7F);
    b[3] = char(v & 0x7F);
    return b;
}

// One frame in the layout of `version` (4: syncsafe size, else plain 32-bit).
QByteArray frame(const char *id, const QByteArray &payload, int version = 3)
{
    // Exactly four characters of id are copied, so it must have at least that many. The size
    // counts the payload alone, not the ten bytes of frame header, whose last two are the flags,
    // left at zero here.
    return QByteArray(id, 4) + (version == 4 ? syncsafe(payload.size()) : be32(payload.size())) + QByteArray(2, '\0')
           + payload;
}

// Puts the ten-byte tag header in front of the body: signature, version, a zero revision, flags
// and size. Unlike the frame sizes, this size is syncsafe in every version, and it leaves out the
// header itself. Flag 0x40 announces an extended header, which the caller has to place at the
// start of body.
QByteArray tag(int version, const QByteArray &body, int flags = 0)
{
    QByteArray h("ID3");
    h += char(version);
    h += char(0);
    h += char(flags);
    return h + syncsafe(body.size()) + body;
}

QByteArray enc0(const QByteArray &bytes)
{
    // Built by count, because a "\0" literal would convert to an empty array.
    return QByteArray(1, '\0') + bytes;
}

// Writes the bare code units without a byte order mark; a caller that wants one puts it in front.
QByteArray utf16(const QString &s, bool little)
{
    QByteArray out;
    for (QChar c : s) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        // The explicit length of 1 is needed because lo and hi are single characters with no
        // terminator after them.
        out += little ? QByteArray{&lo, 1} + QByteArray{&hi, 1} : QByteArray{&hi, 1} + QByteArray{&lo, 1};
    }
    return out;
}

// Takes int so that values above 127, such as 0xCF, can be listed without a narrowing error.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int c : list)
        b += char(c);
    return b;
}

// A default Expect{} stands for a tag whose three texts are empty. QString compares null and empty
// as equal, so either result passes.
struct Expect {
    QString title, artist, album;
};

struct Case {
    const char *what;
    QByteArray file;
    std::optional<Expect> want; // nothing: no tag at all
};

// "Привет" and "Мир" in Windows-1251.
const QByteArray kPrivet = bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2});
const QByteArray kMir = bytes({0xCC, 0xE8, 0xF0});

std::vector<Case> cases()
{
    // The same six bytes taken one to one as U+00CF, U+00F0 and so on: valid text, but accented
    // Latin letters where Cyrillic was meant.
    const QString latinMojibake = QString::fromLatin1(kPrivet); // "Ïðèâåò"
    std::vector<Case> c;
    c.push_back({"Windows-1251 bytes under encoding 0",
                 tag(3, frame("TIT2", enc0(kPrivet)) + frame("TPE1", enc0(kMir))), Expect{u"Привет"_s, u"Мир"_s, {}}});
    c.push_back(
        {"plain ASCII under encoding 0 stays ASCII", tag(3, frame("TIT2", enc0("Hello"))), Expect{u"Hello"_s, {}, {}}});
    c.push_back({"Latin-1 below 192 stays Latin-1", tag(3, frame("TIT2", enc0(bytes({'C', 'a', 'f', 0xA9})))),
                 Expect{u"Caf©"_s, {}, {}}});
    c.push_back({"UTF-16 with little-endian mark",
                 tag(3, frame("TIT2", bytes({1, 0xFF, 0xFE}) + utf16(u"Ёлка"_s, true))), Expect{u"Ёлка"_s, {}, {}}});
    c.push_back({"big-endian mark overrides encoding 1",
                 tag(3, frame("TIT2", bytes({1, 0xFE, 0xFF}) + utf16(u"Ёлка"_s, false))), Expect{u"Ёлка"_s, {}, {}}});
    c.push_back({"encoding 1 without mark is little-endian", tag(3, frame("TIT2", bytes({1}) + utf16(u"Їжак"_s, true))),
                 Expect{u"Їжак"_s, {}, {}}});
    c.push_back({"encoding 2 without mark is big-endian",
                 tag(4, frame("TIT2", bytes({2}) + utf16(u"Їжак"_s, false), 4)), Expect{u"Їжак"_s, {}, {}}});
    // After the mark come 41 00 62 00 43; the final 43 has no partner to form a code unit.
    c.push_back({"odd UTF-16 length drops the last byte",
                 tag(3, frame("TIT2", bytes({1, 0xFF, 0xFE}) + utf16(u"Ab"_s, true) + bytes({0x43}))),
                 Expect{u"Ab"_s, {}, {}}});
    // 0xC3 opens a two-byte sequence that "k" cannot continue. One replacement character stands
    // for it and the "k" survives.
    c.push_back({"UTF-8 with a broken sequence", tag(4, frame("TIT2", bytes({3, 'o', 0xC3, 'k'}), 4)),
                 Expect{u"o\uFFFDk"_s, {}, {}}});
    // The length of 10 keeps the zeros inside the literal. The underscore and two zeros between
    // the words shrink to one space, and the zero at the end disappears.
    c.push_back({"NUL separators and underscores become single spaces",
                 tag(3, frame("TIT2", enc0(QByteArray("One_\0\0Two\0", 10)))), Expect{u"One Two"_s, {}, {}}});
    // "Band" and "Album" are sound on their own, yet they are emptied with the title: the texts
    // are judged together, not one by one.
    c.push_back({"mislabelled Latin-1 empties all three texts",
                 tag(3, frame("TIT2", bytes({1, 0xFF, 0xFE}) + utf16(latinMojibake, true)) + frame("TPE1", enc0("Band"))
                            + frame("TALB", enc0("Album"))),
                 Expect{}});
    // The counterpart of the case above: the artist "Мир" supplies real Cyrillic letters, so the
    // accented title is believed.
    c.push_back({"a Cyrillic letter anywhere keeps accented Latin text",
                 tag(3, frame("TIT2", bytes({1, 0xFF, 0xFE}) + utf16(u"Àéîû"_s, true)) + frame("TPE1", enc0(kMir))),
                 Expect{u"Àéîû"_s, u"Мир"_s, {}}});
    // These three cases fix the precedence. TPE2 is taken only while the artist is still empty,
    // whereas TPE1 replaces what is there, so TPE1 wins in either order.
    c.push_back({"TPE2 fills an empty artist", tag(3, frame("TPE2", enc0("Various"))), Expect{{}, u"Various"_s, {}}});
    c.push_back({"TPE1 after TPE2 overwrites it", tag(3, frame("TPE2", enc0("Various")) + frame("TPE1", enc0("Solo"))),
                 Expect{{}, u"Solo"_s, {}}});
    c.push_back({"TPE2 after TPE1 is ignored", tag(3, frame("TPE1", enc0("Solo")) + frame("TPE2", enc0("Various"))),
                 Expect{{}, u"Solo"_s, {}}});
    {
        // 200 is 0x00C8 plain but 0x01 0x48 syncsafe: a wrong reading loses the next frame.
        const QByteArray longTitle = enc0(QByteArray(199, 'x'));
        // The encoding byte and 199 letters make a payload of exactly 200 bytes.
        c.push_back({"version 4 frame sizes are syncsafe",
                     tag(4, frame("TIT2", longTitle, 4) + frame("TALB", enc0("Disc"), 4)),
                     Expect{QString(199, u'x'), {}, u"Disc"_s}});
        c.push_back({"version 3 frame sizes are plain",
                     tag(3, frame("TIT2", longTitle, 3) + frame("TALB", enc0("Disc"), 3)),
                     Expect{QString(199, u'x'), {}, u"Disc"_s}});
    }
    // The size 12 covers its own four bytes and the eight that follow, so the first frame starts
    // at offset 12 of the body.
    c.push_back(
        {"version 4 extended header: syncsafe size including itself",
         tag(4, syncsafe(12) + bytes({1, 0x20, 5, 0x0F, 0x47, 0x0F, 0, 0}) + frame("TIT2", enc0("Four"), 4), 0x40),
         Expect{u"Four"_s, {}, {}}});
    // Here the size 6 leaves out its own four bytes, so the first frame starts at offset 10.
    c.push_back({"version 3 extended header: plain size plus four",
                 tag(3, be32(6) + QByteArray(6, '\0') + frame("TIT2", enc0("Three")), 0x40),
                 Expect{u"Three"_s, {}, {}}});
    // Flag 0x40 makes the reader take the letters "TIT2" for the size of an extended header. That
    // is far more than the 24 bytes of the body, so no frame is left to read.
    c.push_back({"extended header larger than the body reads nothing",
                 tag(4, QByteArray("TIT2") + QByteArray(20, '\0'), 0x40), Expect{}});
    c.push_back({"a zero-length frame stops the reading",
                 tag(3, frame("TIT2", enc0("Kept")) + frame("TXXX", {}) + frame("TPE1", enc0("Lost"))),
                 Expect{u"Kept"_s, {}, {}}});
    // Lower-case letters are not accepted in a frame id. The reader does not skip ahead either, so
    // the valid TALB frame behind it is lost as well.
    c.push_back({"a garbage frame id stops the reading",
                 tag(3, frame("TIT2", enc0("Kept")) + frame("tpe1", enc0("Lost")) + frame("TALB", enc0("Lost"))),
                 Expect{u"Kept"_s, {}, {}}});
    {
        // The last frame claims 5000 bytes but has ten: the encoding byte and nine letters.
        QByteArray body =
            frame("TALB", enc0("Before")) + QByteArray("TIT2") + be32(5000) + QByteArray(2, '\0') + enc0("Cut short");
        c.push_back({"a frame running past the body is read to its end", tag(3, body),
                     Expect{u"Cut short"_s, {}, u"Before"_s}});
    }
    {
        // The header claims more than the file holds.
        QByteArray t = tag(3, frame("TIT2", enc0("Short file")));
        // Byte 6 is the highest of the four size bytes, so the header now claims more than 127 *
        // 2097152 bytes. The reader has to make do with those present.
        t[6] = 0x7F;
        c.push_back({"a size field past the end of the file", t, Expect{u"Short file"_s, {}, {}}});
    }
    // Version 2.2 uses three-letter ids and three-byte sizes. Its header is still recognised,
    // hence an empty tag rather than none.
    c.push_back({"ID3v2.2 frames are not read", tag(2, QByteArray("TT2") + bytes({0, 0, 5, 0}) + "Name"), Expect{}});
    c.push_back({"a header alone is an empty tag", tag(3, {}), Expect{}});
    // The header takes ten bytes, so this is one short. The length is given because the literal
    // contains zeros.
    c.push_back({"nine bytes are no tag", QByteArray("ID3\x03\0\0\0\0\0", 9), std::nullopt});
    c.push_back({"another signature is no tag", QByteArray("TAG\x03\0\0\0\0\0\0xxxx", 14), std::nullopt});
    c.push_back({"an empty file is no tag", {}, std::nullopt});
    return c;
}

// gtest creates a new fixture object for each test, so every test has its own folder, which
// QTemporaryDir removes when the object is destroyed.
class Id3Test : public ::testing::Test
{
protected:
    // Opening with WriteOnly empties an existing file, so cases that reuse the default name
    // inherit no bytes from a longer one before. The file is closed when f goes out of scope,
    // which flushes the data before the caller reads the path.
    QString write(const QByteArray &data, const QString &name = u"t.mp3"_s)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Id3Test, ByteBuiltTags)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const auto fromFile = readId3(write(c.file));
        const auto fromBytes = id3FromBytes(c.file);
        // These must be ASSERT: the checks below dereference both results.
        ASSERT_EQ(fromFile.has_value(), c.want.has_value());
        ASSERT_EQ(fromBytes.has_value(), c.want.has_value());
        if (!c.want)
            continue;
        EXPECT_EQ(fromFile->title, c.want->title);
        EXPECT_EQ(fromFile->artist, c.want->artist);
        EXPECT_EQ(fromFile->album, c.want->album);
        // No picture was asked for here, as the cover argument is left at its default.
        EXPECT_FALSE(fromFile->cover);
        EXPECT_EQ(fromBytes->title, fromFile->title);
        EXPECT_EQ(fromBytes->artist, fromFile->artist);
        EXPECT_EQ(fromBytes->album, fromFile->album);
    }
}

TEST_F(Id3Test, MissingFileGivesNoTag)
{
    // A file that cannot be opened gives no value, not a tag with empty texts.
    EXPECT_FALSE(readId3(m_dir.filePath(u"absent.mp3"_s)));
    EXPECT_FALSE(readId3(m_dir.path())); // a folder cannot be read as a file
}

// The tag body is cut at 8 MiB whatever the header says: a frame that lies wholly inside the
// first 8 MiB is read, one that crosses the limit is not.
TEST_F(Id3Test, TagBodyIsClampedToEightMiB)
{
    constexpr int kMiB8 = 8 * 1024 * 1024;
    struct C {
        int albumAt;
        QString want;
    };
    // The album frame is 15 bytes: it fits, is cut after its first letter, or its header crosses.
    for (const C &c : {C{kMiB8 - 15, u"Deep"_s}, C{kMiB8 - 12, u"D"_s}, C{kMiB8 - 8, QString()}}) {
        SCOPED_TRACE(c.albumAt);
        QByteArray body = frame("TIT2", enc0("Big"));
        // The ten bytes are the PRIV frame's own header. The title frame takes 14 bytes, so the
        // padding is albumAt - 24 and the album frame begins exactly at albumAt, counted from the
        // start of the body.
        const int padding = c.albumAt - body.size() - 10;
        body += frame("PRIV", QByteArray(padding, 'p'));
        ASSERT_EQ(body.size(), c.albumAt);
        // The extra zeros carry the body past the limit in all three cases, even where the album
        // frame ends exactly on it.
        body += frame("TALB", enc0("Deep")) + QByteArray(64, '\0');
        QByteArray file = tag(3, body);
        for (int i = 6; i < 10; ++i)
            file[i] = char(0xFF); // unmasked: far beyond 8 MiB
        const auto t = readId3(write(file));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->title, u"Big"_s);
        EXPECT_EQ(t->album, c.want);
    }
}

TEST_F(Id3Test, AttachedPictures)
{
    // The zero in the middle shows that the picture is taken to the end of the payload and not cut
    // like a terminated string.
    const QByteArray jpeg = bytes({0xFF, 0xD8, 0xFF, 0x00, 0x01, 0xD9});
    struct PicCase {
        const char *what;
        QByteArray payload;
        std::optional<QByteArray> want;
    };
    // A payload is the encoding byte, the MIME type with its zero, one byte for the picture type,
    // the description with its terminator, then the picture. In the UTF-16 row "d" is stored as 64
    // 00 and followed by 00 00, so three zeros stand in a row. The search has to move in steps of
    // two bytes; matching the first two zeros would leave a stray one in front of the picture.
    const std::vector<PicCase> pics{
        {"Latin-1 description",
         bytes({0}) + QByteArray("image/jpeg\0", 11) + bytes({3}) + QByteArray("desc\0", 5) + jpeg, jpeg},
        {"UTF-16 description ends at a zero pair",
         bytes({1}) + QByteArray("image/png\0", 10) + bytes({3, 0xFF, 0xFE, 'd', 0, 0, 0}) + jpeg, jpeg},
        {"empty description", bytes({0}) + QByteArray("image/jpeg\0", 11) + bytes({0, 0}) + jpeg, jpeg},
        {"MIME type without terminator", bytes({0}) + QByteArray("image/jpeg"), std::nullopt},
        {"description without terminator", bytes({0}) + QByteArray("image/jpeg\0", 11) + bytes({3}) + "desc",
         std::nullopt},
        {"UTF-16 description without terminator", bytes({1}) + QByteArray("x\0", 2) + bytes({3, 'a', 0, 'b'}),
         std::nullopt},
        {"one byte", bytes({0}), std::nullopt},
    };
    for (const PicCase &p : pics) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(apic(p.payload), p.want);
    }

    // Only the first picture counts, and only when asked for; a mojibake guard keeps it.
    const QByteArray first = pics[0].payload;
    // Its picture bytes differ from the first, so a later frame replacing an earlier one would be
    // noticed.
    const QByteArray second = bytes({0}) + QByteArray("image/png\0", 10) + bytes({4, 0}) + "other";
    const QString path = write(tag(3, frame("TIT2", bytes({1, 0xFF, 0xFE}) + utf16(QString::fromLatin1(kPrivet), true))
                                          + frame("APIC", first) + frame("APIC", second)));
    const auto withCover = readId3(path, WithCover::Yes);
    ASSERT_TRUE(withCover && withCover->cover);
    EXPECT_EQ(*withCover->cover, jpeg);
    // The title is mislabelled Latin-1 and gets emptied, while the cover from the same tag stays.
    EXPECT_EQ(withCover->title, QString());
    const auto without = readId3(path);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->cover);
}

TEST(Id3Text, Cp1251)
{
    struct C {
        QByteArray in;
        QString want;
    };
    // The reading is chosen once for the whole string, before any byte is converted. In {191, 192}
    // the byte that makes the text Cyrillic comes second, yet the 191 in front of it already
    // becomes "ї".
    const std::vector<C> cases{
        {bytes({0xC0, 0xFF}), u"Ая"_s},
        {bytes({0xC0, 165, 168, 170, 175, 178, 179, 180, 184, 186, 191}), u"АҐЁЄЇІіґёєї"_s},
        // A byte outside the table keeps its own code once the text counts as Cyrillic.
        {bytes({0xC0, 0x96, 'a'}), u"А"_s + QChar(0x96) + u"a"_s},
        // Without a byte above 191 the same table bytes are Latin-1.
        {bytes({168, 184, 'x'}), u"¨¸x"_s},
        // 191 is in the table but not above 191, so alone it does not make the text Cyrillic.
        {bytes({191}), u"¿"_s},
        {bytes({191, 192}), u"їА"_s},
        {{}, {}},
    };
    for (const C &c : cases)
        EXPECT_EQ(cp1251(c.in), c.want) << c.in.toHex().constData();
}

TEST(Id3Text, TextFrames)
{
    EXPECT_EQ(text({}), QString());
    EXPECT_EQ(text(bytes({0})), QString());
    EXPECT_EQ(text(bytes({1, 0xFF})), QString()); // a lone byte after the encoding
    EXPECT_EQ(text(bytes({7}) + kMir), u"Мир"_s); // unknown encodings read as Windows-1251
    // Encoding 2 means big-endian, but the mark FF FE takes precedence and the letters are read as
    // little-endian.
    EXPECT_EQ(text(bytes({2, 0xFF, 0xFE, 'h', 0, 'i', 0})), u"hi"_s);
}

// The hand-written white-space test must agree with ECMAScript's \s on every UTF-16 unit.
TEST(Id3Text, CleanMatchesEcmaWhiteSpace)
{
    const QRegularExpression re = ecma::compile(u"\\s");
    ASSERT_TRUE(re.isValid());
    for (int u = 0; u <= 0xFFFF; ++u) {
        // A lone surrogate is not a valid subject for the expression. The underscore is left out
        // because clean turns it into a space although \s does not match it.
        if ((u >= 0xD800 && u <= 0xDFFF) || u == u'_')
            continue;
        const QString c{QChar(char16_t(u))};
        const bool space = re.match(c).hasMatch();
        // The letters on both sides keep the unit away from the ends, where trimming would hide
        // the difference between a space and nothing. U+0000 is tested too: \s does not match it,
        // so clean must leave it in place.
        EXPECT_EQ(clean(u"a"_s + c + u"b"_s), space ? u"a b"_s : u"a"_s + c + u"b"_s) << std::hex << u;
    }
    // Mixed runs of underscores, tabs, line feeds and wide or no-break spaces become one space
    // each, and those at the ends vanish.
    EXPECT_EQ(clean(u"  __a \t\n_b\u3000\u00A0c  "_s), u"a b c"_s);
}

TEST(Id3Files, RealTags)
{
    const QString dir = testutil::sharedData(u"id3/mutagen"_s);
    // The samples lie outside this test, so a machine without them reports a skip and not a
    // failure.
    if (!QDir(dir).exists())
        GTEST_SKIP() << "shared test data absent: " << dir.toStdString();
    // Ends in a space because both the title and the artist of one sample continue it.
    const QString longA = u"aaaaaaaaaaaaaaaaaaaaaaa vvvvvvvvvvvvvvvvveeeeeerrrrrrrrrrrrrrrryyyyyyyyyyyyy "
                          "loooooooooooooooooooooooooooooonnnnnnggggggggggggg "_s;
    struct C {
        const char *file;
        std::optional<Expect> want;
    };
    const std::vector<C> cases{
        {"silence-44-s.mp3", Expect{u"Silence"_s, u"jzig"_s, u"Quod Libet Test Data"_s}},
        {"id3v24_extended_header.id3", Expect{u"One Second of Silence"_s, u"Snild Dolkow"_s, u"Mutagen Bug Reports"_s}},
        {"vbri.mp3", Expect{u"I Can Walk On Water I Can Fly"_s, u"Basshunter"_s, u"I Can Walk On Water I Can Fly"_s}},
        {"bad-xing.mp3", Expect{u"09-28-2001"_s, u"Ito Kazunori"_s, u"Patlabor CD Box Deluxe Disc 3"_s}},
        {"id3v1v2-combined.mp3", Expect{u"cosmic american"_s, u"Anais Mitchell"_s, {}}},
        {"apev2-lyricsv2.mp3", Expect{u"A song"_s, u"Auth"_s, {}}},
        {"bad-TYER-frame.mp3",
         Expect{u"This track has an invalid TYER frame, that used to be able to break Mutagen"_s, {}, {}}},
        {"97-unknown-23-update.mp3",
         Expect{longA + u"ttttttttttttttttiiiiiiiiiiiiiittttttttttllllllllllllllleeeeeeeeeeeeeeeeeee"_s,
                longA + u"artist name"_s,
                {}}},
        // Version 2.2 frames and a zero-size first frame: a tag, but nothing in it.
        {"id3v22-test.mp3", Expect{}},
        {"too-short.mp3", Expect{}},
        {"bad-POPM-frame.mp3", Expect{}},
        // An extended-header flag over what is really a frame: the size points past the body.
        {"issue_21.id3", Expect{}},
        {"no-tags.mp3", std::nullopt},
        {"emptyfile.mp3", std::nullopt},
        {"audacious-trailing-id32-id31.mp3", std::nullopt},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.file);
        const auto t = readId3(dir + u'/' + QString::fromLatin1(c.file));
        ASSERT_EQ(t.has_value(), c.want.has_value());
        if (!c.want)
            continue;
        EXPECT_EQ(t->title, c.want->title);
        EXPECT_EQ(t->artist, c.want->artist);
        EXPECT_EQ(t->album, c.want->album);
    }

    // Unsynchronisation is not undone: the frame is read as stored, and the reading stops at the
    // bytes that the inserted zeros shifted, without a crash and without the artist.
    const auto unsynch = readId3(dir + u"/id3v23_unsynch.id3"_s);
    ASSERT_TRUE(unsynch);
    // Only the presence of a title is checked, since its stored bytes may still contain inserted
    // zeros.
    EXPECT_FALSE(unsynch->title.isEmpty());
    EXPECT_EQ(unsynch->artist, QString());
}
