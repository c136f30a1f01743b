// One sync round of a vault towards one endpoint, and the link state that tells whether the
// vault's next round only pulls.
#include "core/sync/vault_sync_service.h"

#include "core/sync/sync_errors.h"
#include "core/sync/sync_texts.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace zd::sync {
namespace {

std::atomic<quint64> g_stopEpoch{0};

} // namespace

quint64 syncStopEpoch() {
    return g_stopEpoch.load();
}

void raiseSyncStopEpoch() {
    g_stopEpoch.fetch_add(1);
}

bool VaultSyncService::hasLocalIndex() const {
    return QFileInfo::exists(m_vaultDir + QStringLiteral("/index.json.enc")) ||
           QFileInfo::exists(m_vaultDir + QStringLiteral("/index.json"));
}

void VaultSyncService::loadPersistedState() {
    const auto writeState = [this](const char *state) {
        Json j = Json::object();
        j["state"] = state;
        writeFileAtomic(linkStateFile(), dumpJson(j));
    };
    try {
        if (hasLocalIndex()) {
            m_bootstrap = false;
            writeState("attached");
        } else if (QFileInfo::exists(linkStateFile())) {
            m_bootstrap = false;
            QFile f(linkStateFile());
            if (!f.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("Cannot read the link state: %1").arg(f.errorString()));
            const auto doc = parseJson(f.readAll());
            m_bootstrap = doc && doc->is_object() && doc->value("state", std::string()) == "bootstrap";
        } else {
            m_bootstrap = true;
            writeState("bootstrap");
        }
    } catch (const std::exception &e) {
        qWarning("[Sync] link state not loaded: %s", qPrintable(errorMessage(e)));
    }
}

} // namespace zd::sync
