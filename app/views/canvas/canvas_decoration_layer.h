#pragma once
// The decorations of a canvas (stickers, tape, stamps, sticky notes): placed in the view's
// centre when added, drawn above the cards with the canvas's pan and zoom in the order of
// their z index, framed by scale and rotation handles while selected, edited in place when a
// sticky note is opened, and changed record by record (a copy replaces the stored record,
// keeping the keys this build does not know). Every change ends with a redraw and one report
// through the canvas's change callback. Selecting, dragging and double-clicking decorations
// belong to the canvas's own pointer handling; the handles take their presses here.
#include "core/decorations/decoration.h"
#include "views/decoration/decoration_colors.h"
#include "views/decoration/sticky_note_inline_editor.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace zd {

class DecorationPainter;
class InfiniteCanvasWidget;
class InfiniteCanvasWidgetState;

class CanvasDecorationLayer final : public QObject {
    Q_OBJECT
public:
    // Decorations lying wholly further than this outside the view (canvas units) are not drawn.
    static constexpr double kVisibleMargin = 50;
    static constexpr double kHandleSize = 10;
    static constexpr double kRotateKnobGap = 22;

    explicit CanvasDecorationLayer(InfiniteCanvasWidget &view);
    ~CanvasDecorationLayer() override;

    // --- operations -------------------------------------------------------------------------
    void addCanvasDecoration(const Decoration &decoration);
    static QRectF decorationCanvasBounds(const Decoration &decoration);
    // False when no stored decoration has the id (nothing changes then).
    bool updateDecoration(const Decoration &decoration);
    bool changeDecorationLayer(const QString &id, DecorationZOrderOp op);
    void onCanvasDecoColorPicked(const Decoration &decoration, const DecorationColorPickResult &result);
    void enterStickyNoteEdit(const Decoration &decoration);
    void commitStickyNoteEdit(const Decoration &decoration, const QString &text);
    void cancelStickyNoteEdit();

    // The stored decorations that could be read, in list order; a record that cannot be read
    // stays stored but is neither drawn nor listed.
    QList<Decoration> decorations() const;
    std::optional<Decoration> decorationById(const QString &id) const;

    // --- drawing ----------------------------------------------------------------------------
    struct Placed {
        Decoration decoration;
        QRectF screen; // before rotation
    };
    // The decorations to draw, lowest z index first, culled to the view grown by the margin.
    QList<Placed> visibleDecorations() const;
    void paint(QPainter &painter);
    // Whether handles are drawn and take presses: editable or an interactive preview, and
    // not rendering for export.
    bool handlesActive() const;
    StickyNoteInlineEditor *stickyEditor() const { return m_editor; }

    // Where a handle of a decoration's screen rectangle lies (view coordinates).
    static QPointF scaleHandleCenter(const QRectF &screen, double rotation);
    static QPointF rotateHandleCenter(const QRectF &screen, double rotation);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    InfiniteCanvasWidgetState &state() const;
    qsizetype indexOf(const QString &id) const;
    void syncEditor();
    void report();

    InfiniteCanvasWidget &m_view;
    DecorationPainter *m_painter;
    QPointer<StickyNoteInlineEditor> m_editor;
    QString m_editorId;
    // The handle drag in progress.
    enum class Drag { none, scale, rotate };
    Drag m_drag = Drag::none;
    QString m_dragId;
    double m_startScale = 1;
    double m_startDistance = 1;
    double m_startAngle = 0;
    double m_startRotation = 0;
    QPointF m_dragCentre;
    bool m_dragChanged = false;
};

} // namespace zd
