#pragma once
// The Markdown source editor: one plain multi-line text field holding a note's Markdown, its
// syntax styled line by line as it is typed (MarkdownSourceHighlighter).
//
// What it does itself: Enter (also with Shift) breaks the line and continues a list or task item
// in the same undo step; the platform's context menu is never shown (contextMenuRequested()
// tells where one was asked for). Everything else is a named key action the owner registers
// (setKeyAction()); a key whose action is not registered keeps the text field's own behaviour.
//
// Edits from outside go through setValue() or apply(): the text is changed only where it
// differs, as one undo step, so the styling follows only the touched lines.
//
// The text sits on its paper: the paper colour and kind fill the whole field, and on lined paper
// (not on grid paper) ruled lines run under the text rows, moving with the text as it scrolls.
// Every line, wrapped ones too, is the text style's line height below the one before it. When
// the caret has to be scrolled into view, room of kCaretScrollPadding is kept below it as far
// as the view and the text allow.
#include "core/source/markdown_source_styling.h"
#include "core/source/source_text_style.h"
#include "core/source/source_text_value.h"

#include <QHash>
#include <QPlainTextEdit>

#include <functional>
#include <optional>
#include <utility>

namespace zd {

class MarkdownSourceHighlighter;
class SourceLineLayout;

class MarkdownSourceEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    // Names of the key actions, and their keys:
    static inline const QString kIndent = QStringLiteral("indent");                     // Tab
    static inline const QString kOutdent = QStringLiteral("outdent");                   // Shift+Tab
    static inline const QString kBold = QStringLiteral("bold");                         // Ctrl+B
    static inline const QString kItalic = QStringLiteral("italic");                     // Ctrl+I
    static inline const QString kFind = QStringLiteral("find");                         // Ctrl+F
    static inline const QString kFindReplace = QStringLiteral("findReplace");           // Ctrl+G
    static inline const QString kPaste = QStringLiteral("paste");                       // Ctrl+V, Shift+Insert
    static inline const QString kSave = QStringLiteral("save");                         // Ctrl+S
    static inline const QString kIncreaseFontSize = QStringLiteral("increaseFontSize"); // Ctrl+=, Ctrl++
    static inline const QString kDecreaseFontSize = QStringLiteral("decreaseFontSize"); // Ctrl+-

    using Transform = std::function<SourceTextValue(const SourceTextValue &)>;

    static constexpr int kCaretScrollPadding = 300;
    // The caret: 2 wide, its corners rounded by 1, in the theme's primary colour.
    static constexpr int kCaretWidth = 2;
    QColor caretColor() const;

    explicit MarkdownSourceEditor(QWidget *parent = nullptr);
    ~MarkdownSourceEditor() override;

    // The text, the selection (anchor as base, cursor as extent) and no composing range.
    SourceTextValue value() const;
    QString text() const { return toPlainText(); }
    // Stores a value: the text changes only where it differs, as one undo step, and the
    // selection is set (clamped to the text). Emits sourceEdited() when the text changed.
    void setValue(const SourceTextValue &value);
    // Stores a value as the program's own (a found match, a replacement): its selection was not
    // made by the user, which selectionSetByProgram() tells until the selection changes or the
    // user presses a key or a mouse button in the field.
    void setProgramValue(const SourceTextValue &value);
    bool selectionSetByProgram() const;
    // Runs a transformation of the current value and stores its result.
    void apply(const Transform &transform);
    // Shows another text (a note loaded): the undo history starts afresh, the caret goes to the
    // start, and no sourceEdited() is emitted.
    void loadText(const QString &text);

    // The action run by a key of the list above; an empty function removes it.
    void setKeyAction(const QString &name, std::function<void()> action);
    bool hasKeyAction(const QString &name) const { return m_keyActions.contains(name); }
    // The name of the action a key press asks for; empty for other keys.
    static QString keyActionName(const QKeyEvent &event);

    // The paper under the text and the ink the text and its styling are derived from.
    void setColors(const QColor &paper, const QColor &ink);

    // The font (its family, size and features) and the line height.
    void setTextStyle(const SourceTextStyle &style);
    const SourceTextStyle &textStyle() const { return m_style; }
    // The line pitch and the rows' baseline of the current style.
    const SourceLineMetrics &lineMetrics() const { return m_metrics; }

    struct Paper {
        // "blank", "line", "grid", "dotgrid", "cornell", "todo", "cream", "kraft".
        QString style = QStringLiteral("blank");
        QString lineColorHex;
        QString lineStyle = QStringLiteral("solid");
        // Ruled lines under the text rows (not on grid paper).
        bool lined = false;
        bool operator==(const Paper &) const = default;
    };
    void setPaper(const Paper &paper);
    const Paper &paper() const { return m_paper; }
    // How far the text is scrolled: the text's distance above the top of its view.
    double scrolledBy() const;
    MarkdownSourceHighlighter *highlighter() const { return m_highlighter; }

signals:
    // The text changed by typing, pasting, undo or setValue() (not by loadText()).
    void sourceEdited();
    // A context menu was asked for at this global position; the platform's is not shown.
    void contextMenuRequested(QPoint globalPos);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void breakLine();
    // The caret was scrolled into view (the view moved down to it): the view moves on until
    // kCaretScrollPadding shows below the caret, the caret staying in view.
    void keepRoomBelowCaret(int scrolledFrom);
    void handleKey(QKeyEvent *event);
    // Paints the paper of the whole field (its own coordinates) onto `painter`.
    void paintPaper(QPainter &painter) const;

    MarkdownSourceHighlighter *m_highlighter = nullptr;
    SourceLineLayout *m_lineLayout = nullptr;
    SourceTextStyle m_style;
    bool m_styled = false;
    SourceLineMetrics m_metrics;
    Paper m_paper;
    QColor m_paperColor = Qt::white;
    QHash<QString, std::function<void()>> m_keyActions;
    bool m_loading = false;
    // The selection (anchor, position) the program set last; none once the user acts.
    std::optional<std::pair<int, int>> m_programSelection;
};

} // namespace zd
