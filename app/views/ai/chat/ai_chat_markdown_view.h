#pragma once
// The rendered Markdown of an AI reply. The text is cut at its fenced code blocks: the
// prose between them goes to MarkdownProseView (Qt's GitHub-flavoured Markdown reader,
// restyled for the chat); each fenced block becomes a CodeBlockView with its copy button.
// Views of segments that did not change are kept when the text grows.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace zd {

class CodeBlockView;
class MarkdownProseView;

struct MarkdownSegment {
    bool code = false;
    // Prose: the Markdown source. Code: the element text (every line ending in a line feed).
    QString text;
    bool operator==(const MarkdownSegment &) const = default;
};

// Cuts Markdown at its fenced code blocks (``` or ~~~, up to three spaces of indent, closed
// by a fence of the same mark at least as long; an unclosed fence runs to the end).
QList<MarkdownSegment> splitMarkdownAtCodeFences(const QString &markdown);

class AiChatMarkdownView : public QWidget {
    Q_OBJECT
public:
    AiChatMarkdownView(const QColor &foreground, const QColor &background, QWidget *parent = nullptr);
    // Renders the text again; views of unchanged segments are kept.
    void setMarkdown(const QString &markdown);
    QString markdown() const { return m_markdown; }
    QList<MarkdownProseView *> proseViews() const;
    QList<CodeBlockView *> codeBlocks() const;

private:
    QColor m_foreground;
    QColor m_background;
    QString m_markdown;
    QVBoxLayout *m_layout = nullptr;
    QList<MarkdownSegment> m_segments;
    QList<QWidget *> m_views;
};

} // namespace zd
