#pragma once
// The nodes the user makes on a canvas: text cards, groups, note cards (from the note picker
// or a dropped note) and file or picture cards (from the file picker, imported into the
// vault). Each new node is centred on its point, selected, and reported as one change.
#include "core/canvas/canvas_data.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QSizeF>
#include <QString>

namespace zd {

class InfiniteCanvasWidgetState;

// The size a new node of the type gets, and the least it may be resized to.
QSizeF canvasDefaultNodeSize(const QString &type);
QSizeF canvasMinNodeSize(const QString &type);
// The media type a file card records for a file, from its name's ending.
QString canvasMimeFromPath(const QString &path);

class CanvasNodeCreation {
public:
    explicit CanvasNodeCreation(InfiniteCanvasWidgetState &state) : m_state(state) {}

    // False when the canvas is full (the user is told).
    bool createTextNode(QPointF p);
    bool createGroupNode(QPointF p);
    QCoro::Task<void> createNoteRefNode(QPointF p);
    QCoro::Task<void> createFileNode(QPointF p);
    QCoro::Task<void> createImageNode(QPointF p);
    // A note dropped at a view point; false on a read-only or full canvas.
    bool createNoteRefFromDrop(QPointF viewPoint, const QString &noteId, const QString &title);

    void createTextNodeAtCenter();
    void createGroupNodeAtCenter();
    QCoro::Task<void> createNoteRefNodeAtCenter();
    QCoro::Task<void> createImageNodeAtCenter();
    QCoro::Task<void> createFileNodeAtCenter();

private:
    QCoro::Task<void> pickAndCreateFileNode(QPointF p, bool imagesOnly);
    // Adds the node, selects it alone (editing its text when asked) and reports the change.
    void addSelected(CanvasNode node, bool editing);

    InfiniteCanvasWidgetState &m_state;
};

} // namespace zd
