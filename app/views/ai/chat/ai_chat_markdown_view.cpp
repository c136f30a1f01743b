/*
 * Turns Markdown text into a vertical stack of widgets, one for each prose or code segment. A line
 * scanner first cuts the text into segments, tracking the fence that is currently open. The view
 * then compares the new segments with the previous ones position by position: where the kind
 * matches, the widget stays and at most gets new text, and from the first mismatch on the widgets
 * are rebuilt. The segment list and the widget list must stay parallel, since the stored kind
 * decides which type a widget is cast to.
 */
#include "views/ai/chat/ai_chat_markdown_view.h"

#include "views/ai/chat/code_block_view.h"
#include "views/ai/chat/markdown_prose_view.h"

#include <QVBoxLayout>

#include <optional>

namespace zd {

namespace {

struct Fence {
    QChar mark;
    int length = 0;
};

// The fence a line opens (or closes), if it is one.
std::optional<Fence> fenceOf(QStringView line) {
    // Counting stops at four spaces, which is enough to tell an indent of three, still a fence,
    // from a deeper one, which is not.
    int i = 0;
    while (i < line.size() && i < 4 && line[i] == QLatin1Char(' '))
        ++i;
    if (i > 3 || i >= line.size())
        return std::nullopt;
    const QChar mark = line[i];
    if (mark != QLatin1Char('`') && mark != QLatin1Char('~'))
        return std::nullopt;
    int n = 0;
    while (i + n < line.size() && line[i + n] == mark)
        ++n;
    if (n < 3)
        return std::nullopt;
    // A backquote fence's info text holds no backquote.
    if (mark == QLatin1Char('`') && line.mid(i + n).contains(QLatin1Char('`')))
        return std::nullopt;
    return Fence{mark, n};
}

bool closes(QStringView line, const Fence &open) {
    const auto f = fenceOf(line);
    if (!f || f->mark != open.mark || f->length < open.length)
        return false;
    // Only blanks may stand around a closing mark. For a block opened by three backquotes, a line
    // of four closes it, while three followed by "cpp" stay part of the code.
    const QStringView rest = line.trimmed();
    return rest.size() == f->length;
}

} // namespace

QList<MarkdownSegment> splitMarkdownAtCodeFences(const QString &markdown) {
    QList<MarkdownSegment> out;
    QString prose;
    QString code;
    std::optional<Fence> open;
    // Prose made of nothing but white space yields no segment, so blank lines between two code
    // blocks create no empty widget. Code blocks are kept even when empty.
    const auto flushProse = [&] {
        if (!prose.trimmed().isEmpty())
            out.append({false, prose});
        prose.clear();
    };
    qsizetype start = 0;
    // The bound includes the end position, so text ending in a line feed gives one last empty
    // line. Inside an open fence that line is dropped: "a", a fence and "b", each ended by a line
    // feed, give the prose "a\n" and the code "b\n", without an extra blank line.
    while (start <= markdown.size()) {
        qsizetype end = markdown.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last)
            end = markdown.size();
        const QStringView line = QStringView(markdown).mid(start, end - start);
        if (!open) {
            if (const auto f = fenceOf(line)) {
                flushProse();
                open = f;
                code.clear();
            } else {
                prose += line;
                if (!last)
                    prose += QLatin1Char('\n');
            }
        } else if (closes(line, *open)) {
            out.append({true, code});
            open.reset();
        } else if (!(last && line.isEmpty())) {
            code += line;
            code += QLatin1Char('\n');
        }
        if (last)
            break;
        start = end + 1;
    }
    if (open) {
        // An unclosed fence runs to the end of the text.
        out.append({true, code});
    } else {
        flushProse();
    }
    return out;
}

// ---- AiChatMarkdownView ----

AiChatMarkdownView::AiChatMarkdownView(const QColor &foreground, const QColor &background, QWidget *parent)
    : QWidget(parent), m_foreground(foreground), m_background(background), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
}

void AiChatMarkdownView::setMarkdown(const QString &markdown) {
    if (markdown == m_markdown && !m_views.isEmpty())
        return;
    m_markdown = markdown;
    const QList<MarkdownSegment> segments = splitMarkdownAtCodeFences(markdown);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const MarkdownSegment &s = segments[i];
        // Matching goes by position and kind, not by text. When a reply grows at its end, the
        // earlier widgets are left alone and the last one just receives its longer text.
        const bool reuse = i < m_segments.size() && m_segments[i].code == s.code;
        if (reuse) {
            if (m_segments[i].text != s.text) {
                if (s.code)
                    static_cast<CodeBlockView *>(m_views[i])->setCode(CodeBlockView::codeTextOf(s.text));
                else
                    static_cast<MarkdownProseView *>(m_views[i])->setMarkdown(s.text);
            }
            continue;
        }
        // From here on the kinds differ: replace the rest.
        while (m_views.size() > i) {
            QWidget *w = m_views.takeLast();
            m_layout->removeWidget(w);
            delete w;
        }
        // Cut to the same length as the widget list, so the remaining segments find no old partner
        // and are appended in order.
        m_segments = m_segments.mid(0, i);
        QWidget *view = nullptr;
        if (s.code) {
            view = new CodeBlockView(CodeBlockView::codeTextOf(s.text), m_foreground, m_background, this);
        } else {
            auto *prose = new MarkdownProseView(m_foreground, m_background, this);
            prose->setMarkdown(s.text);
            view = prose;
        }
        m_layout->addWidget(view);
        m_views.append(view);
        m_segments.append(s);
    }
    while (m_views.size() > segments.size()) {
        QWidget *w = m_views.takeLast();
        m_layout->removeWidget(w);
        delete w;
    }
    // Reused positions still hold their old text here; storing the new list gives the next call
    // the right texts to compare with.
    m_segments = segments;
}

QList<MarkdownProseView *> AiChatMarkdownView::proseViews() const {
    QList<MarkdownProseView *> out;
    for (QWidget *w : m_views)
        if (auto *p = qobject_cast<MarkdownProseView *>(w))
            out.append(p);
    return out;
}

QList<CodeBlockView *> AiChatMarkdownView::codeBlocks() const {
    QList<CodeBlockView *> out;
    for (QWidget *w : m_views)
        if (auto *c = qobject_cast<CodeBlockView *>(w))
            out.append(c);
    return out;
}

} // namespace zd
