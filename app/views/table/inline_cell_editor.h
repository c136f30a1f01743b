#pragma once
// The inline cell editor: a multi-line text field laid over the cell being edited. Its text
// and selection are the cell editing controller's value; it paints the controller's styled
// runs and reserves each inline formula's place. A key goes first to the table's handler
// (`keyHandler`), then to the editor's shortcut table (Escape cancels, Enter, Tab and
// Shift+Tab commit, Shift/Alt+Enter breaks the line), then to ordinary text editing.
#include "core/editor/table_cell_editing.h"
#include "views/table/table_keyboard.h"

#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace zd {

class InlineCellEditor final : public QWidget {
    Q_OBJECT
public:
    InlineCellEditor(CellEditingController &controller, QWidget *parent = nullptr);
    ~InlineCellEditor() override;

    CellEditingController &controller() { return m_controller; }

    // The table's own key handler, asked first.
    std::function<KeyResult(const TableKey &)> keyHandler;
    // Whether the formula suggestion list is up (the commit keys then belong to it).
    std::function<bool()> suggestionsShown;
    // The shortcut table's cancel and commit.
    std::function<void()> onCancel;
    std::function<void(int dRow, int dCol, TableEdge edge, bool wrap)> onCommit;
    // A press with exactly the secondary button (global position).
    std::function<void(const QPointF &)> onSecondaryPress;

    // The text style (font and colour), alignment, and the theme's ink and accent colours.
    void setTextStyle(const QTextCharFormat &style, Qt::Alignment alignment, const QColor &ink, const QColor &accent);
    Qt::Alignment alignment() const { return m_alignment; }
    // The inner margins around the text (the box's 11 / 9 px), and the box's border colour.
    void setFrame(const QMarginsF &margins, const QColor &border, const QColor &fill);
    // A picture shown above the text (the cell's image): its height and painter; the text
    // starts 4 px below it.
    void setAbove(double height, std::function<void(QPainter &, const QRectF &)> paint);
    // Height of the text at a width (at least one line).
    double textHeightForWidth(double width) const;

    // Replaces the selection by text, the caret after it.
    void insertText(const QString &text);
    // The caret's rectangle in the widget (for tests and scrolling).
    QRectF caretRect() const;
    int positionAt(const QPointF &point) const;

signals:
    void focusChanged(bool hasFocus);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void relayout() const;
    QRectF textRect() const;
    void setSelection(int base, int extent);
    void replaceRange(int start, int end, const QString &text);
    // Deletes the selected text, if any; true when the delete key needs nothing more (also with no valid selection).
    bool deleteSelectionFirst();
    void deleteBackward(bool word);
    void deleteForward(bool word);
    bool ordinaryEditing(QKeyEvent *event);
    int wordBoundary(int from, int direction) const;

    CellEditingController &m_controller;
    QTextCharFormat m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_ink = Qt::black;
    QColor m_accent = Qt::blue;
    QMarginsF m_margins{11, 9, 11, 9};
    QColor m_border;
    QColor m_fill;
    double m_aboveHeight = 0;
    std::function<void(QPainter &, const QRectF &)> m_paintAbove;
    bool m_caretVisible = true;
    int m_blinkTimer = 0;
    std::shared_ptr<bool> m_liveFlag;
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable double m_layoutWidth = -1;
    mutable bool m_layoutDirty = true;
};

} // namespace zd
