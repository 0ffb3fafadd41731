// PLS/M3U radio playlists and directory answers from untrusted text.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "core/radio.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto list = vesko::radio::parseRadioPlaylist(text, u"http://example.com/radio/list.m3u"_s);
    (void)vesko::radio::dedupeStations(list);
    // The last argument turns exceptions off: malformed text gives a discarded value instead of a
    // throw, so stationsFromDirectory is also run on input that was never JSON.
    const vesko::Json j = vesko::Json::parse(reinterpret_cast<const char *>(data),
                                             reinterpret_cast<const char *>(data) + size, nullptr, false);
    // A standard exception counts as a refusal of the answer, not as a finding.
    try {
        (void)vesko::radio::stationsFromDirectory(j, u"UA"_s);
    } catch (const std::exception &) {
    }
    return 0;
}
