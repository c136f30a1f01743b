#include "views/source/source_line_layout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace zd {

SourceLineLayout::SourceLineLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) {}

void SourceLineLayout::setLinePitch(double pitch) {
    if (!(pitch >= 0) || std::abs(pitch - m_pitch) < 1e-9)
        return;
    m_pitch = pitch;
    requestUpdate();
    // Every block is laid out again, and placed at the new pitch when it is next measured.
    document()->markContentsDirty(0, document()->characterCount());
}

QRectF SourceLineLayout::blockBoundingRect(const QTextBlock &block) const {
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (m_pitch <= 0 || !block.isValid() || !block.isVisible())
        return rect;
    // The plain layout stacks lines at their natural height: they are moved to the pitch (once
    // for each layout of the block; the layout is made anew when the block changes).
    QTextLayout *layout = block.layout();
    const int lines = layout->lineCount();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout->lineAt(i);
        const double y = i * m_pitch;
        if (line.y() != y)
            line.setPosition(QPointF(line.x(), y));
    }
    rect.setHeight(std::max(1, lines) * m_pitch);
    return rect;
}

} // namespace zd
