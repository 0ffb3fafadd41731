// libFuzzer target: the Telegram preview page reader and its HTML clean-up on arbitrary bytes.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "core/telegram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<vesko::TgPost> posts = vesko::parseTgPage(html);
    for (qsizetype i = 0; i < posts.size(); ++i) {
        if (i > 0 && posts[i - 1].id >= posts[i].id)
            __builtin_trap(); // ascending, each number once
        if (posts[i].images.size() > 2 || (posts[i].text.isEmpty() && posts[i].images.isEmpty()))
            __builtin_trap();
    }
    (void)vesko::cleanHtml(html);
    const QString once = vesko::unescapeHtml(html);
    if (once.size() > html.size())
        __builtin_trap(); // decoding never grows the text: the shortest reference that gives two code units is 8 long
    return 0;
}
