/*
 * Keeps the full text apart and hands QLabel only the part that fits the line limit. New text and
 * each resize go through relayout, which has shownTextFor cut the text again for the current
 * width.
 */
#include "views/ai/chat/line_limited_label.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace zd {

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget *parent) : QLabel(parent), m_maxLines(maxLines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LineLimitedLabel::setFullText(const QString &text) {
    m_full = text;
    relayout();
}

QString LineLimitedLabel::shownTextFor(int width) const {
    if (width <= 0)
        return m_full;
    const QFontMetrics fm(font());
    QString out;
    int lines = 0;
    const QStringList paragraphs = m_full.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const QString piece = paragraphs[p].mid(line.textStart(), line.textLength());
            ++lines;
            // More text may follow in this paragraph or in a later one. With a limit of 2,
            // "a\nb\nc" stops at "b" and shows "b …".
            const bool more = line.textStart() + line.textLength() < paragraphs[p].size() || p + 1 < paragraphs.size();
            if (lines == m_maxLines && more) {
                layout.endLayout();
                // Takes the paragraph's whole rest so that eliding can fill the line; the added
                // ellipsis shows even when that rest fits.
                const QString rest = paragraphs[p].mid(line.textStart()).simplified();
                return out + fm.elidedText(rest + QStringLiteral(" …"), Qt::ElideRight, width);
            }
            // Wrapped pieces are joined without a line feed, as the label wraps them again itself.
            out += piece;
        }
        layout.endLayout();
        if (p + 1 < paragraphs.size())
            out += QLatin1Char('\n');
    }
    return out;
}

void LineLimitedLabel::relayout() {
    const QString shown = shownTextFor(contentsRect().width());
    m_shownLines = int(shown.count(QLatin1Char('\n'))) + 1;
    if (shown != text())
        setText(shown);
}

void LineLimitedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    relayout();
}

} // namespace zd
