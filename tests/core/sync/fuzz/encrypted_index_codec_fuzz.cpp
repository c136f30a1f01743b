// Fuzz entry point: the remote index payload as the codec opens it under a fixed vault key.
// The first byte picks the mode: even, the rest is a payload as downloaded; odd, the rest is
// a plain index text that is sealed first and then opened again.
//
// Checks: a payload either decodes or raises FormatError (an unusable payload is never an
// empty vault); a decoded plain object is marked as read in the clear; a sealed text opens
// to exactly what it held.
#include "core/sync/encrypted_index_codec.h"

#include "sync_fuzz_support.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace zd;
using namespace zd::sync;

namespace {

const char *const kEntry = "encrypted_index_codec";

EncryptedIndexCodec &codec() {
    static EncryptedIndexCodec c(crypto::SecretKey(QByteArray(32, '\x42')));
    return c;
}

void decodeDownloaded(const QByteArray &payload) {
    const QString text = QString::fromUtf8(payload);
    auto ran = fuzz::run(kEntry, codec().decodeAsync(text));
    if (!ran.value) {
        if (!ran.error || ran.error->isEmpty())
            fuzz::fail(kEntry, "a refused payload gave no reason");
        return;
    }
    const DecodedIndex &d = *ran.value;
    if (!d.compactFiles && (!d.document || !d.document->is_object()))
        fuzz::fail(kEntry, "a decoded payload holds neither rows nor an object");
    if (d.readInClear != codec().lastReadWasPlaintext())
        fuzz::fail(kEntry, "the plain-text mark disagrees with the last read");
}

void sealAndOpen(const QByteArray &plain) {
    auto sealed = fuzz::run(kEntry, codec().encodeAsync(plain));
    if (!sealed.value)
        fuzz::fail(kEntry, "a text could not be sealed");
    if (!crypto::looksLikeBox(sealed.value->toUtf8()))
        fuzz::fail(kEntry, "a sealed text is no box");
    auto opened = fuzz::run(kEntry, codec().decodeAsync(*sealed.value));
    if (!opened.value)
        fuzz::fail(kEntry, "a sealed text did not open");
    const DecodedIndex &d = *opened.value;
    if (const std::optional<Catalogue> compact = indexdoc::readCompactFiles(plain)) {
        if (d.readInClear || !d.compactFiles || !(*d.compactFiles == *compact))
            fuzz::fail(kEntry, "sealed rows opened differently");
        return;
    }
    if (const std::optional<Json> doc = parseJson(plain)) {
        const Json expected = doc->is_object() ? *doc : Json::object();
        if (d.readInClear || d.compactFiles || !d.document || dumpJson(*d.document) != dumpJson(expected))
            fuzz::fail(kEntry, "a sealed document opened differently");
        return;
    }
    // A box that opens to no JSON yields the box itself, which has no catalogue.
    if (!d.readInClear || !d.document || d.document->contains("files"))
        fuzz::fail(kEntry, "a sealed text that is no JSON was not read as the box itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    fuzz::ensureApp();
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0)
        decodeDownloaded(rest);
    else
        sealAndOpen(rest);
    return 0;
}
