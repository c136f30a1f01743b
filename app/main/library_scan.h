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
// One masked entry per usable record, in record order. For a large vault the records'
// metadata is read by several threads at once: `isPurgedTagId` must bear being called so.
QList<std::shared_ptr<NoteEntry>> libraryEntriesFromRecords(const QList<IndexRecord> &records, const QString &vaultDir,
                                   const std::function<bool(const QString &)> &isPurgedTagId);

// The entries of libraryEntriesFromRecords as the library lists them
// (HomePageLibrary::compareLibraryOrder): pinned first by their pin position, then the others
// newest first; ties in no set order. The sort keys are read while the metadata is made (by
// the same threads): `pinOrder` is only read meanwhile.
QList<std::shared_ptr<NoteEntry>> sortedLibraryEntriesFromRecords(const QList<IndexRecord> &records, const QString &vaultDir,
                                   const std::function<bool(const QString &)> &isPurgedTagId,
                                   const QMap<QString, qint64> &pinOrder);

} // namespace zd
