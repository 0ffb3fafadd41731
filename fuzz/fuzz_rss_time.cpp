// libFuzzer target: RFC 822 and ISO 8601 dates on arbitrary bytes.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "core/news.h"
#include "core/telegram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)vesko::news::rssTime(text);
    (void)vesko::isoTs(text);
    return 0;
}
