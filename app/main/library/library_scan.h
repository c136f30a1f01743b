#pragma once
// The library entries of an open vault, built from its index records alone: what the
// index knows of each note, the body left masked until the note is opened.
#include <memory>

#include <QList>
#include <QMap>
#include <QStringList>
#include <QString>
#include <functional>

namespace zd {

struct IndexRecord;
class EncryptedRepo;
class NoteEntry;

// The nominal file of a note in the library: "<vault>/notes/<id>.md.enc", whatever file
// holds it; the note id is read back from this name.
QString libraryNotePath(const QString &vaultDir, const QString &noteId);
// Removes empty tags, the date-filter labels older versions kept as tags, and purged tag ids.
void cleanLibraryTags(QStringList &tags, const std::function<bool(const QString &)> &isPurgedTagId);
// Whether an index record's id can name a note file (not empty, no folder part, no
// control character); the scan skips the others with a log line.
bool usableLibraryNoteId(const QString &id);
// Whether some record has none of the files a note is stored in (".json.enc", ".md.enc",
// ".md" in the notes folder), judged from one listing of the folder.
bool anyLibraryRecordWithoutFile(const QList<IndexRecord> &records, const QString &notesDir);
// One masked entry per usable record not trashed, in record order. For a large vault the records'
// metadata is read by several threads at once: `isPurgedTagId` must bear being called so.
QList<std::shared_ptr<NoteEntry>> libraryEntriesFromRecords(const QList<IndexRecord> &records, const QString &vaultDir,
                                   const std::function<bool(const QString &)> &isPurgedTagId);

// The entries of libraryEntriesFromRecords as the library lists them
// (HomePageLibrary::compareLibraryOrder), with what their making tells of them: the first
// `pinned` are the pinned ones by their pin position, the others come newest first by updated
// time (ties in record order), and `hidden` of them are hidden. The sort keys are read while
// the metadata is made (by the same threads): `pinOrder` is only read meanwhile.
struct ScannedLibraryEntries {
    QList<std::shared_ptr<NoteEntry>> notes;
    qsizetype pinned = 0;
    qsizetype hidden = 0;
};
ScannedLibraryEntries scannedLibraryEntries(const QList<IndexRecord> &records, const QString &vaultDir,
                                            const std::function<bool(const QString &)> &isPurgedTagId,
                                            const QMap<QString, qint64> &pinOrder);

// The entries of a large vault's records made ahead, on helpers of the pool, from the moment
// its store is open, while the page switches to the vault: the scan takes them instead of
// making them (scannedLibraryEntries). Dropped unused, the helpers stop at the block in hand.
class PreparedLibraryEntries {
public:
    // None for a vault too small to be worth helpers. `storeRecords` is the store's list as
    // it stands; its trashed records are left out, as the scan leaves them out.
    static std::shared_ptr<PreparedLibraryEntries> start(const QList<IndexRecord> &storeRecords, const QString &vaultDir);
    // The same for `store`'s list, when the store is unlocked and is the vault's at `vaultDir`.
    static std::shared_ptr<PreparedLibraryEntries> startForStore(const EncryptedRepo &store, const QString &vaultDir);
    ~PreparedLibraryEntries();
    // Whether these entries are those of `storeRecords`, the very list they were started on.
    bool isFor(const QList<IndexRecord> &storeRecords, const QString &vaultDir) const;

private:
    struct Parts;
    explicit PreparedLibraryEntries(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
    friend ScannedLibraryEntries scannedLibraryEntries(PreparedLibraryEntries &, const std::function<bool(const QString &)> &,
                                                       const QMap<QString, qint64> &);
};

// The prepared entries in library order, as scannedLibraryEntries gives them; the purged
// tags are cleaned here (the prepared ones are made before the vault's tags load). Waits for
// blocks still being made, and makes those not yet taken.
ScannedLibraryEntries scannedLibraryEntries(PreparedLibraryEntries &prepared,
                                            const std::function<bool(const QString &)> &isPurgedTagId,
                                            const QMap<QString, qint64> &pinOrder);

} // namespace zd
