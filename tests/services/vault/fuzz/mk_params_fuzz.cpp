// Fuzz entry point: any bytes as the master key file mk.json. Parameters that are taken
// must be sane and write back to parameters equal to themselves; anything else is refused
// with one of the named errors, before anything is derived.
#include "fuzz_quiet.h"

#include "services/vault/mk_params.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace zd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::silenceLogs();
    // A fixed machine memory: what is refused as too large does not depend on the runner.
    static const bool memory = [] {
        MkParams::setAvailableMemoryKibForTesting(8 * 1024 * 1024);
        return true;
    }();
    (void)memory;
    const std::optional<Json> file = parseJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!file)
        return 0;
    std::shared_ptr<const MkParams> params;
    try {
        params = MkParams::fromJson(*file);
    } catch (const UnsupportedKdfException &) {
        return 0;
    } catch (const KdfParamsOutOfRange &) {
        return 0;
    } catch (const FormatError &) {
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mk.json refused with an unnamed error: %s\n", e.what());
        std::abort();
    }
    if (!params)
        fuzz::broken("mk.json taken without parameters");
    if (const auto *pbkdf2 = dynamic_cast<const MkKdfParams *>(params.get()))
        if (pbkdf2->iterations < MkKdfParams::kMinIterations || pbkdf2->iterations > MkKdfParams::kMaxIterations)
            fuzz::broken("mk.json taken with an iteration count out of range");
    const Json written = params->toJson();
    std::shared_ptr<const MkParams> back;
    try {
        back = MkParams::fromJson(written);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mk.json as written is refused: %s\n", e.what());
        std::abort();
    }
    if (dumpJson(back->toJson()) != dumpJson(written))
        fuzz::broken("mk.json does not write back to the same parameters");
    return 0;
}
