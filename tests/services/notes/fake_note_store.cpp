/*
 * Keeps each note as one JSON file and records every write in the log, counters and last options
 * that tests read afterwards.
 */
#include "fake_note_store.h"

#include <nlohmann/json.hpp>

namespace zd::test {

QCoro::Task<std::optional<SharedJson>> FakeNoteStore::readPrimaryJson(QString noteId, std::optional<QString>) {
    ++reads;
    QFile f(pathOf(noteId));
    if (!f.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    auto j = parseJson(f.readAll());
    if (!j)
        throw FormatError("torn note file");
    co_return SharedJson(*j);
}

QCoro::Task<void> FakeNoteStore::writePrimaryJson(QString noteId, SharedJson document, NoteStoreWriteOptions options) {
    if (gate)
        co_await Completion::wait(gate);
    // Logged after the gate opens but before the file write, so a write that throws shows in
    // writeLog and not in writes.
    writeLog << noteId;
    writeFileAtomic(pathOf(noteId), options.preEncodedJson.value_or(dumpJson(document.get())));
    ++writes;
    lastOptions = options;
    if (options.mutateMeta) {
        // operator[] adds a record for an id not yet indexed, so a write with mutateMeta can
        // create one.
        IndexRecord &r = records[noteId];
        r.id = noteId;
        options.mutateMeta(r);
    }
    NoteStore::notifyOutsideWrite(noteId);
}

} // namespace zd::test
