#pragma once
// The contract of a note import source: a quick path test, a detection that counts the notes
// of an export, and a pulled stream of imported notes.
#include "import/other_apps/notes/imported_note.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// A pulled stream of notes: the source produces the next note only when `next` is awaited,
// so one note's content is in memory at a time. `next` answers no value at the end; it throws
// only when the export cannot be read at all any more. Never call `next` again before the
// previous call finished. `cancel` stops reading and releases what the stream holds; a
// cancelled stream answers no value.
class ImportedNoteStream {
public:
    virtual ~ImportedNoteStream() = default;
    virtual QCoro::Task<std::optional<ImportedNote>> next() = 0;
    virtual void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

// A stream over records already made (small exports, placeholders, tests).
class ListNoteStream : public ImportedNoteStream {
public:
    explicit ListNoteStream(std::vector<ImportedNote> notes);
    QCoro::Task<std::optional<ImportedNote>> next() override;
    void cancel() override;

private:
    std::deque<ImportedNote> m_notes;
};

// What a source reports when it recognises an export.
struct NoteImportDetection {
    QString sourceId;   // "evernote", "mybase" or a Markdown flavour's id
    QString label;      // display name; the default root tag of the import
    int noteCount = 0;  // records `read` yields: the progress total
    QList<QStringList> folderPaths; // every distinct non-empty folder path of the notes
    bool offerMybasePlugin = false;
    std::function<std::unique_ptr<ImportedNoteStream>()> read;
    std::function<QCoro::Task<void>()> release; // optional; closes what detection opened

    // Runs `release` the first time it is called; later calls complete at once. Errors of the
    // release are logged, never raised: the service calls this at the end of every run.
    QCoro::Task<void> dispose();
    bool isDisposed() const { return m_disposed; }

private:
    bool m_disposed = false;
};

using NoteImportDetectionPtr = std::shared_ptr<NoteImportDetection>;

// One constant instance per kind of export; no state.
class NoteImportSource {
public:
    virtual ~NoteImportSource() = default;
    // May this path be an export of this source? Answers at once, without parsing.
    virtual bool mightHandle(const QString &path) const = 0;
    // The detection, or null when the path is not this source's export or cannot be read;
    // never throws for foreign or damaged input.
    virtual QCoro::Task<NoteImportDetectionPtr> detect(const QString &path) const = 0;
};

} // namespace zd
