#pragma once
// The screen of the knowledge graph: a header of mode switches and tools, the note search
// bar, the tag filter panel and the graph view with its floating panels (layout and
// relation-source switcher, statistics, minimap, gesture hint, first-steps hint). Whatever
// leaves the graph (open a note, a tag, a whiteboard, adopting inferred links) goes back to
// the home page through the operations it is given. Only the layout mode and the link source
// outlive the page, in the settings.
#include "ui/graph/graph_data.h"
#include "ui/graph/graph_types.h"

#include <QMap>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QPushButton;
class QCheckBox;
class QListWidget;
class QHBoxLayout;

namespace zd {

class DerivedService;
class GraphLayoutSwitcher;
class GraphMinimapWidget;
class GraphView;
class GraphViewWrapper;
class NoteEntry;
class SettingsService;
class TagService;

struct HubNote {
    QString title;
    int incoming = 0;
    int outgoing = 0;
};

struct GraphStats {
    int total = 0;
    int links = 0;
    int isolated = 0;
    int connected = 0;
    QList<HubNote> hubs;
};

// The page's inputs from the home page.
struct GraphPageInputs {
    QList<std::shared_ptr<NoteEntry>> notes;
    std::optional<QString> currentNoteId;
    std::function<void(const QString &)> onOpenNote;
    std::function<void(QList<std::shared_ptr<NoteEntry>>, bool includeIsolated)> onGenerateCanvas;
    bool embedded = false;
    bool active = true;
    std::function<void(const QString &)> onNavigateToTag;
    std::function<void(const QString &)> onEditTagStyle;
    std::function<void(const QString &source, const QString &target, const QString &anchor)> onAdoptInferred;
    std::function<void(QList<GraphEdge>, std::function<void()> beforeLeaving)> onBatchAdoptInferred;
};

class GraphPage : public QWidget {
    Q_OBJECT
public:
    // `tags` is the open vault's tag service (none: no tag groups), handed on to the view.
    // `settings` gives the stored layout and link source and takes the user's new choices; the
    // application's settings when not given.
    GraphPage(GraphPageInputs inputs, TagService *tags, QWidget *parent = nullptr, SettingsService *settings = nullptr);
    ~GraphPage() override;

    // New inputs from the home page (a rebuild of the host).
    void setInputs(GraphPageInputs inputs);
    const GraphPageInputs &inputs() const { return m_in; }
    // Where data and stored choices come from; the application's unless a test sets others
    // before the first rebuild.
    DerivedService *derived = nullptr;
    TagService *tags = nullptr;
    SettingsService *settings = nullptr;
    QString languageCode;

    // --- state ---------------------------------------------------------------------------
    GraphType graphType = GraphType::notes;
    GraphViewMode viewMode = GraphViewMode::global;
    int egoDepth = 2;
    GraphLayoutMode layoutMode = GraphLayoutMode::network;
    GraphLinkSource linkSource = GraphLinkSource::mine;
    LabelMode labelMode = LabelMode::important;
    int hubThreshold = 3;
    NodeColorMode colorMode = NodeColorMode::uniform;
    GraphNodeShape nodeShape = GraphNodeShape::dot;
    GraphEdgeStyle edgeStyle = GraphEdgeStyle::followShape;
    bool edgeBundling = false;
    QStringList selectedFilterTags; // insertion order
    bool hideOrphans = false;
    bool searchOpen = false;
    QString searchQuery;
    QStringList searchMatches;
    int currentMatch = 0;
    bool settingsPanelOpen = false;
    bool showLinkHint = true;
    int inferredCount = 0;
    int aiConfirmedCount = 0;
    QList<GraphEdge> inferredEdges;
    kg::SemanticState semanticState;
    QMarginsF obscuredInsets;

    // --- derived values ---------------------------------------------------------------------
    bool isWide() const;
    bool isNarrowChrome() const;
    QList<std::shared_ptr<NoteEntry>> filteredNotes() const;
    QSet<QString> computeEgoGraph() const;
    bool hasFilter() const;
    QSet<QString> dimmedNodeIds() const;
    std::optional<QString> currentMatchId() const;
    GraphStats computeStats() const;
    QString countBadgeText() const;

    // --- operations -------------------------------------------------------------------------
    void setLinkSource(GraphLinkSource source);
    void setLayoutMode(GraphLayoutMode mode);
    void setGraphType(GraphType type);
    void setViewMode(GraphViewMode mode);
    void setEgoDepth(int depth);
    void openSearch();
    void closeSearch();
    void performSearch(const QString &text);
    void nextMatch();
    void prevMatch();
    void batchAdoptInferred(QList<GraphEdge> relations);
    void generateCanvas();
    void openNote(const QString &id);
    // Handles an overflow menu entry by its key.
    void handleOverflowKey(const QString &key);
    // The keys of the overflow menu's entries as it would show them now ("-" a divider).
    QStringList overflowKeys() const;
    // The graph view's reports.
    void onInferredCount(int count);
    void onAiConfirmedCount(int count);
    void onSemanticState(kg::SemanticState state);
    void onInferredEdges(QList<GraphEdge> edges);
    void rebuild();
    int rebuildCount() const { return m_rebuilds; }

    GraphViewWrapper *viewWrapper() const { return m_wrapper; }
    GraphView *graphView() const;
    GraphLayoutSwitcher *layoutSwitcher() const { return m_switcher; }
    void dispose();

signals:
    // An overlay page closes itself with its result map (empty: no result).
    void closeRequested(QMap<QString, QString> result);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // A new theme reaches the view's colours (its cards and labels draw with them).
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildChrome();
    void placeFloating();
    void refreshTagPanel();
    void closeRoute(QMap<QString, QString> result = {});

    GraphPageInputs m_in;
    int m_rebuilds = 0;
    bool m_building = false;
    QWidget *m_header = nullptr;
    QToolButton *m_typeNotes = nullptr;
    QToolButton *m_typeTags = nullptr;
    QLabel *m_badge = nullptr;
    QWidget *m_viewModeRow = nullptr;
    QToolButton *m_viewGlobal = nullptr;
    QToolButton *m_viewLocal = nullptr;
    QWidget *m_depthRow = nullptr;
    QList<QToolButton *> m_depthButtons;
    QWidget *m_tools = nullptr;
    QToolButton *m_toolCanvas = nullptr;
    QToolButton *m_toolSearch = nullptr;
    QToolButton *m_toolResetView = nullptr;
    QToolButton *m_toolResetPins = nullptr;
    QToolButton *m_toolLocate = nullptr;
    QToolButton *m_toolRebuild = nullptr;
    QToolButton *m_overflow = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_searchBar = nullptr;
    QLineEdit *m_searchField = nullptr;
    QLabel *m_searchBadge = nullptr;
    QToolButton *m_prev = nullptr;
    QToolButton *m_next = nullptr;
    QWidget *m_tagPanel = nullptr;
    QListWidget *m_tagList = nullptr;
    QCheckBox *m_hideOrphans = nullptr;
    QWidget *m_stack = nullptr;
    GraphViewWrapper *m_wrapper = nullptr;
    QLabel *m_tagMapPlaceholder = nullptr;
    QLabel *m_gestureHint = nullptr;
    GraphLayoutSwitcher *m_switcher = nullptr;
    QFrame *m_stats = nullptr;
    GraphMinimapWidget *m_minimap = nullptr;
    QFrame *m_linkHint = nullptr;
};

} // namespace zd
