// libFuzzer target: playlist parsing, the name rules and the catalogue step on arbitrary bytes.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "core/channels/catalogue.h"
#include "core/channels/m3u.h"
#include "core/channels/update.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    static const vesko::ChannelDb db(uR"({"recs":[[["main"],"ua","logos/a.png"]],"ids":{"a.ua":0},"names":{"a":0}})"_s);
    auto channels = vesko::parseM3u(text, {u"x"_s}, {u"http://x"_s}, u"Channel"_s);
    for (vesko::Channel &c : channels) {
        if (c.name.isEmpty() || c.urls.isEmpty())
            __builtin_trap();
        db.tag(c);
        (void)vesko::nameKey(c.name);
    }
    // The update pieces read the same text.
    vesko::PlaylistJoiner joiner;
    joiner.add(text);
    (void)vesko::filterPlaylist(joiner.result().text, {});
    (void)vesko::playlistUrls(text);
    (void)vesko::parseBlacklist(text.split(u'\n'));
    return 0;
}
