// Guide text of any shape through the streaming reader: no crash, the kept tail within its
// bound, and, while the tail is never cut, the same guide whatever the piece size.
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "core/ecma_regex.h"
#include "core/epg.h"

namespace ecma = vesko::ecma;

using namespace Qt::StringLiterals;

using namespace vesko;

namespace {

// Names and ids pair up by index, so both arrays need the five entries the loop reads. Two
// channels have an empty tvgId, so the maps are also built from entries without an id.
QList<Channel> channels()
{
    QList<Channel> list;
    const char16_t *names[] = {u"Интер", u"Первый канал HD", u"HD", u"1+1", u"СТБ +2"};
    const char16_t *ids[] = {u"a", u"b@SD", u"", u"", u"c"};
    for (int i = 0; i < 5; ++i) {
        Channel c;
        c.name = QString::fromUtf16(names[i]);
        c.tvgId = QString::fromUtf16(ids[i]);
        c.urls = {u"http://x"_s};
        list.append(c);
    }
    return list;
}

// Parses the bytes in steps of `piece`, which must be positive or the loop would not advance.
// maxCarry is only ever raised, so the caller sets it to 0 first.
Guide run(QByteArrayView bytes, qsizetype piece, qsizetype *maxCarry)
{
    static const QList<Channel> list = channels();
    static const auto idMap = epgIdMap(list);
    static const auto nameMap = epgNameMap(list);
    Guide g;
    XmltvParser p(idMap, nameMap, g, 1735732800);
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        // The last step takes what is left: 10 bytes with a piece of 4 are fed as 4, 4 and 2.
        p.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        *maxCarry = std::max(*maxCarry, p.carryLength());
    }
    // Comes before the length checks, so that programmes added at the end are checked too.
    p.finish();
    for (const QList<Prog> &l : std::as_const(g)) {
        for (const Prog &x : l) {
            if (x.desc.size() > kEpgDescChars || x.title.size() > kEpgTitleChars)
                std::abort();
        }
    }
    return g;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks a piece of 1 to 64 bytes: 0 gives 1, 63 gives 64, 200 gives 9. It is
    // not part of the body.
    const qsizetype piece = 1 + data[0] % 64;
    // The body as it comes, cut anywhere (inside a character too).
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);

    qsizetype carryWhole = 0, carryPieces = 0;
    const Guide whole = run(bytes, std::max<qsizetype>(bytes.size(), 1), &carryWhole);
    const Guide pieces = run(bytes, piece, &carryPieces);
    // The tail is measured after each feed, and it may exceed its limit by up to one piece.
    if (carryPieces > kEpgCarryBytes + piece)
        std::abort();
    if (bytes.size() <= kEpgCarryBytes && whole != pieces)
        std::abort();

    // The element scanner finds what the element pattern finds.
    if (text.size() <= 4096) {
        // The back reference makes the closing tag match the opening one, and the lazy body stops
        // at the first such tag.
        static const QRegularExpression element = ecma::compile(u"<(channel|programme)\\b([^>]*)>([\\s\\S]*?)</\\1>");
        auto it = element.globalMatch(text);
        bool same = true;
        // Each element found by the scanner takes the next match of the pattern, so order counts
        // as well as content.
        xmltvElements(text, [&](bool programme, QStringView attrs, QStringView body) {
            if (!it.hasNext()) {
                same = false;
                return;
            }
            const auto m = it.next();
            same = same && (m.captured(1) == u"programme") == programme && m.capturedView(2) == attrs
                   && m.capturedView(3) == body;
        });
        // Matches left over are elements that the scanner missed.
        if (!same || it.hasNext())
            std::abort();
        // The same elements on the bytes, decoded.
        QStringList fromText, fromBytes;
        xmltvElements(text, [&](bool programme, QStringView attrs, QStringView body) {
            fromText << QString::number(programme) + attrs.toString() + u'|' + body.toString();
        });
        xmltvElements(bytes, [&](bool programme, QByteArrayView attrs, QByteArrayView body) {
            fromBytes << QString::number(programme) + QString::fromUtf8(attrs) + u'|' + QString::fromUtf8(body);
        });
        if (fromText != fromBytes)
            std::abort();
    }
    // Both overloads must agree on input that is no time or has no title, too.
    if (parseXmltvTime(text) != parseXmltvTime(bytes) || _textOf(text, u"title") != _textOf(bytes, "title"))
        std::abort();
    return 0;
}
