/*
 * Brings an encrypted vault's note records and its label in line with the remote vault_meta.enc. A
 * round reads the local records, opens the remote file, merges both lists record by record and
 * writes back only where something differs. The local index receives the records the filter picks,
 * while the remote file receives the whole merged list. Most failures are logged and the round
 * goes on with what it has, but an unreachable remote is not written to. The last opened file is
 * kept between rounds, so unchanged text need not be decrypted again.
 */
#include "core/sync/vault_meta_sync.h"

#include "core/sync/cloud_registry.h"
#include "core/sync/encrypted_index_codec.h"
#include "core/sync/vault_sync_service.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd::sync {
namespace {

// Text is taken without quotes and anything else as its JSON text, so the number 5 and the text
// "5" come out the same.
QString asText(const Json &v) {
    if (v.is_string())
        return fromStd(v.get<std::string>());
    return QString::fromUtf8(dumpJson(v));
}

// The entries keep their order, so reordering a list changes the joined text. A missing key or a
// value that is not a list gives empty text.
QString joined(const Json &item, const char *key) {
    if (!item.contains(key) || !item[key].is_array())
        return {};
    QStringList parts;
    for (const Json &v : item[key])
        parts << asText(v);
    return parts.join(QLatin1Char(','));
}

// Missing and non-numeric values read as 0, which makes a record without a time older than one
// with a positive time. Fractions are cut off.
qint64 intField(const Json &item, const char *key) {
    if (!item.contains(key))
        return 0;
    const Json &v = item[key];
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number())
        return static_cast<qint64>(v.get<double>());
    return 0;
}

// The items indexed by their text id, first place kept, later values winning.
std::pair<QStringList, QHash<QString, OwnedJson>> byId(const MetaItems &items) {
    QStringList order;
    QHash<QString, OwnedJson> map;
    for (const OwnedJson &item : items) {
        if (!item->is_object() || !item->contains("id"))
            continue;
        const Json &id = (*item)["id"];
        // A record without an id is skipped, but an id of another type raises an error that ends
        // the merge.
        if (!id.is_string())
            throw FormatError(QStringLiteral("vault_meta item with an id that is not a text"));
        const QString key = fromStd(id.get<std::string>());
        if (key.isEmpty())
            continue;
        // Only the first occurrence sets the position, while the insert below replaces the value
        // each time. Records n1, n2, n1 give the order n1, n2 with the content of the last n1.
        if (!map.contains(key))
            order << key;
        map.insert(key, item);
    }
    return {order, map};
}

// Every item an object with its own non-empty text id, no id twice: the list is its own
// merge result.
bool eachOnceById(const MetaItems &items) {
    QSet<QString> seen;
    seen.reserve(items.size());
    for (const OwnedJson &item : items) {
        if (!item->is_object())
            return false;
        const auto id = item->find("id");
        if (id == item->end() || !id->is_string())
            return false;
        const QString key = fromStd(id->get<std::string>());
        if (key.isEmpty() || seen.contains(key))
            return false;
        seen.insert(key);
    }
    return true;
}

} // namespace

// Lists that share their storage are equal without a look at the records. Otherwise records are
// compared by position, so the same records in another order do not count as the same list.
bool VaultMetaSync::sameItems(const MetaItems &a, const MetaItems &b) {
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(*a[i] == *b[i]))
            return false;
    }
    return true;
}

VaultMetaSync::VaultMetaSync(VaultMetaSyncConfig config) : m_config(std::move(config)) {}

// Without a callback the line goes to Qt's own log, so it is not lost.
void VaultMetaSync::log(const QString &text) const {
    if (m_config.log)
        m_config.log(text);
    else
        qInfo().noquote() << text;
}

void VaultMetaSync::error(const QString &text) const {
    if (m_config.error)
        m_config.error(text);
    else
        qWarning().noquote() << text;
}

// A short text that stands for a record when the round decides whether to write. A record n1,
// updated 7, with wraps np and mk and tags a and b gives "n1:7:mk,np:a,b:". A field that should
// cause a write by itself has to be part of this text.
QString VaultMetaSync::itemSig(const Json &item) {
    QString id = item.contains("id") ? asText(item["id"]) : QString();
    QString updated = item.contains("updated") ? asText(item["updated"]) : QString();
    QStringList wraps;
    if (item.contains("wraps") && item["wraps"].is_object())
        for (auto it = item["wraps"].begin(); it != item["wraps"].end(); ++it)
            wraps << fromStd(it.key());
    // Sorted because the two sides may have stored the same wraps in a different order.
    std::sort(wraps.begin(), wraps.end());
    return id + QLatin1Char(':') + updated + QLatin1Char(':') + wraps.join(QLatin1Char(',')) + QLatin1Char(':') +
           joined(item, "tags") + QLatin1Char(':') + joined(item, "aliases");
}

// Being a set, this ignores the order of the records, so reordering alone causes no write.
QSet<QString> VaultMetaSync::sigs(const MetaItems &items) {
    QSet<QString> out;
    for (const OwnedJson &item : items)
        out.insert(itemSig(*item));
    return out;
}

// The title has a time of its own, so a rename survives even when the other side changed the
// record later. If the local record is updated at 20 with title time 5 and the remote at 10 with
// title time 9, the local record stays but takes the remote title.
void VaultMetaSync::mergeTitleField(Json &target, const Json &local, const Json &remote) {
    const qint64 lt = intField(local, "title_updated");
    const qint64 rt = intField(remote, "title_updated");
    if (lt == 0 && rt == 0)
        return;
    // Equal title times leave the target as it is, with the title of the record that won.
    const Json *from = lt > rt ? &local : rt > lt ? &remote : nullptr;
    if (!from)
        return;
    // If the side with the later title time has no title, the title was removed there, so it goes
    // from the target too.
    if (from->contains("title"))
        target["title"] = (*from)["title"];
    else
        target.erase("title");
    target["title_updated"] = (*from)["title_updated"];
}

// Adds key wraps that only the losing record has, so that choosing the newer record does not lose
// a way to open the note. Wraps the target already has stay, apart from the "mk" case at the end.
void VaultMetaSync::mergeWraps(Json &target, const Json &source, const std::function<bool(const Json &)> &mkWrapOpens) {
    if (!source.contains("wraps") || !source["wraps"].is_object())
        return;
    const Json &from = source["wraps"];
    if (!target.contains("wraps") || !target["wraps"].is_object()) {
        target["wraps"] = from;
        return;
    }
    Json &into = target["wraps"];
    const bool targetHasNp = target.contains("has_np") && target["has_np"].is_boolean() && target["has_np"].get<bool>();
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (into.contains(it.key()))
            continue;
        // The "np" wrap is added only if the target itself says has_np. Otherwise an older copy
        // would bring it back into a record that no longer claims one.
        if (it.key() == "np" && !targetHasNp)
            continue;
        into[it.key()] = it.value();
    }
    // An "mk" wrap that opens with the vault key is never given up for one that does not:
    // the note would no longer open on this device.
    if (mkWrapOpens && from.contains("mk") && into.contains("mk") && into["mk"] != from["mk"] &&
        !mkWrapOpens(into["mk"]) && mkWrapOpens(from["mk"])) {
        // Reached only with a check at hand, two different wraps, a target wrap that fails the
        // check and a source wrap that passes. In all other cases the target keeps its own.
        into["mk"] = from["mk"];
    }
}

// Keeps the records of both sides, local order first and remote-only records after them. A record
// missing on one side is kept from the other, so absence alone does not delete anything.
MetaItems VaultMetaSync::mergeVaultMetaItems(const MetaItems &local, const MetaItems &remote,
                                             const std::function<bool(const Json &)> &mkWrapOpens) {
    // A side alone, or both sides alike (the usual round), is its own result only when each
    // record has its own text id: otherwise it goes through the merge below like any other
    // list, which drops records without an id, keeps an id once and refuses an id that is no
    // text, whichever side is empty.
    if (remote.isEmpty() && eachOnceById(local))
        return local;
    if (local.isEmpty() && eachOnceById(remote))
        return remote;
    if (sameItems(local, remote) && eachOnceById(local))
        return local;
    auto [localOrder, localMap] = byId(local);
    auto [remoteOrder, remoteMap] = byId(remote);
    QStringList order = localOrder;
    QHash<QString, OwnedJson> result = localMap;
    for (const QString &id : remoteOrder) {
        const OwnedJson &r = remoteMap[id];
        const auto have = localMap.constFind(id);
        if (have == localMap.cend()) {
            order << id;
            result.insert(id, r);
            continue;
        }
        const OwnedJson &l = *have;
        // Equal times favour the local record. The losing record still gives its missing wraps
        // and, where its title time is later, its title.
        if (intField(*l, "updated") >= intField(*r, "updated")) {
            OwnedJson kept = l;
            mergeWraps(*kept, *r, mkWrapOpens);
            mergeTitleField(*kept, *l, *r);
            result.insert(id, kept);
        } else {
            OwnedJson taken = r;
            mergeWraps(*taken, *l, mkWrapOpens);
            mergeTitleField(*taken, *l, *r);
            result.insert(id, taken);
        }
    }
    MetaItems out;
    out.reserve(order.size());
    for (const QString &id : order)
        out << result[id];
    return out;
}

// The content of the file before it is sealed. Without a label both label keys are left out, and
// the label's time is written only when it is known.
QByteArray VaultMetaSync::payload(const MetaItems &items, const std::optional<VaultLabel> &label) {
    Json doc = Json::object();
    doc["version"] = 1;
    Json list = Json::array();
    for (const OwnedJson &item : items)
        list.push_back(*item);
    doc["items"] = std::move(list);
    if (label) {
        doc["vaultLabel"] = toStd(label->text);
        if (label->updatedAt)
            doc["vaultLabelUpdatedAt"] = toStd(registryTimeText(*label->updatedAt));
    }
    return dumpJson(doc);
}

// One round of metadata sync, which does nothing for a vault that is not encrypted. Writes come
// last, so a record whose id is not text, which makes the merge throw, ends the round before
// anything is stored.
QCoro::Task<void> VaultMetaSync::syncVaultMeta() {
    if (!m_config.encryptedVault)
        co_return;
    const MetaItems local = m_config.sources.localItems ? m_config.sources.localItems() : MetaItems{};
    const bool labelChannel = bool(m_config.sources.localLabel);
    const std::optional<VaultLabel> localLabel = labelChannel ? m_config.sources.localLabel() : std::nullopt;

    // reached means the remote answered, even if it has no file yet; decoded means a sealed file
    // was opened in full. Reached without decoded is what causes a missing, unreadable or plain
    // file to be written anew.
    bool reached = false;
    bool decoded = false;
    MetaItems remote;
    std::optional<VaultLabel> remoteLabel;
    std::optional<QString> text;
    try {
        text = co_await m_config.client->readVaultMeta(m_config.vaultId);
        reached = true;
    } catch (const std::exception &e) {
        log(QStringLiteral("[VaultMeta] Failed to read remote vault_meta.enc: ") + errorMessage(e));
    }
    const std::shared_ptr<std::optional<VaultMetaOpened>> &kept = m_config.lastOpened;
    // Asked at the moment of use, since the answer can change between rounds. With no callback
    // set, a plain file is refused.
    const auto refusesPlain = [this] { return !m_config.remoteSeenSealed || m_config.remoteSeenSealed(); };
    if (reached && text && !text->trimmed().isEmpty() && kept && *kept && (*kept)->text == *text) {
        // The very text opened last round: what it held, without opening it again.
        const VaultMetaOpened &opened = **kept;
        // The refusal is decided again for a kept file, because the endpoint may have been seen
        // sealed since it was opened. After a refusal no remote records are used and decoded stays
        // false, which leads to the upload below.
        if (opened.readInClear && refusesPlain()) {
            error(QStringLiteral("[VaultMeta] Refused a vault_meta.enc in the clear: this endpoint was seen "
                                 "sealed; the sealed file is written again"));
        } else {
            remote = opened.items;
            remoteLabel = opened.label;
            decoded = !opened.readInClear;
            if (opened.readInClear)
                log(QStringLiteral("[VaultMeta] Took a vault_meta.enc in the clear once (no key wraps); sealing it"));
        }
    } else if (reached && text && !text->trimmed().isEmpty()) {
        // Cleared before opening, so a failure below does not leave the content of an earlier text
        // behind.
        if (kept)
            kept->reset();
        try {
            EncryptedIndexCodec codec(m_config.masterKey);
            DecodedIndex dec = co_await codec.decodeAsync(*text);
            if (!dec.document)
                throw FormatError(QStringLiteral("vault_meta.enc holds no metadata document"));
            const Json &doc = *dec.document;
            const bool refused = dec.readInClear && refusesPlain();
            if (refused) {
                error(QStringLiteral("[VaultMeta] Refused a vault_meta.enc in the clear: this endpoint was seen "
                                     "sealed; the sealed file is written again"));
            } else {
                if (doc.contains("items") && !doc["items"].is_null()) {
                    if (!doc["items"].is_array())
                        throw FormatError(QStringLiteral("vault_meta.enc: \"items\" is not a list"));
                    for (const Json &item : doc["items"]) {
                        if (!item.is_object())
                            throw FormatError(QStringLiteral("vault_meta.enc: an item is not an object"));
                        OwnedJson copy(item);
                        // A plain file opens nothing: it is trusted for names and times only.
                        if (dec.readInClear)
                            copy->erase("wraps");
                        remote << copy;
                    }
                }
                if (doc.contains("vaultLabel") && doc["vaultLabel"].is_string()) {
                    const QString label = fromStd(doc["vaultLabel"].get<std::string>());
                    // A label made only of spaces counts as none, but an accepted label keeps its
                    // text untrimmed.
                    if (!label.trimmed().isEmpty()) {
                        VaultLabel l;
                        l.text = label;
                        if (doc.contains("vaultLabelUpdatedAt") && doc["vaultLabelUpdatedAt"].is_string())
                            l.updatedAt = parseRegistryTime(fromStd(doc["vaultLabelUpdatedAt"].get<std::string>()));
                        remoteLabel = l;
                    }
                }
                // A plain file is replaced by the sealed one at once.
                decoded = !dec.readInClear;
                if (dec.readInClear)
                    log(QStringLiteral("[VaultMeta] Took a vault_meta.enc in the clear once (no key wraps); sealing it"));
                // Stored only after the whole document was read without an error, and not for a
                // refused file. The wraps of a plain file are already gone from what is kept.
                if (kept)
                    *kept = VaultMetaOpened{*text, dec.readInClear, remote, remoteLabel};
            }
        } catch (const std::exception &e) {
            log(QStringLiteral("[VaultMeta] Failed to read remote vault_meta.enc: ") + errorMessage(e));
            // Whatever failed while reading, the file then counts as not opened, so the upload
            // condition below can replace it.
            decoded = false;
        }
    }

    // Runs even when the remote could not be read. The remote list is then empty and the merge
    // gives back the local records.
    const MetaItems merged = mergeVaultMetaItems(local, remote, m_config.sources.mkWrapOpens);
    MetaItems own = merged;
    // The remote file may hold records that do not belong in this vault's local index. The filter
    // narrows only what is written locally; the upload still carries all merged records.
    if (m_config.sources.ownItemsFilter) {
        QString filterFailure;
        try {
            auto filtering = m_config.sources.ownItemsFilter(merged);
            own = co_await std::move(filtering);
        } catch (const std::exception &e) {
            filterFailure = errorMessage(e);
        }
        if (!filterFailure.isNull()) {
            // Without knowing which records are this vault's, the local index stays as it is.
            error(QStringLiteral("[VaultMeta] Failed to pick this vault's index records: ") + filterFailure);
            own = local;
        }
    }
    // Lists equal item by item have equal signatures: only lists that differ are signed.
    const bool localChanged = !sameItems(local, own) && sigs(local) != sigs(own);
    // Measured against the full merged list and not the filtered one, so records that the filter
    // sets aside do not look like a difference on the remote.
    const bool remoteChanged = !sameItems(remote, merged) && sigs(remote) != sigs(merged);

    std::optional<VaultLabel> payloadLabel;
    bool labelDiffers = false;
    if (localLabel) {
        // The remote label wins only with a time of its own that is strictly later, or when the
        // local label has no time. With equal times the local label stays.
        const bool remoteWins = remoteLabel && remoteLabel->updatedAt &&
                                (!localLabel->updatedAt || *remoteLabel->updatedAt > *localLabel->updatedAt);
        if (remoteWins) {
            payloadLabel = remoteLabel;
            if (m_config.sources.applyRemoteLabel)
                m_config.sources.applyRemoteLabel(*remoteLabel);
        } else if (!localLabel->text.trimmed().isEmpty()) {
            payloadLabel = localLabel;
            // Only a different text makes the label a reason to upload; a different time alone
            // does not. When the remote label wins, the flag stays false because the remote
            // already has it.
            labelDiffers = !(remoteLabel && remoteLabel->text == localLabel->text);
        }
    }

    if (localChanged) {
        // Called before the write, so the change is reported even if the write then fails. A
        // failed write is logged and does not stop the upload.
        if (m_config.sources.markLocalChanged)
            m_config.sources.markLocalChanged();
        try {
            if (m_config.sources.writeLocalIndex) {
                auto writing = m_config.sources.writeLocalIndex(own);
                co_await std::move(writing);
            }
            log(QStringLiteral("[VaultMeta] Local index updated via mergeIndexBack (%1 entries)").arg(own.size()));
        } catch (const std::exception &e) {
            error(QStringLiteral("[VaultMeta] Failed to write local index.json.enc: ") + errorMessage(e));
        }
    }

    // Without a successful read the remote may hold records not known here, and writing would drop
    // them, so nothing is sent. An empty merged list is not sent either, even if the label
    // differs.
    if (reached && !merged.isEmpty() && (remoteChanged || !decoded || labelDiffers)) {
        try {
            EncryptedIndexCodec codec(m_config.masterKey);
            const QString sealed = co_await codec.encodeAsync(payload(merged, payloadLabel));
            co_await m_config.client->writeVaultMeta(m_config.vaultId, sealed);
            log(QStringLiteral("[VaultMeta] Remote vault_meta.enc updated (%1 entries)").arg(merged.size()));
        } catch (const std::exception &e) {
            // The round ends normally after a failed upload. A later round reads the remote again
            // and finds the difference if it is still there.
            error(QStringLiteral("[VaultMeta] Failed to upload vault_meta.enc: ") + errorMessage(e));
        }
    }
}

// Builds a new sync object for each round from the service's settings. What has to last between
// rounds stays in the service and is handed over by callback or shared pointer.
QCoro::Task<void> VaultSyncService::syncVaultMeta() {
    VaultMetaSyncConfig config;
    config.client = m_config.client;
    config.vaultId = m_config.vaultId;
    config.masterKey = m_config.masterKey;
    config.encryptedVault = m_options.encryptedVault;
    config.sources = m_config.vaultMeta;
    // Reads the flag when asked instead of copying it now. The callback holds this service, which
    // therefore has to live until the round has finished.
    config.remoteSeenSealed = [this] { return m_remoteSeenSealed; };
    config.log = m_config.log;
    config.error = m_config.error;
    // The shared pointer lets the next round's object find the file this round opened.
    config.lastOpened = m_lastVaultMeta;
    VaultMetaSync sync(std::move(config));
    co_await sync.syncVaultMeta();
}

} // namespace zd::sync
