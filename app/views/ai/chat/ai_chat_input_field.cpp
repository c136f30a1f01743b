/*
 * Keeps the chat text box exactly as tall as its text needs, within limits. Each text change and
 * each resize recounts the wrapped lines, clamps the count and fixes the widget's height from it;
 * the size hints use the same formula, so hint and real height agree. Key presses and focus
 * changes reach the owner through two optional callbacks, and without them the field behaves as a
 * plain editor.
 */
#include "views/ai/chat/ai_chat_input_field.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>

namespace zd {

AiChatInputField::AiChatInputField(QWidget *parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    connect(this, &QPlainTextEdit::textChanged, this, &AiChatInputField::fitHeight);
    fitHeight();
}

// With a line spacing of 16, a document margin of 4 and no contents margins, one line gives 16 + 8
// + 2 = 26 pixels and five lines give 90.
int AiChatInputField::heightFor(int lines) const {
    const int line = fontMetrics().lineSpacing();
    const double margin = document()->documentMargin();
    return int(lines * line + 2 * margin) + contentsMargins().top() + contentsMargins().bottom() + 2;
}

QSize AiChatInputField::sizeHint() const { return {200, heightFor(m_lines)}; }
QSize AiChatInputField::minimumSizeHint() const { return {60, heightFor(1)}; }

void AiChatInputField::fitHeight() {
    // Visual lines after wrapping at the current width.
    int lines = 0;
    // A block is one paragraph and may wrap into several lines; one without laid-out lines still
    // counts as one.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    const int fitted = std::clamp(lines, 1, kMaxLines);
    // Fixing the height causes a resize, which calls this method again; the check ends that loop
    // once the height fits.
    if (fitted != m_lines || height() != heightFor(fitted)) {
        m_lines = fitted;
        setFixedHeight(heightFor(fitted));
    }
}

void AiChatInputField::resizeEvent(QResizeEvent *event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void AiChatInputField::keyPressEvent(QKeyEvent *event) {
    if (keyHandler && keyHandler(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void AiChatInputField::focusInEvent(QFocusEvent *event) {
    QPlainTextEdit::focusInEvent(event);
    if (focusHandler)
        focusHandler(true);
}

void AiChatInputField::focusOutEvent(QFocusEvent *event) {
    QPlainTextEdit::focusOutEvent(event);
    if (focusHandler)
        focusHandler(false);
}

} // namespace zd
