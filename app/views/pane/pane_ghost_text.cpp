/*
 * Drives a suggested continuation at the caret: edits and key presses restart a pause, its end
 * starts a request, and the streamed answer is collected and handed to the controller until it is
 * accepted or dismissed. The request and its callbacks are tied together by `m_generation`, which
 * every cancel raises, so a late chunk or a late password answer finds a different number and
 * drops out. The selection and scroll offset stored when a ghost appears decide later whether the
 * caret or the view has really moved. Callbacks that may outlive the object hold a QPointer to it
 * and test it first.
 */
#include "views/pane/pane_ghost_text.h"

#include "core/settings/first_use_hints.h"

#include "core/ai/ai_service.h"
#include "core/ai/ai_writing_service.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"
#include "utils/detached_task.h"
#include "views/editor/rich_doc_editor.h"
#include "core/settings/app_settings.h"
#include "folivane/model/document_node.h"
#include "models/note/note_entry.h"
#include "views/ai/writing/ai_ghost_text.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zd {

namespace {

// A pause clock over one single-shot timer. A new start replaces both the callback and the
// remaining time, so with a 1500 ms pause and keys at 0 and 1000 ms it fires once, at 2500 ms.
class TimerPauseClock : public GhostPauseClock {
public:
    TimerPauseClock() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fire)
                m_fire();
        });
    }
    void start(int ms, std::function<void()> fire) override {
        m_fire = std::move(fire);
        m_timer.start(ms);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

PaneGhostText::PaneGhostText(EditorPane &pane)
    : QObject(&pane), m_pane(pane), m_controller(std::make_unique<AiGhostTextController>()),
      m_clock(std::make_unique<TimerPauseClock>()) {
    // The filter sits on the application, so it sees the events of every object; eventFilter()
    // narrows them to key presses on the body's input widget.
    qApp->installEventFilter(this);
    connect(&pane, &EditorPane::bodyBuilt, this, &PaneGhostText::attachToBody);
    // A body that exists already gets its hooks here; the signal above covers each one built
    // later, whose editor starts without them.
    attachToBody();
    // The scroll controller lives as long as the pane; the listener outlives this object
    // harmlessly.
    QPointer<PaneGhostText> self = this;
    pane.wysScrollController().addListener([self] {
        if (self)
            self->onScrollDismissGhostText();
    });
}

void PaneGhostText::attachToBody() {
    RichBody *body = m_pane.body();
    if (!body || !body->editor())
        return;
    GhostContext::GhostTextHooks &hooks = body->editor()->state().ghost().ghostHooks;
    QPointer<PaneGhostText> self = this;
    hooks.selectionChanged = [self] {
        if (self)
            self->dismissGhostTextOnCaretMove();
    };
    hooks.documentChanged = [self](const folivane::DocumentChangeLog &log) {
        if (self)
            self->maybeArmGhostTextFromDocChange(log);
    };
    hooks.dismiss = [self] {
        if (self)
            self->dismissGhostText();
    };
}

// True also means that the pane has a body and a header, which callers rely on when they use
// either without a test of their own. Either a configured provider or a ready on-device model is
// enough.
bool PaneGhostText::isGhostTextEnabled() const {
    const AppSettings &s = m_pane.settings();
    if (!s.aiEnabled || !s.aiGhostTextEnabled || !EditorPane::isWysiwygMode(s) || !m_pane.body() || !m_pane.header())
        return false;
    return AiService::instance().config().isConfigured() || AiWritingService::instance().onDeviceReady();
}

// The selection hook may run without a real move, so the ghost goes only when the selection
// differs from the one stored when it was shown.
void PaneGhostText::dismissGhostTextOnCaretMove() {
    if (!m_controller->isShowing() || !m_pane.header())
        return;
    if (m_pane.header()->controller().caret().currentSelection() != m_shownSelection)
        dismissGhostText();
}

void PaneGhostText::onScrollDismissGhostText() {
    if (!m_controller->isShowing() || !m_pane.body())
        return;
    if (m_pane.body()->scrollOffset() != m_shownScroll)
        dismissGhostText();
}

// Arms the pause for changes made while the input has the focus; a change that arrives while the
// focus is elsewhere starts nothing and leaves `m_seenContext` as it was.
void PaneGhostText::maybeArmGhostTextFromDocChange(const folivane::DocumentChangeLog &log) {
    RichBody *body = m_pane.body();
    if (!isGhostTextEnabled() || !body || !body->editor() || QApplication::focusWidget() != body->inputWidget() ||
        !body->editor()->state().ghost().ghostArmingChange(log))
        return;
    // A change that leaves the text before the caret as it was (a restyle or a repair of the
    // block) is no edit at the caret.
    const QString context = m_pane.header() ? m_pane.header()->controller().aiWriting().ghostTextContext() : QString();
    // The exchange stores the new context and yields the previous one in one step. With "Hello"
    // seen before, another "Hello" stops here, while "Hello w" goes on and is remembered for the
    // next change.
    if (context == std::exchange(m_seenContext, context))
        return;
    dismissGhostText();
    arm();
}

PaneGhostText::~PaneGhostText() {
    qApp->removeEventFilter(this);
    cancelRequest();
    m_controller->dispose();
}

// A pause running on the old clock is dropped, not carried over. The new clock must not be null,
// as arm() uses it without a test.
void PaneGhostText::setClock(std::unique_ptr<GhostPauseClock> clock) {
    if (m_clock)
        m_clock->stop();
    m_clock = std::move(clock);
}

// The generation rises even when no job is running, because tryShowGhostText() may still be
// waiting for the password answer and must notice the cancel too.
void PaneGhostText::cancelRequest() {
    ++m_generation;
    if (!m_jobId.isEmpty())
        AiWritingService::instance().cancel(m_jobId);
    m_jobId.clear();
}

// The pause clock is left alone here; callers that want a fresh pause call arm() afterwards.
void PaneGhostText::dismissGhostText() {
    cancelRequest();
    m_controller->dismiss();
    m_shownSelection.reset();
    m_shownScroll.reset();
}

// When no ghost may be shown or text is selected, the clock is stopped, so that a pause begun
// earlier cannot end in a request.
void PaneGhostText::arm() {
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    if (!isGhostTextEnabled() || !c || c->caret().hasSelection()) {
        m_clock->stop();
        return;
    }
    QPointer<PaneGhostText> self = this;
    m_clock->start(kPauseMs, [self] {
        if (self)
            self->onPause();
    });
}

void PaneGhostText::onPause() { runDetachedTask(tryShowGhostText(), QStringLiteral("[EditorPane] ghost text")); }

// Checks the conditions, waits for the password answer if there is such a check, then starts one
// request and listens to its stream. Nothing is shown from here directly; the stream's callbacks
// do that.
QCoro::Task<void> PaneGhostText::tryShowGhostText() {
    QPointer<PaneGhostText> self = this;
    // Kept as a lambda because it is tested twice: the focus, the caret or the settings may change
    // during the wait. The enabled test must come before the focus test, which uses the body
    // unchecked.
    auto ready = [self] {
        WysController *c = self && self->m_pane.header() ? &self->m_pane.header()->controller() : nullptr;
        return c && self->isGhostTextEnabled() && !(self->suggestionPanelOpen && self->suggestionPanelOpen()) &&
               QApplication::focusWidget() == self->m_pane.body()->inputWidget() && c->aiWriting().caretAtLineOrParagraphEnd();
    };
    if (!ready())
        co_return;
    // If this is 4 and a key press during the wait cancels, the generation becomes 5 and the
    // coroutine ends without sending anything.
    const int asked = m_generation;
    if (notePasswordProtected) {
        // A note with its own password never sends its text.
        const bool locked = co_await notePasswordProtected();
        if (!self || locked || self->m_generation != asked || !ready())
            co_return;
    }
    WysController *c = &m_pane.header()->controller();
    const QString context = c->aiWriting().ghostTextContext();
    if (context.trimmed().isEmpty())
        co_return;
    // Ends any earlier request, so at most one is current. It raises the generation, so the number
    // the callbacks compare with has to be read after this call; one read before would make them
    // stale at once.
    cancelRequest();
    const auto note = m_pane.entry();
    AiWritingHandle handle;
    try {
        handle = AiWritingService::instance().requestCompletion(context, note ? std::optional<QString>(note->id()) : std::nullopt,
                                                                note ? std::optional<QString>(note->title()) : std::nullopt);
    } catch (const std::exception &e) {
        // No provider, say: ghost text stays quiet and the log says why.
        qWarning().noquote() << "[EditorPane] ghost text request not started:"
                             << AiService::sanitizeError(QString::fromUtf8(e.what()));
        co_return;
    }
    m_jobId = handle.jobId;
    const int generation = m_generation;
    // The chunk and completion callbacks share this text. The controller is given the whole text
    // so far each time, not the last chunk.
    auto collected = std::make_shared<QString>();
    auto stale = [self, generation] { return !self || self->m_generation != generation; };
    handle.stream->listen(
        [self, collected, stale](const QString &chunk) {
            if (stale())
                return;
            *collected += chunk;
            // With chunks "ab" and "cd" the first gives 2 characters and shows nothing, the second
            // gives 4 and shows "abcd"; from then on the visible ghost is only updated.
            if (self->m_controller->isShowing())
                self->m_controller->updateText(*collected);
            else if (collected->size() > kShowAfterChars)
                self->showOrUpdate(*collected);
        },
        [self, stale](std::exception_ptr error) {
            // A failure is only logged; text that is already showing stays.
            if (stale() || !error)
                return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[EditorPane] ghost text failed:" << QString::fromUtf8(e.what());
            }
        },
        [self, collected, stale] {
            if (stale())
                return;
            // The job has ended, so its id is forgotten and a later dismissal has nothing to
            // cancel. An answer of three characters or fewer, held back until now, is shown below.
            self->m_jobId.clear();
            if (self->m_controller->isShowing())
                self->m_controller->updateText(*collected);
            else if (!collected->isEmpty())
                self->showOrUpdate(*collected);
        });
}

// Builds the complete state for a ghost that is not yet showing. When it returns early the
// controller stays hidden, so the next chunk or the completion tries again; text of blanks alone
// is refused here even if it is long enough.
void PaneGhostText::showOrUpdate(const QString &text) {
    QWidget *input = m_pane.body() ? m_pane.body()->inputWidget() : nullptr;
    if (!input || text.trimmed().isEmpty() || !m_pane.header() || m_pane.header()->controller().caret().hasSelection())
        return;
    const QRectF caret = input->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    GhostTextState state;
    state.text = text;
    state.caretGlobal = input->mapToGlobal(caret.topRight().toPoint());
    state.textColor = QColor(m_pane.settings().editorFontColorHex);
    if (!state.textColor.isValid())
        state.textColor = Qt::black;
    state.paperColor = m_pane.paperColor().isValid() ? m_pane.paperColor() : QColor(Qt::black);
    state.baseFont = input->font();
    // With an input 600 wide and the caret's right edge at 100 this gives 500; at 580 the
    // remaining 20 is raised to 40.
    state.maxWidth = std::clamp(double(input->width() - caret.right()), 40.0, 2000.0);
    state.lined = m_pane.settings().editorLined;
    // The block's text column: from its first character to its right edge, measured in the
    // document layout and placed relative to the caret.
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    const auto selection = c ? c->caret().currentSelection() : std::nullopt;
    folivane::FolivaneView *view = m_pane.body()->editor() ? m_pane.body()->editor()->editorView() : nullptr;
    if (selection && view && caret.height() > 0) {
        const QString nodeId = selection->extent().nodeId();
        const auto &layout = view->documentLayout();
        const auto caretRect = layout.getRectForPosition(selection->extent());
        const auto firstRect = layout.getRectForPosition(folivane::DocumentPosition(nodeId, folivane::TextNodePosition(0)));
        const auto blockRect = layout.componentRect(nodeId);
        if (caretRect && firstRect && blockRect) {
            const double anchorX = state.caretGlobal.x();
            // Only distances within the layout are used, so its origin does not matter. With the
            // caret at global x 900, and in the layout the caret's right edge at 300, the first
            // character at 50 and the block's right edge at 650, the column runs from 650 to 1250.
            const double left = anchorX - (caretRect->right() - firstRect->left());
            const double right = anchorX + (blockRect->right() - caretRect->right());
            // A column narrower than 40 is not passed on, and the state keeps its initial column
            // values.
            if (right - left >= 40) {
                state.columnLeft = left;
                state.columnRight = right;
                state.lineHeight = caret.height();
            }
        }
    }
    // The first-use hint, while hints are on and it was shown at most twice, with room for it.
    const AppSettings &settings = m_pane.settings();
    state.showHint = FirstUseHints::canShow(FirstUseHint::aiGhostTeaching, FirstUseHintCopies::of(settings)) &&
                     state.maxWidth >= 96;
    if (state.showHint) {
        // The count goes up once for each ghost shown with the hint; later chunks go through
        // updateText() and do not count again.
        AppSettings next = settings;
        ++next.aiGhostHintShownCount;
        m_pane.handleSettingsChanged(next);
    }
    // Stored before the controller shows the ghost, since the caret and scroll checks compare with
    // these values as soon as it is showing.
    m_shownSelection = selection;
    m_shownScroll = m_pane.body()->scrollOffset();
    QPointer<PaneGhostText> self = this;
    m_controller->show(
        state,
        [self](const QString &accepted) {
            if (self)
                self->acceptGhostText(accepted);
        },
        [self] {
            if (self)
                self->dismissGhostText();
        },
        m_pane.window());
}

void PaneGhostText::acceptGhostText(const QString &text) {
    // Accepting while the answer is still streaming cancels the rest, so later chunks cannot bring
    // up a new ghost after the insertion.
    cancelRequest();
    m_shownSelection.reset();
    m_shownScroll.reset();
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    if (!c || !c->aiWriting().acceptGhostText(text)) {
        qWarning().noquote() << "[EditorPane] ghost text not inserted";
        return;
    }
    if (m_pane.inputs().onChanged)
        m_pane.inputs().onChanged();
}

// Returning true consumes the key, so an accepting Tab or Enter never reaches the editor; other
// keys are passed on after the ghost is put away.
bool PaneGhostText::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || !m_pane.body() || watched != m_pane.body()->inputWidget())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Shift is left out of this mask, so it does not count as a held modifier for Tab. The Enter
    // test below uses the full modifiers and does refuse Shift.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    if (m_controller->isShowing()) {
        if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier) {
            m_controller->accept();
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter carries the keypad flag, which is no modifier held.
        const bool bare = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Enter accepts only while the state has `forceCard` set; otherwise it dismisses the ghost
        // like any other key and does its usual work in the editor.
        if (enter && bare && m_controller->state() && m_controller->state()->forceCard) {
            m_controller->accept();
            return true;
        }
    }
    // Any other key puts the suggestion away, cancels its request and waits for the next pause.
    const bool modifierOnly = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt ||
                              key->key() == Qt::Key_Meta;
    // Pressing a modifier alone leaves the ghost and the running pause as they are.
    if (!modifierOnly) {
        dismissGhostText();
        QPointer<PaneGhostText> self = this;
        // After the key has changed the document and moved the caret.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->arm();
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zd
