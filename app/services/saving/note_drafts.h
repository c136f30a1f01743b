#pragma once
// The draft files of notes: the editor's latest draft payload, kept outside the vault in
// the "drafts" folder of the application's support folder, one file per note named after
// a hash of the note's file path. A vault note's draft is always encrypted with the
// note's own key; only notes outside any vault keep a plain draft. Drafts are stamped
// with a hash of the note's text so that a reopened note can tell whether its draft was
// made from what the note holds now.
#include "models/note/note_entry.h"
#include "services/saving/save_manager.h"
#include "services/vault/store_slot.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// How drafts reach the note keys; the default asks the store the open vault bound.
struct DraftCipher {
    std::function<QCoro::Task<QString>(QString text, QString noteId)> encrypt;
    std::function<QCoro::Task<QString>(QString noteId, QString box, std::optional<QString> npPassword)> decrypt;
    std::function<QCoro::Task<bool>(QString noteId)> hasNotePassword;
    // The folder of the open vault, or empty.
    std::function<QString()> vaultRoot;
    // The store bound in `slot` at the time of each call (none bound: no vault).
    static DraftCipher forSlot(const StoreSlot &slot);
    // The given store for as long as it lives (deleted: no vault).
    static DraftCipher forStore(EncryptedRepo &store);
};

// The store whose note keys the process's drafts use: the open vault binds it.
StoreSlot &draftVaultStore();

class NoteDrafts {
public:
    // The draft writer writes every draft as it comes: the editor already hands one over only
    // after a pause in typing, and a crash right after that pause must find it on disk.
    static constexpr qint64 kDraftDebounceMs = 0;
    static constexpr qint64 kDraftMinGapMs = 0;

    static NoteDrafts &instance();
    explicit NoteDrafts(DraftCipher cipher = DraftCipher::forSlot(draftVaultStore()), std::unique_ptr<SaveManager> saver = {});
    ~NoteDrafts();

    // True when the note's file is a vault note file (".md.enc").
    static bool isVaultNotePath(const QString &file);

    // Stamps and writes the draft (encrypted for a vault note); completes when the draft
    // save manager wrote or skipped it as unchanged. Raises StateError when `encrypt` does
    // not match the note's path, when a note inside the open vault would get a plain draft,
    // when the text is not a JSON object or when the draft save manager is disposed; raises
    // the write's error when it fails. Every refusal and failure is also logged.
    QCoro::Task<void> saveDraftPayloadJson(std::shared_ptr<NoteEntry> entry, QString draftJson, bool encrypt);
    // The same for the draft's UTF-8 text, which a long note's draft need not be converted from.
    // `number` (from takeDraftNumber when the draft was made; else taken now) orders a note's
    // drafts: one that reaches its file after a later-numbered one did is older, and is dropped.
    QCoro::Task<void> saveDraftPayloadUtf8(std::shared_ptr<NoteEntry> entry, QByteArray draftUtf8, bool encrypt,
                                           std::optional<quint64> number = std::nullopt);
    // The number of a draft made now.
    quint64 takeDraftNumber() { return ++m_draftCount; }
    // The draft's plain text; none when there is none, when it does not decrypt, or when the
    // note has its own password and none is given.
    QCoro::Task<std::optional<QString>> tryReadDraftPayloadJson(std::shared_ptr<NoteEntry> entry, bool decrypt,
                                                                std::optional<QString> npPassword = std::nullopt);
    bool isDraftMatchingBase(const QString &draftJson, const NoteEntry &entry) const;
    static QString computeBaseMarkdownHash(const NoteEntry &entry);
    QCoro::Task<void> deleteDraft(std::shared_ptr<NoteEntry> entry);

    QCoro::Task<QString> draftFileForNote(std::shared_ptr<NoteEntry> entry);
    static QString draftKeyForNote(const NoteEntry &entry);
    static QStringList legacyDraftKeysFor(const NoteEntry &entry);
    QCoro::Task<QString> draftRootDir();

    // Writes every pending draft now (quit, lock, background), drafts still being
    // encrypted included; raises the first failure among them.
    QCoro::Task<void> flushAll();
    SaveManager &draftSave() { return *m_saver; }

    // Tests keep drafts in their own folder.
    void setRootDirForTesting(const QString &folder) { m_rootOverride = folder; }
    void setCipherForTesting(DraftCipher cipher) { m_cipher = std::move(cipher); }

private:
    // `handedOver` completes once the draft is with the save manager, or with the error
    // that kept it from getting there.
    QCoro::Task<void> writeDraft(std::shared_ptr<NoteEntry> entry, QByteArray draftUtf8, bool encrypt, quint64 number,
                                 CompletionPtr handedOver);
    QString ensureRoot();
    QString resolveDraftFile(const NoteEntry &entry);

    DraftCipher m_cipher;
    std::unique_ptr<SaveManager> m_saver;
    QString m_rootOverride;
    // Drafts stamped or encrypted but not yet with the save manager.
    QList<CompletionPtr> m_preparing;
    quint64 m_draftCount = 0;
    // Per draft file, the number of the last draft handed to the save manager.
    QHash<QString, quint64> m_handedDraft;
};

} // namespace zd
