#pragma once
// Turns the handwriting of an ink canvas block into paragraphs below the block: the writing
// strokes of the visible canvas (or of the selection) go to the recogniser, the recognised
// lines and the canvas's text boxes are reviewed in the ink-to-text dialog, the chosen lines
// go to the block's `onInsertText`, and the converted strokes and text boxes can be deleted
// as one canvas undo step.
//
// The canvas owns one converter and hands it what it knows through `CanvasInkConvertHooks`.
#include "core/ink/ink_model.h"
#include "core/ink/stroke_entity.h"
#include "core/ink/text_box_entity.h"
#include "views/ink_canvas/ink_to_text_dialog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class InkTextService;

// What the canvas holds at the start of a conversion.
struct CanvasInkContent {
    QList<StrokeEntityPtr> strokes;
    QList<InkEntityPtr> extraEntities; // text boxes and fills
    QSet<int> visibleLayerIds;         // the effective layers that are shown
    QSet<qint64> selectedStrokeIds;
    QSet<qint64> selectedEntityIds;
};

struct CanvasInkConvertHooks {
    // The canvas view; the dialog opens over its window. Null once the view is gone.
    QPointer<QWidget> context;
    std::function<bool()> readOnly;
    // The note the canvas belongs to.
    std::function<QString()> noteId;
    std::function<CanvasInkContent()> content;
    // A rectangle of canvas coordinates in the window's, through the canvas view's current
    // transform; none while the view is not laid out.
    std::function<std::optional<QRectF>(const QRectF &)> canvasToWindow;
    std::function<QColor()> paperColor;
    // The block's `onInsertText`: the paragraphs go right after the block, one undoable edit.
    std::function<void(const QStringList &)> onInsertText;
    // Selects exactly these strokes and entities and deletes them without a toast, as one
    // canvas undo step.
    std::function<void(const QSet<qint64> &strokeIds, const QSet<qint64> &entityIds)> deleteConverted;
};

class CanvasInkConverter : public QObject {
    Q_OBJECT
public:
    explicit CanvasInkConverter(CanvasInkConvertHooks hooks, InkTextService *service = nullptr, QObject *parent = nullptr);

    // Offered while the canvas can be edited, recognition is on and the recogniser's last
    // answer says it can read; false before any answer.
    bool inkToTextAvailable() const;
    // Converts the visible canvas, or only the selection; completes when done or stopped.
    QCoro::Task<void> convertToText(bool selectionOnly);
    // The window rectangle covering these strokes; none when none has points.
    std::optional<QRectF> globalRectOfStrokes(const QSet<qint64> &ids, const QList<StrokeEntityPtr> &strokes) const;
    int conversion() const { return m_conversion; }

private:
    CanvasInkConvertHooks m_hooks;
    InkTextService *m_service;
    int m_conversion = 0;
};

} // namespace zd
