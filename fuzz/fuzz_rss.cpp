// libFuzzer target: the feed reader, its text helpers and the headline on arbitrary bytes.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "core/news.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Invalid UTF-8 becomes replacement characters, so every input reaches the reader.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<vesko::NewsItem> items = vesko::news::parseRss(text);
    if (items.size() > vesko::news::kMaxItems)
        __builtin_trap();
    // An item may be short or odd, but it must carry text.
    for (const vesko::NewsItem &item : items) {
        if (item.text.isEmpty())
            __builtin_trap();
        // One unit over kHeadlineChars still passes; two over trap.
        if (vesko::news::headline(item.text).size() > vesko::news::kHeadlineChars + 1)
            __builtin_trap();
        // The key has a fixed ceiling however long the text is: 70 passes, 71 traps.
        if (vesko::news::dedupeKey(item.text).size() > 70)
            __builtin_trap();
    }
    (void)vesko::news::merge({items, items}, 1'700'000'000);
    (void)vesko::news::strip(text);
    return 0;
}
