/*
 * Hosts the tag center: a search row, a sidebar and one exchangeable view of the tags. The page
 * owns the state the views share (query, selected tag, ticked tags, note counts) and pushes it
 * down with callbacks in pushInputs; the views report back through those callbacks, and the page
 * stores the change and rebuilds. Numbers have to be loaded before a rebuild, since the sidebar
 * and the inputs only read the stored ones. showAsDialog wraps the page in a shell and returns the
 * id of a tag to filter notes by, or nothing.
 */
#include "ui/tags/tag_center_page.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_service.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/tags/tag_card_view.h"
#include "ui/tags/tag_cloud_view.h"
#include "ui/tags/tag_list_view.h"
#include "ui/tags/tag_tree_view.h"
#include "views/tag_dialogs/tag_chip_label.h"
#include "views/tag_dialogs/tag_context_menus.h"
#include "views/tag_dialogs/tag_edit_dialogs.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// `label` is a member function pointer, not a text, so the wording is looked up in the current
// language whenever it is shown. `key` stays the same in every language and names the sidebar
// button.
struct ModeInfo {
    TagViewMode mode;
    char32_t icon;
    QString (AppLocalizations::*label)() const;
    const char *key;
};

// Feeds both the sidebar's buttons and the narrow window's menu, in this order.
const ModeInfo kModes[] = {
    {TagViewMode::tree, 0xF1BB, &AppLocalizations::tags_mode_tree, "tree"},
    {TagViewMode::card, 0xE8F0, &AppLocalizations::tags_mode_cards, "card"},
    {TagViewMode::cloud, 0xE2BD, &AppLocalizations::tags_mode_cloud, "cloud"},
    {TagViewMode::list, 0xE896, &AppLocalizations::tags_mode_list, "list"},
};

QLabel *sectionTitle(const QString &text, QWidget *parent, const ColorScheme &s) {
    auto *l = new QLabel(text.toUpper(), parent);
    QFont f = l->font();
    f.setPixelSize(11);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:%1;margin-top:12px").arg(cssColor(s.onSurfaceVariant)));
    return l;
}

// The frame of the dialog: a drag strip over the page; a double click on the strip puts the
// dialog back in the middle.
class DraggableDialogShell : public QWidget {
public:
    // The layout makes the shell the page's parent, so the page is destroyed with it. The size is
    // fixed, and sizeHint gives the same value to whatever lays the dialog out.
    DraggableDialogShell(QWidget *page, QSize size, QWidget *parent) : QWidget(parent), m_size(size) {
        setFixedSize(size);
        setObjectName(QStringLiteral("tagCenterShell"));
        setAttribute(Qt::WA_StyledBackground);
        const ColorScheme s = tagUiScheme(parent);
        setStyleSheet(QStringLiteral("#tagCenterShell{background:%1;border-radius:16px}").arg(cssColor(s.surface)));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *strip = new QWidget(this);
        strip->setObjectName(QStringLiteral("tagCenterDragStrip"));
        strip->setFixedHeight(22);
        strip->setCursor(Qt::OpenHandCursor);
        strip->installEventFilter(this);
        column->addWidget(strip);
        column->addWidget(page, 1);
    }

    QSize sizeHint() const override { return m_size; }

protected:
    // Only the strip is watched, so a double click on the page below does not recentre the dialog.
    // The event is not consumed and still reaches the strip.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonDblClick)
            MovableDialogFrame::recenter(this);
        return QWidget::eventFilter(watched, event);
    }

private:
    QSize m_size;
};

} // namespace

// The order at the end matters: the layouts exist first, then the numbers are loaded, and only
// then does setViewMode create the first view and fill the sidebar. `notes` may be empty, in which
// case there are no note counts.
TagCenterPage::TagCenterPage(TagService &tags, std::function<void()> onClose, TagCenterNotes notes, QWidget *parent)
    : QWidget(parent), m_tags(tags), m_onClose(std::move(onClose)), m_notes(std::move(notes)) {
    setObjectName(QStringLiteral("tagCenterPage"));
    setFocusPolicy(Qt::StrongFocus);
    const ColorScheme s = tagUiScheme(parent);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("tagCenterSidebar"));
    m_sidebar->setFixedWidth(200);
    m_sidebar->setAttribute(Qt::WA_StyledBackground);
    m_sidebar->setStyleSheet(QStringLiteral("#tagCenterSidebar{border-right:1px solid %1}").arg(cssColor(tagUiWithAlpha(s.outline, 0.3))));
    m_sidebarLayout = new QVBoxLayout(m_sidebar);
    m_sidebarLayout->setContentsMargins(12, 12, 12, 12);
    row->addWidget(m_sidebar);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new QWidget(content);
    top->setFixedHeight(56);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(12, 9, 12, 9);
    auto *searchBox = new QWidget(top);
    searchBox->setObjectName(QStringLiteral("tagCenterSearchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground);
    searchBox->setFixedHeight(38);
    searchBox->setStyleSheet(QStringLiteral("#tagCenterSearchBox{background:%1;border-radius:10px}")
                                 .arg(cssColor(s.surfaceContainerHigh.value_or(tagUiWithAlpha(s.onSurface, 0.06)))));
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 0, 4, 0);
    auto *glass = new QLabel(MaterialIcons::text(0xE8B6), searchBox);
    glass->setFont(MaterialIcons::font(18));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("tagCenterSearch"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("background:transparent"));
    searchRow->addWidget(m_search, 1);
    m_clear = new QToolButton(searchBox);
    m_clear->setObjectName(QStringLiteral("tagCenterSearchClear"));
    m_clear->setText(MaterialIcons::text(0xE5CD));
    m_clear->setFont(MaterialIcons::font(16));
    m_clear->setAutoRaise(true);
    m_clear->hide();
    searchRow->addWidget(m_clear);
    topRow->addWidget(searchBox, 1);
    // Typing updates the view but leaves the sidebar alone, as nothing there depends on the query.
    // The clear button and Escape go through this handler as well, because they only empty the
    // field.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        m_clear->setVisible(!text.isEmpty());
        pushInputs();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });

    const QString viewLabel = S::current().tags_view();
    m_viewMenu = new QToolButton(top);
    m_viewMenu->setObjectName(QStringLiteral("tag_center_mobile_menu"));
    m_viewMenu->setToolTip(viewLabel);
    m_viewMenu->setText(MaterialIcons::text(0xE8F4));
    m_viewMenu->setFont(MaterialIcons::font(20));
    m_viewMenu->setMinimumSize(44, 44);
    m_viewMenu->setAutoRaise(true);
    connect(m_viewMenu, &QToolButton::clicked, this, [this] {
        const ColorScheme sc = tagUiScheme(this);
        std::vector<FrostedMenuEntry> entries;
        for (const ModeInfo &m : kModes) {
            FrostedMenuEntry e = FrostedMenuEntry::item((S::current().*m.label)(), int(m.mode));
            e.icon = m.icon;
            e.selected = m.mode == m_mode;
            entries.push_back(e);
        }
        // The answer comes after this handler has returned, and the page may be closed by then. An
        // empty answer leaves the mode as it is.
        QPointer<TagCenterPage> self(this);
        openFrostedMenu(m_viewMenu, std::move(entries), sc.onSurface, sc.surface, {}, [self](std::optional<QVariant> v) {
            if (self && v)
                self->setViewMode(static_cast<TagViewMode>(v->toInt()));
        });
    });
    topRow->addWidget(m_viewMenu);
    auto *close = new QToolButton(top);
    close->setObjectName(QStringLiteral("tagCenterClose"));
    close->setToolTip(S::current().tags_close());
    close->setText(MaterialIcons::text(0xE5CD));
    close->setFont(MaterialIcons::font(20));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    topRow->addWidget(close);
    column->addWidget(top);
    m_viewSlot = new QVBoxLayout;
    column->addLayout(m_viewSlot, 1);
    row->addWidget(content, 1);

    loadStatistics();
    loadNoteCounts();
    // A hidden page skips the reload. A visible one loads both sets of numbers before rebuild(),
    // which shows them.
    connect(&m_tags, &TagService::updated, this, [this](const TagUpdateEvent &) {
        if (!isVisible())
            return;
        loadStatistics();
        loadNoteCounts();
        rebuild();
    });
    setViewMode(TagViewMode::tree);
}

TagCenterPage::~TagCenterPage() = default;

// Measures the window the page sits in, not the page itself, which is smaller by the dialog's
// margins.
bool TagCenterPage::isNarrow() const {
    const QWidget *w = window();
    return w && w->width() < 600;
}

// Without a source of notes the orphans are worked out from the graph and an empty set of counts.
void TagCenterPage::loadStatistics() {
    const TagGraph &graph = m_tags.graph();
    const OrderedMap<int> counts = m_notes ? TagService::getTagNoteCounts(m_notes()) : OrderedMap<int>();
    m_total = int(graph.nodes().size());
    m_orphans = countOrphanTags(graph, counts);
}

void TagCenterPage::loadNoteCounts() {
    if (!m_notes)
        return;
    // Cleared first, so a tag that has lost its last note does not keep its old count. The card
    // view reads a missing id as 0.
    m_noteCounts.clear();
    const OrderedMap<int> c = TagService::getTagNoteCounts(m_notes());
    for (auto it = c.begin(); it != c.end(); ++it)
        m_noteCounts.insert(it->first, it->second);
}

void TagCenterPage::refreshAll() {
    loadStatistics();
    loadNoteCounts();
    rebuild();
}

// Replaces the view even when the mode stays the same. Query, selection and ticks survive the
// switch because the page holds them, and the rebuild at the end hands them to the new view.
void TagCenterPage::setViewMode(TagViewMode mode) {
    m_mode = mode;
    if (m_view) {
        // deleteLater frees the old view only once the event loop runs again, so it is taken out
        // of the layout and hidden first; otherwise both views would show for a moment.
        m_viewSlot->removeWidget(m_view);
        m_view->hide();
        m_view->deleteLater();
    }
    switch (mode) {
    case TagViewMode::cloud:
        m_view = new TagCloudView(m_tags, this);
        break;
    case TagViewMode::list:
        m_view = new TagListView(m_tags, this);
        break;
    case TagViewMode::card:
        m_view = new TagCardView(m_tags, this);
        break;
    case TagViewMode::tree:
        m_view = new TagTreeView(m_tags, this);
        break;
    }
    m_view->setObjectName(QStringLiteral("tagCenterView"));
    m_viewSlot->addWidget(m_view);
    rebuild();
}

void TagCenterPage::onTagSelected(const QString &tagId) {
    m_selected = tagId;
    rebuild();
    // The row that was clicked is rebuilt; the page keeps the keyboard for Delete and F2.
    if (!m_search->hasFocus())
        setFocus();
}

// Removing the id before adding it keeps the list free of duplicates and makes a repeated tick
// harmless. The list is in the order of ticking.
void TagCenterPage::onToggleSelection(const QString &tagId, bool selected) {
    m_multiSelection.removeAll(tagId);
    if (selected)
        m_multiSelection.append(tagId);
    rebuild();
}

// Hands the whole state to the current view and rebuilds it. Does nothing before the first view
// exists.
void TagCenterPage::pushInputs() {
    if (!m_view)
        return;
    // The callbacks are kept by the view and can also be called from work that finishes late, so
    // each one checks that the page is still there.
    QPointer<TagCenterPage> self(this);
    TagCenterViewInputs in;
    in.searchQuery = m_query;
    in.selectedTagId = m_selected;
    in.noteCounts = m_noteCounts;
    in.onTagSelected = [self](QString id) {
        if (self)
            self->onTagSelected(id);
    };
    // Reloads the page's numbers and redraws the sidebar; the view is not rebuilt from here.
    in.onRefresh = [self] {
        if (self) {
            self->loadStatistics();
            self->loadNoteCounts();
            self->rebuildSidebar();
        }
    };
    // Left empty when the host cannot filter, so a view can tell whether the action is on offer.
    if (m_filterAvailable)
        in.onFilterNotes = [self](QString id) {
            if (self)
                emit self->filterRequested(id);
        };
    in.onCreateTag = [self](std::optional<QString> name) {
        if (self)
            self->showCreateTagDialog(name);
    };
    // Inputs first, then the ticks, then the rebuild: the cards read both while they are being
    // made. Only the card view knows about ticks, hence the cast, which gives null for the other
    // views.
    m_view->setInputs(std::move(in));
    if (auto *cards = qobject_cast<TagCardView *>(m_view.data()))
        cards->setMultiSelection(m_multiSelection, [self](QString id, bool on) {
            if (self)
                self->onToggleSelection(id, on);
        });
    m_view->rebuild();
}

// Redraws from the stored numbers without loading them again; refreshAll is the one to call after
// tag data has changed.
void TagCenterPage::rebuild() {
    rebuildSidebar();
    pushInputs();
}

void TagCenterPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Rebuilds only when the window crosses the 600-pixel limit, not at each step of a resize. It
    // also corrects the first layout: showAsDialog creates the page without a parent, so at that
    // point the page is measured as its own window.
    if (isNarrow() != m_lastNarrow)
        rebuild();
}

// Empties the sidebar and fills it again. Under 600 pixels it stays empty and hidden, and the menu
// button in the search row takes over the choice of view.
void TagCenterPage::rebuildSidebar() {
    const bool narrow = isNarrow();
    m_lastNarrow = narrow;
    m_sidebar->setVisible(!narrow);
    m_viewMenu->setVisible(narrow);
    const QString hint = S::current().tags_search_tags();
    m_search->setPlaceholderText(narrow ? hint : hint + QStringLiteral("  (Ctrl+F)"));
    // A click on a mode button leads here through setViewMode while that button is still sending
    // its signal, so it must not be deleted on the spot. Hiding it keeps it off the screen until
    // then. Deleting the item frees only the layout's entry; the stretch has no widget and needs
    // nothing more.
    while (QLayoutItem *item = m_sidebarLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (narrow)
        return;
    const ColorScheme s = tagUiScheme(this);
    auto *header = new QLabel(MaterialIcons::text(0xE892), m_sidebar);
    header->setFont(MaterialIcons::font(20));
    header->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.primary)));
    auto *headerRow = new QWidget(m_sidebar);
    auto *hr = new QHBoxLayout(headerRow);
    hr->setContentsMargins(0, 0, 0, 0);
    header->setParent(headerRow);
    hr->addWidget(header);
    auto *title = new QLabel(S::current().tags_tag_management_center(), headerRow);
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    hr->addWidget(title, 1);
    m_sidebarLayout->addWidget(headerRow);

    m_sidebarLayout->addWidget(sectionTitle(S::current().tags_view(), m_sidebar, s));
    for (const ModeInfo &m : kModes) {
        const bool current = m.mode == m_mode;
        auto *b = new QPushButton(MaterialIcons::text(m.icon) + QStringLiteral("  ") + (S::current().*m.label)() +
                                      (current ? QString::fromUtf16(u"  \u2713") : QString()),
                                  m_sidebar);
        b->setObjectName(QStringLiteral("tagCenterMode:") + QString::fromLatin1(m.key));
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;border-radius:8px;padding:6px;background:%1;font-weight:%2}")
                             .arg(current ? cssColor(tagUiWithAlpha(s.primary, 0.12)) : QStringLiteral("transparent"))
                             .arg(current ? 600 : 400));
        // Copied for the handler, which outlives the loop.
        const TagViewMode mode = m.mode;
        connect(b, &QPushButton::clicked, this, [this, mode] { setViewMode(mode); });
        m_sidebarLayout->addWidget(b);
    }

    m_sidebarLayout->addWidget(sectionTitle(S::current().tags_statistics(), m_sidebar, s));
    // Called only within this function, so capturing by reference holds. The object name goes on
    // the number, not on the row.
    auto statRow = [&](const QString &label, int value, const QString &name, const QColor &colour) {
        auto *w = new QWidget(m_sidebar);
        auto *r = new QHBoxLayout(w);
        r->setContentsMargins(0, 0, 0, 0);
        r->addWidget(new QLabel(label, w), 1);
        auto *v = new QLabel(QString::number(value), w);
        v->setObjectName(name);
        v->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(colour)));
        r->addWidget(v);
        m_sidebarLayout->addWidget(w);
    };
    statRow(S::current().tags_tags(), m_total, QStringLiteral("tagCenterTotal"), s.primary);
    statRow(S::current().tags_orphans(), m_orphans, QStringLiteral("tagCenterOrphans"),
            m_orphans > 0 ? s.error : s.onSurfaceVariant);

    m_sidebarLayout->addWidget(sectionTitle(S::current().tags_recently_used(), m_sidebar, s));
    const QList<TagNode> recent = m_tags.getRecentlyUsedTags();
    if (recent.isEmpty()) {
        auto *none = new QLabel(S::current().tags_no_recently_used_tags(),
                                m_sidebar);
        QFont f = none->font();
        f.setItalic(true);
        f.setPixelSize(11);
        none->setFont(f);
        m_sidebarLayout->addWidget(none);
    } else {
        // These chips are for display: no handler is connected to them here.
        for (const TagNode &t : recent)
            m_sidebarLayout->addWidget(new TagChipLabel(t.tagId, t.name, m_tags.getStyle(t.tagId), m_sidebar, {.dense = true}));
    }
    m_sidebarLayout->addStretch(1);
    m_sidebarLayout->addWidget(sectionTitle(S::current().tags_tools(), m_sidebar, s));
    auto *create = new QPushButton(QStringLiteral("+") + QStringLiteral("  ") + S::current().tags_new_tag(),
                                   m_sidebar);
    create->setObjectName(QStringLiteral("tagCenterToolCreate"));
    create->setFlat(true);
    create->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;padding:6px}"));
    connect(create, &QPushButton::clicked, this, [this] { showCreateTagDialog(std::nullopt); });
    m_sidebarLayout->addWidget(create);
}

// `name` is the text the dialog opens with; without one it opens empty. The work runs in a
// coroutine that outlives this call, so its exceptions are caught and logged inside it.
void TagCenterPage::showCreateTagDialog(std::optional<QString> name) {
    QPointer<TagCenterPage> self(this);
    // The page goes in as a guarded pointer parameter, not as a capture, because the lambda is
    // gone before the coroutine finishes. The service is a plain reference and has to outlive the
    // dialog.
    [](QPointer<TagCenterPage> page, TagService &tags, std::optional<QString> initial) -> QCoro::Task<void> {
        try {
            // Calls are made into locals before they are awaited: g++ 12 destroys temporaries
            // of a co_await expression twice.
            const QString text = initial.value_or(QString());
            auto asking = showAddTagDialog(page, std::nullopt, text);
            const std::optional<QString> chosen = co_await std::move(asking);
            // A cancelled dialog or a page closed meanwhile ends here, before anything is added.
            if (!chosen || !page)
                co_return;
            auto adding = addTagFromDialog(tags, *chosen, std::nullopt);
            const bool added = co_await std::move(adding);
            if (!added)
                co_return;
            // Checked again, because adding is a second wait. The tag stays added even if the page
            // closed during it.
            if (page)
                page->refreshAll();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Tags] creating a tag failed: ") + QString::fromUtf8(e.what());
        }
    }(self, m_tags, name);
}

// Keys arrive here when the page has the focus or when the focused child has no use for them.
// Delete and F2 act on the selected tag and go through the same code as the context menu.
void TagCenterPage::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    // Compares the modifiers exactly, so Control-Shift-F is not taken.
    if (key == Qt::Key_F && event->modifiers() == Qt::ControlModifier) {
        m_search->setFocus();
        return;
    }
    // Works in steps: the first press empties the search, the next drops the selection. It is
    // consumed even when neither is set. Emptying the field updates the view through textChanged,
    // whereas dropping the selection needs a rebuild of its own.
    if (key == Qt::Key_Escape) {
        if (!m_query.isEmpty())
            m_search->clear();
        else if (m_selected) {
            m_selected.reset();
            rebuild();
        }
        return;
    }
    // Without a selected tag there is nothing for Delete or F2 to act on, so the key goes to the
    // base class.
    if (!m_selected) {
        QWidget::keyPressEvent(event);
        return;
    }
    std::optional<TagContextAction> action;
    if (key == Qt::Key_Delete)
        action = TagContextAction::deleteTag;
    else if (key == Qt::Key_F2)
        action = TagContextAction::rename;
    if (!action) {
        QWidget::keyPressEvent(event);
        return;
    }
    QPointer<TagCenterPage> self(this);
    TagContextCallbacks cb;
    // Runs when the action has changed something, which may be after the page has closed.
    cb.onChanged = [self] {
        if (self)
            self->refreshAll();
    };
    // Captures nothing, since this local is gone when the handler returns while the coroutine may
    // still be waiting; what it needs travels in its parameters.
    auto run = [](QPointer<TagCenterPage> page, TagService &tags, TagContextResult result,
                  TagContextCallbacks callbacks) -> QCoro::Task<void> {
        try {
            auto handling = handleTagContextResult(tags, page, result, std::move(callbacks));
            co_await std::move(handling);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Tags] tag action failed: ") + QString::fromUtf8(e.what());
        }
    };
    const TagContextResult result{*action, *m_selected};
    run(self, m_tags, result, std::move(cb));
}

// Above 800 pixels the margins grow with the window: 1000 by 800 gives 80 at the sides and 40
// above and below, leaving 840 by 720. At 800 by 600 the fixed margins leave 768 by 552.
QMargins tagCenterDialogMargins(const QSize &window) {
    if (window.width() > 800)
        return QMargins(int(window.width() * 0.08), int(window.height() * 0.05), int(window.width() * 0.08),
                        int(window.height() * 0.05));
    return QMargins(16, 24, 16, 24);
}

// Needs a push, because the views get the filter callback only through their inputs. An unchanged
// value returns early and spares the rebuild.
void TagCenterPage::setFilterNotesAvailable(bool available) {
    if (m_filterAvailable == available)
        return;
    m_filterAvailable = available;
    pushInputs();
}

// Waits for the dialog to close. `tags` has to live until then, as the page works on it; `context`
// is not touched after the wait.
QCoro::Task<std::optional<QString>> TagCenterPage::showAsDialog(TagService &tags, QWidget *context, TagCenterNotes notes,
                                                                 bool canFilterNotes) {
    const QWidget *window = context ? context->window() : nullptr;
    // Without a context the dialog is laid out for a window of 1000 by 800. The size is taken
    // once, and the shell keeps it.
    const QSize size = window ? window->size() : QSize(1000, 800);
    const bool wide = size.width() >= 600;
    const QMargins margins = tagCenterDialogMargins(size);
    MovableDialogOptions options;
    options.workbench = true;
    // Both Escape options are off because the page uses that key itself, to clear the search and
    // then the selection.
    options.workbenchEscape = false;
    options.escapeCloses = false;
    // A press outside closes the dialog only in a window narrower than 600 pixels.
    options.barrierDismissible = !wide;
    TagService *service = &tags;
    // Captures by value, so the builder does not depend on this function's locals.
    const DialogBuilder builder = [service, notes, size, margins, canFilterNotes](QWidget *parent) {
            QWidget *shellHolder = nullptr;
            // The page has to exist before the shell that takes it in, so it starts with an empty
            // close callback. The real one is set below, once there is a shell to pop.
            auto *page = new TagCenterPage(*service, {}, notes);
            page->setFilterNotesAvailable(canFilterNotes);
            auto *shell = new DraggableDialogShell(
                page, QSize(size.width() - margins.left() - margins.right(), size.height() - margins.top() - margins.bottom()),
                parent);
            shellHolder = shell;
            page->m_onClose = [shellHolder] { DialogRoute::pop(shellHolder); };
            // Closes with the tag's id as the answer; the close button pops without one, and that
            // is how the two are told apart below.
            QObject::connect(page, &TagCenterPage::filterRequested, shell, [shellHolder](const QString &id) {
                DialogRoute::pop(shellHolder, id);
            });
            // Gives the page the keyboard, so Control-F and Escape work before anything has been
            // clicked.
            page->setFocus();
            return shell;
    };
    // Made before the wait: g++ 12 destroys temporaries of a co_await expression twice.
    auto dialog = showMovableDialog(context, builder, options);
    const std::optional<QVariant> answer = co_await std::move(dialog);
    // A dismissed dialog, an answer that is no text and an empty id all come back as no choice.
    if (!answer || !answer->canConvert<QString>() || answer->toString().isEmpty())
        co_return std::nullopt;
    co_return answer->toString();
}

} // namespace zd
