#pragma once
// A stretch of a reply's Markdown prose, laid out by Qt's GitHub-flavoured Markdown reader
// and restyled for the chat: ink colour throughout, links underlined but inert, inline code
// in the code face on a faint ground, a bar beside block quotes. Sized to its text.
#include <QColor>
#include <QString>
#include <QWidget>

class QTextDocument;

namespace zd {

class MarkdownProseView : public QWidget {
    Q_OBJECT
public:
    MarkdownProseView(const QColor &foreground, const QColor &background, QWidget *parent = nullptr);
    ~MarkdownProseView() override;
    void setMarkdown(const QString &markdown);
    QString markdown() const { return m_markdown; }
    // The laid-out document (tests read its text and formats).
    const QTextDocument *document() const { return m_doc; }
    QString plainText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();

    QColor m_foreground;
    QColor m_background;
    QString m_markdown;
    QTextDocument *m_doc = nullptr;
};

} // namespace zd
