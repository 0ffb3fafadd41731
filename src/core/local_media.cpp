/*
 * Scans folders for music and video files, names them from tags or from their paths, and keeps the
 * songs in a JSON cache. A scan pulls one path at a time from a folder walk; for music the path,
 * time and size form the cache key, a hit reuses the stored song and a miss takes names from the
 * path and lets a non-empty MP3 tag text replace them. The cache text goes first to a strict
 * reader for the program's own layout and, when that gives up, to a general JSON parser. Writer
 * and strict reader must therefore agree on the layout byte for byte. The walk remembers the last
 * path it gave, so its size and time have to be asked for before the next step.
 */
#include "core/local_media.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

// The default level lets warnings through and holds back info and debug messages, so the report of
// left-out files shows without any logging rules.
Q_LOGGING_CATEGORY(lcLocal, "vesko.local", QtWarningMsg)

namespace vesko {

namespace {

// Strict by intent of its checks: a missing or wrongly typed field throws std::invalid_argument
// and no half-filled Song comes back. Extra keys are ignored. Being a template, it takes any
// nlohmann flavour, ordered or not.
template <typename J>
Song songFrom(const J &j)
{
    if (!j.is_object())
        throw std::invalid_argument("song: not an object");
    auto text = [&](const char *key) {
        auto it = j.find(key);
        // The type test has to come before get_ref, which throws nlohmann's own exception type on
        // a mismatch.
        if (it == j.end() || !it->is_string())
            throw std::invalid_argument(std::string("song: no text ") + key);
        return QString::fromStdString(it->template get_ref<const std::string &>());
    };
    Song s;
    s.path = text("p");
    s.title = text("t");
    s.artist = text("a");
    s.album = text("al");
    s.folder = text("f");
    auto m = j.find("m");
    // True for signed and unsigned integers alike; a number with a fraction or exponent, such as
    // 1.0, is refused.
    if (m == j.end() || !m->is_number_integer())
        throw std::invalid_argument("song: no integer m");
    s.modified = m->template get<qint64>();
    return s;
}

// Outside Windows a backslash is an ordinary character of a file name, so only the slash may split
// there.
bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'\\' || c == u'/';
#else
    return c == u'/';
#endif
}

// The -1 for "no separator" is relied upon: lastPiece adds 1 and so gets the whole text, while
// parentOf turns it into an empty folder.
qsizetype lastSeparator(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path[i]))
            return i;
    }
    return -1;
}

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty piece.
// That is why fromName tests for an empty remainder before it calls this.
QStringList splitPath(const QString &path)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isSeparator(path[i])) {
            pieces << path.mid(start, i - start);
            start = i + 1;
        }
    }
    pieces << path.mid(start);
    return pieces;
}

QString joinPath(const QString &folder, const QString &name)
{
    // A root such as "/" already ends in a separator; adding another would give "//name", a
    // different text for the same file, and paths are compared as text.
    if (!folder.isEmpty() && isSeparator(folder.back()))
        return folder + name;
    return folder + u'/' + name;
}

// The white space of ECMAScript's \s: WhiteSpace and LineTerminator.
bool isEcmaSpace(char16_t c)
{
    // Most text is decided by this first branch or falls through the comparisons below; 0x09 to
    // 0x0D are tab, line feed, vertical tab, form feed and carriage return.
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
           || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The letters а to я and А to Я form one block, 0x0410 to 0x044F; the other letters lie outside it
// and are compared one by one.
bool isCyrillicLetter(char16_t c)
{
    // [а-яА-ЯёЁіІїЇєЄ]
    return (c >= 0x0410 && c <= 0x044F) || c == 0x0451 || c == 0x0401 || c == 0x0456 || c == 0x0406 || c == 0x0457
           || c == 0x0407 || c == 0x0454 || c == 0x0404;
}

// Windows-1251 text that some tool decoded as ISO-8859-1 shows as runs of À…ÿ with no real
// Cyrillic letter anywhere.
bool looksLikeMojibake(const Id3 &tag)
{
    // A run is only noted here, not returned at once, because a Cyrillic letter in a later field
    // still decides against it. "Ïðèâåò" has a run of six and counts; "Café" has a run of one and
    // does not.
    bool latinRun = false;
    for (const QString *s : {&tag.title, &tag.artist, &tag.album}) {
        // Starts again for each field, so the end of a title and the start of an artist cannot add
        // up to a run of three.
        int run = 0;
        for (QChar ch : *s) {
            const char16_t c = ch.unicode();
            if (isCyrillicLetter(c))
                return false;
            run = (c >= 0xC0 && c <= 0xFF) ? run + 1 : 0;
            if (run >= 3)
                latinRun = true;
        }
    }
    return latinRun;
}

// Each byte is widened to quint32 before the shift; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit. Bytes 00 00 01 02 give 258.
quint32 be32(const uchar *b)
{
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// ID3 sizes of this form carry seven bits in each byte, so 00 00 02 01 gives 2 * 128 + 1 = 257.
// The mask drops the top bits, which keeps the result below 2^28.
quint32 syncsafe32(const uchar *b)
{
    return (quint32(b[0] & 0x7F) << 21) | (quint32(b[1] & 0x7F) << 14) | (quint32(b[2] & 0x7F) << 7)
           | quint32(b[3] & 0x7F);
}

// Upper limit of 8 MiB on a tag body. It bounds what is allocated and read for one file, whatever
// size the header claims.
constexpr qint64 kMaxTagBody = 8'388'608;

// The header's size field: four 7-bit groups added without masking, then clamped.
qint64 tagSize(const uchar *h)
{
    const qint64 size = qint64(h[6]) * (1 << 21) + qint64(h[7]) * (1 << 14) + qint64(h[8]) * (1 << 7) + qint64(h[9]);
    return std::clamp<qint64>(size, 0, kMaxTagBody);
}

// Reads the frames of a tag whose ten header bytes are already gone. Each frame is a
// four-character id, a four-byte size, two flag bytes and the payload. Version 4 stores sizes as
// seven-bit groups, the others are read as plain big-endian numbers. A body cut short is fine: the
// walk stops at its end.
Id3 parseTagBody(int version, int flags, const QByteArray &body, local_media::WithCover withCover)
{
    Id3 tag;
    const auto *b = reinterpret_cast<const uchar *>(body.constData());
    const qint64 len = body.size();
    qint64 p = 0;
    // Flag 0x40 announces an extended header, which is skipped. In version 4 its size counts the
    // four size bytes themselves, in version 3 it does not, hence the + 4. A size past the end
    // just means the loop below never starts.
    if ((flags & 0x40) && len >= 5)
        p = version == 4 ? qint64(syncsafe32(b)) : qint64(be32(b)) + 4;
    // A whole frame header must fit, which keeps the reads of id and size inside the body.
    while (p + 10 <= len) {
        const uchar *f = b + p;
        // Zero padding after the last frame fails this test and ends the walk.
        if (!std::all_of(f, f + 4, [](uchar c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
            break;
        {
            const qint64 size = version == 4 ? qint64(syncsafe32(f + 4)) : qint64(be32(f + 4));
            // The last frame is clipped to the body: at p = 0 with size 100 and len 60, end is 60
            // and the payload has 50 bytes. As p + 10 <= len holds here, end is at least p + 10,
            // so each round moves forward and the loop ends.
            const qint64 end = std::clamp<qint64>(p + 10 + size, 0, len);
            if (size < 1)
                break;
            const QByteArray payload = body.mid(p + 10, end - (p + 10));
            const QByteArrayView id(reinterpret_cast<const char *>(f), 4);
            if (id == "TIT2") {
                tag.title = local_media::text(payload);
            } else if (id == "TPE1") {
                // Assigned without a look at the old value, so TPE1 wins over TPE2 in either
                // order: it overwrites an artist taken from TPE2, and TPE2 below fills only an
                // empty one.
                tag.artist = local_media::text(payload);
            } else if (id == "TPE2") {
                if (tag.artist.isEmpty())
                    tag.artist = local_media::text(payload);
            } else if (id == "TALB") {
                tag.album = local_media::text(payload);
            } else if (id == "APIC") {
                // The first frame that yields picture bytes is kept and later ones are not
                // decoded. Scans leave the picture out, which saves copying it for every file.
                if (withCover == local_media::WithCover::Yes && !tag.cover)
                    tag.cover = local_media::apic(payload);
            }
            p = end;
        }
    }
    // Emptied texts count as "no tag text" for scanMusic, which then keeps the names it got from
    // the path. The cover is left alone, since it does not depend on the text encoding.
    if (looksLikeMojibake(tag)) {
        tag.title.clear();
        tag.artist.clear();
        tag.album.clear();
    }
    return tag;
}

// Size in bytes and time of last modification in whole seconds since the epoch, the same units on
// each platform.
struct FileStat {
    qint64 size = 0;
    qint64 seconds = 0;
};

#ifndef Q_OS_WIN
// stat follows links, so a link reports the size and time of its target. A file that vanished
// after the listing gives nothing.
std::optional<FileStat> statNative(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return FileStat{qint64(st.st_size), qint64(st.st_mtime)};
}
#endif

std::optional<FileStat> statFile(const QString &path)
{
#ifdef Q_OS_WIN
    QFileInfo fi(path);
    if (!fi.exists())
        return std::nullopt;
    return FileStat{fi.size(), fi.lastModified().toSecsSinceEpoch()};
#else
    // One stat call; QFileInfo's local-time QDateTime costs more than the call itself when the
    // whole library comes from the cache.
    return statNative(QFile::encodeName(path));
#endif
}

// The files a walk could not name stay out of the scan; the log says how many there are, so that
// a person who misses songs learns why (and which name to change).
void logUnnamed(QList<QByteArray> paths, qint64 minBytes, const char *kind)
{
#ifdef Q_OS_WIN
    Q_UNUSED(paths);
    Q_UNUSED(minBytes);
    Q_UNUSED(kind);
#else
    // std::unique drops only neighbours that are equal, so the sort must come first. Overlapping
    // folders can report the same path twice, and sorting also makes the example in the log the
    // first in byte order.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    qsizetype count = 0;
    QByteArray example;
    for (const QByteArray &path : paths) {
        const auto st = statNative(path);
        // Files that are gone or below the size limit would not have entered the scan under any
        // name, so they are not counted as missing.
        if (!st || st->size < minBytes)
            continue;
        if (count++ == 0)
            example = path;
    }
    if (count > 0)
        qCWarning(lcLocal).noquote() << count << kind
                                     << "files left out: Qt cannot open a name that is not UTF-8, such as"
                                     << local_media::readableNative(example);
#endif
}

bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Where ^(.+?)\s+[-–—]\s+(.+)$ (ECMAScript: "." stops at line terminators) splits `name`: the end of
// the first group and the start of the second, or nothing when it does not match.
std::optional<std::pair<qsizetype, qsizetype>> artistTitleSplit(QStringView name)
{
    const qsizetype n = name.size();
    auto isSpace = [&](qsizetype i) { return isEcmaSpace(name[i].unicode()); };
    // `i` is the candidate end of the first group, starting at 1 because that group needs a
    // character. Trying ends from the left gives the shortest group, as the lazy pattern does. For
    // "Artist - Title" i is 6, the dash is at 7 and the result is 6 and 9. The loop ends once a
    // line terminator would fall into the first group.
    for (qsizetype i = 1; i < n && !isLineTerminator(name[i - 1]); ++i) {
        if (!isSpace(i))
            continue;
        qsizetype e = i;
        while (e < n && isSpace(e))
            ++e;
        // A dash without white space before it never gets here, so "A-ha - Song" splits at the
        // second dash only, with the first group "A-ha".
        if (e == n || (name[e] != u'-' && name[e] != QChar(0x2013) && name[e] != QChar(0x2014)))
            continue;
        const qsizetype k = e + 1;
        if (k == n || !isSpace(k))
            continue;
        qsizetype f = k;
        while (f < n && isSpace(f))
            ++f;
        // The second group takes what is left after the greedy spaces, or gives back the last
        // space when nothing is left; it holds no line terminator.
        qsizetype g = f;
        // The spaces ran to the end of the name. "A -  " with two spaces after the dash has n = 5
        // and k = 3, so the last space at 4 becomes the second group; with one space there is none
        // to give back and the match fails.
        if (g == n) {
            if (n - 1 < k + 1)
                continue;
            g = n - 1;
        }
        bool plain = true;
        for (qsizetype t = g; t < n && plain; ++t)
            plain = !isLineTerminator(name[t]);
        if (plain)
            return std::pair{i, g};
    }
    return std::nullopt;
}

// What the pattern \.[^.]+$ removes: the last dot and what follows it, unless nothing does.
QString withoutExtension(const QString &name)
{
    // "song.mp3" becomes "song" and "name." stays as it is, because the pattern needs a character
    // after the dot.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 || dot == name.size() - 1 ? name : name.left(dot);
}

// The length of what ^\s*\d{1,3}\s*[-._)]\s* matches at the start of `name` (ECMAScript classes:
// ASCII digits, its white space), 0 when it does not match.
qsizetype trackNumberLength(QStringView name)
{
    // One pass without backtracking is enough, since white space, digits and the separator signs
    // share no character. "01 - Song" gives 5 and "7. Song" gives 3.
    qsizetype i = 0;
    const qsizetype n = name.size();
    auto spaces = [&] {
        while (i < n && isEcmaSpace(name[i].unicode()))
            ++i;
    };
    spaces();
    const qsizetype digits = i;
    // At most three digits are taken. In "1999 - Song" the fourth digit then stands where a
    // separator is needed, so a year is not cut off as a track number.
    while (i < n && i - digits < 3 && name[i] >= u'0' && name[i] <= u'9')
        ++i;
    if (i == digits)
        return 0;
    spaces();
    if (i == n || !QStringView(u"-._)").contains(name[i]))
        return 0;
    ++i;
    spaces();
    return i;
}

} // namespace

// The ordered JSON type keeps the keys as they are inserted, which is also the order
// musicCacheBytes writes and the strict cache reader expects.
Json Song::toJson() const
{
    Json j = Json::object();
    j["p"] = toStd(path);
    j["t"] = toStd(title);
    j["a"] = toStd(artist);
    j["al"] = toStd(album);
    j["f"] = toStd(folder);
    j["m"] = modified;
    return j;
}

// Throws std::invalid_argument when a field is missing or has the wrong type.
Song Song::fromJson(const Json &j)
{
    return songFrom(j);
}

QString Song::line() const
{
    return artist.isEmpty() ? title : artist + u" — "_s + title;
}

namespace local_media {

// Entries are lower case and start with the dot, because they are compared with what extOf
// returns. The list is built on the first call, and C++ makes that start-up thread-safe, so
// background scans can share it.
const QStringList &musicExtensions()
{
    static const QStringList v{u".mp3"_s,  u".m4a"_s,  u".aac"_s, u".ogg"_s, u".oga"_s,
                               u".opus"_s, u".flac"_s, u".wav"_s, u".wma"_s, u".ape"_s};
    return v;
}

const QStringList &videoExtensions()
{
    static const QStringList v{u".mp4"_s, u".mkv"_s, u".avi"_s,  u".mov"_s, u".webm"_s, u".m4v"_s,
                               u".ts"_s,  u".mpg"_s, u".mpeg"_s, u".wmv"_s, u".flv"_s,  u".3gp"_s};
    return v;
}

// English, Russian and Ukrainian spellings. The download folders stand in the video list as well,
// since such a folder can hold both kinds.
const QStringList &musicFolderNames()
{
    static const QStringList v{u"Music"_s, u"Музыка"_s, u"Музика"_s, u"Download"_s, u"Downloads"_s};
    return v;
}

const QStringList &videoFolderNames()
{
    static const QStringList v{u"Movies"_s, u"Фильмы"_s,   u"Video"_s,     u"Videos"_s, u"Видео"_s,
                               u"Відео"_s,  u"Download"_s, u"Downloads"_s, u"DCIM"_s};
    return v;
}

// Time and size are part of the key, so a changed file misses the cache and is read again without
// any separate check. A file "/m/a.mp3" with time 100 and size 5000 has the key
// "/m/a.mp3|100|5000".
QString cacheKey(const QString &path, qint64 seconds, qint64 size)
{
    return path + u'|' + QString::number(seconds) + u'|' + QString::number(size);
}

namespace {

// Builds the cache straight from the parser's events, with no document in between. The rules are
// those of a parsed document: a later duplicate key replaces the earlier one (and drops it when
// the later value is no song), unknown song fields are ignored, and any syntax error empties the
// whole cache.
class CacheReader
{
public:
    using J = nlohmann::json;

    MusicCache cache;
    bool exact = true; // every entry of the file became a song

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    // The callbacks answer the parser with "go on" (true) or "stop" (false). Stopping makes
    // sax_parse return false, and readMusicCache then hands back an empty cache.
    bool number_integer(J::number_integer_t v) { return integer(v); }
    // nlohmann reports integers without a minus sign as unsigned, so the usual modification time
    // arrives through this call.
    bool number_unsigned(J::number_unsigned_t v) { return integer(qint64(v)); }
    bool number_float(J::number_float_t, const J::string_t &) { return scalar(); }
    bool binary(J::binary_t &) { return scalar(); }

    bool string(J::string_t &v)
    {
        // Depth 2 is directly inside a song. The comparison relies on the enum order: the five
        // text fields come before M, and their values 0 to 4 index m_text.
        if (m_depth == 2 && m_field < Field::M) {
            m_text[int(m_field)] = QString::fromUtf8(v.data(), qsizetype(v.size()));
            m_have |= bit(m_field);
            return true;
        }
        return scalar();
    }

    bool start_object(std::size_t)
    {
        // An object given as the value of a song field makes that field unusable, so its bit goes.
        // Only a step from depth 1 to 2 opens a new song, which starts with no field seen; deeper
        // objects leave the bits alone.
        if (m_depth == 2)
            m_have &= ~bit(m_field);
        if (++m_depth == 2)
            m_have = 0;
        return true;
    }

    bool end_object()
    {
        // The test uses the depth before the decrement, so it is true for the brace that closes a
        // song.
        if (m_depth-- == 2) {
            if (m_have == kAll) {
                // Moving the texts out is harmless to the next song: its bits start at zero, and
                // all six must be set again by fresh values before it is inserted.
                cache.insert(m_key, Song{std::move(m_text[0]), std::move(m_text[1]), std::move(m_text[2]),
                                         std::move(m_text[3]), std::move(m_text[4]), m_modified});
            } else {
                drop();
            }
        }
        return true;
    }

    bool start_array(std::size_t)
    {
        if (m_depth == 0)
            return false; // the file is no object: nothing is cached
        // An array as an entry is no song, and as a field value it spoils that field. Its contents
        // then arrive at depth 3 or, for an entry, at depth 2, where no closing object brace
        // inserts a song for the array itself.
        if (m_depth == 1)
            drop();
        else if (m_depth == 2)
            m_have &= ~bit(m_field);
        ++m_depth;
        return true;
    }

    bool end_array()
    {
        --m_depth;
        return true;
    }

    bool key(J::string_t &k)
    {
        // Keys at depth 1 name the entry and stay in m_key until its song closes; keys at depth 2
        // choose the field. Keys further down are ignored, so a nested object cannot change the
        // current field.
        if (m_depth == 1)
            m_key = QString::fromUtf8(k.data(), qsizetype(k.size()));
        else if (m_depth == 2)
            m_field = fieldOf(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        // Songs collected before the error stay in `cache`, which is why the caller must look at
        // failed() or the parser's result before using it.
        m_failed = true;
        return false;
    }

    bool failed() const { return m_failed; }

private:
    // The order matters: P to F double as indexes into m_text, and each value up to M is a bit
    // position in m_have.
    enum class Field { P, T, A, Al, F, M, Other };
    // Other has no bit, so setting or clearing it changes nothing, and that is how unknown fields
    // are ignored.
    static constexpr unsigned bit(Field f) { return f == Field::Other ? 0u : 1u << int(f); }
    // Six bits, one for each field from P to M. A song counts only when m_have equals this.
    static constexpr unsigned kAll = 0x3F;

    static Field fieldOf(const std::string &k)
    {
        if (k == "p")
            return Field::P;
        if (k == "t")
            return Field::T;
        if (k == "a")
            return Field::A;
        if (k == "al")
            return Field::Al;
        if (k == "f")
            return Field::F;
        if (k == "m")
            return Field::M;
        return Field::Other;
    }

    // Removing the key matters for duplicates: a good song followed by a bad value under the same
    // key must not survive. Clearing `exact` tells the caller that the file holds something the
    // cache does not.
    void drop()
    {
        exact = false;
        cache.remove(m_key);
    }

    // A value that is no song field: at the top it is an entry that is no song; inside a song it
    // spoils the field it was given for.
    bool scalar()
    {
        if (m_depth == 0)
            return false;
        if (m_depth == 1)
            drop();
        else if (m_depth == 2)
            m_have &= ~bit(m_field);
        return true;
    }

    bool integer(qint64 v)
    {
        // An integer fits only the field m; as the value of a text field it goes on to scalar(),
        // which clears that field's bit.
        if (m_depth == 2 && m_field == Field::M) {
            m_modified = v;
            m_have |= bit(Field::M);
            return true;
        }
        return scalar();
    }

    // 0 is outside everything, 1 inside the top object, 2 inside a song, 3 and more inside a
    // field's own value.
    int m_depth = 0;
    bool m_failed = false;
    QString m_key;
    Field m_field = Field::Other;
    // Follows the last value of each field: a good value sets the bit and a later unsuitable one
    // for the same field clears it again.
    unsigned m_have = 0;
    QString m_text[5];
    qint64 m_modified = 0;
};

// The file as this program writes it: one object of song objects with the six fields in their
// order, no white space. Read directly, with no parser events; anything else (white space, other
// fields or order, numbers that are not plain integers, raw control characters, bytes that are not
// UTF-8) returns nothing and is left to the general reader, so the result is always the one a
// JSON parser gives.
class CanonicalCacheReader
{
public:
    // Holds bare pointers into the caller's bytes, as do the remembered texts, so the buffer must
    // outlive the reader. The bytes must already be known to be valid UTF-8; nothing below checks
    // that.
    explicit CanonicalCacheReader(QByteArrayView utf8) : m_p(utf8.data()), m_end(utf8.data() + utf8.size()) {}

    std::optional<MusicCache> read()
    {
        MusicCache cache;
        if (!eat('{'))
            return std::nullopt;
        // An empty object is complete only if nothing follows it.
        if (eat('}'))
            return m_p == m_end ? std::optional(cache) : std::nullopt;
        for (;;) {
            QString key;
            Song s;
            // Each step moves m_p past what it matched, and the || chain stops at the first
            // mismatch. Nothing is rewound, because one mismatch gives up the whole read and the
            // general reader starts again from the first byte.
            if (!string(key) || !eat(':') || !eat('{') || !field("\"p\":", s.path) || !field(",\"t\":", s.title)
                || !field(",\"a\":", s.artist, m_artist) || !field(",\"al\":", s.album, m_album)
                || !field(",\"f\":", s.folder, m_folder) || !literal(",\"m\":") || !integer(s.modified) || !eat('}'))
                return std::nullopt;
            // A repeated key replaces the earlier song, as in the general reader.
            cache.insert(key, std::move(s));
            if (eat(','))
                continue;
            // Even a single line break after the last brace makes the read fail here and leaves
            // the file to the general reader.
            if (eat('}') && m_p == m_end)
                return cache;
            return std::nullopt;
        }
    }

private:
    bool eat(char c)
    {
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    // Moves only on a full match, so a failed try leaves the position unchanged.
    bool literal(const char *text)
    {
        const size_t n = std::strlen(text);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, text, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    bool field(const char *name, QString &out) { return literal(name) && string(out); }

    // Songs of one album follow each other in the file: a text equal to the one before shares it.
    struct Last {
        // The encoded text with both quotes. Including the closing quote makes the comparison
        // exact: "AB" does not match the start of "ABC".
        QByteArrayView raw;
        QString text;
    };
    bool field(const char *name, QString &out, Last &last)
    {
        if (!literal(name))
            return false;
        const char *start = m_p;
        // raw is null until the first text has been read. On a match the QString is shared instead
        // of decoded again, which saves time and memory for a long row of songs from one album.
        if (!last.raw.isNull() && m_end - m_p >= last.raw.size()
            && std::memcmp(m_p, last.raw.data(), last.raw.size()) == 0) {
            out = last.text;
            m_p += last.raw.size();
            return true;
        }
        if (!string(out))
            return false;
        last = {QByteArrayView(start, m_p - start), out};
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Takes four hex digits as one UTF-16 unit, so 0410 gives 0x0410. The position moves only when
    // all four are digits.
    bool hex4(char16_t &out)
    {
        if (m_end - m_p < 4)
            return false;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(m_p[i]);
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        m_p += 4;
        out = char16_t(v);
        return true;
    }

    bool string(QString &out)
    {
        if (!eat('"'))
            return false;
        const char *start = m_p;
        // The fast path for texts without escapes. Quote, backslash and control bytes are ASCII
        // and do not occur inside a multi-byte UTF-8 sequence, so each cut falls between whole
        // characters.
        while (m_p != m_end && *m_p != '"' && *m_p != '\\') {
            if (uchar(*m_p) < 0x20)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        if (*m_p == '"') {
            out = QString::fromUtf8(start, m_p - start);
            ++m_p;
            return true;
        }
        // Escapes: decoded piece by piece.
        out = QString::fromUtf8(start, m_p - start);
        for (;;) {
            if (m_p == m_end)
                return false;
            const char c = *m_p++;
            if (c == '"')
                return true;
            if (uchar(c) < 0x20)
                return false;
            if (c != '\\') {
                // `c` has already been taken, so the run begins one byte back. A control byte ends
                // the run and is refused in the next round.
                const char *run = m_p - 1;
                while (m_p != m_end && *m_p != '"' && *m_p != '\\' && uchar(*m_p) >= 0x20)
                    ++m_p;
                out += QString::fromUtf8(run, m_p - run);
                continue;
            }
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"':
                out += u'"';
                break;
            case '\\':
                out += u'\\';
                break;
            case '/':
                out += u'/';
                break;
            case 'b':
                out += u'\b';
                break;
            case 'f':
                out += u'\f';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'u': {
                char16_t unit;
                if (!hex4(unit))
                    return false;
                // A low half with no high half before it is no character; the file is left to the
                // general parser.
                if (QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low;
                    if (!literal("\\u") || !hex4(low) || !QChar::isLowSurrogate(low))
                        return false;
                    out += QChar(unit);
                    out += QChar(low);
                } else {
                    out += QChar(unit);
                }
                break;
            }
            default:
                return false;
            }
        }
    }

    // A plain JSON integer small enough for any parser to give as one.
    bool integer(qint64 &out)
    {
        const bool negative = eat('-');
        const char *digits = m_p;
        qint64 v = 0;
        // Eighteen digits reach at most 999,999,999,999,999,999, well inside qint64, so neither
        // the sum nor the negation can overflow.
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
            // Longer numbers are left to the general reader (and would overflow here).
            if (m_p - digits == 18)
                return false;
            v = v * 10 + (*m_p++ - '0');
        }
        const qsizetype n = m_p - digits;
        // JSON wants at least one digit and no leading zero: "0" passes, "-" and "007" do not.
        if (n == 0 || (n > 1 && *digits == '0'))
            return false;
        out = negative ? -v : v;
        return true;
    }

    const char *m_p;
    const char *m_end;
    Last m_artist;
    Last m_album;
    Last m_folder;
};

// Ordinary bytes are gathered into runs and copied in one go; only quotes, backslashes and control
// bytes interrupt a run. Bytes from 0x80 up pass unchanged, so the text stays readable UTF-8.
void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const char *run = utf8.data();
    const char *end = run + utf8.size();
    for (const char *c = run; c != end; ++c) {
        const uchar b = uchar(*c);
        if (b >= 0x20 && b != '"' && b != '\\')
            continue;
        // Flushes the run before the escaped byte and starts the next one behind it; without this
        // order the escape would land ahead of the text it follows.
        out.append(run, c - run);
        run = c + 1;
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const char esc[] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xF]};
            out.append(esc, sizeof esc);
        }
        }
    }
    out.append(run, end - run);
    out += '"';
}

void appendJsonString(QByteArray &out, const QString &text)
{
    // QString's encoder replaces a lone surrogate, so what reaches the escaper is valid UTF-8.
    const QByteArray utf8 = text.toUtf8();
    // The explicit view selects the byte overload above.
    appendJsonString(out, QByteArrayView(utf8));
}

} // namespace

// `exact` may be null. It is set to true when each entry became a song, and to false when entries
// were dropped or nothing could be parsed.
MusicCache readMusicCache(QByteArrayView utf8, bool *exact)
{
    // The strict reader decodes without checking the encoding, so the check has to stand before
    // it.
    if (utf8.isValidUtf8()) {
        if (auto cache = CanonicalCacheReader(utf8).read()) {
            if (exact)
                *exact = true;
            return std::move(*cache);
        }
    }
    CacheReader reader;
    const bool parsed = nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &reader);
    // The retry below goes one level deep at most, because toUtf8 produces valid UTF-8 and this
    // branch then returns an empty cache.
    if (!parsed || reader.failed()) {
        // Bytes that are not UTF-8 were read as text with replacement characters before; the
        // parser rejects them, so they take that path (rare: the program writes UTF-8 only).
        if (!utf8.isValidUtf8())
            return readMusicCache(QString::fromUtf8(utf8).toUtf8(), exact);
        if (exact)
            *exact = false;
        return {};
    }
    if (exact)
        *exact = reader.exact;
    return std::move(reader.cache);
}

// No text at all gives an empty cache, the same as a text that cannot be parsed.
MusicCache parseMusicCache(const std::optional<QString> &text)
{
    if (!text)
        return {};
    return readMusicCache(text->toUtf8());
}

QByteArray musicCacheBytes(const MusicCache &cache)
{
    // Iterators are sorted instead of copies of the songs; they stay valid because the cache is
    // not changed here. Sorting by key makes equal caches give equal bytes, whatever order the
    // container has.
    std::vector<MusicCache::const_iterator> entries;
    entries.reserve(size_t(cache.size()));
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        entries.push_back(it);
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.key() < b.key(); });
    QByteArray out;
    // An estimate of 256 bytes an entry plus the two braces, to avoid repeated growth. Longer
    // entries still fit, since the array grows when needed.
    out.reserve(cache.size() * 256 + 2);
    out += '{';
    bool first = true;
    for (const auto &it : entries) {
        if (!first)
            out += ',';
        first = false;
        const Song &s = it.value();
        appendJsonString(out, it.key());
        // These literals have to match those in CanonicalCacheReader::read. A space or another
        // order would still be read correctly, but through the slower general parser each time.
        out += ":{\"p\":";
        appendJsonString(out, s.path);
        out += ",\"t\":";
        appendJsonString(out, s.title);
        out += ",\"a\":";
        appendJsonString(out, s.artist);
        out += ",\"al\":";
        appendJsonString(out, s.album);
        out += ",\"f\":";
        appendJsonString(out, s.folder);
        out += ",\"m\":";
        out += QByteArray::number(s.modified);
        out += '}';
    }
    out += '}';
    return out;
}

QString musicCacheText(const MusicCache &cache)
{
    return QString::fromUtf8(musicCacheBytes(cache));
}

// One listed folder on the walk's stack. The stack replaces recursion, so the walk can stop after
// each file and go on later.
struct Walk::Frame {
    enum class Kind : quint8 { Folder, File };
    struct Entry {
        QString path;
        QByteArray native; // the same path as the system names it (Linux)
        Kind kind;
    };
    // Sorted by path; only folders and matching files, kinds as the listing found them.
    std::vector<Entry> entries;
    // The next entry to hand out; those before it have been moved from.
    size_t index = 0;
};

// The root is listed at once. If it is missing or is no folder, the stack stays empty and next()
// gives nothing.
Walk::Walk(const QString &folder, const QStringList &extensions) : m_extensions(extensions)
{
    enter(folder);
}

// Defined here because Frame is complete only in this file, and destroying or moving the stack
// needs its full type.
Walk::~Walk() = default;
Walk::Walk(Walk &&) noexcept = default;
Walk &Walk::operator=(Walk &&) noexcept = default;

#ifdef Q_OS_WIN
void Walk::enter(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return;
    // A link back to an ancestor would otherwise be walked for ever.
    const QString real = info.canonicalFilePath();
    // The canonical path is empty when the target does not exist. A folder met a second time by
    // another link is skipped too.
    if (real.isEmpty() || m_visited.contains(real))
        return;
    m_visited.insert(real);

    Frame frame;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        // Hidden entries and folders called "Android" are left out here, which keeps everything
        // below them out as well.
        if (name.startsWith(u'.') || name == u"Android")
            continue;
        const QFileInfo entry = it.fileInfo();
        const QString path = joinPath(folder, name);
        if (entry.isDir())
            frame.entries.push_back({path, {}, Frame::Kind::Folder});
        else if (entry.isFile() && m_extensions.contains(extOf(path)))
            frame.entries.push_back({path, {}, Frame::Kind::File});
    }
    // Directory listings come in no fixed order; sorting makes repeated walks give the same
    // sequence.
    std::sort(frame.entries.begin(), frame.entries.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    m_stack.push_back(std::move(frame));
}

// Does nothing here, as logUnnamed does on this platform: there are no native byte names to
// collect.
void Walk::collectUnnamed(const QByteArray &, bool) {}
#else
// One listing of the folder with the system's own calls: the kind of most entries comes with the
// listing, so only links cost a stat, and the names Qt cannot hold are met in the same pass.
void Walk::enter(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // A link back to an ancestor would otherwise be walked for ever; the folder's identity on its
    // device is its real location.
    const std::pair<quint64, quint64> id{quint64(st.st_dev), quint64(st.st_ino)};
    if (m_visited.contains(id))
        return;
    m_visited.insert(id);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    const QByteArray prefix = native.endsWith('/') ? native : native + '/';
    Frame frame;
    bool unnamed = false;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArrayView name(e->d_name);
        // The leading dot also covers "." and "..", which readdir returns and which would
        // otherwise lead the walk back into itself.
        if (name.startsWith('.') || name == "Android")
            continue;
        if (!name.isValidUtf8()) {
            unnamed = true;
            continue;
        }
        bool isDir = e->d_type == DT_DIR;
        bool isFile = e->d_type == DT_REG;
        // A link needs its target's kind, and some file systems report no kind at all. With flags
        // 0 fstatat follows links; if it fails, as for a dangling link, both kinds stay false and
        // the entry is skipped.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat target;
            if (::fstatat(fd, e->d_name, &target, 0) == 0) {
                isDir = S_ISDIR(target.st_mode);
                isFile = S_ISREG(target.st_mode);
            }
        }
        if (!isDir && !isFile)
            continue;
        // The name must be copied, because the entry belongs to `dir` and may be overwritten by
        // the next readdir.
        const QString text = QString::fromUtf8(name);
        // Only files are filtered by extension; folders have to stay in whatever their name.
        if (isFile && !m_extensions.contains(extOf(text)))
            continue;
        frame.entries.push_back(Frame::Entry{joinPath(folder, text), prefix + QByteArray(name.data(), name.size()),
                                             isDir ? Frame::Kind::Folder : Frame::Kind::File});
    }
    ::closedir(dir);
    std::sort(frame.entries.begin(), frame.entries.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    m_stack.push_back(std::move(frame));
    // Runs after closedir and lists the folder a second time, a cost met only where such a name
    // was seen.
    if (unnamed)
        collectUnnamed(native, true);
}

// The same rules as the walk, over the folder's raw names: in a folder Qt can name, only the
// names it left out; below a folder it cannot name, everything. Links to folders are not followed
// here, so no cycle needs a guard.
void Walk::collectUnnamed(const QByteArray &folder, bool folderNamed)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    // Names are copied and the folder closed before going deeper, so the recursion holds one open
    // folder at a time however deep the tree is.
    std::vector<std::pair<QByteArray, unsigned char>> entries;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArrayView name(e->d_name);
        if (name.startsWith('.') || name == "Android" || (folderNamed && name.isValidUtf8()))
            continue;
        entries.emplace_back(name.toByteArray(), e->d_type);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (const auto &[name, type] : entries) {
        const QByteArray path = folder.endsWith('/') ? folder + name : folder + '/' + name;
        bool isDir = type == DT_DIR;
        bool isFile = type == DT_REG;
        bool isLink = type == DT_LNK;
        struct stat st;
        // lstat, not stat, so a link is still recognised as one and a link to a folder is not
        // entered.
        if (type == DT_UNKNOWN && ::lstat(path.constData(), &st) == 0) {
            isDir = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
            isLink = S_ISLNK(st.st_mode);
        }
        // A link to a file counts as that file. A link to a folder leaves both flags false and is
        // passed over.
        if (isLink && ::stat(path.constData(), &st) == 0)
            isFile = S_ISREG(st.st_mode);
        if (isDir)
            collectUnnamed(path, false);
        else if (isFile && m_extensions.contains(extOf(QString::fromUtf8(name))))
            m_unnamed << path;
    }
}
#endif

// Goes depth first: a folder is entered where it stands among its sorted neighbours, and its
// contents come before the next neighbour. Returns nothing once the stack is empty, and again on
// later calls.
std::optional<QString> Walk::next()
{
    while (!m_stack.empty()) {
        Frame &top = m_stack.back();
        if (top.index >= top.entries.size()) {
            m_stack.pop_back();
            continue;
        }
        // Moved out, with the index already advanced, before enter() pushes a frame. The push may
        // move the frames in memory, and on return the walk continues behind this entry.
        Frame::Entry entry = std::move(top.entries[top.index++]);
        if (entry.kind == Frame::Kind::Folder) {
            enter(entry.path); // may invalidate `top`
        } else {
#ifdef Q_OS_WIN
            m_lastPath = entry.path;
#else
            m_lastNative = std::move(entry.native);
#endif
            return std::move(entry.path);
        }
    }
    return std::nullopt;
}

// Speaks of the path next() gave last. The result is empty if that file is gone by now, so callers
// must be ready to skip it.
std::optional<Walk::Stat> Walk::statLast() const
{
#ifdef Q_OS_WIN
    const auto st = statFile(m_lastPath);
    if (!st)
        return std::nullopt;
    return Stat{st->size, st->seconds};
#else
    struct stat st;
    if (m_lastNative.isEmpty() || ::stat(m_lastNative.constData(), &st) != 0)
        return std::nullopt;
    return Stat{qint64(st.st_size), qint64(st.st_mtime)};
#endif
}

Walk walk(const QString &folder, const QStringList &extensions)
{
    return Walk(folder, extensions);
}

#ifndef Q_OS_WIN
namespace {
// readId3 with the system's own calls on a native path: a first scan opens every MP3 file, and
// QFile's bookkeeping cost more than the reads.
std::optional<Id3> readId3Native(const QByteArray &path, WithCover withCover = WithCover::No)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // read may return fewer bytes than asked for, or be interrupted by a signal, so it is repeated
    // until `want` is reached, the file ends or an error occurs. The result is the number of bytes
    // really read.
    auto readFull = [fd](char *to, qint64 want) {
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd, to + got, size_t(want - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        return got;
    };
    std::optional<Id3> out;
    char header[10];
    struct stat st;
    if (readFull(header, 10) == 10 && std::memcmp(header, "ID3", 3) == 0 && ::fstat(fd, &st) == 0) {
        const auto *h = reinterpret_cast<const uchar *>(header);
        // Limits the buffer to what the file holds: a tag that claims 8 MiB in a file of 3,000,010
        // bytes leads to a read of 3,000,000.
        const qint64 left = std::max<qint64>(0, qint64(st.st_size) - 10);
        const qint64 want = std::min(tagSize(h), left);
        QByteArray body(want, Qt::Uninitialized);
        // The buffer starts uninitialised, so it is cut to the bytes that arrived before the
        // parser sees it.
        body.truncate(readFull(body.data(), want));
        // Byte 3 of the header is the tag's major version and byte 5 its flags.
        out = parseTagBody(h[3], h[5], body, withCover);
    }
    ::close(fd);
    return out;
}
} // namespace
#endif

// Reads and extends `cache`: a known file is answered without being opened, a new one is added.
// Songs come in walk order, folder after folder. Entries for files that no longer exist are not
// removed here.
QList<Song> scanMusic(const QStringList &folders, MusicCache &cache)
{
    // One walk yields each path once, so only overlapping folders need the set.
    const bool overlap = folders.size() > 1;
    QSet<QString> seen;
    QList<Song> out;
    QList<QByteArray> unnamed;
    for (const QString &folder : folders) {
        Walk w(folder, musicExtensions());
        while (auto path = w.next()) {
            if (overlap) {
                if (seen.contains(*path))
                    continue;
                seen.insert(*path);
            }
            // Must come before the next call of w.next(), which replaces the remembered path.
            const auto st = w.statLast();
            if (!st || st->size < kMinMusicBytes)
                continue;
            const QString key = cacheKey(*path, st->seconds, st->size);
            if (auto hit = cache.constFind(key); hit != cache.constEnd()) {
                out << *hit;
                continue;
            }
            // The path supplies all names first, so a file without a tag, or with some tag fields
            // empty, still has a title.
            Names n = fromName(*path, folder);
            if (extOf(*path) == u".mp3") {
#ifdef Q_OS_WIN
                const auto tag = readId3(*path);
#else
                const auto tag = readId3Native(w.nativeLast());
#endif
                if (tag) {
                    if (!tag->title.isEmpty())
                        n.title = tag->title;
                    if (!tag->artist.isEmpty())
                        n.artist = tag->artist;
                    if (!tag->album.isEmpty())
                        n.album = tag->album;
                }
            }
            Song s{*path, n.title, n.artist, n.album, parentOf(*path), st->seconds};
            // Stored under a key that holds the time and size just read, so the entry is used only
            // while both stay the same.
            cache.insert(key, s);
            out << std::move(s);
        }
        unnamed << w.unnamed();
    }
    logUnnamed(std::move(unnamed), kMinMusicBytes, "music");
    return out;
}

QFuture<std::pair<QList<Song>, MusicCache>> scanMusicBg(QStringList folders, MusicCache cache)
{
    // Folders and cache are owned by the task, so the caller's copies are not touched from the
    // other thread; the extended cache comes back with the songs. `mutable` is needed because
    // scanMusic changes the captured cache.
    return QtConcurrent::run([folders = std::move(folders), cache = std::move(cache)]() mutable {
        QList<Song> songs = scanMusic(folders, cache);
        return std::pair{std::move(songs), std::move(cache)};
    });
}

QList<LocalVideo> scanVideos(const QStringList &folders)
{
    QSet<QString> seen;
    QList<LocalVideo> out;
    QList<QByteArray> unnamed;
    for (const QString &folder : folders) {
        Walk w(folder, videoExtensions());
        while (auto path = w.next()) {
            if (seen.contains(*path))
                continue;
            seen.insert(*path);
            // An exception while one file is handled costs only that file; the walk goes on.
            try {
                const auto st = statFile(*path);
                if (!st || st->size < kMinVideoBytes)
                    continue;
                QString title = withoutExtension(lastPiece(*path));
                // Dots often stand for spaces in video names: "The.Long.Road.mkv" becomes "The
                // Long Road". The extension has to be gone before this step, or it would end up as
                // a word of the title.
                title.replace(u'.', u' ');
                out << LocalVideo{*path, clean(title), parentOf(*path), st->seconds};
            } catch (const std::exception &) {
            }
        }
        unnamed << w.unnamed();
    }
    logUnnamed(std::move(unnamed), kMinVideoBytes, "video");
    // Newest first. The stable sort keeps videos with the same time in walk order, so the list
    // does not change between scans.
    std::stable_sort(out.begin(), out.end(),
                     [](const LocalVideo &a, const LocalVideo &b) { return a.modified > b.modified; });
    return out;
}

QFuture<QList<LocalVideo>> scanVideosBg(QStringList folders)
{
    return QtConcurrent::run([folders = std::move(folders)] { return scanVideos(folders); });
}

std::optional<Id3> id3FromBytes(const QByteArray &data, WithCover withCover)
{
    if (data.size() < 10 || !data.startsWith("ID3"))
        return std::nullopt;
    const auto *h = reinterpret_cast<const uchar *>(data.constData());
    const qint64 size = tagSize(h);
    // mid() stops at the end of the data, so a tag that claims more than is there is parsed as far
    // as it goes.
    return parseTagBody(h[3], h[5], data.mid(10, size), withCover);
}

// Gives nothing when the file cannot be opened or does not begin with an ID3 header. A tag without
// usable text still gives an Id3, with empty fields.
std::optional<Id3> readId3(const QString &path, WithCover withCover)
{
#ifndef Q_OS_WIN
    return readId3Native(QFile::encodeName(path), withCover);
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    char header[10];
    if (file.read(header, 10) != 10 || std::memcmp(header, "ID3", 3) != 0)
        return std::nullopt;
    const auto *h = reinterpret_cast<const uchar *>(header);
    const qint64 left = std::max<qint64>(0, file.size() - 10);
    const qint64 want = std::min(tagSize(h), left);
    QByteArray body(want, Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
        const qint64 n = file.read(body.data() + got, want - got);
        if (n <= 0)
            break;
        got += n;
    }
    body.truncate(got);
    return parseTagBody(h[3], h[5], body, withCover);
#endif
}

// With root "/m", the path "/m/Band/Disc/01 - Song.mp3" gives title "Song", album "Disc" and
// artist "Band". An artist found in the file name has precedence over the folder's.
Names fromName(const QString &path, const QString &root)
{
    // The extension and a leading track number ("01 - ", "7. ") go, then "Artist - Title" splits;
    // written out, since a first scan meets every file here.
    QString name = withoutExtension(lastPiece(path));
    name.remove(0, trackNumberLength(name));
    Names n;
    if (const auto cut = artistTitleSplit(name)) {
        n.artist = clean(name.left(cut->first));
        n.title = clean(name.mid(cut->second));
    } else {
        n.title = clean(name);
    }
    const qsizetype cut = lastSeparator(path);
    const QString parent = cut < 0 ? QString() : path.left(cut);
    // Only the part below the root can name an album or artist. A file lying directly in the root
    // leaves `rel` empty, so the root's own name is not taken for an album.
    const QString rel = parent.size() > root.size() ? parent.mid(root.size() + 1) : QString();
    const QStringList pieces = rel.isEmpty() ? QStringList() : splitPath(rel);
    if (!pieces.isEmpty()) {
        n.album = clean(pieces.back());
        if (n.artist.isEmpty() && pieces.size() >= 2)
            n.artist = clean(pieces[pieces.size() - 2]);
    }
    return n;
}

// A picture file beside the song comes before the one in the tag. The result carries either a file
// path or the picture bytes, with the other left empty.
std::optional<Cover> coverFor(const Song &song)
{
    static const QStringList bases{u"cover"_s, u"folder"_s, u"front"_s, u"album"_s, u"albumart"_s, u"обложка"_s};
    static const QStringList exts{u".jpg"_s, u".jpeg"_s, u".png"_s, u".webp"_s};
    for (const QString &base : bases) {
        // On file systems that tell case apart, "cover.jpg" and "Cover.jpg" are different files,
        // so both forms are tried. Base names rank above extensions: "cover.webp" is found before
        // "folder.jpg".
        const QString upper = base.left(1).toUpper() + base.mid(1);
        for (const QString &ext : exts) {
            for (const QString &form : {base, upper}) {
                const QString file = joinPath(song.folder, form + ext);
                if (QFileInfo::exists(file))
                    return Cover{file, {}};
            }
        }
    }
    if (extOf(song.path) == u".mp3") {
        if (auto tag = readId3(song.path, WithCover::Yes); tag && tag->cover)
            return Cover{{}, *tag->cover};
    }
    return std::nullopt;
}

// Keeps the dot and lowers the case: "/m/A.MP3" gives ".mp3". For "/a.b/file" the result is
// ".b/file", which equals no listed extension, so such a file is not matched.
QString extOf(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? QString() : path.mid(dot).toLower();
}

// 65 gives "1:05" and 3725 gives "1:02:05": minutes are padded only when hours stand before them.
QString fmtDur(qint64 seconds)
{
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    const QString ss = QString::number(s).rightJustified(2, u'0');
    if (h == 0)
        return QString::number(m) + u':' + ss;
    return QString::number(h) + u':' + QString::number(m).rightJustified(2, u'0') + u':' + ss;
}

QString lastPiece(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString parentOf(const QString &path)
{
    const qsizetype cut = lastSeparator(path);
    return cut < 0 ? QString() : path.left(cut);
}

// Turns a native name into text for the log without losing information: what is valid UTF-8 stays
// readable and each other byte shows as \x with two hex digits.
QString readableNative(const QByteArray &path)
{
    QString out;
    for (qsizetype i = 0; i < path.size();) {
        const uchar b = uchar(path[i]);
        // The length its lead byte announces; the view's check then rejects what is still wrong.
        qsizetype len = 0;
        // Bytes that cannot begin a sequence (0x80 to 0xC1 and 0xF5 up) keep length 0 and are
        // shown as hex.
        if (b < 0x80)
            len = 1;
        else if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4;
        // The min keeps the slice inside the path when a sequence is cut off at the end; the size
        // test below then rejects it.
        const QByteArrayView piece = QByteArrayView(path).sliced(i, std::min(len, path.size() - i));
        if (len > 0 && piece.size() == len && piece.isValidUtf8()) {
            out += QString::fromUtf8(piece);
            i += len;
        } else {
            out += u"\\x"_s + QString::number(b, 16).toUpper().rightJustified(2, u'0');
            // Moves one byte only, so a good character right after a bad byte is still recognised.
            ++i;
        }
    }
    return out;
}

// Decodes an ID3 text payload, whose first byte names the encoding: 3 is UTF-8, 1 and 2 are
// UTF-16, and anything else is taken as single bytes and left to cp1251.
QString text(const QByteArray &payload)
{
    if (payload.isEmpty())
        return {};
    const uchar enc = uchar(payload[0]);
    QByteArray r = payload.mid(1);
    QString out;
    if (enc == 3) {
        out = QString::fromUtf8(r);
    } else if (enc == 1 || enc == 2) {
        // The order assumed when there is no byte order mark; a mark, if present, overrides it and
        // is removed so that it does not become part of the text.
        bool little = enc == 1;
        if (r.size() >= 2 && uchar(r[0]) == 0xFF && uchar(r[1]) == 0xFE) {
            little = true;
            r.remove(0, 2);
        } else if (r.size() >= 2 && uchar(r[0]) == 0xFE && uchar(r[1]) == 0xFF) {
            little = false;
            r.remove(0, 2);
        }
        // An odd byte at the end is dropped. In little order the bytes 10 04 give 0x0410.
        const qsizetype units = r.size() / 2;
        out.resize(units);
        const auto *b = reinterpret_cast<const uchar *>(r.constData());
        for (qsizetype i = 0; i < units; ++i) {
            const uchar lo = little ? b[2 * i] : b[2 * i + 1];
            const uchar hi = little ? b[2 * i + 1] : b[2 * i];
            out[i] = QChar(char16_t(hi << 8 | lo));
        }
    } else {
        out = cp1251(r);
    }
    // Zeros end a text or separate several values in one frame. As spaces they are folded or
    // trimmed by clean(), so two values come out with one space between them.
    out.replace(QChar(0), u' ');
    return clean(out);
}

// Bytes above 191 are taken as a sign of Cyrillic text; without one, the bytes are read as
// Latin-1. The cast to uchar matters where char is signed, since such bytes would be negative.
QString cp1251(const QByteArray &bytes)
{
    const bool cyrillic = std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) > 191; });
    if (!cyrillic)
        return QString::fromLatin1(bytes);
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        char16_t c = b;
        if (b >= 192) {
            // The main alphabet is one unbroken row in both tables: 192 + 848 = 1040, which is
            // 0x0410, and 255 + 848 = 1103, which is 0x044F.
            c = char16_t(b + 848);
        } else {
            // Letters outside that row, among them those of Ukrainian, are mapped singly; other
            // bytes below 192 keep their Latin-1 value.
            switch (b) {
            case 165:
                c = 0x0490;
                break;
            case 168:
                c = 0x0401;
                break;
            case 170:
                c = 0x0404;
                break;
            case 175:
                c = 0x0407;
                break;
            case 178:
                c = 0x0406;
                break;
            case 179:
                c = 0x0456;
                break;
            case 180:
                c = 0x0491;
                break;
            case 184:
                c = 0x0451;
                break;
            case 186:
                c = 0x0454;
                break;
            case 191:
                c = 0x0457;
                break;
            default:
                break;
            }
        }
        out[i] = QChar(c);
    }
    return out;
}

// Folds each run of white space and underscores into one space and trims both ends: "  a__b "
// gives "a b".
QString clean(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'_' || isEcmaSpace(c)) {
            pendingSpace = true;
            continue;
        }
        // The space is written only when another character follows and something stands before it,
        // so neither end can receive one.
        if (pendingSpace && !out.isEmpty())
            out += u' ';
        pendingSpace = false;
        out += ch;
    }
    return out;
}

// The payload holds an encoding byte, a MIME type ended by a zero, a picture type byte, a
// description with its own terminator and then the picture. With "image/png" and an empty one-byte
// description, mimeEnd is 10 and the picture starts at 13.
std::optional<QByteArray> apic(const QByteArray &payload)
{
    const qsizetype n = payload.size();
    if (n < 2)
        return std::nullopt;
    const auto *b = reinterpret_cast<const uchar *>(payload.constData());
    const uchar enc = b[0];
    const qsizetype mimeEnd = payload.indexOf('\0', 1);
    if (mimeEnd < 0)
        return std::nullopt;
    qsizetype i = mimeEnd + 2; // the zero and the picture type
    qsizetype start;
    // A UTF-16 description ends with two zero bytes and is searched in steps of two, because a
    // single zero is half of many ordinary characters.
    if (enc == 1 || enc == 2) {
        while (i + 1 < n && !(b[i] == 0 && b[i + 1] == 0))
            i += 2;
        start = i + 2;
    } else {
        while (i < n && b[i] != 0)
            ++i;
        start = i + 1;
    }
    // Without a terminator the search runs to the end and `start` falls past it, so a cut-off
    // frame gives nothing, as does one with no picture bytes.
    if (start < n)
        return payload.mid(start);
    return std::nullopt;
}

} // namespace local_media
} // namespace vesko
