// Any bytes as the guide cache: no crash; whatever decodes encodes back to the same guide.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "core/epg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const vesko::Guide g = vesko::epgFromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!g.isEmpty() && vesko::epgFromJson(vesko::epgToJson(g)) != g)
        std::abort();
    return 0;
}
