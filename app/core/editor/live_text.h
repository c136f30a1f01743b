#pragma once
// The live text of a rich editor: scrolling to blocks, headings and tasks, the viewport
// counter, the note's live plain text and footer word count, the caret paragraph context and
// wiki links retargeted after a rename. The state owns it and lends it the document, editor
// and hooks.
#include "core/editor/editor_formatting.h"

#include "folivane/model/mutable_document.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace zd {

class RichDocEditorState;

class LiveText {
public:
    explicit LiveText(RichDocEditorState &state) : m_state(state) {}
    LiveText(const LiveText &) = delete;
    LiveText &operator=(const LiveText &) = delete;

    // The node a block target names, as the scroll resolves it.
    std::optional<QString> resolveBlockTarget(const QString &target) const;
    void scrollToBlockById(const QString &target);
    void scrollToTaskByText(const QString &text);
    void scrollToHeaderByIndex(int index);
    void notifyViewportChanged();
    // The scroll view's offset; 0 before it has a position.
    double currentScrollOffset() const;
    void onLazyScrollCorrected();
    void onDocumentChangedNotifyViewport(const folivane::DocumentChangeLog &log);
    std::optional<QRectF> visibleBlockRect(const QString &nodeId) const;
    QString computeLivePlainText() const;
    void refreshFooterWordCount();
    void refreshFooterWordCountThrottled(qint64 nowMs);
    std::optional<ParagraphCtx> ctx() const;
    int viewportChange() const { return m_viewportChange; }
    int wordCount() const { return m_wordCount; }
    bool footerRecountPending() const { return m_recountPending; }
    void setNoteTitle(const QString &title) { m_noteTitle = title; }
    void setInkCountText(const QString &text);
    // Wiki links to the old title point to the new one; shown texts equal to it change too.
    void updateWikiLinkTargets(const QString &oldTitle, const QString &newTitle);

private:
    // The draft emission asks for a recount when a clean tick finds the count stale.
    friend class DraftEmitter;

    RichDocEditorState &m_state;
    int m_viewportChange = 0;
    int m_wordCount = 0;
    std::optional<qint64> m_lastWordCountAt;
    bool m_recountPending = false;
    QString m_noteTitle;
    QString m_inkCountText;
};

} // namespace zd
