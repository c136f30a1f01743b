// Fuzz entry point: the body of a PROPFIND answer, read by the parser the WebDAV client lists
// folders with, for the folder http://127.0.0.1:8080/dav/vault/notes/. The first byte's
// lowest bit asks for folders marked with "/".
//
// Checks: only the documented error (HttpError, for a document type declaration) comes out;
// every name is one entry directly in the folder (no separator, NUL or dot segment, a trailing
// "/" only when asked), names are unique, and every ETag belongs to a listed name.
#include "core/sync/sync_errors.h"
#include "core/sync/webdav_client.h"

#include "sync_fuzz_support.h"

#include <cstddef>
#include <cstdint>

using namespace zd;
using namespace zd::sync;

namespace {

const char *const kEntry = "webdav_propfind";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const bool mark = data[0] & 1;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    WebDavListing listing;
    try {
        listing = WebDavClient::parseListing(body, QStringLiteral("http://127.0.0.1:8080/dav/vault/notes/"), mark,
                                             QStringLiteral("PROPFIND notes"));
    } catch (const HttpError &) {
        return 0;
    }
    QSet<QString> seen;
    for (QString name : listing.names) {
        if (seen.contains(name))
            fuzz::fail(kEntry, "a name is listed twice");
        seen.insert(name);
        if (mark && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0')))
            fuzz::fail(kEntry, "a listed name is no entry of the folder");
    }
    for (auto it = listing.etags.cbegin(); it != listing.etags.cend(); ++it)
        if (!seen.contains(it.key()))
            fuzz::fail(kEntry, "an ETag belongs to no listed name");
    return 0;
}
