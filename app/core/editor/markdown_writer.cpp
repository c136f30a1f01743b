// The document as Markdown, block by block.
#include "core/editor/markdown_writer.h"

#include "core/editor/inline_codec.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace zd {

using namespace folivane;

namespace {

// The line attributions the writer asks about, made once.
struct LineAttrs {
    // Each member is a shared attribution to compare against, so looking at a line builds no new
    // attribution. Matching in hasAttr goes through equals, not through pointer identity, so spans
    // made elsewhere still match.
    AttributionPtr codeBlock = named(QStringLiteral("code_block"));
    AttributionPtr hrLine = named(QStringLiteral("hr_line"));
    AttributionPtr latexBlock = named(QStringLiteral("latex_block"));
    AttributionPtr todoChecked = named(QStringLiteral("todo_checked"));
    AttributionPtr todoUnchecked = named(QStringLiteral("todo_unchecked"));
    AttributionPtr listOl = named(QStringLiteral("list_ol"));
    AttributionPtr listUl = named(QStringLiteral("list_ul"));
    AttributionPtr blockquote = named(QStringLiteral("blockquote"));
    // The body attribution for level k sits at index k - 1; the level search in writeNodeMarkdown
    // depends on that order.
    std::array<AttributionPtr, 6> headingBody = {named(QStringLiteral("h1_body")), named(QStringLiteral("h2_body")),
                                                 named(QStringLiteral("h3_body")), named(QStringLiteral("h4_body")),
                                                 named(QStringLiteral("h5_body")), named(QStringLiteral("h6_body"))};
};

const LineAttrs &lineAttrs() {
    // Built on the first call rather than at program start, then shared by later calls.
    static const LineAttrs attrs;
    return attrs;
}

// Whether `a` covers some of the first `plainLength` characters (the first one when none).
bool hasAttr(const AttributedText &text, const AttributionPtr &a, qsizetype plainLength) {
    // Span ends are inclusive, so a length of 5 tests positions 0 to 4. For an empty text the
    // range is still 0 to 0, which lets a span left at position 0 mark an empty line; callers that
    // don't want that test the text for emptiness first.
    const int end = plainLength > 0 ? int(plainLength) - 1 : 0;
    for (const auto &s : text.spans())
        if (s.attribution->equals(*a) && s.start <= end && s.end >= 0)
            return true;
    return false;
}

QString compactJson(const QVariant &v) {
    const Json j = variantToJson(v);
    // Anything but an object becomes an empty object, so the caller has a JSON object to write in
    // either case.
    if (!j.is_object())
        return QStringLiteral("{}");
    // dump throws when a string in the value is not valid UTF-8. Catching it here costs this block
    // its data in the export but lets the rest of the document be written.
    try {
        return fromStd(j.dump());
    } catch (const std::exception &e) {
        qWarning("[compactJson] %s", e.what());
        return QStringLiteral("{}");
    }
}

int listCount(const QVariant &mapV, const char *key) {
    const Json j = variantToJson(mapV);
    // The contains test has to come before the subscript: on a const Json, indexing a missing key
    // is undefined behaviour. A missing key or a value that is not an array counts as 0.
    if (!j.is_object() || !j.contains(key) || !j[key].is_array())
        return 0;
    return int(j[key].size());
}

// Keeps a closing fence at the start of its own line. An empty text also gains a newline, so it
// becomes one blank line inside the fence.
QString withFinalNewline(const QString &s) { return s.endsWith(QLatin1Char('\n')) ? s : s + QLatin1Char('\n'); }

// A fence longer than any run of backquotes in the code, three at least, so code holding a
// fence of its own cannot close the block early.
QString fenceFor(const QString &code) {
    qsizetype longest = 0, run = 0;
    for (const QChar c : code) {
        // The run drops to 0 at any other character, so only adjacent backquotes add up. Code
        // whose longest run is 4 gets a fence of 5; code with none, or with a run of 2, gets 3.
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(std::max<qsizetype>(3, longest + 1), QLatin1Char('`'));
}

} // namespace

QString MarkdownWriter::exportMarkdown() const {
    if (!m_state.m_document)
        return m_state.m_lastExported;
    return exportMarkdown(*m_state.m_document);
}

QString MarkdownWriter::exportMarkdown(const MutableDocument &document) const {
    // Tested in this overload and not in the one without arguments, so a document passed in
    // explicitly isn't written out during an open either. With no pending text the last exported
    // one is returned.
    if (m_state.m_opening)
        return m_state.m_pendingMarkdown.isEmpty() ? m_state.m_lastExported : m_state.m_pendingMarkdown;
    QString out;
    for (const auto &node : document.nodes())
        writeNodeMarkdown(node, out);
    return out;
}

void MarkdownWriter::setLastExported(const QString &markdown) {
    m_state.m_lastExported = markdown;
    // With the Markdown handed in, the warm-up is told to skip its own Markdown step. The stale
    // flag stays as it is here; a caller that wants it cleared must also call
    // setMarkdownExportStale.
    if (m_state.m_warmup)
        m_state.m_warmup->skipMarkdown();
}

const QString &MarkdownWriter::lastExported() const {
    return m_state.m_lastExported;
}

bool MarkdownWriter::markdownExportStale() const {
    return m_state.m_mdExportStale;
}

void MarkdownWriter::setMarkdownExportStale(bool stale) {
    m_state.m_mdExportStale = stale;
}

// Tries the cases in a fixed order, and the first match writes its lines and returns. Node classes
// come first, then paragraphs told apart by their metadata, then those told apart by attributions
// on their text, and last the plain text paragraph. Moving a case changes the output for a block
// that fits two of them.
void MarkdownWriter::writeNodeMarkdown(const DocumentNodePtr &node, QString &out) const {
    const auto converted = [](const AttributedText &t) { return md::toMarkdownLine(encodeAttributedTextToInlineMarkdown(t)); };
    if (auto t = nodeAs<TaskNode>(node)) {
        // Two spaces per indent level: an indent of 2 puts four spaces before the dash.
        out += QString(2 * t->indent(), QLatin1Char(' ')) + QStringLiteral("- ") +
               (t->isComplete() ? QStringLiteral("[x]") : QStringLiteral("[ ]")) + QLatin1Char(' ') + converted(t->text());
        // A reminder without a due time adds nothing to the line. The time is written as local
        // time with no offset, so whatever reads it back has to take it as local too. The comment
        // stays on the task's own line, ahead of the newline.
        if (auto r = m_state.listTasks().getTaskReminder(t->id()); r && r->dueDateMs) {
            const QString due =
                QDateTime::fromMSecsSinceEpoch(*r->dueDateMs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
            out += QStringLiteral(" <!-- due:") + due;
            if (r->reminderMinutesBefore)
                out += QStringLiteral(" remind:") + QString::number(*r->reminderMinutesBefore);
            out += QStringLiteral(" -->");
        }
        out += QLatin1Char('\n');
        return;
    }
    if (auto l = nodeAs<ListItemNode>(node)) {
        // Ordered items are all written with the number 1; Markdown renderers count up from the
        // first item, so positions need not be known here.
        out += QString(2 * l->indent(), QLatin1Char(' ')) +
               (l->type() == ListItemType::ordered ? QStringLiteral("1. ") : QStringLiteral("- ")) + converted(l->text()) +
               QLatin1Char('\n');
        return;
    }
    if (auto img = nodeAs<ImageNode>(node)) {
        QString alt = img->altText();
        const QVariant w = img->getMetadataValue(QStringLiteral("width"));
        // Width and alignment travel inside the alt text: alt "cat" with a width of 320.4 and
        // centre alignment becomes "cat;320;align=center". A width stored as a string is ignored,
        // and so is an alignment other than center or right.
        if (w.isValid() && (w.metaType().id() == QMetaType::Double || w.metaType().id() == QMetaType::Int ||
                            w.metaType().id() == QMetaType::LongLong))
            alt += QLatin1Char(';') + QString::number(qint64(std::round(w.toDouble())));
        const QString align = img->getMetadataValue(QStringLiteral("align")).toString();
        if (align == QStringLiteral("center") || align == QStringLiteral("right"))
            alt += QStringLiteral(";align=") + align;
        QString url = img->imageUrl();
        if (url.startsWith(QStringLiteral("att://")))
            url = QStringLiteral("qx://asset/") + url.mid(6);
        out += QStringLiteral("![") + alt + QStringLiteral("](") + url + QStringLiteral(")\n");
        return;
    }
    if (auto tbl = nodeAs<TableNode>(node)) {
        // A table without rows or columns leaves no trace in the output, not even a blank line.
        if (tbl->rowCount() == 0 || tbl->colCount() == 0)
            return;
        for (int r = 0; r < tbl->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < tbl->colCount(); ++c)
                cells << md::escCell(encodeAttributedTextToInlineMarkdown(tbl->cell(r, c)));
            out += QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
            // Row 0 serves as the header, and a pipe table needs a dash row right below it to be
            // read as a table. Two columns give "| --- | --- |".
            if (r == 0) {
                QStringList dashes;
                for (int c = 0; c < tbl->colCount(); ++c)
                    dashes << QStringLiteral("---");
                out += QStringLiteral("| ") + dashes.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
            }
        }
        // The blank line ends the table; without it the next paragraph would be read as another
        // row.
        out += QLatin1Char('\n');
        return;
    }
    if (auto col = nodeAs<CollapsibleBlockNode>(node)) {
        out += QStringLiteral("<details") + (col->isExpanded() ? QStringLiteral(" open") : QString()) + QStringLiteral(">\n");
        out += QStringLiteral("<summary>") + encodeAttributedTextToInlineMarkdown(col->titleText()) + QStringLiteral("</summary>\n");
        // Markdown inside an HTML block is parsed as Markdown only after a blank line, so this one
        // keeps the markers in the content from showing as literal text.
        out += QLatin1Char('\n');
        out += encodeAttributedTextToInlineMarkdown(col->contentText()) + QLatin1Char('\n');
        out += QLatin1Char('\n');
        out += QStringLiteral("</details>\n");
        return;
    }
    auto p = nodeAs<ParagraphNode>(node);
    if (!p) {
        out += QLatin1Char('\n');
        return;
    }
    const AttributedText &text = p->text();
    const QString T = plainText(text);
    // A lone zero-width space stands for an empty block. The branches below write an empty body
    // for it instead of letting the character into a caption, fence or link.
    const bool Z = T == QString(QChar(kZwsp));
    const QString storedTypeName = p->getMetadataValue(QStringLiteral("qxBlockType")).toString();
    const QString bt = p->blockType();
    // A missing value and one that is not a string both come back empty, so the callers need a
    // single emptiness test.
    auto metaStr = [&](const char *k) {
        const QVariant v = p->getMetadataValue(QString::fromLatin1(k));
        return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
    };
    const LineAttrs &attrs = lineAttrs();
    auto has = [&](const AttributionPtr &a) { return hasAttr(text, a, T.size()); };
    // Worked out ahead of the branches because the zero-width space test further down needs it: an
    // empty code block must still reach the fence branch. The attribution counts only with real
    // text, since hasAttr would otherwise match a span at position 0 of an empty one.
    const bool isCode = bt == QStringLiteral("code_block") || storedTypeName == QStringLiteral("code_block") ||
                        (!T.isEmpty() && has(attrs.codeBlock));

    if (storedTypeName == QStringLiteral("image_caption")) {
        // The caption is written between single asterisks, so its own asterisks are escaped to
        // keep the emphasis from ending early. An empty caption writes nothing.
        const QString caption = Z ? QString() : md::trim(T);
        if (!caption.isEmpty())
            out += QLatin1Char('*') + QString(caption).replace(QLatin1Char('*'), QStringLiteral("\\*")) + QStringLiteral("*\n");
        return;
    }
    if (bt == QStringLiteral("asset_block") || storedTypeName == QStringLiteral("asset")) {
        QString ref = metaStr("resource_id");
        if (!ref.contains(QStringLiteral("://")))
            ref = QStringLiteral("qx://asset/") + ref;
        out += QLatin1Char('[') + (Z ? QString() : T) + QStringLiteral("](") + ref + QStringLiteral(")\n\n");
        return;
    }
    if (bt == QStringLiteral("math_block") || storedTypeName == QStringLiteral("math_block")) {
        out += QStringLiteral("\n$$\n") + (Z ? QString() : T) + QStringLiteral("\n$$\n\n");
        return;
    }
    if (bt == QStringLiteral("diagram") || storedTypeName == QStringLiteral("diagram")) {
        const QVariant lang = p->getMetadataValue(QStringLiteral("diagramLanguage"));
        // The body decides the fence length, so it must be measured on the same text that is
        // written below. A block without a language string is labelled mermaid.
        const QString fence = fenceFor(Z ? QString() : T);
        out += QLatin1Char('\n') + fence +
               (lang.metaType().id() == QMetaType::QString ? lang.toString() : QStringLiteral("mermaid")) + QLatin1Char('\n') +
               (Z ? QString() : withFinalNewline(T)) + fence + QStringLiteral("\n\n");
        return;
    }
    if (storedTypeName == QStringLiteral("canvas") || storedTypeName == QStringLiteral("deck")) {
        const bool canvas = storedTypeName == QStringLiteral("canvas");
        const QVariant data = p->getMetadataValue(canvas ? QStringLiteral("canvasData") : QStringLiteral("deckData"));
        // When the data is not an object, the count comment and the body are left out but the
        // empty fence is still written, so the block keeps its place in the text.
        const bool isMap = variantIsJsonObject(data);
        out += QLatin1Char('\n');
        if (isMap) {
            if (canvas)
                out += QStringLiteral("<!-- Canvas: %1 nodes, %2 edges -->\n")
                           .arg(listCount(data, "nodes"))
                           .arg(listCount(data, "edges"));
            else
                out += QStringLiteral("<!-- Deck: %1 slides -->\n").arg(listCount(data, "slides"));
        }
        out += canvas ? QStringLiteral("```canvas\n") : QStringLiteral("```deck\n");
        // compactJson returns a single line that starts with a brace, so the body can't form a
        // closing fence and three backquotes are enough here without fenceFor.
        if (isMap)
            out += compactJson(data) + QLatin1Char('\n');
        out += QStringLiteral("```\n\n");
        return;
    }
    if (storedTypeName == QStringLiteral("opaque")) {
        QString type;
        // The record itself is not written out; the placeholder comment names its type when that
        // is a string and nothing more.
        const Json record = variantToJson(p->getMetadataValue(QStringLiteral("opaqueBlock")));
        if (record.is_object() && record.contains("type") && record["type"].is_string())
            type = QStringLiteral(" type=") + fromStd(record["type"].get<std::string>());
        out += QStringLiteral("\n<!-- daveruz:opaque-block") + type + QStringLiteral(" -->\n\n");
        return;
    }
    if (storedTypeName == QStringLiteral("spatial_section"))
        return;
    if (const QString target = metaStr("embedTarget"); !target.isEmpty()) {
        out += QStringLiteral("![[") + target + QStringLiteral("]]\n\n");
        return;
    }
    // A reference without a target title does not match and falls through to the text cases below.
    // With the title Plan, the block id b7 and a preview of full, a link is written as
    // [[Plan#^b7?preview=full]]; the snippet preview is left unsaid.
    if ((bt == QStringLiteral("ref_block") || storedTypeName == QStringLiteral("ref_block")) && !metaStr("target_title").isEmpty()) {
        QString line = metaStr("ref_mode") == QStringLiteral("embed") ? QStringLiteral("![[") : QStringLiteral("[[");
        line += metaStr("target_title");
        if (!metaStr("target_block_id").isEmpty())
            line += QStringLiteral("#^") + metaStr("target_block_id");
        const QString preview = metaStr("ref_preview");
        if (!preview.isEmpty() && preview != QStringLiteral("snippet"))
            line += QStringLiteral("?preview=") + preview;
        out += line + QStringLiteral("]]\n\n");
        return;
    }
    if (storedTypeName == QStringLiteral("hr")) {
        out += QStringLiteral("***\n\n");
        return;
    }
    // The character is written out so that an empty paragraph stays a line of its own rather than
    // a bare blank line; md::trim does not remove it. Code is excluded because it still needs its
    // fence.
    if (Z && !isCode) {
        out += QChar(kZwsp) + QStringLiteral("\n");
        return;
    }
    if (!T.isEmpty() && has(attrs.hrLine)) {
        out += QStringLiteral("***\n\n");
        return;
    }
    if (isCode) {
        const QString lang = metaStr("language").trimmed();
        const QString fence = fenceFor(Z ? QString() : T);
        out += fence + lang + QLatin1Char('\n') + (Z ? QString() : withFinalNewline(T)) + fence + QStringLiteral("\n\n");
        return;
    }
    // The placeholder test keeps a line whose plain text is empty but which still holds something,
    // such as an inline formula, on the path to the encoder.
    if (T.isEmpty() && text.placeholders().isEmpty()) {
        out += QChar(kZwsp) + QStringLiteral("\n");
        return;
    }
    // Raw text with no marker encoding, so characters that mean something in LaTeX are not
    // altered.
    if (has(attrs.latexBlock) || has(attrs.codeBlock)) {
        out += T + QLatin1Char('\n');
        return;
    }
    // Text paragraph.
    QString L = converted(text);
    std::optional<int> level;
    // The lowest matching level wins when a line carries several heading attributions.
    for (int k = 1; k <= 6 && !level; ++k)
        if (has(attrs.headingBody[size_t(k - 1)]))
            level = k;
    if (!level) {
        const QVariant hl = p->getMetadataValue(QStringLiteral("qxHeadingLevel"));
        // Used only when no attribution gave a level. Strings are refused even where they would
        // convert, a fraction is cut (2.9 gives 2), and a value outside 1 to 6 leaves the line
        // without a heading.
        if (hl.isValid() && hl.canConvert<int>() && hl.metaType().id() != QMetaType::QString) {
            const int v = int(hl.toDouble());
            if (v >= 1 && v <= 6)
                level = v;
        }
    }
    static const QRegularExpression headPrefix(QStringLiteral("^\\s*#{1,6}\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // Changes the first line alone: "a", newline, "b" with the prefix "# " becomes "# a", newline,
    // "b". The remainder keeps its leading newline, so the parts join without adding one.
    auto prefixFirstLine = [&](const QString &prefix, bool trimLead) {
        const qsizetype nl = L.indexOf(QLatin1Char('\n'));
        QString first = nl < 0 ? L : L.left(nl);
        const QString rest = nl < 0 ? QString() : L.mid(nl);
        if (trimLead)
            first = md::trimLeft(first);
        L = prefix + first + rest;
    };
    // The prefix needs a '#'.
    if (level && !(L.contains(QLatin1Char('#')) && headPrefix.match(L).hasMatch()))
        prefixFirstLine(QString(*level, QLatin1Char('#')) + QLatin1Char(' '), true);
    // These three patterns recognise a box, number or bullet that the text already carries, so
    // none is added twice.
    static const QRegularExpression boxPrefix(QStringLiteral("^\\s*(\\x{2610}|\\x{2611})\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression olPrefix(QStringLiteral("^\\s*[0-9]+\\)\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression ulPrefix(QStringLiteral("^\\s*\\x{2022}\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // Runs after the heading step, so the box, number or bullet lands in front of the hashes. A
    // checked attribution wins over an unchecked one, and either wins over the list attributions.
    const bool checked = has(attrs.todoChecked);
    if (checked || has(attrs.todoUnchecked)) {
        if (!boxPrefix.match(L).hasMatch())
            prefixFirstLine(checked ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 "), false);
    } else if (has(attrs.listOl)) {
        if (!olPrefix.match(L).hasMatch())
            prefixFirstLine(QStringLiteral("1) "), false);
    } else if (has(attrs.listUl)) {
        if (!ulPrefix.match(L).hasMatch())
            prefixFirstLine(QStringLiteral("\u2022 "), false);
    }
    if (bt == QStringLiteral("blockquote") || has(attrs.blockquote)) {
        // Each line of the text gets its own marker, so a quote of two lines stays one quote of
        // two lines when read back.
        for (const QString &line : L.split(QLatin1Char('\n')))
            out += QStringLiteral("> ") + line + QLatin1Char('\n');
        return;
    }
    out += L + QLatin1Char('\n');
}

} // namespace zd
