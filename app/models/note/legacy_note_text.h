#pragma once
// The older note text form: a header of "key: value" lines between two "---" lines, then
// the body. Still read from old note files, written for notes created from wiki links,
// and serialised to stamp drafts with a base hash.
#include "models/note/note_entry.h"

#include <QString>
#include <memory>
#include <optional>

namespace zd {

class NoteTagResolver;

struct FrontMatterSplit {
    std::optional<QString> meta; // the header text
    QString body;
};

QString serializeLegacyNote(const NoteMeta &meta, const QString &body, const NoteTagResolver &tags);
FrontMatterSplit splitFrontMatter(const QString &text);
// A new entry for `file` with the metadata of the header and the body; `nowMs` stamps
// migrated v1 tags when the header has no updated time.
std::unique_ptr<NoteEntry> parseLegacyNote(const QString &file, const QString &text, NoteTagResolver &tags,
                                           qint64 nowMs = QDateTime::currentMSecsSinceEpoch());
// In-memory change fingerprint of a note; never stored, only compared within one run.
quint64 computeNoteFingerprint(const NoteEntry &entry, const NoteTagResolver &tags);

} // namespace zd
