// Titles from file names: the written-out rules give what the patterns they stand for give.

#include <QRegularExpression>

#include <gtest/gtest.h>

#include "core/ecma_regex.h"
#include "core/local_media.h"

using namespace Qt::StringLiterals;
using namespace vesko;
using namespace vesko::local_media;

namespace {

// The rules as patterns, applied as the scan once applied them.
Names byPatterns(const QString &path, const QString &root)
{
    // Only the last dot with something after it counts: "many.dots.in.name.mp3" loses just ".mp3",
    // while "trailing dot." has nothing to lose.
    static const QRegularExpression extRe = ecma::compile(u"\\.[^.]+$");
    // The separator is required, so "07Seven" keeps its digits, and "1234 - Year" stays whole
    // because a fourth digit follows the three allowed.
    static const QRegularExpression trackRe = ecma::compile(u"^\\s*\\d{1,3}\\s*[-._)]\\s*");
    // The first group is lazy, so the split falls at the first dash with white space on both
    // sides: "Artist — Title — More" gives the title "Title — More".
    static const QRegularExpression splitRe = ecma::compile(u"^(.+?)\\s+[-–—]\\s+(.+)$");
    QString name = ecma::replaceAll(lastPiece(path), extRe, {});
    // The extension has to go first. For "7.mp3" the track rule would otherwise take "7." and
    // leave "mp3" as the title.
    name = ecma::replaceAll(name, trackRe, {});
    Names n;
    n.title = clean(name);
    if (const auto m = splitRe.match(name); m.hasMatch()) {
        n.artist = clean(m.captured(1));
        n.title = clean(m.captured(2));
    }
    Q_UNUSED(root);
    return n;
}

TEST(LocalMediaNames, WrittenRulesMatchThePatterns)
{
    // Expected values come from byPatterns, so a new name needs only its string here.
    const QStringList names{
        u"01 - Song.mp3"_s,
        u"01 - Artist - Title.mp3"_s,
        u"Artist - Title.mp3"_s,
        u"Artist – Title.flac"_s,
        u"Artist—Title.mp3"_s,
        u"Artist — Title — More.mp3"_s,
        u"1234 - Year.mp3"_s,
        u"123.Song.mp3"_s,
        u"  7 )  Seven.mp3"_s,
        u"7_Seven.mp3"_s,
        u"07Seven.mp3"_s,
        u"٣ - Arabic digit.mp3"_s,
        u"A -  .mp3"_s,
        u"A - \t.mp3"_s,
        u"A -  \n.mp3"_s,
        u"A\n - B.mp3"_s,
        u"A - B\nC.mp3"_s,
        u"A\u2028B - C.mp3"_s,
        u"A - B\u2029.mp3"_s,
        u" - B.mp3"_s,
        u"  - B.mp3"_s,
        u"A - .mp3"_s,
        u"A -B.mp3"_s,
        u"A- B.mp3"_s,
        u"A\u00a0-\u3000B.mp3"_s,
        u"A__-__B.mp3"_s,
        u"no extension"_s,
        u"trailing dot."_s,
        u".hidden"_s,
        u"many.dots.in.name.mp3"_s,
        u"12 - 34 - 56.mp3"_s,
        u"- - -.mp3"_s,
        u"A - - B.mp3"_s,
        u""_s,
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = u"/m/"_s + name;
        const Names got = fromName(path, u"/m"_s);
        const Names want = byPatterns(path, u"/m"_s);
        EXPECT_EQ(got.title, want.title);
        EXPECT_EQ(got.artist, want.artist);
    }
}

} // namespace
