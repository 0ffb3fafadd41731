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

Guide run(const QString &text, qsizetype piece, qsizetype *maxCarry)
{
    static const QList<Channel> list = channels();
    static const auto idMap = epgIdMap(list);
    static const auto nameMap = epgNameMap(list);
    Guide g;
    XmltvParser p(idMap, nameMap, g, 1735732800);
    for (qsizetype at = 0; at < text.size(); at += piece) {
        p.feed(QStringView(text).sliced(at, std::min(piece, text.size() - at)));
        *maxCarry = std::max(*maxCarry, p.carryLength());
    }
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
    const qsizetype piece = 1 + data[0] % 64;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    qsizetype carryWhole = 0, carryPieces = 0;
    const Guide whole = run(text, std::max<qsizetype>(text.size(), 1), &carryWhole);
    const Guide pieces = run(text, piece, &carryPieces);
    if (carryPieces > kEpgCarryChars + piece)
        std::abort();
    if (text.size() <= kEpgCarryChars && whole != pieces)
        std::abort();

    // The element scanner finds what the element pattern finds.
    if (text.size() <= 4096) {
        static const QRegularExpression element = ecma::compile(u"<(channel|programme)\\b([^>]*)>([\\s\\S]*?)</\\1>");
        auto it = element.globalMatch(text);
        bool same = true;
        xmltvElements(text, [&](bool programme, QStringView attrs, QStringView body) {
            if (!it.hasNext()) {
                same = false;
                return;
            }
            const auto m = it.next();
            same = same && (m.captured(1) == u"programme") == programme && m.capturedView(2) == attrs
                   && m.capturedView(3) == body;
        });
        if (!same || it.hasNext())
            std::abort();
    }
    (void)parseXmltvTime(text);
    (void)_textOf(text, u"title");
    return 0;
}
