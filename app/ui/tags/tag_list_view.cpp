/*
 * Builds the tag table: a sortable header, one row per tag that matches the search, and a bar for
 * batch deletion while tags are ticked. Sort order and ticks live in the view, so a click changes
 * that state and then calls rebuild() instead of patching widgets. Row order is worked out first
 * and kept as tag ids, from which the rows are made. Renaming, deleting and the parent menu run as
 * coroutines that can outlast the view; they hold it through a QPointer and test that pointer
 * again after waiting.
 */
#include "ui/tags/tag_list_view.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/tags/tag_cloud_view.h"
#include "ui/tags/tag_drag_drop.h"
#include "views/tag_dialogs/scroll_more_fade.h"
#include "views/tag_dialogs/tag_chip_label.h"
#include "views/tag_dialogs/tag_context_menus.h"
#include "views/tag_dialogs/tag_edit_dialogs.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QResizeEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

constexpr char32_t kListIcon = 0xE896;

// Widths in pixels of the two optional columns. They are either both zero or both set, so code
// that tests `belongs` alone has decided for both; zero means the column is left out.
struct Columns {
    int belongs = 0;
    int includes = 0;
};

// Numbers the layouts that columnsFor() can give, so that a resize can be checked cheaply. The
// limits 420 and 300 must stay the same in both functions, otherwise a resize could cross a column
// change without a rebuild.
int bandOf(int width) { return width >= 420 ? 2 : width >= 300 ? 1 : 0; }

Columns columnsFor(int width) {
    if (width >= 420)
        return {88, 64};
    if (width >= 300)
        return {60, 40};
    return {};
}

// A row that hands its context menu request to a callback. Having no signals of its own, it needs
// no Q_OBJECT.
class ListRow : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPoint)> onContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override {
        if (onContextMenu)
            onContextMenu(event->globalPos());
        // Accepted even without a handler, so the request does not travel on to the parent
        // widgets.
        event->accept();
    }
};

// Runs a chosen tag menu action to its end. The caller drops the returned task, so nobody would
// see an exception from it; that is why it is caught and logged here. View, result and callbacks
// are taken by value to live in the coroutine frame, while `tags` is a reference and has to
// outlive the action.
QCoro::Task<void> runContextResult(QPointer<TagListView> view, TagService &tags, TagContextResult result,
                                   TagContextCallbacks callbacks) {
    try {
        // Made into a local before it is awaited: g++ 12 destroys temporaries of a co_await
        // expression twice.
        auto handling = handleTagContextResult(tags, view, result, std::move(callbacks));
        co_await std::move(handling);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tags] tag action failed: ") + QString::fromUtf8(e.what());
    }
}

// Without a duration the choice is left to the toast service; the batch deletion failures below
// pass 5000 ms.
void toast(const QString &text, std::optional<qint64> durationMs = std::nullopt) {
    SnackBarDescription bar;
    bar.content = text;
    AppToast::instance().showLegacySnackBar(bar, durationMs);
}

} // namespace

void TagListView::resizeEvent(QResizeEvent *event) {
    TagCenterView::resizeEvent(event);
    // Rebuilds only when the width crosses a column limit, not on each pixel of a drag. The 32 is
    // the list's left and right margin of 16 each and must match build(). Example: a view going
    // from 451 to 452 wide goes from 419 to 420 usable, band 1 to band 2, and is rebuilt; 452 to
    // 500 stays in band 2.
    if (bandOf(std::max(0, width() - 32)) != m_band && content())
        rebuild();
}

// A second click on the current column flips the direction, a click on the other column starts
// ascending. From name ascending, clicking name gives name descending, and clicking the children
// column then gives children ascending.
void TagListView::clickSortHeader(TagSortOption option) {
    if (option == m_sort) {
        m_ascending = !m_ascending;
    } else {
        m_sort = option;
        m_ascending = true;
    }
    rebuild();
}

void TagListView::toggle(const QString &tagId, bool on) {
    // The contains() test keeps each id in the selection once; the count in the batch bar and the
    // list of deletions both rely on that.
    if (on && !m_selected.contains(tagId))
        m_selected.append(tagId);
    if (!on)
        m_selected.removeAll(tagId);
    rebuild();
}

// Makes the whole content anew from the graph, the inputs and the current sort and ticks. Node
// pointers are used only within this call; what outlives it, such as m_rows and the click
// handlers, holds ids.
QWidget *TagListView::build() {
    const TagCenterViewInputs &in = inputs();
    const TagGraph &graph = tagService().graph();
    const ColorScheme s = tagUiScheme(this);
    QList<const TagNode *> tags;
    for (const TagNode *node : graph.nodes())
        if (matches(node->name, in.searchQuery))
            tags.append(node);
    // Counted once before sorting, since the comparison would otherwise ask the graph for children
    // again and again.
    QHash<QString, int> childCounts;
    for (const TagNode *node : tags)
        childCounts.insert(node->tagId, int(graph.getEffectiveChildren(node->tagId).size()));
    // Descending swaps the operands rather than negating the result, which keeps equal items equal
    // as the sort requires. Ties therefore keep the graph's order in both directions: with counts
    // A 2, B 0, C 2, ascending gives B, A, C and descending gives A, C, B. Names are compared in
    // lower case, so "Work" and "work" tie.
    std::stable_sort(tags.begin(), tags.end(), [&](const TagNode *a, const TagNode *b) {
        if (m_sort == TagSortOption::name) {
            const QString x = a->name.toLower(), y = b->name.toLower();
            return m_ascending ? x < y : y < x;
        }
        const int x = childCounts.value(a->tagId), y = childCounts.value(b->tagId);
        return m_ascending ? x < y : y < x;
    });
    // Cleared before the early return below, so an empty result leaves no ids from the previous
    // build.
    m_rows.clear();
    if (tags.isEmpty())
        return new TagCenterEmptyState(kListIcon, in.searchQuery, in.onCreateTag, this);
    for (const TagNode *node : tags)
        m_rows.append(node->tagId);

    // Same usable width as in resizeEvent(). The value also goes to buildRow(), so header and rows
    // choose the same columns.
    const int width = std::max(0, this->width() - 32);
    m_band = bandOf(width);
    const Columns cols = columnsFor(width);
    auto *root = new QWidget;
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QWidget(root);
    header->setObjectName(QStringLiteral("tagListHeader"));
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(16, 6, 16, 6);
    auto *all = new QCheckBox(header);
    all->setObjectName(QStringLiteral("tagListSelectAll"));
    all->setChecked(!m_rows.isEmpty() && m_selected.size() == m_rows.size());
    connect(all, &QCheckBox::clicked, this, [this](bool on) {
        if (on) {
            for (const TagNode *node : tagService().graph().nodes())
                if (!m_selected.contains(node->tagId))
                    m_selected.append(node->tagId);
        } else {
            m_selected.clear();
        }
        rebuild();
    });
    hrow->addWidget(all);
    // This lambda captures by reference and is used only while build() runs. The click handler
    // inside it lives as long as the button and so copies `option`.
    auto sortHeader = [&](const QString &label, TagSortOption option, const QString &name) {
        const bool currentSort = m_sort == option;
        auto *b = new QPushButton(label + (currentSort ? (m_ascending ? QString::fromUtf16(u" \u2191") : QString::fromUtf16(u" \u2193")) : QString()),
                                  header);
        b->setObjectName(name);
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:left;color:%1;font-weight:%2}")
                             .arg(cssColor(currentSort ? s.primary : s.onSurfaceVariant))
                             .arg(currentSort ? 600 : 400));
        connect(b, &QPushButton::clicked, this, [this, option] { clickSortHeader(option); });
        return b;
    };
    hrow->addWidget(sortHeader(S::current().tags_name(), TagSortOption::name, QStringLiteral("tagListSortName")), 1);
    // Below 300 usable pixels both columns go, and with them the header button that sorts by
    // children; a children sort chosen earlier still applies.
    if (cols.belongs > 0) {
        auto *belongs = new QLabel(S::current().tags_belongs_to(), header);
        belongs->setFixedWidth(cols.belongs);
        hrow->addWidget(belongs);
        QPushButton *includes = sortHeader(S::current().tags_includes(), TagSortOption::children,
                                           QStringLiteral("tagListSortChildren"));
        includes->setFixedWidth(cols.includes);
        hrow->addWidget(includes);
    }
    // Keeps the space at the row ends, where the rename and style buttons sit, free of header
    // cells.
    hrow->addSpacing(72);
    column->addWidget(header);

    auto *scroll = new QScrollArea(root);
    scroll->setObjectName(QStringLiteral("tagListScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *listWidget = new QWidget(scroll);
    auto *list = new QVBoxLayout(listWidget);
    list->setContentsMargins(16, 0, 16, 0);
    list->setSpacing(0);
    for (const QString &id : std::as_const(m_rows))
        list->addWidget(buildRow(listWidget, id, width));
    auto *create = new QPushButton(QStringLiteral("+") + QLatin1Char(' ') + S::current().tags_new_tag(),
                                   listWidget);
    create->setObjectName(QStringLiteral("tagListCreate"));
    create->setFlat(true);
    create->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;text-align:left;padding:8px 32px}").arg(cssColor(s.primary)));
    // Asks inputs() at the moment of the click instead of keeping the local reference `in`, and
    // does nothing if no create handler is set.
    connect(create, &QPushButton::clicked, this, [this] {
        if (inputs().onCreateTag)
            inputs().onCreateTag(std::nullopt);
    });
    list->addWidget(create);
    list->addStretch(1);
    scroll->setWidget(listWidget);
    // The stretch of 1 gives the list the height left over by the header and the batch bar.
    column->addWidget(new ScrollMoreFade(scroll, 32, root), 1);

    // Needs no show or hide logic: ticking, unticking and cancelling all end in rebuild(), which
    // comes through here again.
    if (!m_selected.isEmpty()) {
        auto *bar = new QWidget(root);
        bar->setObjectName(QStringLiteral("tagListBatchBar"));
        bar->setAttribute(Qt::WA_StyledBackground);
        // The id selector confines background and border to the bar; a bare declaration would pass
        // on to the labels and buttons in it.
        bar->setStyleSheet(QStringLiteral("#tagListBatchBar{background:%1;border-top:1px solid %2}")
                               .arg(cssColor(tagUiWithAlpha(s.primaryContainer, 0.5)), cssColor(s.outline)));
        auto *brow = new QHBoxLayout(bar);
        auto *count = new QLabel(QString::number(m_selected.size()) + QLatin1Char(' ') +
                                     S::current().tags_selected(),
                                 bar);
        count->setObjectName(QStringLiteral("tagListSelectedCount"));
        brow->addWidget(count, 1);
        auto *del = new QPushButton(S::current().tags_batch_delete(), bar);
        del->setObjectName(QStringLiteral("tagListBatchDelete"));
        del->setStyleSheet(QStringLiteral("QPushButton{color:%1}").arg(cssColor(s.error)));
        connect(del, &QPushButton::clicked, this, [this] { batchDelete(); });
        auto *cancel = new QPushButton(S::current().tags_cancel(), bar);
        cancel->setObjectName(QStringLiteral("tagListBatchCancel"));
        connect(cancel, &QPushButton::clicked, this, [this] {
            m_selected.clear();
            rebuild();
        });
        brow->addWidget(del);
        brow->addWidget(cancel);
        column->addWidget(bar);
    }
    return root;
}

// Builds one row and returns it wrapped for dragging. `tagId` must be in the graph, because the
// node is used without a null test; build() ensures this by passing ids it has just read from the
// same graph.
QWidget *TagListView::buildRow(QWidget *parent, const QString &tagId, int width) {
    const TagCenterViewInputs &in = inputs();
    const TagGraph &graph = tagService().graph();
    const TagNode *node = graph.getNode(tagId);
    const ColorScheme s = tagUiScheme(this);
    const QColor colour = tagUiPrimaryColor(tagService(), tagId, this);
    const bool current = in.selectedTagId == tagId;
    const bool ticked = m_selected.contains(tagId);
    const Columns cols = columnsFor(width);

    auto *row = new ListRow;
    row->setObjectName(QStringLiteral("listRow:") + tagId);
    row->setAttribute(Qt::WA_StyledBackground);
    // The current tag's tint wins over the ticked tint when a row is both. A current row uses the
    // tag's own colour, at 0.15 opacity in a dark theme and 0.08 in a light one.
    QString bg = QStringLiteral("transparent");
    if (current)
        bg = cssColor(tagUiWithAlpha(colour, tagUiDark(this) ? 0.15 : 0.08));
    else if (ticked)
        bg = cssColor(tagUiWithAlpha(s.primaryContainer, 0.3));
    row->setStyleSheet(QStringLiteral("#%1{background:%2;border-bottom:1px solid %3}")
                           .arg(row->objectName(), bg, cssColor(tagUiWithAlpha(s.outline, 0.2))));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->addWidget(tagCenterSelectionBar(row, colour, current));
    auto *box = new QCheckBox(row);
    box->setObjectName(QStringLiteral("tick:") + tagId);
    box->setChecked(ticked);
    // `clicked` comes only from the user, unlike `toggled`, so setting the box from the stored
    // selection cannot lead back into toggle() and another rebuild.
    connect(box, &QCheckBox::clicked, this, [this, tagId](bool on) { toggle(tagId, on); });
    line->addWidget(box);
    auto *chip = new TagChipLabel(tagId, node->name, tagService().getStyle(tagId), row, {.dense = true, .selected = current});
    connect(chip, &TagChipLabel::clicked, this, [this, tagId] {
        if (inputs().onTagSelected)
            inputs().onTagSelected(tagId);
    });
    line->addWidget(chip);
    line->addStretch(1);
    if (cols.belongs > 0) {
        // Shows the first parent only: a tag under A and B reads "A", a top-level tag reads a
        // dash. The button works in both cases, so a tag without a parent can be given one here.
        auto *parentLabel = new QPushButton(node->parents.isEmpty() ? QString::fromUtf16(u"\u2014") : node->parents.first(), row);
        parentLabel->setObjectName(QStringLiteral("belongs:") + tagId);
        parentLabel->setFlat(true);
        parentLabel->setFixedWidth(cols.belongs);
        parentLabel->setStyleSheet(QStringLiteral("QPushButton{font-size:12px;color:%1;border:none;text-align:left}")
                                       .arg(cssColor(node->parents.isEmpty() ? s.onSurfaceVariant : s.primary)));
        // The memberships of this one tag, through the tag menu's own flow.
        connect(parentLabel, &QPushButton::clicked, this, [this, tagId] {
            // The menu flow may finish after the view is gone, so the callback holds a guarded
            // pointer and then skips the refresh.
            QPointer<TagListView> self(this);
            TagContextCallbacks cb;
            cb.onChanged = [self] {
                if (self)
                    self->refreshAndRebuild();
            };
            const TagContextResult result{TagContextAction::setParent, tagId};
            runContextResult(self, tagService(), result, std::move(cb));
        });
        line->addWidget(parentLabel);
        // The same count that build() sorts by, so the numbers shown agree with the order of the
        // rows.
        auto *includes = new QLabel(QString::number(graph.getEffectiveChildren(tagId).size()), row);
        includes->setObjectName(QStringLiteral("includes:") + tagId);
        includes->setFixedWidth(cols.includes);
        includes->setStyleSheet(QStringLiteral("font-size:12px"));
        line->addWidget(includes);
    }
    auto *rename = new QToolButton(row);
    rename->setObjectName(QStringLiteral("rename:") + tagId);
    rename->setText(MaterialIcons::text(0xF097));
    rename->setFont(MaterialIcons::font(16));
    rename->setToolTip(S::current().tags_rename());
    rename->setAutoRaise(true);
    connect(rename, &QToolButton::clicked, this, [this, tagId] { renameTagFlow(tagId); });
    line->addWidget(rename);
    // The button exists only when there is a style handler, which is why its click calls the
    // handler without testing it.
    if (in.onEditStyle) {
        auto *style = new QToolButton(row);
        style->setText(MaterialIcons::text(0xE40A));
        style->setFont(MaterialIcons::font(16));
        style->setToolTip(S::current().tags_edit_style());
        style->setAutoRaise(true);
        connect(style, &QToolButton::clicked, this, [this, tagId] { inputs().onEditStyle(tagId); });
        line->addWidget(style);
    } else {
        // Holds the missing button's place, so the columns before it stay roughly under their
        // headers.
        line->addSpacing(36);
    }
    row->onContextMenu = [this, tagId](QPoint p) { showContextMenu(tagId, p); };

    return wrapForDrag(tagId, row, parent);
}

// Asks for a new name, renames the tag, then refreshes the view and reports the outcome.
void TagListView::renameTagFlow(const QString &tagId) {
    QPointer<TagListView> self(this);
    // The coroutine lambda captures nothing on purpose. The lambda object is a temporary that dies
    // at the end of this statement, and captures would die with it at the first suspension;
    // parameters are copied into the coroutine frame. The id is taken by value for the same
    // reason.
    [](QPointer<TagListView> view, TagService &tags, QString id) -> QCoro::Task<void> {
        try {
            auto asking = showRenameDialog(view, id);
            const std::optional<QString> name = co_await std::move(asking);
            if (!name || !view)
                co_return;
            // The tag may have been deleted or renamed while the dialog was open.
            if (!tags.graph().getNode(id))
                co_return;
            auto renaming = renameTag(tags, id, *name);
            const TagIdRenameOutcome outcome = co_await std::move(renaming);
            // If the view closed meanwhile, the rename stands; only the refresh and the message
            // are dropped.
            if (!view)
                co_return;
            view->refreshAndRebuild();
            if (outcome == TagIdRenameOutcome::nameTaken)
                toast(tagAlreadyExistsText(*name));
            else if (outcome == TagIdRenameOutcome::notesFailed)
                toast(S::current().tags_rename_failed_some_notes_could());
            else if (outcome != TagIdRenameOutcome::missing)
                toast(S::current().tags_rename() + QStringLiteral(": ") + id +
                      QString::fromUtf16(u" \u2192 ") + *name);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Tags] renaming %1 failed: %2").arg(id, QString::fromUtf8(e.what()));
            toast(QString::fromUtf8(e.what()));
        }
    }(self, tagService(), tagId);
}

// Asks once, then deletes the ticked tags one after another and sums up the result in a single
// message.
void TagListView::batchDelete() {
    QPointer<TagListView> self(this);
    // `ids` is a copy of the selection at the time of the click. The number in the question and
    // the tags deleted both come from it, whatever is ticked later.
    [](QPointer<TagListView> view, TagService &tags, QStringList ids) -> QCoro::Task<void> {
        try {
            // Calls are made into locals before they are awaited: g++ 12 destroys temporaries
            // of a co_await expression twice.
            const DialogBuilder builder = [n = ids.size()](QWidget *parent) {
                auto *body = new QFrame(parent);
                body->setObjectName(QStringLiteral("tagDialog"));
                body->setMinimumWidth(280);
                body->setMaximumWidth(560);
                body->setAutoFillBackground(true);
                auto *col = new QVBoxLayout(body);
                auto *title = new QLabel(S::current().tags_batch_delete(), body);
                title->setObjectName(QStringLiteral("tagDialogTitle"));
                col->addWidget(title);
                const QString text = S::current().tags_batch_delete_question(n);
                auto *label = new QLabel(text, body);
                label->setWordWrap(true);
                col->addWidget(label);
                auto *buttons = new QHBoxLayout;
                buttons->addStretch(1);
                auto *cancel = new QPushButton(S::current().tags_cancel(), body);
                cancel->setObjectName(QStringLiteral("tagDialogCancel"));
                auto *del = new QPushButton(S::current().tags_delete(), body);
                del->setObjectName(QStringLiteral("tagDialogConfirm"));
                const ColorScheme s = tagUiScheme(parent);
                del->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;padding:6px 16px}")
                                       .arg(cssColor(s.error), cssColor(s.onError)));
                // The popped value is the dialog's answer, true only for the delete button. With
                // `body` as context, the connection ends together with the dialog.
                QObject::connect(cancel, &QPushButton::clicked, body, [body] { DialogRoute::pop(body, false); });
                QObject::connect(del, &QPushButton::clicked, body, [body] { DialogRoute::pop(body, true); });
                buttons->addWidget(cancel);
                buttons->addWidget(del);
                col->addLayout(buttons);
                return body;
            };
            auto dialog = showFixedDialog(view, builder);
            const std::optional<QVariant> answer = co_await std::move(dialog);
            // Closing without an answer counts as a refusal, just like the cancel button.
            if (!answer || !answer->toBool())
                co_return;
            QStringList failed;
            int deleted = 0;
            // A refused deletion is noted and the loop goes on. The view is not tested in here, so
            // the remaining tags are still deleted if it closes midway.
            for (const QString &id : ids) {
                auto deleting = tags.deleteTag(id);
                const bool ok = co_await std::move(deleting);
                if (ok)
                    ++deleted;
                else
                    failed << id;
            }
            if (!view)
                co_return;
            // Drops all ticks, including those of tags that could not be deleted, and does so
            // before the rebuild so that the batch bar is not drawn again.
            view->m_selected.clear();
            view->refreshAndRebuild();
            // Three cases: all deleted, none deleted, or a mix. With 5 tags and 2 refusals the
            // last one reports 3 and 2 as numbers; only when nothing was deleted are the failed
            // ids listed.
            if (failed.isEmpty())
                toast(S::current().tags_tags_deleted() + QStringLiteral(": ") +
                      QString::number(deleted));
            else if (deleted == 0)
                toast(QString::fromUtf16(u"\u5220\u9664\u5931\u8D25\uFF1A") + failed.join(QStringLiteral(", ")) +
                          QString::fromUtf16(u"\uFF08\u76F8\u5173\u7B14\u8BB0\u5DF2\u52A0\u5BC6\uFF0C\u9700\u5148\u89E3\u9501\uFF09"),
                      5000);
            else
                toast(QString::fromUtf16(u"\u5DF2\u5220\u9664 ") + QString::number(deleted) + QString::fromUtf16(u" \u4E2A\u6807\u7B7E\uFF0C") +
                          QString::number(failed.size()) + QString::fromUtf16(u" \u4E2A\u5931\u8D25\uFF08\u7B14\u8BB0\u5DF2\u52A0\u5BC6\uFF09"),
                      5000);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Tags] batch delete failed: ") + QString::fromUtf8(e.what());
            toast(QString::fromUtf8(e.what()));
        }
    }(self, tagService(), m_selected);
}

} // namespace zd
