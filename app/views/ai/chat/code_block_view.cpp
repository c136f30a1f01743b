/*
 * Shows code in an unwrapped label inside a scroll area, with the copy button floating above it
 * outside the layout. setCode sizes the label to its text and then fixes the height of the whole
 * view to match, so only sideways scrolling is needed. copy takes the stored code rather than the
 * label's text, shows the check and starts a timer that brings the copy glyph back.
 */
#include "views/ai/chat/code_block_view.h"

#include "views/ai/chat/ai_chat_controller.h"
#include "l10n/localization_scope.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "views/ai/chat/chat_fonts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace zd {

namespace {
constexpr int kCodeCopySide = 24;
constexpr int kCodePad = 10;
} // namespace

CodeBlockView::CodeBlockView(const QString &code, const QColor &foreground, const QColor &background, QWidget *parent)
    : QWidget(parent), m_foreground(foreground), m_background(background) {
    const AiChatTones tones(background, foreground);
    m_reset.setSingleShot(true);
    m_reset.setTimerType(Qt::PreciseTimer);
    m_reset.setInterval(kCopiedMs);
    connect(&m_reset, &QTimer::timeout, this, [this] { showCopied(false); });

    m_text = new QLabel;
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(false);
    m_text->setFont(chatCodeFont(font()));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, foreground);
    m_text->setPalette(pal);
    // Room on the right keeps the copy button clear of the text.
    m_text->setContentsMargins(kCodePad, kCodePad, kCodePad + kCodeCopySide + 8, kCodePad);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_text);
    // The label keeps the size setCode gives it, so long lines run past the viewport and can be
    // scrolled to.
    m_scroll->setWidgetResizable(false);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_text->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(this);
    // One pixel on each side leaves the border drawn by paintEvent uncovered.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_scroll);

    m_copy = new AiChatIconButton(ChatGlyph::contentCopy, kCodeCopySide, this);
    m_copy->setToolTip(S::current().ai_chat_copy_code());
    m_copy->setColors(tones.iconSecondary(), tones.paperCardFill());
    connect(m_copy, &QAbstractButton::clicked, this, &CodeBlockView::copy);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes after the label's font and margins and the scroll area are set up, because setCode
    // measures them for the height.
    setCode(code);
}

QString CodeBlockView::codeTextOf(const QString &elementText) {
    // Just one line feed goes: "a\n\n" becomes "a\n", so a blank last line of the code survives.
    return elementText.endsWith(QLatin1Char('\n')) ? elementText.chopped(1) : elementText;
}

void CodeBlockView::setCode(const QString &code) {
    // While the label is empty the call goes through even for equal code, so the constructor gets
    // its height set for empty code too.
    if (code == m_code && !m_text->text().isEmpty())
        return;
    m_code = code;
    m_text->setText(code);
    m_text->adjustSize();
    // The bar's height is reserved whether or not it shows, so it can't cover the last line. A
    // label 100 high and a bar of 14 give 116, with 2 for the margins.
    const int bar = m_scroll->horizontalScrollBar()->sizeHint().height();
    setFixedHeight(m_text->sizeHint().height() + bar + 2);
}

void CodeBlockView::copy() {
    QGuiApplication::clipboard()->setText(m_code);
    showCopied(true);
    // Starting a running timer restarts it: a second copy after 1000 ms keeps the check until 2400
    // ms.
    m_reset.start();
}

void CodeBlockView::showCopied(bool copied) {
    m_copied = copied;
    m_copy->setGlyph(copied ? ChatGlyph::check : ChatGlyph::contentCopy);
}

void CodeBlockView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout places the button, so it is put back in its corner on each resize.
    m_copy->move(width() - kCodeCopySide - 6, 6);
    m_copy->raise();
}

void CodeBlockView::paintEvent(QPaintEvent *) {
    const AiChatTones tones(m_background, m_foreground);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tones.hairline(), 1));
    p.setBrush(tones.surfaceSunken());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace zd
