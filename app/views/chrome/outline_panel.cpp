/*
 * Shows a side panel with three tabs: the note's headings, its info and its backlinks. The host
 * supplies one config; rebuild() first derives the colours from the paper colour, then fills the
 * tabs, the outline and the tab in view, so a new config and a tab change take the same path. A
 * heading is identified by its offset: the current mark, the folds and the taps all carry it. The
 * list paints its rows itself and reports clicks through onToggle, which changes m_collapsed here,
 * or onRowTap, which goes to the host. The file's status is read on a worker thread and applied on
 * the event loop.
 */
#include "views/chrome/outline_panel.h"
#include "core/diagnostics/diagnostic_log.h"
#include "views/chrome/note_info_view.h"

#include "core/derived/derived_service.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

namespace zd {

namespace {

constexpr char32_t kOutlineIconLink = 0xE157;     // link
constexpr char32_t kOutlineIconLinkOff = 0xE16F;  // link_off
constexpr char32_t kOutlineIconClose = 0xE5CD;    // close
constexpr char32_t kOutlineIconFold = 0xE5D6;     // unfold_less
constexpr char32_t kOutlineIconUnfold = 0xE5D7;   // unfold_more
constexpr char32_t kOutlineIconRight = 0xE5DF;    // arrow_right
constexpr char32_t kOutlineIconDown = 0xE5C5;     // arrow_drop_down
constexpr char32_t kOutlineIconHeadings = 0xE8DE; // toc

// The row height is computed from this size, so a change here also moves hit testing, painting and
// the scroll range.
constexpr int kOutlineTextPx = 13;
// This strip is reserved at the left of all rows, though it is painted just for the current one,
// so text does not shift when the mark moves.
constexpr int kOutlineMarkerWidth = 3;
// Square click area of the fold arrow; it has to fit within the row height of 26, where it leaves
// 3 pixels above and below.
constexpr int kOutlineToggleCell = 20;

// Font weight by heading depth; level 4 and deeper, and any value outside 1 to 3, share the normal
// weight. The current row does not use it, see rowFont.
int outlineWeightForLevel(int level) {
    switch (level) {
    case 1:
        return 700;
    case 2:
        return 600;
    case 3:
        return 500;
    default:
        return 400;
    }
}

// Share of the ink colour that remains for a heading, so deeper levels recede; values outside 1 to
// 3 end at 0.60.
double outlineOpacityForLevel(int level) {
    switch (level) {
    case 1:
        return 0.95;
    case 2:
        return 0.85;
    case 3:
        return 0.70;
    default:
        return 0.60;
    }
}

// An icon is a character drawn in the icon font, so both the text and the font have to come from
// MaterialIcons. The style sheet sets colours alone and leaves the font size to setFont.
QLabel *outlineIconLabel(char32_t icon, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(MaterialIcons::text(icon), parent);
    label->setFont(MaterialIcons::font(size));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Wraps instead of widening, because translated texts may be longer than the panel's fixed width.
QLabel *outlineTextLabel(const QString &text, int px, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The centred placeholder of an empty list: an icon over one or two lines.
QWidget *outlineEmptyView(char32_t icon, const QColor &ink, const QString &title, const QString &detail, QWidget *parent) {
    auto *page = new QWidget(parent);
    auto *v = new QVBoxLayout(page);
    // This stretch and the equal one at the end share the spare height, which keeps the block in
    // the vertical middle.
    v->addStretch(1);
    v->addWidget(outlineIconLabel(icon, 48, colorWithOpacity(ink, 0.10), page));
    v->addSpacing(8);
    auto *titleLabel = outlineTextLabel(title, 13, colorWithOpacity(ink, 0.40), page);
    titleLabel->setObjectName(QStringLiteral("outlinePanelEmptyTitle"));
    v->addWidget(titleLabel);
    // With an empty detail neither the second label nor its gap is added, so the title stands
    // alone, as it does for a note without headings.
    if (!detail.isEmpty()) {
        v->addSpacing(4);
        v->addWidget(outlineTextLabel(detail, 11, colorWithOpacity(ink, 0.30), page));
    }
    v->addStretch(1);
    return page;
}

} // namespace

// ---- the list of headings

OutlineListView::OutlineListView(QWidget *parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("outlinePanelList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events arrive only while a button is held, and the hover colour would
    // not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The list paints no background of its own, so the paper colour painted by the panel shows
    // through between and behind the rows.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    QFont f = font();
    f.setPixelSize(kOutlineTextPx);
    setFont(f);
}

// Takes over a complete new state. The rows point at nodes inside the tree, so both must come from
// the same build, and the shared pointer keeps those nodes alive for as long as the rows are used.
// A currentOffset below 0 means that no heading is current.
void OutlineListView::setContent(std::shared_ptr<const std::vector<OutlineNode>> tree, std::vector<OutlineRow> rows,
                                 int currentOffset, QSet<int> collapsed, Colors colors) {
    m_tree = std::move(tree);
    m_rows = std::move(rows);
    m_currentOffset = currentOffset;
    m_collapsed = std::move(collapsed);
    m_colors = colors;
    // After a fold there may be fewer rows: a hover on row 8 is dropped when 5 remain.
    if (m_hover >= rowCount())
        m_hover = -1;
    updateScrollRange();
    viewport()->update();
}

// Same height for all rows, which lets positions be computed by plain multiplication and division:
// 13 * 1.2 = 15.6, rounded up to 16, plus 10 gives 26.
int OutlineListView::rowHeight() const { return int(std::ceil(kOutlineTextPx * 1.2)) + 10; }

// In viewport coordinates, so scrolling is already subtracted: with a scroll value of 30, row 2
// starts at 2 * 26 - 30 = 22.
QRect OutlineListView::rowRect(int i) const {
    return QRect(0, i * rowHeight() - verticalScrollBar()->value(), viewport()->width(), rowHeight());
}

// 14 pixels a depth step after a base of 8: depth 0 gives 8, depth 2 gives 36. It uses the depth
// in the tree, not the heading's level.
int OutlineListView::indentOf(int i) const { return row(i).depth * 14 + 8; }

// Shared by painting and clicking, so the arrow that is seen and the area that reacts cannot drift
// apart. At depth 1 it starts at x = 3 + 22 = 25, and 3 pixels below the row's top. It is also
// computed for rows without children, whose text then lines up with that of their siblings.
QRect OutlineListView::toggleRect(int i) const {
    const QRect r = rowRect(i);
    return QRect(kOutlineMarkerWidth + indentOf(i), r.top() + (r.height() - kOutlineToggleCell) / 2, kOutlineToggleCell,
                 kOutlineToggleCell);
}

// The reverse of rowRect: y = 25 with a scroll value of 30 gives 55 / 26 = row 2. Returns -1
// outside the viewport's sides, above it, and in the space below the last row, so callers must
// test for it.
int OutlineListView::rowAt(const QPoint &p) const {
    if (p.y() < 0 || p.x() < 0 || p.x() >= viewport()->width())
        return -1;
    const int i = (p.y() + verticalScrollBar()->value()) / rowHeight();
    return i < rowCount() ? i : -1;
}

// Index of the row carrying the current heading. It is -1 when there is no current heading, and
// also when that heading has no visible row because a parent is folded.
int OutlineListView::markedRow() const {
    if (m_currentOffset < 0)
        return -1;
    for (int i = 0; i < rowCount(); ++i)
        if (row(i).node->item.offset == m_currentOffset)
            return i;
    return -1;
}

// The current heading gets 600 whatever its level, so a level 4 heading becomes bolder while a
// level 1 heading drops from 700. Painting measures the elided text with this same font, or the
// cut would fall in the wrong place.
QFont OutlineListView::rowFont(int i) const {
    QFont f = font();
    const bool current = row(i).node->item.offset == m_currentOffset;
    f.setWeight(QFont::Weight(current ? 600 : outlineWeightForLevel(row(i).node->item.level)));
    return f;
}

// The accent is used at full strength for the current heading; the fading by level applies to the
// others.
QColor OutlineListView::rowInk(int i) const {
    if (row(i).node->item.offset == m_currentOffset)
        return m_colors.accent;
    return colorWithOpacity(m_colors.ink, outlineOpacityForLevel(row(i).node->item.level));
}

// Has to run whenever the number of rows or the viewport's height changes, which is why both
// setContent and resizeEvent call it. Ten rows need 10 * 26 + 24 = 284 pixels, so a viewport of
// 200 can scroll from 0 to 84; content that fits gives a range of 0.
void OutlineListView::updateScrollRange() {
    // 24 pixels of space under the last row.
    const int content = rowCount() * rowHeight() + 24;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(rowHeight());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void OutlineListView::resizeEvent(QResizeEvent *e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollRange();
}

void OutlineListView::paintEvent(QPaintEvent *) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int h = rowHeight();
    // Only the rows that touch the viewport are drawn, so a long outline costs no more than a
    // short one. With a scroll value of 30 and a height of 200 these are rows 1 to 230 / 26 = 8.
    // An empty list makes last -1 and the loop does not run.
    const int first = std::max(0, verticalScrollBar()->value() / h);
    const int last = std::min(rowCount() - 1, (verticalScrollBar()->value() + viewport()->height()) / h);
    const QFont iconFont = MaterialIcons::font(18);
    for (int i = first; i <= last; ++i) {
        const OutlineRow &r = row(i);
        const QRect rect = rowRect(i);
        const bool current = r.node->item.offset == m_currentOffset;
        // The current row's tint takes precedence over the hover tint, so the two are not laid
        // over each other.
        if (current)
            p.fillRect(rect, colorWithOpacity(m_colors.accent, 0.10));
        else if (i == m_hover)
            p.fillRect(rect, colorWithOpacity(m_colors.ink, 0.05));
        if (current)
            p.fillRect(QRect(0, rect.top() + (h - 16) / 2, kOutlineMarkerWidth, 16), m_colors.accent);
        const QRect toggle = toggleRect(i);
        if (r.node->hasChildren()) {
            p.setFont(iconFont);
            p.setPen(colorWithOpacity(m_colors.ink, 0.60));
            const bool collapsed = m_collapsed.contains(r.node->item.offset);
            p.drawText(toggle, Qt::AlignCenter, MaterialIcons::text(collapsed ? kOutlineIconRight : kOutlineIconDown));
        }
        // Starts right after the arrow's cell and leaves 12 pixels free at the right. At depth 1
        // in a viewport 250 wide the text runs from 45 for 249 - 44 - 12 = 193 pixels; deep
        // nesting in a narrow view is held at 0 rather than going negative.
        const QRect textRect(toggle.right() + 1, rect.top(), std::max(0, rect.right() - toggle.right() - 12), h);
        const QFont f = rowFont(i);
        p.setFont(f);
        p.setPen(rowInk(i));
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(r.node->item.text, Qt::ElideRight, textRect.width()));
    }
}

void OutlineListView::mouseMoveEvent(QMouseEvent *e) {
    const int hover = rowAt(e->position().toPoint());
    // Repaints when the pointer crosses into another row, not on each move within the same one.
    if (hover != m_hover) {
        m_hover = hover;
        viewport()->update();
    }
    viewport()->setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void OutlineListView::leaveEvent(QEvent *) {
    m_hover = -1;
    viewport()->update();
}

void OutlineListView::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint at = e->position().toPoint();
    const int i = rowAt(at);
    if (i < 0)
        return;
    // A reference into the shared tree, good only until a handler runs, since toggling replaces
    // the tree.
    const OutlineNode &node = *row(i).node;
    // The handlers may replace the rows: what they need is taken first.
    const int offset = node.item.offset;
    // A click on the arrow is used up here even when no handler is set, so folding a heading does
    // not also jump to it. On a row without children the same spot counts as part of the row.
    if (node.hasChildren() && toggleRect(i).contains(at)) {
        if (const auto toggle = onToggle)
            toggle(offset);
        return;
    }
    // The handler is copied before the call, so it stays whole if the call replaces it or destroys
    // this list.
    if (const auto tap = onRowTap)
        tap(offset);
}

// ---- the panel

OutlinePanel::OutlinePanel(OutlinePanelConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_tab(m_config.initialTab) {
    setObjectName(QStringLiteral("outlinePanel"));
    setFixedWidth(kWidth);
    // Has to exist before rebuild() below: when the first tab is Info, rebuildInfo reads through
    // this pointer. It holds an empty optional until the answer arrives.
    m_fileStat = std::make_shared<std::optional<NoteFileStat>>();
    auto *v = new QVBoxLayout(this);
    // The one pixel at the left stays uncovered by children, so the divider drawn in paintEvent
    // remains visible.
    v->setContentsMargins(1, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("outlinePanelTabs"));
    bar->setFixedHeight(48);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto tabButton = [bar](const QString &name) {
        auto *b = new QToolButton(bar);
        b->setObjectName(name);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_outlineTab = tabButton(QStringLiteral("outlinePanelOutlineTab"));
    connect(m_outlineTab, &QToolButton::clicked, this, [this] { setCurrentTab(SideBarTab::outline); });
    h->addWidget(m_outlineTab, 1);
    m_infoTab = tabButton(QStringLiteral("outlinePanelInfoTab"));
    connect(m_infoTab, &QToolButton::clicked, this, [this] { setCurrentTab(SideBarTab::info); });
    h->addWidget(m_infoTab, 1);
    m_backlinksTab = tabButton(QStringLiteral("outlinePanelBacklinksTab"));
    connect(m_backlinksTab, &QToolButton::clicked, this, [this] { setCurrentTab(SideBarTab::backlinks); });
    auto *backlinksCell = new QWidget(bar);
    auto *bh = new QHBoxLayout(backlinksCell);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->addWidget(m_backlinksTab, 1);
    // The badge belongs to the button and not to a layout, so rebuildTabs sizes and places it by
    // hand.
    m_badge = new QLabel(m_backlinksTab);
    m_badge->setObjectName(QStringLiteral("outlinePanelBacklinkBadge"));
    // Lets clicks on the number reach the tab button beneath it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(backlinksCell, 1);
    m_close = new QToolButton(bar);
    m_close->setObjectName(QStringLiteral("outlinePanelClose"));
    m_close->setAutoRaise(true);
    m_close->setFixedWidth(40);
    m_close->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_close->setFont(MaterialIcons::font(18));
    m_close->setText(MaterialIcons::text(kOutlineIconClose));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (const auto close = m_config.onClose)
            close();
    });
    h->addWidget(m_close);
    v->addWidget(bar);

    m_stack = new QStackedWidget(this);
    m_outlinePage = new QWidget(m_stack);
    auto *ov = new QVBoxLayout(m_outlinePage);
    ov->setContentsMargins(0, 4, 0, 0);
    ov->setSpacing(0);
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(8, 0, 8, 0);
    tools->addStretch(1);
    m_foldAll = new QToolButton(m_outlinePage);
    m_foldAll->setObjectName(QStringLiteral("outlinePanelFoldAll"));
    m_foldAll->setAutoRaise(true);
    m_foldAll->setFont(MaterialIcons::font(16));
    m_foldAll->setFixedSize(24, 24);
    connect(m_foldAll, &QToolButton::clicked, this, &OutlinePanel::foldAll);
    tools->addWidget(m_foldAll);
    ov->addLayout(tools);
    m_list = new OutlineListView(m_outlinePage);
    // The host may build the panel anew from inside a callback: each runs from a copy.
    m_list->onRowTap = [this](int offset) {
        if (const auto tap = m_config.onHeadingTap)
            tap(offset);
    };
    // The folds are kept by the panel, not the list: the list reports the click and gets the new
    // set back through setContent.
    m_list->onToggle = [this](int offset) { toggleCollapsed(offset); };
    ov->addWidget(m_list, 1);
    m_stack->addWidget(m_outlinePage);
    m_backlinksPage = new QWidget(m_stack);
    (new QVBoxLayout(m_backlinksPage))->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_backlinksPage);
    m_info = new NoteInfoView(m_stack);
    m_stack->addWidget(m_info);
    v->addWidget(m_stack, 1);
    // Comes after all widgets have been made, because it writes to the buttons, the list and the
    // pages without testing them for null.
    rebuild();
    loadFileStat();
}

const std::optional<NoteFileStat> &OutlinePanel::fileStat() const { return *m_fileStat; }

namespace {
// What the worker hands back: the status, or why there is none. The worker only reads the file
// system; the log is written on the event loop when the answer arrives.
struct FileStatAnswer {
    // Exactly one of the two is filled: a status with an empty error, or no status with the
    // reason.
    std::optional<NoteFileStat> stat;
    QString error;
};
} // namespace

// Read once, off the event loop; an answer that comes after the panel went is dropped.
void OutlinePanel::loadFileStat() {
    const QString path = m_config.note ? m_config.note->file() : QString();
    // Without a path there is nothing to wait for, so the state counts as loaded at once. The
    // constructor makes this call, before anyone could have connected to fileStatLoaded.
    if (path.isEmpty()) {
        m_fileStatLoaded = true;
        return;
    }
    QPointer<OutlinePanel> self(this);
    // Owned by the panel, so it goes with it if the worker is still busy; otherwise it frees
    // itself once it has reported.
    auto *watcher = new QFutureWatcher<FileStatAnswer>(this);
    connect(watcher, &QFutureWatcher<FileStatAnswer>::finished, this, [self, watcher] {
        // Deletion waits for the event loop, so the result can still be read further down.
        watcher->deleteLater();
        if (!self)
            return;
        FileStatAnswer answer = watcher->result();
        if (!answer.error.isEmpty())
            DiagnosticLog::instance().record(QStringLiteral("Load stat failed: %1").arg(answer.error));
        *self->m_fileStat = std::move(answer.stat);
        self->m_fileStatLoaded = true;
        // The other tabs do not show the status, and switching to Info builds that view from the
        // stored value anyway.
        if (self->m_tab == SideBarTab::info)
            self->rebuildInfo();
        emit self->fileStatLoaded();
    });
    // Set after the connection is made, so a quick finish is not missed. The worker gets its own
    // copy of the path and does not touch the panel, which may be gone by then.
    watcher->setFuture(QtConcurrent::run([path]() -> FileStatAnswer {
        const QFileInfo info(path);
        if (!info.exists())
            return {std::nullopt, QStringLiteral("no file at %1").arg(path)};
        // Filled by position: size, metadata change, content modification. The last two have the
        // same type, so a swap would compile unnoticed.
        return {NoteFileStat{info.size(), info.metadataChangeTime(), info.lastModified()}, {}};
    }));
}

// Gathers the view's inputs from the config, the colours and the file status. It depends on
// rebuild() having set the colours, and may be called often, since the view keeps its list when no
// shown fact has changed.
void OutlinePanel::rebuildInfo() {
    NoteInfoInputs in;
    in.note = m_config.note;
    in.tags = m_config.tags;
    in.paper = m_paper;
    in.ink = m_ink;
    in.accent = m_accent;
    in.divider = m_divider;
    in.fileStat = *m_fileStat;
    in.onToggle = [this](const QString &key) {
        // The host may build the panel anew from inside the callback: it runs from a copy.
        const auto toggle = key == QLatin1String("pinned") ? m_config.onTogglePinned : m_config.onToggleHidden;
        // Taken before the call, because the host may destroy the panel during it; afterwards this
        // local pointer is the one thing that tells whether members may be used.
        QPointer<OutlinePanel> self(this);
        if (toggle)
            toggle();
        // Shows the flipped flag at once. It stays the last step, as it hands the view a new
        // onToggle in place of the one now running.
        if (self && self->m_tab == SideBarTab::info)
            self->rebuildInfo();
    };
    m_info->setInputs(std::move(in));
}

OutlinePanel::~OutlinePanel() {
    // Cut while the members are still whole: QObject's own destructor would do it only after they
    // are gone, and both connections lead to code that uses them.
    disconnect(m_derivedUpdates);
    disconnect(m_noteChanges);
}

// Replaces the whole config, including its callbacks. The chosen tab and the folds live outside it
// and survive, so the new config's initialTab has no effect here.
void OutlinePanel::setConfig(OutlinePanelConfig config) {
    m_config = std::move(config);
    rebuild();
}

void OutlinePanel::setCurrentTab(SideBarTab tab) {
    // A click on the open tab costs no rebuild.
    if (tab == m_tab)
        return;
    m_tab = tab;
    rebuild();
}

// The key by which the link index and the notes are compared: the resolver's answer when resolving
// is on and a resolver is set, else the file path. A missing note gives an empty string. Both
// sides of a comparison have to go through here.
QString OutlinePanel::noteIdOf(const std::shared_ptr<NoteEntry> &note) const {
    if (!note)
        return QString();
    if (m_config.resolveNoteIds && m_config.noteIdResolver)
        return m_config.noteIdResolver(note->file());
    return note->file();
}

// The notes that link to this one, named once each in the order of their first link: entries from
// A, B, A give A, B. Without an index, before it is initialized or without a note the list is
// empty.
QStringList OutlinePanel::backlinkSources() const {
    QStringList out;
    if (!m_config.derived || !m_config.derived->isInitialized() || !m_config.note)
        return out;
    QSet<QString> seen;
    for (const BacklinkIndexEntry &e : m_config.derived->getBacklinksTo(noteIdOf(m_config.note)))
        if (!seen.contains(e.noteId)) {
            seen.insert(e.noteId);
            out.append(e.noteId);
        }
    return out;
}

void OutlinePanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), m_paper);
    p.fillRect(QRect(0, 0, 1, height()), m_divider);
}

// Brings everything in line with m_config and m_tab. The colours come first because all later
// steps read them; the outline is built even when another tab is in front, so switching back finds
// it current.
void OutlinePanel::rebuild() {
    m_paper = colorOfHex(m_config.paperColor);
    // Ink follows the note's paper rather than the application's theme, so text stays readable on
    // a dark note in a light window.
    const bool dark = !isLightColor(m_paper);
    m_ink = dark ? colorWithOpacity(Qt::white, 0.90) : colorWithOpacity(Qt::black, 0.87);
    m_accent = dark ? QColor(0xFF82B1FFu) : palette().color(QPalette::Highlight);
    m_divider = colorWithOpacity(m_ink, 0.08);
    rebuildTabs();
    rebuildOutline();
    // The backlinks view follows the link index only while it is shown.
    disconnect(m_derivedUpdates);
    if (m_tab == SideBarTab::backlinks) {
        rebuildBacklinks();
        if (m_config.derived)
            m_derivedUpdates = connect(m_config.derived, &DerivedService::updates, this, [this] { rebuildBacklinks(); });
    }
    // The listener is replaced only when the note is a different object, so repeated rebuilds do
    // not stack up several for the same note. It stays connected on the other tabs, hence the test
    // of m_tab inside it.
    if (m_listened != m_config.note.get()) {
        disconnect(m_noteChanges);
        m_listened = m_config.note.get();
        if (m_config.note)
            m_noteChanges = m_config.note->onChanged(this, [this] {
                if (m_tab == SideBarTab::info)
                    rebuildInfo();
            });
    }
    if (m_tab == SideBarTab::info)
        rebuildInfo();
    m_stack->setCurrentWidget(m_tab == SideBarTab::backlinks ? m_backlinksPage
                              : m_tab == SideBarTab::info     ? static_cast<QWidget *>(m_info)
                                                              : m_outlinePage);
    update();
}

void OutlinePanel::rebuildTabs() {
    // The selected tab gets a 2 pixel accent line, the others a 1 pixel divider, which together
    // draw a line along the tabs.
    const auto styleTab = [this](QToolButton *b, bool selected) {
        b->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 13px; font-weight: %2; border: none;"
                                        " border-bottom: %3px solid %4; background: transparent; }")
                             .arg(cssColor(selected ? m_accent : colorWithOpacity(m_ink, 0.5)))
                             .arg(selected ? 700 : 400)
                             .arg(selected ? 2 : 1)
                             .arg(cssColor(selected ? m_accent : m_divider)));
    };
    m_outlineTab->setText(S::current().outline_tab_outline());
    m_outlineTab->setAccessibleName(S::current().outline_tab_outline());
    styleTab(m_outlineTab, m_tab == SideBarTab::outline);
    m_infoTab->setText(S::current().outline_tab_info());
    m_infoTab->setAccessibleName(S::current().outline_tab_info());
    styleTab(m_infoTab, m_tab == SideBarTab::info);
    m_backlinksTab->setText(MaterialIcons::text(kOutlineIconLink));
    m_backlinksTab->setFont(MaterialIcons::font(16));
    styleTab(m_backlinksTab, m_tab == SideBarTab::backlinks);
    // The index is asked only once it is initialized; in the other cases the count is 0, which
    // hides the badge.
    const int count = m_config.derived && m_config.derived->isInitialized() && m_config.note
                          ? m_config.derived->getInDegree(noteIdOf(m_config.note))
                          : 0;
    m_badge->setVisible(count > 0);
    if (count > 0) {
        m_badge->setText(QString::number(count));
        const QColor fill = m_tab == SideBarTab::backlinks ? colorWithOpacity(m_accent, 0.15) : colorWithOpacity(m_ink, 0.08);
        m_badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 0 5px;"
                                              " font-size: 11px; font-weight: 700;")
                                   .arg(cssColor(m_tab == SideBarTab::backlinks ? m_accent : m_ink), cssColor(fill)));
        // The size has to follow the new text before the move, which centres by height in the 48
        // pixel bar: a badge 16 high lands at y = 16. Horizontally it sits 10 pixels right of the
        // tab's middle, beside the icon.
        m_badge->adjustSize();
        m_badge->move(m_backlinksTab->width() / 2 + 10, (48 - m_badge->height()) / 2);
    }
    m_close->setToolTip(S::current().outline_close_sidebar());
    m_close->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-bottom: 1px solid %2; background: transparent; }")
                               .arg(cssColor(colorWithOpacity(m_ink, 0.5)), cssColor(m_divider)));
}

void OutlinePanel::rebuildOutline() {
    // Shared because the list keeps it alive for its rows, which are made from this very tree and
    // must not outlive it.
    auto tree = std::make_shared<std::vector<OutlineNode>>(OutlineHelper::buildTree(m_config.headings));
    std::vector<OutlineRow> rows = OutlineHelper::flattenVisible(*tree, m_collapsed);
    const int current = OutlineHelper::currentHeadingIndex(m_config.headings, m_config.caretOffset);
    m_tree = tree;
    const bool empty = m_config.headings.isEmpty();
    // The placeholder is made on the first build without headings and removed on the first one
    // with them, so builds in between leave it alone.
    if (empty && !m_noHeadings) {
        m_noHeadings = outlineEmptyView(kOutlineIconHeadings, m_ink, S::current().outline_no_headings(), QString(), m_outlinePage);
        m_noHeadings->setObjectName(QStringLiteral("outlinePanelNoHeadings"));
        m_outlinePage->layout()->addWidget(m_noHeadings);
        m_noHeadings->show();
    } else if (!empty && m_noHeadings) {
        delete m_noHeadings;
        m_noHeadings = nullptr;
    }
    m_list->setVisible(!empty);
    m_foldAll->setVisible(!empty);
    // One open fold is enough to turn the button into expand all, matching what foldAll does on
    // the next click.
    const bool anyCollapsed = !m_collapsed.isEmpty();
    m_foldAll->setText(MaterialIcons::text(anyCollapsed ? kOutlineIconUnfold : kOutlineIconFold));
    m_foldAll->setToolTip(anyCollapsed ? S::current().outline_expand_all() : S::current().outline_collapse_all());
    m_foldAll->setAccessibleName(m_foldAll->toolTip());
    m_foldAll->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: 4px; padding: 4px; }"
                                            " QToolButton:hover { background: %2; }")
                                 .arg(cssColor(colorWithOpacity(m_ink, 0.6)), cssColor(colorWithOpacity(m_ink, 0.05))));
    // A negative index means no current heading and is passed on as -1; the test also keeps it
    // from being used as a position in the list.
    m_list->setContent(std::move(tree), std::move(rows), current >= 0 ? m_config.headings[current].offset : -1, m_collapsed,
                       {m_ink, m_accent});
}

void OutlinePanel::rebuildBacklinks() {
    // The content is built anew each time; deleting the old widget also takes it out of the page's
    // layout. Both ways out below store its replacement.
    delete m_backlinksContent;
    const QStringList sources = backlinkSources();
    if (sources.isEmpty()) {
        m_backlinksContent = outlineEmptyView(kOutlineIconLinkOff, m_ink, S::current().outline_no_backlinks(),
                                              S::current().outline_no_backlinks_hint(), m_backlinksPage);
        m_backlinksContent->setObjectName(QStringLiteral("outlinePanelNoBacklinks"));
        m_backlinksPage->layout()->addWidget(m_backlinksContent);
        m_backlinksContent->show();
        return;
    }
    auto *scroll = new QScrollArea(m_backlinksPage);
    scroll->setObjectName(QStringLiteral("outlinePanelBacklinks"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *content = new QWidget(scroll);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(12, 12, 12, 24);
    v->setSpacing(2);
    auto *header = new QHBoxLayout;
    header->addWidget(outlineIconLabel(kOutlineIconLink, 14, colorWithOpacity(m_ink, 0.6), content));
    auto *count = new QLabel(S::current().outline_backlink_count(int(sources.size())), content);
    count->setObjectName(QStringLiteral("outlinePanelBacklinkCount"));
    count->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(colorWithOpacity(m_ink, 0.6))));
    header->addWidget(count, 1);
    v->addLayout(header);
    const QList<std::shared_ptr<NoteEntry>> notes = m_config.allNotes ? m_config.allNotes() : QList<std::shared_ptr<NoteEntry>>();
    // Each source is looked up among all notes and the first match wins. Ten sources and 1000
    // notes can mean 10000 calls of noteIdOf, so a resolver set by the host should be quick.
    for (const QString &source : sources) {
        std::shared_ptr<NoteEntry> note;
        for (const auto &n : notes)
            if (noteIdOf(n) == source) {
                note = n;
                break;
            }
        // A source with no matching note is still listed, under its id; a note whose title is
        // blank gets the untitled text instead.
        QString title = note ? note->title() : source;
        if (title.trimmed().isEmpty())
            title = S::current().outline_untitled();
        auto *row = new QToolButton(content);
        row->setObjectName(QStringLiteral("outlinePanelBacklinkRow"));
        row->setProperty("noteId", source);
        row->setAutoRaise(true);
        row->setToolButtonStyle(Qt::ToolButtonTextOnly);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->setText(QStringLiteral("\u2022  ") + title + (note ? QStringLiteral("  \u203A") : QString()));
        // Nothing can be opened for an unknown source, so its row is disabled and has no arrow.
        row->setEnabled(note != nullptr);
        row->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 13px; text-align: left; border: none; padding: 6px 4px; }"
                                          " QToolButton:hover { background: %2; }")
                               .arg(cssColor(colorWithOpacity(m_ink, 0.9)), cssColor(colorWithOpacity(m_ink, 0.05))));
        if (note)
            connect(row, &QToolButton::clicked, this, [this, note] {
                if (const auto open = m_config.onOpenNote)
                    open(note);
            });
        v->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    v->addStretch(1);
    scroll->setWidget(content);
    m_backlinksContent = scroll;
    m_backlinksPage->layout()->addWidget(scroll);
    scroll->show();
}

// Flips one heading's fold. Only the outline depends on it, so the tabs and the other pages are
// left as they are.
void OutlinePanel::toggleCollapsed(int offset) {
    if (m_collapsed.contains(offset))
        m_collapsed.remove(offset);
    else
        m_collapsed.insert(offset);
    rebuildOutline();
}

void OutlinePanel::foldAll() {
    // With no folds at all, every heading that has children is folded; with even one, all are
    // opened. After a single manual fold the first click therefore expands, and the second folds
    // everything.
    if (m_collapsed.isEmpty()) {
        const std::vector<OutlineNode> tree = OutlineHelper::buildTree(m_config.headings);
        for (int offset : OutlineHelper::getAllParentOffsets(tree))
            m_collapsed.insert(offset);
    } else {
        m_collapsed.clear();
    }
    rebuildOutline();
}

} // namespace zd
