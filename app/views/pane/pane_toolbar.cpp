/*
 * Builds and drives the formatting row of an editor pane in both editing modes. install() puts a
 * scrolling strip into the pane's layout and connects the pane's signals, which lead to
 * scheduleRebuild(); this folds a burst of changes into one rebuild() on a later event loop pass.
 * rebuild() discards the old row and fills a new one with the pane's current state and with
 * callbacks that act on the pane. The rich painter and the source brush share the same flags, so a
 * mode switch or a new body clears them. The insert button is moved out before a row is deleted.
 */
#include "views/pane/pane_toolbar.h"
#include "views/pane/pane_chrome_gate.h"

#include "views/pane/pane_templates.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "services/notes/signal_service.h"
#include "theme/colors.h"
#include "views/ink_canvas/page_ink_layer.h"
#include "views/insert/insert_menu_button.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_ai.h"
#include "views/pane/pane_commands.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_insert.h"
#include "views/pane/pane_outline.h"
#include "views/pane/pane_source_commands.h"
#include "views/pane/pane_source_mode.h"
#include "views/symbols/symbol_formula_panel.h"
#include "views/toolbar/mini_md_toolbar.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

// AI entries that act only in the rich editor: the source mode leaves them out.
bool ptbRichOnlyAiEntry(const QString &id) {
    // Built once and then only read. The ids have to match the values that the AI menu entries
    // carry, as rebuild() compares them as text.
    static const QSet<QString> ids{QStringLiteral("continueWriting"),    QStringLiteral("aiTemplate"),
                                   QStringLiteral("extractKeyPoints"),   QStringLiteral("extractActionItems"),
                                   QStringLiteral("extractOutline"),     QStringLiteral("extractSummaryCard"),
                                   QStringLiteral("rewrite"),            QStringLiteral("translate"),
                                   QStringLiteral("summarize"),          QStringLiteral("explain"),
                                   QStringLiteral("custom")};
    return ids.contains(id);
}

// Insert entries whose blocks only the rich editor makes.
const QSet<QString> &ptbRichOnlyInsertIds() {
    // Returned by reference, which stays valid because the set is static.
    static const QSet<QString> ids{QStringLiteral("hr"), QStringLiteral("diagram"), QStringLiteral("canvas"),
                                   QStringLiteral("inkCanvas")};
    return ids;
}

} // namespace

PaneToolbar::PaneToolbar(EditorPane &pane) : QObject(&pane), m_pane(pane) {}

// The pane's inserting part and header are used here, so the toolbar has to be destroyed while
// they still exist.
PaneToolbar::~PaneToolbar() {
    if (m_row) {
        // Qt deletes children with their parent, so a button still inside the row would go with
        // it.
        if (InsertMenuButton *insert = m_pane.inserting().insertButton(); insert && insert->parent() == m_row)
            insert->setParent(m_strip);
        delete m_row;
    }
    m_pane.header()->controller().chrome().onFormatPainterDisarmed = nullptr;
}

// The order matters: m_strip has to be set before the first rebuild(), which does nothing without
// it, and m_richMode before the pane can report a settings change.
PaneToolbar *PaneToolbar::install(EditorPane &pane) {
    auto *toolbar = new PaneToolbar(pane);
    toolbar->setObjectName(QStringLiteral("paneToolbar"));
    auto *layout = qobject_cast<QVBoxLayout *>(pane.layout());
    QWidget *slot = pane.inserting().symbolPanelSlot();
    auto *strip = new QScrollArea(&pane);
    strip->setObjectName(QStringLiteral("paneToolbarStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->setContentsMargins(8, 2, 8, 2);
    strip->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    strip->viewport()->setAutoFillBackground(false);
    strip->setFocusPolicy(Qt::NoFocus);
    toolbar->m_strip = strip;
    // The strip takes the symbol slot's index and pushes the slot to just below it: a slot at 2
    // leaves the strip at 2 and the slot at 3. Without a slot in the layout the strip goes to the
    // top, at 0.
    const int at = layout && slot ? layout->indexOf(slot) : -1;
    if (layout)
        layout->insertWidget(at >= 0 ? at : 0, strip);
    toolbar->m_symbolSlot = slot;
    if (slot)
        slot->installEventFilter(toolbar);
    strip->installEventFilter(toolbar);
    // The insert menu moves from the page's corner into the row.
    if (InsertMenuButton *insert = pane.inserting().insertButton()) {
        insert->setParent(strip);
        insert->hide();
        // A callback rather than a fixed set, so the answer follows the mode the pane is in when
        // it is asked. In the rich editor nothing is hidden.
        insert->setHiddenIds([p = QPointer<EditorPane>(&pane)] {
            return p && !p->isWysiwyg() ? ptbRichOnlyInsertIds() : QSet<QString>{};
        });
    }
    WysController &wys = pane.header()->controller();
    QPointer<PaneToolbar> self = toolbar;
    // The painter can go off without a tap on its button, and the row would then still show it as
    // active. In the source mode m_brushActive stands for the source brush, so a disarm there must
    // not clear it.
    wys.chrome().onFormatPainterDisarmed = [self] {
        if (!self || !self->m_brushActive || !self->m_pane.isWysiwyg())
            return;
        self->m_brushActive = false;
        self->m_brushLocked = false;
        self->scheduleRebuild();
    };
    // m_richMode starts as true. Without this line a pane that begins in the source mode would
    // seem to switch modes at its first settings change and would lose a copied brush.
    toolbar->m_richMode = pane.isWysiwyg();
    connect(&pane, &EditorPane::settingsApplied, toolbar, [toolbar] {
        // The source brush and the rich painter do not carry over a mode switch.
        if (toolbar->m_pane.isWysiwyg() != toolbar->m_richMode) {
            toolbar->m_richMode = toolbar->m_pane.isWysiwyg();
            toolbar->dropPainter();
        }
        toolbar->scheduleRebuild();
    });
    connect(&pane, &EditorPane::bodyBuilt, toolbar, [toolbar] {
        // Another note's body: its editor has no painter armed.
        toolbar->dropPainter();
        toolbar->scheduleRebuild();
    });
    // The AI button waits for the note's password answer.
    connect(&pane.ai(), &PaneAi::aiAvailabilityChanged, toolbar, [toolbar] { toolbar->scheduleRebuild(); });
    connect(&pane.penMode(), &PageInkPenMode::changed, toolbar, [toolbar] { toolbar->scheduleRebuild(); });
    connect(&pane.chromeGate().chromeDisabled(), &FlagNotifier::changed, toolbar, [toolbar] { toolbar->scheduleRebuild(); });
    toolbar->rebuild();
    return toolbar;
}

// toggleFormatPainter() could arm a painter that is off, so it is called only for an armed one.
// The flags are cleared in both cases. Forgetting the last tap keeps the next tap from counting as
// the second of a quick pair.
void PaneToolbar::dropPainter() {
    WysChrome &chrome = m_pane.header()->controller().chrome();
    if (chrome.isFormatPainterArmed())
        chrome.toggleFormatPainter(false);
    m_brushActive = false;
    m_brushLocked = false;
    m_markers.reset();
    m_lastTap.reset();
}

bool PaneToolbar::shownFor(const AppSettings &settings) const { return settings.showMiniToolbar; }

// The delay also lets a button ask for a rebuild from its own handler: rebuild() deletes the row,
// which must not happen while one of its controls is still running.
void PaneToolbar::scheduleRebuild() {
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change reported during it queues another one.
        m_rebuildQueued = false;
        rebuild();
    });
}

bool PaneToolbar::eventFilter(QObject *watched, QEvent *event) {
    if (m_symbolSlot && watched == m_symbolSlot && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        scheduleRebuild();
    // The compact form is fixed when a row is built, so only crossing 600 needs a new row: going
    // from 650 to 620 just redraws the fade, going from 620 to 590 also queues a rebuild.
    if (watched == m_strip && event->type() == QEvent::Resize) {
        applyEdgeFade();
        // The row's metrics follow the window's width class.
        if (m_row && m_row->inputs().compact != (m_pane.window()->width() < 600))
            scheduleRebuild();
    }
    return QObject::eventFilter(watched, event);
}

void PaneToolbar::applyEdgeFade() {
    if (!m_strip)
        return;
    // Narrow windows hint at more to the right: the row fades in over the first 2 % and out
    // over the last 12 % of the strip.
    const bool wide = m_pane.window()->width() > 900;
    if (wide) {
        // Qt deletes the installed effect here, so the next narrow width makes a new one.
        m_strip->viewport()->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_strip->viewport()->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_strip->viewport());
        m_strip->viewport()->setGraphicsEffect(effect);
    }
    // The stops are fractions of the viewport's width, so the mask is made again on each resize.
    // At a width of 500 the row fades in over the first 10 pixels, shows fully up to 440 and fades
    // out over the last 60. Only the alpha of the colors counts in the mask.
    QLinearGradient fade(0, 0, m_strip->viewport()->width(), 0);
    fade.setColorAt(0.0, Qt::transparent);
    fade.setColorAt(0.02, Qt::black);
    fade.setColorAt(0.88, Qt::black);
    fade.setColorAt(1.0, Qt::transparent);
    effect->setOpacity(1.0);
    effect->setOpacityMask(QBrush(fade));
}

// The flags and colors are a snapshot, so a change that should show in the row needs another
// rebuild. A call deletes the current row at once, which is why the row's own controls go through
// scheduleRebuild().
void PaneToolbar::rebuild() {
    if (!m_strip)
        return;
    const AppSettings &settings = m_pane.settings();
    InsertMenuButton *insert = m_pane.inserting().insertButton();
    // The insert button outlives every row: it goes back to the strip before the row goes.
    if (insert && m_row && insert->parent() == m_row) {
        insert->hide();
        insert->setParent(m_strip);
    }
    // Read while the old row still gives the strip its scroll range, and put back at the end so
    // that a rebuild does not jump to the left edge.
    const int offset = m_strip->horizontalScrollBar()->value();
    // m_row is a guarded pointer: null on the first build, which delete accepts, and null again
    // after this line, so row() returns none while the toolbar is hidden.
    delete m_row;
    if (!shownFor(settings)) {
        m_strip->hide();
        return;
    }
    m_strip->show();
    const bool rich = m_pane.isWysiwyg();
    WysController &wys = m_pane.header()->controller();
    const QColor paper = m_pane.paperColor();
    MiniMdToolbarInputs in;
    in.isWysiwyg = rich;
    in.compact = m_pane.window()->width() < 600;
    in.wysUndoState = &wys.undoState();
    // The source caret has no rich formatting: its active looks and the cell rule stay off.
    in.activeFormatting = rich ? &wys.activeFormatting() : nullptr;
    in.sourceUndoHistory = m_pane.sourceMode() ? m_pane.sourceMode()->editor()->document() : nullptr;
    QPointer<EditorPane> pane = &m_pane;
    // Wraps a PaneCommands method into a callback that checks the pane at each press, as the
    // guarded pointer turns null once the pane is deleted.
    auto command = [pane](void (PaneCommands::*run)()) {
        return [pane, run] {
            if (pane)
                (pane->commands().*run)();
        };
    };
    in.onUndo = command(&PaneCommands::undo);
    in.onRedo = command(&PaneCommands::redo);
    in.onBold = command(&PaneCommands::toggleBold);
    in.onItalic = command(&PaneCommands::toggleItalic);
    in.onUnderline = command(&PaneCommands::toggleUnderline);
    in.onStrike = command(&PaneCommands::toggleStrikethrough);
    in.onBullet = command(&PaneCommands::bulletList);
    in.onOrdered = command(&PaneCommands::numberedList);
    in.onTask = command(&PaneCommands::taskList);
    in.onFind = command(&PaneCommands::find);
    in.onHeading = [pane](int level) {
        if (!pane)
            return;
        if (pane->isWysiwyg())
            pane->header()->controller().formatting().heading(level);
        else if (pane->sourceCommands())
            pane->sourceCommands()->setHeadingLevel(level);
    };
    QPointer<PaneToolbar> self = this;
    in.onFormatPainter = [self] {
        if (self)
            self->onFormatPainter();
    };
    if (rich)
        in.onClearFormatting = [pane] {
            if (!pane)
                return;
            pane->header()->controller().formatting().clearInlineFormatting();
            pane->header()->controller().caret().returnFocus();
        };
    in.onToggleSymbolPanel = [self] {
        if (self)
            self->toggleSymbolPanel();
    };
    in.onToggleHandwrite = [pane] {
        if (pane)
            pane->togglePenMode();
    };
    // A pane in an editor window of its own leaves the history to the main window.
    if (m_pane.inputs().onShowHistory && !m_pane.inputs().childWindow)
        in.onHistory = [pane] {
            if (pane && pane->entry() && pane->inputs().onShowHistory)
                pane->inputs().onShowHistory(pane->entry());
        };
    in.onToggleOutline = [pane] {
        if (pane)
            pane->outline().toggleOutline();
    };
    in.onTemplate = [pane] {
        if (pane)
            pane->templates().openTemplatePicker();
    };
    in.onHideToolbar = [pane] {
        if (!pane)
            return;
        // Settings are handed over as a whole: the pane gets a copy with this one flag off, and
        // shownFor() then keeps the strip hidden at the next rebuild.
        AppSettings hidden = pane->settings();
        hidden.showMiniToolbar = false;
        pane->handleSettingsChanged(hidden);
    };
    in.onAiSelected = [pane](const QString &id) {
        if (pane)
            pane->ai().onAiPopoverSelected(id);
    };
    // Runs when the entries are asked for, with the settings and the mode copied at build time;
    // later changes reach the menu through a new row. The source mode passes no selection,
    // whatever the caller says.
    in.aiEntries = [rich, s = settings](bool hasSelection) {
        std::vector<FrostedMenuEntry> entries = buildAiFrostedMenuEntries(
            s.aiGhostTextEnabled, rich && hasSelection, s.aiRagWritingEnabled, s.tagAssistantEnabled);
        if (rich)
            return entries;
        std::vector<FrostedMenuEntry> kept;
        for (auto &e : entries) {
            if (e.value && ptbRichOnlyAiEntry(e.value->toString()))
                continue;
            // Leaving entries out could put a divider first or two in a row. For example rewrite,
            // divider, A, divider, translate, divider, B becomes A, divider, B.
            if (e.isDivider && (kept.empty() || kept.back().isDivider))
                continue;
            kept.push_back(std::move(e));
        }
        return kept;
    };
    in.insertButton = insert;
    in.formatPainterActive = m_brushActive;
    in.formatPainterLocked = m_brushLocked;
    in.symbolPanelOpen = m_pane.inserting().symbolPanel() != nullptr;
    in.penModeActive = m_pane.penMode().value();
    in.handwriteAvailable = m_pane.isPenAvailable();
    in.chromeDisabled = m_pane.chromeGate().chromeDisabled().value();
    in.aiAvailable = m_pane.ai().aiWritingAvailable();
    in.aiHighlighted = settings.aiGhostTextEnabled || settings.aiRagWritingEnabled || settings.tagAssistantEnabled;
    in.hasSelection = rich && wys.caret().hasSelection();
    in.ink = getSubtleInkColor(paper);
    in.surface = paper;
    m_row = new MiniMdToolbar(std::move(in));
    m_row->setMinimumWidth(std::max(0, m_strip->viewport()->width()));
    m_strip->setWidget(m_row);
    // The 4 matches the strip's top and bottom margins of 2 each: a row 36 high gives a strip of
    // 40.
    m_strip->setFixedHeight(m_row->height() + 4);
    m_strip->horizontalScrollBar()->setValue(offset);
    applyEdgeFade();
}

void PaneToolbar::onFormatPainter() {
    if (m_pane.isWysiwyg()) {
        WysController &wys = m_pane.header()->controller();
        Clock &clock = m_pane.inputs().clock ? *m_pane.inputs().clock : Clock::system();
        const qint64 now = clock.nowMs();
        // The first tap after a reset is not sticky. Taps at 1000 and 1300 ms are 300 apart and
        // make a quick pair; a second tap at 1400 leaves a gap of 400, which does not.
        const bool sticky = m_lastTap && now - *m_lastTap < kStickyTapMs;
        m_lastTap = now;
        // The chrome decides the outcome and the flags copy it. A tap may also turn the painter
        // off, and then the lock has to read false as well.
        const bool armed = wys.chrome().toggleFormatPainter(sticky);
        m_brushActive = armed;
        m_brushLocked = armed && wys.chrome().isFormatPainterLocked();
        scheduleRebuild();
        wys.caret().returnFocus();
        return;
    }
    onFormatBrush();
}

void PaneToolbar::onFormatBrush() {
    if (m_pane.isWysiwyg() || !m_pane.sourceMode())
        return;
    MarkdownSourceEditor *editor = m_pane.sourceMode()->editor();
    const SourceTextValue value = editor->value();
    if (!value.selectionValid())
        return;
    // The second tap ends the brush: its markers are applied once and forgotten, with no locked
    // state as the rich painter has.
    if (m_brushActive) {
        if (m_markers) {
            const MarkerPair markers = *m_markers;
            editor->apply([markers](const SourceTextValue &v) { return applyFormatBrushMarkers(v, markers); });
        }
        m_brushActive = false;
        m_markers.reset();
    } else {
        m_markers = copyFormatBrushMarkers(value);
        const auto &t = S::current();
        // With no markers to copy, the brush carries ** for both sides, and the message tells the
        // user that bold was taken instead.
        if (!m_markers) {
            m_markers = MarkerPair{QStringLiteral("**"), QStringLiteral("**")};
            SignalService::instance().emitSignal(SignalType::Saved, t.toolbar_default_copied_bold());
        } else {
            SignalService::instance().emitSignal(SignalType::Saved, t.toolbar_format_copied());
        }
        m_brushActive = true;
    }
    scheduleRebuild();
    editor->setFocus(Qt::OtherFocusReason);
}

// The row reads its open look from the panel itself, so both branches need a rebuild afterwards.
void PaneToolbar::toggleSymbolPanel() {
    PaneInsert &inserting = m_pane.inserting();
    if (inserting.symbolPanel())
        inserting.closeSymbolPanel();
    else
        inserting.openSymbolPanel(1);
    scheduleRebuild();
}

} // namespace zd
