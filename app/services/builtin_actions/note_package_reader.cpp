/*
 * Gathers one note's stored document, index fields, attachment bytes and decoration images into a
 * single package, all through the given repo. The index record is checked first, then the document
 * is read, and the document in turn decides how a failed attachment is treated and which
 * decoration images are fetched. An unreadable attachment that counts as referred to ends the read
 * with an exception; a decoration image that is missing is only logged. The package is handed over
 * at the very end, so a throw leaves the caller with nothing partial.
 */
#include "services/builtin_actions/note_package_reader.h"

#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QSet>
#include <QtDebug>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Accepts exactly 64 ASCII hex digits in either case. The hash becomes part of a blob key in
// readNotePackage, so slashes, dots and other lengths are refused here.
bool isSha256Hex(const QString &text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// The "sha256" of every decoration in the document's meta, once each, in order.
QStringList decorationImageHashes(const Json &document) {
    // Walks meta.decorations[].extras.sha256 and checks the type at each level: a malformed level
    // gives an empty or shorter list instead of a JSON type exception.
    QStringList out;
    const auto meta = document.find("meta");
    if (meta == document.end() || !meta->is_object())
        return out;
    const auto decorations = meta->find("decorations");
    if (decorations == meta->end() || !decorations->is_array())
        return out;
    for (const Json &d : *decorations) {
        if (!d.is_object())
            continue;
        const auto extras = d.find("extras");
        if (extras == d.end() || !extras->is_object())
            continue;
        const auto sha = extras->find("sha256");
        if (sha == extras->end() || !sha->is_string())
            continue;
        const QString hash = fromStd(sha->get<std::string>());
        // The comparison is case-sensitive: one digest written in upper and in lower case gives
        // two entries.
        if (isSha256Hex(hash) && !out.contains(hash))
            out.append(hash);
    }
    return out;
}

} // namespace

// The base class is built before the members, so it starts with an empty text and gets the real
// one once toString() can use them.
CrossVaultAttachmentReadException::CrossVaultAttachmentReadException(QString id, QStringList names)
    : std::runtime_error(std::string()), noteId(std::move(id)), failed(std::move(names)) {
    failed.sort();
    // Assigns to the base part only, because std::runtime_error has no setter for its message;
    // what() then returns the same text as toString().
    static_cast<std::runtime_error &>(*this) = std::runtime_error(toStd(toString()));
}

QString CrossVaultAttachmentReadException::toString() const {
    return QStringLiteral("CrossVaultAttachmentReadException(note=") + noteId + QStringLiteral(", failed=") +
           QString::number(failed.size()) + QLatin1Char(')');
}

// The arguments taken by value live in the coroutine frame, but `store` is a reference and must
// outlive the task.
QCoro::Task<NoteTransferPackage> readNotePackage(EncryptedRepo &store, QString noteId, std::optional<QString> npPassword,
                                                 BlockingAttachments blocking) {
    EncryptedRepo &repo = store;
    // The store reads a document only through its record, so a missing record is told
    // apart here: no file either means no such note.
    if (!co_await repo.index().hasIndexRecord(noteId)) {
        if (repo.notes().primaryJsonExists(noteId))
            throw StateError(QStringLiteral("Index record not found for ") + noteId);
        throw StateError(QStringLiteral("Primary JSON not found for note ") + noteId);
    }
    const std::optional<Json> document = co_await repo.notes().readPrimaryJson(noteId, npPassword);
    if (!document)
        throw StateError(QStringLiteral("Primary JSON not found for note ") + noteId);
    const IndexRecord record = co_await repo.index().getRecord(noteId);

    NoteTransferPackage package;
    package.noteId = noteId;
    package.title = record.title;
    package.tagIds = record.tags;
    package.kind = record.kind;
    package.pinned = record.pinned;
    package.createdMs = record.created;

    const QString documentText = dumpJsonString(*document);
    const QStringList names = co_await repo.notes().listAttachmentNames(noteId);
    QStringList unreadable;
    for (const QString &name : names) {
        // The handler only stores the exception; what to do with it is decided after the catch
        // block.
        std::exception_ptr failure;
        QByteArray bytes;
        try {
            bytes = co_await repo.notes().readAttachment(noteId, name, npPassword);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            package.attachments.insert(name, bytes);
            continue;
        }
        if (blocking) {
            qWarning().noquote() << "[CrossVaultTransfer] Attachment unreadable (" + errorMessage(failure) + ")";
            unreadable << name;
            continue;
        }
        // A name found anywhere in the serialized document counts as a reference, including inside
        // a longer string.
        if (documentText.contains(name))
            throw IoError(QStringLiteral("Attachment ") + name + QStringLiteral(" of note ") + noteId +
                          QStringLiteral(" cannot be read: ") + errorMessage(failure));
        qWarning().noquote() << "[NotePackage] skipping unreadable attachment" << name << "of" << noteId
                             << "that the note does not use:" << errorMessage(failure);
    }

    if (!unreadable.isEmpty()) {
        // Called once for the whole note, after all attachments were tried. If a and b failed and
        // it returns only b, the exception lists b alone.
        const QStringList blocked = blocking(noteId, *document, unreadable);
        if (!blocked.isEmpty())
            throw CrossVaultAttachmentReadException(noteId, blocked);
        qInfo().noquote() << "[CrossVaultTransfer] Skipped " + QString::number(unreadable.size()) +
                                 " unreadable unreferenced attachment(s)";
    }

    for (const QString &hash : decorationImageHashes(*document)) {
        const QString key = QStringLiteral("decoration_blobs/") + hash + QStringLiteral(".png");
        // An absent image comes back as an empty optional, a failed read as an exception. Both
        // leave the hash out of decorationBlobs, so a receiver must expect hashes in the document
        // without bytes.
        std::optional<QByteArray> bytes;
        try {
            bytes = co_await repo.readVaultBlob(key);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotePackage] Skip decoration blob " + hash.left(8) + "…: " + errorMessage(e);
            continue;
        }
        if (bytes)
            package.decorationBlobs.insert(hash, *bytes);
        else
            qWarning().noquote() << "[NotePackage] decoration image" << hash << "of" << noteId << "is missing";
    }
    package.primaryJson = SharedJson(*document);
    // tagHierarchyManifest stays unset, as this function has no tag service to fill it from.
    co_return package;
}

} // namespace zd
