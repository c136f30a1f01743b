#include "ui/library/library_list_body.h"

#include "ui/common/inline_field_events.h"
#include "l10n/localization_scope.h"
#include "ui/common/chrome_controls.h"

#include "models/note/note_entry.h"
#include "l10n/app_localizations.h"
#include "theme/theme.h"
#include "ui/library/home_page_library.h"
#include "ui/library/note_tile_content.h"
#include "ui/library/title_list_model.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyleOptionSlider>
#include <QStyleHints>
#include <QTimer>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace zd {

namespace {

const QColor kDefaultHighlight(0xFF, 0xD5, 0x4F);

// A note of the view with what the sort reads of it, read once.
struct KeyedNote {
    qint64 time;
    qsizetype at;
    bool pinned;
};

// Sorts `view` pinned first, then newest first by the time the sort order names (updated
// or created), ties kept in their order: the order of the comparison the other sort orders
// use, from keys read once per note. False, with `view` untouched, for the other orders.
// The scan hands the library over pinned first in pin order, the rest newest first: only
// the pinned notes are then sorted again; a view already in order is left untouched (and
// the list shared). `scannedPinned`, when the view is the list the scan is handing over,
// is how many pinned notes lead it: the rest is then known to be in order by updated time.
// Then, with `head` given, the view stays as it is and `head` gets its sorted pinned notes, to
// be listed over it: the rest is not copied.
bool sortPinnedFirstByTime(NoteList &view, std::optional<qsizetype> scannedPinned, NoteList *head = nullptr) {
    if (noteSortBy != NoteSortBy::updated && noteSortBy != NoteSortBy::created)
        return false;
    const bool byCreation = noteSortBy == NoteSortBy::created;
    // One pass over the notes reads every pin and time; of the scan's list, over its pinned ones.
    const qsizetype looked = scannedPinned && !byCreation ? std::min(*scannedPinned, view.size()) : view.size();
    std::vector<KeyedNote> keyed;
    keyed.reserve(size_t(looked));
    qsizetype pinnedCount = 0;
    bool pinnedAfterUnpinned = false;
    for (qsizetype i = 0; i < looked; ++i) {
        prefetchNotesAhead(view, i);
        const NoteEntry &note = *view.at(i);
        const bool pinned = note.meta().pinned;
        if (pinned) {
            pinnedAfterUnpinned |= pinnedCount != i;
            ++pinnedCount;
        }
        keyed.push_back({byCreation ? HomePageLibrary::creationMs(note) : note.meta().updatedMs.value_or(0), i, pinned});
    }
    // Pinned notes first, each side in the order it came in (what a stable sort keeps), then
    // each side newest first.
    if (pinnedAfterUnpinned)
        std::stable_partition(keyed.begin(), keyed.end(), [](const KeyedNote &k) { return k.pinned; });
    const auto newer = [](const KeyedNote &a, const KeyedNote &b) { return a.time > b.time; };
    const auto sortRange = [&](auto from, auto to) {
        if (!std::is_sorted(from, to, newer))
            std::stable_sort(from, to, newer);
    };
    sortRange(keyed.begin(), keyed.begin() + pinnedCount);
    sortRange(keyed.begin() + pinnedCount, keyed.end());
    qsizetype firstMoved = 0;
    while (firstMoved < looked && keyed[size_t(firstMoved)].at == firstMoved)
        ++firstMoved;
    if (firstMoved == looked)
        return true;
    if (head && looked < view.size()) {
        head->reserve(looked);
        for (qsizetype i = 0; i < looked; ++i)
            head->append(view.at(keyed[size_t(i)].at));
        return true;
    }
    NoteList sorted;
    sorted.reserve(view.size());
    sorted.append(view.constBegin(), view.constBegin() + firstMoved);
    for (qsizetype i = firstMoved; i < looked; ++i) {
#if defined(__GNUC__)
        // The copy counts a reference in each entry's shared block: asked for a few notes on.
        if (i + 8 < looked)
            __builtin_prefetch(view.at(keyed[size_t(i + 8)].at).get());
#endif
        sorted.append(view.at(keyed[size_t(i)].at));
    }
    sorted.append(view.constBegin() + looked, view.constEnd());
    view = std::move(sorted);
    return true;
}

// The titles list's scroll bar, drawn here in flat opaque colours (track with its edge,
// thumb with its outline, arrow buttons) in the shape the style lays it out in. The style's
// own bar fills its whole length with a gradient and translucent lines, and the raster
// engine hands fills that tall out to its thread pool in pieces at every paint: waiting for
// them cost most of the list's first drawing.
class TitlesScrollBar : public QScrollBar {
public:
    explicit TitlesScrollBar(QWidget *parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        QPainter painter(this);
        const QColor button = palette().color(QPalette::Button);
        const bool dark = button.lightness() < 128;
        const QColor track = dark ? button.darker(120) : button.darker(106);
        const QColor outline = dark ? button.darker(160) : button.darker(135);
        const QColor face = dark ? button.lighter(115) : button.lighter(104);
        const QColor pressed = dark ? button.lighter(130) : button.darker(110);
        const auto rectOf = [&](QStyle::SubControl part) {
            return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
        };
        // A box with a one-pixel outline, each side a fill of its own (no stroked lines).
        const auto box = [&](const QRect &r, const QColor &fill) {
            if (r.isEmpty())
                return;
            painter.fillRect(r, fill);
            painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), outline);
            painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), outline);
            painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), outline);
        };
        const QRect groove = rectOf(QStyle::SC_ScrollBarGroove);
        painter.fillRect(groove, track);
        painter.fillRect(QRect(layoutDirection() == Qt::RightToLeft ? groove.right() : groove.left(), groove.top(), 1,
                               groove.height()),
                         outline);
        const auto held = [&](QStyle::SubControl part) {
            return (option.state & QStyle::State_Sunken) && (option.activeSubControls & part);
        };
        if (option.minimum < option.maximum)
            box(rectOf(QStyle::SC_ScrollBarSlider), held(QStyle::SC_ScrollBarSlider) ? pressed : face);
        const std::pair<QStyle::SubControl, QStyle::PrimitiveElement> arrows[] = {
            {QStyle::SC_ScrollBarSubLine, QStyle::PE_IndicatorArrowUp},
            {QStyle::SC_ScrollBarAddLine, QStyle::PE_IndicatorArrowDown}};
        for (const auto &[part, arrow] : arrows) {
            const QRect r = rectOf(part);
            box(r, held(part) ? pressed : face);
            QStyleOption arrowOption;
            arrowOption.initFrom(this);
            arrowOption.rect = r.adjusted(2, 2, -2, -2);
            if (option.minimum >= option.maximum)
                arrowOption.state &= ~QStyle::State_Enabled;
            style()->drawPrimitive(arrow, &arrowOption, &painter, this);
        }
    }
};

} // namespace

// The titles list: plain presses become the tiles' taps, long presses and checkbox clicks;
// the view's own selection is not used. Every row has the first row's height and the
// viewport's width, so the rows are placed by arithmetic: the list view's own layout walks
// every row at each change of the notes, which a large vault feels at its opening.
class LibraryListBody::TitlesView : public QListView {
public:
    void doItemsLayout() override {
        m_rowHeight = -1;
        QAbstractItemView::doItemsLayout();
    }
    void reset() override {
        m_rowHeight = -1;
        m_hovered = QPersistentModelIndex();
        QListView::reset();
    }
    QRect visualRect(const QModelIndex &index) const override {
        if (!index.isValid() || index.model() != model() || index.parent().isValid())
            return {};
        const int h = rowHeight();
        return {0, index.row() * h - verticalOffset(), viewport()->width(), h};
    }
    QModelIndex indexAt(const QPoint &point) const override {
        const int h = rowHeight();
        if (!model() || h <= 0 || point.x() < 0 || point.x() >= viewport()->width())
            return {};
        const int y = point.y() + verticalOffset();
        if (y < 0)
            return {};
        const int row = y / h;
        return row < model()->rowCount() ? model()->index(row, 0) : QModelIndex();
    }
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override {
        const QRect rect = visualRect(index);
        if (!rect.isValid())
            return;
        const int height = viewport()->height();
        QScrollBar *bar = verticalScrollBar();
        const int top = bar->value() + rect.top();
        switch (hint) {
        case PositionAtTop:
            bar->setValue(top);
            break;
        case PositionAtBottom:
            bar->setValue(top + rect.height() - height);
            break;
        case PositionAtCenter:
            bar->setValue(top + (rect.height() - height) / 2);
            break;
        case EnsureVisible:
            if (rect.top() < 0)
                bar->setValue(top);
            else if (rect.bottom() >= height)
                bar->setValue(top + rect.height() - height);
            break;
        }
    }

protected:
    int verticalOffset() const override { return verticalScrollBar()->value(); }
    int horizontalOffset() const override { return 0; }
    void updateGeometries() override {
        const int rows = model() ? model()->rowCount() : 0;
        const int h = rowHeight();
        QScrollBar *bar = verticalScrollBar();
        bar->setSingleStep(std::max(1, h));
        bar->setPageStep(viewport()->height());
        bar->setRange(0, std::max(0, rows * std::max(0, h) - viewport()->height()));
        QAbstractItemView::updateGeometries();
    }
    void scrollContentsBy(int dx, int dy) override { viewport()->scroll(dx, dy); }
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers) override {
        const int rows = model() ? model()->rowCount() : 0;
        if (rows == 0)
            return {};
        const int h = std::max(1, rowHeight());
        const int page = std::max(1, viewport()->height() / h);
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        int next = row;
        switch (action) {
        case MoveUp:
        case MovePrevious:
            next = row - 1;
            break;
        case MoveDown:
        case MoveNext:
            next = row + 1;
            break;
        case MovePageUp:
            next = row - page;
            break;
        case MovePageDown:
            next = row + page;
            break;
        case MoveHome:
            next = 0;
            break;
        case MoveEnd:
            next = rows - 1;
            break;
        default:
            break;
        }
        return model()->index(std::clamp(next, 0, rows - 1), 0);
    }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }
    // The row under the pointer, followed through the viewport's moves and leave.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == viewport()) {
            switch (event->type()) {
            case QEvent::HoverEnter:
            case QEvent::HoverMove:
                setHovered(indexAt(static_cast<QHoverEvent *>(event)->position().toPoint()));
                break;
            case QEvent::HoverLeave:
            case QEvent::Leave:
                setHovered({});
                break;
            default:
                break;
            }
        }
        return QListView::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *event) override {
        const int h = rowHeight();
        if (!model() || h <= 0)
            return;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QStyle::State state = option.state;
        QPainter painter(viewport());
        const QRect area = event->rect();
        const int rows = model()->rowCount();
        const int first = std::max(0, (area.top() + verticalOffset()) / h);
        const int last = std::min(rows - 1, (area.bottom() + verticalOffset()) / h);
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, 0);
            option.rect = visualRect(index);
            option.state = state;
            option.state.setFlag(QStyle::State_MouseOver, QPersistentModelIndex(index) == m_hovered);
            if (state & QStyle::State_Enabled) {
                const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
                option.state.setFlag(QStyle::State_Enabled, enabled);
                option.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
            }
            itemDelegate()->paint(&painter, option, index);
        }
    }

private:
    // The first row's height (its size hint), worked out once per layout (0 without rows).
    int rowHeight() const {
        if (m_rowHeight > 0)
            return m_rowHeight;
        if (!model() || model()->rowCount() == 0 || !itemDelegate())
            return 0;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        m_rowHeight = std::max(0, itemDelegate()->sizeHint(option, model()->index(0, 0)).height());
        return m_rowHeight;
    }
    void setHovered(const QModelIndex &index) {
        if (QPersistentModelIndex(index) == m_hovered)
            return;
        viewport()->update(visualRect(m_hovered));
        m_hovered = index;
        viewport()->update(visualRect(index));
    }

    mutable int m_rowHeight = -1;
    QPersistentModelIndex m_hovered;

public:
    explicit TitlesView(LibraryListBody *body) : QListView(body), m_body(body) {
        setSelectionMode(QAbstractItemView::NoSelection);
        setUniformItemSizes(true);
        setMouseTracking(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBar(new TitlesScrollBar(this));
        viewport()->installEventFilter(this);
        setFocusPolicy(Qt::NoFocus);
        m_longPress.setSingleShot(true);
        m_longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        QObject::connect(&m_longPress, &QTimer::timeout, this, [this] {
            if (m_pressRow < 0)
                return;
            m_longPressFired = true;
            m_body->longPress(m_pressRow);
        });
    }

    void setInsets(int top, int bottom) { setViewportMargins(0, top, 0, bottom); }

protected:
    void mousePressEvent(QMouseEvent *e) override {
        const QModelIndex i = indexAt(e->position().toPoint());
        m_pressRow = i.isValid() ? i.row() : -1;
        m_pressPos = e->position().toPoint();
        m_longPressFired = false;
        if (e->button() == Qt::RightButton && m_pressRow >= 0) {
            const int row = m_pressRow;
            m_pressRow = -1;
            m_body->openNoteMenu(row, e->globalPosition().toPoint());
            return;
        }
        if (e->button() == Qt::LeftButton && m_pressRow >= 0) {
            m_longPress.start();
            m_enteredRow = m_pressRow;
            m_body->dragPress(m_pressRow);
        }
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        if (m_longPress.isActive() &&
            (e->position().toPoint() - m_pressPos).manhattanLength() > QGuiApplication::styleHints()->startDragDistance())
            m_longPress.stop();
        const QModelIndex under = indexAt(e->position().toPoint());
        setHovered(under);
        // With the button held the rows entered paint the drag selection.
        if ((e->buttons() & Qt::LeftButton) && under.isValid() && under.row() != m_enteredRow) {
            m_enteredRow = under.row();
            m_body->dragEnter(under.row());
        }
        QListView::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        m_longPress.stop();
        const int pressed = m_pressRow;
        m_pressRow = -1;
        m_enteredRow = -1;
        e->accept();
        const bool dragged = e->button() == Qt::LeftButton && m_body->dragRelease();
        if (e->button() != Qt::LeftButton || m_longPressFired || pressed < 0 || dragged)
            return;
        const QModelIndex i = indexAt(e->position().toPoint());
        if (!i.isValid() || i.row() != pressed)
            return;
        if (m_body->m_library.isMultiSelectMode() &&
            TitleTileDelegate::checkboxRect(visualRect(i)).contains(e->position().toPoint())) {
            m_body->toggleFromCheckbox(pressed);
            return;
        }
        if (const std::shared_ptr<NoteEntry> marked = conflictMarkAt(e->position().toPoint())) {
            m_body->m_hooks.showConflict(marked);
            return;
        }
        m_body->tap(pressed, e->modifiers());
    }
    bool viewportEvent(QEvent *e) override {
        if (e->type() == QEvent::ToolTip) {
            const QPoint at = static_cast<QHelpEvent *>(e)->pos();
            if (conflictMarkAt(at)) {
                QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), S::current().conflicts_tile_marker(), viewport());
                return true;
            }
        }
        return QListView::viewportEvent(e);
    }
    // The note whose conflict marker lies under `at`; null elsewhere.
    std::shared_ptr<NoteEntry> conflictMarkAt(const QPoint &at) const {
        const LibraryListBodyHooks &hooks = m_body->m_hooks;
        if (!hooks.hasConflict || !hooks.showConflict || m_body->m_library.isMultiSelectMode())
            return nullptr;
        const QModelIndex i = indexAt(at);
        if (!i.isValid() || !TitleTileDelegate::leadingGlyphRect(visualRect(i)).contains(at))
            return nullptr;
        const auto *titles = qobject_cast<const TitleListModel *>(model());
        std::shared_ptr<NoteEntry> note = titles ? titles->noteAt(i.row()) : nullptr;
        return note && hooks.hasConflict(*note) ? note : nullptr;
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override {
        // No list gives a double-tap action: the second click is a tap of its own.
        mousePressEvent(e);
    }

private:
    LibraryListBody *m_body;
    QTimer m_longPress;
    int m_pressRow = -1;
    int m_enteredRow = -1;
    QPoint m_pressPos;
    bool m_longPressFired = false;
};

LibraryListBody::LibraryListBody(HomePageLibrary &library, LibraryListBodyHooks hooks, QWidget *parent)
    : QWidget(parent), m_library(library), m_hooks(std::move(hooks)), m_stack(new QStackedLayout(this)),
      m_dragSelect(library), m_opener(
                                 [this](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
                                     if (m_hooks.openNoteTask) {
                                         QCoro::Task<void> opening = m_hooks.openNoteTask(std::move(note));
                                         co_await std::move(opening);
                                     } else if (m_hooks.openNote) {
                                         m_hooks.openNote(std::move(note));
                                     }
                                 },
                                 [this] {
                                     if (m_hooks.rebuildPage)
                                         m_hooks.rebuildPage();
                                     else
                                         rebuild();
                                 }) {
    setObjectName(QStringLiteral("libraryListBody"));
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const QColor seed = QColor::fromRgba(kThemeSeedPalette[0].color);
    m_context.scheme = dark ? Theme::getDarkTheme(seed).colorScheme : Theme::getLightTheme(seed).colorScheme;
    m_context.highlightColor = kDefaultHighlight;
    m_context.isSelected = [this](const QString &path) { return m_library.isPathSelected(path); };
    m_context.hasConflict = m_hooks.hasConflict;

    m_blank = new QWidget(this);
    m_view = new TitlesView(this);
    m_view->setObjectName(QStringLiteral("titlesList"));
    m_model = new TitleListModel(this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new TitleTileDelegate([this]() -> const TileContext & { return m_context; }, m_view));
    setInsets(0, 0);

    m_empty = new SearchNoResults(
        [this] {
            if (m_hooks.clearSearch)
                m_hooks.clearSearch();
            else
                m_library.setSearchText(QString());
        },
        0, this);
    m_emptyLabel = m_empty->message();
    m_clearButton = m_empty->clearButton();

    m_stack->addWidget(m_blank);
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_empty);
    m_stack->setCurrentWidget(m_blank);
}

LibraryListBody::~LibraryListBody() = default;

void LibraryListBody::setColorScheme(const ColorScheme &scheme) {
    m_context.scheme = scheme;
    m_view->viewport()->update();
}

void LibraryListBody::setHighlightColor(const QColor &color) {
    m_context.highlightColor = color;
    m_view->viewport()->update();
}

void LibraryListBody::setStyleHints(const QHash<QString, QString> &hints) {
    m_context.styleHints = hints;
    m_view->viewport()->update();
}

void LibraryListBody::setSettings(const AppSettings &settings) {
    m_context.settings = settings;
    m_view->viewport()->update();
}

void LibraryListBody::setInsets(int top, int bottom) {
    m_view->setInsets(top + 4, bottom + 4);
}

QListView *LibraryListBody::titlesView() const {
    return m_view;
}

const NoteList &LibraryListBody::titles() const {
    return m_model->notes();
}

QRect LibraryListBody::rowRect(int row) const {
    const int modelRow = m_model->rowOfNote(row);
    if (modelRow < 0)
        return {};
    return m_view->visualRect(m_model->index(modelRow));
}

// While search by meaning is on, a keyword search lists its keyword hits and the notes found
// only by meaning in two counted sections (the order within each stays).
QList<TitleListModel::Header> LibraryListBody::semanticSections(NoteList &view) const {
    const LibraryServices &services = m_library.libraryServices();
    if (!services.embeddingsAvailable || !services.embeddingsAvailable() || m_library.keyword().isEmpty() ||
        (m_library.keywordHitIds().isEmpty() && m_library.semanticResults().isEmpty()))
        return {};
    NoteList keywordHits;
    NoteList semanticHits;
    for (const auto &n : view)
        (m_library.keywordHitIds().contains(n->id()) ? keywordHits : semanticHits).append(n);
    QList<TitleListModel::Header> headers;
    if (!keywordHits.isEmpty())
        headers.append({0, NoteTiles::tileTexts()->ui_library_keyword_search() +
                               QStringLiteral(" (%1)").arg(keywordHits.size())});
    if (!semanticHits.isEmpty())
        headers.append({int(keywordHits.size()),
                        NoteTiles::tileTexts()->ui_library_semantic_search_ai() +
                            QStringLiteral(" (%1)").arg(semanticHits.size())});
    view = keywordHits + semanticHits;
    return headers;
}

void LibraryListBody::refreshContext() {
    const auto current = m_hooks.currentNote ? m_hooks.currentNote() : nullptr;
    m_context.currentPath = current ? std::optional<QString>(current->file()) : std::nullopt;
    m_context.searchText = m_library.searchText();
    m_context.snippetOf = {};
    if (const QString keyword = m_library.keyword(); !keyword.isEmpty()) {
        // A hit in the body shows where: the derived index's snippet of the hit, or for a note
        // whose body is in memory the text around the keyword there.
        m_context.snippetOf = [this, keyword](const NoteEntry &note) -> std::optional<QString> {
            if (note.meta().hasNp)
                return std::nullopt;
            const auto &hits = m_library.derivedSearchHits();
            if (const auto hit = hits.constFind(note.id()); hit != hits.cend() && hit->snippet && !hit->snippet->isEmpty())
                return hit->snippet;
            if (note.masked())
                return std::nullopt;
            std::optional<QString> own = NoteTiles::firstSnippet(note.body(), keyword);
            if (own)
                *own = own->simplified();
            return own && !own->isEmpty() ? own : std::nullopt;
        };
    }
    m_context.multiSelect = m_library.isMultiSelectMode();
    m_context.rangeFlashPaths = m_library.rangeFlashPaths();
    m_context.rangeFlashActive = m_library.rangeFlashActive();
    // Kept as an instant in UTC: the rows read it as milliseconds, which a local time would
    // work out by looking the time zone up for every row.
    m_context.now = (m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime()).toUTC();
}

void LibraryListBody::rebuild() {
    refreshContext();
    if (m_hooks.vaultOpen && !m_hooks.vaultOpen()) {
        m_model->setNotes({});
        m_shown = Shown::None;
        // Out of sight the empty titles list stays in place, as an open vault shows it: the
        // vault's opening then only fills it. Shown without a vault, the body is blank.
        m_stack->setCurrentWidget(isVisible() ? m_blank : static_cast<QWidget *>(m_view));
        return;
    }
    const QString keyword = m_library.keyword();
    // The view list: the displayed list through every view filter, pinned-only included.
    NoteList view = m_library.applyViewFilters(m_library.filtered(), true);
    if (!keyword.isEmpty() && view.isEmpty() && (!m_hooks.searchEmptyStateShown || m_hooks.searchEmptyStateShown())) {
        m_model->setNotes({});
        m_empty->setQuery(m_library.searchText().trimmed(), *NoteTiles::tileTexts());
        m_shown = Shown::SearchEmpty;
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const std::optional<HomePageLibrary::ScannedOrder> scanned = m_library.scannedOrderOf(view);
    NoteList head;
    if (!keyword.isEmpty()
        || !sortPinnedFirstByTime(view, scanned ? std::optional<qsizetype>(scanned->pinned) : std::nullopt, &head)) {
        const HomePageLibrary::NoteComparison bySort = m_library.sortComparison(view);
        m_library.sortByScoreThen(view, keyword, [bySort](const NoteEntry &a, const NoteEntry &b) {
            if (a.meta().pinned != b.meta().pinned)
                return a.meta().pinned ? -1 : 1;
            return bySort(a, b);
        });
    }
    m_shown = Shown::Titles;
    m_stack->setCurrentWidget(m_view);
    // Most rebuilds (a note switch, a setting) leave the rows as they are: the model and the
    // layout stay, only the tiles are drawn again.
    QList<TitleListModel::Header> headers = semanticSections(view);
    if (!m_model->lists(view, head) || headers != m_model->headers()) {
        // The scroll position stays where it was across rebuilds.
        const int scroll = m_view->verticalScrollBar()->value();
        m_model->setNotes(std::move(view), std::move(headers), std::move(head));
        // Lay the rows out now so that the scroll range is known before the position returns.
        m_view->doItemsLayout();
        m_view->verticalScrollBar()->setValue(scroll);
    } else if (keyword.isEmpty() != m_laidOutKeyword.isEmpty()) {
        // The rows are taller while searching: they have a line for the hit's snippet.
        const int scroll = m_view->verticalScrollBar()->value();
        m_view->doItemsLayout();
        m_view->verticalScrollBar()->setValue(scroll);
    }
    m_laidOutKeyword = keyword;
    m_view->viewport()->update();
    placeRenameField();
}

void LibraryListBody::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_hooks.vaultOpen && !m_hooks.vaultOpen())
        m_stack->setCurrentWidget(m_blank);
}

void LibraryListBody::showRenameField(const QString &path, const QString &text, std::function<void(QString)> submit,
                                      std::function<void()> cancel) {
    if (!m_rename) {
        m_rename = new QLineEdit(m_view->viewport());
        m_rename->setObjectName(QStringLiteral("inlineRenameField"));
        m_rename->setFrame(false);
        m_rename->installEventFilter(this);
        connect(m_rename, &QLineEdit::returnPressed, this, [this] {
            if (!m_renameSubmit)
                return;
            std::function<void(QString)> submit = std::exchange(m_renameSubmit, {});
            m_renameCancel = {};
            submit(m_rename->text());
        });
        connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRenameField(); });
    }
    // Moving the field to another note cancels nothing: the first note keeps its title.
    m_renamePath = path;
    m_renameSubmit = std::move(submit);
    m_renameCancel = std::move(cancel);
    QPalette palette = m_rename->palette();
    QColor fill = palette.color(QPalette::Base);
    fill.setAlphaF(0.6f);
    palette.setColor(QPalette::Base, fill);
    m_rename->setPalette(palette);
    m_rename->setText(text);
    placeRenameField();
    m_rename->show();
    m_rename->raise();
    QTimer::singleShot(0, m_rename, [field = QPointer<QLineEdit>(m_rename)] {
        if (!field)
            return;
        field->setFocus(Qt::OtherFocusReason);
        field->setSelection(0, int(field->text().size()));
    });
}

void LibraryListBody::closeRenameField() {
    m_renamePath.clear();
    m_renameSubmit = {};
    m_renameCancel = {};
    if (m_rename)
        m_rename->hide();
}

void LibraryListBody::placeRenameField() {
    if (!m_rename || m_renamePath.isEmpty())
        return;
    int row = -1;
    for (int i = 0; i < int(m_model->noteCount()); ++i)
        if (m_model->noteAtIndex(i)->file() == m_renamePath) {
            row = i;
            break;
        }
    const QRect rect = row >= 0 && m_shown == Shown::Titles ? TitleTileDelegate::tileRect(rowRect(row)) : QRect();
    if (rect.isEmpty()) {
        m_rename->hide();
        return;
    }
    const int height = m_rename->sizeHint().height();
    m_rename->setGeometry(rect.left() + 8, rect.top() + 4, std::max(40, rect.width() - 16), height);
    m_rename->show();
}

bool LibraryListBody::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_rename && m_rename) {
        const auto cancel = [this] {
            if (!m_renameCancel)
                return;
            std::function<void()> c = std::exchange(m_renameCancel, {});
            m_renameSubmit = {};
            c();
        };
        switch (inlineFieldEvent(event)) {
        case InlineFieldEvent::taken:
            event->accept();
            return true;
        case InlineFieldEvent::cancel:
            if (event->type() == QEvent::KeyPress) {
                cancel();
                return true;
            }
            if (m_rename->isVisible())
                cancel();
            break;
        case InlineFieldEvent::none:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryListBody::prepareRows() {
    const QDateTime now = m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
    const QDate today = now.date();
    QList<qint64> times{now.toMSecsSinceEpoch(), now.addYears(-1).toMSecsSinceEpoch()};
    if (const QDateTime yearStart(QDate(today.year(), 1, 1), QTime(12, 0)); yearStart.date() != today)
        times.insert(1, yearStart.toMSecsSinceEpoch());
    NoteList samples;
    for (qsizetype i = 0; i < times.size(); ++i) {
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("Note 0123456789 with a title"));
        meta->pinned = i == 0;
        meta->updatedMs = times[i];
        samples << std::make_shared<NoteEntry>(QStringLiteral("sample-%1").arg(i), std::move(meta), QString());
    }
    TitleListModel model;
    model.setNotes(std::move(samples));
    QStyleOptionViewItem option;
    option.initFrom(m_view->viewport());
    option.font = m_view->font();
    option.state &= ~QStyle::State_MouseOver;
    const QModelIndex first = model.index(0);
    option.rect = QRect(QPoint(0, 0), QSize(std::max(m_view->viewport()->width(), 320),
                                            m_view->itemDelegate()->sizeHint(option, first).height()));
    const qreal dpr = m_view->devicePixelRatioF();
    QImage image(option.rect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int row = 0; row < model.rowCount(); ++row)
        m_view->itemDelegate()->paint(&painter, option, model.index(row));
}

void LibraryListBody::tap(int row, Qt::KeyboardModifiers modifiers) {
    const std::shared_ptr<NoteEntry> note = m_model->noteAt(row);
    if (!note)
        return;
    const QString path = note->file();
    const auto anchor = m_library.selectionAnchorPath();
    if ((modifiers & Qt::ShiftModifier) && anchor && m_library.isMultiSelectMode()) {
        m_library.selectNoteRange(*anchor, path);
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        if (m_library.isNoteSelected(*note))
            m_library.removeNoteFromSelection(*note);
        else
            m_library.addNoteToSelection(*note);
        m_library.setSelectionAnchorPath(path);
        return;
    }
    if (m_library.isMultiSelectMode()) {
        m_library.toggleNoteSelection(*note);
        m_library.setSelectionAnchorPath(path);
        return;
    }
    const QWidget *top = window();
    const bool phone = m_hooks.phoneLayout && m_hooks.phoneLayout();
    if (phone || (top && top->width() < kNarrowOpenWidth))
        m_library.setSidebarCollapsed(true);
    m_opener.request(note);
}

void LibraryListBody::dragPress(int row) {
    m_dragSelect.press(m_model->noteAt(row));
}

void LibraryListBody::dragEnter(int row) {
    if (const std::shared_ptr<NoteEntry> note = m_model->noteAt(row))
        m_dragSelect.enter(*note);
}

bool LibraryListBody::dragRelease() {
    return m_dragSelect.release();
}

void LibraryListBody::toggleFromCheckbox(int row) {
    if (const std::shared_ptr<NoteEntry> note = m_model->noteAt(row))
        m_library.toggleNoteSelection(*note);
}

void LibraryListBody::openNoteMenu(int row, QPoint globalPos) {
    const std::shared_ptr<NoteEntry> note = m_model->noteAt(row);
    if (note && m_hooks.noteMenu)
        m_hooks.noteMenu(note, globalPos);
}

void LibraryListBody::longPress(int row) {
    const std::shared_ptr<NoteEntry> note = m_model->noteAt(row);
    if (!note)
        return;
    const QWidget *top = window();
    // Wide windows outside multi-selection start it with the note; narrow windows and an
    // active multi-selection get the note menu at the pointer.
    if (top && top->width() >= kLongPressMinWidth && !m_library.isMultiSelectMode()) {
        m_library.enterMultiSelectMode(*note);
        m_library.setSelectionAnchorPath(note->file());
        return;
    }
    openNoteMenu(row, QCursor::pos());
}

} // namespace zd
