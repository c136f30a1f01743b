#include "ui/library/title_list_model.h"

#include "models/note/note_entry.h"
#include "ui/library/note_tile_content.h"

namespace zd {

TitleListModel::TitleListModel(QObject *parent) : QAbstractListModel(parent) {}

void TitleListModel::setNotes(NoteList notes) {
    beginResetModel();
    // Entries that stay keep their connection; only those that come or go change.
    QHash<const NoteEntry *, int> rows;
    rows.reserve(notes.size());
    for (int i = 0; i < notes.size(); ++i) {
        const NoteEntry *entry = notes[i].get();
        rows.insert(entry, i);
        if (!m_rowOf.contains(entry))
            connect(entry, &NoteEntry::changed, this, &TitleListModel::onEntryChanged);
    }
    for (const auto &n : std::as_const(m_notes))
        if (!rows.contains(n.get()))
            disconnect(n.get(), &NoteEntry::changed, this, &TitleListModel::onEntryChanged);
    m_notes = std::move(notes);
    m_rowOf = std::move(rows);
    endResetModel();
}

std::shared_ptr<NoteEntry> TitleListModel::noteAt(int row) const {
    if (row < 0 || row >= m_notes.size())
        return {};
    return m_notes[row];
}

int TitleListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_notes.size());
}

QVariant TitleListModel::data(const QModelIndex &index, int role) const {
    const auto note = noteAt(index.row());
    if (!note)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return NoteTiles::titleText(note->meta());
    if (role == Qt::ToolTipRole)
        return note->meta().title.trimmed();
    return {};
}

void TitleListModel::onEntryChanged() {
    const auto *entry = qobject_cast<const NoteEntry *>(sender());
    const auto it = m_rowOf.constFind(entry);
    if (it == m_rowOf.cend())
        return;
    const QModelIndex i = index(*it);
    emit dataChanged(i, i);
}

} // namespace zd
