// The rich editor's side of the selection toolbar's block row: what its buttons run, the
// tables' block menus handed on from the table edit host, and the math blocks' own menus.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/image_block_actions.h"
#include "utils/detached_task.h"

#include "views/editor/block_toolbar_row.h"
#include "views/editor/math_block_builder.h"
#include "views/editor/table_edit_host.h"
#include "views/editor/text_selection_toolbar.h"
#include "views/links/rich_doc_links.h"

#include "ui/common/overlay_layer.h"

#include "core/clipboard/editor_clipboard.h"
#include "l10n/localization_scope.h"
#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QLocale>
#include <QPointer>

namespace zd {

using namespace folivane;

namespace {
constexpr int kIconNothingToDelete = 59694;

// The corners are mapped one by one, so the size follows from the mapped points and not from the
// document's units.
QRectF blockToolbarGlobalRect(FolivaneView &view, const QRectF &documentRect) {
    const auto &layout = view.documentLayout();
    return QRectF(layout.getGlobalOffsetFromDocumentOffset(documentRect.topLeft()),
                  layout.getGlobalOffsetFromDocumentOffset(documentRect.bottomRight()));
}
} // namespace

// Installs the closures through which the toolbar, the editor state and the table host ask this
// editor for data. m_links, m_state and m_tableHost must exist by now, as they are used without a
// check. These closures capture `this` directly, while the button actions further down use a
// guarded pointer.
void RichDocEditor::wireBlockToolbar() {
    SelectionToolbarController &toolbar = m_links->toolbar();
    // Every kind of selection has its rows: text and mixed ones the formatting rows, a block
    // selected whole its block row.
    toolbar.hooks.kindHasRows = [](SelectionKind kind) { return kind != SelectionKind::none; };
    toolbar.hooks.plainTextFromSelection = [this]() -> QString {
        auto *composer = m_state->composer();
        const auto selection = composer ? composer->selection() : std::nullopt;
        // No clipboard, no selection and no text all end as an empty string, which the block row
        // reads as nothing to copy.
        if (!m_clipboard || !selection)
            return {};
        return m_clipboard->plainTextFromSelection(*selection).value_or(QString());
    };
    // A block's box on the screen, clipped to the editor's view, in the coordinates of the
    // overlay the toolbar is placed in; none when nothing of it shows.
    m_state->formattingHooks.visibleBlockRect = [this](const QString &id) -> std::optional<QRectF> {
        QWidget *overlay = overlayFor(this);
        if (!m_view || !overlay)
            return std::nullopt;
        const auto box = m_view->documentLayout().componentRect(id);
        if (!box)
            return std::nullopt;
        // Clipping makes the toolbar follow the part that is seen: a block from y -40 to 60 in the
        // viewport counts as 0 to 60. A block scrolled out entirely leaves an empty rectangle and
        // so no value.
        const QRectF shown = m_view->documentToViewport(*box).intersected(QRectF(m_view->viewport()->rect()));
        if (shown.isEmpty())
            return std::nullopt;
        return QRectF(QPointF(m_view->viewport()->mapTo(overlay, shown.topLeft().toPoint())), shown.size());
    };
    // A table's menu is offered while the table is in the document (an undo may bring it back).
    m_tableHost->setBlockMenuSink([this](const QString &table, BlockMenuOpener menu) {
        const auto *document = m_state->tryGetDocumentOrNull();
        // An empty opener withdraws a menu and passes even when the table is already gone. A real
        // one for a table not in the document is turned away here and picked up by
        // syncMathBlockMenus once the table is back.
        if (m_links && (!menu || (document && document->getNodeById(table))))
            m_links->toolbar().registerEmbeddedBlockMenu(table, std::move(menu));
    });
    m_links->toolbarRows = [this](const QColor &ink, const QColor &surface) -> QWidget * {
        SelectionToolbarController &bar = m_links->toolbar();
        const SelectionComposition composition = bar.composition();
        if (composition.kind == SelectionKind::text || composition.kind == SelectionKind::mixed)
            return buildRichEditorTextToolbar(*this, ink, surface);
        if (composition.kind != SelectionKind::block || !composition.blockId)
            return nullptr;
        // A button can be clicked after the editor is gone, so each action checks this pointer
        // when it runs.
        const QPointer<RichDocEditor> self(this);
        BlockToolbarRowActions actions;
        actions.localeName = QLocale().name();
        // Delete depends on the clipboard too, because deleteSelectionFromMenu works through it.
        // Without one, the block's own menu is the only button that can appear.
        if (m_clipboard) {
            actions.hasText = bar.hooks.plainTextFromSelection && !bar.hooks.plainTextFromSelection().isEmpty();
            actions.copy = [self] {
                if (!self || !self->m_clipboard)
                    return;
                self->m_clipboard->copySelectionToClipboardFromContextMenu();
                self->m_links->toolbar().setSkipNextToolbar();
            };
            actions.cut = [self] {
                if (!self || !self->m_clipboard)
                    return;
                self->m_links->toolbar().removeSelectionToolbarWys();
                self->m_clipboard->cutSelectionToClipboardFromContextMenu();
            };
            actions.canDelete = bar.canOfferDeleteSelection(composition);
            actions.remove = [self] {
                if (!self)
                    return;
                self->m_links->toolbar().removeSelectionToolbarWys();
                self->deleteSelectionFromMenu();
            };
        }
        // Looked up when the row is built, and the opener is copied: a menu withdrawn later stays
        // on a row already shown, so openers have to check that their block still exists.
        const auto menu = bar.embeddedBlockMenus().constFind(*composition.blockId);
        if (menu != bar.embeddedBlockMenus().constEnd()) {
            actions.blockMenu = *menu;
            actions.beforeBlockMenu = [self] {
                if (!self)
                    return;
                self->m_links->toolbar().removeSelectionToolbarWys();
                // Stays set until afterBlockMenu clears it. An opener therefore has to run
                // `closed` on every path, even when no menu appears, or the toolbar remains
                // suppressed.
                self->m_links->toolbar().selToolbarSuppressed = true;
            };
            actions.afterBlockMenu = [self] {
                if (self && self->m_links)
                    self->m_links->toolbar().selToolbarSuppressed = false;
            };
        }
        return buildBlockToolbarRow(actions, ink, surface);
    };
}

void RichDocEditor::deleteSelectionFromMenu() {
    auto *composer = m_state->composer();
    const auto selection = composer ? composer->selection() : std::nullopt;
    // A caret has nothing to delete and returns silently; the message below is only for a real
    // selection of which nothing could be deleted.
    if (!selection || selection->isCollapsed() || !m_clipboard)
        return;
    if (!m_clipboard->deleteSelectionForContextMenuCut(*selection))
        m_state->overlays().showEditorToast(S::current().seltb_nothing_to_delete(), kIconNothingToDelete);
}

// Brings the menus offered by the toolbar in line with the document, for tables and images as well
// as math blocks. Menus of blocks that are gone are withdrawn and those of new ones registered,
// while what is already offered is skipped, so a second run with nothing changed does nothing.
void RichDocEditor::syncMathBlockMenus() {
    if (!m_view || !m_links)
        return;
    // Tables: the host keeps their menus while their views live; the editor offers those of
    // the tables the document holds.
    {
        const auto *document = m_state->tryGetDocumentOrNull();
        SelectionToolbarController &bar = m_links->toolbar();
        const auto &menus = m_tableHost->blockMenus();
        for (auto it = menus.cbegin(); it != menus.cend(); ++it) {
            const bool present = document && document->getNodeById(it.key());
            // Compared with the toolbar's own list, so only a mismatch acts. A table brought back
            // by an undo is present but not offered, and gets its menu again from the host.
            const bool offered = bar.embeddedBlockMenus().contains(it.key());
            if (present && !offered)
                bar.registerEmbeddedBlockMenu(it.key(), it.value());
            else if (!present && offered)
                bar.registerEmbeddedBlockMenu(it.key(), {});
        }
    }
    // Image blocks offer their own menu while their views live in the document.
    if (m_imageHost) {
        const auto *document = m_state->tryGetDocumentOrNull();
        SelectionToolbarController &bar = m_links->toolbar();
        for (auto it = m_imageHost->offeredMenus.begin(); it != m_imageHost->offeredMenus.end();) {
            // A menu needs both the node in the document and a state in the host; losing either
            // withdraws it. offeredMenus mirrors what was registered, so the two are changed
            // together.
            if (!document || !document->getNodeById(*it) || !m_imageHost->states.contains(*it)) {
                bar.registerEmbeddedBlockMenu(*it, {});
                it = m_imageHost->offeredMenus.erase(it);
            } else {
                ++it;
            }
        }
        // The toolbar keeps the opener, and a shared pointer in it would keep the host alive as
        // well.
        const std::weak_ptr<ImageBlockHost> weakHost = m_imageHost;
        for (auto it = m_imageHost->states.cbegin(); it != m_imageHost->states.cend(); ++it) {
            const QString id = it.key();
            if (m_imageHost->offeredMenus.contains(id) || !document || !document->getNodeById(id))
                continue;
            m_imageHost->offeredMenus.insert(id);
            bar.registerEmbeddedBlockMenu(id, [weakHost, id](QPointF global, std::function<void()> closed) {
                // The coroutine lambda captures nothing and takes all it needs as parameters,
                // which are copied into its frame. Captures would live in the temporary lambda and
                // be gone after the first suspension.
                runDetachedTask(
                    [](std::weak_ptr<ImageBlockHost> weak, QString id, QPointF global,
                       std::function<void()> closed) -> QCoro::Task<void> {
                        QCoro::Task<void> menu = ImageBlockActions::showContextMenu(weak.lock(), id, global);
                        co_await menu;
                        // Reached once the menu's task has finished, which is when the toolbar may
                        // come back.
                        if (closed)
                            closed();
                    }(weakHost, id, global, std::move(closed)),
                    QStringLiteral("[Image] block menu"));
            });
        }
    }
    const MathBlockComponentBuilder *builder = nullptr;
    // The assignment in the condition leaves null after each builder of another type, so a null
    // pointer after the loop means there is no math builder.
    for (const auto &candidate : m_view->config().componentBuilders)
        if ((builder = dynamic_cast<const MathBlockComponentBuilder *>(candidate.get())))
            break;
    const auto *document = m_state->tryGetDocumentOrNull();
    SelectionToolbarController &bar = m_links->toolbar();
    auto &layout = m_view->documentLayout();
    // Blocks gone from the document, or shown as something else now, lose their menu.
    for (auto it = m_mathBlockMenus.begin(); it != m_mathBlockMenus.end();) {
        const bool present = document && document->getNodeById(*it);
        auto *component = present ? layout.getViewComponentByNodeId(*it) : nullptr;
        // A block in the document that has no component at the moment keeps its menu; only a
        // component of another type, or a missing node, takes it away.
        if (!present || (component && !dynamic_cast<MathBlockSurface *>(component))) {
            bar.registerEmbeddedBlockMenu(*it, {});
            it = m_mathBlockMenus.erase(it);
        } else {
            ++it;
        }
    }
    // Placed after the loop above, so that old menus are withdrawn even without a math builder.
    if (!builder)
        return;
    const QPointer<RichDocEditor> self(this);
    for (const QString &id : builder->nodeIds()) {
        // The cast of a null component is null too, so a block without a view yet is passed over
        // and gets its menu on a later run.
        if (m_mathBlockMenus.contains(id) || !dynamic_cast<MathBlockSurface *>(layout.getViewComponentByNodeId(id)))
            continue;
        m_mathBlockMenus.insert(id);
        // Only the id is kept, and the view and surface are looked up when the menu opens, since
        // either may have been replaced since then.
        bar.registerEmbeddedBlockMenu(id, [self, id](QPointF global, std::function<void()> closed) {
            // Each early exit calls this to end the suppression set before the menu. It refers to
            // the parameter `closed`, so it is used only within this call.
            auto finish = [&closed] {
                if (closed)
                    closed();
            };
            if (!self || !self->m_view) {
                finish();
                return;
            }
            FolivaneView *view = self->m_view.get();
            auto *surface = dynamic_cast<MathBlockSurface *>(view->documentLayout().getViewComponentByNodeId(id));
            if (!surface) {
                finish();
                return;
            }
            // The panel may ask for the block's rectangle later, when the view is gone; it then
            // gets an empty one.
            QPointer<FolivaneView> guarded(view);
            QWidget *panel = surface->showBlockMenu(view->viewport(), global, [guarded, id]() -> QRectF {
                if (!guarded)
                    return QRectF();
                const auto box = guarded->documentLayout().componentRect(id);
                return box ? blockToolbarGlobalRect(*guarded, *box) : QRectF();
            });
            if (!panel) {
                finish();
                return;
            }
            // The panel's destruction counts as the menu's closing. `closed` is moved away here,
            // so finish() has nothing left to run after this point.
            QObject::connect(panel, &QObject::destroyed, panel, [closed = std::move(closed)] {
                if (closed)
                    closed();
            });
        });
    }
}

} // namespace zd
