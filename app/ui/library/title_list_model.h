#pragma once
#include <optional>
// The notes of the titles list as an item model: one row per note, rows built by the view
// on demand. A note entry that notifies a change repaints its row; the model hears every
// entry's changes through one connection, so a list of any size is set without a
// connection per note.
#include <QAbstractListModel>
#include <QHash>
#include <memory>

namespace zd {

class NoteEntry;
using NoteList = QList<std::shared_ptr<NoteEntry>>;

class TitleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int NoteRole = Qt::UserRole + 1;

    explicit TitleListModel(QObject *parent = nullptr);

    // A header row before the note at `beforeNote` (an index into the notes).
    struct Header {
        int beforeNote = 0;
        QString text;
        bool operator==(const Header &o) const { return beforeNote == o.beforeNote && text == o.text; }
    };
    // The notes listed are `notes`, or, with a `head`, `notes` with their first head.size()
    // replaced by it: a sorted head over a list shared with the library, which is then not
    // copied for the rows.
    void setNotes(NoteList notes, QList<Header> headers = {}, NoteList head = {});
    // Whether the notes listed are those of `notes` under `head`, however either was given.
    bool lists(const NoteList &notes, const NoteList &head) const;
    // The notes listed, as one list (made when first asked for after a head was given).
    const NoteList &notes() const;
    qsizetype noteCount() const { return m_notes.size(); }
    const std::shared_ptr<NoteEntry> &noteAtIndex(qsizetype i) const { return i < m_head.size() ? m_head[i] : m_notes[i]; }
    const QList<Header> &headers() const { return m_headers; }
    // Null for a header row.
    std::shared_ptr<NoteEntry> noteAt(int row) const;
    // The header's text, or none for a note row.
    std::optional<QString> headerAt(int row) const;
    // The row showing the note at `noteIndex`; -1 when out of range.
    int rowOfNote(int noteIndex) const;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int rowCount(const QModelIndex &parent = {}) const override;
    // The index of a row, from the rows at hand: the view's layout asks for every row's.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void onEntryChanged(const NoteEntry *entry);

    NoteList m_notes;
    NoteList m_head;
    mutable std::optional<NoteList> m_listed; // the notes under the head, made when asked for
    QList<Header> m_headers;
    // Per row: the note index, or -1 - header index for a header row.
    QList<int> m_rows;
    // Row of each entry, built at the first change heard after the notes were set.
    QHash<const NoteEntry *, int> m_rowOf;
    bool m_rowOfBuilt = false;
};

} // namespace zd
