#include "views/links/rich_doc_links.h"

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
#include <QPalette>
#include <QTimer>
#include <QWidget>

namespace zd {

RichDocLinks::RichDocLinks(RichDocEditorState &state, QWidget *editor, std::function<folivane::FolivaneView *()> view)
    : m_state(state), m_wiki(std::make_unique<WikiLinkCompletion>(state)) {
    auto caretRect = [this, editor, view]() -> std::optional<QRectF> {
        auto *v = view ? view() : nullptr;
        auto *composer = m_state.composer();
        if (!v || !composer || !composer->selection())
            return std::nullopt;
        // The edit that moved the caret may not be laid out yet.
        v->ensureLaidOut();
        const auto rect = v->documentLayout().getRectForPosition(composer->selection()->extent());
        if (!rect)
            return std::nullopt;
        const QRectF shown = v->documentToViewport(*rect);
        const QPoint inEditor = v->viewport()->mapTo(editor, shown.topLeft().toPoint());
        return QRectF(inEditor, shown.size());
    };
    m_popup = std::make_unique<WikiCompletionPopup>(*m_wiki, editor, caretRect, [this] {
        return paperColorHex ? paperColorHex() : QString();
    });
    m_wiki->setView(m_popup.get());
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
        const auto sel = *composer->selection();
        const auto base = v->documentLayout().getRectForPosition(sel.base());
        const auto extent = v->documentLayout().getRectForPosition(sel.extent());
        const auto b = base ? toOverlay(*base) : std::nullopt;
        const auto e = extent ? toOverlay(*extent) : std::nullopt;
        if (!b || !e)
            return std::nullopt;
        return QRectF(b->topLeft(), e->bottomRight()).normalized();
    };
    h.visibleBlockRect = [this](const QString &id) { return m_state.liveText().visibleBlockRect(id); };
    h.findPanelOpen = [this] { return m_state.find().findPanelVisible; };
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
    m_universal->showDialog = [this, editor](const QString &displayText, const QString &target,
                                             UniversalLinkFlow::DialogDone done) {
        UniversalLinkDialog config;
        config.displayText = displayText;
        config.target = target;
        config.paperColor = colorWithFallback(paperColorHex ? paperColorHex() : QString(), QColor(Qt::white));
        config.inkColor = getHighContrastInkColor(config.paperColor);
        config.wikiLinkQuery = m_wiki->wikiLinkQuery;
        config.noteBlocksLoader = m_wiki->noteBlocksLoader;
        // The keyboard goes back to the text once the dialog closed, whatever its answer (a
        // table cell's own edit takes it back itself).
        const bool cellActive = m_state.formattingHooks.activeTableCell && m_state.formattingHooks.activeTableCell();
        std::weak_ptr<int> alive = m_alive;
        showUniversalLinkDialog(editor, std::move(config),
                                [this, editor, alive, cellActive, done = std::move(done)](std::optional<QVariantMap> answer) {
                                    done(std::move(answer));
                                    if (cellActive || alive.expired())
                                        return;
                                    // After the dialog's layer is gone, which drops the focus it held.
                                    QTimer::singleShot(0, editor, [this, alive] {
                                        if (!alive.expired() && m_state.viewHooks.requestFocus)
                                            m_state.viewHooks.requestFocus();
                                    });
                                });
    };
}

RichDocLinks::~RichDocLinks() {
    m_toolbar->dispose();
    m_wiki->dismissWikiLinkOverlay();
    m_wiki->setView(nullptr);
}

std::vector<folivane::KeyboardAction> RichDocLinks::keyboardActions() {
    return {fixLinkDeletionProtection, fixLinkNavigationAtomically,
            [this](const folivane::FolivaneContext &context, const folivane::KeyEvent &event) {
                return m_wiki->wikiLinkKeyboardAction(context, event);
            }};
}

void RichDocLinks::attach() {
    m_wiki->attach();
    installWebLinkHooks(m_state);
    if (auto *composer = m_state.composer(); composer != m_toolbarComposer) {
        // A replaced composer keeps its listener, which checks that it is still the current one.
        m_toolbarComposer = composer;
        std::weak_ptr<int> alive = m_alive;
        if (composer)
            composer->selectionNotifier().addListener([this, alive, composer] {
                if (alive.lock() && m_state.composer() == composer)
                    m_toolbar->notifySelectionRect();
            });
    }
    // Escape while the toolbar is up removes it whatever holds it open.
    m_state.keys().keyHooks.removeSelectionToolbar = [this] {
        const bool had = m_toolbar->hasEntry();
        m_toolbar->removeSelectionToolbarWys(true);
        return had;
    };
    m_state.caretGuards().caretHooks.removeSelectionToolbar = [this] { m_toolbar->removeSelectionToolbarWys(); };
    m_state.formattingHooks.insertUniversalLink = [this](const std::optional<folivane::DocumentSelection> &last) {
        m_universal->insertUniversalLink(last);
    };
}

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
