#pragma once
// Text put into a block by the editor itself (symbol panel, templates, plain-text paste):
// spans and inline formulas move with the insertion; the heading body style and inline math
// stay continuous while typing; the recent-edit register. The state owns it and lends it the
// editor, the history and the caret.
#include "core/editor/inline_attributions.h"

#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace zd {

using folivane::DocumentNodePtr;

class RichDocEditorState;

class Typing {
public:
    explicit Typing(RichDocEditorState &state) : m_state(state) {}
    Typing(const Typing &) = delete;
    Typing &operator=(const Typing &) = delete;

    // Text typed at the caret (else at the end of the last paragraph), through the paragraph's
    // text replacement so that its shortcuts apply, keeping the spans around it.
    void insertCharacter(const QString &text);
    // A paragraph with the text before the first body block, the caret in it, as one undo step
    // that records both titles; with no text an empty first paragraph just takes the caret.
    void insertParagraphAtBodyStart(const QString &bodyText, const std::optional<QString> &keptTitle,
                                    const std::optional<QString> &fullTitle);
    void insertTextInParagraphPreservingAttributions(const std::shared_ptr<const folivane::ParagraphNode> &paragraph,
                                                     int caretOffset, int end, const QString &text, int start);
    void insertCharacterInNonParagraphTextNode(const DocumentNodePtr &node, const folivane::DocumentSelection &selection,
                                               const QString &text);
    bool applyStickyHeadingBodyAtCaretIfNeeded(const DocumentNodePtr &paragraph);
    bool applyStickyInlineMathAtCaretIfNeeded(const DocumentNodePtr &paragraph);
    void recordRecentEdits(const folivane::DocumentChangeLog &log);
    const QHash<QString, qint64> &recentEdits() const { return m_recentEdits; }
    // The plain-text paste sets both for the one insertion that follows.
    bool pasteSuppressMdPrefix = false;
    bool pasteSuppressBlockConvert = false;
    // The carried spans and placeholders of an insertion of n characters over [start, end).
    static AttributedText carryAttributionsOverInsert(const AttributedText &old, const QString &newText, int start,
                                                      int end, int n);

private:
    RichDocEditorState &m_state;
    QHash<QString, qint64> m_recentEdits;
};

} // namespace zd
