#include "views/pane/pane_ghost_text.h"

#include "core/ai/ai_service.h"
#include "core/ai/ai_writing_service.h"
#include "core/editor/wys_controller.h"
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
    qApp->installEventFilter(this);
}

PaneGhostText::~PaneGhostText() {
    qApp->removeEventFilter(this);
    cancelRequest();
    m_controller->dispose();
}

void PaneGhostText::setClock(std::unique_ptr<GhostPauseClock> clock) {
    if (m_clock)
        m_clock->stop();
    m_clock = std::move(clock);
}

void PaneGhostText::cancelRequest() {
    ++m_generation;
    if (!m_jobId.isEmpty())
        AiWritingService::instance().cancel(m_jobId);
    m_jobId.clear();
}

void PaneGhostText::dismissGhostText() {
    cancelRequest();
    m_controller->dismiss();
}

void PaneGhostText::arm() {
    const AppSettings &s = m_pane.settings();
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    if (!s.aiGhostTextEnabled || !EditorPane::isWysiwygMode(s) || !c || c->hasSelection()) {
        m_clock->stop();
        return;
    }
    QPointer<PaneGhostText> self = this;
    m_clock->start(kPauseMs, [self] {
        if (self)
            self->onPause();
    });
}

bool PaneGhostText::caretAtParagraphEnd() const {
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    if (!c)
        return false;
    const auto selection = c->currentSelection();
    if (!selection || !selection->isCollapsed() || !selection->extent().nodePosition().isText())
        return false;
    const auto nodes = c->getDocumentNodes();
    if (!nodes)
        return false;
    for (const auto &node : *nodes)
        if (node->id() == selection->extent().nodeId()) {
            const auto text = std::dynamic_pointer_cast<const folivane::TextNode>(node);
            if (!text)
                return false;
            QString plain = text->text().text();
            plain.remove(QChar(0x200B));
            return selection->extent().nodePosition().asText().offset() >= plain.size();
        }
    return false;
}

void PaneGhostText::onPause() {
    const AppSettings &s = m_pane.settings();
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    if (!s.aiGhostTextEnabled || !c || !m_pane.body() || QApplication::focusWidget() != m_pane.body()->inputWidget() ||
        !caretAtParagraphEnd())
        return;
    const QString context = c->getLivePlainText();
    if (context.trimmed().isEmpty())
        return;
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
        return;
    }
    m_jobId = handle.jobId;
    const int generation = m_generation;
    auto collected = std::make_shared<QString>();
    QPointer<PaneGhostText> self = this;
    auto stale = [self, generation] { return !self || self->m_generation != generation; };
    handle.stream->listen(
        [self, collected, stale](const QString &chunk) {
            if (stale())
                return;
            *collected += chunk;
            if (self->m_controller->isShowing())
                self->m_controller->updateText(*collected);
            else if (collected->size() > kShowAfterChars)
                self->showOrUpdate(*collected);
        },
        [self, stale](std::exception_ptr error) {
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
            self->m_jobId.clear();
            if (self->m_controller->isShowing())
                self->m_controller->updateText(*collected);
            else if (!collected->isEmpty())
                self->showOrUpdate(*collected);
        });
}

void PaneGhostText::showOrUpdate(const QString &text) {
    QWidget *input = m_pane.body() ? m_pane.body()->inputWidget() : nullptr;
    if (!input)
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
    state.maxWidth = std::clamp(double(input->width() - caret.right()), 40.0, 2000.0);
    // The column: the editor's text area; used only when it is wide enough and the line has a height.
    const QRect column(input->mapToGlobal(QPoint(0, 0)), input->size());
    if (column.width() >= 40 && caret.height() > 0) {
        state.columnLeft = column.left();
        state.columnRight = column.right();
        state.lineHeight = caret.height();
    }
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
    cancelRequest();
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    if (!c || !c->applyAiWriteback(std::nullopt, ghostInsertedText(text))) {
        qWarning().noquote() << "[EditorPane] ghost text not inserted";
        return;
    }
    if (m_pane.inputs().onChanged)
        m_pane.inputs().onChanged();
}

bool PaneGhostText::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || !m_pane.body() || watched != m_pane.body()->inputWidget())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    if (m_controller->isShowing()) {
        if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier) {
            m_controller->accept();
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers() == Qt::NoModifier && m_controller->state() && m_controller->state()->forceCard) {
            m_controller->accept();
            return true;
        }
    }
    // Any other key puts the suggestion away, cancels its request and waits for the next pause.
    const bool modifierOnly = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt ||
                              key->key() == Qt::Key_Meta;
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
