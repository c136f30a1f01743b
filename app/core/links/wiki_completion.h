#pragma once
// Wiki links to notes, headings and blocks while typing: typing "[[" (or "#" right after a wiki
// link) opens a completion list, the chosen row becomes a link, a chosen note stays as
// "[[title]]" until the caret leaves it, and link spans that crept over text typed after them
// are cut back. Works on the editor state's document through its edit pipeline; the list
// itself is drawn by a view the owner lends through `WikiCompletionView`.
#include "core/editor/inline_attributions.h"

#include "folivane/input/keyboard_action.h"
#include "folivane/model/document_node.h"

#include <QHash>
#include <QSet>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folivane {
struct FolivaneContext;
class MutableDocumentComposer;
} // namespace folivane

namespace zd {

class RichDocEditorState;

// A block of a note offered for block links.
struct NoteBlockInfo {
    QString id;
    QString preview;
    QString kind;
    std::optional<QString> headingText;
};

// One row of the completion list.
struct WikiCompletion {
    QString target;
    QString label;
    QString displayText;
    std::optional<QString> kind; // none for a note row
    bool operator==(const WikiCompletion &) const = default;
};

std::vector<WikiCompletion> buildInlineWikiCompletions(bool blockReference, const std::vector<NoteBlockInfo> &blocks,
                                                       const QString &noteTitle, bool sameNote, const QString &blockQuery);

// The icon of a row: a Material Symbols code point, and whether it is mirrored in right-to-left text.
struct CompletionIcon {
    char16_t codePoint = 0;
    bool mirrored = false;
};
std::optional<CompletionIcon> iconForCompletion(const WikiCompletion &completion);

// Where the list goes for a caret: below it when there is room, else above; its left edge
// follows the caret inside the overlay.
struct WikiOverlayPlacement {
    double left = 0;
    double top = 0;
    double listHeight = 0;
};
inline constexpr double kWikiRowHeight = 56;
inline constexpr double kWikiListMaxHeight = 260;
inline constexpr double kWikiListMaxWidth = 360;
WikiOverlayPlacement wikiOverlayPlacement(const QRectF &caretInOverlay, double viewHeight, double overlayWidth,
                                          int rowCount, bool loading);

// Replaces [start, end) of a text: spans ending before the range stay, spans starting at or
// after its end move by the change in length, spans reaching into it are dropped.
folivane::AttributedText replaceTextRangeMovingSpans(const folivane::AttributedText &text, int start, int end,
                                                     const QString &replacement);

// The list as the completion drives it; the view reads rows and flags from the completion.
class WikiCompletionView {
public:
    virtual ~WikiCompletionView() = default;
    // Shows the list anew at the caret; false when it cannot be shown now.
    virtual bool present() = 0;
    virtual void rebuild() = 0;
    virtual void dismiss() = 0;
    virtual void scrollToRow(int row) = 0;
};

class WikiLinkCompletion {
public:
    explicit WikiLinkCompletion(RichDocEditorState &state);
    ~WikiLinkCompletion();
    WikiLinkCompletion(const WikiLinkCompletion &) = delete;
    WikiLinkCompletion &operator=(const WikiLinkCompletion &) = delete;

    // ---- configuration from the editor pane
    std::function<QStringList(const QString &)> wikiLinkQuery;
    QStringList wikiNoteTitles;
    // Hands the note titles over: wikiNoteTitles becomes them sorted case-insensitively
    // when the completion first needs them (the pane hands the titles with every change of
    // its settings, and a large vault's sort is long); titles equal to those sorted last
    // are not sorted again.
    void setNoteTitles(const QSet<QString> &titles);
    // wikiNoteTitles, with titles handed over since sorted into it.
    const QStringList &noteTitles();
    // Title to the note's blocks; answers none when the fetch failed.
    using BlocksDone = std::function<void(std::optional<std::vector<NoteBlockInfo>>)>;
    std::function<void(const QString &title, BlocksDone done)> noteBlocksLoader;
    QString noteTitle;
    // Takes the keyboard focus back to the editor after an insertion.
    std::function<void()> requestFocus;
    void setView(WikiCompletionView *view) { m_view = view; }

    // Listens to the selection of the state's current composer (again after a new document),
    // and lends the state the repair of crept links.
    void attach();
    void detach();

    // ---- operations
    void checkForWikiLinkTrigger();
    void openWikiCompletion(int triggerStart, const QString &query);
    void applyWikiBlockCandidates(const std::vector<NoteBlockInfo> &blocks, bool blockReference, const QString &blockQuery,
                                  const QString &title, bool sameNote);
    void presentWikiOverlay();
    void insertWikiLink(const QString &target, int start, const QString &displayText);
    void insertWikiLinkCore(const std::optional<QString> &displayText, const folivane::DocumentNodePtr &node, int end,
                            int start, const QString &target);
    void removeWikiLinkFromComposerPreferences();
    void clearWikiLinkPending();
    void maybeFinalizePendingWikiLink();
    void finalizePendingWikiLink();
    void dismissWikiLinkOverlay();
    void scrollToSelectedWikiLink();
    folivane::ExecutionInstruction wikiLinkKeyboardAction(const folivane::FolivaneContext &context,
                                                          const folivane::KeyEvent &event);
    // Inserts the row at the index, as a tap on it does.
    void chooseRow(int index);
    static std::optional<int> wikiLinkSpanStartCovering(const folivane::AttributedText &text, int offset);

    // ---- repair of crept links
    void scheduleWikiLinkRepairIfNeeded(const QString &nodeId);
    void repairWikiLinkAttributions(const folivane::DocumentNodePtr &node);
    bool repairBusy() const { return m_repairRunning || m_repairScheduled; }

    // ---- what the view shows
    const std::vector<WikiCompletion> &completions() const { return m_completions; }
    int selectedIndex() const { return m_selectedIndex; }
    bool loadingBlocks() const { return m_loadingBlocks; }
    bool overlayShown() const { return m_overlayShown; }
    int triggerStart() const { return m_triggerStart; }
    int blockRequestSeq() const { return m_blockRequestSeq; }
    const std::optional<QString> &pendingTarget() const { return m_pendingTarget; }

private:
    QSet<QString> m_sortedTitlesOf; // what m_sortedTitles was sorted from
    QStringList m_sortedTitles;     // shared with wikiNoteTitles while nobody set it since
    std::optional<QSet<QString>> m_handedTitles; // handed over, not sorted yet

    std::optional<std::pair<std::shared_ptr<const folivane::TextNode>, int>> caretTextNode() const;
    void replaceNodeText(const folivane::DocumentNodePtr &node, const folivane::AttributedText &text, int caret);

    RichDocEditorState &m_state;
    WikiCompletionView *m_view = nullptr;
    folivane::MutableDocumentComposer *m_listenedComposer = nullptr;
    int m_selectionListener = 0;

    std::vector<WikiCompletion> m_completions;
    int m_selectedIndex = 0;
    int m_triggerStart = 0;
    bool m_overlayShown = false;
    bool m_loadingBlocks = false;
    int m_blockRequestSeq = 0;
    QHash<QString, std::vector<NoteBlockInfo>> m_blockCache;
    bool m_suppressNextCheck = false;
    std::optional<QString> m_pendingTarget;
    std::optional<QString> m_pendingNodeId;
    std::optional<int> m_pendingStart;
    bool m_repairRunning = false;
    bool m_repairScheduled = false;
    std::optional<QString> m_repairNodeId;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
