/*
 * Builds the tag tree as a column of row widgets and turns clicks, menus, dialogs and drops on
 * them into changes of the tag graph. The whole column is made anew on each rebuild, from two
 * pieces of view state, the set of expanded ids and the review flag, together with the search
 * text. With no search, roots are walked depth first and a row's children follow it only while its
 * id is expanded; with a search, matches form a flat list. Work that waits on a dialog or the tag
 * service runs in coroutines that hold a guarded pointer to the view and test it after waiting,
 * because the view may be gone by then.
 */
#include "ui/tags/tag_tree_view.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_service.h"
#include "services/notes/signal_service.h"
#include "ui/common/material_icons.h"
#include "ui/tags/tag_cloud_view.h"
#include "ui/tags/tag_drag_drop.h"
#include "ui/common/movable_dialog.h"
#include "views/tag_dialogs/inference_evidence_dialog.h"
#include "views/tag_dialogs/scroll_more_fade.h"
#include "views/tag_dialogs/tag_chip_label.h"
#include "views/tag_dialogs/tag_context_menus.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kTreeIcon = 0xF1BB;

QString reviewText(int n) { return S::current().tags_inferred_suggestions_to_review(n); }

QToolButton *glyphButton(QWidget *parent, char32_t icon, const QString &name, const QString &tip, const QColor &colour) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(MaterialIcons::text(icon));
    b->setFont(MaterialIcons::font(18));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    b->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none}").arg(cssColor(colour)));
    return b;
}

// A row that reports right clicks.
class TreeRow : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPoint)> onContextMenu;

protected:
    // Accepting the event even without a handler stops it here; an ignored context menu event
    // would travel on to the parent widget.
    void contextMenuEvent(QContextMenuEvent *event) override {
        if (onContextMenu)
            onContextMenu(event->globalPos());
        event->accept();
    }
};

} // namespace

// Only edges in the Active or Pending state count as open for review. The tag itself is not added,
// only what lies above it: if C has a pending edge and its ancestors are B and A, the result holds
// A and B, which makes C's row visible but leaves C's own children folded. Shared ancestors go in
// once, as the result is a set.
QSet<QString> tagIdsToExpandForReview(const TagGraph &graph) {
    QSet<QString> out;
    for (const TagNode *node : graph.nodes()) {
        bool pending = false;
        for (const InferredEdge &e : graph.getInferredEdges(node->tagId))
            pending = pending || e.state == InferredEdgeState::Active || e.state == InferredEdgeState::Pending;
        if (!pending)
            continue;
        for (const QString &a : graph.getEffectiveAncestors(node->tagId))
            out.insert(a);
    }
    return out;
}

// The ids are united with the present set, so branches the user had opened stay open. The set must
// be filled before the rebuild, since the rows are laid out from it.
void TagTreeView::enterReviewMode() {
    m_expanded.unite(tagIdsToExpandForReview(tagService().graph()));
    m_review = true;
    rebuild();
}

// The expanded set is left as it is, so branches that were opened for the review stay open
// afterwards.
void TagTreeView::exitReviewMode() {
    m_review = false;
    rebuild();
}

// The state is kept per tag id, not per row. A tag that shows under two parents therefore opens
// and closes in both places at once.
void TagTreeView::toggleExpanded(const QString &tagId) {
    if (m_expanded.contains(tagId))
        m_expanded.remove(tagId);
    else
        m_expanded.insert(tagId);
    rebuild();
}

QWidget *TagTreeView::build() {
    const TagCenterViewInputs &in = inputs();
    TagService &service = tagService();
    const TagGraph &graph = service.graph();
    const ColorScheme s = tagUiScheme(this);

    // The scroll area has no parent until it is wrapped at the end, so the early returns below
    // must delete it themselves. The list widget is its child and goes with it.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("tagTreeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *listWidget = new QWidget(scroll);
    auto *list = new QVBoxLayout(listWidget);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(4);

    if (!in.searchQuery.isEmpty()) {
        int shown = 0;
        for (const TagNode *node : graph.nodes()) {
            if (!matches(node->name, in.searchQuery))
                continue;
            // Search rows are built without a tree parent and as if they had no children. That
            // leaves out the expand button, the child count, the link dot and the confirm and
            // reject buttons, which make sense only inside the tree.
            list->addWidget(buildTile(listWidget, node->tagId, false, false, std::nullopt));
            ++shown;
        }
        if (shown == 0) {
            delete scroll;
            // The query is passed on here, while the empty tree below passes an empty one, so the
            // same placeholder serves both "nothing matched" and "no tags yet".
            return new TagCenterEmptyState(kTreeIcon, in.searchQuery, in.onCreateTag, this);
        }
    } else {
        const QStringList roots = graph.getRoots();
        if (roots.isEmpty()) {
            delete scroll;
            return new TagCenterEmptyState(kTreeIcon, QString(), in.onCreateTag, this);
        }
        const int pending = service.pendingInferredCount();
        // In review mode the banner stays even when nothing is pending any more, because it
        // carries the button that leaves the mode. Outside review it shows only while there is
        // something to review.
        if (m_review || pending > 0) {
            auto *banner = new QWidget(listWidget);
            banner->setObjectName(m_review ? QStringLiteral("tagReviewHeader") : QStringLiteral("tagReviewBanner"));
            banner->setAttribute(Qt::WA_StyledBackground);
            // The selector uses the banner's object name, so the name has to be set before this
            // line. It also keeps the rounded background off the label and button inside.
            banner->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:8px}")
                                      .arg(banner->objectName(), cssColor(tagUiWithAlpha(s.tertiaryContainer, 0.5))));
            auto *row = new QHBoxLayout(banner);
            auto *text = new QLabel(reviewText(m_review ? graph.pendingInferredCount() : pending), banner);
            text->setObjectName(QStringLiteral("tagReviewText"));
            row->addWidget(text, 1);
            auto *button = new QPushButton(m_review ? S::current().tags_exit_review()
                                                    : S::current().tags_review(),
                                           banner);
            button->setObjectName(m_review ? QStringLiteral("tagReviewExit") : QStringLiteral("tagReviewEnter"));
            // The mode is read when the button is clicked, so one handler serves both forms of the
            // banner.
            connect(button, &QPushButton::clicked, this, [this] {
                if (m_review)
                    exitReviewMode();
                else
                    enterReviewMode();
            });
            row->addWidget(button);
            list->addWidget(banner);
        }
        QPointer<TagTreeView> self(this);
        // An empty target stands for the top level. The drop zone keeps a guarded pointer instead
        // of the bare view, and the inner callback tests it again because it may run after the
        // drop handler has waited on something.
        list->addWidget(new TagRootDropZone(
            [self](QString dragged) {
                if (!self)
                    return;
                handleTagDrop(self->tagService(), self, dragged, std::nullopt, [self] {
                    if (self)
                        self->refreshAndRebuild();
                });
            },
            listWidget));
        // Roots start at depth 0 and without a tree parent, so their rows carry no link dot.
        for (const QString &root : roots)
            addNode(list, root, 0, std::nullopt);
        auto *create = new QPushButton(QStringLiteral("+") + QLatin1Char(' ') +
                                           S::current().tags_add_top_level_tag(),
                                       listWidget);
        create->setObjectName(QStringLiteral("tagTreeCreate"));
        create->setFlat(true);
        create->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;text-align:left;padding:6px}").arg(cssColor(s.primary)));
        // The callback gets no parent, which asks for a top-level tag. It is looked up at click
        // time and may be unset, in which case the click does nothing.
        connect(create, &QPushButton::clicked, this, [this] {
            if (inputs().onCreateTag)
                inputs().onCreateTag(std::nullopt);
        });
        list->addWidget(create);
    }
    // The stretch takes up spare height, so a short list keeps its rows at the top instead of
    // spreading them out.
    list->addStretch(1);
    scroll->setWidget(listWidget);
    return new ScrollMoreFade(scroll, 32, this);
}

// Adds one row and then, if the tag is expanded, its children by recursion, so rows land in the
// list in depth-first order. An id the service does not know is skipped together with everything
// below it. The current tag is handed down as the tree parent, which lets the child's row tell how
// it hangs under this very parent.
void TagTreeView::addNode(QVBoxLayout *list, const QString &tagId, int depth, const std::optional<QString> &treeParent) {
    const TagGraph &graph = tagService().graph();
    if (!tagService().getTag(tagId))
        return;
    const QStringList children = graph.getEffectiveChildren(tagId);
    const bool expanded = m_expanded.contains(tagId);
    QWidget *tile = buildTile(list->parentWidget(), tagId, !children.isEmpty(), expanded, treeParent);
    // Each level moves the row 24 pixels to the right, so a grandchild of a root, at depth 2,
    // starts at 48.
    tile->setContentsMargins(24 * depth, 0, 0, 0);
    list->addWidget(tile);
    if (expanded)
        for (const QString &child : children)
            addNode(list, child, depth + 1, tagId);
}

// The id must belong to a tag the service can return, since the lookup result is used below
// without a test; the tree path checks this before calling. The tree parent is the tag this row
// hangs under, or empty for roots and search hits. The finished row goes through the drag wrapper,
// and the caller gets what that returns.
QWidget *TagTreeView::buildTile(QWidget *parent, const QString &tagId, bool hasChildren, bool isExpanded,
                                const std::optional<QString> &treeParent) {
    const TagCenterViewInputs &in = inputs();
    TagService &service = tagService();
    const TagGraph &graph = service.graph();
    const std::optional<TagNode> node = service.getTag(tagId);
    const ColorScheme s = tagUiScheme(this);
    const QColor colour = tagUiPrimaryColor(service, tagId, this);
    const bool current = in.selectedTagId == tagId;

    auto *row = new TreeRow;
    row->setObjectName(QStringLiteral("treeRow:") + tagId);
    row->setAttribute(Qt::WA_StyledBackground);
    if (current)
        row->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:8px}")
                               .arg(row->objectName(), cssColor(tagUiWithAlpha(colour, tagUiDark(this) ? 0.2 : 0.1))));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 4, 2);
    line->setSpacing(0);
    line->addWidget(tagCenterSelectionBar(row, colour, current));
    line->addSpacing(5);
    if (hasChildren) {
        QToolButton *expand = glyphButton(row, isExpanded ? 0xE5CF : 0xE5CC, QStringLiteral("expand:") + tagId, QString(),
                                          s.onSurfaceVariant);
        connect(expand, &QToolButton::clicked, this, [this, tagId] { toggleExpanded(tagId); });
        line->addWidget(expand);
    } else {
        // The gap equals the fixed width of the expand button, so chips of leaf tags line up with
        // those of tags that have children.
        line->addSpacing(28);
    }
    line->addSpacing(4);
    bool inferredLink = false;
    if (treeParent) {
        // A link counts as manual when the tree parent is among the tag's own stored parents. A
        // tag can also hang here only by an inferred edge, and then the dot is drawn hollow and
        // the review controls below come into play. The property makes the kind readable from
        // outside without parsing the style.
        const bool manual = node->parents.contains(*treeParent);
        inferredLink = !manual;
        auto *dot = new QLabel(row);
        dot->setObjectName(QStringLiteral("dot:") + tagId);
        dot->setProperty("manual", manual);
        dot->setFixedSize(8, 8);
        dot->setToolTip(manual ? S::current().tags_manually_set_relationship()
                               : S::current().tags_inferred_from_co_occurrence_statistics());
        dot->setStyleSheet(manual ? QStringLiteral("background:%1;border:1.5px solid %1;border-radius:4px").arg(cssColor(s.primary))
                                  : QStringLiteral("background:transparent;border:1.5px solid %1;border-radius:4px")
                                        .arg(cssColor(s.onSurfaceVariant)));
        line->addWidget(dot);
        line->addSpacing(6);
    }
    auto *chip = new TagChipLabel(tagId, node->name, service.getStyle(tagId), row, {.dense = true, .selected = current});
    connect(chip, &TagChipLabel::clicked, this, [this, tagId] {
        if (inputs().onTagSelected)
            inputs().onTagSelected(tagId);
    });
    connect(chip, &TagChipLabel::contextMenuAt, this, [this, tagId](QPoint p) { onTreeMenu(tagId, p); });
    line->addWidget(chip);
    // One parent needs no hint, so the button starts at two. The number leaves out one of them: a
    // tag with three stored parents shows 2.
    if (node->parents.size() > 1) {
        auto *more = new QToolButton(row);
        more->setText(S::current().tags_more_parents(qint64(node->parents.size()) - 1));
        more->setAutoRaise(true);
        connect(more, &QToolButton::clicked, this, [this, tagId] { showParentsDialog(tagId); });
        more->setObjectName(QStringLiteral("moreParents:") + tagId);
        more->setToolTip(S::current().tags_view_all_memberships() +
                         QStringLiteral(": ") + node->parents.join(QStringLiteral(", ")));
        more->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;padding:0 4px;font-weight:bold;font-size:11px")
                                .arg(cssColor(s.primaryContainer)));
        line->addSpacing(6);
        line->addWidget(more);
    }
    // The edge is copied out of the loop, because the badge and its click handler need it after
    // the loop ends. The search stops at the first edge that leads to this row's tree parent.
    std::optional<InferredEdge> edge;
    if (inferredLink)
        for (const InferredEdge &e : graph.getInferredEdges(tagId))
            if (e.parentId == *treeParent) {
                edge = e;
                break;
            }
    if (m_review && inferredLink && edge) {
        auto *badge = new QToolButton(row);
        // The containment value is a fraction and is shown as a rounded percentage: 0.834 becomes
        // 83%.
        badge->setText(QString::number(qRound(edge->contain * 100)) + QLatin1Char('%'));
        badge->setAutoRaise(true);
        // Copies go into the handler, so the dialog shows the figures the badge showed, even if
        // the graph has changed since the row was built.
        const InferredEdge shownEdge = *edge;
        const QString parentOfEdge = *treeParent;
        connect(badge, &QToolButton::clicked, this,
                [this, tagId, parentOfEdge, shownEdge] { showEvidenceDialog(tagId, parentOfEdge, shownEdge); });
        badge->setObjectName(QStringLiteral("contain:") + tagId);
        badge->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;padding:0 4px;font-size:11px")
                                 .arg(cssColor(s.tertiaryContainer)));
        line->addSpacing(6);
        line->addWidget(badge);
    }
    line->addStretch(1);
    // These buttons need only the inferred link, not the edge found above, so a row can offer them
    // without a percentage badge. The parent id is copied because the click comes long after the
    // function's arguments are gone.
    if (m_review && inferredLink) {
        const QString parentId = *treeParent;
        QToolButton *confirm = glyphButton(row, 0xE5CA, QStringLiteral("confirm:") + tagId,
                                           S::current().tags_confirm_as_manual(),
                                           QColor(0x2E7D32));
        connect(confirm, &QToolButton::clicked, this, [this, tagId, parentId] { confirmEdge(tagId, parentId); });
        QToolButton *reject = glyphButton(row, 0xE5CD, QStringLiteral("reject:") + tagId,
                                          S::current().tags_reject(), s.error);
        connect(reject, &QToolButton::clicked, this, [this, tagId, parentId] { blockEdge(tagId, parentId); });
        line->addWidget(confirm);
        line->addWidget(reject);
    }
    if (hasChildren) {
        auto *count = new QLabel(QString::number(graph.getEffectiveChildren(tagId).size()), row);
        count->setObjectName(QStringLiteral("childCount:") + tagId);
        count->setStyleSheet(QStringLiteral("color:%1;font-size:11px").arg(cssColor(s.onSurfaceVariant)));
        line->addWidget(count);
        line->addSpacing(4);
    }
    // The button exists only if the callback was set at build time. The click handler depends on
    // that and calls it without a second test.
    if (in.onEditStyle) {
        QToolButton *style = glyphButton(row, 0xE40A, QStringLiteral("style:") + tagId,
                                         S::current().tags_edit_style(), s.onSurfaceVariant);
        connect(style, &QToolButton::clicked, this, [this, tagId] { inputs().onEditStyle(tagId); });
        line->addWidget(style);
    }
    row->onContextMenu = [this, tagId](QPoint p) { onTreeMenu(tagId, p); };

    return wrapForDrag(tagId, row, parent);
}

// The coroutine is a lambda without captures, and what it needs is passed as arguments. Arguments
// taken by value are copied into the coroutine's frame, while captures would live in the lambda
// object, which is destroyed as soon as this statement ends. The service goes in by reference and
// so must outlive the menu. Exceptions are caught inside, since nobody awaits the returned task.
void TagTreeView::onTreeMenu(const QString &tagId, const QPoint &globalPos) {
    QPointer<TagTreeView> self(this);
    [](QPointer<TagTreeView> view, TagService &tags, QString id, QPoint pos) -> QCoro::Task<void> {
        try {
            // Calls are made into locals before they are awaited: g++ 12 destroys temporaries
            // of a co_await expression twice.
            const TagContextMenuOptions options{.showManageTags = false,
                                                .showEditStyle = view && bool(view->inputs().onEditStyle)};
            auto menu = showTagContextMenu(tags, view, pos, view && bool(view->inputs().onFilterNotes), id, options);
            const std::optional<TagContextResult> result = co_await std::move(menu);
            // The menu may have stayed open while the view was closed or hidden, so its answer is
            // dropped in those cases.
            if (!result || !view || !view->isVisible())
                co_return;
            // This action only switches the view's own mode and changes no tag, so it is handled
            // here and does not reach the shared handler.
            if (result->action == TagContextAction::viewInferenceDetails) {
                view->enterReviewMode();
                co_return;
            }
            TagContextCallbacks cb;
            cb.onEditStyle = view->inputs().onEditStyle;
            cb.onFilter = view->inputs().onFilterNotes;
            // The callback may run after a further wait inside the handler, so it tests the view
            // again before refreshing.
            cb.onChanged = [view] {
                if (view)
                    view->refreshAndRebuild();
            };
            auto handling = handleTagContextResult(tags, view, *result, cb);
            co_await std::move(handling);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Tags] tag menu failed: ") + QString::fromUtf8(e.what());
        }
    }(self, tagService(), tagId, globalPos);
}

// The service is asked first and the view is refreshed after that, so the new rows already show
// the link as the service left it. A failure is both logged and signalled to the user, and the
// rows stay as they were.
void TagTreeView::confirmEdge(const QString &child, const QString &parent) {
    QPointer<TagTreeView> self(this);
    [](QPointer<TagTreeView> view, TagService &tags, QString c, QString p) -> QCoro::Task<void> {
        try {
            auto confirming = tags.confirmInferredEdge(c, p);
            co_await std::move(confirming);
        } catch (const std::exception &e) {
            SignalService::instance().emitSignal(SignalType::Error, QString::fromUtf8(e.what()));
            qWarning().noquote() << QStringLiteral("[Tags] confirming %1 under %2 failed: %3").arg(c, p, QString::fromUtf8(e.what()));
            co_return;
        }
        // The edge has been confirmed by now, whether or not the view still exists; without it
        // only the refresh and the message are left out.
        if (!view)
            co_return;
        view->refreshAndRebuild();
        SignalService::instance().emitSignal(SignalType::Saved, S::current().tags_confirm_as_manual() +
                                                                    QStringLiteral(": ") + c + QString::fromUtf16(u" \u2192 ") + p);
    }(self, tagService(), child, parent);
}

// Runs like the confirmation, with two differences: a failure is only logged, and success is
// reported as information instead of as saved.
void TagTreeView::blockEdge(const QString &child, const QString &parent) {
    QPointer<TagTreeView> self(this);
    [](QPointer<TagTreeView> view, TagService &tags, QString c, QString p) -> QCoro::Task<void> {
        try {
            auto blocking = tags.blockInferredEdge(c, p);
            co_await std::move(blocking);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Tags] rejecting %1 under %2 failed: %3").arg(c, p, QString::fromUtf8(e.what()));
            co_return;
        }
        if (!view)
            co_return;
        view->refreshAndRebuild();
        SignalService::instance().emitSignal(SignalType::Info, S::current().tags_reject() + QStringLiteral(": ") +
                                                                   c + QString::fromUtf16(u" \u2192 ") + p);
    }(self, tagService(), child, parent);
}

} // namespace zd

namespace zd {

// The edge is taken by value into the coroutine, so the caller's copy need not survive the wait.
// Closing the dialog without a choice changes nothing; confirm goes to confirmEdge and any other
// action is treated as a rejection.
void TagTreeView::showEvidenceDialog(const QString &child, const QString &parent, const InferredEdge &edge) {
    QPointer<TagTreeView> self(this);
    [](QPointer<TagTreeView> view, TagService &tags, QString c, QString p, InferredEdge e) -> QCoro::Task<void> {
        try {
            // Made into a local before it is awaited: g++ 12 destroys temporaries of a
            // co_await expression twice.
            auto asking = showInferenceEvidenceDialog(tags, view, c, e, p);
            const std::optional<InferenceAction> action = co_await std::move(asking);
            if (!action || !view)
                co_return;
            if (*action == InferenceAction::confirm)
                view->confirmEdge(c, p);
            else
                view->blockEdge(c, p);
        } catch (const std::exception &err) {
            qWarning().noquote() << QStringLiteral("[Tags] the evidence dialog failed: ") + QString::fromUtf8(err.what());
        }
    }(self, tagService(), child, parent, edge);
}

// The review flag is read once, when the dialog opens, so the buttons offered do not change with
// the view's mode afterwards. The dialog itself changes nothing: it closes with a map whose key,
// "select" or "primary", names the wish, and the code after the wait carries it out.
void TagTreeView::showParentsDialog(const QString &tagId) {
    QPointer<TagTreeView> self(this);
    [](QPointer<TagTreeView> view, TagService &tags, QString id, bool review) -> QCoro::Task<void> {
        try {
            const std::optional<TagNode> node = tags.getTag(id);
            if (!node)
                co_return;
            const QStringList parents = node->parents;
            const QString name = node->name;
            const TagService *service = &tags;
            // The builder captures copies of the parent list and name, so it does not depend on
            // the node read above. The service is captured as a bare pointer and must stay alive
            // while the dialog is open.
            const DialogBuilder builder = [service, parents, name, review](QWidget *host) {
                const ColorScheme s = tagUiScheme(host);
                auto *body = new QFrame(host);
                body->setObjectName(QStringLiteral("tagParentsDialog"));
                body->setStyleSheet(QStringLiteral("#tagParentsDialog{background:%1;border-radius:16px}").arg(cssColor(s.surface)));
                body->setMinimumWidth(280);
                auto *column = new QVBoxLayout(body);
                column->setContentsMargins(20, 16, 20, 12);
                auto *title = new QLabel(name + QLatin1Char(' ') +
                                             S::current().tags_view_all_memberships(),
                                         body);
                title->setObjectName(QStringLiteral("tagDialogTitle"));
                column->addWidget(title);
                for (int i = 0; i < parents.size(); ++i) {
                    const QString p = parents[i];
                    const std::optional<TagNode> pn = service->getTag(p);
                    auto *row = new QHBoxLayout;
                    // A parent id with no live tag behind it is still listed, under its raw id.
                    auto *entry = new QPushButton(pn ? pn->name : p, body);
                    entry->setObjectName(QStringLiteral("parentEntry:") + p);
                    entry->setFlat(true);
                    entry->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;border-left:12px solid %1;padding:4px 8px}")
                                             .arg(cssColor(tagUiPrimaryColor(*service, p, host))));
                    QObject::connect(entry, &QPushButton::clicked, body,
                                     [body, p] { DialogRoute::pop(body, QVariantMap{{QStringLiteral("select"), p}}); });
                    row->addWidget(entry, 1);
                    // The first entry of the parent list is shown as the primary one, so it gets
                    // the star and never a button to make it primary.
                    if (i == 0) {
                        auto *primary = new QLabel(QString::fromUtf16(u"\u2605 ") + S::current().tags_primary(), body);
                        primary->setObjectName(QStringLiteral("parentPrimary"));
                        row->addWidget(primary);
                    } else if (review) {
                        auto *make = new QPushButton(S::current().tags_set_as_primary(), body);
                        make->setObjectName(QStringLiteral("setPrimary:") + p);
                        QObject::connect(make, &QPushButton::clicked, body,
                                         [body, p] { DialogRoute::pop(body, QVariantMap{{QStringLiteral("primary"), p}}); });
                        row->addWidget(make);
                    }
                    column->addLayout(row);
                }
                auto *close = new QPushButton(S::current().tags_close(), body);
                close->setObjectName(QStringLiteral("tagDialogCancel"));
                QObject::connect(close, &QPushButton::clicked, body, [body] { DialogRoute::pop(body); });
                column->addWidget(close, 0, Qt::AlignRight);
                return body;
            };
            // Made into a local before it is awaited: g++ 12 destroys temporaries of a
            // co_await expression twice.
            auto dialog = showFixedDialog(view, builder);
            const std::optional<QVariant> answer = co_await std::move(dialog);
            if (!answer || !view)
                co_return;
            const QVariantMap choice = answer->toMap();
            if (choice.contains(QStringLiteral("select"))) {
                if (view->inputs().onTagSelected)
                    view->inputs().onTagSelected(choice.value(QStringLiteral("select")).toString());
                co_return;
            }
            const QString parent = choice.value(QStringLiteral("primary")).toString();
            TagGraph &graph = tags.graph();
            // The graph is looked up afresh, because the tag or this membership may have vanished
            // while the dialog was open. Without the check, the steps below could add a parent the
            // tag no longer has.
            const TagNode *current = graph.getNode(id);
            if (!current || !current->parents.contains(parent))
                co_return;
            graph.removeParent(id, parent);
            graph.addParent(id, parent);
            auto saving = tags.saveStyles();
            co_await std::move(saving);
            if (!view)
                co_return;
            view->refreshAndRebuild();
            SignalService::instance().emitSignal(SignalType::Saved, S::current().tags_set_as_primary() +
                                                                        QStringLiteral(": ") + parent + QString::fromUtf16(u" \u2192 ") + id);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Tags] the memberships dialog failed: ") + QString::fromUtf8(e.what());
        }
    }(self, tagService(), tagId, m_review);
}

} // namespace zd
