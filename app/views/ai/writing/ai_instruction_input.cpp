/*
 * Opens a draggable panel over a window, collects one instruction and removes itself again. The
 * layer is both parent and coordinate space: the anchor is stored relative to it, and place()
 * computes the position anew after each drag step and each resize of the layer. Submit and cancel
 * are the two ways out; both set m_removed first, and the other handlers check it because the
 * widget lives on until its deferred deletion. An application-wide event filter supplies the
 * presses that fall outside the panel.
 */
#include "views/ai/writing/ai_instruction_input.h"

#include "l10n/localization_scope.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace instruction_input {
constexpr int kWidth = 380;
// Used for choosing the side of the anchor; place() puts in the real height afterwards.
constexpr int kAssumedHeight = 190;
constexpr int kInputMargin = 8;
QString inputRgba(const QColor &c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}
} // namespace instruction_input
using namespace instruction_input;

// Places the panel first without the drag, then adds the drag and limits the result. In a layer of
// 1000 x 700 with the anchor at (700, 600), x would end at 1088 and moves back to 612; y would be
// 608 and reach 798, past the limit of 692, so the panel goes above at 600 - 8 - 190 = 402.
QRect aiInstructionInputRect(QSize layer, QPoint anchor, QPoint dragOffset, int topInset, int bottomInset) {
    const int w = layer.width();
    const int h = layer.height();
    int x = anchor.x();
    if (x + kWidth + kInputMargin > w)
        x = w - kWidth - kInputMargin;
    if (x < kInputMargin)
        x = kInputMargin;
    const int topLimit = topInset + kInputMargin;
    const int bottomLimit = h - bottomInset - kInputMargin;
    int y = anchor.y() + kInputMargin;
    if (y + kAssumedHeight > bottomLimit) {
        y = anchor.y() - kInputMargin - kAssumedHeight;
        if (y < topLimit)
            y = topLimit;
    }
    // The lower bound is applied last and wins in a layer that is too narrow: at a width of 300
    // the upper bound is -88 and left becomes 8. Vertically the panel may be dragged down until 60
    // of it remain above the limit.
    const int left = std::max(kInputMargin, std::min(x + dragOffset.x(), w - kWidth - kInputMargin));
    const int top = std::max(topLimit, std::min(y + dragOffset.y(), bottomLimit - 60));
    return QRect(left, top, kWidth, kAssumedHeight);
}

AiInstructionInputOverlay::AiInstructionInputOverlay(QPoint anchor, QColor surfaceColor, QColor inkColor,
                                                     std::function<void(const QString &)> onSubmit, QWidget *layer)
    : QWidget(layer), m_onSubmit(std::move(onSubmit)) {
    setObjectName(QStringLiteral("aiInstructionInput"));
    setAttribute(Qt::WA_StyledBackground);
    // Held in layer coordinates, so moving the window on the screen does not affect later
    // placement. The layer must not be null here; showAiInstructionInput() checks that.
    m_anchorInLayer = layer->mapFromGlobal(anchor);
    const QColor accent = surfaceColor.lightnessF() >= 0.5 ? QColor(0x61, 0x6A, 0xC2) : QColor(0x8B, 0x92, 0xD6);
    setStyleSheet(QStringLiteral("#aiInstructionInput { background: %1; border: 1px solid %2; border-radius: 14px; }"
                                 "#aiInstructionInput QLabel, #aiInstructionInput QPlainTextEdit { color: %3; font-size: 13pt; }"
                                 "#aiInstructionCancel { color: %4; } #aiInstructionOk { color: %5; background: %6; border-radius: 6px; }")
                      .arg(surfaceColor.name(), inputRgba(inkColor, 0.12), inputRgba(inkColor, 0.85), inputRgba(inkColor, 0.5), accent.name(),
                           inputRgba(accent, 0.16)));
    auto *column = new QVBoxLayout(this);
    m_titleRow = new QWidget(this);
    m_titleRow->setCursor(Qt::SizeAllCursor);
    m_titleRow->installEventFilter(this);
    auto *title = new QHBoxLayout(m_titleRow);
    title->setContentsMargins(0, 0, 0, 0);
    title->addWidget(new QLabel(QStringLiteral("✦"), m_titleRow));
    auto *label = new QLabel(S::current().ai_writing_ask_ai(), m_titleRow);
    label->setObjectName(QStringLiteral("aiInstructionTitle"));
    title->addWidget(label, 1);
    auto *close = new QToolButton(m_titleRow);
    close->setObjectName(QStringLiteral("aiInstructionClose"));
    close->setText(QStringLiteral("✕"));
    connect(close, &QToolButton::clicked, this, &AiInstructionInputOverlay::cancel);
    title->addWidget(close);
    column->addWidget(m_titleRow);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("aiInstructionField"));
    m_field->setPlaceholderText(S::current().ai_writing_e_g_make_it_more());
    m_field->setFixedHeight(m_field->fontMetrics().lineSpacing() * 3 + 12);
    column->addWidget(m_field);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    auto *cancelButton = new QPushButton(
        S::current().ai_writing_cancel(), this);
    cancelButton->setObjectName(QStringLiteral("aiInstructionCancel"));
    connect(cancelButton, &QPushButton::clicked, this, &AiInstructionInputOverlay::cancel);
    bar->addWidget(cancelButton);
    auto *ok = new QPushButton(S::current().ai_writing_ok(), this);
    ok->setObjectName(QStringLiteral("aiInstructionOk"));
    connect(ok, &QPushButton::clicked, this, &AiInstructionInputOverlay::submit);
    bar->addWidget(ok);
    column->addLayout(bar);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape counts only while focus is in the panel or one of its children, leaving the key alone
    // elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &AiInstructionInputOverlay::cancel);
    // Two filters with different jobs: this one reports resizes of the layer, the one on the
    // application reports presses on other widgets.
    layer->installEventFilter(this);
    qApp->installEventFilter(this);
    place();
    show();
    raise();
    // Focus is set once the event that opened the panel has been dealt with, so that event cannot
    // take it away again. The guarded pointer covers a panel destroyed in between.
    QMetaObject::invokeMethod(this, [self = QPointer<AiInstructionInputOverlay>(this)] {
        if (self)
            self->m_field->setFocus();
    }, Qt::QueuedConnection);
}

AiInstructionInputOverlay::~AiInstructionInputOverlay() { qApp->removeEventFilter(this); }

// Takes the position from the assumed height but the height from the content, at least 150. A
// layer with no width yet is skipped; its resize event brings the call back.
void AiInstructionInputOverlay::place() {
    QWidget *layer = parentWidget();
    if (!layer || layer->width() <= 0)
        return;
    QRect r = aiInstructionInputRect(layer->size(), m_anchorInLayer, m_dragOffset);
    r.setHeight(std::max(sizeHint().height(), 150));
    setGeometry(r);
}

void AiInstructionInputOverlay::submit() {
    if (m_removed)
        return;
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty()) {
        cancel();
        return;
    }
    // Set before anything else, so that a second click or an outside press arriving before the
    // deletion does nothing.
    m_removed = true;
    // A local copy stays valid even if the callback destroys the layer and this panel with it.
    auto onSubmit = m_onSubmit;
    hide();
    deleteLater();
    if (onSubmit)
        onSubmit(text);
}

void AiInstructionInputOverlay::cancel() {
    if (m_removed)
        return;
    m_removed = true;
    hide();
    deleteLater();
}

bool AiInstructionInputOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (m_removed)
        return QWidget::eventFilter(watched, event);
    // No return here: the layer still has to handle its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == m_titleRow) {
        // The cast is put to use only in the branches that have confirmed a mouse event type.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragging = true;
            m_dragFrom = mouse->globalPosition().toPoint();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragging) {
            // Adds the step since the last event and moves the start along: from 100 to 110 and
            // then to 125 adds 10 and 15.
            m_dragOffset += mouse->globalPosition().toPoint() - m_dragFrom;
            m_dragFrom = mouse->globalPosition().toPoint();
            place();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragging = false;
            return true;
        }
    }
    // The filter on the application sees events of all objects, so non-widgets are sorted out
    // before the cast. The press is not consumed and also reaches the widget it was meant for.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (w->window() == window() && w != this && !isAncestorOf(w) &&
            !rect().contains(mapFromGlobal(mouse->globalPosition().toPoint())))
            QMetaObject::invokeMethod(this, &AiInstructionInputOverlay::cancel, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

AiInstructionInputOverlay *showAiInstructionInput(QPoint anchor, QColor inkColor, std::function<void(const QString &)> onSubmit,
                                                  QWidget *layer, QColor surfaceColor) {
    // Callers have to expect a null result; otherwise the layer owns the panel as its parent.
    if (!layer) {
        qWarning().noquote() << "[AiInstruction] no window to show the panel in";
        return nullptr;
    }
    return new AiInstructionInputOverlay(anchor, surfaceColor, inkColor, std::move(onSubmit), layer);
}

} // namespace zd
