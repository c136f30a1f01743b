// Fuzz entry point: any bytes as the plain text of the note index file. The direct reader
// and the JSON reader must agree on what they both read, and the records written again
// must read back to the same text.
#include "fuzz_quiet.h"

#include "services/vault/index_text_reader.h"
#include "services/vault/vault_index.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace zd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::silenceLogs();
    const QByteArray plain(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QList<IndexRecord>> direct = readPlainIndexRecords(plain);

    // What the JSON reader makes of it, as the unlock does when the direct reader declines.
    std::optional<QList<IndexRecord>> viaJson;
    if (const std::optional<Json> root = parseJson(plain); root && root->is_object()) {
        try {
            VaultIndex index;
            (void)index.adopt(*root);
            viaJson = index.records();
        } catch (const std::exception &) {
            // a record that does not read: the unlock refuses the file
        }
    }
    if (!direct)
        return 0;
    // The direct reader only takes what this version writes, which the JSON reader reads too.
    if (!viaJson)
        fuzz::broken("the direct index reader took a text the JSON reader refuses");
    if (viaJson->size() != direct->size())
        fuzz::broken("the two index readers disagree on the number of records");
    for (qsizetype i = 0; i < direct->size(); ++i)
        if (dumpJson(direct->at(i).toJson()) != dumpJson(viaJson->at(i).toJson()))
            fuzz::broken("the two index readers disagree on a record");

    // Written again, the records read back to the very same text.
    VaultIndex index;
    (void)index.adoptRecords(*direct);
    const QByteArray again = index.serialize();
    const std::optional<QList<IndexRecord>> reread = readPlainIndexRecords(again);
    if (!reread)
        fuzz::broken("the index as written does not read back directly");
    VaultIndex third;
    (void)third.adoptRecords(*reread);
    if (third.serialize() != again)
        fuzz::broken("the index does not write back to the same text");
    return 0;
}
