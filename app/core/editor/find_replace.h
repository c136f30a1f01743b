#pragma once
// Find and replace in the open document of a rich editor: the matches in text blocks, table
// cells and collapsible blocks, stepping through them, replacing one or all, the find hits shown
// without the panel, and the find panel's fields. The state owns it and lends it the document.
#include "core/editor/editor_formatting.h"

#include "folivane/model/document_position.h"
#include "folivane/model/document_node.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace folivane {
class DocumentChangeLog;
}

namespace zd {

class RichDocEditorState;
class SearchHitStyler;

class EditorFindReplace {
public:
    explicit EditorFindReplace(RichDocEditorState &state) : m_state(state) {}
    EditorFindReplace(const EditorFindReplace &) = delete;
    EditorFindReplace &operator=(const EditorFindReplace &) = delete;

    int findAll(const QString &query, bool autoSelect = true, bool keepIndex = false);
    void selectMatch(int index);
    int navigateMatch(int step);
    int revealSearchHits(const QString &query);
    void scrollMatchIntoView(const folivane::DocumentSelection &match);
    void clearSearchHits();
    void clearSearchState();
    void maybeClearSearchHitsFromDocChange(const folivane::DocumentChangeLog &log);
    bool hasSearchHits() const { return !m_searchHits.isEmpty(); }
    void replaceCurrentMatch(const QString &replacement);
    void replaceAllMatches(const QString &query, const QString &replacement);
    void replaceRangeInTextNode(const folivane::DocumentNodePtr &node, int start, int end, const QString &replacement);
    static folivane::AttributedText replaceRangeInAttributedText(const folivane::AttributedText &text, int start, int end,
                                                       const QString &replacement, bool inheritStartFormat = false);
    // The same for many ranges at once, in one pass over the text: the result equals replacing
    // them one by one from the last to the first. Ranges are [start, end), ascending and not
    // overlapping; one that is not is skipped.
    static folivane::AttributedText replaceRangesInAttributedText(const folivane::AttributedText &text,
                                                        const std::vector<std::pair<int, int>> &ranges,
                                                        const QString &replacement, bool inheritStartFormat = false);
    void replaceRangesInTextNode(const folivane::DocumentNodePtr &node, const std::vector<std::pair<int, int>> &ranges,
                                 const QString &replacement);
    // A text with the find hits of its node marked "qx_search_hit".
    static folivane::AttributedText applySearchHits(const folivane::AttributedText &text, const QList<HitRange> &ranges);
    const QHash<QString, QList<HitRange>> &searchHits() const { return m_searchHits; }
    // The layout phase that paints the hits; the editor body installs it in its presenter.
    const std::shared_ptr<SearchHitStyler> &searchHitStyler() const;
    const std::vector<folivane::DocumentSelection> &findMatches() const { return m_findMatches; }
    const QHash<int, TableMatchInfo> &tableMatches() const { return m_tableMatches; }
    const QHash<int, CollapsibleMatchInfo> &collapsibleMatches() const { return m_collapsibleMatches; }
    int currentMatchIndex() const { return m_currentMatchIndex; }
    const QString &lastFindQuery() const { return m_lastFindQuery; }
    const std::optional<QString> &findError() const { return m_findError; }
    bool findCaseSensitive = false;
    bool findWholeWord = false;
    bool findUseRegex = false;
    static RichDocEditorState *activeSearchHitOwner();
    // The find panel: its two fields, rows and drag offset, and its actions.
    QString findFieldText;
    QString replaceFieldText;
    bool findPanelVisible = false;
    bool findReplaceVisible = false;
    QPointF findPanelOffset;
    void openFindPanel(bool showReplace, const std::optional<QString> &presetQuery = std::nullopt);
    void ensureFindOverlay();
    void dismissFindPanel(bool clearQuery);
    void removeFindOverlay();
    static RichDocEditorState *activeFindPanelOwner();
    void onFindQueryChanged(const QString &text);
    void onFindToggleReplaceRow();
    void onFindToggleCaseSensitive();
    void onFindToggleWholeWord();
    void onFindToggleRegex();
    void onFindReplace();
    void onFindReplaceAll();
    void onFindPanelDrag(const QPointF &delta);

private:
    void setSearchHits(const QHash<QString, QList<HitRange>> &hits);

    RichDocEditorState &m_state;
    std::vector<folivane::DocumentSelection> m_findMatches;
    QHash<int, TableMatchInfo> m_tableMatches;
    QHash<int, CollapsibleMatchInfo> m_collapsibleMatches;
    int m_currentMatchIndex = -1;
    QString m_lastFindQuery;
    std::optional<QString> m_findError;
    QHash<QString, QList<HitRange>> m_searchHits;
    mutable std::shared_ptr<SearchHitStyler> m_searchHitStyler;
};

} // namespace zd
