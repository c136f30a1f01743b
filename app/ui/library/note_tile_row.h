#pragma once
// One note tile as a widget of its own, for the blocks that list a few notes outside the
// long lists (the pinned card). A press held for 300 ms on a window at least 600 wide drags
// the note: the tile stays in place faded while a small card with the title follows the
// pointer, and drop targets that take notes read the note's file path from the drag.
#include "ui/library/note_tile_delegate.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QMimeData;

namespace zd {

class NoteEntry;
class TitleListModel;

namespace NoteDrag {
// The type of a dragged note's data: its file path in UTF-8.
inline constexpr const char *kMimeType = "application/x-zodozad-note";
QMimeData *mimeFor(const NoteEntry &note);
// The file path of the note a drag carries; empty when it carries none.
QString notePathOf(const QMimeData *data);
// The card under the pointer while a note is dragged: 260 wide, the title on one line and
// the moving text under it.
QImage ghost(const QString &title, const ColorScheme &scheme, qreal pixelRatio);
} // namespace NoteDrag

class NoteTileRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDragHoldMs = 300;
    static constexpr int kDragMinWindowWidth = 600;
    static constexpr double kDraggedOpacity = 0.4;

    struct Hooks {
        std::function<void(Qt::KeyboardModifiers)> onTap;
        std::function<void(QPoint globalPos)> onMenu;
        // Runs the drag and takes the data; empty: a QDrag with the ghost card, anchored where
        // the tile was grabbed.
        std::function<void(QMimeData *data, const QImage &ghost, QPoint hotSpot)> runDrag;
    };

    NoteTileRow(std::shared_ptr<NoteEntry> note, std::function<const TileContext &()> context, NoteTileInputs inputs,
                Hooks hooks, QWidget *parent = nullptr);
    ~NoteTileRow() override;

    const std::shared_ptr<NoteEntry> &note() const { return m_note; }
    bool dragging() const { return m_dragging; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void startDrag();

    std::shared_ptr<NoteEntry> m_note;
    std::function<const TileContext &()> m_context;
    TitleListModel *m_model;
    NoteTileDelegate *m_delegate;
    Hooks m_hooks;
    QTimer m_hold;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_dragStarted = false;
};

} // namespace zd
