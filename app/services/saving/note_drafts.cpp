/*
 * Takes a note's draft from JSON text to its file and back. A save checks the note's path, stamps
 * the text, encrypts it for a vault note and hands it to the save manager, which does the writing.
 * Saving, reading and deleting find the file through one lookup, which also renames a file kept
 * under an older key. Saves and flushes share a list of drafts still on their way and a number per
 * file that orders them. These members have no lock, so calls and their resumptions belong on one
 * thread.
 */
#include "services/saving/note_drafts.h"

#include "services/saving/json_object_text.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/vault_paths.h"
#include "core/tags/tag_service.h"
#include "models/note/legacy_note_text.h"
#include "models/note/note_tag_resolver.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kDraftSuffix = QStringLiteral(".draft.json.enc");

// Hashes the UTF-8 bytes and gives 64 lower-case hex digits, fit for a file name whatever the path
// holds. A change here would leave existing draft files and base stamps unmatched.
QString sha256Hex(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The slash added to the root keeps siblings out: for the folder /a/vault, /a/vault/n.md is inside
// and /a/vault2/n.md is not. An empty folder, which stands for no open vault, contains nothing.
bool isInside(const QString &file, const QString &folder) {
    if (folder.isEmpty())
        return false;
    const QString root = canonVaultPath(folder);
    const QString path = canonVaultPath(file);
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

namespace {

// The cipher over whichever store `storeOf` names at the time of each call.
DraftCipher cipherThrough(std::function<EncryptedRepo *()> storeOf) {
    auto require = [storeOf]() -> EncryptedRepo & { return requireStore(storeOf()); };
    DraftCipher c;
    c.encrypt = [require](QString text, QString noteId) { return require().notes().encryptDraftPayloadWithNoteDek(text, noteId); };
    c.decrypt = [require](QString noteId, QString box, std::optional<QString> np) {
        return require().notes().decryptDraftPayloadWithNoteDek(noteId, box, np);
    };
    c.hasNotePassword = [require](QString noteId) { return require().index().hasNotePassword(noteId); };
    // Having no store is an ordinary answer here, so this one does not go through `require`:
    // writeDraft asks it for plain notes too, and isInside takes the empty root as containing
    // nothing.
    c.vaultRoot = [storeOf] {
        EncryptedRepo *repo = storeOf();
        return repo ? repo->rootPath() : QString();
    };
    return c;
}

} // namespace

// The slot is built at the first call and then lives until the program exits, so a cipher may keep
// a reference to it.
StoreSlot &draftVaultStore() {
    static StoreSlot slot;
    return slot;
}

// The slot is captured by reference and must outlive the cipher and its copies.
DraftCipher DraftCipher::forSlot(const StoreSlot &slot) {
    return cipherThrough([&slot] { return slot.get(); });
}

// QPointer turns null when the store is deleted, so the cipher never holds a dangling pointer.
DraftCipher DraftCipher::forStore(EncryptedRepo &store) {
    return cipherThrough([held = QPointer<EncryptedRepo>(&store)] { return held.data(); });
}

// The object is never deleted and its destructor does not run at exit: pending drafts have to be
// written through flushAll before that.
NoteDrafts &NoteDrafts::instance() {
    static NoteDrafts *drafts = new NoteDrafts();
    return *drafts;
}

namespace {
// A draft guards what the stored document does not hold yet, against a crash of this process
// above all: it is in place as soon as it is written, and flushed to disk after that.
std::unique_ptr<SaveManager> draftSaver() {
    return std::make_unique<SaveManager>(NoteDrafts::kDraftDebounceMs, NoteDrafts::kDraftMinGapMs, SaveManager::AfterWrite(), nullptr,
                                         [](QString path, QByteArray bytes) {
                                             return FileService::instance().writeAtomicOffThreadFlushedAfter(std::move(path), std::move(bytes));
                                         });
}
} // namespace

// A null `saver` is replaced by the default one, so m_saver is set from the start and the other
// methods use it unchecked.
NoteDrafts::NoteDrafts(DraftCipher cipher, std::unique_ptr<SaveManager> saver)
    : m_cipher(std::move(cipher)), m_saver(saver ? std::move(saver) : draftSaver()) {}

NoteDrafts::~NoteDrafts() = default;

bool NoteDrafts::isVaultNotePath(const QString &file) {
    return file.endsWith(QStringLiteral(".md.enc"));
}

QString NoteDrafts::ensureRoot() {
    const QString root = m_rootOverride.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/drafts")
                             : m_rootOverride;
    if (!QFileInfo(root).isDir() && !makeOwnerOnlyPath(root))
        throw IoError(QStringLiteral("Cannot create the drafts folder"));
    return root;
}

QCoro::Task<QString> NoteDrafts::draftRootDir() {
    co_return ensureRoot();
}

// The key comes from the path, not from the note's id, so a note at another path looks for its
// draft under another name.
QString NoteDrafts::draftKeyForNote(const NoteEntry &entry) {
    return sha256Hex(canonVaultPathForKey(entry.file()));
}

// Hashes the spellings of the path as given and of its key form. The current key and repeats are
// left out; the order matters, since resolveDraftFile takes the first key that has a file.
QStringList NoteDrafts::legacyDraftKeysFor(const NoteEntry &entry) {
    const QString current = draftKeyForNote(entry);
    QStringList keys;
    QStringList spellings = vaultPathSpellings(entry.file());
    spellings += vaultPathSpellings(canonVaultPathForKey(entry.file()));
    for (const QString &s : std::as_const(spellings)) {
        const QString key = sha256Hex(s);
        if (key != current && !keys.contains(key))
            keys << key;
    }
    return keys;
}

// Returns a path whether or not a draft exists there, so callers check for the file themselves.
// The current name wins; older ones are looked at only when it is absent.
QString NoteDrafts::resolveDraftFile(const NoteEntry &entry) {
    const QString root = ensureRoot();
    const QString current = root + QLatin1Char('/') + draftKeyForNote(entry) + kDraftSuffix;
    if (QFileInfo::exists(current))
        return current;
    for (const QString &key : legacyDraftKeysFor(entry)) {
        const QString older = root + QLatin1Char('/') + key + kDraftSuffix;
        if (!QFileInfo::exists(older))
            continue;
        if (QFile::rename(older, current))
            return current;
        qWarning().noquote() << QStringLiteral("[NoteService] draft rename failed, keeping the older name");
        // With the older name returned, the draft is still found, and the next save or delete
        // works on that same file.
        return older;
    }
    return current;
}

QCoro::Task<QString> NoteDrafts::draftFileForNote(std::shared_ptr<NoteEntry> entry) {
    co_return resolveDraftFile(*entry);
}

// Both the stamp and the later comparison come from this hash of the note's metadata, body and
// tags. If the serialization changes, drafts stamped before no longer match.
QString NoteDrafts::computeBaseMarkdownHash(const NoteEntry &entry) {
    // Only compared, never stored: a draft is kept also while no vault handed its tags.
    const NoteTagResolver &tags = tagsOrUnloaded(NoteService::instance().handedTags().get());
    return sha256Hex(serializeLegacyNote(entry.meta(), entry.body(), tags));
}

QCoro::Task<void> NoteDrafts::saveDraftPayloadJson(std::shared_ptr<NoteEntry> entry, QString draftJson, bool encrypt) {
    QByteArray utf8 = draftJson.toUtf8();
    // A parameter lives until the coroutine ends, so it is emptied before the wait. Ten million
    // ASCII characters take 20 MB as QString, beside the 10 MB of UTF-8.
    draftJson = QString();
    co_await saveDraftPayloadUtf8(std::move(entry), std::move(utf8), encrypt);
}

QCoro::Task<void> NoteDrafts::saveDraftPayloadUtf8(std::shared_ptr<NoteEntry> entry, QByteArray draftUtf8, bool encrypt,
                                                std::optional<quint64> number) {
    // Taken before anything can suspend, so drafts without a number of their own are ordered by
    // the calls that brought them.
    const quint64 ordered = number ? *number : takeDraftNumber();
    const QString noteId = entry->id();
    auto handedOver = std::make_shared<Completion>();
    m_preparing.append(handedOver);
    std::exception_ptr error;
    QString message;
    try {
        co_await writeDraft(std::move(entry), std::move(draftUtf8), encrypt, ordered, handedOver);
    } catch (const std::exception &e) {
        error = std::current_exception();
        message = errorMessage(e);
    }
    // Still open only when writeDraft failed before the hand-over, by a refusal or a failed
    // encryption. Completing it with the error lets a waiting flushAll go on and report it.
    if (!handedOver->isDone()) {
        m_preparing.removeOne(handedOver);
        handedOver->complete(error);
    }
    if (!error)
        co_return;
    DiagnosticLog::instance().record(QStringLiteral("[NoteDrafts] draft of %1 not written: %2").arg(noteId, message));
    qWarning().noquote() << QStringLiteral("[NoteDrafts] draft of %1 not written: %2").arg(noteId, message);
    std::rethrow_exception(error);
}

QCoro::Task<void> NoteDrafts::writeDraft(std::shared_ptr<NoteEntry> entry, QByteArray draftUtf8, bool encrypt, quint64 number,
                                         CompletionPtr handedOver) {
    if (m_saver->disposed())
        throw StateError(QStringLiteral("Draft of %1 refused: the draft writer is closed").arg(entry->id()));
    const bool vaultNote = isVaultNotePath(entry->file());
    if (encrypt != vaultNote)
        throw StateError(QStringLiteral("Draft of %1 refused: an encrypted draft needs a vault note file").arg(entry->id()));
    if (!vaultNote && m_cipher.vaultRoot && isInside(entry->file(), m_cipher.vaultRoot()))
        throw StateError(QStringLiteral("Draft of %1 refused: a note inside the vault never gets a plain draft").arg(entry->id()));

    // File and base hash are taken before the first wait, so the stamp describes the note as it
    // was at the call, not after edits made during encryption.
    const QString file = resolveDraftFile(*entry);
    const QString baseHash = computeBaseMarkdownHash(*entry);
    // The stamps are set in the text: the draft of a long note is never built as a tree here.
    std::optional<QByteArray> stamped;
    {
        // Held only in this block, so the unstamped text is freed before the stamped one is
        // converted and encrypted.
        const QByteArray utf8 = std::move(draftUtf8);
        QByteArray hashJson;
        appendJsonString(hashJson, toStd(baseHash));
        // Format and version keep a value the draft brings; the hash and the time are replaced at
        // each save. isDraftMatchingBase reads the hash, and the pane's load compares the time
        // with the stored document's to recognise a newer draft.
        stamped = setJsonObjectMembers(utf8, {{"format", QByteArrayLiteral("\"qxnote.draft\""), true},
                                              {"schema_version", QByteArrayLiteral("1"), true},
                                              {"base_markdown_hash", hashJson},
                                              {"updated_at", QByteArray::number(QDateTime::currentMSecsSinceEpoch())}});
    }
    if (!stamped)
        throw StateError(QStringLiteral("Draft of %1 refused: it is not a JSON object").arg(entry->id()));
    QString text = QString::fromUtf8(*stamped);
    stamped.reset();
    if (encrypt) {
        const QString noteId = entry->id();
        // Encryption needs the note's own key, so a note still being created is waited for first.
        if (const CompletionPtr creation = NoteCreationService::instance().pendingCreation(noteId))
            co_await Completion::wait(creation);
        text = co_await m_cipher.encrypt(text, noteId);
    }
    // A long draft's encryption may end after a later draft's: the later one, handed over
    // already, holds more, and this one must not replace it.
    if (m_handedDraft.value(file) > number) {
        // If draft 5 was handed over while draft 4 was encrypting, 5 > 4 drops draft 4, and it
        // counts as done without error. A file not seen yet reads as 0, below any number taken, so
        // its first draft passes.
        m_preparing.removeOne(handedOver);
        handedOver->complete();
        co_return;
    }
    // Nothing suspends between the check above and the save call, so no other draft can slip in
    // between.
    m_handedDraft.insert(file, number);
    // The save manager holds the draft as soon as the call starts; a flush from here on
    // finds it there.
    QCoro::Task<bool> saving = m_saver->save(file, text);
    m_preparing.removeOne(handedOver);
    handedOver->complete();
    // A write error surfaces here, after the hand-over: it reaches the caller of the save, not the
    // completion.
    const bool written = co_await std::move(saving);
    // False also means unchanged or replaced by a deletion; only a disposed writer loses it.
    if (!written && m_saver->disposed())
        throw StateError(QStringLiteral("Draft of %1 not written: the draft writer was closed").arg(entry->id()));
}

// Without `decrypt` the file's text is returned as it stands. A file that cannot be opened raises
// IoError, while a failed decryption is logged and counts as no draft.
QCoro::Task<std::optional<QString>> NoteDrafts::tryReadDraftPayloadJson(std::shared_ptr<NoteEntry> entry, bool decrypt,
                                                                        std::optional<QString> npPassword) {
    const QString file = resolveDraftFile(*entry);
    if (!QFileInfo::exists(file))
        co_return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read the draft file: %1").arg(f.errorString()));
    const QString text = QString::fromUtf8(f.readAll());
    if (!decrypt)
        co_return text;
    const QString noteId = entry->id();
    try {
        // Asked before decrypting, so a missing password gives no draft instead of a logged
        // failure.
        const bool hasNp = co_await m_cipher.hasNotePassword(noteId);
        if (hasNp && !npPassword)
            co_return std::nullopt;
        const QString plain = co_await m_cipher.decrypt(noteId, text, npPassword);
        co_return plain;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] draft of %1 does not decrypt: %2").arg(noteId, errorMessage(e));
    }
    co_return std::nullopt;
}

// Text that does not parse, or a stamp that is missing, empty or not a string, counts as not
// matching.
bool NoteDrafts::isDraftMatchingBase(const QString &draftJson, const NoteEntry &entry) const {
    const auto parsed = parseJson(draftJson.toUtf8());
    if (!parsed || !parsed->is_object())
        return false;
    const Json &d = *parsed;
    if (!d.contains("base_markdown_hash") || !d["base_markdown_hash"].is_string())
        return false;
    const QString stamp = fromStd(d["base_markdown_hash"].get<std::string>());
    return !stamp.isEmpty() && stamp == computeBaseMarkdownHash(entry);
}

QCoro::Task<void> NoteDrafts::deleteDraft(std::shared_ptr<NoteEntry> entry) {
    const QString file = resolveDraftFile(*entry);
    // A draft still waiting for its write would bring the file back.
    m_saver->discard(file);
    if (QFileInfo::exists(file) && !QFile::remove(file))
        throw IoError(QStringLiteral("Cannot delete the draft file"));
    // The only coroutine keyword in the body; without it this would be a plain function lacking a
    // task to return.
    co_return;
}

QCoro::Task<void> NoteDrafts::flushAll() {
    // A draft still being encrypted reaches the save manager first.
    const QList<CompletionPtr> preparing = m_preparing;
    std::exception_ptr first;
    for (const CompletionPtr &c : preparing) {
        co_await Completion::wait(c);
        if (c->error() && !first)
            first = c->error();
    }
    co_await m_saver->flushAll();
    // Raised last, so one refused draft does not keep the others from disk: if the second of three
    // fails, the third is still waited for and the save manager flushed.
    if (first)
        std::rethrow_exception(first);
}

} // namespace zd
