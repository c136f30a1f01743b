#pragma once
// The encrypted store of one open vault: every read and write of notes, attachments,
// vault blobs, the note index and the vault's keys goes through one instance. A vault is
// locked by discarding its store; every open constructs a new one.
//
// The store opens the vault and unlocks it, keeps the master key file's fields and the
// vault blobs, and hands the rest to its parts behind the same calls: VaultOpenSession
// (what the open stages until a password is accepted, the master key), VaultKeyGuard
// (seals, vault id, vault data key, key rotation), VaultIndexStore (the index file, its
// journal, snapshots and maintenance) and NoteFiles (note documents, drafts, new notes,
// attachments). Every file any of them replaces goes through the store's writers, which
// the file service provides.
#include "core/crypto/crypto.h"
#include "models/note/shared_json.h"
#include "models/note/writer_version_gate.h"
#include "services/vault/index_record.h"
#include "services/vault/mk_params.h"
#include "services/vault/note_files.h"
#include "services/vault/vault_index.h"
#include "services/vault/vault_index_store.h"
#include "services/vault/vault_io.h"
#include "services/vault/vault_key_guard.h"
#include "services/vault/vault_migrations.h"
#include "services/vault/vault_open_session.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AppLocalizations;
class ResourceRegistryV1;

// What a batch move to the trash did: the ids it could not move and how many it moved.
struct TrashBatchResult {
    QStringList failedIds;
    qsizetype moved = 0;
};

// Asks the user for the vault password; nullopt or empty means cancelled.
using PasswordPrompt = std::function<QCoro::Task<std::optional<QString>>(QString prompt)>;

class EncryptedRepo : public QObject {
    Q_OBJECT
public:
    EncryptedRepo(PasswordPrompt askPassword, AtomicWriter atomicWriter, bool registerAsGlobalNow = true,
                  QObject *parent = nullptr);
    ~EncryptedRepo() override;

    // The current store; raises StateError "EncryptedRepo not initialized. ..." when none.
    static EncryptedRepo &to();
    static EncryptedRepo *currentOrNull();
    static void setCurrent(EncryptedRepo *repo);

    // The writer of every file the store replaces at once (keys, seals, rotation copies,
    // index snapshots); the file service hands in its own. Without one the store uses
    // the crash-safe atomic write directly.
    void setFileWriter(FileWriter writer);
    // The queued writer of bytes (note files); the file service hands in its own. Without
    // one, bytes go to the atomic writer as text.
    void setByteWriter(AtomicByteWriter writer) { m_byteWriter = std::move(writer); }
    // The queued writer of sealed bytes; without one, a box is sealed whole and written as bytes.
    void setSealWriter(AtomicSealWriter writer) { m_sealWriter = std::move(writer); }
    // Writes the bytes through the queued writer of bytes.
    QCoro::Task<void> writeBytes(QString path, QByteArray bytes);

    // Opens the vault folder (lays it out, key guard, rotation roll-back, unlock, data key,
    // deferred records). Raises StateError "Password incorrect or canceled" and the
    // newer-version message. Called at most once. Until a password is accepted the folder
    // is only read: what the open would lay out, seal or roll back is written after the
    // unlock proved the key, so a refused or cancelled password leaves every byte as it was.
    QCoro::Task<void> init(QString vaultDir);

    // ---- state ----
    bool isUnlocked() const { return !m_mk.isNull(); }
    QString rootPath() const { return m_root; }
    std::shared_ptr<const MkParams> mkParams() const { return m_mkParams; }
    std::optional<QString> hint() const { return m_hint; }
    // The master key for the tag files' own cipher, which seals them under it; a null key
    // while locked. Held in memory only, never written.
    crypto::SecretKey tagFileKey() const { return m_mk; }

    // ---- unlock ----
    // Raises StateError "Vault password not provided or incorrect" when the unlock fails.
    QCoro::Task<void> ensureUnlocked(QString prompt);
    QCoro::Task<bool> verifyVaultPassword(QString password);

    // Checks a password against another vault folder without opening it: the password must
    // open what the folder holds, as the open demands. Never raises. On success the key is
    // offered to the next open of that folder.
    static QCoro::Task<bool> verifyPasswordForVault(QString vaultPath, QString password);

    // ---- recovery key ----
    // Creates a new recovery key, writes its wrap into mk.json and returns its text (once).
    // Raises StateError "MK not unlocked" while locked; an earlier recovery key stops working.
    QCoro::Task<QString> setupRecoveryKey();
    bool hasRecovery() const { return !m_recoveryJson.isEmpty(); }
    // The "wrapped_mk" text of the recovery entry; none without one.
    std::optional<QString> recoveryWrappedMk() const;
    // The master key the recovery key opens; none without a recovery entry, for a text that
    // is not a key or a key that does not open the entry. A damaged entry raises
    // FormatError or KdfParamsOutOfRange and nothing is derived.
    QCoro::Task<std::optional<crypto::SecretKey>> unwrapMkWithRecoveryKey(QString text);
    // The same over a given recovery entry and decoded secret.
    static QCoro::Task<std::optional<crypto::SecretKey>> unwrapMkWithRecoveryMap(Json recovery, QByteArray secret);
    static constexpr qint64 kRecoveryIterations = 300000;

    // ---- master password ----
    // A new master key under a new password; everything the old key protected is
    // re-encrypted under a rotation journal. Raises StateError "Vault not unlocked" or
    // "Password incorrect or canceled" before anything changes. Any later failure puts the
    // old files back before it is raised (and, should that fail too, the next open does).
    QCoro::Task<void> changeMasterPassword(QString oldPassword, QString newPassword, bool upgradeToArgon2id = false);
    // The same with a master key proven otherwise (the recovery key); works on a store
    // whose open still waits for a password.
    QCoro::Task<void> changeMasterPasswordWithMk(crypto::SecretKey mk, QString newPassword);
    // Stores the trimmed hint in mk.json (a blank one removes it), after a key-guard copy of
    // the file as it was. On a failed write the store keeps the hint it had.
    QCoro::Task<void> setVaultPasswordHint(std::optional<QString> hint);
    // Same password, same master key, Argon2id protection; false when already Argon2id.
    QCoro::Task<bool> upgradeKdfToArgon2id(QString password);
    // Another device changed the vault password: `mkText` is its key file, `cloudMeta` the
    // sync endpoint's vault metadata (sealed under the master key) when it could be read,
    // `newMk` the key derived from the new password with `newParams`. True once every key of
    // the vault is under the new key and the received file is this vault's key file. False,
    // changing nothing, while the store is locked, when the metadata does not open with the
    // new key, or, without metadata, when a note key is wrapped under the master key (the new
    // key could not be confirmed before re-wrapping it). Raises on an unusable key file or a
    // failed rotation (rolled back).
    QCoro::Task<bool> acceptRemoteRotation(QString mkText, std::optional<QString> cloudMeta, QByteArray newMk,
                                           std::shared_ptr<const MkParams> newParams);
    struct NewMk {
        std::shared_ptr<const MkParams> params;
        QByteArray mk;
    };
    // Tests make new PBKDF2 parameters cheaper; 0 restores the default.
    static void setNewMkIterationsForTesting(qint64 iterations);

    // ---- note passwords ----
    QCoro::Task<void> setNotePassword(QString noteId, QString notePassword, std::optional<QString> hint = std::nullopt);
    // Whether `notePassword` opens the note's own password wrap; false for a note without
    // one. Asks the stored wrap every time: nothing cached answers for the password.
    QCoro::Task<bool> verifyNotePassword(QString noteId, QString notePassword);
    static constexpr qint64 kNotePasswordIterations = 200000;

    // ---- index ----
    // The note index: its records, the index file, the deferred journal and maintenance.
    NoteIndex &index() { return m_indexStore; }
    const NoteIndex &index() const { return m_indexStore; }
    QCoro::Task<QList<IndexRecord>> list();
    QCoro::Task<QList<IndexRecord>> listTrash();
    QCoro::Task<void> updateIndexMeta(QString noteId, std::function<void(IndexRecord &)> edit, bool force = false);
    // Edits the records of several notes and writes the index once, their update times kept;
    // ids without a record are skipped. When the write fails the records are put back as
    // they were and the error is raised. Returns the number of records edited.
    QCoro::Task<int> updateIndexMetaKeepingTimes(QStringList noteIds, std::function<void(IndexRecord &)> edit);

    // Edits the records of several notes in memory and saves the index once; ids without a
    // record are skipped. Unless `preserveUpdatedMs`, each edited record's update time is
    // set to now and indexMetaWritten is emitted for it. Raises StateError "Vault not
    // unlocked: modifications prohibited" while locked; a failed save puts the records back
    // and raises.
    using IndexRecordEdit = std::function<void(IndexRecord &)>;
    QCoro::Task<void> batchUpdateMeta(QMap<QString, IndexRecordEdit> edits, bool preserveUpdatedMs = false);
    // Told, after every index write of any store has completed, of the notes whose reminder
    // fields ("remind_at", "remind_fired", recurrence, "due_date", "reminder_minutes") it
    // changed, whoever edited them. One for the process (the reminder timers); an error it
    // raises is logged and does not fail the write.
    using ReminderFieldsWrittenHook = std::function<void(EncryptedRepo &store, const QList<IndexReminderChange> &)>;
    static void setReminderFieldsWrittenHook(ReminderFieldsWrittenHook hook);
    // A cipher box of the text under the master key; raises StateError "Vault not unlocked"
    // while locked.
    QCoro::Task<QString> encryptWithMk(QString text);
    // The text of a box sealed under the master key; none while locked or when the box does
    // not open. Never raises.
    QCoro::Task<std::optional<QString>> decryptWithMk(QString box);

    // ---- note files ----
    // Note documents, drafts, new notes and attachments (saving one is saveAttachment).
    // The writer gate's version and the outside-write hook are NoteFiles' own.
    VaultNotes &notes() { return m_notes; }
    const VaultNotes &notes() const { return m_notes; }

    // ---- trash ----
    // A trashed note's files sit in `.trash` under the same names and its record is marked
    // trashed with `updated` set to the moment of trashing, which is what trash expiry
    // counts from. Attachments never move; the two deletes also remove the note's history.
    // All raise StateError "Vault not unlocked: modifications prohibited" while locked, and
    // refuse a note id that is not a plain file name.
    QCoro::Task<void> moveToTrash(QString noteId);
    QCoro::Task<TrashBatchResult> batchMoveToTrash(QStringList noteIds);
    QCoro::Task<void> restoreFromTrash(QString noteId);
    QCoro::Task<void> deleteForever(QString noteId);
    // Returns how many notes were deleted.
    QCoro::Task<qsizetype> deleteAllTrashed();
    // Trash expiry: deletes, as deleteForever does, every trashed note trashed before the
    // cutoff (its record's `updated`, milliseconds), with one index save; a note whose file
    // cannot be deleted keeps its record. Returns how many notes were deleted.
    QCoro::Task<qsizetype> deleteTrashedBefore(qint64 cutoffMs);

    // ---- vault blobs ----
    QCoro::Task<std::optional<QByteArray>> readVaultBlob(QString key);
    QCoro::Task<void> writeVaultBlob(QString key, QByteArray bytes);
    // A vault log: encrypted entries appended one line each, without a flush to disk, for
    // what a durable write carries later. An entry appended is there after the process is
    // killed; after a power cut the log may miss entries or end in a torn one.
    QCoro::Task<void> appendVaultLogEntry(QString key, QByteArray bytes);
    // The entries that open, in order; lines that do not (a torn end) are left out and logged.
    QCoro::Task<QList<QByteArray>> readVaultLog(QString key);
    // Replaces the log with these entries (unflushed, as appends are).
    QCoro::Task<void> replaceVaultLog(QString key, QList<QByteArray> entries);
    // Removes the log; true when none is left.
    bool removeVaultLog(const QString &key);

    // ---- attachments ----
    // The rest of an attachment's files is notes()'.
    QCoro::Task<QString> saveAttachment(QByteArray bytes, QString noteId, QString name, bool allowAlias = true);
    // Told of every attachment written (note id, name, SHA-256 of the plain bytes in lowercase
    // hex, the plain bytes), after its file is in place. One for the process; an error it
    // raises is logged and does not fail the write.
    using AttachmentWrittenHook = std::function<void(QString noteId, QString name, QString sha256, QByteArray bytes)>;
    static void setAttachmentWrittenHook(AttachmentWrittenHook hook);

    // Whether a re-encryption of decoration images under a new master key was left
    // unfinished; the decoration layer then has every sticker image verified. False when
    // the test itself fails.
    QCoro::Task<bool> isDecorationHealPending();
    // The vault's registry of stored attachments, made by init (null before); loaded once
    // the vault is unlocked. saveAttachment consults it to skip writing content already
    // stored and to store an alias of identical content of the same note; reads mark the
    // resource as seen.
    ResourceRegistryV1 *resourceRegistry() const { return m_registry.get(); }

    // ---- key guard and key rotation ----
    // The key guard: seals, vault id, vault data key and rotation journal. A verified master
    // key kept for the next unlock is VaultOpenSession's.
    VaultKeys &keys() { return m_keyGuard; }
    const VaultKeys &keys() const { return m_keyGuard; }
    QCoro::Task<void> writeMkJson();

    // ---- index maintenance ----
    QCoro::Task<void> atomicSavePublic(QString path, QString content);
    QCoro::Task<void> updateCreatedMs(QString noteId, QDateTime pickedDate);

signals:
    // The note's index metadata was written by updateIndexMeta.
    void indexMetaWritten(const QString &noteId);
    // These notes went to the trash and the index saying so is on disk.
    void notesTrashed(const QStringList &noteIds);

private:
    // Steps of opening, unlocking and re-keying the vault, used only by the store itself.
    qint64 wrapsVersion() const { return m_wrapsVersion; }
    QCoro::Task<bool> tryUnlockOnce(QString prompt);
    static QCoro::Task<NewMk> newMkFor(QString password, bool argon2id);
    QCoro::Task<void> resealVaultDek(QByteArray oldMk, QByteArray newMk);
    QCoro::Task<void> reEncryptDecorationBlobs(QByteArray oldMk, QByteArray newMk);
    QCoro::Task<void> reEncryptTagFiles(QByteArray oldMk, QByteArray newMk);
    QCoro::Task<void> reEncryptMkDirectRecords(QByteArray oldMk, QByteArray newMk);
    // Vault blobs of the older form, sealed under the master key itself rather than the vault
    // data key, are sealed again under the data key (or the new master key when there is none).
    QCoro::Task<void> reEncryptMkVaultBlobs(QByteArray oldMk, QByteArray newMk);
    // The vault blob files, relative to the vault folder.
    QStringList vaultBlobFiles() const;
    QString decorationHealMarkerPath() const;
    // The note's history folder in the vault.
    QString historyDirOf(const QString &noteId) const;
    QCoro::Task<void> initKeyguard();
    QCoro::Task<void> verifyMkIntegrity();
    QCoro::Task<void> recoverInterruptedRotation();

    // Re-keys everything from the current master key to the new one; `oldMk` is the key in use.
    // With `adopted`, the key file of another device becomes this vault's, byte for byte, with
    // its recovery section, wraps version and hint.
    struct MkFile;
    QCoro::Task<void> rotateMasterKey(crypto::SecretKey oldMk, NewMk next,
                                      std::optional<std::pair<QByteArray, std::shared_ptr<const MkFile>>> adopted = std::nullopt);
    // What a master key rotation puts under its journal besides mk.json and the index.
    QStringList rotationJournalTargets() const;
    QCoro::Task<bool> proveKeyForNewLookingFolder(const QByteArray &key);
    void readMkFile(bool strictParams);
    // The fields of a master key file; raises on anything unusable.
    struct MkFile {
        std::shared_ptr<const MkParams> params;
        std::optional<QString> hint;
        QByteArray recoveryJson;
        qint64 wrapsVersion = 1;
    };
    static MkFile parseMkFile(const QByteArray &bytes, bool strictParams, const char *name = "mk.json");
    void readMkBytes(const QByteArray &bytes, bool strictParams);
    VaultKeyGuard::Host keyGuardHost();
    // Runs what the open deferred until the password was accepted; once.
    QCoro::Task<void> commitOpenWrites();
    // Trash: the checks every trash operation starts with, and a move's steps before the
    // index save.
    QCoro::Task<void> beginTrashOperation(const QString &noteId);
    void moveToTrashUnsaved(const QString &noteId, qint64 nowMs);
    void deleteTrashFiles(const QString &noteId);
    void dropKey();
    IndexRecord *findRecord(const QString &id);
    QCoro::Task<void> writeText(QString path, QString text);
    void writeFileNow(const QString &path, const QByteArray &bytes);
    QByteArray blobKey() const;
    void requireUnlocked(QString (AppLocalizations::*message)() const) const;
    VaultIndexStore::Host indexStoreHost();
    static ReminderFieldsWrittenHook &reminderFieldsWrittenHook();

    // What saveAttachment does with the registry: the path, and whether an alias file was
    // written (false: the content was stored already); none when the bytes must be written.
    QCoro::Task<std::optional<std::pair<QString, bool>>> saveAttachmentThroughRegistry(const QByteArray &bytes, const QString &noteId,
                                                                      const QString &name, const QString &sha256,
                                                                      bool allowAlias);
    void makeResourceRegistry();
    // The open-time migrations over this store's folder and keys.
    VaultMigrations migrations();

    PasswordPrompt m_askPassword;
    AtomicWriter m_atomicWriter;
    std::unique_ptr<ResourceRegistryV1> m_registry;
    FileWriter m_fileWriter = vaultio::defaultFileWriter();
    AtomicByteWriter m_byteWriter;
    AtomicSealWriter m_sealWriter;
    bool m_initCalled = false;

    QString m_root, m_notesDir, m_trashDir, m_indexEnc, m_mkParamsJson, m_attRoot;

    std::shared_ptr<const MkParams> m_mkParams;
    // What the open staged, the master key once a password is accepted, the hand-over of
    // a verified key; m_mk is the session's key.
    VaultOpenSession m_session;
    crypto::SecretKey &m_mk = m_session.masterKey();
    std::optional<QString> m_hint;
    QByteArray m_recoveryJson; // "recovery" object as JSON text, empty when absent
    qint64 m_wrapsVersion = 1;
    bool m_mkFallbackLogged = false;

    // Seals, vault id, vault data key and rotation journal; built after the writer and
    // the session it refers to.
    VaultKeyGuard m_keyGuard{m_fileWriter, keyGuardHost()};
    // The index file, its journal, snapshots and maintenance; the records themselves are
    // m_index.
    VaultIndexStore m_indexStore{this, m_mk, m_fileWriter, indexStoreHost()};
    VaultIndex &m_index = m_indexStore.index();
    // Note documents, drafts, new notes and attachments.
    NoteFiles m_notes{m_mk, m_indexStore, m_atomicWriter, m_byteWriter, m_sealWriter};
};

} // namespace zd
