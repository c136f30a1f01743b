#pragma once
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

    void setNotes(NoteList notes);
    const NoteList &notes() const { return m_notes; }
    std::shared_ptr<NoteEntry> noteAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void onEntryChanged(const NoteEntry *entry);

    NoteList m_notes;
    // Row of each entry, built at the first change heard after the notes were set.
    QHash<const NoteEntry *, int> m_rowOf;
    bool m_rowOfBuilt = false;
};

} // namespace zd
