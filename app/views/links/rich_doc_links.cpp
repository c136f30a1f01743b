/*
 * Builds the link helpers of one editor view and joins them to it: wiki-link completion, selection
 * toolbar, link dialog, hover preview and link menus. The constructor fills their hooks with
 * lambdas, through which they ask for geometry, colours and state when they need them. Rectangles
 * go from document to viewport coordinates, then to the editor or its overlay. attach() ties the
 * helpers to the composer now in the state and has to run again after a new document or view.
 * Global pointer positions become links in linkHitAt(), which serves both the hover and the menu.
 */
#include "views/links/rich_doc_links.h"

#include "core/clipboard/block_insertion.h"

#include "views/links/link_menus.h"
#include "views/links/link_preview_overlay.h"
#include "views/links/selection_toolbar_frame.h"
#include "views/links/universal_link_dialog.h"
#include "views/links/wiki_completion_popup.h"

#include "theme/colors.h"
#include "ui/common/overlay_layer.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/diagnostics/diagnostic_log.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>
#include <QWidget>

namespace zd {

// The view comes as a getter and is asked for anew at each use, because it may be null or replaced
// during this object's life. The lambdas below keep copies of that getter and of the raw editor
// pointer. m_wiki is made in the initialiser list since the pop-up and the dialog flow built later
// both hold on to it.
RichDocLinks::RichDocLinks(RichDocEditorState &state, QWidget *editor, std::function<folivane::FolivaneView *()> view)
    : m_state(state), m_wiki(std::make_unique<WikiLinkCompletion>(state)), m_view(view), m_editor(editor) {
    auto caretRect = [this, editor, view]() -> std::optional<QRectF> {
        auto *v = view ? view() : nullptr;
        auto *composer = m_state.composer();
        if (!v || !composer || !composer->selection())
            return std::nullopt;
        // The edit that moved the caret may not be laid out yet.
        v->ensureLaidOut();
        // The extent is the moving end of a selection, so the pop-up follows the caret even when
        // text is selected.
        const auto rect = v->documentLayout().getRectForPosition(composer->selection()->extent());
        if (!rect)
            return std::nullopt;
        const QRectF shown = v->documentToViewport(*rect);
        // mapTo() needs the editor to be an ancestor of the viewport. Only the corner is rounded
        // to whole pixels, for example (10.6, 20.2) to (11, 20); the size stays as laid out.
        const QPoint inEditor = v->viewport()->mapTo(editor, shown.topLeft().toPoint());
        return QRectF(inEditor, shown.size());
    };
    m_popup = std::make_unique<WikiCompletionPopup>(*m_wiki, editor, caretRect, [this] {
        return paperColorHex ? paperColorHex() : QString();
    });
    // The completion gets a plain pointer to the pop-up, which m_popup owns; the destructor takes
    // it back before the pop-up goes.
    m_wiki->setView(m_popup.get());
    // Only a default: openExternalLink() reads the member at each call, so a replacement set later
    // takes effect at once.
    urlOpener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    m_toolbar = std::make_unique<SelectionToolbarController>(state);
    auto &h = m_toolbar->hooks;
    // Window coordinates are those of the overlay the toolbar is placed in.
    auto toOverlay = [editor, view](const QRectF &documentRect) -> std::optional<QRectF> {
        auto *v = view ? view() : nullptr;
        QWidget *overlay = overlayFor(editor);
        if (!v || !overlay)
            return std::nullopt;
        const QRectF shown = v->documentToViewport(documentRect);
        return QRectF(v->viewport()->mapTo(overlay, shown.topLeft().toPoint()), shown.size());
    };
    h.layoutAvailable = [view] { return view && view() != nullptr; };
    h.caretRectGlobal = [this, view, toOverlay]() -> std::optional<QRectF> {
        auto *v = view ? view() : nullptr;
        auto *composer = m_state.composer();
        if (!v || !composer || !composer->selection())
            return std::nullopt;
        const auto rect = v->documentLayout().getRectForPosition(composer->selection()->extent());
        return rect ? toOverlay(*rect) : std::nullopt;
    };
    h.selectionRectGlobal = [this, view, toOverlay]() -> std::optional<QRectF> {
        auto *v = view ? view() : nullptr;
        auto *composer = m_state.composer();
        if (!v || !composer || !composer->selection())
            return std::nullopt;
        // The selection's two ends are measured separately, and either may lack a rectangle, in
        // which case there is no selection rectangle either.
        const auto sel = *composer->selection();
        const auto base = v->documentLayout().getRectForPosition(sel.base());
        const auto extent = v->documentLayout().getRectForPosition(sel.extent());
        const auto b = base ? toOverlay(*base) : std::nullopt;
        const auto e = extent ? toOverlay(*extent) : std::nullopt;
        if (!b || !e)
            return std::nullopt;
        // In a backward selection the base lies after the extent. With the base's corner at (200,
        // 100) and the extent's at (80, 60) the raw size is -120 by -40; normalized() turns it
        // into a 120 by 40 box at (80, 60).
        return QRectF(b->topLeft(), e->bottomRight()).normalized();
    };
    h.visibleBlockRect = [this](const QString &id) { return m_state.liveText().visibleBlockRect(id); };
    h.findPanelOpen = [this] { return m_state.find().findPanelVisible; };
    // Falls back to the editor's own size when it has no overlay, so the toolbar's controller gets
    // a size in either case.
    h.windowSize = [editor] {
        QWidget *overlay = overlayFor(editor);
        return overlay ? QSizeF(overlay->size()) : QSizeF(editor->size());
    };
    h.editorBoxGlobal = [editor]() -> std::optional<QRectF> {
        QWidget *overlay = overlayFor(editor);
        if (!overlay || !editor->isVisible())
            return std::nullopt;
        return QRectF(editor->mapTo(overlay, QPoint(0, 0)), QSizeF(editor->size()));
    };
    h.createLayer = [this, editor]() -> std::unique_ptr<SelectionToolbarLayer> {
        // Colours and rows are taken when the layer is created, and the frame keeps its own
        // copies. A changed paper colour or a new toolbarRows therefore shows with the next layer,
        // not with a rebuild of the present one.
        const QColor surface =
            colorWithFallback(paperColorHex ? paperColorHex() : QString(), editor->palette().color(QPalette::Base));
        return std::make_unique<SelectionToolbarFrame>(*m_toolbar, editor, getHighContrastInkColor(surface), surface,
                                                       toolbarRows);
    };

    m_universal = std::make_unique<UniversalLinkFlow>(state, *m_wiki);
    m_universal->hideSelectionToolbar = [this] { m_toolbar->removeSelectionToolbarWys(true); };
    m_universal->activeTableCell = [this]() -> std::optional<ActiveTableCell> {
        return m_state.formattingHooks.activeTableCell ? m_state.formattingHooks.activeTableCell() : std::nullopt;
    };
    m_universal->insertRefBlock = [this](const QString &blockId, const QString &label, const QString &mode,
                                         const QString &preview, const QString &title) {
        // A missing resolver or an unknown title leaves the id empty, and the block is inserted
        // all the same.
        const std::optional<QString> noteId = resolveNoteId ? resolveNoteId(title) : std::nullopt;
        BlockInsertion(m_state).insertRefBlockNodeAtCaret(blockId, label, mode, preview, title, noteId);
    };
    m_universal->showDialog = [this](const QString &displayText, const QString &target,
                                     UniversalLinkFlow::DialogDone done) {
        openLinkDialog(displayText, target, std::nullopt, std::move(done));
    };

    m_hover = std::make_unique<LinkHoverController>(state.clock(), [this] { return m_state.mounted(); });
    m_hover->modifierHeld = [] {
        // Asks the system for the keys held right now; keyboardModifiers() would give the state as
        // of the last event Qt handled, which can be stale when the keys change while another
        // window has the focus.
        return bool(QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    };
    m_previewOverlay = std::make_unique<LinkPreviewOverlay>(*m_hover, editor);
    // These wrappers look the callbacks up at call time, so the owner can set paperColorHex and
    // fontColorHex after construction. An unset callback gives an empty string.
    m_previewOverlay->paperColorHex = [this] { return paperColorHex ? paperColorHex() : QString(); };
    m_previewOverlay->fontColorHex = [this] { return fontColorHex ? fontColorHex() : QString(); };
    m_hover->setView(m_previewOverlay.get());
    m_menus = std::make_unique<LinkMenus>(state, *m_hover, editor);
    m_menus->paperColorHex = [this] { return paperColorHex ? paperColorHex() : QString(); };
    m_menus->onJump = [this](const QString &target) {
        if (onWikiLinkOpen)
            onWikiLinkOpen(target);
    };
    // Goes through openExternalLink() rather than straight to urlOpener, so that menu links get
    // the same scheme check and the same log entry on failure.
    m_menus->openExternal = [this](const QString &url) { return openExternalLink(url); };
    m_menus->showDialog = [this](const QString &display, const QString &target, const std::optional<QString> &title,
                                 LinkMenus::DialogDone done) { openLinkDialog(display, target, title, std::move(done)); };
    m_menus->insertUniversalLink = [this] { m_universal->insertUniversalLink(std::nullopt); };
}

// Shared by the universal link flow, which passes no title, and by the link menus. done receives
// the dialog's answer unchanged, with an empty optional included.
void RichDocLinks::openLinkDialog(const QString &displayText, const QString &target, const std::optional<QString> &title,
                                  std::function<void(std::optional<QVariantMap>)> done) {
    QWidget *editor = m_editor;
    UniversalLinkDialog config;
    config.displayText = displayText;
    config.target = target;
    config.dialogTitle = title;
    // The dialog falls back to white paper, while the toolbar falls back to the editor palette's
    // Base. The ink is derived from the result, so it has to come second.
    config.paperColor = colorWithFallback(paperColorHex ? paperColorHex() : QString(), QColor(Qt::white));
    config.inkColor = getHighContrastInkColor(config.paperColor);
    config.wikiLinkQuery = m_wiki->wikiLinkQuery;
    config.noteBlocksLoader = m_wiki->noteBlocksLoader;
    // The keyboard goes back to the text once the dialog closed, whatever its answer (a
    // table cell's own edit takes it back itself).
    const bool cellActive = m_state.formattingHooks.activeTableCell && m_state.formattingHooks.activeTableCell();
    // The token expires together with this object. The dialog can answer later than that, so the
    // callback tests it before touching any member.
    std::weak_ptr<int> alive = m_alive;
    // No link overlay shows over the dialog while it is open.
    m_hover->setLinkMenuOpen(true);
    showUniversalLinkDialog(editor, std::move(config),
                            [this, editor, alive, cellActive, done = std::move(done)](std::optional<QVariantMap> answer) {
                                if (!alive.expired())
                                    m_hover->setLinkMenuOpen(false);
                                // Runs even when this object is gone, and so must not rely on it.
                                // Its code could also end this object, which is why the token is
                                // tested again on the next line.
                                done(std::move(answer));
                                if (cellActive || alive.expired())
                                    return;
                                // After the dialog's layer is gone, which drops the focus it held.
                                QTimer::singleShot(0, editor, [this, alive] {
                                    if (!alive.expired() && m_state.viewHooks.requestFocus)
                                        m_state.viewHooks.requestFocus();
                                });
                            });
}

// The views are owned here but the controllers hold plain pointers to them, so both links are cut
// before the members go. The completion is dismissed while its pop-up is still set, which lets the
// dismissal reach it. Members are then destroyed in reverse order of declaration, the preview
// overlay before the hover controller and the pop-up before the completion.
RichDocLinks::~RichDocLinks() {
    m_hover->setView(nullptr);
    m_hover->dispose();
    m_toolbar->dispose();
    m_wiki->dismissWikiLinkOverlay();
    m_wiki->setView(nullptr);
}

std::vector<folivane::KeyboardAction> RichDocLinks::keyboardActions() {
    // The order counts: deletion protection and navigation over link markup come before the
    // completion's keys. The last action holds this object's address, so the list must not be used
    // after it is destroyed.
    return {fixLinkDeletionProtection, fixLinkNavigationAtomically,
            [this](const folivane::FolivaneContext &context, const folivane::KeyEvent &event) {
                return m_wiki->wikiLinkKeyboardAction(context, event);
            }};
}

// Can be called repeatedly. The hooks are plain assignments that replace the former ones, while
// the selection listener is added only when the composer differs from the last one seen.
void RichDocLinks::attach() {
    m_wiki->attach();
    installWebLinkHooks(m_state);
    if (auto *composer = m_state.composer(); composer != m_toolbarComposer) {
        // A replaced composer keeps its listener, which checks that it is still the current one.
        m_toolbarComposer = composer;
        std::weak_ptr<int> alive = m_alive;
        if (composer)
            composer->selectionNotifier().addListener([this, alive, composer] {
                // composer is only compared here, not followed, and the token comes first because
                // m_state is reached through this object.
                if (alive.lock() && m_state.composer() == composer)
                    m_toolbar->notifySelectionRect();
            });
    }
    // Escape while the toolbar is up removes it whatever holds it open.
    m_state.keys().keyHooks.removeSelectionToolbar = [this] {
        // Read before the removal, since afterwards there would be nothing left to tell the key
        // handler that Escape had something to close.
        const bool had = m_toolbar->hasEntry();
        m_toolbar->removeSelectionToolbarWys(true);
        return had;
    };
    // Caret moves use the default argument, unlike Escape above, which passes true to remove the
    // toolbar in any case.
    m_state.caretGuards().caretHooks.removeSelectionToolbar = [this] { m_toolbar->removeSelectionToolbarWys(); };
    m_state.formattingHooks.insertUniversalLink = [this](const std::optional<folivane::DocumentSelection> &last) {
        m_universal->insertUniversalLink(last);
    };
    // Escape while a link overlay is up closes it; closing every overlay closes it too.
    m_state.keys().keyHooks.linkPreviewShown = [this] { return m_hover->overlayShown(); };
    m_state.keys().keyHooks.dismissLinkPreview = [this] { m_hover->dismissLinkPreview(); };
}

// Gives nothing without a view or document, or when the point falls in a node that is not text. A
// text position is then matched against the node's links by linkHitAtOffset().
std::optional<LinkHit> RichDocLinks::linkHitAt(QPoint global) const {
    folivane::FolivaneView *view = m_view ? m_view() : nullptr;
    const auto *document = m_state.tryGetDocumentOrNull();
    if (!view || !document)
        return std::nullopt;
    // The layout works in document coordinates, so the global point is first mapped into the
    // viewport and then into the document.
    const QPointF viewportPoint = view->viewport()->mapFromGlobal(global);
    const QPointF documentPoint = view->viewportToDocument(viewportPoint);
    const auto position = view->documentLayout().getDocumentPositionAtOffset(documentPoint);
    if (!position || !position->nodePosition().isText())
        return std::nullopt;
    const folivane::DocumentNodePtr node = document->getNodeById(position->nodeId());
    const QString id = position->nodeId();
    return linkHitAtOffset(node, position->nodePosition().asText().offset(), [&](int start, int end) {
        using folivane::DocumentPosition;
        using folivane::TextAffinity;
        using folivane::TextNodePosition;
        // end is the span's last character, while a selection ends after it, hence the + 1: a span
        // from 4 to 9 is measured from position 4 to position 10. A span without a rectangle
        // counts as not hit.
        const auto rect = view->documentLayout().getRectForSelection(
            DocumentPosition(id, TextNodePosition(start, TextAffinity::downstream)),
            DocumentPosition(id, TextNodePosition(end + 1, TextAffinity::downstream)));
        return rect && rect->contains(documentPoint);
    });
}

void RichDocLinks::pointerHovered(QPoint global) {
    // The flag covers the link dialog as well, since openLinkDialog() sets it for as long as the
    // dialog is open.
    if (m_hover->linkMenuOpen())
        return;
    m_hover->onLinkHover(linkHitAt(global), QPointF(global));
}

bool RichDocLinks::openLinkMenuAt(QPoint global) {
    const std::optional<LinkHit> hit = linkHitAt(global);
    if (!hit)
        return false;
    return m_menus->openForHit(*hit, QPointF(global));
}

// True only when the address was accepted and the opener reported success. On failure the address
// is checked a second time, just to log which of the two went wrong.
bool RichDocLinks::openExternalLink(const QString &linkText) {
    if (openWebLink(linkText, urlOpener))
        return true;
    // The address itself may hold secrets (tokens in queries): only why it was not opened.
    DiagnosticLog::instance().record(QStringLiteral("[LINK] not opened: %1")
                                         .arg(openableWebUrl(linkText) ? QStringLiteral("the system could not open it")
                                                                       : QStringLiteral("not a web address")));
    return false;
}

} // namespace zd
