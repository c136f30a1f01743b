/*
 * Joins the header bars, the empty-area menu, the command runner and the slots of one editor, and
 * is the host the bars ask for state and commands. The constructor wires them with hooks that look
 * up the view when called, since it can be missing. Each body build goes through makeBuilder,
 * which also starts following the current composer's selection. Selection changes and pointer
 * moves queue a single refresh of the bars. A remembered section stands in while there is no
 * selection and is dropped once one appears. After dispose, pointer events and section commands
 * are ignored.
 */
#include "views/editor/section_chrome.h"

#include "core/editor/section_canvas_export.h"

#include "views/editor/section_narrow_mode.h"

#include "views/editor/rich_doc_editor.h"
#include "views/editor/block_drag_session.h"
#include "views/editor/floating_chrome.h"
#include "views/editor/section_background_menu.h"
#include "views/editor/section_block_builder.h"
#include "views/editor/section_command_runner.h"
#include "views/editor/section_empty_area.h"
#include "views/editor/section_rows.h"
#include "views/editor/section_slots.h"

#include "core/editor/section_membership.h"
#include "theme/colors.h"
#include "utils/detached_task.h"

#include "folivane/editor/composer.h"
#include "folivane/input/focus_node.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace zd {

using namespace folivane;

SectionChrome::SectionChrome(RichDocEditor &editor) : m_editor(editor) {
    const QPointer<RichDocEditor> self(&editor);
    auto mounted = [self] { return self && self->editorView() != nullptr; };
    // The bars receive this object as their host while the runner, slots and empty area are still
    // null, so nothing may run a command through it until the constructor is done.
    m_bars = std::make_unique<SectionHeaderBars>(*this, &editor.hoverCursor(), &editor.blockDrag());
    SectionCommandRunner::Hooks commands;
    commands.mounted = mounted;
    commands.promptPosition = [self](const QString &headerId) -> std::optional<QPointF> {
        FolivaneView *view = self ? self->editorView() : nullptr;
        const auto rect = view ? view->documentLayout().componentRect(headerId) : std::nullopt;
        if (!rect)
            return std::nullopt;
        // From document to viewport to window coordinates, because the prompt is placed in the
        // window. With no view or no laid-out header the hook answers none, and the runner falls
        // back to the origin.
        return QPointF(view->viewport()->mapTo(self->window(), view->documentToViewport(rect->topLeft()).toPoint()));
    };
    // The section whose menu was used is the one saved, wherever the caret is.
    commands.exportCanvas = [self](const QString &headerId) {
        if (self && self->state().sectionViewCommands)
            self->state().sectionViewCommands->exportSectionJsonCanvasOf(headerId);
    };
    m_commands = std::make_unique<SectionCommandRunner>(editor.state(), std::move(commands));
    m_slots = std::make_unique<SectionSlots>(editor.state(), mounted);
    SectionEmptyArea::Hooks area;
    area.view = [self] { return self ? self->editorView() : nullptr; };
    area.sectionsEnabled = [self] { return self && self->state().sections().sectionsEnabled(); };
    area.hasFocus = [self] {
        auto *focus = self ? self->focusNode() : nullptr;
        return focus && focus->hasFocus();
    };
    area.ensureFocus = [self] {
        if (auto *focus = self ? self->focusNode() : nullptr; focus && !focus->hasFocus())
            focus->requestFocus(Qt::OtherFocusReason);
    };
    area.focusSection = [this](const std::optional<QString> &id) { focusSection(id); };
    area.menuContext = &editor;
    area.paper = [this] { return paper(); };
    // The pointer leads into the editor's own params, so it must not be kept beyond the editor's
    // life.
    area.insertActions = [self]() -> const InsertMenuActions * { return self ? &self->params().insertMenuActions : nullptr; };
    area.clipboardText = [] { return QGuiApplication::clipboard()->text(); };
    area.paste = [self] {
        if (self && self->clipboard())
            self->clipboard()->pasteFromClipboardFromContextMenu();
    };
    area.runCommand = [this](const QString &id, SectionMenuAction action, QPointF global) {
        // Remembered before the command runs, so that activeSectionId answers with this section
        // while there is no selection.
        rememberSection(id);
        // The empty area's menu opens the background colours where it was opened itself.
        if (action == SectionMenuAction::background)
            openBackgroundMenu(id, global.toPoint(), false);
        else
            runSectionCommand(id, action);
    };
    area.armSlot = [this](const QString &sectionId, const QString &cardId) { m_slots->arm(sectionId, cardId); };
    area.mounted = mounted;
    m_emptyArea = std::make_unique<SectionEmptyArea>(editor.state(), std::move(area));
}

SectionChrome::~SectionChrome() { dispose(); }

// May be called early by the editor and again by the destructor; the flag turns the second call
// into a no-op.
void SectionChrome::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_slots->clear();
    // The listener is removed only if the state still holds the same composer. Otherwise the
    // stored pointer may refer to one that went with its document, so it is compared and
    // forgotten, not dereferenced.
    if (m_listenedComposer && m_selectionListener && m_listenedComposer == m_editor.state().composer())
        m_listenedComposer->selectionNotifier().removeListener(m_selectionListener);
    m_listenedComposer = nullptr;
    m_selectionListener = 0;
}

// The armed slot and the remembered section are both kept as ids of the old document, so neither
// may survive the change.
void SectionChrome::documentChanged() {
    m_slots->clear();
    m_remembered.reset();
}

std::shared_ptr<SectionBlockBuilder> SectionChrome::makeBuilder(std::shared_ptr<FloatingChromeRegistry> registry,
                                                                std::shared_ptr<BlockSelectionContext> selection) {
    // Each build is the moment to notice a new composer, since nothing else here calls
    // followSelection.
    followSelection();
    // A new map per build: an older builder that is still alive goes on writing to its own map,
    // while the bars read this one through headerInfo().
    m_headerInfo = std::make_shared<SectionHeaderInfoMap>();
    SectionBlockInputs in;
    in.chromeRegistry = std::move(registry);
    in.selectionContext = std::move(selection);
    in.headerInfo = m_headerInfo;
    in.pills = m_bars.get();
    // Holds the editor weakly because the builder is shared and may outlive it; a missing view
    // gives no rectangle.
    in.componentRect = [self = QPointer<RichDocEditor>(&m_editor)](const QString &id) -> std::optional<QRectF> {
        FolivaneView *view = self ? self->editorView() : nullptr;
        return view ? view->documentLayout().componentRect(id) : std::nullopt;
    };
    return std::make_shared<SectionBlockBuilder>(std::move(in));
}

void SectionChrome::followSelection() {
    MutableDocumentComposer *composer = m_editor.state().composer();
    // Builds with an unchanged composer stop here, which keeps a second listener from being added
    // to it.
    if (m_disposed || composer == m_listenedComposer)
        return;
    // The composer listened to before went with its document: so did its slot and focus.
    if (m_listenedComposer)
        documentChanged();
    m_listenedComposer = composer;
    // The weak flag is tested before any member is touched, because the callback holds a bare
    // `this`. Without a composer the listener id is 0.
    m_selectionListener = composer ? composer->selectionNotifier().addListener([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        // A real selection takes over from the section focused as a whole. When the selection is
        // cleared, the remembered section is left as it is.
        if (m_editor.state().composer() && m_editor.state().composer()->selection())
            m_remembered.reset();
        refreshSoon();
    })
                                   : 0;
}

ContentTapDelegateFactory SectionChrome::tapDelegateFactory() {
    return [this, alive = std::weak_ptr<bool>(m_alive)](const FolivaneContext &) -> ContentTapDelegate * {
        // Evaluated before m_emptyArea in both callbacks, so a delegate that outlives this object
        // reports the tap as not handled.
        auto live = [alive] { return !alive.expired(); };
        return new SectionEmptyDoubleTap(
            [this, live](const DocumentTapDetails &d) { return live() && m_emptyArea->handleTap(d.layoutOffset); },
            [this, live](const DocumentTapDetails &d) { return live() && m_emptyArea->handleDoubleTap(d.layoutOffset); });
    };
}

bool SectionChrome::handlePointer(QEvent *event, FolivaneView &view) {
    if (m_disposed)
        return false;
    // The bars float above the document, so they get each event before the empty area below them
    // is considered.
    if (m_bars->handlePointer(event, view))
        return true;
    // Moves are observed but not taken: the refresh is queued and the event still goes on to the
    // document, as does any press other than the right button.
    if (event->type() == QEvent::MouseMove)
        refreshSoon();
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::RightButton)
        return false;
    // The hit test works in document coordinates, whereas the menu opens at the global position of
    // the same press; the spot's own point is passed along with it.
    const auto spot = m_emptyArea->freeSectionEmptyAt(view.viewportToDocument(mouse->position()));
    if (!spot)
        return false;
    m_emptyArea->showMenu(spot->sectionId, spot->point, mouse->globalPosition().toPoint());
    return true;
}

void SectionChrome::refreshSoon() {
    // Many moves within one turn of the event loop lead to one refresh.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // The layout takes the pointer's region after this event: the bars look once it has.
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(m_alive)] {
        // The timer has no context object to cancel it, so this test is what stops it from
        // touching a destroyed object.
        if (alive.expired())
            return;
        // Cleared before the refresh, so that a request made while refreshing queues another one
        // and is not swallowed.
        m_refreshQueued = false;
        if (!m_disposed)
            m_bars->refresh();
    });
}

// Unlike activeSectionId, this answers none while text is selected, even if the selection lies
// inside a section.
std::optional<QString> SectionChrome::focusedSection() const {
    const auto *composer = m_editor.state().composer();
    if (composer && composer->selection())
        return std::nullopt;
    return m_remembered;
}

void SectionChrome::focusSection(const std::optional<QString> &sectionId) {
    m_remembered = sectionId;
    refreshSoon();
}

std::optional<QString> SectionChrome::activeSectionId() const {
    const auto *composer = m_editor.state().composer();
    const auto *document = m_editor.state().tryGetDocumentOrNull();
    // The extent, the moving end of the selection, decides. A selection that starts in section A
    // and ends in section B makes B active, and the remembered section is not consulted.
    if (composer && composer->selection() && document)
        return SectionMembership(*document).sectionHeaderIdFor(composer->selection()->extent().nodeId());
    return m_remembered;
}

void SectionChrome::rememberSection(const QString &sectionId) { focusSection(sectionId); }

// Has three answers: none when there is no narrow mode to ask, otherwise whatever that mode says
// about the section, which may also be none.
std::optional<bool> SectionChrome::narrowOverviewOf(const QString &sectionId) const {
    const SectionNarrowMode *narrow = m_editor.sectionNarrowMode();
    return narrow ? narrow->sectionNarrowOverviewOf(sectionId) : std::nullopt;
}

// The overview opens its first card in detail; the detail goes back to the overview.
void SectionChrome::toggleNarrowMode(const QString &sectionId) {
    if (SectionNarrowMode *narrow = m_editor.sectionNarrowMode())
        narrow->toggleSectionNarrowMode(sectionId);
}

// Connectors count as hidden only when row state exists and does not list the section as grouped;
// before there is any row state the answer is false.
bool SectionChrome::connectorsHiddenFor(const QString &sectionId) const {
    const SectionRowState *rows = m_editor.sectionRowState();
    return rows && !rows->groupedSections.contains(sectionId);
}

QString SectionChrome::hoveredSectionId() const {
    FolivaneView *view = m_editor.editorView();
    return view ? view->documentLayout().hoveredGroupId() : QString();
}

bool SectionChrome::freeLayoutEnabled() const { return m_editor.state().sections().sectionsEnabled(); }

QColor SectionChrome::paper() const { return colorWithFallback(m_editor.params().paperColorHex, Qt::white); }

std::optional<QRectF> SectionChrome::headerRect(const QString &sectionId) const {
    FolivaneView *view = m_editor.editorView();
    return view ? view->documentLayout().componentRect(sectionId) : std::nullopt;
}

void SectionChrome::repaintDocumentRect(const QRectF &rect) {
    // The rectangle is rounded outwards and widened by 2 px so that antialiased edges are
    // repainted too: a span from 10.4 to 20.6 becomes 10 to 21, then 8 to 23.
    if (FolivaneView *view = m_editor.editorView())
        view->viewport()->update(view->documentToViewport(rect).toAlignedRect().adjusted(-2, -2, 2, 2));
}

QWidget *SectionChrome::menuContext() const { return m_editor.editorView() ? m_editor.editorView()->viewport() : nullptr; }

// Without a view the offset comes back unconverted, so callers need a view for a true screen
// position.
QPointF SectionChrome::documentToGlobal(QPointF documentOffset) const {
    FolivaneView *view = m_editor.editorView();
    return view ? QPointF(view->viewport()->mapToGlobal(view->documentToViewport(documentOffset))) : documentOffset;
}

void SectionChrome::runSectionCommand(const QString &sectionId, SectionMenuAction action) {
    if (m_disposed)
        return;
    // Handled here because the runner does nothing for this action: the menu needs a place on the
    // screen, which only the bar's parts can give.
    if (action == SectionMenuAction::background) {
        // Chosen in the bar's menu: the colours open under its menu button, while it is there.
        if (const auto parts = m_bars->partsOf(sectionId))
            openBackgroundMenu(sectionId, documentToGlobal(parts->menu.bottomRight()).toPoint(), true);
        return;
    }
    m_commands->run(sectionId, action);
}

void SectionChrome::openBackgroundMenu(const QString &sectionId, QPoint global, bool alignRight) {
    if (m_disposed)
        return;
    // The task may outlast both the editor and its viewport, so it is given guarded pointers and
    // not references.
    runDetachedTask(showSectionBackgroundMenu(QPointer<RichDocEditor>(&m_editor), sectionId, QPointer<QWidget>(menuContext()),
                                              global, alignRight),
                    QStringLiteral("section background menu"));
}

} // namespace zd
