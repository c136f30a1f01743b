#pragma once
// Editing one table cell in place. The inline editor's field edits plain text; the controller
// keeps an attributed model of the same text in step with it, so inline styles, links and
// inline math survive typing. A cell edit session holds the cell being edited and the content
// it had before, and commits through the editor only when the content changed. The open
// sessions of one editor are listed in its registry, which every draft flush asks to commit
// first, so that a save, a note switch, a lock or a quit never loses a cell being typed into.
#include "core/editor/inline_attributions.h"

#include "folivane/model/attributed_text.h"

#include <QColor>
#include <QTextCharFormat>
#include <QTextLayout>

#include <functional>
#include <map>
#include <optional>

namespace folivane {
class Editor;
}

namespace zd {

// The field's value: text, selection (base and extent, -1 when none) and composing range.
struct CellEditValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;
    int selectionStart() const { return std::min(selectionBase, selectionExtent); }
    int selectionEnd() const { return std::max(selectionBase, selectionExtent); }
    bool selectionValid() const { return selectionBase >= 0 && selectionExtent >= 0; }
    bool collapsed() const { return selectionBase == selectionExtent; }
    static CellEditValue caretAt(QString text, int offset) { return {std::move(text), offset, offset, -1, -1}; }
    bool operator==(const CellEditValue &) const = default;
};

// What the inline editor's field paints: styled runs over the text and, in their own places,
// the inline formulas to typeset (each one character of the text, covered by no run). With
// `plain` set the model and the text are out of step and the field paints its text unstyled.
struct CellTextSpan {
    bool plain = false;
    QList<QTextLayout::FormatRange> runs;
    std::vector<std::pair<int, InlineMathPlaceholder>> formulas;
    QTextCharFormat base;
};

class CellEditingController {
public:
    const folivane::AttributedText &model() const { return m_model; }
    const folivane::AttributionSet &pendingStyles() const { return m_pendingStyles; }
    const CellEditValue &value() const { return m_value; }
    const QString &text() const { return m_value.text; }

    // Every change of text or selection: a changed text is mirrored into the model as its
    // smallest edit, the inserted text taking the styles around it.
    void setValue(const CellEditValue &value);
    void setModel(const folivane::AttributedText &model);
    // Starts editing a cell: its editable form, the caret at the end.
    void loadCell(const folivane::AttributedText &cell);
    void loadPlain(const QString &text);
    // The content to store in the cell: typed inline markup becomes styles, formulas stay literal.
    folivane::AttributedText commitModel() const;

    bool isFormula() const { return m_value.text.startsWith(u'='); }
    // The round-trippable styles of the character before the index (the first at 0), without
    // links that do not also cover the character at the index.
    folivane::AttributionSet inheritAt(int index) const;
    folivane::AttributionSet stylesAtCaret() const;
    // Flips a style for the next typed text (collapsed caret) or over the selection.
    bool toggleStyle(const AttributionPtr &style);
    void insertMath(const QString &latex);
    void replaceMathAt(int index, const QString &latex);
    void replaceRangeWithMath(int start, int end, const std::optional<InlineMathPlaceholder> &math);
    // Replaces the selection (or inserts at the end) by the label bearing a link to the target.
    void applyLink(const QString &display, bool isWiki, const QString &target);

    // The runs of the field: a run per stretch of equal styles (none for a formula), the
    // composing range underlined when asked; `ink` and `accent` are the theme's on-surface and
    // primary colours, used when the base format names no colour.
    CellTextSpan buildTextSpan(const QTextCharFormat &base, const QColor &ink, const QColor &accent, bool withComposing) const;

    // Called after every change of the value or the model.
    void addListener(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }
    // Runs when a formula in the field is tapped (index, formula).
    std::function<void(int, const InlineMathPlaceholder &)> onMathTap;

private:
    void mirrorTextChange(const QString &oldText, const QString &newText);
    void setOwnValue(const CellEditValue &value);
    void notify();

    folivane::AttributedText m_model;
    folivane::AttributionSet m_pendingStyles;
    bool m_applyingModel = false;
    CellEditValue m_value;
    std::vector<std::function<void()>> m_listeners;
};

// One open edit of one cell.
class CellEditSession {
public:
    CellEditSession(QString tableId, int row, int col, const folivane::AttributedText &content);
    const QString &tableId() const { return m_tableId; }
    int row() const { return m_row; }
    int col() const { return m_col; }
    const folivane::AttributedText &contentBeforeEdit() const { return m_contentBeforeEdit; }
    CellEditingController &controller() { return m_controller; }
    // Sends the edited content when it differs from the content before the edit; the edit
    // stays open with that content as its new starting point. Returns whether it sent.
    bool commit(folivane::Editor &editor);
    // The content before the edit comes back into the field.
    void cancel();

private:
    QString m_tableId;
    int m_row;
    int m_col;
    folivane::AttributedText m_contentBeforeEdit;
    CellEditingController m_controller;
};

// The cell edits open in one editor.
class OpenCellEditRegistry {
public:
    using Commit = std::function<void()>;
    // Lists an open edit; the token closes it.
    int open(Commit commit);
    void close(int token);
    bool isEmpty() const { return m_open.empty(); }
    // Commits every open edit, in the order they were opened.
    void commitAll();

private:
    int m_next = 1;
    std::map<int, Commit> m_open;
};

} // namespace zd
