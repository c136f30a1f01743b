/*
 * Renders Markdown through one QTextDocument that serves as both the parsed content and the layout
 * cache. setMarkdown parses the text, restyle then rewrites character formats from the two chat
 * colours, and only after that is a first width settled and a new geometry and repaint requested.
 * heightForWidth, sizeHint and resizeEvent work on that same document's text width, so the height
 * reported and the text painted come from one layout. paintEvent draws the quote bars first and
 * the text over them.
 */
#include "views/ai/chat/markdown_prose_view.h"

#include "views/ai/chat/ai_chat_tones.h"
#include "views/ai/chat/chat_fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace zd {

MarkdownProseView::MarkdownProseView(const QColor &foreground, const QColor &background, QWidget *parent)
    : QWidget(parent), m_foreground(foreground), m_background(background), m_doc(new QTextDocument(this)) {
    m_doc->setDocumentMargin(0);
    m_doc->setDefaultFont(chatMessageFont(font()));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Links are drawn, not followed; the panel's selection area owns text selection.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

MarkdownProseView::~MarkdownProseView() = default;

void MarkdownProseView::setMarkdown(const QString &markdown) {
    // An equal string is skipped only once the document holds something, so a first call with an
    // empty string still runs to the end.
    if (markdown == m_markdown && !m_doc->isEmpty())
        return;
    m_markdown = markdown;
    m_doc->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    // Parsing replaces the content together with its formats, so the restyling has to follow every
    // parse.
    restyle();
    // The document keeps the width it was last laid out at; a new view starts at its own.
    if (m_doc->textWidth() <= 0)
        m_doc->setTextWidth(width() > 0 ? width() : 400);
    updateGeometry();
    update();
}

QString MarkdownProseView::plainText() const { return m_doc->toPlainText(); }

void MarkdownProseView::restyle() {
    const AiChatTones tones(m_background, m_foreground);
    const QFont codeFont = chatCodeFont(font());
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat format = fragment.charFormat();
            bool changed = false;
            // Links get the ink colour explicitly. Other fragments lose their own colour instead
            // and fall back to the palette's text colour, which paintEvent sets to the same ink.
            if (format.isAnchor()) {
                format.setForeground(m_foreground);
                format.setFontUnderline(true);
                changed = true;
            } else if (format.foreground().style() != Qt::NoBrush) {
                format.clearForeground();
                changed = true;
            }
            // Either sign of code is enough: the fixed-pitch flag or the family name. The ground
            // is about 3% darker than the sunken surface.
            if (format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace"))) {
                format.setFontFamilies(codeFont.families());
                format.setBackground(tones.surfaceSunken().darker(103));
                changed = true;
            }
            if (changed) {
                QTextCursor cursor(m_doc);
                // The first call drops the anchor at the fragment's start and the second stretches
                // the selection to its end: position 10 with length 5 selects 10 to 15.
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.setCharFormat(format);
            }
        }
    }
}

int MarkdownProseView::heightForWidth(int width) const {
    // Laying the document out is the costly part: the width asked for is the one it will be
    // shown at, so keep the layout instead of going back to the previous width.
    if (width > 0 && m_doc->textWidth() != width)
        m_doc->setTextWidth(width);
    // Rounded up so that a fractional height is not cut off: 40.2 becomes 41.
    return int(std::ceil(m_doc->size().height()));
}

QSize MarkdownProseView::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {int(std::ceil(m_doc->idealWidth())), heightForWidth(w)};
}

void MarkdownProseView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Usually a layout already asked for the height at this width, and the test then avoids laying
    // out twice.
    if (m_doc->textWidth() != width())
        m_doc->setTextWidth(width());
}

void MarkdownProseView::paintEvent(QPaintEvent *) {
    const AiChatTones tones(m_background, m_foreground);
    QPainter p(this);
    // A bar beside every block-quote line.
    p.setRenderHint(QPainter::Antialiasing);
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel);
        if (level <= 0)
            continue;
        const QRectF r = m_doc->documentLayout()->blockBoundingRect(block);
        for (int l = 0; l < level; ++l) {
            // One bar per nesting level, each 4 pixels further left: with a left margin of 80 and
            // level 2 they start at 68 and 64. A margin under 12 would give a negative x, which is
            // held at 0.
            const double x = block.blockFormat().leftMargin() - 12.0 - l * 4.0;
            p.fillRect(QRectF(std::max(0.0, x), r.top(), 3, r.height()), tones.hairline().darker(115));
        }
    }
    QAbstractTextDocumentLayout::PaintContext context;
    // Works on a copy of the widget's palette, so the ink applies to this drawing alone.
    context.palette = palette();
    context.palette.setColor(QPalette::Text, m_foreground);
    context.palette.setColor(QPalette::Link, m_foreground);
    m_doc->documentLayout()->draw(&p, context);
}

} // namespace zd
