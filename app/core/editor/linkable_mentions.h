#pragma once
// Turning text already in the note into a wiki link without a selection: where a mention of
// another note may be linked (text blocks outside code, formulas, diagrams and the virtual
// header and footer, not inside an existing wiki link, on word boundaries), the link itself,
// and the "Related: " line appended when the note never mentions the other one.
#include "folivane/model/document_node.h"

#include <QString>

#include <functional>
#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

class RichDocEditorState;

// Whether [start, end) of a text may stand for `title` as a whole word.
using MentionBoundaryTest = std::function<bool(const QString &text, int start, int end, const QString &title)>;

struct MentionOccurrence {
    folivane::DocumentNodePtr node;
    int start = 0;
};

class LinkableMentions {
public:
    LinkableMentions(RichDocEditorState &state, MentionBoundaryTest boundary)
        : m_state(state), m_boundary(std::move(boundary)) {}

    static bool nodeAcceptsWikiLink(const folivane::DocumentNodePtr &node);
    // The first occurrence of the mention (letter case ignored) that passes the boundary test
    // and lies in no wiki link; none when the mention is empty or nowhere linkable.
    std::optional<MentionOccurrence> findLinkableOccurrence(const QString &mention, const QString &title) const;
    // The same, where the text right before and right after match exactly.
    std::optional<MentionOccurrence> findLinkableOccurrenceByContext(const QString &mention, const QString &title,
                                                                     const QString &before,
                                                                     const QString &after) const;
    // Adds the wiki link to `title` over [start, start + length) of the node.
    void linkOccurrence(const folivane::DocumentNodePtr &node, int start, int length, const QString &title);
    // Appends prefix + title, the title linked, after the last body block.
    void appendRelatedLink(const QString &prefix, const QString &title);
    // Publishes the edit: the Markdown is stale, the draft is written now, the view rebuilds.
    void afterLinkEdit(const QString &reason);

private:
    bool passes(const QString &text, int start, int end, const QString &title) const;
    RichDocEditorState &m_state;
    MentionBoundaryTest m_boundary;
};

} // namespace zd
