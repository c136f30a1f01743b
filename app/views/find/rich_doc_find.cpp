/*
 * Ties the editor state's find fields to a floating bar. The state opens, closes and focuses the
 * bar through three hooks installed here, while `sync` copies the state's fields into a new config
 * whose callbacks send every user action back to the state. Each sync ends by measuring and
 * placing the panel, because new content can change its height. Keys pressed in the document go
 * through `documentKey` and end in the same calls on the state. The bar exists only between the
 * open and close hooks, so the methods that use it first check that it is there.
 */
#include "views/find/rich_doc_find.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/rich_doc_editor_state.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "views/find/find_replace_panel_overlay.h"

#include "folivane/editor/common_editor_operations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QTimer>

namespace zd {

RichDocFind::RichDocFind(RichDocEditorState &state, Host host, QObject *parent)
    : QObject(parent), m_state(state), m_host(std::move(host)) {
    m_state.formattingHooks.ensureFindOverlay = [this] { ensurePanel(); };
    m_state.formattingHooks.removeFindOverlay = [this] { removePanel(); };
    m_state.formattingHooks.focusFindField = [this] { focusQuery(); };
}

// The hooks capture `this`, so they are cleared before the object goes; the state must outlive it.
// The pointer is already null when the editor has deleted the panel as its child, and deleting
// null does nothing.
RichDocFind::~RichDocFind() {
    m_state.formattingHooks.ensureFindOverlay = nullptr;
    m_state.formattingHooks.removeFindOverlay = nullptr;
    m_state.formattingHooks.focusFindField = nullptr;
    delete m_panel.data();
}

// The cast holds because `m_panel` is only ever assigned from `FindReplacePanelOverlay::build`.
FrostedPanel *RichDocFind::panel() const { return static_cast<FrostedPanel *>(m_panel.data()); }

FindReplacePanelOverlay *RichDocFind::bar() const { return FindReplacePanelOverlay::of(panel()); }

std::pair<QColor, QColor> RichDocFind::colorsFor(const QString &paperColorHex, const QColor &fallbackSurface) {
    // A text that does not parse as a colour gives the fallback. The surface is made opaque before
    // the ink is chosen, so the contrast is worked out against the very colour returned.
    const QColor surface = opaqueColor(parseHexColorText(paperColorHex.trimmed()).value_or(fallbackSurface));
    return {surface, getHighContrastInkColor(surface)};
}

void RichDocFind::ensurePanel() {
    if (!m_host.editor)
        return;
    // A new panel gets only its colours here; the texts, options and callbacks come from `sync`
    // below. An existing panel is kept and just refreshed, shown and raised.
    if (!m_panel) {
        FindReplacePanelConfig config;
        const auto [surface, ink] =
            colorsFor(m_host.paperColorHex ? m_host.paperColorHex() : QString(), m_host.editor->palette().color(QPalette::Base));
        config.surfaceColor = surface;
        config.inkColor = ink;
        try {
            m_panel = FindReplacePanelOverlay::build(std::move(config), m_host.editor);
        } catch (const std::exception &error) {
            DiagnosticLog::instance().record(QStringLiteral("[RichDocFind] the find bar cannot be shown: ") +
                                             QString::fromUtf8(error.what()));
            // The state marks the bar open before asking for it: it is closed again afterwards.
            QTimer::singleShot(0, this, [this] { m_state.find().dismissFindPanel(false); });
            return;
        }
    }
    // `sync` returns early while `findPanelVisible` is false, so the state has to set that flag
    // before it calls this hook, or the bar would show without texts and callbacks.
    sync();
    m_panel->show();
    m_panel->raise();
}

void RichDocFind::removePanel() {
    if (!m_panel)
        return;
    QWidget *panel = m_panel.data();
    // Cleared before hiding, so a `sync` or `place` from here on finds no bar, and a reopening
    // builds a new panel while the old one waits for its deletion.
    m_panel.clear();
    // Read before `hide`, because hiding a widget moves the focus out of it. The document gets the
    // keyboard back only if the bar had it, so focus elsewhere is not taken away.
    const bool hadFocus = panel->isAncestorOf(QApplication::focusWidget());
    panel->hide();
    // The bar may be in the middle of delivering its own button's click.
    panel->deleteLater();
    if (hadFocus && m_host.focusDocument)
        m_host.focusDocument();
}

void RichDocFind::focusQuery() {
    FindReplacePanelOverlay *b = bar();
    if (!b)
        return;
    b->focusQuery();
    // The document lost the keyboard and with it its selection: the current match shows again.
    const int index = m_state.find().currentMatchIndex();
    if (index >= 0)
        m_state.find().selectMatch(index);
}

// Submitting the query, the bar's arrows and F3 all step through here, with 1 for the next match
// and -1 for the previous one.
void RichDocFind::step(int delta) {
    m_state.find().navigateMatch(delta);
    m_state.rebuild();
}

void RichDocFind::sync() {
    FindReplacePanelOverlay *b = bar();
    if (!b || !m_state.find().findPanelVisible)
        return;
    FindReplacePanelConfig c;
    const auto [surface, ink] =
        colorsFor(m_host.paperColorHex ? m_host.paperColorHex() : QString(), m_host.editor->palette().color(QPalette::Base));
    c.surfaceColor = surface;
    c.inkColor = ink;
    // Dark red on a light surface, pale pink on a dark one, so the error stays readable on either
    // paper.
    c.errorColor = isLightColor(surface) ? QColor(0xB3, 0x26, 0x1E) : QColor(0xF2, 0xB8, 0xB5);
    c.queryText = m_state.find().findFieldText;
    c.replacementText = m_state.find().replaceFieldText;
    c.showReplace = m_state.find().findReplaceVisible;
    c.matchCount = int(m_state.find().findMatches().size());
    c.currentIndex = m_state.find().currentMatchIndex();
    c.caseSensitive = m_state.find().findCaseSensitive;
    c.wholeWord = m_state.find().findWholeWord;
    c.useRegex = m_state.find().findUseRegex;
    c.errorText = m_state.find().findError();
    // Capturing this local reference by reference binds the callbacks to the state itself, so they
    // stay valid after the method returns.
    RichDocEditorState &s = m_state;
    c.onClose = [&s] { s.find().dismissFindPanel(false); };
    c.onToggleReplace = [&s] { s.find().onFindToggleReplaceRow(); };
    c.onQueryChanged = [&s](const QString &text) { s.find().onFindQueryChanged(text); };
    // The submitted text is ignored: the step uses the query the state already holds.
    c.onQuerySubmitted = [this](const QString &) { step(1); };
    c.onPrevious = [this] { step(-1); };
    c.onNext = [this] { step(1); };
    c.onToggleCase = [&s] { s.find().onFindToggleCaseSensitive(); };
    c.onToggleWholeWord = [&s] { s.find().onFindToggleWholeWord(); };
    c.onToggleRegex = [&s] { s.find().onFindToggleRegex(); };
    c.onReplace = [&s] { s.find().onFindReplace(); };
    c.onReplaceAll = [&s] { s.find().onFindReplaceAll(); };
    // Only stores the text, with no search or rebuild started from here.
    c.onReplacementChanged = [&s](const QString &text) { s.find().replaceFieldText = text; };
    c.onDrag = [&s](QPointF delta) { s.find().onFindPanelDrag(delta); };
    // Unlike the same keys pressed in the document, these two pass no selected text as a preset.
    c.onFindKey = [&s] { s.find().openFindPanel(false); };
    c.onReplaceKey = [&s] { s.find().openFindPanel(true); };
    b->setConfig(std::move(c));
    place();
}

QRect RichDocFind::overlayRect() const {
    QWidget *editor = m_host.editor;
    QRect visible = editor->visibleRegion().boundingRect();
    // The visible region is empty while the editor is hidden or wholly covered; its full rectangle
    // then serves.
    if (visible.isEmpty())
        visible = editor->rect();
    const QPointF offset = m_state.find().findPanelOffset;
    visible.translate(qRound(offset.x()), qRound(offset.y()));
    // Never above the window's top edge.
    const int windowTop = editor->mapFrom(editor->window(), QPoint(0, 0)).y();
    // The window's top is expressed in the editor's coordinates. For an editor 50 px below it,
    // `windowTop` is -50, and an area dragged to -70 moves back to -50 with its size kept.
    if (visible.top() < windowTop)
        visible.moveTop(windowTop);
    return visible;
}

void RichDocFind::place() {
    if (!m_panel || !m_host.editor)
        return;
    const QRect overlay = overlayRect();
    // The width is needed first, since the height of wrapped content depends on it; the height of
    // 0 is only a filler for this call.
    const int width = FindReplacePanelOverlay::panelGeometry(overlay, 0).width();
    const int height = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : m_panel->sizeHint().height();
    const QRect target = FindReplacePanelOverlay::panelGeometry(overlay, std::max(height, m_panel->sizeHint().height()));
    if (m_panel->geometry() != target)
        m_panel->setGeometry(target);
    // Views the editor makes later (a rebuilt document view, the header) stack above older
    // children: the bar goes back on top of them.
    const QObjectList &children = m_host.editor->children();
    // Later children stack higher, so the walk starts at the end and stops at the first widget
    // that is not hidden. If that is not the panel, the panel is raised. Raising reorders this
    // very list, so the loop must end right after it.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto *w = qobject_cast<QWidget *>(*it);
        if (!w || w->isHidden())
            continue;
        if (w != m_panel)
            m_panel->raise();
        break;
    }
}

bool RichDocFind::documentKey(const QKeyEvent &event) {
    if (event.type() != QEvent::KeyPress)
        return false;
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool command = mods & (Qt::ControlModifier | Qt::MetaModifier);
    const int key = event.key();
    // Escape works in stages: it closes an open bar, and with no bar it clears search hits that
    // are still there. With neither, the key is left to the caller.
    if (key == Qt::Key_Escape && !command) {
        if (m_state.find().findPanelVisible) {
            m_state.find().dismissFindPanel(false);
            return true;
        }
        if (m_state.find().hasSearchHits()) {
            m_state.find().clearSearchHits();
            return true;
        }
        return false;
    }
    // Control+Shift+F and Control+Shift+H are the window's (search, history).
    if (command && !(mods & Qt::ShiftModifier) && (key == Qt::Key_F || key == Qt::Key_H)) {
        // Text selected in the document becomes the query; a collapsed or empty selection leaves
        // the preset unset.
        std::optional<QString> preset;
        const auto selection = m_state.caretGuards().getCurrentSelection();
        if (selection && !selection->isCollapsed() && m_state.tryGetDocumentOrNull()) {
            const QString text = folivane::CommonEditorOperations::textInSelection(*m_state.tryGetDocumentOrNull(), *selection);
            if (!text.isEmpty())
                preset = text;
        }
        m_state.find().openFindPanel(key == Qt::Key_H, preset);
        return true;
    }
    if (key == Qt::Key_F3 && !command && m_state.find().findPanelVisible) {
        step(mods & Qt::ShiftModifier ? -1 : 1);
        return true;
    }
    return false;
}

} // namespace zd
