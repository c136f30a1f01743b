// Building the editor's document from a note's Markdown: at once, or behind a loading notice
// for large texts; the front-matter aware rule and collapsible checks of the open; removal of
// full-width paragraph indentation; the full-width heading prefix.
#include "core/editor/markdown_load.h"

#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/default_editor.h"

#include <QLocale>

namespace zd {

using namespace folivane;

namespace {

constexpr int kLargeMarkdownLength = 5000;
constexpr qint64 kLargeMarkdownDelayMs = 50;
constexpr int kFrontMatterWindow = 200;
constexpr char16_t kFullWidthSpace = 0x3000;

// Index of the first line to scan: after a front-matter block closed within the window,
// else the first non-blank line; -1 when there is nothing to scan.
int scanStart(const QStringList &lines) {
    int s = 0;
    while (s < lines.size() && lines[s].trimmed().isEmpty())
        ++s;
    if (s >= lines.size())
        return -1;
    if (lines[s].trimmed() != QStringLiteral("---"))
        return s;
    // For the lines "---", "a: 1", "---", "x" the block closes at k = 2 and scanning starts at 3.
    // When the closing line is the last one, the result equals lines.size() and the callers' loops
    // do not run. Without a closing line in the window, the first "---" is itself scanned and
    // counts as a rule.
    for (int k = s + 1; k <= s + kFrontMatterWindow && k < lines.size(); ++k)
        if (lines[k].trimmed() == QStringLiteral("---"))
            return k + 1;
    return s;
}

} // namespace

QString MarkdownLoad::largeMarkdownLoadingMessage(int length) {
    // Dividing by 1024.0 keeps the fraction, so 5120 shows as "5.0". The caller passes the length
    // in UTF-16 units, not in bytes.
    const QString size = QString::number(length / 1024.0, 'f', 1);
    const QString lang = QLocale().name();
    if (lang.startsWith(QStringLiteral("zh")))
        return QStringLiteral("正在加载文档 (%1 KB)...").arg(size);
    if (lang.startsWith(QStringLiteral("de")))
        return QStringLiteral("Dokument wird geladen (%1 KB) \u2026").arg(size);
    return QStringLiteral("Loading document (%1 KB)...").arg(size);
}

// Short texts and synchronous calls are read at once. Other texts first get a document that holds
// just the loading notice, and two chained timers then read the text and swap in its nodes.
void DocumentOpen::buildFromMarkdown(const QString &markdown, bool isSync) {
    // Must come before the read, because the reader files the reminders of the new tasks while it
    // builds them.
    m_state.listTasks().clearAllTaskReminders();
    const QString text = m_state.m_markdownLoad.firstLineIndent() ? MarkdownLoad::stripLeadingFullWidthSpacesFromParagraphs(markdown) : markdown;
    // Taken before any work starts; a different value later means that another rebuild has
    // overtaken this one, and its result must not be replaced.
    const qint64 generation = m_state.m_outsideRebuildGeneration;
    if (isSync || text.size() < kLargeMarkdownLength) {
        NodeList nodes = m_state.m_markdownReader.markdownToParagraphNodes(text);
        if (generation == m_state.m_outsideRebuildGeneration)
            initEditorWithNodes(nodes);
        return;
    }
    // From here the document holds only the notice, so the real text is recorded as last exported
    // and kept as the pending Markdown.
    m_state.m_markdownWriter.setLastExported(text);
    m_state.m_mdDirty = false;
    m_state.m_outside.markPendingExternalMdEcho(text);
    m_state.m_opening = true;
    m_state.m_pendingMarkdown = text;
    m_state.bumpFolivaneSubtreeEpoch();
    m_state.m_document = std::make_shared<MutableDocument>(
        NodeList{std::make_shared<ParagraphNode>(m_state.m_ids.nid(), AttributedText(MarkdownLoad::largeMarkdownLoadingMessage(int(text.size()))))});
    retireEditor();
    m_state.m_composer = std::make_shared<MutableDocumentComposer>();
    m_state.m_editor = createDefaultDocumentEditor(m_state.m_composer, m_state.m_document, ImageUrlProbe());
    m_state.rebuild();
    // A load that is still waiting is cancelled, so that m_openTimer keeps track of a single one.
    if (m_state.m_openTimer)
        m_state.m_clock.cancelTimer(*m_state.m_openTimer);
    // The text is captured by value because the callback runs after this call has returned. The
    // delay starts after the rebuild that puts up the notice.
    m_state.m_openTimer = m_state.m_clock.startTimer(kLargeMarkdownDelayMs, [this, text, generation] {
        m_state.m_openTimer.reset();
        if (!m_state.m_mounted || generation != m_state.m_outsideRebuildGeneration)
            return;
        // The read is a later task of the same loop; an overtaken load drops its nodes.
        m_state.m_openTimer = m_state.m_clock.startTimer(0, [this, text, generation] {
            m_state.m_openTimer.reset();
            if (!m_state.m_mounted || generation != m_state.m_outsideRebuildGeneration)
                return;
            NodeList nodes = m_state.m_markdownReader.markdownToParagraphNodes(text);
            if (!m_state.m_mounted || generation != m_state.m_outsideRebuildGeneration)
                return;
            initEditorWithNodes(nodes);
        });
    });
}

QString MarkdownLoad::stripLeadingFullWidthSpacesFromParagraphs(const QString &markdown) {
    static const QRegularExpression ordered(QStringLiteral("^\\d+\\.\\s"));
    QStringList lines = markdown.split(QLatin1Char('\n'));
    bool inFence = false;
    for (QString &line : lines) {
        const QString t = md::trimLeft(line);
        // Fence lines and the lines between them keep their leading spaces, which are content in
        // code.
        if (t.startsWith(QStringLiteral("```")) || t.startsWith(QStringLiteral("~~~"))) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        if (t.startsWith(QLatin1Char('#')) || t.startsWith(QStringLiteral("- ")) || t.startsWith(QStringLiteral("* ")) ||
            t.startsWith(QStringLiteral("+ ")) || t.startsWith(QLatin1Char('>')) || ordered.match(t).hasMatch())
            continue;
        // At most two spaces go, and only from the very start of the line: three leave one behind.
        if (line.startsWith(QString(2, QChar(kFullWidthSpace))))
            line.remove(0, 2);
        else if (line.startsWith(QChar(kFullWidthSpace)))
            line.remove(0, 1);
    }
    return lines.join(QLatin1Char('\n'));
}

bool MarkdownLoad::mdHasCollapsibleOutsideFrontYaml(const QString &markdown) {
    if (markdown.isEmpty())
        return false;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    const int start = scanStart(lines);
    if (start < 0)
        return false;
    for (int i = start; i < lines.size(); ++i)
        if (md::trimLeft(lines[i]).startsWith(QStringLiteral("<details")))
            return true;
    return false;
}

bool MarkdownLoad::mdHasHrOutsideFrontYaml(const QString &markdown) {
    if (markdown.isEmpty())
        return false;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    const int start = scanStart(lines);
    if (start < 0)
        return false;
    for (int i = start; i < lines.size(); ++i) {
        QString l = lines[i];
        // A zero-width space is not matched by \s, so one left in the line would keep a rule from
        // being seen.
        l.remove(QChar(kZwsp));
        l = md::trim(l);
        if (!l.isEmpty() && md::hrRe().match(l).hasMatch())
            return true;
    }
    return false;
}

const QRegularExpression &MarkdownLoad::reLeadingSpaces() {
    // This can match nothing at all, so the captured length is simply 0 for a line without leading
    // blanks.
    static const QRegularExpression re(QStringLiteral("^\\s{0,3}"));
    return re;
}

const QRegularExpression &MarkdownLoad::reHeadingPrefix() {
    // Matches the full-width sign U+FF03, not the ASCII '#'. With seven signs the blank is missing
    // after the sixth and the match fails.
    static const QRegularExpression re(QStringLiteral("^(\uFF03{1,6})\\s"));
    return re;
}

int MarkdownLoad::headingPrefixLength(const QString &line) {
    const auto lead = reLeadingSpaces().match(line);
    const QString rest = line.mid(lead.capturedLength());
    const auto m = reHeadingPrefix().match(rest);
    if (!m.hasMatch())
        return 0;
    // Leading blanks plus signs and the blank after them: one space, two signs, a space and "A"
    // have size 5 and a rest of 4, which gives 1 + 3 = 4.
    return int(line.size() - rest.size()) + int(m.capturedLength());
}

// The same test as headingPrefixLength(), made on a paragraph's text; a node of another type is no
// heading line.
bool MarkdownLoad::isHeadingLine(const DocumentNodePtr &paragraph) {
    auto p = nodeAs<ParagraphNode>(paragraph);
    if (!p)
        return false;
    const QString &t = p->text().text();
    return reHeadingPrefix().match(t.mid(reLeadingSpaces().match(t).capturedLength())).hasMatch();
}

} // namespace zd
