/*
 * Runs the notes graph page: header, search, tag filter and floating panels around a graph view.
 * Most setters change one field and call rebuild, which brings the widgets in line with the fields
 * and passes a fresh parameter set to the view. The view reports counts, states and clicks through
 * callbacks that store the value and call rebuild again; a flag makes such nested calls return at
 * once. The widgets are created once, in the constructor, and rebuild uses them without checks, so
 * that step must come first. Leaving the page is requested by a signal and left to the receiver.
 */
#include "ui/graph/graph_page.h"

#include "core/derived/derived_service.h"
#include "core/settings/settings_service.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "ui/common/material_icons.h"
#include "ui/graph/graph_layout_switcher.h"
#include "ui/graph/graph_texts.h"
#include "ui/graph/graph_view.h"
#include "ui/graph/graph_view_wrapper.h"
#include "theme/theme.h"
#include "utils/detached_task.h"

#include <QCheckBox>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

// The theme's colour scheme as the window's palette carries it: the app builds its palette
// from the scheme, so surface, text, accent and outline colours are read back from it; the
// scheme of the palette's brightness and accent fills in the rest.
ColorScheme themeSchemeOf(const QPalette &pal) {
    // One result is remembered for all pages. An unchanged palette keeps its cache key, so the
    // repeated calls from rebuild skip building a theme.
    static qint64 lastKey = -1;
    static ColorScheme last;
    if (pal.cacheKey() == lastKey)
        return last;
    // A window colour in the darker half of the lightness range selects the dark scheme as the
    // base, whose remaining colours survive the assignments below.
    const bool dark = pal.color(QPalette::Window).lightnessF() < 0.5;
    const QColor accent = pal.color(QPalette::Highlight);
    ColorScheme s = (dark ? Theme::getDarkTheme(accent) : Theme::getLightTheme(accent)).colorScheme;
    s.primary = accent;
    s.onPrimary = pal.color(QPalette::HighlightedText);
    s.surface = pal.color(QPalette::Window);
    s.onSurface = pal.color(QPalette::WindowText);
    s.onSurfaceVariant = pal.color(QPalette::PlaceholderText);
    s.surfaceContainer = pal.color(QPalette::Base);
    s.surfaceContainerHigh = pal.color(QPalette::AlternateBase);
    s.outline = pal.color(QPalette::Mid);
    s.outlineVariant = pal.color(QPalette::Light);
    lastKey = pal.cacheKey();
    last = s;
    return s;
}

// These names are written to the settings and compared again in the constructor. Changing one
// makes a choice stored under the old name unreadable.
const char *layoutName(GraphLayoutMode m) {
    switch (m) {
    case GraphLayoutMode::network: return "network";
    case GraphLayoutMode::rings: return "rings";
    case GraphLayoutMode::sphere: return "sphere";
    }
    // Reached for a value outside the enumerators, and so a valid name is returned in that case
    // too.
    return "network";
}

// Like layoutName, a stored format: the same strings are written by setLinkSource and matched at
// startup.
const char *sourceName(GraphLinkSource s) {
    switch (s) {
    case GraphLinkSource::mine: return "mine";
    case GraphLinkSource::mixed: return "mixed";
    case GraphLinkSource::inferred: return "inferred";
    }
    return "mine";
}

// The button's text is a glyph of the icon font, which means nothing when read aloud, so the tip
// doubles as the accessible name.
QToolButton *iconButton(QWidget *parent, const QString &name, char32_t icon, const QString &tip) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(32, 32);
    b->setFont(MaterialIcons::font(18));
    b->setText(MaterialIcons::text(icon));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

// A click toggles a checkable button by itself. The buttons are not grouped, so it is rebuild that
// checks the right one of a set.
QToolButton *segment(QWidget *parent, const QString &name, const QString &label) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(label);
    b->setCheckable(true);
    b->setAutoRaise(true);
    return b;
}


} // namespace


// Without a given settings service the shared instance is used, so settings is set before the
// stored names are read. The tag service has no such fallback and may stay null.
GraphPage::GraphPage(GraphPageInputs inputs, TagService *tagService, QWidget *parent, SettingsService *settingsService)
    : QWidget(parent), derived(&DerivedService::instance()), tags(tagService),
      settings(settingsService ? settingsService : &SettingsService::instance()), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("graphPage"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // The stored layout and link source; anything else starts at its first value.
    if (const auto name = settings->graphLayout())
        for (GraphLayoutMode m : {GraphLayoutMode::network, GraphLayoutMode::rings, GraphLayoutMode::sphere})
            if (*name == QLatin1String(layoutName(m))) {
                layoutMode = m;
                break;
            }
    if (const auto name = settings->graphLinkSource())
        for (GraphLinkSource s : {GraphLinkSource::mine, GraphLinkSource::mixed, GraphLinkSource::inferred})
            if (*name == QLatin1String(sourceName(s))) {
                linkSource = s;
                break;
            }
    buildChrome();
    // The tag service is passed to the view here, once; rebuild does not hand it over again.
    if (GraphView *v = graphView())
        v->tags = tags;
    // Delayed until control is back in the event loop, so the caller can first put the page into
    // its window, whose width decides the arrangement. With the page as context, the call is
    // dropped if the page is gone by then.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Runs while the child widgets still exist; the QWidget base deletes them after this body.
GraphPage::~GraphPage() { dispose(); }

void GraphPage::dispose() {
    if (GraphView *v = graphView())
        v->dispose();
}

// Null as long as there is no wrapper or the wrapper has no view, so callers test the result.
GraphView *GraphPage::graphView() const { return m_wrapper ? m_wrapper->graphViewState() : nullptr; }

// Creates the widgets and connections a single time. Texts that depend on state, visibility and
// check marks are left to rebuild.
void GraphPage::buildChrome() {
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The header: a strip that scrolls sideways when the window is narrow, then the tools.
    auto *headerRow = new QWidget(this);
    headerRow->setObjectName(QStringLiteral("graph_header_row"));
    auto *outer = new QHBoxLayout(headerRow);
    outer->setContentsMargins(0, 0, 8, 0);
    outer->setSpacing(0);
    auto *strip = new QScrollArea(headerRow);
    strip->setObjectName(QStringLiteral("graph_header_strip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Ignoring the width hint lets the window become narrower than the header, which then scrolls
    // inside the strip.
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_header = new QWidget(strip);
    m_header->setObjectName(QStringLiteral("graph_header"));
    strip->setWidget(m_header);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 4, 8, 4);
    m_typeNotes = segment(m_header, QStringLiteral("graph_type_notes"), GraphTexts(languageCode)->graph_graph());
    m_typeTags = segment(m_header, QStringLiteral("graph_type_tags"), GraphTexts(languageCode)->graph_tag_map());
    m_typeNotes->setToolTip(m_typeNotes->text());
    m_typeTags->setToolTip(m_typeTags->text());
    connect(m_typeNotes, &QToolButton::clicked, this, [this] { setGraphType(GraphType::notes); });
    connect(m_typeTags, &QToolButton::clicked, this, [this] { setGraphType(GraphType::tags); });
    row->addWidget(m_typeNotes);
    row->addWidget(m_typeTags);
    m_badge = new QLabel(m_header);
    m_badge->setObjectName(QStringLiteral("graph_count_badge"));
    row->addWidget(m_badge);
    m_viewModeRow = new QWidget(m_header);
    auto *vm = new QHBoxLayout(m_viewModeRow);
    vm->setContentsMargins(8, 0, 0, 0);
    m_viewGlobal = segment(m_viewModeRow, QStringLiteral("graph_view_global"), GraphTexts(languageCode)->graph_overview());
    m_viewLocal = segment(m_viewModeRow, QStringLiteral("graph_view_local"), GraphTexts(languageCode)->graph_current());
    connect(m_viewGlobal, &QToolButton::clicked, this, [this] { setViewMode(GraphViewMode::global); });
    connect(m_viewLocal, &QToolButton::clicked, this, [this] { setViewMode(GraphViewMode::local); });
    vm->addWidget(m_viewGlobal);
    vm->addWidget(m_viewLocal);
    // As a child of the view mode row, the depth row disappears with it whatever its own
    // visibility.
    m_depthRow = new QWidget(m_viewModeRow);
    auto *dr = new QHBoxLayout(m_depthRow);
    dr->setContentsMargins(8, 0, 0, 0);
    dr->addWidget(new QLabel(GraphTexts(languageCode)->graph_levels(), m_depthRow));
    for (int d = 1; d <= 3; ++d) {
        auto *b = segment(m_depthRow, QStringLiteral("graph_depth_%1").arg(d), QString::number(d));
        connect(b, &QToolButton::clicked, this, [this, d] { setEgoDepth(d); });
        dr->addWidget(b);
        // The order matters: rebuild takes the button at index i to stand for depth i + 1.
        m_depthButtons.append(b);
    }
    vm->addWidget(m_depthRow);
    row->addWidget(m_viewModeRow);
    row->addStretch(1);
    outer->addWidget(strip, 1);
    // Measured once, here; rebuild does not set the strip's height again.
    strip->setFixedHeight(m_header->sizeHint().height());

    m_tools = new QWidget(headerRow);
    auto *tools = new QHBoxLayout(m_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    m_toolCanvas = iconButton(m_tools, QStringLiteral("graph_tool_canvas"), 0xE3AE,
                              GraphTexts(languageCode)->graph_generate_knowledge_graph_whiteboard());
    m_toolSearch = iconButton(m_tools, QStringLiteral("graph_tool_search"), 0xE8B6,
                              GraphTexts(languageCode)->graph_search_nodes_ctrl_f());
    m_toolResetView = iconButton(m_tools, QStringLiteral("graph_tool_reset_view"), 0xE5D5, GraphTexts(languageCode)->graph_reset_view());
    m_toolResetPins = iconButton(m_tools, QStringLiteral("graph_tool_reset_positions"), 0xF10D,
                                 GraphTexts(languageCode)->graph_reset_positions());
    m_toolLocate = iconButton(m_tools, QStringLiteral("graph_tool_locate"), 0xE55C, GraphTexts(languageCode)->graph_locate_current_note());
    m_toolRebuild = iconButton(m_tools, QStringLiteral("graph_tool_rebuild"), 0xE627, GraphTexts(languageCode)->graph_rebuild_link_index());
    connect(m_toolCanvas, &QToolButton::clicked, this, [this] { generateCanvas(); });
    connect(m_toolSearch, &QToolButton::clicked, this, [this] { searchOpen ? closeSearch() : openSearch(); });
    // This button and the matching menu entry go through the same key handler, so both do the same
    // thing.
    connect(m_toolResetView, &QToolButton::clicked, this, [this] { handleOverflowKey(QStringLiteral("reset_view")); });
    connect(m_toolResetPins, &QToolButton::clicked, this, [this] { handleOverflowKey(QStringLiteral("notes_reset_positions")); });
    connect(m_toolLocate, &QToolButton::clicked, this, [this] { handleOverflowKey(QStringLiteral("locate_current")); });
    connect(m_toolRebuild, &QToolButton::clicked, this, [this] { handleOverflowKey(QStringLiteral("rebuild_index")); });
    for (QToolButton *b : {m_toolCanvas, m_toolSearch, m_toolResetView, m_toolResetPins, m_toolLocate, m_toolRebuild})
        tools->addWidget(b);
    outer->addWidget(m_tools);
    m_overflow = iconButton(headerRow, QStringLiteral("graph_overflow"), 0xE5D4, QString());
    m_overflow->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_overflow);
    menu->setObjectName(QStringLiteral("graph_overflow_menu"));
    // Filled on each opening, because the entries and their check marks depend on the state at
    // that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        const int width = this->window() ? this->window()->width() : 360;
        menu->setMinimumWidth(224);
        // Between 224 and 360, with 32 left free where possible: a window of 300 gives 268, one of
        // 1000 gives 360 and one of 200 still gives 224.
        menu->setMaximumWidth(std::max(224, std::min(width - 32, 360)));
        for (const QString &key : overflowKeys()) {
            if (key == QLatin1String("-")) {
                menu->addSeparator();
                continue;
            }
            // Holds pointers to the text methods and not their results, so the static table stays
            // right when the language changes.
            static const QHash<QString, QString (AppLocalizations::*)() const> labels = {
                {QStringLiteral("search"), &AppLocalizations::graph_search_nodes_ctrl_f},
                {QStringLiteral("reset_view"), &AppLocalizations::graph_reset_view},
                {QStringLiteral("locate_current"), &AppLocalizations::graph_locate_current_note},
                {QStringLiteral("generate_canvas"), &AppLocalizations::graph_generate_knowledge_graph_whiteboard},
                {QStringLiteral("rebuild_index"), &AppLocalizations::graph_rebuild_link_index},
                {QStringLiteral("tag_refresh"), &AppLocalizations::graph_refresh},
                {QStringLiteral("notes_reset_positions"), &AppLocalizations::graph_reset_positions},
                {QStringLiteral("view_global"), &AppLocalizations::graph_overview},
                {QStringLiteral("view_local"), &AppLocalizations::graph_current},
                {QStringLiteral("levels"), &AppLocalizations::graph_levels},
            };
            QString label;
            // The prefix "depth_" has six characters, so "depth_2" is labelled "2".
            if (key.startsWith(QLatin1String("depth_")))
                label = key.mid(6);
            else {
                // An unknown key yields a null method pointer, and calling through that would be
                // undefined; it gets an empty label instead.
                const auto text = labels.value(key);
                label = text ? ((*GraphTexts(languageCode)).*text)() : QString();
            }
            QAction *a = menu->addAction(label);
            a->setObjectName(key);
            a->setData(key);
            const bool checks = (key == QLatin1String("view_global") && viewMode == GraphViewMode::global) ||
                                (key == QLatin1String("view_local") && viewMode == GraphViewMode::local) ||
                                (key == QStringLiteral("depth_%1").arg(egoDepth));
            if (checks) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            // The levels entry is a heading for the depth entries and can't be chosen. The local
            // view needs a current note, as setViewMode requires one.
            if (key == QLatin1String("levels") || (key == QLatin1String("view_local") && !m_in.currentNoteId))
                a->setEnabled(false);
            connect(a, &QAction::triggered, this, [this, key] { handleOverflowKey(key); });
        }
    });
    m_overflow->setMenu(menu);
    outer->addWidget(m_overflow);
    m_close = iconButton(headerRow, QStringLiteral("graph_close"), 0xE5CD, GraphTexts(languageCode)->graph_close_graph());
    connect(m_close, &QToolButton::clicked, this, [this] { closeRoute(); });
    outer->addWidget(m_close);
    col->addWidget(headerRow);
    auto *hairline = new QFrame(this);
    hairline->setFrameShape(QFrame::HLine);
    col->addWidget(hairline);

    // Search bar.
    m_searchBar = new QWidget(this);
    m_searchBar->setObjectName(QStringLiteral("graph_search_bar"));
    m_searchBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *sb = new QHBoxLayout(m_searchBar);
    sb->setContentsMargins(8, 2, 8, 2);
    auto *icon = new QLabel(MaterialIcons::text(0xE8B6), m_searchBar);
    icon->setFont(MaterialIcons::font(18));
    sb->addWidget(icon);
    m_searchField = new QLineEdit(m_searchBar);
    m_searchField->setObjectName(QStringLiteral("graph_search_field"));
    m_searchField->setPlaceholderText(GraphTexts(languageCode)->graph_search_notes());
    m_searchField->setFrame(false);
    // Lets the page see Escape before the line edit does.
    m_searchField->installEventFilter(this);
    // textEdited is sent for typing and not for changes made in code, so the clear() in
    // closeSearch does not start another search.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) { performSearch(text); });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { nextMatch(); });
    sb->addWidget(m_searchField, 1);
    m_searchBadge = new QLabel(m_searchBar);
    m_searchBadge->setObjectName(QStringLiteral("graph_search_badge"));
    sb->addWidget(m_searchBadge);
    m_prev = iconButton(m_searchBar, QStringLiteral("graph_search_prev"), 0xE316, GraphTexts(languageCode)->graph_previous());
    m_next = iconButton(m_searchBar, QStringLiteral("graph_search_next"), 0xE313, GraphTexts(languageCode)->graph_next());
    connect(m_prev, &QToolButton::clicked, this, [this] { prevMatch(); });
    connect(m_next, &QToolButton::clicked, this, [this] { nextMatch(); });
    sb->addWidget(m_prev);
    sb->addWidget(m_next);
    auto *closeSearchButton = iconButton(m_searchBar, QStringLiteral("graph_search_close"), 0xE5CD, GraphTexts(languageCode)->graph_close_search());
    connect(closeSearchButton, &QToolButton::clicked, this, [this] { closeSearch(); });
    sb->addWidget(closeSearchButton);
    col->addWidget(m_searchBar);

    // Body: the tag filter panel and the stack with the graph and its floating panels.
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    m_tagPanel = new QWidget(this);
    m_tagPanel->setObjectName(QStringLiteral("graph_tag_filter"));
    m_tagPanel->setFixedWidth(180);
    auto *tp = new QVBoxLayout(m_tagPanel);
    m_tagList = new QListWidget(m_tagPanel);
    m_tagList->setObjectName(QStringLiteral("graph_tag_list"));
    // Also sent when refreshTagPanel fills the list, hence the check of m_building.
    connect(m_tagList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_building)
            return;
        // Copied out before anything else, because the rebuild below clears the list and deletes
        // this item.
        const QString id = item->data(Qt::UserRole).toString();
        // Removing first keeps the id from being listed twice.
        selectedFilterTags.removeAll(id);
        if (item->checkState() == Qt::Checked)
            selectedFilterTags.append(id);
        rebuild();
    });
    tp->addWidget(m_tagList, 1);
    m_hideOrphans = new QCheckBox(GraphTexts(languageCode)->graph_hide_orphans(), m_tagPanel);
    m_hideOrphans->setObjectName(QStringLiteral("graph_hide_orphans"));
    connect(m_hideOrphans, &QCheckBox::toggled, this, [this](bool on) {
        // refreshTagPanel sets this box during a rebuild, and that must not count as a choice by
        // the user.
        if (m_building)
            return;
        hideOrphans = on;
        rebuild();
    });
    tp->addWidget(m_hideOrphans);
    body->addWidget(m_tagPanel);
    m_stack = new QWidget(this);
    m_stack->setObjectName(QStringLiteral("graph_stack"));
    m_stack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The stack has no layout for its children. The filter watches its resizes so that
    // placeFloating can position them.
    m_stack->installEventFilter(this);
    body->addWidget(m_stack, 1);
    col->addLayout(body, 1);

    m_wrapper = new GraphViewWrapper(m_stack);
    m_wrapper->setObjectName(QStringLiteral("graph_view_host"));
    m_tagMapPlaceholder = new QLabel(m_stack);
    m_tagMapPlaceholder->setObjectName(QStringLiteral("graph_tag_map"));
    m_tagMapPlaceholder->setAlignment(Qt::AlignCenter);
    m_gestureHint = new QLabel(m_stack);
    m_gestureHint->setObjectName(QStringLiteral("graph_gesture_hint"));
    // The panel keeps a reference to this page; it sits in the page's widget tree and is deleted
    // with it.
    m_switcher = new GraphLayoutSwitcher(*this, m_stack);
    m_stats = new QFrame(m_stack);
    m_stats->setObjectName(QStringLiteral("graph_stats"));
    m_stats->setFrameShape(QFrame::StyledPanel);
    m_stats->setAutoFillBackground(true);
    m_stats->setMaximumWidth(220);
    new QVBoxLayout(m_stats);
    m_minimap = new GraphMinimapWidget(m_wrapper, m_stack);
    m_linkHint = new QFrame(m_stack);
    m_linkHint->setObjectName(QStringLiteral("graph_link_hint"));
    m_linkHint->setFrameShape(QFrame::StyledPanel);
    m_linkHint->setAutoFillBackground(true);
    m_linkHint->setMaximumWidth(280);
    auto *lh = new QVBoxLayout(m_linkHint);
    auto *lhTop = new QHBoxLayout;
    auto *lhTitle = new QLabel(GraphTexts(languageCode)->graph_build_connections_between_notes(), m_linkHint);
    QFont bold = lhTitle->font();
    bold.setBold(true);
    lhTitle->setFont(bold);
    lhTop->addWidget(lhTitle, 1);
    auto *lhClose = iconButton(m_linkHint, QStringLiteral("graph_link_hint_close"), 0xE5CD, QString());
    // Hides the hint for the life of this page object; the choice is not written to the settings.
    connect(lhClose, &QToolButton::clicked, this, [this] {
        showLinkHint = false;
        rebuild();
    });
    lhTop->addWidget(lhClose);
    lh->addLayout(lhTop);
    auto *lhText = new QLabel(GraphTexts(languageCode)->graph_use_note_title_syntax_to(),
                              m_linkHint);
    lhText->setWordWrap(true);
    lh->addWidget(lhText);
}

// Replaces the inputs as a whole, callbacks included. View mode, search and selected tags are
// kept.
void GraphPage::setInputs(GraphPageInputs inputs) {
    m_in = std::move(inputs);
    rebuild();
}

// Measures the window and not the page, so an embedded page follows the window it sits in. The
// limit itself is not wide: 601 is, 600 is not.
bool GraphPage::isWide() const { return (window() ? window()->width() : width()) > 600; }
// A second, lower limit that turns the two type buttons into icons: 479 is narrow, 480 is not.
bool GraphPage::isNarrowChrome() const { return (window() ? window()->width() : width()) < 480; }

// Ids of the notes around the current one, as deep as egoDepth. Without a current note the set is
// empty.
QSet<QString> GraphPage::computeEgoGraph() const {
    QSet<QString> ids;
    if (!m_in.currentNoteId)
        return ids;
    // Until the link index is ready there are no neighbours to ask for, so the local view consists
    // of the current note alone.
    if (!derived || !derived->isInitialized()) {
        ids.insert(*m_in.currentNoteId);
        return ids;
    }
    for (const GraphSliceNode &n : derived->getGraphSlice(*m_in.currentNoteId, egoDepth, 200).nodes)
        ids.insert(n.id);
    // Inserted in any case, so the current note is kept even if the slice leaves it out.
    ids.insert(*m_in.currentNoteId);
    return ids;
}

// The notes handed to the view, in input order. Just the local view narrows the list; selected
// tags fade notes through dimmedNodeIds and orphans are left to the view. Without a current note
// the local mode falls back to the full list.
QList<std::shared_ptr<NoteEntry>> GraphPage::filteredNotes() const {
    if (viewMode != GraphViewMode::local || !m_in.currentNoteId)
        return m_in.notes;
    const QSet<QString> ego = computeEgoGraph();
    QList<std::shared_ptr<NoteEntry>> out;
    for (const auto &n : m_in.notes)
        if (n && ego.contains(n->id()))
            out.append(n);
    return out;
}

bool GraphPage::hasFilter() const { return !selectedFilterTags.isEmpty() || hideOrphans || viewMode == GraphViewMode::local; }

// Ids of shown notes that carry none of the selected tags. With nothing selected the result is
// empty, so no note fades.
QSet<QString> GraphPage::dimmedNodeIds() const {
    QSet<QString> out;
    if (selectedFilterTags.isEmpty())
        return out;
    QSet<QString> wanted;
    for (const QString &tag : selectedFilterTags) {
        wanted.insert(tag);
        // A selected tag also matches its descendants once the tag graph is loaded; before that it
        // matches just itself.
        if (tags && tags->isLoaded())
            for (const QString &d : tags->graph().getDescendants(tag))
                wanted.insert(d);
    }
    for (const auto &n : filteredNotes()) {
        bool carries = false;
        for (const QString &tag : n->meta().tags)
            carries = carries || wanted.contains(tag);
        // The selection holds names taken from displayTags, so these are compared in addition to
        // the tags in the note's metadata. One hit in either list is enough.
        for (const QString &tag : n->meta().displayTags(tagsOrUnloaded(tags)))
            carries = carries || wanted.contains(tag);
        if (!carries)
            out.insert(n->id());
    }
    return out;
}

// The range check covers -1, which performSearch sets when nothing matched.
std::optional<QString> GraphPage::currentMatchId() const {
    if (searchMatches.isEmpty() || currentMatch < 0 || currentMatch >= searchMatches.size())
        return std::nullopt;
    return searchMatches[currentMatch];
}

// Counts over the shown notes, so the figures change with the local view. They rest on the link
// index and leave inferred relations out.
GraphStats GraphPage::computeStats() const {
    GraphStats stats;
    const auto shown = filteredNotes();
    stats.total = int(shown.size());
    QSet<QString> ids;
    for (const auto &n : shown)
        ids.insert(n->id());
    QHash<QString, int> in, out;
    // Without a ready index no links are counted, and each shown note ends up as isolated.
    if (derived && derived->isInitialized()) {
        QSet<QString> pairs;
        for (const auto &n : shown) {
            for (const BacklinkIndexEntry &link : derived->getOutgoingLinksFrom(n->id())) {
                const QString &to = link.targetNoteId;
                // Links to notes outside the shown set and links of a note to itself do not count.
                if (!ids.contains(to) || to == n->id())
                    continue;
                // Putting the smaller id first gives both directions the same key. If A links to B
                // and B to A, both yield "A|B", the second is skipped, and the pair counts as one
                // link in the direction met first.
                const QString key = n->id() < to ? n->id() + QLatin1Char('|') + to : to + QLatin1Char('|') + n->id();
                if (pairs.contains(key))
                    continue;
                pairs.insert(key);
                out[n->id()] += 1;
                in[to] += 1;
            }
        }
        stats.links = int(pairs.size());
    }
    QList<std::pair<int, const NoteEntry *>> hubs;
    for (const auto &n : shown) {
        const int links = in.value(n->id()) + out.value(n->id());
        if (links == 0)
            ++stats.isolated;
        // One link does not make a hub; at least two are needed. The raw pointers stay valid
        // because the list of shown notes holds the entries until the end.
        if (links > 1)
            hubs.append({links, n.get()});
    }
    stats.connected = stats.total - stats.isolated;
    // The stable sort leaves notes with equally many links in their shown order, so the five taken
    // below do not vary between calls on the same data.
    std::stable_sort(hubs.begin(), hubs.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (int i = 0; i < std::min<qsizetype>(5, hubs.size()); ++i)
        stats.hubs.append(HubNote{hubs[i].second->meta().title, in.value(hubs[i].second->id()), out.value(hubs[i].second->id())});
    return stats;
}

// With 40 notes and 12 of them in the local view the badge reads "12/40"; with no filter it reads
// "40".
QString GraphPage::countBadgeText() const {
    const int total = int(m_in.notes.size());
    if (hasFilter())
        return QStringLiteral("%1/%2").arg(filteredNotes().size()).arg(total);
    return QString::number(total);
}

// Choosing the source already in use neither rebuilds nor writes. Otherwise the page changes first
// and the write is then started as a detached task that this method does not wait for.
void GraphPage::setLinkSource(GraphLinkSource source) {
    if (source == linkSource)
        return;
    linkSource = source;
    rebuild();
    if (settings)
        runDetachedTask(settings->setGraphLinkSource(QString::fromLatin1(sourceName(source))), QStringLiteral("[GraphPage] storing the link source"));
}

// Works like setLinkSource, with the layout's own setting.
void GraphPage::setLayoutMode(GraphLayoutMode mode) {
    if (mode == layoutMode)
        return;
    layoutMode = mode;
    rebuild();
    if (settings)
        runDetachedTask(settings->setGraphLayout(QString::fromLatin1(layoutName(mode))), QStringLiteral("[GraphPage] storing the graph layout"));
}

// Rebuilds even for the type already shown: the click has toggled the button, and the rebuild sets
// its check mark again.
void GraphPage::setGraphType(GraphType type) {
    graphType = type;
    rebuild();
}

void GraphPage::setViewMode(GraphViewMode mode) {
    // Without a current note there is no centre for the local view. Its button and menu entry are
    // disabled in that case, and this covers other callers.
    if (mode == GraphViewMode::local && !m_in.currentNoteId)
        return;
    viewMode = mode;
    rebuild();
}

void GraphPage::setEgoDepth(int depth) {
    // Limited to the three depths that have buttons: 0 becomes 1 and 7 becomes 3.
    egoDepth = std::clamp(depth, 1, 3);
    rebuild();
}

void GraphPage::openSearch() {
    searchOpen = true;
    rebuild();
    // A hidden field can't take the focus, so the rebuild shows the bar first and the focus
    // follows a little later.
    QTimer::singleShot(100, this, [this] { m_searchField->setFocus(Qt::ShortcutFocusReason); });
}

// Resets the search state before the rebuild, so the view is given an empty query and no matches.
void GraphPage::closeSearch() {
    searchOpen = false;
    searchQuery.clear();
    m_searchField->clear();
    searchMatches.clear();
    currentMatch = 0;
    rebuild();
}

// Finds shown notes whose title contains the text, ignoring case and outer blanks. Text made of
// blanks alone counts as an empty query and clears the matches.
void GraphPage::performSearch(const QString &text) {
    searchQuery = text.toLower().trimmed();
    searchMatches.clear();
    if (searchQuery.isEmpty()) {
        currentMatch = 0;
        rebuild();
        return;
    }
    for (const auto &n : filteredNotes())
        if (n->meta().title.toLower().contains(searchQuery))
            searchMatches.append(n->id());
    // -1 stands for a query without a hit, so that currentMatchId returns nothing.
    currentMatch = searchMatches.isEmpty() ? -1 : 0;
    rebuild();
    // Comes after the rebuild, when the view has already received the new matches.
    if (!searchMatches.isEmpty())
        m_wrapper->centerOnNode(searchMatches.first());
}

void GraphPage::nextMatch() {
    if (searchMatches.isEmpty())
        return;
    const int n = int(searchMatches.size());
    // Wraps at the end: with three matches, index 2 is followed by 0.
    currentMatch = (currentMatch + 1) % n;
    rebuild();
    m_wrapper->centerOnNode(searchMatches[currentMatch]);
}

void GraphPage::prevMatch() {
    if (searchMatches.isEmpty())
        return;
    const int n = int(searchMatches.size());
    // Adding n first avoids a negative remainder: with three matches, index 0 leads to (0 + 3 - 1)
    // % 3 = 2.
    currentMatch = (currentMatch + n - 1) % n;
    rebuild();
    m_wrapper->centerOnNode(searchMatches[currentMatch]);
}

// Does nothing for an embedded page. Otherwise it just emits the signal, and the receiver has to
// do the closing.
void GraphPage::closeRoute(QMap<QString, QString> result) {
    if (!m_in.embedded)
        emit closeRequested(std::move(result));
}

void GraphPage::openNote(const QString &id) {
    // Copied before closing, because whoever handles closeRequested may delete this page. After
    // closeRoute no member may be used here.
    const auto open = m_in.onOpenNote;
    if (!m_in.embedded)
        closeRoute();
    if (open)
        open(id);
}

// Takes the notes, the orphan setting and the callback into locals first, for the same reason as
// openNote: the page may be gone after closeRoute.
void GraphPage::generateCanvas() {
    const auto shown = filteredNotes();
    const bool includeIsolated = !hideOrphans;
    const auto generate = m_in.onGenerateCanvas;
    if (!m_in.embedded)
        closeRoute();
    if (generate)
        generate(shown, includeIsolated);
    else
        qWarning().noquote() << "[GraphPage] no whiteboard builder is connected";
}

void GraphPage::batchAdoptInferred(QList<GraphEdge> relations) {
    if (!isVisible())
        return;
    // Stays empty for an embedded page, and calling an empty std::function throws, so the receiver
    // has to test it.
    std::function<void()> beforeLeaving;
    if (!m_in.embedded) {
        // The receiver decides when to run the function, possibly after the page is deleted; the
        // guarded pointer then turns it into a no-op.
        QPointer<GraphPage> self(this);
        beforeLeaving = [self] {
            if (self)
                self->closeRoute();
        };
    }
    if (m_in.onBatchAdoptInferred)
        m_in.onBatchAdoptInferred(std::move(relations), std::move(beforeLeaving));
    else
        qWarning().noquote() << "[GraphPage] adopting inferred links is not available here";
}

// Lists the menu's entries for the current state. The keys serve as action names and are what
// handleOverflowKey understands; "-" stands for a separator.
QStringList GraphPage::overflowKeys() const {
    QStringList keys{QStringLiteral("search")};
    if (graphType == GraphType::notes) {
        keys << QStringLiteral("reset_view");
        if (m_in.currentNoteId)
            keys << QStringLiteral("locate_current");
        if (m_in.onGenerateCanvas)
            keys << QStringLiteral("generate_canvas");
        keys << QStringLiteral("rebuild_index");
        // The separator is added together with the reset entry, so it does not appear alone.
        if (m_wrapper->hasPinnedNodes())
            keys << QStringLiteral("-") << QStringLiteral("notes_reset_positions");
        keys << QStringLiteral("view_global") << QStringLiteral("view_local");
        if (viewMode == GraphViewMode::local)
            keys << QStringLiteral("levels") << QStringLiteral("depth_1") << QStringLiteral("depth_2") << QStringLiteral("depth_3");
    }
    // The tag map's entries come with the tag map.
    return keys;
}

// Common target of the menu and several header buttons. A key without a branch, such as "levels",
// is logged and otherwise ignored.
void GraphPage::handleOverflowKey(const QString &key) {
    if (key == QLatin1String("search")) {
        if (graphType == GraphType::notes)
            searchOpen ? closeSearch() : openSearch();
    } else if (key == QLatin1String("reset_view")) {
        m_wrapper->resetView();
    } else if (key == QLatin1String("locate_current")) {
        m_wrapper->centerOnCurrentNote();
    } else if (key == QLatin1String("generate_canvas")) {
        generateCanvas();
    } else if (key == QLatin1String("rebuild_index")) {
        if (derived)
            runDetachedTask(derived->rebuildAll(), QStringLiteral("[GraphPage] rebuilding the link index"));
    } else if (key == QLatin1String("notes_reset_positions")) {
        m_wrapper->resetPins();
        // With the pins gone, the rebuild checks hasPinnedNodes again and updates the reset
        // button.
        rebuild();
    } else if (key == QLatin1String("view_global")) {
        setViewMode(GraphViewMode::global);
    } else if (key == QLatin1String("view_local")) {
        setViewMode(GraphViewMode::local);
    } else if (key.startsWith(QLatin1String("depth_"))) {
        // "depth_3" gives 3. Text that is no number gives 0, which setEgoDepth raises to 1.
        setEgoDepth(key.mid(6).toInt());
    } else {
        qInfo().noquote() << "[GraphPage] no display setting for" << key;
    }
}

// Called by the view. The comparison breaks a circle: a rebuild passes parameters to the view, and
// a view that reports the same count again does not cause another one.
void GraphPage::onInferredCount(int count) {
    if (count == inferredCount)
        return;
    inferredCount = count;
    rebuild();
}

void GraphPage::onAiConfirmedCount(int count) {
    if (count == aiConfirmedCount)
        return;
    aiConfirmedCount = count;
    rebuild();
}

// Compares the whole state, so a step in the progress numbers also refreshes the panel.
void GraphPage::onSemanticState(kg::SemanticState state) {
    if (state == semanticState)
        return;
    semanticState = state;
    rebuild();
}

// Has no comparison, so each report outside a running rebuild causes one. During a rebuild the
// list is stored and the nested call returns.
void GraphPage::onInferredEdges(QList<GraphEdge> edges) {
    inferredEdges = std::move(edges);
    rebuild();
}

// Refills the list from the tags of all input notes and not just the shown ones, so switching to
// the local view does not remove choices. It must run with m_building set, as it triggers the
// change signals of the list and the check box.
void GraphPage::refreshTagPanel() {
    m_tagList->clear();
    QStringList names;
    QSet<QString> seen;
    for (const auto &n : m_in.notes)
        for (const QString &tag : n->meta().displayTags(tagsOrUnloaded(tags)))
            if (!seen.contains(tag)) {
                seen.insert(tag);
                names.append(tag);
            }
    names.sort(Qt::CaseInsensitive);
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, m_tagList);
        item->setData(Qt::UserRole, name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The check marks come from selectedFilterTags, which survives the clearing of the list.
        item->setCheckState(selectedFilterTags.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    m_hideOrphans->setChecked(hideOrphans);
}

// Brings the whole page in line with its fields. Nested calls, from signals or from view
// callbacks, return at once, so a handler stores its value before calling this. Nothing between
// setting and clearing the flag may return early, or later rebuilds would be blocked.
void GraphPage::rebuild() {
    if (m_building)
        return;
    m_building = true;
    ++m_rebuilds;
    const bool wide = isWide();
    const bool notesGraph = graphType == GraphType::notes;
    m_typeNotes->setChecked(notesGraph);
    m_typeTags->setChecked(!notesGraph);
    m_typeNotes->setToolButtonStyle(isNarrowChrome() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    m_typeTags->setToolButtonStyle(isNarrowChrome() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    // The icons are glyphs shown as text, so font and text have to change together, in both
    // directions.
    if (isNarrowChrome()) {
        m_typeNotes->setFont(MaterialIcons::font(18));
        m_typeNotes->setText(MaterialIcons::text(0xE268));
        m_typeTags->setFont(MaterialIcons::font(18));
        m_typeTags->setText(MaterialIcons::text(0xE892));
    } else {
        m_typeNotes->setFont(font());
        m_typeNotes->setText(GraphTexts(languageCode)->graph_graph());
        m_typeTags->setFont(font());
        m_typeTags->setText(GraphTexts(languageCode)->graph_tag_map());
    }
    m_badge->setText(notesGraph ? countBadgeText() : QStringLiteral("0"));
    m_viewModeRow->setVisible(wide && notesGraph);
    m_viewGlobal->setChecked(viewMode == GraphViewMode::global);
    m_viewLocal->setChecked(viewMode == GraphViewMode::local);
    m_viewLocal->setEnabled(m_in.currentNoteId.has_value());
    m_depthRow->setVisible(viewMode == GraphViewMode::local);
    for (int i = 0; i < m_depthButtons.size(); ++i)
        m_depthButtons[i]->setChecked(egoDepth == i + 1);
    // The tools and the overflow menu take turns: a wide window shows the row of tools, a narrower
    // one the menu button.
    m_tools->setVisible(wide);
    // The whiteboard tool shows once the home page can build graph whiteboards.
    m_toolCanvas->setVisible(notesGraph && bool(m_in.onGenerateCanvas));
    m_toolSearch->setText(MaterialIcons::text(searchOpen ? 0xEA76 : 0xE8B6));
    m_toolResetView->setVisible(notesGraph);
    m_toolResetPins->setVisible(notesGraph && m_wrapper->hasPinnedNodes());
    m_toolLocate->setVisible(notesGraph && m_in.currentNoteId.has_value());
    m_toolRebuild->setVisible(notesGraph);
    m_overflow->setVisible(!wide);
    m_close->setVisible(!m_in.embedded);

    m_searchBar->setVisible(notesGraph && searchOpen);
    // The badge follows the query and not the matches, so a search without hits still gets an
    // answer. The index starts at 0, so the first of four matches reads "1/4".
    if (!searchQuery.isEmpty()) {
        m_searchBadge->setVisible(true);
        if (searchMatches.isEmpty()) {
            m_searchBadge->setText(GraphTexts(languageCode)->graph_no_matches());
            m_searchBadge->setStyleSheet(QStringLiteral("color: #B3261E;"));
        } else {
            m_searchBadge->setText(QStringLiteral("%1/%2").arg(currentMatch + 1).arg(searchMatches.size()));
            m_searchBadge->setStyleSheet(QString());
        }
    } else {
        m_searchBadge->setVisible(false);
    }
    m_prev->setVisible(!searchMatches.isEmpty());
    m_next->setVisible(!searchMatches.isEmpty());

    m_tagPanel->setVisible(notesGraph && wide);
    // isVisible also requires the page itself to be on screen, so a hidden page skips the work of
    // refilling the list.
    if (m_tagPanel->isVisible())
        refreshTagPanel();

    m_wrapper->setVisible(notesGraph);
    m_tagMapPlaceholder->setVisible(!notesGraph);
    m_tagMapPlaceholder->setText(GraphTexts(languageCode)->graph_the_tag_map_is_not());

    // The graph view's parameters.
    GraphViewParams p;
    p.notes = filteredNotes();
    p.currentNoteId = m_in.currentNoteId;
    // The view keeps this callback, so it holds a guarded pointer and does nothing once the page
    // is gone. The callbacks below do the same.
    p.onOpenNote = [self = QPointer<GraphPage>(this)](const QString &id) {
        if (self)
            self->openNote(id);
    };
    p.labelMode = labelMode;
    p.hubThreshold = hubThreshold;
    p.hideIsolated = hideOrphans;
    p.colorMode = colorMode;
    p.nodeShape = nodeShape;
    p.edgeStyle = edgeStyle;
    p.bundleSimilarEdges = edgeBundling;
    p.searchQuery = searchQuery;
    p.searchMatches = QSet<QString>(searchMatches.cbegin(), searchMatches.cend());
    p.currentMatchId = currentMatchId();
    p.dimmedNodeIds = dimmedNodeIds();
    // Behind the tag map the view is told that it is inactive, even if the page itself is active.
    p.active = m_in.active && notesGraph;
    p.layoutMode = layoutMode;
    p.linkSource = linkSource;
    // The full input list goes along with the narrowed one, so the view can tell the shown notes
    // from the rest.
    p.allNotes = m_in.notes;
    QPointer<GraphPage> self(this);
    p.onInferredCountChanged = [self](int n) {
        if (self)
            self->onInferredCount(n);
    };
    p.onSemanticStateChanged = [self](kg::SemanticState s) {
        if (self)
            self->onSemanticState(s);
    };
    p.onAdoptInferred = [self](const GraphEdge &e) {
        if (!self)
            return;
        // An edge without anchor text is passed on with an empty string.
        if (self->m_in.onAdoptInferred)
            self->m_in.onAdoptInferred(e.source, e.target, e.anchor.value_or(QString()));
        else
            qWarning().noquote() << "[GraphPage] adopting an inferred link is not available here";
    };
    p.onAiConfirmedCountChanged = [self](int n) {
        if (self)
            self->onAiConfirmedCount(n);
    };
    p.onInferredEdgesChanged = [self](QList<GraphEdge> list) {
        if (self)
            self->onInferredEdges(std::move(list));
    };
    p.obscuredInsets = obscuredInsets;
    // Set before the parameters are handed over, so the view has the language and colours when
    // they arrive.
    if (GraphView *v = graphView()) {
        v->languageCode = languageCode;
        v->colorScheme = themeSchemeOf(palette());
    }
    // Keep the view's list object while the shown notes are the same, so it does not rebuild.
    if (GraphView *v = graphView(); v && v->parameters().notes == p.notes)
        p.notes = v->parameters().notes;
    if (GraphView *v = graphView(); v && v->parameters().allNotes == p.allNotes)
        p.allNotes = v->parameters().allNotes;
    // The view may call back from in here. The new values are stored while the nested rebuild
    // returns, and the panels filled below already read them; that is why this comes before the
    // switcher and the statistics.
    m_wrapper->setParameters(std::move(p));

    // Floating panels.
    const bool sphere = layoutMode == GraphLayoutMode::sphere;
    m_gestureHint->setText(sphere ? GraphTexts(languageCode)->graph_drag_to_rotate_scroll_to()
                                  : GraphTexts(languageCode)->graph_drag_to_pan_scroll_to());
    m_gestureHint->setVisible(wide && notesGraph);
    m_switcher->setVisible(notesGraph);
    if (notesGraph)
        m_switcher->rebuild(wide);
    // Computed even when the statistics are hidden, because the link hint below depends on the
    // number of links.
    const GraphStats stats = computeStats();
    m_stats->setVisible(wide && notesGraph);
    if (m_stats->isVisible()) {
        QLayout *l = m_stats->layout();
        while (QLayoutItem *item = l->takeAt(0)) {
            // These labels take no clicks, so they can be deleted at once; the switcher has to
            // defer this for its buttons.
            delete item->widget();
            delete item;
        }
        auto line = [&](const QString &name, const QString &label, const QString &value) {
            auto *row = new QLabel(label + QStringLiteral(": ") + value, m_stats);
            row->setObjectName(name);
            l->addWidget(row);
        };
        auto *heading = new QLabel(GraphTexts(languageCode)->graph_graph_stats(), m_stats);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        l->addWidget(heading);
        line(QStringLiteral("graph_stat_total"), GraphTexts(languageCode)->graph_total_notes(), QString::number(stats.total));
        line(QStringLiteral("graph_stat_links"), GraphTexts(languageCode)->graph_links(), QString::number(stats.links));
        if (linkSource != GraphLinkSource::mine)
            line(QStringLiteral("graph_stat_inferred"), GraphTexts(languageCode)->graph_inferred(), QString::number(inferredCount));
        line(QStringLiteral("graph_stat_connected"), GraphTexts(languageCode)->graph_connected(), QString::number(stats.connected));
        line(QStringLiteral("graph_stat_isolated"), GraphTexts(languageCode)->graph_isolated(), QString::number(stats.isolated));
        if (!stats.hubs.isEmpty()) {
            l->addWidget(new QLabel(GraphTexts(languageCode)->graph_top_hubs(), m_stats));
            for (const HubNote &hub : stats.hubs) {
                // The number is the sum of both directions: 3 incoming and 2 outgoing links show
                // as 5 before the title.
                auto *row = new QLabel(QStringLiteral("%1  %2").arg(hub.incoming + hub.outgoing).arg(hub.title), m_stats);
                row->setMaximumWidth(200);
                l->addWidget(row);
            }
        }
        // Labels added to a frame that is already on screen stay hidden until shown.
        for (QLabel *label : m_stats->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            label->show();
        // Updates the layout first, so that adjustSize measures the new labels.
        l->activate();
        m_stats->adjustSize();
    }
    m_minimap->setVisible(wide && notesGraph);
    m_minimap->update();
    // Shown while the shown notes have no links between them and the user has not closed it.
    m_linkHint->setVisible(notesGraph && stats.links == 0 && showLinkHint);
    m_linkHint->adjustSize();
    // Has to follow the filling of the panels, since their positions are worked out from their
    // heights.
    placeFloating();
    m_building = false;
}

// Positions the children of the stack by hand, measured from its edges. It runs at the end of a
// rebuild and when the stack changes size. In an area of 800 by 600, a statistics panel of 180 by
// 150 goes to (604, 434).
void GraphPage::placeFloating() {
    const QRect area = m_stack->rect();
    m_wrapper->setGeometry(area);
    m_tagMapPlaceholder->setGeometry(area);
    const bool wide = isWide();
    m_gestureHint->adjustSize();
    m_gestureHint->move(16, area.height() - 16 - m_gestureHint->height());
    // A wide window shows the gesture hint in the same corner, so the switcher sits higher. With a
    // height of 600 and a hint 20 high, the hint starts at 564 and the switcher ends at 542.
    const int bottom = wide ? 58 : 16;
    m_switcher->move(16, area.height() - bottom - m_switcher->height());
    m_stats->adjustSize();
    m_stats->move(area.width() - 16 - m_stats->width(), area.height() - 16 - m_stats->height());
    m_minimap->move(area.width() - 12 - m_minimap->width(), 12);
    m_linkHint->move(16, 16);
    // Keeps the panels above the view and the tag map label, which fill the whole area. A later
    // entry ends up above an earlier one.
    for (QWidget *w : {static_cast<QWidget *>(m_gestureHint), static_cast<QWidget *>(m_switcher), static_cast<QWidget *>(m_stats),
                       static_cast<QWidget *>(m_minimap), static_cast<QWidget *>(m_linkHint)})
        w->raise();
}

void GraphPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // A palette change may arrive before the view exists. Otherwise new colours and a repaint are
    // enough for the view, and its parameters stay as they are.
    if (GraphView *v = graphView()) {
        v->colorScheme = themeSchemeOf(palette());
        v->update();
    }
}

// The new width may cross one of the limits in isWide or isNarrowChrome, which changes which
// widgets are shown.
void GraphPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    rebuild();
}

bool GraphPage::eventFilter(QObject *watched, QEvent *event) {
    // The stack can change size while the page does not, for instance when the search bar opens.
    // The event is not consumed and goes on to the stack.
    if (watched == m_stack && event->type() == QEvent::Resize)
        placeFloating();
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            closeSearch();
            // Consumes the key, so neither the field nor the page handles the same Escape again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles the shortcuts of the notes graph; in the tag map keys go straight to the base class.
void GraphPage::keyPressEvent(QKeyEvent *event) {
    if (graphType == GraphType::notes) {
        const bool ctrl = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        // With Shift held the combination is left alone and passed on.
        if (event->key() == Qt::Key_F && ctrl && !(event->modifiers() & Qt::ShiftModifier)) {
            // An open search just gets the focus back and keeps its query and matches.
            if (searchOpen)
                m_searchField->setFocus(Qt::ShortcutFocusReason);
            else
                openSearch();
            event->accept();
            return;
        }
        // Escape is taken only while the search is open. Otherwise it reaches the base class,
        // which leaves it for the parent.
        if (event->key() == Qt::Key_Escape && searchOpen) {
            closeSearch();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace zd
