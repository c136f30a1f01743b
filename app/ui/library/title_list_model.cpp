/*
 * Maps a view's rows onto a list of notes with header rows mixed in. setNotes stores one signed
 * number per row, and the row lookups decode it. Notes are read through noteAtIndex, so a head can
 * stand in for the first ones without the list being rewritten. A changed entry finds its row
 * through a hash that is dropped on each reset.
 */
#include "ui/library/title_list_model.h"

#include "models/note/note_entry.h"
#include "ui/library/note_tile_content.h"

namespace zd {

TitleListModel::TitleListModel(QObject *parent) : QAbstractListModel(parent) {
    connect(&NoteEntryChanges::instance(), &NoteEntryChanges::entryChanged, this, &TitleListModel::onEntryChanged);
}

void TitleListModel::setNotes(NoteList notes, QList<Header> headers, NoteList head) {
    beginResetModel();
    m_notes = std::move(notes);
    // A head longer than the notes is dropped whole, so m_notes.size() stays the true count for
    // the rows built below.
    m_head = head.size() <= m_notes.size() ? std::move(head) : NoteList();
    m_listed.reset();
    m_headers = std::move(headers);
    m_rows.clear();
    m_rows.reserve(m_notes.size() + m_headers.size());
    qsizetype h = 0;
    for (int i = 0; i <= int(m_notes.size()); ++i) {
        // Headers must come sorted by beforeNote, since h only moves forward. The outer loop runs
        // one step past the last note so that a closing header gets its row. Two notes with
        // headers before 0 and 1 give -1, 0, -2, 1.
        for (; h < m_headers.size() && m_headers[h].beforeNote == i; ++h)
            m_rows.append(-1 - int(h));
        if (i < int(m_notes.size()))
            m_rows.append(i);
    }
    m_rowOf.clear();
    m_rowOfBuilt = false;
    endResetModel();
}

const NoteList &TitleListModel::notes() const {
    if (m_head.isEmpty())
        return m_notes;
    if (!m_listed) {
        NoteList listed = m_head;
        listed.append(m_notes.constBegin() + m_head.size(), m_notes.constEnd());
        m_listed = std::move(listed);
    }
    return *m_listed;
}

bool TitleListModel::lists(const NoteList &notes, const NoteList &head) const {
    // Entries are compared by pointer, so an equal note held in another object makes a different
    // list.
    if (m_notes == notes && m_head == head)
        return true;
    if (notes.size() != m_notes.size() || head.size() > notes.size())
        return false;
    // Given the other way (a whole list, or a head over one): compared entry by entry.
    for (qsizetype i = 0; i < notes.size(); ++i)
        if ((i < head.size() ? head[i] : notes[i]) != noteAtIndex(i))
            return false;
    return true;
}

std::shared_ptr<NoteEntry> TitleListModel::noteAt(int row) const {
    if (row < 0 || row >= m_rows.size() || m_rows[row] < 0)
        return {};
    return noteAtIndex(m_rows[row]);
}

std::optional<QString> TitleListModel::headerAt(int row) const {
    if (row < 0 || row >= m_rows.size() || m_rows[row] >= 0)
        return std::nullopt;
    // Undoes the encoding of setNotes: -1 is header 0, -2 is header 1.
    return m_headers[-1 - m_rows[row]].text;
}

int TitleListModel::rowOfNote(int noteIndex) const {
    if (noteIndex < 0 || noteIndex >= m_notes.size())
        return -1;
    if (m_headers.isEmpty())
        return noteIndex;
    // A linear search, needed only when headers shift the notes away from their own index.
    return int(m_rows.indexOf(noteIndex));
}

Qt::ItemFlags TitleListModel::flags(const QModelIndex &index) const {
    if (headerAt(index.row()))
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index);
}

int TitleListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QModelIndex TitleListModel::index(int row, int column, const QModelIndex &parent) const {
    if (parent.isValid() || column != 0 || row < 0 || row >= m_rows.size())
        return {};
    return createIndex(row, column);
}

QVariant TitleListModel::data(const QModelIndex &index, int role) const {
    if (const std::optional<QString> header = headerAt(index.row()))
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(*header) : QVariant();
    const auto note = noteAt(index.row());
    if (!note)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return NoteTiles::titleText(note->meta());
    if (role == Qt::ToolTipRole)
        return note->meta().title.trimmed();
    return {};
}

void TitleListModel::onEntryChanged(const NoteEntry *entry) {
    if (m_notes.isEmpty())
        return;
    if (!m_rowOfBuilt) {
        m_rowOf.reserve(m_notes.size());
        for (int i = 0; i < m_notes.size(); ++i)
            m_rowOf.insert(noteAtIndex(i).get(), rowOfNote(i));
        m_rowOfBuilt = true;
    }
    // Changes of entries outside this list arrive here too and end at the lookup. The pointer
    // serves only as a key and is not dereferenced.
    const auto it = m_rowOf.constFind(entry);
    if (it == m_rowOf.cend())
        return;
    const QModelIndex i = index(*it);
    emit dataChanged(i, i);
}

} // namespace zd
