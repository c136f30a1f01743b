#pragma once
// A stored list of decorations as a layer sees it: the records this version reads, and in
// their places the entries it cannot read (a failed record, a newer kind, keys it does not
// know). Those stay as their stored JSON, are never drawn, and are written back exactly as
// they came, so a newer app's decorations survive a save made here.
#include "core/decorations/decoration.h"
#include "models/note/stored_decoration.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zd {

class DecorationList {
public:
    struct Entry {
        // Set for a record this version reads; absent for a kept entry.
        std::optional<Decoration> record;
        // The stored JSON of a kept entry (null for a readable one).
        std::shared_ptr<const Json> kept;
        // Why the entry is kept, for the log.
        QString keptReason;
    };

    DecorationList() = default;

    // Every element of a stored "decorations" array, in order; a value that is not an array
    // gives an empty list. `logTag` names the reader in the log line of each kept entry.
    static DecorationList fromJson(const Json &array, const QString &logTag = QStringLiteral("[Decorations]"));
    static DecorationList fromStored(const QList<StoredDecoration> &stored,
                                     const QString &logTag = QStringLiteral("[Decorations]"));
    // The decorations of a note's stored document (meta "decorations").
    static DecorationList fromNoteDocument(const Json &primaryDocument);
    // Readable records then as toJson writes them, kept entries as stored, in list order.
    Json toJson() const;
    QList<StoredDecoration> toStored() const;

    // The readable records in list order: what a layer draws, selects and moves.
    QList<Decoration> decorations() const;
    const QList<Entry> &entries() const { return m_entries; }
    qsizetype keptCount() const;
    bool isEmpty() const { return m_entries.isEmpty(); }

    // The list with its readable records replaced by `records`: the slots of readable
    // records take the new ones in order, kept entries stay in their slots, records beyond
    // the old count are appended and readable slots beyond the new count go.
    DecorationList withDecorations(const QList<Decoration> &records) const;

    // Edits by id that leave every other entry, kept ones included, in its slot.
    // Every readable record with this id removed.
    DecorationList withoutId(const QString &id) const;
    // The readable record with the decoration's id replaced by it; unchanged when none has it.
    DecorationList withReplaced(const Decoration &decoration) const;
    // The decoration added at the end.
    DecorationList withAppended(const Decoration &decoration) const;
    // The readable record with this id, if any.
    std::optional<Decoration> find(const QString &id) const;

    bool operator==(const DecorationList &o) const;

    // Whether a record holds keys this version does not know at its top, anchor or
    // transform level (inside "extras" every key is known).
    static bool hasUnknownKeys(const Json &record);

private:
    QList<Entry> m_entries;
};

} // namespace zd
