/*
 * Turns an export document into Markdown text. render() loads the document's resources and indent
 * setting into members, writes the frontmatter, sends each block through renderBlock with a list
 * indent it works out from the items before, and ends with the decoration summary and the
 * handwriting notice. Inline styles all go through renderTextRun, which keeps markers properly
 * nested even where spans cross. Because the block methods read those members, one instance can
 * serve only one render at a time, and render() resets them on the way out. A stored note can take
 * the same path through renderPrimaryJsonToMarkdown, which converts it to a document first.
 */
#include "export/renderers/markdown_renderer.h"

#include "core/decorations/decoration.h"
#include "export/converters/deck_outline.h"
#include "export/converters/draft_to_export_converter.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <vector>

namespace zd {

namespace {

// A colour fit for a style attribute: "#" and hexadecimal digits or a plain colour name.
// Anything else (quotes, angle brackets) would leave the attribute and becomes "inherit".
QString safeCssColor(const std::optional<QString> &color) {
    // Anchored with \A and \z, so the whole string has to match and a trailing line break is
    // refused too. "red" and "#ff0000" pass; "rgb(1,2,3)" becomes "inherit".
    static const QRegularExpression ok(QStringLiteral("\\A(?:#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,32})\\z"));
    if (!color || !ok.match(*color).hasMatch())
        return QStringLiteral("inherit");
    return *color;
}

// Must stay paired with closeMarker case by case. Inline math is the exception: the formula is
// written here in full, and renderTextRun leaves out the characters it covers.
QString openMarker(const ExportSpan &span, bool preserveWikilinks) {
    switch (span.type) {
    case ExportSpanType::bold:
        return QStringLiteral("**");
    case ExportSpanType::italic:
        return QStringLiteral("*");
    case ExportSpanType::underline:
        return QStringLiteral("<u>");
    case ExportSpanType::strikethrough:
        return QStringLiteral("~~");
    case ExportSpanType::code:
        return QStringLiteral("`");
    case ExportSpanType::superscript:
        return QStringLiteral("<sup>");
    case ExportSpanType::subscript:
        return QStringLiteral("<sub>");
    case ExportSpanType::link:
        return QStringLiteral("[");
    case ExportSpanType::wikilink:
        // Without wikilinks the marker is empty on both sides, which leaves just the link's text.
        return preserveWikilinks ? QStringLiteral("[[") : QString();
    case ExportSpanType::mathInline:
        return QLatin1Char('$') + span.latex().value_or(QString()) + QLatin1Char('$');
    case ExportSpanType::highlight:
        return QStringLiteral("<mark>");
    case ExportSpanType::textColor:
        return QStringLiteral("<span style=\"color:") + safeCssColor(span.textColor()) + QStringLiteral("\">");
    case ExportSpanType::fontSize: {
        const double scale = span.fontScale().value_or(1.0);
        // The scale becomes a whole percentage by cutting off the fraction, so 1.25 gives 125. It
        // is clamped first because converting a double outside the range of qint64 is undefined;
        // an infinite or NaN scale counts as 100.
        const double percent = std::isfinite(scale) ? std::clamp(std::trunc(scale * 100), -1.0e9, 1.0e9) : 100.0;
        return QStringLiteral("<span style=\"font-size:") + QString::number(qint64(percent)) + QStringLiteral("%\">");
    }
    }
    return {};
}

// A link's destination is part of its closing marker and is written as it stands, so any brackets
// it needs must already be in the URL.
QString closeMarker(const ExportSpan &span, bool preserveWikilinks) {
    switch (span.type) {
    case ExportSpanType::bold:
        return QStringLiteral("**");
    case ExportSpanType::italic:
        return QStringLiteral("*");
    case ExportSpanType::underline:
        return QStringLiteral("</u>");
    case ExportSpanType::strikethrough:
        return QStringLiteral("~~");
    case ExportSpanType::code:
        return QStringLiteral("`");
    case ExportSpanType::superscript:
        return QStringLiteral("</sup>");
    case ExportSpanType::subscript:
        return QStringLiteral("</sub>");
    case ExportSpanType::link:
        return QStringLiteral("](") + span.url().value_or(QString()) + QLatin1Char(')');
    case ExportSpanType::wikilink:
        return preserveWikilinks ? QStringLiteral("]]") : QString();
    case ExportSpanType::mathInline:
        return {};
    case ExportSpanType::highlight:
        return QStringLiteral("</mark>");
    case ExportSpanType::textColor:
    case ExportSpanType::fontSize:
        return QStringLiteral("</span>");
    }
    return {};
}

// The inline HTML form of a Markdown marker pair, for a span reopened where a crossing span
// closed: a reader pairs "*" and "~~" by what stands around them, and a marker reopened
// right after closing markers ("*" after "**" merges into one run of asterisks) or before a
// space cannot open. Empty for spans whose markers do not depend on their surroundings.
std::pair<QString, QString> htmlMarkers(ExportSpanType type) {
    switch (type) {
    case ExportSpanType::bold:
        return {QStringLiteral("<strong>"), QStringLiteral("</strong>")};
    case ExportSpanType::italic:
        return {QStringLiteral("<em>"), QStringLiteral("</em>")};
    case ExportSpanType::strikethrough:
        return {QStringLiteral("<del>"), QStringLiteral("</del>")};
    case ExportSpanType::code:
        return {QStringLiteral("<code>"), QStringLiteral("</code>")};
    default:
        return {};
    }
}

bool isListLike(const ExportBlock &b) { return b.type == ExportBlockType::listItem || b.type == ExportBlockType::todoItem; }

// An ordered item without a number is written as "1.". render() measures this same string to
// indent nested items, so marker and indent stay in step.
QString listMarker(const ExportBlock &block) {
    if (block.type == ExportBlockType::listItem && block.isOrderedList())
        return QString::number(block.listNumber.value_or(1)) + QLatin1Char('.');
    return QStringLiteral("-");
}

QString canvasPlaceholder(const ExportBlock &block) {
    const QString label = block.type == ExportBlockType::inkCanvas ? QStringLiteral("Ink Canvas (freehand drawing)")
                                                                   : QStringLiteral("Canvas (node-based diagram / mind map)");
    return QStringLiteral("> **[") + label +
           QStringLiteral("]** — visual content not rendered in Markdown; structured data available in the note's `blocks` array.\n");
}

} // namespace

MarkdownRenderer::MarkdownRenderer(bool tagPathsInFrontmatter, ExportMetadata::TagPath tagPath)
    : m_tagPathsInFrontmatter(tagPathsInFrontmatter), m_tagPath(std::move(tagPath)) {}

// White space or parentheses can end a bare Markdown destination early, so such a URL goes between
// angle brackets: "a b.png" becomes "<a b.png>".
QString MarkdownRenderer::linkDestination(const QString &url) {
    static const QRegularExpression needsBrackets(QStringLiteral("[\\s()]"));
    if (url.contains(needsBrackets))
        return QLatin1Char('<') + url + QLatin1Char('>');
    return url;
}

QString MarkdownRenderer::resolveImageUrl(const std::optional<QString> &resourceId, const QString &fallback,
                                          ImageStrategy strategy) const {
    if (!resourceId || resourceId->isEmpty())
        return fallback;
    const ResolvedResource *resource = m_resources.find(*resourceId);
    switch (strategy) {
    case ImageStrategy::link:
        return QStringLiteral("qx://asset/") + *resourceId;
    case ImageStrategy::copy:
        return QStringLiteral("assets/") + (resource ? resource->suggestedFileName : *resourceId);
    case ImageStrategy::embed:
        return resource ? resource->dataUri() : fallback;
    }
    return fallback;
}

// Attachments are not inlined: `embed` gives them the same asset link as `link` does.
QString MarkdownRenderer::resolveAttachmentUrl(const QString &resourceId, ImageStrategy strategy) const {
    if (strategy != ImageStrategy::copy)
        return QStringLiteral("qx://asset/") + resourceId;
    const ResolvedResource *resource = m_resources.find(resourceId);
    return QStringLiteral("assets/") + (resource ? resource->suggestedFileName : resourceId);
}

ExportTextRun MarkdownRenderer::withCopiedAttachmentLinks(const ExportTextRun &run, ImageStrategy strategy) const {
    if (strategy != ImageStrategy::copy)
        return run;
    // Works on a copy, so the document being rendered keeps its original links. Only the link
    // targets change; text and span positions stay.
    ExportTextRun out = run;
    for (ExportSpan &span : out.spans) {
        if (span.type != ExportSpanType::link)
            continue;
        const std::optional<QString> url = span.url();
        const std::optional<QString> id = url ? DraftToExportConverter::linkedAttachmentId(*url) : std::nullopt;
        // Only an attachment that was fetched has a copy to point at.
        if (!id || !m_resources.find(*id))
            continue;
        // Replaces the span's data with the new URL alone. The brackets are added now because
        // closeMarker writes the URL without looking at it.
        span.data = OwnedJson(Json{{"url", toStd(linkDestination(resolveAttachmentUrl(*id, strategy)))}});
    }
    return out;
}

// Sweeps over the offsets where a span opens or closes. At each one it writes the text up to
// there, then closes, reopens and opens markers in that order, keeping the open spans on a stack
// so that the output nests. Text without spans is returned unchanged.
QString MarkdownRenderer::renderTextRun(const ExportTextRun &run, bool preserveWikilinks) {
    const QString &text = run.text;
    if (run.spans.isEmpty())
        return text;
    const int n = int(text.size());

    // Spans that cover nothing of the text are left out; an end past the text closes after
    // its last character.
    struct Item {
        const ExportSpan *span;
        int open;
        int close; // one past the last covered unit
    };
    std::vector<Item> items;
    items.reserve(size_t(run.spans.size()));
    for (const ExportSpan &s : run.spans) {
        const int open = std::max(0, s.start);
        if (open >= n)
            continue;
        // Span ends are inclusive, so start 3 and end 5 become open 3 and close 6. The sum is done
        // in 64 bits because an end at the largest int would overflow. `open` is below n here,
        // which keeps the lower limit of the clamp within the upper one.
        const int close = int(std::clamp<qint64>(qint64(s.end) + 1, open + 1, n));
        items.push_back(Item{&s, open, close});
    }
    // By start; of spans starting together the longer opens first, so it encloses the shorter.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        // Of [0, 6) and [0, 3) the first opens first, so the second can close without disturbing
        // it.
        return a.open != b.open ? a.open < b.open : a.close > b.close;
    });

    // Characters under inline math are replaced by the formula's source.
    std::vector<char> mathCovered;
    // The table is allocated at the first formula only; an empty table tells writeTextTo that it
    // may copy ranges whole.
    for (const Item &it : items)
        if (it.span->type == ExportSpanType::mathInline) {
            if (mathCovered.empty())
                mathCovered.assign(size_t(n), 0);
            std::fill(mathCovered.begin() + it.open, mathCovered.begin() + it.close, 1);
        }

    // A second order over the same items, by where they close. It holds indices, so `items` must
    // not be reordered from here on.
    std::vector<int> closeOrder(items.size());
    std::iota(closeOrder.begin(), closeOrder.end(), 0);
    std::stable_sort(closeOrder.begin(), closeOrder.end(), [&](int a, int b) { return items[size_t(a)].close < items[size_t(b)].close; });

    QString out;
    out.reserve(n + qsizetype(items.size()) * 4);
    int written = 0;
    // Appends the text from `written` up to `to`, leaving out units under a formula. With units 2
    // and 3 of "abcdef" covered, it appends "ab", then nothing, then "ef".
    const auto writeTextTo = [&](int to) {
        if (mathCovered.empty()) {
            out.append(QStringView(text).mid(written, to - written));
        } else {
            int from = written;
            for (int i = written; i < to; ++i)
                if (mathCovered[size_t(i)]) {
                    out.append(QStringView(text).mid(from, i - from));
                    from = i + 1;
                }
            out.append(QStringView(text).mid(from, to - from));
        }
        written = to;
    };

    std::vector<int> stack;                       // open spans, innermost last
    std::vector<int> stackIndex(items.size(), -1); // place in the stack, -1 when not open
    std::vector<char> closing(items.size(), 0);
    std::vector<char> asHtml(items.size(), 0); // opened in its inline HTML form
    std::vector<int> reopen;
    size_t nextOpen = 0, nextClose = 0;
    // Each pass handles the nearest offset where something opens or closes and uses up every event
    // there, so the loop ends. An item closes at least one unit after it opens, so it is on the
    // stack before its close comes up.
    while (nextOpen < items.size() || nextClose < closeOrder.size()) {
        int pos = n;
        if (nextOpen < items.size())
            pos = std::min(pos, items[nextOpen].open);
        if (nextClose < closeOrder.size())
            pos = std::min(pos, items[size_t(closeOrder[nextClose])].close);
        writeTextTo(pos);

        // Close what ends here; spans opened inside one that closes, but still running, are
        // closed with it and opened again, so markers never cross.
        int lowest = int(stack.size());
        // Marks what ends at this offset and finds the outermost of it on the stack. Inline math
        // has a place in the close order too, but was not put on the stack, so it is passed over.
        for (; nextClose < closeOrder.size() && items[size_t(closeOrder[nextClose])].close == pos; ++nextClose) {
            const int i = closeOrder[nextClose];
            if (stackIndex[size_t(i)] >= 0) {
                closing[size_t(i)] = 1;
                lowest = std::min(lowest, stackIndex[size_t(i)]);
            }
        }
        reopen.clear();
        // Example: "abcdef" with bold on 0..3 and italic on 2..5. At offset 4 bold ends beneath
        // the open italic, so both are popped and italic is opened again as HTML:
        // "**ab*cd***<em>ef</em>".
        while (int(stack.size()) > lowest) {
            const int i = stack.back();
            stack.pop_back();
            stackIndex[size_t(i)] = -1;
            const ExportSpan &span = *items[size_t(i)].span;
            // The closing form has to match the form the span was opened in, which can change when
            // it is reopened; the flag is cleared because the span is now closed.
            out.append(asHtml[size_t(i)] ? htmlMarkers(span.type).second : closeMarker(span, preserveWikilinks));
            asHtml[size_t(i)] = 0;
            if (!closing[size_t(i)])
                reopen.push_back(i);
            closing[size_t(i)] = 0;
        }
        // Spans were collected innermost first, so going backwards restores their nesting.
        for (auto it = reopen.rbegin(); it != reopen.rend(); ++it) {
            const ExportSpan &span = *items[size_t(*it)].span;
            const auto html = htmlMarkers(span.type);
            if (!html.first.isEmpty()) {
                out.append(html.first);
                asHtml[size_t(*it)] = 1;
            } else {
                out.append(openMarker(span, preserveWikilinks));
            }
            stackIndex[size_t(*it)] = int(stack.size());
            stack.push_back(*it);
        }
        // New spans open after the closing and reopening, so one that starts where another ends is
        // not drawn into it, and it sits inside those still running.
        for (; nextOpen < items.size() && items[nextOpen].open == pos; ++nextOpen) {
            const Item &it = items[nextOpen];
            out.append(openMarker(*it.span, preserveWikilinks));
            if (it.span->type == ExportSpanType::mathInline)
                continue; // written whole at its start, never closed or reopened
            stackIndex[nextOpen] = int(stack.size());
            stack.push_back(int(nextOpen));
        }
    }
    // Writes what follows the last marker, or the whole text when no span was kept.
    writeTextTo(n);
    return out;
}

// The first row serves as the header, with the delimiter row right after it. The column count sets
// the width of every row: short rows are filled with empty cells and cells beyond it are not
// written. A table without rows gives an empty string.
QString MarkdownRenderer::renderTable(const ExportBlock &block, const MarkdownExportOptions &options) const {
    const std::optional<QList<QList<ExportTableCell>>> rows = block.tableCells();
    if (!rows || rows->isEmpty())
        return {};
    const int cols = std::max(0, block.tableColCount());
    QString out;
    const auto cellText = [&](const ExportTableCell &cell) {
        QString content = renderTextRun(withCopiedAttachmentLinks(cell.run, options.imageStrategy), options.preserveWikilinks);
        if (cell.resourceId) {
            const QString image = QStringLiteral("![](") +
                                  linkDestination(resolveImageUrl(cell.resourceId, QString(), options.imageStrategy)) +
                                  QLatin1Char(')');
            // A cell's picture comes before its text, with a space between only when there is
            // text.
            content = content.isEmpty() ? image : image + QLatin1Char(' ') + content;
        }
        // Done after the cell is put together, so a bar inside an image destination is escaped as
        // well; unescaped it would start a new cell.
        content.replace(QLatin1Char('|'), QStringLiteral("\\|"));
        // A line break would end the table row; it is kept as an HTML break.
        content.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        // Carriage return and line feed pairs are replaced first, so each pair gives one break and
        // no stray carriage return is left in the cell.
        content.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        return content;
    };
    for (qsizetype r = 0; r < rows->size(); ++r) {
        const QList<ExportTableCell> &row = rows->at(r);
        out += QLatin1Char('|');
        for (int c = 0; c < cols; ++c)
            out += QLatin1Char(' ') + (c < row.size() ? cellText(row.at(c)) : QString()) + QStringLiteral(" |");
        out += QLatin1Char('\n');
        if (r == 0) {
            out += QLatin1Char('|');
            for (int c = 0; c < cols; ++c) {
                // Markdown aligns whole columns, while the alignment is stored per cell, so the
                // first non-empty value from the top down decides. An unknown value gives the
                // plain "---".
                QString align;
                for (const QList<ExportTableCell> &down : *rows)
                    if (c < down.size() && down.at(c).align && !down.at(c).align->isEmpty()) {
                        align = *down.at(c).align;
                        break;
                    }
                const QString marker = align == QLatin1String("left")     ? QStringLiteral(":---")
                                       : align == QLatin1String("center") ? QStringLiteral(":---:")
                                       : align == QLatin1String("right")  ? QStringLiteral("---:")
                                                                          : QStringLiteral("---");
                out += QLatin1Char(' ') + marker + QStringLiteral(" |");
            }
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QString MarkdownRenderer::renderCollapsible(const ExportBlock &block, const MarkdownExportOptions &options) {
    const std::optional<ExportTextRun> title = block.collapsibleTitle();
    // The default label applies only when the block has no title at all.
    QString summary = QStringLiteral("Details");
    if (title) {
        // The title is normally written as bare text without inline markers. With a formula in it
        // the run has to be rendered, as the LaTeX is held in the span and not in the text.
        const bool hasMath = std::any_of(title->spans.begin(), title->spans.end(),
                                         [](const ExportSpan &s) { return s.type == ExportSpanType::mathInline; });
        summary = hasMath ? renderTextRun(*title, options.preserveWikilinks) : title->text;
    }
    // The blank line after the summary ends the HTML block, so that a reader parses the body as
    // Markdown again.
    return QStringLiteral("<details>\n<summary>") + summary + QStringLiteral("</summary>\n\n") +
           renderTextRun(block.run, options.preserveWikilinks) + QStringLiteral("\n</details>\n");
}

// Tries the most precise target first: title and block id give "[[Title#^id]]", a title alone
// gives "[[Title]]", and embed mode puts "!" in front. With neither target, or with wikilinks
// turned off, the preview is quoted, or the block's text when there is none.
QString MarkdownRenderer::renderRefBlock(const ExportBlock &block, const MarkdownExportOptions &options) {
    const std::optional<QString> targetTitle = block.stringAttr("targetTitle");
    if (options.preserveWikilinks) {
        const QString prefix = block.refMode() == QStringLiteral("embed") ? QStringLiteral("!") : QString();
        const std::optional<QString> targetBlock = block.refTargetBlockId();
        // The block id is enough for a link; a missing title is then left empty, as in "[[#^id]]".
        if (targetBlock && !targetBlock->isEmpty())
            return prefix + QStringLiteral("[[") + targetTitle.value_or(QString()) + QStringLiteral("#^") + *targetBlock +
                   QStringLiteral("]]\n");
        if (targetTitle)
            return prefix + QStringLiteral("[[") + *targetTitle + QStringLiteral("]]\n");
    }
    return QStringLiteral("> ") + block.refPreview().value_or(block.run.text) + QLatin1Char('\n');
}

// Needs `attrs` to be set. Deck data that is absent or not an object gives a one-line notice in
// place of an outline.
QString MarkdownRenderer::renderDeck(const ExportBlock &block) {
    auto data = block.attrs->find("deckData");
    if (data == block.attrs->end() || !data->is_object())
        return QStringLiteral("> **[Presentation]** — deck payload missing.\n");
    const DeckOutline outline = buildDeckOutline(*data);
    QString out = QStringLiteral("> **[") + deckOutlineLabel(outline) + QStringLiteral("]**\n\n");
    for (const DeckOutlineLine &line : outline.lines) {
        switch (line.kind) {
        case DeckOutlineKind::deckTitle:
            out += QStringLiteral("## ") + line.text + QLatin1Char('\n');
            break;
        case DeckOutlineKind::deckSubtitle:
        case DeckOutlineKind::slideSubtitle:
            out += QLatin1Char('*') + line.text + QStringLiteral("*\n");
            break;
        case DeckOutlineKind::slideTitle:
            out += QStringLiteral("### ") + line.text + QLatin1Char('\n');
            break;
        case DeckOutlineKind::bullet:
            // Bullets and table rows add no line break of their own, so the one after the switch
            // puts them on adjoining lines. The other kinds end their line themselves and get a
            // blank line from it.
            out += QStringLiteral("- ") + line.text;
            break;
        case DeckOutlineKind::body:
        case DeckOutlineKind::emphasis:
            out += QLatin1Char('\n') + line.text + QLatin1Char('\n');
            break;
        case DeckOutlineKind::caption:
            out += QStringLiteral("\n*") + line.text + QStringLiteral("*\n");
            break;
        case DeckOutlineKind::speakerNotes:
            out += QStringLiteral("\n> ") + line.text + QLatin1Char('\n');
            break;
        case DeckOutlineKind::tableRow:
            out += QStringLiteral("| ") + line.text + QStringLiteral(" |");
            break;
        }
        out += QLatin1Char('\n');
    }
    // How many line breaks the last outline line leaves depends on its kind, so all trailing white
    // space is cut and one fixed ending is added.
    qsizetype end = out.size();
    while (end > 0 && out.at(end - 1).isSpace())
        --end;
    out.truncate(end);
    return out + QStringLiteral("\n\n");
}

QString MarkdownRenderer::renderBlock(const ExportBlock &block, const MarkdownExportOptions &options, int listIndent) const {
    const bool wiki = options.preserveWikilinks;
    const auto fence = QStringLiteral("```");
    // Links to copied attachments are rewritten once for all cases that render inline text. Code,
    // formulas and raw blocks use the block's original content.
    const ExportTextRun text = withCopiedAttachmentLinks(block.run, options.imageStrategy);
    switch (block.type) {
    case ExportBlockType::paragraph: {
        const QString run = renderTextRun(text, wiki);
        // The indent is two ideographic spaces. Empty paragraphs get none, and neither does text
        // that already starts with such a space, which would otherwise be indented twice.
        const bool indent = m_firstLineIndent && !run.isEmpty() && !run.startsWith(QChar(0x3000));
        return (indent ? QStringLiteral("\u3000\u3000") : QString()) + run + QLatin1Char('\n');
    }
    case ExportBlockType::heading:
        // Markdown knows six heading levels, so 0 is written as one "#" and 9 as six.
        return QString(std::clamp(block.headingLevel(), 1, 6), QLatin1Char('#')) + QLatin1Char(' ') +
               renderTextRun(text, wiki) + QLatin1Char('\n');
    case ExportBlockType::codeBlock:
        return fence + block.codeLanguage().value_or(QString()) + QLatin1Char('\n') + block.run.text + QLatin1Char('\n') + fence +
               QLatin1Char('\n');
    case ExportBlockType::mathBlock:
        return QStringLiteral("$$\n") + block.latex().value_or(block.run.text) + QStringLiteral("\n$$\n");
    case ExportBlockType::blockquote: {
        // Every line gets its own prefix, so inner line breaks stay in the quote: "a\nb" becomes
        // "> a" and "> b".
        const QStringList lines = renderTextRun(text, wiki).split(QLatin1Char('\n'));
        QString out;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                out += QLatin1Char('\n');
            out += QStringLiteral("> ") + lines.at(i);
        }
        return out + QLatin1Char('\n');
    }
    case ExportBlockType::listItem:
        return QString(listIndent, QLatin1Char(' ')) + listMarker(block) + QLatin1Char(' ') + renderTextRun(text, wiki) +
               QLatin1Char('\n');
    case ExportBlockType::todoItem:
        return QString(listIndent, QLatin1Char(' ')) + QStringLiteral("- ") +
               (block.isChecked() ? QStringLiteral("[x]") : QStringLiteral("[ ]")) + QLatin1Char(' ') +
               renderTextRun(text, wiki) + QLatin1Char('\n');
    case ExportBlockType::table:
        return renderTable(block, options);
    case ExportBlockType::image:
        // The block's own URL is the fallback, used when there is no resource id or when an image
        // to be embedded was not resolved.
        return QStringLiteral("![") + block.altText().value_or(QString()) + QStringLiteral("](") +
               linkDestination(resolveImageUrl(block.resourceId(), block.stringAttr("url").value_or(QString()), options.imageStrategy)) +
               QStringLiteral(")\n");
    case ExportBlockType::asset:
        return QLatin1Char('[') + block.run.text + QStringLiteral("](") +
               linkDestination(resolveAttachmentUrl(block.resourceId().value_or(QString()), options.imageStrategy)) +
               QStringLiteral(")\n");
    case ExportBlockType::hr:
        return QStringLiteral("---\n");
    case ExportBlockType::collapsible: {
        // renderCollapsible reads the block's run itself, so it is given a copy of the block with
        // the rewritten links in place.
        ExportBlock local = block;
        local.run = text;
        return renderCollapsible(local, options);
    }
    case ExportBlockType::embed:
        return QStringLiteral("![[") + block.embedTarget().value_or(QString()) + QStringLiteral("]]\n");
    case ExportBlockType::refBlock:
        return renderRefBlock(block, options);
    case ExportBlockType::raw:
        return block.rawMarkdown().value_or(block.run.text) + QLatin1Char('\n');
    case ExportBlockType::diagram:
        return fence + block.diagramLanguage().value_or(QStringLiteral("mermaid")) + QLatin1Char('\n') +
               block.diagramCode().value_or(block.run.text) + QLatin1Char('\n') + fence + QLatin1Char('\n');
    case ExportBlockType::canvas:
    case ExportBlockType::inkCanvas:
        // A canvas that carries a resource id is written as an image like any other; without one
        // only the notice can stand for it.
        if (const std::optional<QString> rid = block.resourceId(); rid && !rid->isEmpty())
            return QStringLiteral("![") + block.altText().value_or(QString()) + QStringLiteral("](") +
                   linkDestination(resolveImageUrl(rid, block.stringAttr("url").value_or(QString()), options.imageStrategy)) +
                   QStringLiteral(")\n");
        return canvasPlaceholder(block);
    case ExportBlockType::deck:
        return renderDeck(block);
    }
    return block.run.text + QLatin1Char('\n');
}

QString MarkdownRenderer::render(const ExportDocument &document, const ExportOptions &options) {
    // The destructor runs on every way out, an exception included, so the resources and the indent
    // of one document cannot reach the next. It is set up before the members are filled.
    struct Reset {
        MarkdownRenderer *self;
        ~Reset() {
            self->m_resources.clear();
            self->m_firstLineIndent = false;
        }
    } reset{this};
    m_resources = document.resources;
    // The document's own setting wins, then the editor's, then no indent.
    m_firstLineIndent = document.metadata.firstLineIndent.value_or(options.editorFirstLineIndent.value_or(false));
    const MarkdownExportOptions &md = options.markdown;

    QString out;
    if (md.includeFrontmatter) {
        // With the flag off an empty function is passed, so the tag path lookup given to the
        // constructor is not used.
        out += document.metadata.toFrontmatter(m_tagPathsInFrontmatter ? m_tagPath : ExportMetadata::TagPath{});
        out += QLatin1Char('\n');
    }
    const QList<ExportBlock> &blocks = document.blocks;
    // A nested item is indented to the text of its parent item: two spaces under "- ", three
    // under "1. ", so a reader nests it under an ordered item too.
    std::vector<int> markerWidths; // per level, of the latest item at that level
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const ExportBlock &block = blocks.at(i);
        int listIndent = 0;
        if (isListLike(block)) {
            // The limit bounds both the width table and the length of the indent, whatever level
            // the block holds.
            const int level = std::clamp(block.level, 0, 1000);
            // Adds up the marker widths of all levels above. Under "1." (3 wide) a "-" item is
            // indented by 3, and an item below that by 3 + 2 = 5; under "10." the first step is 4.
            // A level that had no item counts as 2.
            for (int d = 0; d < level; ++d)
                listIndent += d < int(markerWidths.size()) ? markerWidths[size_t(d)] : 2;
            // Resizing also drops the widths of deeper levels, so an earlier sibling's children
            // have no effect on the items that follow.
            markerWidths.resize(size_t(level) + 1, 2);
            markerWidths[size_t(level)] = int(listMarker(block).size()) + 1;
        } else {
            // Any other block ends the list, and the next item starts with no parents.
            markerWidths.clear();
        }
        out += renderBlock(block, md, listIndent);
        if (i + 1 < blocks.size() && !(isListLike(blocks.at(i)) && isListLike(blocks.at(i + 1))))
            out += QLatin1Char('\n');
    }
    if (!document.decorations.isEmpty()) {
        QHash<QString, QString> headings;
        // Headings without text are left out, so a decoration anchored to one is described by its
        // block id.
        for (const ExportBlock &b : blocks)
            if (b.type == ExportBlockType::heading && !b.run.text.trimmed().isEmpty())
                headings.insert(b.id, b.run.text.trimmed());
        out += buildMarkdownDecorationSummary(document.decorations, headings);
    }
    if (document.hasPageInk())
        out += QLatin1Char('\n') + markdownHandwritingNotice() + QStringLiteral("\n\n");
    return out;
}

// Awaits nothing, so once started it runs through, and no other render can get at the members
// halfway.
QCoro::Task<QString> MarkdownRenderer::renderToString(const ExportDocument &document, const ExportContext &context) {
    co_return render(document, context.options);
}

QString markdownHandwritingNotice() {
    // Follows the default QLocale. French shares the English text, and languages not listed get
    // the German one. No line break is included, so the caller adds them.
    switch (QLocale().language()) {
    case QLocale::English:
    case QLocale::French:
        return QStringLiteral("> This note contains handwriting. Markdown is plain text and cannot display ink — export to "
                              "PDF / HTML / Word to view them.");
    case QLocale::Chinese:
        return QStringLiteral("> 本笔记含手写。Markdown 为纯文本无法显示手写，请用 PDF / HTML / Word 导出查看。");
    default:
        return QStringLiteral("> Diese Notiz enthält Handschrift. Markdown ist reiner Text und kann keine Tinte darstellen – "
                              "exportiere als PDF / HTML / Word, um sie zu sehen.");
    }
}

// Lists one line per decoration under its own heading, after a rule. `headingTextByBlockId` is
// used to name the heading a decoration is attached to.
QString buildMarkdownDecorationSummary(const QList<OwnedJson> &records, const QHash<QString, QString> &headingTextByBlockId) {
    QList<Decoration> decorations;
    for (const OwnedJson &record : records) {
        // A record that cannot be read is logged and skipped, so it does not cost the others their
        // place. If none is left, the section is omitted with its heading.
        try {
            decorations.append(Decoration::fromJson(*record));
        } catch (const std::exception &e) {
            qWarning() << "[Export] Decoration record skipped in Markdown:" << e.what();
        }
    }
    if (decorations.isEmpty())
        return {};
    QString out = QStringLiteral("\n---\n\n### Decorations\n\n");
    for (const Decoration &d : std::as_const(decorations)) {
        QString icon, label;
        switch (d.kind) {
        case DecorationKind::sticker:
            icon = QStringLiteral("✨");
            label = QStringLiteral("sticker (") + d.resourceId + QLatin1Char(')');
            break;
        case DecorationKind::tape:
            icon = QStringLiteral("📎");
            label = QStringLiteral("tape (") + d.resourceId + QLatin1Char(')');
            break;
        case DecorationKind::stamp:
            icon = QStringLiteral("\U0001F3F7\uFE0F");
            label = QStringLiteral("stamp (") + d.resourceId + QLatin1Char(')');
            break;
        case DecorationKind::stickyNote: {
            icon = QStringLiteral("📝");
            const QString text = decorationExtraString(d.extras, "text").value_or(QString());
            if (text.isEmpty()) {
                label = QStringLiteral("sticky note");
            } else {
                // Cut by characters, never inside a surrogate pair.
                const QList<uint> chars = text.toUcs4();
                const QString shown = chars.size() > 60
                                          ? QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), 60) + QStringLiteral("…")
                                          : text;
                label = QStringLiteral("sticky note: \"") + shown + QLatin1Char('"');
            }
            break;
        }
        }
        out += QStringLiteral("- ") + icon + QLatin1Char(' ') + label;
        // A free decoration, or one without a block, gets no location. Otherwise the heading's
        // text is quoted when the block is a known heading, and the block id is named when it is
        // not.
        if (d.anchor.rel != AnchorRelation::free && d.anchor.blockId) {
            const QString heading = headingTextByBlockId.value(*d.anchor.blockId);
            out += QStringLiteral(" — *") +
                   (heading.isEmpty() ? QStringLiteral("near block ") + *d.anchor.blockId
                                      : QStringLiteral("near \"") + heading + QLatin1Char('"')) +
                   QLatin1Char('*');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

// `stored` is a reference used inside a coroutine, so the caller must keep it alive until the task
// is done; the id and title are taken by value.
QCoro::Task<QString> renderPrimaryJsonToMarkdown(QString noteId, const Json &stored, QString title, MarkdownNoteTimes times) {
    // Read once, so a note lacking both times gets the same moment for created and updated.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ExportMetadata metadata;
    metadata.title = title;
    metadata.created = QDateTime::fromMSecsSinceEpoch(times.createdMs.value_or(now)).toLocalTime();
    metadata.updated = QDateTime::fromMSecsSinceEpoch(times.updatedMs.value_or(now)).toLocalTime();

    // The resolver answers every request with nothing, so this path delivers no resource bytes.
    ResourceResolver resolver([](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
    DraftToExportConverter converter(resolver);
    const ExportDocument document = co_await converter.convert(stored, false, metadata, noteId, false);

    ExportOptions options;
    // The result holds the body without a metadata header; title and times serve only the
    // conversion.
    options.markdown.includeFrontmatter = false;
    MarkdownRenderer renderer(true);
    co_return renderer.render(document, options);
}

} // namespace zd
