#pragma once
// One editable field of the note header (title, subtitle, author line, abstract): a borderless
// plain-text editor that grows with its text, lets the header see its keys first, and tells
// the header when it gains or loses focus.
#include <QColor>
#include <QPointer>
#include <QTextEdit>

#include <functional>
#include <optional>

namespace zd {

class HeaderFieldBreathingCaret;

class HeaderTextField : public QTextEdit {
    Q_OBJECT
public:
    explicit HeaderTextField(QWidget *parent = nullptr);

    // A single-line field turns every run of line breaks typed or pasted into one space.
    void setSingleLine(bool singleLine) { m_singleLine = singleLine; }
    bool singleLine() const { return m_singleLine; }
    // Least height in lines (the abstract is at least two lines high).
    void setMinimumLines(int lines) { m_minimumLines = lines; }
    // Sees every key press first; true takes the key.
    std::function<bool(QKeyEvent *)> keyHandler;
    std::function<void()> focusChanged;
    std::function<void()> tapped;
    // A secondary click (or the menu key) asked for the field's context menu at a global point;
    // true when the header showed its own.
    std::function<bool(QPoint)> contextMenuRequested;
    // Otherwise the field's own toolbar shows (cut, copy, paste, select all): on this paper,
    // with a shortcut to the header's style settings when that is given.
    // The same toolbar shows when a press ends with text selected (a drag or a double click).
    std::function<QColor()> toolbarPaper;
    std::function<void()> openHeaderStyle;
    // Shows the field's toolbar at the selection (the caret without one); the shown one, if
    // any, is replaced.
    void showSelectionToolbar();
    QWidget *selectionToolbar() const { return m_toolbar; }

    QString text() const { return toPlainText(); }
    // Replaces the text (no undo step) and puts the caret at its end.
    void setTextKeepingNothing(const QString &text);
    // Height the field takes at a width.
    double heightAtWidth(double width) const;
    double lineHeight() const;
    // An input method is composing in the field.
    bool composing() const;
    // The caret's line: whether it is the first and the last line of the text.
    bool caretOnFirstLine() const;
    bool caretOnLastLine() const;
    // The caret rectangle's horizontal centre in global coordinates.
    double caretGlobalX() const;
    // The text offset nearest a point in the field's own coordinates.
    int offsetAt(QPointF local) const;
    void setCaret(int offset);
    void setSelectionRange(int start, int end);
    std::optional<std::pair<int, int>> selectionRange() const;

    static QString collapseLineBreaks(const QString &text);
    // Longest run of characters without a break opportunity (no white space).
    static int longestUnbrokenRun(const QString &text);
    // Above this run length the field wraps anywhere: word wrapping a huge word costs
    // quadratic time in the text layout.
    static constexpr int kWrapAnywhereRun = 256;
    // The field's breathing caret (it replaces the blinking one).
    HeaderFieldBreathingCaret *caret() const { return m_caret; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    // The field grows with its text and never scrolls: a wheel goes on to the header.
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void chooseWrapMode();
    bool m_singleLine = true;
    int m_minimumLines = 1;
    HeaderFieldBreathingCaret *m_caret = nullptr;
    QPointer<QWidget> m_toolbar;
};

} // namespace zd
