/*
 * Settles conflicts in the tag graph and tag styles files by merging their contents, and moves
 * vaults off the plaintext tag files that came before the encrypted ones. A merge downloads and
 * decrypts the remote version, merges it with the local one against a stored base copy, then
 * encrypts, writes locally, uploads and renews the base, in that order. saveBaseTagFiles() keeps
 * the base copies in step with what a round did. The vault folder, id and client must be set, by
 * the config or bindTo(), before the other steps run; the cipher has to come with the config.
 */
#include "core/sync/tag_file_sync.h"

#include "core/sync/sync_errors.h"
#include "core/sync/sync_texts.h"
#include "core/sync/tag_graph_merge.h"
#include "core/sync/vault_sync_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd::sync {

namespace {

struct LegacyPair {
    const char *plain;
    const char *encrypted;
};
// Two plaintext styles files share one encrypted counterpart, so a live "tag_styles_v2.json.enc"
// settles both rows.
const LegacyPair kLegacyPairs[] = {
    {"tag_graph_v2.json", "tag_graph_v2.json.enc"},
    {"tag_styles_v2.json", "tag_styles_v2.json.enc"},
    {"tag_styles.json", "tag_styles_v2.json.enc"},
};

// A name without a row and a row that is not alive both give false. After a true result, find() on
// the same catalogue is known to return a row, which the callers below dereference unchecked.
bool liveIn(const Catalogue &remote, const QString &name) {
    const Idx *row = remote.find(name);
    return row && row->alive();
}

QByteArray readAllOrThrow(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    QByteArray bytes = f.readAll();
    // readAll() returns what it got even when reading breaks off, so a short or empty result can
    // only be told from a complete one by the error state. Without this, a truncated file would go
    // into a merge or become a base copy.
    if (f.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    return bytes;
}

void removeQuietly(const QString &path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning("[TagMerge] scratch file %s not removed", qPrintable(QFileInfo(path).fileName()));
}

// Valid JSON of another kind, such as a list, is refused too, as the merge functions work on
// objects. `what` names the side at fault in the message.
Json objectOrThrow(const QString &text, const QString &what) {
    std::optional<Json> v = parseJson(text);
    if (!v || !v->is_object())
        throw FormatError(QStringLiteral("%1 is not a JSON object").arg(what));
    return std::move(*v);
}

} // namespace

TagFileSync::TagFileSync(TagFileSyncConfig config) : m_config(std::move(config)) {
    if (!m_config.writer)
        m_config.writer = defaultTagFileWriter();
}

// Fills in only what the config left empty, so values given to the constructor win and a second
// call changes nothing already bound. The callbacks hold a plain pointer to the service, which
// therefore has to outlive their use.
void TagFileSync::bindTo(VaultSyncService &service) {
    VaultSyncService *s = &service;
    if (m_config.vaultDir.isEmpty())
        m_config.vaultDir = service.vaultDir();
    if (m_config.vaultId.isEmpty())
        m_config.vaultId = service.vaultId();
    if (!m_config.client)
        m_config.client = service.client();
    if (!m_config.log)
        m_config.log = [s](const QString &line) { s->log(line); };
    if (!m_config.error)
        m_config.error = [s](const QString &line) { s->error(line); };
    if (!m_config.redact)
        m_config.redact = [s](const QString &text) { return s->redactForLog(text); };
    if (!m_config.countDownload)
        m_config.countDownload = [s] { ++s->localChanges().down; };
}

bool TagFileSync::isMergeableTagFile(const QString &rel) {
    return rel == QLatin1String(kGraphFile) || rel == QLatin1String(kStylesFile);
}

QString TagFileSync::baseTagsDir() const {
    return m_config.vaultDir + QStringLiteral("/.sync/base_tags");
}

QString TagFileSync::mergeTmpDir() const {
    return m_config.vaultDir + QStringLiteral("/.sync/merge_tmp");
}

QString TagFileSync::cut(const QString &text) const {
    if (m_config.redact)
        return m_config.redact(text);
    QString out = text;
    // The folder is replaced before the text is shortened: a path starting at character 290 would
    // otherwise be cut in the middle and no longer match, leaving part of it in the log.
    out.replace(m_config.vaultDir, QStringLiteral("<vault>"));
    return out.left(300);
}

void TagFileSync::log(const QString &text) const {
    if (m_config.log)
        m_config.log(text);
    else
        qInfo().noquote() << text;
}

void TagFileSync::error(const QString &text) const {
    if (m_config.error)
        m_config.error(text);
    else
        qWarning().noquote() << text;
}

// `declined` means the file is not one of the two mergeable ones, `deferred` that the conflict
// stays for a later round, `merged` that local file, remote file and base copy now agree. The
// parameters are taken by value because the coroutine uses them after suspending, when a caller's
// temporaries may be gone.
QCoro::Task<TagMergeOutcome> TagFileSync::tryTagFileMerge(QString rel, QString localFile) {
    if (!isMergeableTagFile(rel))
        co_return TagMergeOutcome::declined;
    makeOwnerOnlyPath(mergeTmpDir());
    // The scratch file is named after the tag file alone, so two merges of the same file must not
    // run at once.
    const QString remoteCopy = mergeTmpDir() + QLatin1Char('/') + rel;
    QString failure;
    // Where the server gives version tags, the merge replaces only the version it merged.
    const bool conditional = m_config.client->supportsConditionalUploads();
    std::optional<QString> mergedFrom;
    if (conditional) {
        try {
            // Read before the download on purpose. If another device writes between the two calls,
            // the tag is older than the content and the upload is refused; read afterwards, it
            // could belong to a version never merged here, which the upload would then overwrite.
            mergedFrom = co_await m_config.client->remoteFileEtag(m_config.vaultId, rel);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[TagMerge] version tag of %1 not read: %2").arg(rel, cut(errorMessage(e)));
        }
    }
    try {
        co_await m_config.client->downloadFile(m_config.vaultId, rel, remoteCopy, std::nullopt);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        removeQuietly(remoteCopy);
        error(texts()->core_sync_tagmerge_download_remote() +
              rel +
              texts()->core_sync_failed() +
              failure);
        co_return TagMergeOutcome::deferred;
    }

    const QString skipped =
        QStringLiteral("[TagMerge] ") + rel +
        texts()->core_sync_skipped_this_round_vault_locked();
    TagMergeOutcome outcome = TagMergeOutcome::deferred;
    try {
        const QString localText = QString::fromUtf8(readAllOrThrow(localFile));
        const QString remoteText = QString::fromUtf8(readAllOrThrow(remoteCopy));
        const std::optional<QString> localPlain = co_await m_config.cipher.decrypt(localText);
        const std::optional<QString> remotePlain = co_await m_config.cipher.decrypt(remoteText);
        // A missing result from the cipher is taken as a locked vault. Nothing has been written
        // yet, so the next round can start over.
        if (!localPlain || !remotePlain) {
            removeQuietly(remoteCopy);
            log(skipped);
            co_return TagMergeOutcome::deferred;
        }
        const Json local = objectOrThrow(*localPlain, QStringLiteral("the local version"));
        const Json remote = objectOrThrow(*remotePlain, QStringLiteral("the remote version"));

        // Without a readable base the merge runs two-way.
        std::optional<Json> base;
        const QString baseFile = baseTagsDir() + QLatin1Char('/') + rel;
        // Base copies are stored encrypted, just as the local file was, and need the same cipher.
        if (QFileInfo(baseFile).isFile()) {
            QString baseText;
            try {
                baseText = QString::fromUtf8(readAllOrThrow(baseFile));
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[TagMerge] base copy of %1 unreadable, merging two-way: %2")
                                            .arg(rel, errorMessage(e));
            }
            std::optional<QString> plain;
            if (!baseText.isNull())
                plain = co_await m_config.cipher.decrypt(baseText);
            if (plain)
                if (std::optional<Json> parsed = parseJson(*plain); parsed && parsed->is_object())
                    base = std::move(parsed);
        }

        QString merged;
        if (rel == QLatin1String(kGraphFile)) {
            const TagGraphMergeResult r = tagGraphMerge(base ? &*base : nullptr, local, remote);
            merged = r.json;
            log(QStringLiteral("🔀 ") + rel +
                texts()->core_sync_tag_merge_1_added_2()
                    .arg(r.addedCount)
                    .arg(r.autoCount)
                    .arg(r.lwwCount));
        } else {
            merged = tagStylesMerge(base ? &*base : nullptr, local, remote);
            log(QStringLiteral("🔀 ") + rel +
                texts()->core_sync_style_merge_succeeded());
        }

        // The vault may have been locked during the awaits above; the local file is still
        // untouched here.
        const std::optional<QString> sealed = co_await m_config.cipher.encrypt(merged);
        if (!sealed) {
            removeQuietly(remoteCopy);
            log(skipped);
            co_return TagMergeOutcome::deferred;
        }
        // Written before the upload because the upload reads this file. If the upload then fails,
        // the local file already holds the merge while the base stays old, and the next merge
        // starts from there.
        co_await m_config.writer(localFile, *sealed);
        if (conditional && mergedFrom) {
            // A refusal (another device wrote meanwhile) leaves the base as it was: the next
            // round meets the conflict again and merges the newer version in.
            auto upload = m_config.client->uploadFileIf(m_config.vaultId, rel, localFile, UploadPrecondition{mergedFrom});
            co_await std::move(upload);
        } else {
            co_await m_config.client->uploadFile(m_config.vaultId, rel, localFile);
        }
        makeOwnerOnlyPath(baseTagsDir());
        // Comes last because the base must be a version both sides have. Were it saved before a
        // failed upload, a tag just added here would be in the base and the local file but not in
        // the remote one, which a three-way merge reads as deleted there.
        writeFileAtomic(baseFile, readAllOrThrow(localFile));
        outcome = TagMergeOutcome::merged;
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull())
        log(QStringLiteral("[TagMerge] ") + rel +
            texts()->core_sync_merge_failed() +
            cut(failure));
    removeQuietly(remoteCopy);
    co_return outcome;
}

// Run this after the round has carried out its actions, since it copies the local files as they
// are now. A failure for one file is only logged, and the other is still handled.
void TagFileSync::saveBaseTagFiles(const MergeResult &entries) const {
    makeOwnerOnlyPath(baseTagsDir());
    for (const auto &[rel, entry] : entries) {
        if (!isMergeableTagFile(rel))
            continue;
        const QString base = baseTagsDir() + QLatin1Char('/') + rel;
        const QString local = m_config.vaultDir + QLatin1Char('/') + rel;
        try {
            switch (entry.action) {
            case MergeAction::deleteFile:
                // A base left behind would be compared with a later file of the same name as if
                // that had grown out of the deleted one.
                if (QFileInfo::exists(base) && !QFile::remove(base))
                    throw IoError(QStringLiteral("Cannot remove the base copy of %1").arg(rel));
                break;
            // The two sides still differ, so the last common version stays the base.
            case MergeAction::defer:
                break;
            case MergeAction::noop:
            case MergeAction::download:
            case MergeAction::upload:
            case MergeAction::conflict:
                if (QFileInfo(local).isFile())
                    writeFileAtomic(base, readAllOrThrow(local));
                break;
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[TagMerge] base copy of %1 not refreshed: %2")
                                        .arg(rel, cut(errorMessage(e)));
        }
    }
}

// Fetches a plaintext tag file only while it is the sole form around: live remotely, with no live
// encrypted counterpart there and neither form in the local folder. A device that already has
// either one keeps it, so local tags are not overwritten.
QCoro::Task<void> TagFileSync::pullUnmigratedPlaintextTagFiles(Catalogue remote) {
    for (const LegacyPair &pair : kLegacyPairs) {
        const QString plain = QString::fromLatin1(pair.plain);
        const QString encrypted = QString::fromLatin1(pair.encrypted);
        if (!liveIn(remote, plain) || liveIn(remote, encrypted))
            continue;
        const QString localPlain = m_config.vaultDir + QLatin1Char('/') + plain;
        if (QFileInfo::exists(localPlain) || QFileInfo::exists(m_config.vaultDir + QLatin1Char('/') + encrypted))
            continue;
        if (m_config.countDownload)
            m_config.countDownload();
        QString failure;
        bool notFound = false;
        try {
            co_await m_config.client->downloadFile(m_config.vaultId, plain, localPlain, remote.find(plain)->hash);
        } catch (const std::exception &e) {
            // Decided inside the handler, as only the message outlives it. A file that the
            // catalogue lists but the server no longer has is logged as a plain line, not as an
            // error.
            notFound = isNotFound(e);
            failure = errorMessage(e);
        }
        const QString failedPrefix =
            texts()->core_sync_tagmerge_download_remote() +
            plain +
            texts()->core_sync_failed();
        if (failure.isNull())
            log(texts()->core_sync_tagmerge_fetched_not_yet_migrated()
                    .arg(plain));
        else if (notFound)
            log(failedPrefix + QStringLiteral("404"));
        else
            error(failedPrefix + cut(failure));
    }
}

// Deletes plaintext tag files from the remote side once their encrypted counterpart is live there,
// and remembers the hash of each one deleted to notice when it comes back.
QCoro::Task<void> TagFileSync::purgeLegacyPlaintextTagFiles(Catalogue remote) {
    for (const LegacyPair &pair : kLegacyPairs) {
        const QString plain = QString::fromLatin1(pair.plain);
        if (!liveIn(remote, plain))
            continue;
        const QString mark = remote.find(plain)->hash.value_or(QStringLiteral("<no-hash>"));
        const auto known = m_purgedLegacyHashes.constFind(plain);
        if (known != m_purgedLegacyHashes.cend()) {
            // The same hash means the row still describes the file already deleted. After deleting
            // one with hash "a1", a row with "a1" is passed over, while "b2" shows that something
            // wrote the plaintext file again: that is reported, and the file may be deleted once
            // more. Rows without a hash share one mark and count as equal.
            if (*known == mark)
                continue;
            if (m_config.markLegacyTagWriterSeen)
                m_config.markLegacyTagWriterSeen();
        }
        // Without a live encrypted counterpart the plaintext file may be the only remote copy of
        // these tags, so it stays. The check follows the one above so that a returning file is
        // reported in this case too.
        if (!liveIn(remote, QString::fromLatin1(pair.encrypted)))
            continue;
        QString failure;
        try {
            co_await m_config.client->deleteRemoteFile(m_config.vaultId, plain);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull()) {
            error(texts()->core_sync_remote_delete_failed_2() +
                  plain + QStringLiteral(": ") + failure);
            continue;
        }
        // Recorded only after the deletion succeeded, so a failed one is tried again on the next
        // call.
        m_purgedLegacyHashes.insert(plain, mark);
        log(texts()->core_sync_tagmerge_removed_leftover_plaintext_tag()
                .arg(plain));
    }
}

} // namespace zd::sync
