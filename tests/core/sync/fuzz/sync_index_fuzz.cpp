// Fuzz entry point: the text of an index document as the remote side or the local base holds
// it, read the two ways a round reads it: the one-pass reader of the compact form, and the
// JSON parser with the catalogue reader.
//
// Checks: only the documented errors come out; where the one-pass reader takes the text, the
// parser reads the same rows from it; and a catalogue written out as the remote or base
// document reads back the same, both ways.
#include "core/sync/sync_index.h"

#include "sync_fuzz_support.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace zd;
using namespace zd::sync;

namespace {

const char *const kEntry = "sync_index";

bool keepAll(const QString &) { return true; }

// The rows the parser reads from `text`; none when it is no JSON or has no catalogue.
std::optional<Catalogue> parsedRows(const QByteArray &text, bool *refused) {
    *refused = false;
    const std::optional<Json> doc = parseJson(text);
    if (!doc)
        return std::nullopt;
    try {
        return indexdoc::catalogueOf(*doc, keepAll).files;
    } catch (const FormatError &) {
        *refused = true;
        return std::nullopt;
    }
}

void roundTrip(const Catalogue &files) {
    for (const QByteArray &text : {indexdoc::remoteDocument(files), indexdoc::baseDocument(files)}) {
        bool refused = false;
        const std::optional<Catalogue> back = parsedRows(text, &refused);
        if (!back || !(*back == files))
            fuzz::fail(kEntry, "a written catalogue does not read back through the parser");
        const std::optional<Catalogue> compact = indexdoc::readCompactFiles(text);
        if (compact && !(*compact == files))
            fuzz::fail(kEntry, "a written catalogue reads back differently in one pass");
        if (!indexContentEquals(*back, files))
            fuzz::fail(kEntry, "a catalogue differs in content from itself");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Catalogue> compact = indexdoc::readCompactFiles(text);
    bool refused = false;
    const std::optional<Catalogue> parsed = parsedRows(text, &refused);
    if (compact) {
        if (!parsed || !(*parsed == *compact))
            fuzz::fail(kEntry, "the one-pass reader and the parser read different rows");
        roundTrip(*compact);
    } else if (parsed) {
        roundTrip(*parsed);
    }
    // Every row also reads alone.
    if (const std::optional<Json> doc = parseJson(text); doc && doc->is_object() && doc->contains("files") &&
                                                         (*doc)["files"].is_object()) {
        for (const auto &[path, row] : (*doc)["files"].items()) {
            try {
                const Idx idx = Idx::fromDyn(row);
                const Idx again = Idx::fromDyn(idx.toJson());
                if (!(again == idx))
                    fuzz::fail(kEntry, "a row does not survive its own form");
            } catch (const FormatError &) {
            }
        }
    }
    return 0;
}
