#pragma once
// Notes and a derived link index held in memory for the graph tests.
#include "core/derived/derived_service.h"
#include "support/loaded_derived_index.h"
#include "models/note/note_entry.h"
#include "support/qcoro_wait.h"

#include <memory>
#include <utility>

namespace zd::test {

inline std::shared_ptr<NoteEntry> graphNote(const QString &id, const QString &title, std::optional<qint64> createdMs = {},
                                            const QStringList &tags = {}) {
    auto meta = std::make_shared<NoteMeta>(title);
    meta->createdMs = createdMs;
    meta->tags = tags;
    return std::make_shared<NoteEntry>(id + ".md.enc", meta, QString());
}

// A derived service whose stored index holds the given link entries.
inline std::unique_ptr<DerivedService> derivedWithEntries(const QList<BacklinkIndexEntry> &entries) {
    DerivedIndex record;
    for (const BacklinkIndexEntry &e : entries)
        record.backlinks[e.targetNoteId].append(e);
    return loadedDerivedService(record);
}

// A derived service whose stored index holds the given links (source, target).
inline std::unique_ptr<DerivedService> derivedWithLinks(const QList<std::pair<QString, QString>> &links) {
    QList<BacklinkIndexEntry> entries;
    int ref = 0;
    for (const auto &[s, t] : links) {
        BacklinkIndexEntry e;
        e.noteId = s;
        e.targetNoteId = t;
        e.refId = QStringLiteral("r%1").arg(ref++);
        e.kind = QStringLiteral("wiki");
        entries.append(e);
    }
    return derivedWithEntries(entries);
}

} // namespace zd::test
