// ID3v2 reading of untrusted bytes, with and without the picture.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "core/local_media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Most inputs should reach the frame loop, so the signature is supplied when missing.
    if (!bytes.startsWith("ID3"))
        bytes.prepend("ID3");
    using vesko::local_media::WithCover;
    (void)vesko::local_media::id3FromBytes(bytes, WithCover::Yes);
    (void)vesko::local_media::apic(bytes);
    (void)vesko::local_media::text(bytes);
    return 0;
}
