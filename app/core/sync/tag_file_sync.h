#pragma once
// What sync does particularly for the vault's two encrypted tag files: a three-way merge when
// both sides changed one, base copies in ".sync/base_tags" that give the merge its base, and
// the move away from the plain-text tag files older versions wrote (fetching one no device
// has converted yet, deleting leftovers once the encrypted file is on the remote).
#include "core/sync/sync_client.h"
#include "core/sync/sync_index.h"
#include "core/tags/tag_files.h"

#include <QHash>

#include <functional>
#include <memory>

namespace zd::sync {

class VaultSyncService;

enum class TagMergeOutcome {
    merged,   // merged, written locally, uploaded and made the new base
    deferred, // nothing changed; the next round tries again
    declined, // not one of the two mergeable tag files
};

struct TagFileSyncConfig {
    QString vaultDir;
    QString vaultId;
    std::shared_ptr<SyncClient> client;
    TagFileCipher cipher{[] { return std::optional<QByteArray>(); }};
    std::function<void(const QString &)> log;   // notices (a "🔀" line counts as a merge)
    std::function<void(const QString &)> error; // error entries
    // An error's text made safe for the log (vault path replaced, cut); the plain text when unset.
    std::function<QString(const QString &)> redact;
    // One pending download more in the round's tally of local changes.
    std::function<void()> countDownload;
    // A deleted plain-text tag file came back: a device running an older version still writes it.
    std::function<void()> markLegacyTagWriterSeen;
    // Crash-safe writer of the merged local file; the atomic replacement when unset.
    TagFileWriter writer;
};

class TagFileSync {
public:
    static constexpr const char *kGraphFile = "tag_graph_v2.json.enc";
    static constexpr const char *kStylesFile = "tag_styles_v2.json.enc";

    explicit TagFileSync(TagFileSyncConfig config);

    // Takes what the config leaves unset from the vault's sync service: its folder, remote
    // vault, client, log and error lines, redaction and local-change tally. The service must
    // outlive the rounds this object serves.
    void bindTo(VaultSyncService &service);

    static bool isMergeableTagFile(const QString &rel);
    QString baseTagsDir() const;
    QString mergeTmpDir() const;

    // For a `conflict` entry of one of the two tag files whose local file exists.
    QCoro::Task<TagMergeOutcome> tryTagFileMerge(QString rel, QString localFile);
    // After the apply step: the base copy follows each tag file's settled state (a deletion
    // removes it, a deferral keeps it). Failures are logged.
    void saveBaseTagFiles(const MergeResult &entries) const;
    // Right after the remote index is read.
    QCoro::Task<void> pullUnmigratedPlaintextTagFiles(Catalogue remote);
    // Right after the pull, except while the vault is still joining.
    QCoro::Task<void> purgeLegacyPlaintextTagFiles(Catalogue remote);

    const QHash<QString, QString> &purgedLegacyHashes() const { return m_purgedLegacyHashes; }

private:
    QString cut(const QString &text) const;
    void log(const QString &text) const;
    void error(const QString &text) const;

    TagFileSyncConfig m_config;
    QHash<QString, QString> m_purgedLegacyHashes; // legacy name -> hash of the deleted remote version
};

} // namespace zd::sync
