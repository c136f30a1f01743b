#pragma once
// A word-wrapped plain-text label that shows at most a given number of lines, the last one
// ending in an ellipsis when the text runs longer.
#include <QLabel>

namespace zd {

class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    LineLimitedLabel(int maxLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // The text as laid out at a width: whole lines up to the limit, the last one elided.
    QString shownTextFor(int width) const;
    int shownLines() const { return m_shownLines; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    int m_maxLines;
    int m_shownLines = 0;
    QString m_full;
};

} // namespace zd
