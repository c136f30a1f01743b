#include "ui/library/title_list_model.h"

#include "models/note/note_entry.h"
#include "ui/library/note_tile_content.h"

namespace zd {

TitleListModel::TitleListModel(QObject *parent) : QAbstractListModel(parent) {
    connect(&NoteEntryChanges::instance(), &NoteEntryChanges::entryChanged, this, &TitleListModel::onEntryChanged);
}

void TitleListModel::setNotes(NoteList notes) {
    beginResetModel();
    m_notes = std::move(notes);
    m_rowOf.clear();
    m_rowOfBuilt = false;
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

void TitleListModel::onEntryChanged(const NoteEntry *entry) {
    if (m_notes.isEmpty())
        return;
    if (!m_rowOfBuilt) {
        m_rowOf.reserve(m_notes.size());
        for (int i = 0; i < m_notes.size(); ++i)
            m_rowOf.insert(m_notes[i].get(), i);
        m_rowOfBuilt = true;
    }
    const auto it = m_rowOf.constFind(entry);
    if (it == m_rowOf.cend())
        return;
    const QModelIndex i = index(*it);
    emit dataChanged(i, i);
}

} // namespace zd
