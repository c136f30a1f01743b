// Markdown text into document nodes, line by line, with pipe tables and older list prefixes.
#include "core/editor/markdown_reader.h"

#include "core/editor/cell_markup.h"
#include "core/editor/markdown_lines.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/source_handoff.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace zd {

using namespace folivane;

namespace {

// Stands in for the text of an empty paragraph, formula or code block, so that the node still has
// a character.
const QString kZw = QString(QChar(kZwsp));

// With Unicode properties on, \s also covers blanks outside ASCII, in line with isPatternSpace().
QRegularExpression ucp(const QString &p, bool ci = false) {
    QRegularExpression::PatternOptions o = QRegularExpression::UseUnicodePropertiesOption;
    if (ci)
        o |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(p, o);
}

// Title of a collapsible block until a summary line replaces it; the language follows the default
// locale.
QString defaultDetailsTitle() {
    const QString lang = QLocale().name();
    if (lang.startsWith(QStringLiteral("zh")))
        return QStringLiteral("点击展开详情");
    if (lang.startsWith(QStringLiteral("de")))
        return QStringLiteral("Zum Aufklappen klicken");
    return QStringLiteral("Click to expand");
}

// toDisplayWithStyling() already marks wiki links, Markdown links and plain URLs; a text
// without inline styles has no brackets, so only plain URLs are left to mark in it.
AttributedText styled(const QString &s) {
    if (hasInlineStyles(s))
        return toDisplayWithStyling(s);
    AttributedText t(s);
    applyPlainUrlAttribution(t);
    return t;
}

// Styles the text and then really removes the characters under hidden attributions, so spans and
// placeholders have to be moved to new offsets. Text without inline styles, or without anything
// hidden, is returned early.
AttributedText inlineOf(const QString &s) {
    if (!hasInlineStyles(s))
        return AttributedText(s);
    AttributedText t = toDisplayWithStyling(s);
    // Drop every character under a hidden attribution; each span keeps the characters of it
    // that stay.
    const int n = t.length();
    // Holds +1 where a hidden span starts and -1 just past its inclusive end, hence the extra
    // slot. If "**bold**" hides 0 to 1 and 6 to 7, the entries are +1 at 0, -1 at 2, +1 at 6 and
    // -1 at 8.
    std::vector<int> depth(size_t(n) + 1, 0);
    bool any = false;
    for (const auto &sp : t.spans())
        if (isHiddenAttribution(sp.attribution)) {
            ++depth[size_t(sp.start)];
            --depth[size_t(sp.end) + 1];
            any = true;
        }
    if (!any)
        return t;
    std::vector<int> newIndex(size_t(n) + 1, 0); // kept characters before each offset
    QString kept;
    int running = 0;
    // The running sum counts the hidden spans over character i, so overlapping spans are handled.
    // Each entry is added before it is overwritten with the hidden flag, which the placeholder
    // loop reads later.
    for (int i = 0; i < n; ++i) {
        running += depth[size_t(i)];
        newIndex[size_t(i)] = int(kept.size());
        if (running == 0)
            kept += t.text().at(i);
        depth[size_t(i)] = running > 0; // now: hidden
    }
    newIndex[size_t(n)] = int(kept.size());
    std::vector<AttributionSpan> spans;
    for (const auto &sp : t.spans()) {
        // Ends are inclusive, so the new end is one less than the count of kept characters before
        // end + 1. In "**bold**" a span from 0 to 7 becomes 0 to 3, while one from 0 to 1 gives 0
        // to -1 and is dropped.
        const int start = newIndex[size_t(sp.start)], end = newIndex[size_t(sp.end) + 1] - 1;
        if (start <= end)
            spans.push_back({sp.attribution, start, end});
    }
    QMap<int, QVariant> placeholders;
    // A placeholder on a hidden character goes away with it; the others move to their new offset.
    for (auto it = t.placeholders().begin(); it != t.placeholders().end(); ++it)
        if (!depth[size_t(it.key())])
            placeholders.insert(newIndex[size_t(it.key())], it.value());
    return AttributedText(kept, std::move(spans), placeholders);
}

// Whether `line` ends with `c` but for white space after it: the closing a pattern of a whole
// link line needs. More counts as white space here than the patterns' \s, never less, so a
// line this turns down is one the pattern turns down; the patterns are not run on a long line
// that cannot match, where their backtracking takes more than linear time.
bool closesBeforeSpaces(const QString &line, QChar c) {
    // U+180E is tested by hand because current Unicode no longer lists it as white space, so
    // isSpace() turns it down while the patterns accept it.
    qsizetype b = line.size();
    while (b > 0 && (line.at(b - 1).isSpace() || line.at(b - 1).unicode() == 0x180E))
        --b;
    return b > 0 && line.at(b - 1) == c;
}

// The note reference and embed patterns take a line whose only ']' are the two closing it.
bool closedOnlyAtItsEnd(const QString &line) {
    // In "[[a]]" the first ']' is at 3, which is 5 - 2; in "[[a]b]]" it is at 3 instead of 5, and
    // the line is refused.
    return line.endsWith(QStringLiteral("]]")) && line.indexOf(QLatin1Char(']')) == line.size() - 2;
}

// Puts the named attributions over the full text. Ends are inclusive, so an empty text gets none:
// its range would run from 0 to -1.
AttributedText wholeText(const QString &s, const QStringList &attrs) {
    AttributedText t(s);
    if (!s.isEmpty())
        for (const QString &a : attrs)
            t.addAttribution(named(a), {0, int(s.size()) - 1});
    return t;
}

// Tries a time with milliseconds, then one without, then a bare date, which counts from the start
// of that day in local time. The result is empty when none of them parses.
std::optional<TaskReminderData> parseReminder(const QRegularExpressionMatch &m) {
    QDateTime dt = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(m.captured(1), Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(m.captured(1), Qt::ISODate);
        if (d.isValid())
            dt = d.startOfDay();
    }
    if (!dt.isValid())
        return std::nullopt;
    TaskReminderData r;
    r.dueDateMs = dt.toMSecsSinceEpoch();
    bool ok = false;
    // A missing or unreadable number leaves ok false, and the minutes stay unset instead of
    // becoming 0.
    const qint64 mins = m.captured(2).toLongLong(&ok);
    if (ok)
        r.reminderMinutesBefore = mins;
    return r;
}

} // namespace

// Turns a code block into one paragraph per line, in a single batch of requests. `index` must be
// the block's position in the document: a block of three lines at 4 is replaced there, and the
// other two go in at 5 and 6.
void MarkdownReader::splitOneCodeBlockToParagraphs(const DocumentNodePtr &codeBlock, int index) {
    auto p = nodeAs<ParagraphNode>(codeBlock);
    if (!p || !m_state.m_editor)
        return;
    QString source = plainText(p->text());
    // A lone placeholder means empty code. Splitting an empty string still gives one line, so
    // lines.first() below is valid.
    if (source == kZw)
        source.clear();
    const QStringList lines = source.split(QLatin1Char('\n'));
    QVariantMap meta = p->metadata();
    // The keys that made the node a code block are dropped and its other metadata stays with the
    // first paragraph; the paragraphs added after it start without any.
    meta.remove(QStringLiteral("blockType"));
    meta.remove(QStringLiteral("qxBlockType"));
    meta.remove(QStringLiteral("language"));
    auto textOf = [](const QString &line) { return AttributedText(line.isEmpty() ? kZw : line); };
    const AttributedText first = textOf(lines.first());
    // The first line keeps the block's id, which the caret request at the end of the batch relies
    // on.
    EditRequests requests{std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), first, meta))};
    for (int k = 1; k < lines.size(); ++k)
        requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(
            index + k, std::make_shared<ParagraphNode>(Editor::createNodeId(), textOf(lines[k]))));
    // Placed last so that the node already holds its new text when the caret goes to the end of
    // the first line.
    requests.push_back(std::make_shared<ChangeSelectionRequest>(
        DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(first.length()))), SelectionChangeType::placeCaret));
    m_state.m_editor->execute(requests);
    m_state.m_drafts.setMdDirty(true);
    m_state.markdownWriter().setLastExported(QString());
}

AttributedText MarkdownReader::buildCodeBlockText(const QString &code) {
    // Empty code gets the placeholder because wholeText() puts no attribution on an empty text.
    const QString t = code.isEmpty() ? kZw : code;
    return wholeText(t, {QStringLiteral("code_block")});
}

// Reads the lines in one pass. The numbered rules are tried in order and the first that takes a
// line ends its turn, so their order is part of the grammar. Open code, math and details blocks
// are carried from line to line in flags and settled after the loop. Besides returning nodes, the
// pass files task reminders in the state under the new tasks' ids. The result holds at least one
// node.
NodeList MarkdownReader::markdownToParagraphNodes(const QString &markdown, std::vector<MarkdownCut> *cuts) {
    NodeList out;
    // Adds "paragraph" as the block type if the caller gave none. Headings, rules, captions and
    // embeds therefore carry it too and are told apart by their other keys.
    auto para = [&](const AttributedText &text, QVariantMap meta = {}) {
        if (!meta.contains(QStringLiteral("blockType")))
            meta.insert(QStringLiteral("blockType"), QStringLiteral("paragraph"));
        out.push_back(std::make_shared<ParagraphNode>(m_state.ids().nid(), text, meta));
    };
    auto emptyPara = [&] { para(AttributedText(kZw)); };

    QString src = markdown;
    // Most text holds no carriage return: one quick look for it spares a slow search for pairs.
    if (src.contains(QLatin1Char('\r')))
        src.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = src.split(QLatin1Char('\n'));

    // contentSeen keeps blank lines at the top of the note from making paragraphs; blank, set to 0
    // below, counts the blank lines in a row.
    bool inCode = false, inMath = false, inDetails = false, detailsExpanded = false, contentSeen = false;
    QStringList codeLines, mathLines;
    // openingFence keeps the whole opening line: its run of backquotes decides what may close the
    // block, and an unclosed block shows the line again.
    std::optional<QString> fenceLang, openingFence;
    QString detailsTitle, detailsBody;
    int blank = 0;

    static const QRegularExpression attachRe =
        ucp(QStringLiteral("^\\[(.*?)\\]\\((att://[^)]+|attachment://[^)]+|qx://asset/[^)]+)\\)\\s*\\z"), true);
    // The groups are the embed sign, the target, the block id and the query: "![[N#^b?preview=x]]"
    // gives "!", "N", "b" and "preview=x".
    static const QRegularExpression refRe =
        ucp(QStringLiteral("^(!?)\\[\\[([^\\]#\\?]+)(?:#\\^([^\\]\\?]+))?(?:\\?([^\\]]+))?\\]\\]\\z"));
    static const QRegularExpression embedRe = ucp(QStringLiteral("^!\\[\\[([^\\]]+)\\]\\]\\z"));
    static const QRegularExpression summaryRe = ucp(QStringLiteral("<summary>(.*?)</summary>"));
    static const QRegularExpression divImageRe = ucp(QStringLiteral("!\\[(.*?)\\]\\((.+?)\\)"));
    static const QRegularExpression divAlignRe =
        ucp(QStringLiteral("align=[\"']?\\s*(left|center|right)\\s*[\"']?"), true);
    // One pair of '*' or '_' must wrap the whole line. The lookaheads turn down doubled marks, so
    // a bold line is no caption.
    static const QRegularExpression captionRe =
        ucp(QStringLiteral("^\\*(?!\\*)([^*]+)\\*(?!\\*)\\z|^_(?!_)([^_]+)_(?!_)\\z"));
    static const QRegularExpression optionSep = ucp(QStringLiteral("[;\\x{FF1B}]"));

    // Emits the block from what was gathered. The title and the expanded flag are left alone,
    // since the next opening line sets both again.
    auto closeDetails = [&] {
        out.push_back(std::make_shared<CollapsibleBlockNode>(m_state.ids().nid(), inlineOf(detailsTitle), inlineOf(md::trim(detailsBody)),
                                                               detailsExpanded));
        detailsBody.clear();
        inDetails = false;
    };
    // Stores the width only when one was given, but the alignment in all cases. The id is returned
    // so that a caption can be tied to its image.
    auto imageNode = [&](const QString &url, std::optional<double> width, const QString &align) {
        QVariantMap meta;
        if (width)
            meta.insert(QStringLiteral("width"), *width);
        meta.insert(QStringLiteral("align"), align);
        const QString id = m_state.ids().nid();
        out.push_back(std::make_shared<ImageNode>(id, url, QString(), meta));
        return id;
    };
    auto captionNode = [&](const QString &imageId, const QString &text) {
        para(AttributedText(text), {{"qxBlockType", "image_caption"}, {"_captionFor", imageId}});
    };

    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Nothing read so far is open and nothing before depends on this line: the lines from
        // here on read alike on their own.
        if (cuts && i > 0 && !inCode && !inMath && !inDetails && contentSeen && blank == 0 &&
            md::startsIndependentRun(lines[i - 1], line))
            cuts->push_back({i, int(out.size())});
        // One look for zero-width spaces, which most lines hold none of.
        const bool zeroWidth = line.contains(QChar(kZwsp));
        // Most rules below test `item`, the line without zero-width spaces, or `text`, which is
        // also trimmed; offsets from the line checks therefore belong to `item`.
        QString item = line;
        if (zeroWidth)
            item.remove(QChar(kZwsp));
        const QString text = md::trim(item);

        // 1. zero-width-space line
        if (!inDetails && !inCode && !inMath && zeroWidth && text.isEmpty()) {
            // A line of nothing but zero-width spaces is an explicit empty paragraph. It makes a
            // node even at the top of the note or when it stands alone, unlike a blank line.
            emptyPara();
            contentSeen = true;
            blank = 0;
            continue;
        }
        // 2. details opening
        if (text.startsWith(QStringLiteral("<details"))) {
            // Blocks do not nest: a second opening line ends the first block, and the two become
            // neighbours.
            if (inDetails)
                closeDetails();
            detailsExpanded = text.contains(QStringLiteral("open"));
            detailsBody.clear();
            detailsTitle = defaultDetailsTitle();
            inDetails = true;
            continue;
        }
        // 3. inside details
        if (inDetails) {
            if (text == QStringLiteral("</details>")) {
                closeDetails();
            } else if (auto m = summaryRe.match(item); m.hasMatch()) {
                // The tags must open and close on one line. Text beside them is not kept, and a
                // later summary replaces the title of an earlier one.
                detailsTitle = m.captured(1);
            } else {
                // Empty lines before the first text leave no trace, while inner ones stay: "a",
                // "", "b" grows from "a" to "a\n" to "a\n\nb".
                if (!detailsBody.isEmpty())
                    detailsBody += QLatin1Char('\n');
                if (!item.isEmpty())
                    detailsBody += item;
            }
            continue;
        }
        // 4. centred image
        // Lower case keeps a leading '<' and makes none.
        if (text.startsWith(QLatin1Char('<'))) {
            const QString lower = text.toLower();
            if (lower.startsWith(QStringLiteral("<div")) && lower.endsWith(QStringLiteral("</div>"))) {
                const auto am = divAlignRe.match(text);
                const auto im = divImageRe.match(text);
                // Both an alignment and an image are needed; otherwise the line goes on to the
                // rules below.
                if (am.hasMatch() && im.hasMatch()) {
                    const QString align = am.captured(1).toLower();
                    QString alt = im.captured(1);
                    std::optional<double> width;
                    if (alt.contains(QLatin1Char('|'))) {
                        // The last piece is a width only if it is a number: "Cat|300" gives width
                        // 300 and caption "Cat", while "a|b" stays whole.
                        QStringList pieces = alt.split(QLatin1Char('|'));
                        bool ok = false;
                        const double w = md::trim(pieces.last()).toDouble(&ok);
                        if (ok) {
                            width = w;
                            pieces.removeLast();
                            alt = pieces.join(QLatin1Char('|'));
                        }
                    }
                    const QString id = imageNode(im.captured(2), width, align);
                    if (!alt.isEmpty())
                        captionNode(id, alt);
                    continue;
                }
            }
        }
        // 5. blank lines
        if (!inCode && !inMath) {
            // A single blank line only separates blocks. From the second in a row each makes an
            // empty paragraph, so three blank lines after content give two. Inside code and math
            // this is skipped and blank lines are kept as content.
            if (md::isBlankLine(item)) {
                ++blank;
                if (contentSeen && blank > 1)
                    emptyPara();
                continue;
            }
            contentSeen = true;
            blank = 0;
        }
        // 6, 7. math fence
        if (md::isLatexFenceLine(item)) {
            if (inMath) {
                // White space at the end of the formula is dropped; a formula with nothing left
                // gets the placeholder.
                const QString formula = md::trimRight(mathLines.join(QLatin1Char('\n')));
                para(AttributedText(formula.isEmpty() ? kZw : formula), {{"blockType", "math_block"}, {"qxBlockType", "math_block"}});
                mathLines.clear();
                inMath = false;
            } else {
                mathLines.clear();
                inMath = true;
            }
            continue;
        }
        if (inMath) {
            // Collected before the rules below can see the line, so a formula line that looks like
            // a list item or a table stays part of the formula.
            mathLines << item;
            continue;
        }
        if (!inCode) {
            // 8. attachment link
            // The patterns below are tried only on lines that start as they must.
            const bool maybeAttachment = text.startsWith(QLatin1Char('[')) && closesBeforeSpaces(text, QLatin1Char(')')) &&
                                         text.contains(QStringLiteral("]("));
            // A default-constructed match reports no match, so the pattern runs only when the
            // cheap tests have passed.
            if (auto m = maybeAttachment ? attachRe.match(text) : QRegularExpressionMatch(); m.hasMatch()) {
                const QString label = md::trim(m.captured(1));
                const QString url = md::trim(m.captured(2));
                QString name = label;
                if (name.isEmpty()) {
                    const QUrl u(url);
                    const QStringList segs = u.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
                    name = (u.isValid() && !segs.isEmpty()) ? segs.last() : url;
                }
                para(AttributedText(name.isEmpty() ? kZw : name), {{"blockType", "asset_block"},
                                                                   {"qxBlockType", "asset"},
                                                                   {"resource_id", url},
                                                                   {"mime", md::assetMimeFromName(name)}});
                continue;
            }
            // 9. note reference
            const bool closed = closedOnlyAtItsEnd(text);
            const bool maybeEmbed = closed && text.startsWith(QStringLiteral("![["));
            // Embeds are tried here first; one that this rule leaves alone still reaches the embed
            // rule below.
            if (auto m = maybeEmbed || (closed && text.startsWith(QStringLiteral("[["))) ? refRe.match(text) : QRegularExpressionMatch();
                m.hasMatch()) {
                const bool embed = m.captured(1) == QStringLiteral("!");
                const QString target = m.captured(2);
                const QString blockId = m.captured(3);
                const QString query = m.captured(4);
                QString preview = QStringLiteral("snippet");
                if (!query.isEmpty()) {
                    std::optional<QString> found;
                    for (const QString &pair : query.split(QLatin1Char('&'))) {
                        // A pair without a key is passed over. When a key is repeated the last
                        // value wins, and an empty "preview=" replaces the default too.
                        if (pair.startsWith(QLatin1Char('=')))
                            continue;
                        const qsizetype eq = pair.indexOf(QLatin1Char('='));
                        auto decode = [](QString s) {
                            // Plus signs become spaces before the percent decoding, so an encoded
                            // "%2B" still ends up as a plus.
                            s.replace(QLatin1Char('+'), QLatin1Char(' '));
                            return QUrl::fromPercentEncoding(s.toUtf8());
                        };
                        const QString key = decode(eq < 0 ? pair : pair.left(eq));
                        const QString value = eq < 0 ? QString() : decode(pair.mid(eq + 1));
                        if (key == QStringLiteral("preview"))
                            found = value;
                    }
                    if (found)
                        preview = *found;
                }
                // A block id makes a reference block, and so does an embed with a query. A plain
                // "[[Note]]" falls through to the later rules, and "![[Note]]" to the embed rule.
                if (!blockId.isEmpty() || (embed && !target.isEmpty() && !query.isEmpty())) {
                    // This id belongs to the reference itself; para() draws another one for the
                    // node.
                    const QString refId = m_state.ids().nid();
                    QVariantMap meta{{"blockType", "ref_block"},
                                     {"qxBlockType", "ref_block"},
                                     {"ref_id", refId},
                                     {"ref_mode", embed ? QStringLiteral("embed") : QStringLiteral("reference")},
                                     {"target_note_id", target},
                                     {"ref_preview", preview},
                                     {"target_title", target}};
                    if (!blockId.isEmpty())
                        meta.insert(QStringLiteral("target_block_id"), blockId);
                    para(AttributedText(target), meta);
                    continue;
                }
            }
            // 10. note embed
            if (auto m = maybeEmbed ? embedRe.match(text) : QRegularExpressionMatch(); m.hasMatch() && !m.captured(1).isEmpty()) {
                // Also takes targets the reference pattern refuses, such as "![[Note#part]]", and
                // keeps everything between the brackets as the target.
                para(AttributedText(QStringLiteral("![[") + m.captured(1) + QStringLiteral("]]")), {{"embedTarget", m.captured(1)}});
                continue;
            }
        }
        // 11, 12. code fence
        // A fence closes only with at least as many backquotes as it opened with; shorter runs
        // are lines of the code.
        auto fenceRun = [](const QString &line) {
            qsizetype i = 0;
            while (i < line.size() && line[i] == QLatin1Char(' '))
                ++i;
            qsizetype n = 0;
            while (i + n < line.size() && line[i + n] == QLatin1Char('`'))
                ++n;
            return n;
        };
        // Within a block opened by four backquotes, a line of three is code and a line of five
        // closes it.
        if (md::isFenceLine(item) && (!inCode || fenceRun(item) >= fenceRun(openingFence.value_or(QStringLiteral("```"))))) {
            if (inCode) {
                const QString code = codeLines.join(QLatin1Char('\n'));
                // Mermaid source becomes a diagram node with plain text; other languages become a
                // code block whose text carries the code attribution.
                if (fenceLang && *fenceLang == QStringLiteral("mermaid")) {
                    para(AttributedText(code.isEmpty() ? kZw : code),
                         {{"blockType", "diagram"}, {"qxBlockType", "diagram"}, {"diagramLanguage", "mermaid"}});
                } else {
                    QVariantMap meta{{"blockType", "code_block"}, {"qxBlockType", "code_block"}};
                    if (fenceLang)
                        meta.insert(QStringLiteral("language"), *fenceLang);
                    para(buildCodeBlockText(code), meta);
                }
                codeLines.clear();
                fenceLang.reset();
                openingFence.reset();
                inCode = false;
            } else {
                QString rest = md::trimRight(item);
                const qsizetype open = rest.indexOf(QStringLiteral("```"));
                // What follows the whole run of backquotes is the language: "````js" gives "js".
                // With nothing there the language stays unset.
                rest = md::trim(rest.mid(open + fenceRun(rest)));
                fenceLang = rest.isEmpty() ? std::nullopt : std::optional<QString>(rest);
                openingFence = item;
                codeLines.clear();
                inCode = true;
            }
            continue;
        }
        if (inCode) {
            // Keeps the line from all the rules below, so code that looks like a heading or a list
            // is not converted.
            codeLines << item;
            continue;
        }
        // 13. table
        if (item.contains(QLatin1Char('|')) && i + 1 < lines.size() && md::isTableSeparatorLine(lines[i + 1])) {
            const QStringList header = md::splitTableRowCells(item);
            // With fewer than two header cells this is no table, and the line goes on to the rules
            // below.
            if (header.size() >= 2) {
                auto cell = [](const QString &s) { return s.isEmpty() ? AttributedText() : cellTextToAttributed(s); };
                std::vector<TableNode::Row> rows;
                TableNode::Row head;
                for (const QString &c : header)
                    head.push_back(cell(c));
                rows.push_back(head);
                int j = i + 2;
                // The body runs until a blank line, a line without '|' or the start of a code or
                // math fence. It may be empty, which leaves a table with just its header.
                for (; j < lines.size(); ++j) {
                    const QString &body = lines[j];
                    if (md::trim(body).isEmpty() || !body.contains(QLatin1Char('|')) || md::isFenceLine(body) ||
                        md::isLatexFenceLine(body))
                        break;
                    const QStringList cells = md::splitTableRowCells(body);
                    TableNode::Row row;
                    // Rows are fitted to the header's width: with three header cells, a row of two
                    // gets an empty third and a fourth cell is dropped.
                    for (int k = 0; k < header.size(); ++k)
                        row.push_back(k < cells.size() && !cells[k].isEmpty() ? cell(cells[k]) : AttributedText());
                    rows.push_back(row);
                }
                out.push_back(std::make_shared<TableNode>(m_state.ids().uniqueNid(), std::move(rows)));
                // The loop's own ++i then lands on j, the first line after the table.
                i = j - 1;
                continue;
            }
        }
        // 14. image
        const bool maybeImage = item.startsWith(QStringLiteral("![")) && closesBeforeSpaces(item, QLatin1Char(')')) &&
                                item.contains(QStringLiteral("]("));
        if (auto m = maybeImage ? md::imageRe().match(item) : QRegularExpressionMatch(); m.hasMatch()) {
            QString alt = m.captured(1);
            const QString url = m.captured(2);
            std::optional<double> width;
            QString align = QStringLiteral("left");
            // Options are read from the alt text only for attachment URLs and only when it holds a
            // separator. "Cat;300;align=center" gives width 300, centre alignment and alt "Cat".
            if ((url.startsWith(QStringLiteral("att://")) || url.startsWith(QStringLiteral("attachment://"))) &&
                (alt.contains(QLatin1Char(';')) || alt.contains(QChar(0xFF1B)))) {
                QStringList kept;
                for (const QString &piece : alt.split(optionSep)) {
                    const QString t = md::trim(piece);
                    if (t.isEmpty())
                        continue;
                    bool ok = false;
                    const double w = t.toDouble(&ok);
                    if (ok) {
                        width = w;
                    } else if (t.toLower().startsWith(QStringLiteral("align="))) {
                        // Takes what lies between the first '=' and a second one, if there is any.
                        // Values other than center and right fall back to left.
                        const qsizetype eq = t.indexOf(QLatin1Char('='));
                        const qsizetype eq2 = t.indexOf(QLatin1Char('='), eq + 1);
                        const QString v = md::trim(t.mid(eq + 1, eq2 < 0 ? -1 : eq2 - eq - 1)).toLower();
                        align = v == QStringLiteral("center") ? v : v == QStringLiteral("right") ? v : QStringLiteral("left");
                    } else {
                        kept << piece;
                    }
                }
                // The pieces that are no options are joined with the ASCII semicolon, even where
                // the full-width one separated them.
                alt = kept.join(QLatin1Char(';'));
            }
            const QString id = imageNode(url, width, align);
            // Looks past blank lines for a caption without moving i, so that those lines are read
            // normally if none is found.
            int k = i + 1;
            while (k < lines.size() && md::trim(lines[k]).isEmpty())
                ++k;
            bool captioned = false;
            if (k < lines.size()) {
                if (auto cm = captionRe.match(md::trim(lines[k])); cm.hasMatch()) {
                    // capturedStart() is -1 for a group that took no part, which tells the '*'
                    // form from the '_' form.
                    const QString caption = md::trim(cm.capturedStart(1) >= 0 ? cm.captured(1) : cm.captured(2));
                    if (!caption.isEmpty()) {
                        captionNode(id, caption);
                        // Consumes the caption line together with the blank lines before it.
                        i = k;
                        captioned = true;
                    }
                }
            }
            // The alt text becomes the caption only when no caption line was found.
            if (!captioned && !alt.isEmpty())
                captionNode(id, alt);
            continue;
        }
        // 15. quote
        if (auto m = md::quoteLine(item)) {
            QStringList parts{item.mid(m->textStart)};
            // Quote lines that follow directly are merged into one node. The first line without
            // '>' ends the quote, and a bare ">" adds an empty line to it.
            while (i + 1 < lines.size()) {
                QString next = lines[i + 1];
                // The lookahead reads raw lines, so zero-width spaces are removed here just as
                // they were for `item`.
                next.remove(QChar(kZwsp));
                auto nm = md::quoteLine(next);
                if (!nm)
                    break;
                parts << next.mid(nm->textStart);
                ++i;
            }
            const QString joined = parts.join(QLatin1Char('\n'));
            AttributedText t = toDisplayWithStyling(joined.isEmpty() ? kZw : joined);
            para(t, {{"blockType", "blockquote"}});
            continue;
        }
        // 16. table-like line
        if (md::isTableLine(item)) {
            // Reached by a line that starts with '|' but was not taken as a table header; it is
            // kept literally.
            para(wholeText(item, {QStringLiteral("table_line")}));
            continue;
        }
        // 17. rule
        if (md::isRuleLine(item)) {
            // The node always shows the same seven U+2015 characters, so whether the line used
            // '-', '*' or '_' is not kept.
            para(wholeText(QString(7, QChar(0x2015)), {QStringLiteral("hr_line")}), {{"qxBlockType", "hr"}});
            continue;
        }
        // 18. heading
        if (auto m = md::headerLine(item)) {
            const int level = m->level;
            AttributedText t = toDisplayWithStyling(item.mid(m->textStart));
            // An empty heading has no character to carry the attribution, and the range would end
            // at -1.
            if (!t.isEmpty())
                t.addAttribution(BlockReader::headingBodyAttrForLevel(level), {0, t.length() - 1});
            // The level also protects the heading from the prefix pass at the end: "# 1. Intro"
            // stays a heading instead of becoming an ordered item.
            para(t, {{"qxHeadingLevel", level}});
            continue;
        }
        // 19. task
        if (auto m = md::taskLine(item)) {
            const bool done = m->box != QLatin1Char(' ');
            // Two blanks make one level and an odd one is dropped, so 3 gives level 1.
            const int indent = int(m->indent / 2);
            QString body = item.mid(m->textStart);
            // Drawn ahead of the node because the reminder is filed under the same id.
            const QString id = m_state.ids().nid();
            // The comment ends the line.
            if (auto rm = body.endsWith(QStringLiteral("-->")) ? md::reminderCommentRe().match(body) : QRegularExpressionMatch();
                rm.hasMatch()) {
                // The comment is cut from the visible text even when its date cannot be parsed; in
                // that case no reminder is set.
                body = body.left(rm.capturedStart(0));
                if (auto r = parseReminder(rm))
                    m_state.listTasks().setTaskReminder(id, *r);
            }
            out.push_back(std::make_shared<TaskNode>(id, styled(body), done, QVariantMap{}, indent));
            continue;
        }
        // 20. unordered item
        if (auto m = md::unorderedLine(item)) {
            // Comes after the task rule, because a task line passes this check as well.
            out.push_back(std::make_shared<ListItemNode>(m_state.ids().nid(), ListItemType::unordered, styled(item.mid(m->textStart)), QVariantMap{},
                                                         int(m->indent / 2)));
            continue;
        }
        // 21. ordered item
        if (auto m = md::orderedLine(item)) {
            // The written number is not handed to the node, just the text after it and the level.
            out.push_back(std::make_shared<ListItemNode>(m_state.ids().nid(), ListItemType::ordered, styled(item.mid(m->textStart)), QVariantMap{},
                                                         int(m->indent / 2)));
            continue;
        }
        // 22. paragraph
        para(styled(item));
    }

    // An unclosed fence does not become a code block: the opening line and each line after it turn
    // into paragraphs of their own. Their code attribution keeps the prefix pass below from making
    // list items of them.
    if (inCode) {
        const QString fence = openingFence.value_or(QStringLiteral("```"));
        para(wholeText(fence, {QStringLiteral("code_block"), QStringLiteral("code_fence_marker")}));
        for (const QString &l : codeLines)
            para(wholeText(l, {QStringLiteral("code_block")}));
    }
    if (inMath) {
        // An unclosed math fence keeps its lines as a formula.
        const QString formula = md::trimRight(mathLines.join(QLatin1Char('\n')));
        para(AttributedText(formula.isEmpty() ? kZw : formula), {{"blockType", "math_block"}, {"qxBlockType", "math_block"}});
    }
    if (inDetails)
        closeDetails();
    // Runs over the finished list, so it also sees paragraphs made by the rules above and has to
    // skip those that are special.
    convertLegacyPrefixParagraphsToListTask(out);
    // An empty note, or one with blank lines only, still gets one paragraph, so callers never
    // receive an empty list.
    if (out.empty())
        out.push_back(std::make_shared<ParagraphNode>(m_state.ids().nid(), AttributedText()));
    return out;
}

// Replaces plain paragraphs that start with a typed bullet, box or number by list items and tasks,
// in place and under the same id. It catches forms the line rules do not take, such as "1) a" or a
// line starting with U+2022.
void MarkdownReader::convertLegacyPrefixParagraphsToListTask(NodeList &nodes) const {
    static const QRegularExpression numberPrefix = ucp(QStringLiteral("^([0-9]+)([.)])\\s+"));
    static const QString bullets = QStringLiteral("\u2022\u25E6\u25CB\u25A0\u25A1\u25B6\u25B7\u25AA");
    for (auto &node : nodes) {
        auto p = nodeAs<ParagraphNode>(node);
        // Headings, rules, captions and other special blocks are left alone, as are block types
        // other than a plain paragraph.
        if (!p || p->getMetadataValue(QStringLiteral("qxBlockType")).isValid() ||
            p->getMetadataValue(QStringLiteral("qxHeadingLevel")).isValid() ||
            (!p->blockType().isEmpty() && p->blockType() != QStringLiteral("paragraph")))
            continue;
        const AttributedText &text = p->text();
        if (text.isEmpty())
            continue;
        const QString &s = text.text();
        int j = 0;
        while (j < s.size() && s.at(j) == QLatin1Char(' '))
            ++j;
        // Two leading spaces make one level, as in the line rules, but here only the ASCII space
        // counts.
        const int indent = j / 2;
        // Only a line that starts like a list item or task can change: the spans of others
        // are not looked at.
        const QChar first = j < s.size() ? s.at(j) : QChar();
        // A text of spaces alone leaves `first` null, which is in none of these sets, so it is
        // skipped here as well.
        if (!bullets.contains(first) && first != QChar(0x2610) && first != QChar(0x2611) && first != QLatin1Char('-') &&
            first != QLatin1Char('*') && first != QLatin1Char('+') && !(first >= QLatin1Char('0') && first <= QLatin1Char('9')))
            continue;
        static const QString codeBlock = QStringLiteral("code_block");
        if (std::any_of(text.spans().begin(), text.spans().end(), [](const auto &sp) { return isNamed(sp.attribution, codeBlock); }))
            continue;
        const QStringView R = QStringView(s).mid(j);
        // `n` counts from the start of the whole text, so callers add j to the marker's length. A
        // marker with nothing after it gives an empty text.
        auto strip = [&](int n) { return n >= text.length() ? AttributedText() : text.copyText(n); };
        if (R.startsWith(QStringLiteral("\u2610 ")) || R.startsWith(QStringLiteral("\u2611 "))) {
            // With two spaces, U+2611, a space and "Buy", j is 2: the task gets level 1, the text
            // from offset 4, "Buy", and is done.
            node = std::make_shared<TaskNode>(p->id(), strip(j + 2), R.startsWith(QStringLiteral("\u2611 ")), QVariantMap{}, indent);
        } else if (R.size() >= 6 && R.startsWith(QStringLiteral("- [")) &&
                   (R.at(3) == QLatin1Char(' ') || R.at(3) == QLatin1Char('x') || R.at(3) == QLatin1Char('X')) &&
                   R.at(4) == QLatin1Char(']') && R.at(5) == QLatin1Char(' ')) {
            // Six characters cover the dash, the box and the blanks around it.
            AttributedText t = strip(j + 6);
            if (auto m = md::reminderCommentRe().match(t.text()); m.hasMatch()) {
                t = t.copyText(0, int(m.capturedStart(0)));
                // The reminder can be filed under the paragraph's id because the task takes that
                // id over.
                if (auto r = parseReminder(m))
                    m_state.listTasks().setTaskReminder(p->id(), *r);
            }
            node = std::make_shared<TaskNode>(p->id(), t, R.at(3) != QLatin1Char(' '), QVariantMap{}, indent);
        } else if ((R.size() >= 2 && bullets.contains(R.at(0)) && R.at(1) == QLatin1Char(' ')) ||
                   (R.size() >= 2 && (R.startsWith(QStringLiteral("- ")) || R.startsWith(QStringLiteral("* ")) ||
                                      R.startsWith(QStringLiteral("+ "))) &&
                    !R.startsWith(QStringLiteral("- [")))) {
            // A line that starts with "- [" but is no complete task box does not get here and
            // stays a paragraph.
            node = std::make_shared<ListItemNode>(p->id(), ListItemType::unordered, strip(j + 2), QVariantMap{}, indent);
        } else if (auto m = !R.isEmpty() && R.at(0) >= QLatin1Char('0') && R.at(0) <= QLatin1Char('9') ? numberPrefix.match(R)
                                                                                                      : QRegularExpressionMatch();
                   m.hasMatch()) {
            // The match covers the digits, the sign and the blanks after it: for "12) x" that is
            // 4, which leaves "x".
            node = std::make_shared<ListItemNode>(p->id(), ListItemType::ordered, strip(j + int(m.capturedLength(0))),
                                                  QVariantMap{}, indent);
        }
    }
}

} // namespace zd
