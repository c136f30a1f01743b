#pragma once
// Paints the note tile of one note: the leading badge with its corner marks (or the
// checkbox in multi-selection), the title with the search hits marked, the updated time or
// the semantic score, up to three tag chips with a count of the others, and a snippet of
// up to two lines, over the same row tint as the title tile.
#include "ui/library/title_tile_delegate.h"

#include <optional>

namespace zd {

class NoteTagResolver;

struct NoteTileInputs {
    // The tag the surrounding list files the note under; not shown as a chip.
    std::optional<QString> hideTag;
    bool showTags = true;
    // Services that may be absent: the derived index's snippet of a search hit and plain
    // text of a note, the semantic score of a note, a sync conflict on a note.
    std::function<std::optional<QString>(const QString &noteId)> derivedSnippet;
    std::function<std::optional<QString>(const QString &noteId)> indexedPlainText;
    std::function<std::optional<double>(const QString &noteId)> semanticScore;
    std::function<bool(const NoteEntry &)> hasConflict;
    // The open vault's tags, which name the note's tag ids.
    std::function<const NoteTagResolver &()> tags;
};

class NoteTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kBadgeDiameter = 28;

    NoteTileDelegate(std::function<const TileContext &()> context, NoteTileInputs inputs, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The row's rectangle inside an item rectangle and the badge's place in it.
    static QRect tileRect(const QRect &itemRect);
    static QRect badgeRect(const QRect &itemRect);

private:
    struct Content;
    Content contentOf(const NoteEntry &note) const;

    std::function<const TileContext &()> m_context;
    NoteTileInputs m_inputs;
};

} // namespace zd
