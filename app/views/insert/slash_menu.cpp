/*
 * Opens an insert menu at the caret while the text before it in a paragraph is a slash and a
 * query, and turns a choice into an edit followed by an action. A composer listener reruns the
 * trigger check on selection changes; the check either closes the menu or stores query, node and
 * highlight and shows the list. Keys and clicks meet in applySlashSelection, which removes the
 * typed command, closes the menu and runs the action a frame later. Deferred callbacks hold a weak
 * reference to m_alive and do nothing once the menu is gone.
 */
#include "views/insert/slash_menu.h"

#include "views/insert/insert_menu_overlay_list.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/overlay_layer.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace zd {

using folivane::ExecutionInstruction;
using folivane::ParagraphNode;
using folivane::TextNodePosition;

namespace {

// The empty markers (zero-width spaces) a paragraph starts with, up to `end`.
int leadingEmptyMarkers(const QString &text, int end) {
    // Stops at the first other character, so markers further on are not counted. For a marker
    // followed by "/ta" and an end of 4 the result is 1.
    int n = 0;
    while (n < end && text.at(n) == QChar(kZwsp))
        ++n;
    return n;
}

// Sees every mouse press of the application and reports those outside `inside`.
class SlashOutsidePressFilter : public QObject {
public:
    SlashOutsidePressFilter(std::function<QWidget *()> inside, std::function<void()> onOutside)
        : m_inside(std::move(inside)), m_onOutside(std::move(onOutside)) {}

protected:
    // Returns false in every case, so the press still reaches its target. The callback is copied
    // into the timer because running it can destroy this filter; a filter destroyed earlier takes
    // its pending call with it.
    bool eventFilter(QObject *watched, QEvent *event) override {
        // An application filter also sees objects that are not widgets, and the cast below needs a
        // widget.
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        QWidget *target = static_cast<QWidget *>(watched);
        QWidget *inside = m_inside();
        if (inside && (target == inside || inside->isAncestorOf(target)))
            return false;
        // Closing runs after this press is delivered: the press may move the caret first.
        QTimer::singleShot(0, this, [onOutside = m_onOutside] { onOutside(); });
        return false;
    }

private:
    std::function<QWidget *()> m_inside;
    std::function<void()> m_onOutside;
};

} // namespace

// Places the menu from an estimate of 40 pixels per item, at least 48. One item needs 48 + 22 = 70
// pixels of room: in a window 800 high, a caret from 700 to 720 leaves 80, so the menu goes below
// at 728. A caret from 740 to 760 leaves 40, so it goes above at 740 - 50 - 8 = 682.
SlashMenuPlacement slashMenuPlacement(const QRectF &caret, double windowHeight, double overlayWidth, int itemCount) {
    const double h = std::clamp(itemCount * 40.0, 48.0, SlashMenu::kMaxHeight);
    SlashMenuPlacement place;
    // Below also wins when neither side has room.
    place.below = windowHeight - caret.bottom() >= h + 22 || caret.top() <= h + 22;
    place.top = place.below ? caret.bottom() + 8 : caret.top() - (h + 2) - 8;
    // An overlay narrower than the menu and its margins keeps the menu at the left margin.
    const double maxLeft = overlayWidth - SlashMenu::kWidth - 10;
    place.left = std::max(10.0, std::min(caret.left(), maxLeft));
    return place;
}

SlashMenu::SlashMenu(RichDocEditorState &state, QWidget *editor, std::function<folivane::FolivaneView *()> view)
    : m_state(state), m_editor(editor), m_view(std::move(view)) {}

SlashMenu::~SlashMenu() {
    detach();
    hideWysInsertMenu();
}

QWidget *SlashMenu::overlayEntry() const { return m_slashOverlayEntry.data(); }

// Call again whenever the state may have a new composer; for an unchanged one it does nothing.
void SlashMenu::attach() {
    auto *composer = m_state.composer();
    if (composer == m_listenedComposer)
        return;
    // A replaced composer may be gone already: its listener stays with it and checks that it is
    // still the current one.
    m_listenedComposer = composer;
    m_selectionListener = 0;
    std::weak_ptr<int> alive = m_alive;
    if (composer)
        m_selectionListener = composer->selectionNotifier().addListener([this, alive, composer] {
            // The alive check comes first, since `this` may only be used while it holds.
            if (alive.lock() && m_state.composer() == composer)
                checkForSlashCommandTrigger();
        });
}

void SlashMenu::detach() {
    // The stored pointer is compared, not followed, until it proves to be the current composer; a
    // replaced one may already be deleted.
    if (m_listenedComposer && m_selectionListener && m_listenedComposer == m_state.composer())
        m_listenedComposer->selectionNotifier().removeListener(m_selectionListener);
    m_listenedComposer = nullptr;
    m_selectionListener = 0;
}

// Only a collapsed selection inside a paragraph's text can give a query; everything else leaves it
// unset and closes an open menu.
void SlashMenu::checkForSlashCommandTrigger() {
    auto *composer = m_state.composer();
    auto *document = m_state.tryGetDocumentOrNull();
    const auto selection = composer ? composer->selection() : std::nullopt;
    std::optional<QString> query;
    QString nodeId;
    if (document && selection && selection->isCollapsed() && selection->extent().nodePosition().isText()) {
        nodeId = selection->extent().nodeId();
        if (auto paragraph = folivane::nodeAs<ParagraphNode>(document->getNodeById(nodeId))) {
            const QString &text = paragraph->text().text();
            // Clamped so that the marker scan and the cut below stay inside the text.
            const int caret = std::clamp(selection->extent().nodePosition().asText().offset(), 0, int(text.size()));
            // Only the text before the caret is tested. "/ta" gives the query "ta", a lone "/"
            // gives an empty query that lists everything, and "a/ta" or "/ta b" with the caret at
            // its end gives none.
            static const QRegularExpression trigger(QStringLiteral("^/(\\w*)$"));
            // \w of the pattern is ASCII only: letters, digits and the underscore. An empty
            // paragraph may still hold the editor's empty marker in front of what was typed.
            const auto match = trigger.match(QStringView(text).left(caret).mid(leadingEmptyMarkers(text, caret)));
            if (match.hasMatch())
                query = match.captured(1);
        }
    }
    if (!query) {
        if (isOpen())
            hideWysInsertMenu();
        return;
    }
    // Worked out before the stored node id is replaced, or a move to another paragraph would go
    // unnoticed.
    const bool fresh = !isOpen() || m_slashNodeId != nodeId;
    m_slashQuery = query;
    m_slashNodeId = nodeId;
    const int count = int(filterInsertMenuItems(*query).size());
    // The highlight keeps its index, not its item, while the query changes. Index 4 goes back to 0
    // when only 3 items are left, while index 1 stays 1.
    if (count == 0 || fresh || m_slashSelectedIndex >= count)
        m_slashSelectedIndex = 0;
    showSlashMenuOverlay();
}

// Gives no rectangle when there is no visible view, no selection or no layout for the position;
// the caller then leaves the overlay as it is.
std::optional<QRectF> SlashMenu::caretRectInOverlay(QWidget *overlay) const {
    auto *v = m_view ? m_view() : nullptr;
    auto *composer = m_state.composer();
    if (!v || !composer || !composer->selection() || !v->isVisible())
        return std::nullopt;
    // The edit that moved the caret may not be laid out yet.
    v->ensureLaidOut();
    const auto rect = v->documentLayout().getRectForPosition(composer->selection()->extent());
    if (!rect)
        return std::nullopt;
    // The viewport mapping takes the scroll offset off.
    const QRectF shown = v->documentToViewport(*rect);
    const QPoint topLeft = v->viewport()->mapTo(overlay, shown.topLeft().toPoint());
    return QRectF(topLeft, shown.size());
}

// Creates the panel or updates the one showing, so it can be called after every change of query or
// highlight. The early returns leave the stored query and node alone.
void SlashMenu::showSlashMenuOverlay() {
    if (!m_editor || !m_editor->isVisible())
        return;
    QWidget *overlay = overlayFor(m_editor);
    if (!overlay)
        return;
    const auto caret = caretRectInOverlay(overlay);
    if (!caret)
        return;
    const QString query = m_slashQuery.value_or(QString());
    const auto place = slashMenuPlacement(*caret, overlay->height(), overlay->width(),
                                          int(filterInsertMenuItems(query).size()));
    const QColor paper = colorWithFallback(paperColorHex ? paperColorHex() : QString(), QColor(Qt::white));
    const QColor ink = getHighContrastInkColor(paper);

    InsertMenuOverlayListConfig config;
    config.query = query;
    config.selectedIndex = m_slashSelectedIndex;
    std::weak_ptr<int> alive = m_alive;
    // Rows call this from a timer, by which time the menu may have been destroyed.
    config.onSelect = [this, alive](const QString &id) {
        if (alive.lock())
            applySlashSelection(id);
    };
    config.surfaceColor = paper;
    config.inkColor = ink;
    config.width = kWidth;
    config.maxHeight = kMaxHeight;
    // The same layer is rebuilt in place while it shows on the same overlay; the list keeps its
    // scroll state and brings a moved highlight into view.
    if (m_slashOverlayEntry && m_list && m_slashOverlayEntry->parentWidget() == overlay) {
        m_list->setConfig(std::move(config));
    } else {
        // Clears what is left of an earlier panel, such as one that sits on another overlay.
        removeSlashOverlayEntry();
        m_list = new InsertMenuOverlayList(std::move(config));
        FrostedPanelOptions options;
        options.borderRadius = 12;
        m_slashOverlayEntry = FrostedPanel::level(FrostStyle::menu, m_list, ink, paper, options, overlay);
        m_slashOverlayEntry->setObjectName(QStringLiteral("slashMenu"));
        m_slashOverlayEntry->setFocusPolicy(Qt::NoFocus);
    }
    // The real height is known only now that the list has built its rows; the estimate above
    // served to pick the side.
    const QSize size(int(kWidth), m_list->preferredHeight());
    // Above the caret the menu's bottom stays where the estimate put it.
    const double top = place.below ? place.top : std::max(0.0, caret->top() - size.height() - 8);
    m_slashOverlayEntry->setGeometry(QRect(QPoint(int(place.left), int(top)), size));
    m_slashOverlayEntry->show();
    m_slashOverlayEntry->raise();
    watchPressesOutside(true);
}

void SlashMenu::watchPressesOutside(bool on) {
    // Showing the menu again asks for the filter again; this keeps it to a single one.
    if (on == (m_outsidePresses != nullptr))
        return;
    if (!on) {
        qApp->removeEventFilter(m_outsidePresses.get());
        m_outsidePresses.reset();
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_outsidePresses = std::make_unique<SlashOutsidePressFilter>([this] { return m_slashOverlayEntry.data(); },
                                                                 [this, alive] {
                                                                     if (alive.lock() && isOpen())
                                                                         hideWysInsertMenu();
                                                                 });
    qApp->installEventFilter(m_outsidePresses.get());
}

// The panel is hidden at once but deleted later, because the call may come from an event still
// being handled inside it. Clearing both pointers makes the next show build a new pair.
void SlashMenu::removeSlashOverlayEntry() {
    watchPressesOutside(false);
    if (m_slashOverlayEntry) {
        m_slashOverlayEntry->hide();
        m_slashOverlayEntry->deleteLater();
    }
    m_slashOverlayEntry = nullptr;
    m_list = nullptr;
}

// Forgets the query, node and highlight as well as the panel, and may be called when nothing is
// open.
void SlashMenu::hideWysInsertMenu() {
    removeSlashOverlayEntry();
    m_slashQuery.reset();
    m_slashNodeId.reset();
    m_slashSelectedIndex = 0;
}

// The order matters: the typed command goes first, then the menu closes, and the action runs last
// on the cleaned paragraph.
void SlashMenu::applySlashSelection(const QString &id) {
    if (!m_slashNodeId) {
        hideWysInsertMenu();
        return;
    }
    // A copy, because closing clears the field, and the edit below moves the caret, which can make
    // the selection listener close the menu.
    const QString nodeId = *m_slashNodeId;
    auto *document = m_state.tryGetDocumentOrNull();
    auto *editor = m_state.editor();
    auto paragraph = document ? folivane::nodeAs<ParagraphNode>(document->getNodeById(nodeId)) : nullptr;
    if (paragraph && editor) {
        const auto &old = paragraph->text();
        const int length = old.length();
        int end = length;
        // Everything up to the caret is removed, including a leading marker: "/tab rest" with the
        // caret at 4 keeps " rest". If the selection is no longer in this paragraph's text, end
        // stays at the full length and the whole text goes.
        const auto selection = m_state.composer() ? m_state.composer()->selection() : std::nullopt;
        if (selection && selection->extent().nodeId() == nodeId && selection->extent().nodePosition().isText())
            end = selection->extent().nodePosition().asText().offset();
        end = std::clamp(end, 0, length);
        QMap<int, QVariant> placeholders;
        // Placeholder keys are text offsets, so they shift with the cut. With end at 4, one at 6
        // moves to 2 and one at 3 is dropped.
        for (auto it = old.placeholders().cbegin(); it != old.placeholders().cend(); ++it)
            if (it.key() >= end)
                placeholders.insert(it.key() - end, it.value());
        folivane::AttributedText text(old.text().mid(end), {}, placeholders);
        // Styles that start in the removed part go with it, even when they reach past it.
        std::vector<folivane::AttributionSpan> kept;
        // With end at 4, a span from 6 to 8 becomes 2 to 4, while one from 2 to 8 is dropped.
        for (const auto &span : old.spans())
            if (span.start >= end)
                kept.push_back({span.attribution, span.start - end, span.end - end});
        text.addNonConflictingAttributions(std::move(kept));
        auto replaced = paragraph->copyParagraphWith({.indent = std::nullopt, .metadata = std::nullopt, .text = text});
        // The caret goes to 0, where the kept text now starts; its old offset still counted the
        // removed characters.
        editor->execute(folivane::EditRequests{
            std::make_shared<folivane::ReplaceNodeRequest>(nodeId, replaced),
            std::make_shared<folivane::ChangeSelectionRequest>(
                folivane::DocumentSelection::collapsed(folivane::DocumentPosition(nodeId, TextNodePosition(0))),
                folivane::SelectionChangeType::placeCaret, folivane::SelectionReason::userInteraction)});
    }
    hideWysInsertMenu();
    const InsertMenuActions *table = actions ? actions() : nullptr;
    const auto action = table ? table->forId(id) : InsertMenuActions::Action{};
    // By now the typed command is gone and the menu closed, so a missing action leaves only the
    // log entry.
    if (!action) {
        DiagnosticLog::instance().record(QStringLiteral("[SlashMenu] no action for \"%1\"").arg(id));
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    // The action is held by value, so it does not depend on the table still being there a frame
    // later.
    m_state.afterFrame([this, alive, action] {
        if (alive.lock() && m_state.mounted())
            action();
    });
}

// Returns haltExecution for keys the menu uses up and continueExecution for those the editor
// should still handle.
ExecutionInstruction SlashMenu::slashKeyboardAction(const folivane::FolivaneContext &, const folivane::KeyEvent &event) {
    if (!isOpen() || !event.isDownOrRepeat())
        return ExecutionInstruction::continueExecution;
    const auto items = filterInsertMenuItems(m_slashQuery.value_or(QString()));
    const int n = int(items.size());
    switch (event.logicalKey) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Guards the modulo against zero. The highlight wraps: with 3 items, Down from 2 gives 0
        // and Up from 0 gives (0 + 2) % 3 = 2.
        if (n > 0) {
            m_slashSelectedIndex = event.logicalKey == Qt::Key_Down ? (m_slashSelectedIndex + 1) % n
                                                                    : (m_slashSelectedIndex + n - 1) % n;
            showSlashMenuOverlay();
        }
        return ExecutionInstruction::haltExecution;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        // With no match the key only closes the menu and is still used up. Otherwise the index is
        // clamped to the list just filtered, and that local list keeps the id valid while the menu
        // closes.
        if (n == 0)
            hideWysInsertMenu();
        else
            applySlashSelection(items[size_t(std::clamp(m_slashSelectedIndex, 0, n - 1))].id);
        return ExecutionInstruction::haltExecution;
    case Qt::Key_Escape:
        hideWysInsertMenu();
        return ExecutionInstruction::haltExecution;
    // A space cannot be part of a query, so it ends the menu and is then passed on like any other
    // typed character.
    case Qt::Key_Space:
        hideWysInsertMenu();
        return ExecutionInstruction::continueExecution;
    // Other keys go on to the editor; if they move the caret, the selection listener updates the
    // query.
    default:
        return ExecutionInstruction::continueExecution;
    }
}

} // namespace zd
