#pragma once
// Copies of stored note documents entering a vault as new notes: every block gets a new id,
// and references to notes and blocks of the same copied set follow the new ids. References
// outside the set stay as they are; the document's "note_id" is the caller's to set.
#include "utils/json_util.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace zd {

// One copy operation over a set of notes.
struct ReIdRefContext {
    QHash<QString, QString> noteIdMap;                    // old note id -> new note id
    QHash<QString, QHash<QString, QString>> blockIdMaps;  // old note id -> old block id -> new block id
    QHash<QString, QString> titleToNoteId;                // trimmed title or alias naming one note -> old note id

    // Titles and aliases (trimmed, empty ones dropped) that name exactly one old note id; a
    // title claimed by two notes never resolves again.
    static QHash<QString, QString> uniqueTitles(const QList<std::pair<QString, QStringList>> &entries);
};

// A random version-4 UUID, lower case, hyphenated.
QString newRandomUuid();

// Old block id -> new random id for every key of "doc"."blocks"; empty without them.
QHash<QString, QString> planBlockIdMap(const Json &document);

// The copy with new block ids and rewritten references. Raises FormatError when "doc",
// "blocks" or a block is not an object, or "root" not a list.
Json deepCopyAndReId(const Json &document, const ReIdRefContext &context, const QString &oldNoteId);

} // namespace zd
