// Fuzz entry point: any bytes as the deferred index journal (the opened blob) and as one
// entry of the batch log. The journal taken must write back to bytes that read to the
// same journal; an entry that reads as a record must write back to the same record.
#include "fuzz_quiet.h"

#include "services/vault/index_record.h"
#include "services/vault/vault_index.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace zd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::silenceLogs();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    VaultIndex index;
    try {
        index.adoptJournal(bytes);
    } catch (const std::exception &) {
        index.adoptJournal(std::nullopt); // what the open does with a journal that does not read
    }
    const QByteArray written = index.journalBytes();
    VaultIndex again;
    again.adoptJournal(written); // the journal's own bytes never raise
    if (again.journalBytes() != written)
        fuzz::broken("the deferred journal does not write back to the same bytes");
    // The records it names are put back as the open does: each reads or is left out.
    const Json journal = again.journal();
    for (auto it = journal.begin(); it != journal.end(); ++it) {
        try {
            (void)IndexRecord::fromJson(it.value());
        } catch (const std::exception &) {
        }
    }

    // The same bytes as one batch log entry.
    const std::optional<Json> entry = parseJson(bytes);
    if (!entry || !entry->is_object())
        return 0;
    IndexRecord record;
    try {
        record = IndexRecord::fromJson(*entry);
    } catch (const std::exception &) {
        return 0;
    }
    const Json out = record.toJson();
    const IndexRecord back = IndexRecord::fromJson(out);
    if (dumpJson(back.toJson()) != dumpJson(out))
        fuzz::broken("a batch log record does not write back to the same record");
    return 0;
}
