#pragma once
// The source editor's text layout: the plain text layout with every line, wrapped ones too, a
// fixed distance below the one before it. The glyphs of a line sit at the top of its line box;
// the box is the full distance high, so the text's first line starts at the top and every
// following line starts a whole pitch lower. A pitch of 0 keeps the font's own line spacing.
#include <QPlainTextDocumentLayout>

namespace zd {

class SourceLineLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit SourceLineLayout(QTextDocument *document);

    double linePitch() const { return m_pitch; }
    // Lays the text out anew when the pitch changes.
    void setLinePitch(double pitch);

    QRectF blockBoundingRect(const QTextBlock &block) const override;

private:
    double m_pitch = 0;
};

} // namespace zd
