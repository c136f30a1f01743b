// Fuzz entry point: any bytes as an ink stroke blob. What decodes is written again, and that
// blob must read back and write to the very same bytes.
#include "core/ink/ink_model.h"
#include "support/fuzz/fuzz_support.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zd::fuzz::silenceLogs();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<zd::InkEntityPtr> entities;
    try {
        entities = zd::decodeEntityBlob(bytes);
    } catch (const zd::InkBlobFormatException &) {
        return 0; // damage is reported, which is all a reader owes
    } catch (const std::invalid_argument &) {
        return 0; // a stroke tool code above 5
    }
    QByteArray again;
    try {
        again = zd::encodeEntityBlob(entities);
    } catch (const zd::InkEntityCodecException &) {
        return 0; // a family whose malformed bytes grew past 255 when replaced
    }
    const QByteArray third = zd::encodeEntityBlob(zd::decodeEntityBlob(again));
    if (third != again) {
        std::fprintf(stderr, "ink blob does not write back to the same bytes\n");
        std::abort();
    }
    (void)zd::inkContentBounds(entities);
    return 0;
}
