#include "core/links/preview_markdown.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "utils/first_call/first_call_library.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <map>
#include <vector>

ZD_DECLARE_FIRST_CALL_LIBRARY(cmark_gfm);
ZD_DECLARE_FIRST_CALL_LIBRARY(cmark_gfm_extensions);

namespace zd {

namespace {

// Characters of the private use area that carry the extra syntax through the converter; the
// note's own text never holds them (they are removed first). Marks open and close; a slot
// is its number between the slot characters.
constexpr QChar kPmMarkOpen(0xE000);
constexpr QChar kPmMarkClose(0xE001);
constexpr QChar kPmSlotOpen(0xE010);
constexpr QChar kPmSlotClose(0xE011);

bool pmIsCarrier(QChar c) {
    return c == kPmMarkOpen || c == kPmMarkClose || c == kPmSlotOpen || c == kPmSlotClose;
}

// Code fences met line by line: a fence opens with three or more backquotes or tildes and
// closes with a line starting with at least as many of the same character.
class PmFence {
public:
    bool inside() const { return !m_marker.isEmpty(); }
    // Takes one line; true when it opens or closes a fence.
    bool take(QStringView line) {
        const QStringView trimmed = line.trimmed();
        const QChar c = trimmed.isEmpty() ? QChar() : trimmed.front();
        if (c != QLatin1Char('`') && c != QLatin1Char('~'))
            return false;
        qsizetype run = 0;
        while (run < trimmed.size() && trimmed.at(run) == c)
            ++run;
        if (run < 3)
            return false;
        if (!inside()) {
            m_marker = QString(run, c);
            return true;
        }
        if (c != m_marker.front() || run < m_marker.size())
            return false;
        m_marker.clear();
        return true;
    }

private:
    QString m_marker;
};

QString pmSlot(std::vector<PreviewSlot> &slotList, PreviewSlot slot) {
    slotList.push_back(std::move(slot));
    return kPmSlotOpen + QString::number(slotList.size() - 1) + kPmSlotClose;
}

bool pmConverterAvailable() {
    static const bool available = [] {
        std::string why = openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(cmark_gfm));
        if (why.empty())
            why = openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(cmark_gfm_extensions));
        if (!why.empty())
            DiagnosticLog::instance().record(
                QStringLiteral("[PREVIEW] notes are previewed as plain text: the Markdown converter cannot be loaded: %1")
                    .arg(QString::fromStdString(why)));
        return why.empty();
    }();
    return available;
}

// Backslash-escapes Markdown punctuation so that a text stays literal inside link brackets.
QString pmEscapeMarkdown(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 128 && QStringLiteral("\\`*_{}[]()#+-.!|<>~=$").contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Every match of `re` in `text` replaced by what `make` gives for it.
template <typename Make>
QString pmReplaceAll(const QString &text, const QRegularExpression &re, Make make) {
    QString next;
    qsizetype at = 0;
    auto it = re.globalMatch(text);
    if (!it.hasNext())
        return text;
    while (it.hasNext()) {
        const auto m = it.next();
        next += QStringView(text).mid(at, m.capturedStart() - at);
        next += make(m);
        at = m.capturedEnd();
    }
    next += QStringView(text).mid(at);
    return next;
}

// An image with its alt text and source; either may run over several lines.
const QRegularExpression &pmImagePattern() {
    static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\s*\\(([\\s\\S]*?)\\)"));
    return image;
}

// The images of consecutive text lines (one paragraph, as far as the lines go): an image
// found in a line's inline code, or holding a backquote, is left alone, as the line by line
// rewriting would.
QString pmRewriteImages(const QString &text, std::vector<PreviewSlot> &slotList) {
    if (!text.contains(QLatin1String("![")))
        return text;
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = pmImagePattern().match(text, from);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart(0);
        const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), start - 1) + 1;
        const bool inCode = QStringView(text).mid(lineStart, start - lineStart).count(QLatin1Char('`')) % 2 == 1;
        if (inCode || m.captured(0).contains(QLatin1Char('`'))) {
            from = start + 1; // an image may still begin inside the refused one
            continue;
        }
        out += QStringView(text).mid(copied, start - copied);
        PreviewSlot slot;
        slot.kind = PreviewSlot::Kind::attachmentImage;
        slot.text = m.captured(1);
        slot.body = m.captured(2).trimmed();
        out += pmSlot(slotList, std::move(slot));
        copied = from = m.capturedEnd(0);
    }
    out += QStringView(text).mid(copied);
    return out;
}

// The inline syntax other than images of one piece of text outside inline code.
QString pmRewriteInline(const QString &piece, std::vector<PreviewSlot> &slotList) {
    static const QRegularExpression wiki(QStringLiteral("\\[\\[(.*?)\\]\\]"));
    static const QRegularExpression dollar(QStringLiteral("(?<!\\\\)\\$(?!\\$)(.+?)(?<!\\\\)\\$(?!\\$)"));
    static const QRegularExpression paren(QStringLiteral("\\\\\\((.+?)\\\\\\)"));
    static const QRegularExpression mark(QStringLiteral("==(.+?)=="));
    QString out = piece;
    const bool hasDollar = piece.contains(QLatin1Char('$'));
    const bool hasParen = piece.contains(QLatin1String("\\("));
    const bool hasWiki = piece.contains(QLatin1String("[["));
    const bool hasMark = piece.contains(QLatin1String("=="));
    if (!hasDollar && !hasParen && !hasWiki && !hasMark)
        return out;
    // Formulas first (images are slots already): their texts are hidden from the other syntaxes.
    for (const QRegularExpression *re : {&dollar, &paren}) {
        if ((re == &dollar && !hasDollar) || (re == &paren && !hasParen))
            continue;
        out = pmReplaceAll(out, *re, [&](const QRegularExpressionMatch &m) {
            PreviewSlot slot;
            slot.kind = PreviewSlot::Kind::inlineFormula;
            slot.text = m.captured(1);
            return pmSlot(slotList, std::move(slot));
        });
    }
    if (hasWiki)
        out = pmReplaceAll(out, wiki, [](const QRegularExpressionMatch &m) {
            const QString inner = m.captured(1);
            const qsizetype bar = inner.indexOf(QLatin1Char('|'));
            // Without a bar the inner text is target and label as it stands, blanks included.
            const QString target = bar >= 0 ? inner.left(bar).trimmed() : inner;
            const QString shown = bar >= 0 ? inner.mid(bar + 1).trimmed() : inner;
            return QStringLiteral("[%1](%2:%3)")
                .arg(pmEscapeMarkdown(shown.isEmpty() ? target : shown), QLatin1String(kPreviewWikiScheme),
                     QString::fromLatin1(QUrl::toPercentEncoding(target)));
        });
    if (hasMark)
        out = pmReplaceAll(out, mark,
                           [](const QRegularExpressionMatch &m) { return kPmMarkOpen + m.captured(1) + kPmMarkClose; });
    return out;
}

// A block slot as a paragraph of its own, so that it never joins the text around it.
void pmAppendBlockSlot(QStringList &out, std::vector<PreviewSlot> &slotList, PreviewSlot slot) {
    out << QString() << pmSlot(slotList, std::move(slot)) << QString();
}

// A display formula's lines; the zero-width space a view may end the text with is no part of it.
QString pmTexText(const QStringList &lines) {
    QString text = lines.join(QLatin1Char('\n'));
    text.remove(QChar(0x200B));
    return text;
}

bool pmStartsDetails(const QString &line) { return line.startsWith(QLatin1String("<details>"), Qt::CaseInsensitive); }
bool pmEndsDetails(const QString &line) { return line.startsWith(QLatin1String("</details>"), Qt::CaseInsensitive); }

// The source with the extra syntax replaced by what the converter keeps: code fences and
// inline code stay as they are; display formulas ("$$" or "\[" lines) and details blocks
// ("<details>" at a line's start up to a line starting "</details>") become block slotList.
QString pmRewriteSource(const QString &source, std::vector<PreviewSlot> &slotList) {
    const QStringList lines = source.split(QLatin1Char('\n'));
    QStringList out;
    out.reserve(lines.size());
    PmFence fence;
    std::optional<QString> texClose;
    QStringList tex;
    std::optional<QStringList> details;
    // Text lines are taken in runs up to a blank line or a block of the extra syntax, so that
    // an image may span them.
    QStringList run;
    auto flushRun = [&] {
        if (run.isEmpty())
            return;
        const QStringList withImages = pmRewriteImages(run.join(QLatin1Char('\n')), slotList).split(QLatin1Char('\n'));
        run.clear();
        for (const QString &line : withImages) {
            QStringList pieces = line.split(QLatin1Char('`'));
            for (qsizetype i = 0; i < pieces.size(); i += 2)
                pieces[i] = pmRewriteInline(pieces[i], slotList);
            out << pieces.join(QLatin1Char('`'));
        }
    };
    for (const QString &line : lines) {
        if (!details && !texClose && !fence.inside()) {
            const QString trimmed = line.trimmed();
            const bool text = !trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("```")) &&
                              !trimmed.startsWith(QLatin1String("~~~")) && trimmed != QLatin1String("$$") &&
                              trimmed != QLatin1String("\\[") && !pmStartsDetails(line);
            if (text) {
                run << line;
                continue;
            }
            flushRun();
        }
        if (details) {
            if (pmEndsDetails(line)) {
                const PreviewDetailsParts parts = splitPreviewDetails(details->join(QLatin1Char('\n')));
                pmAppendBlockSlot(out, slotList, {PreviewSlot::Kind::details, parts.summary, parts.body});
                details.reset();
            } else {
                *details << line;
            }
            continue;
        }
        const QString trimmed = line.trimmed();
        if (texClose) {
            if (trimmed == *texClose) {
                pmAppendBlockSlot(out, slotList, {PreviewSlot::Kind::displayFormula, pmTexText(tex)});
                texClose.reset();
                tex.clear();
            } else {
                tex << line;
            }
            continue;
        }
        if (fence.take(line) || fence.inside()) {
            out << line;
            continue;
        }
        if (trimmed == QLatin1String("$$") || trimmed == QLatin1String("\\[")) {
            texClose = trimmed == QLatin1String("$$") ? QStringLiteral("$$") : QStringLiteral("\\]");
            continue;
        }
        if (pmStartsDetails(line)) {
            details.emplace(); // anything after "<details>" on its line goes with it
            continue;
        }
        out << line; // a blank line
    }
    flushRun();
    // A display formula or details block without its closing line runs to the end.
    if (texClose)
        pmAppendBlockSlot(out, slotList, {PreviewSlot::Kind::displayFormula, pmTexText(tex)});
    if (details) {
        const PreviewDetailsParts parts = splitPreviewDetails(details->join(QLatin1Char('\n')));
        pmAppendBlockSlot(out, slotList, {PreviewSlot::Kind::details, parts.summary, parts.body});
    }
    return out.join(QLatin1Char('\n'));
}

QString pmTextOf(cmark_node *node) {
    QString out;
    cmark_iter *iter = cmark_iter_new(node);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        cmark_node *cur = cmark_iter_get_node(iter);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_literal(cur) &&
            (cmark_node_get_type(cur) == CMARK_NODE_TEXT || cmark_node_get_type(cur) == CMARK_NODE_CODE))
            out += QString::fromUtf8(cmark_node_get_literal(cur));
    }
    cmark_iter_free(iter);
    return out;
}

// Whether an image encloses the node: replacing the outer image frees everything inside it.
bool pmInsideImage(cmark_node *node) {
    for (cmark_node *up = cmark_node_parent(node); up; up = cmark_node_parent(up))
        if (cmark_node_get_type(up) == CMARK_NODE_IMAGE)
            return true;
    return false;
}

bool pmSafeLinkUrl(const QString &url) {
    const QString lower = url.trimmed().toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
           lower.startsWith(QLatin1String("mailto:")) ||
           lower.startsWith(QLatin1String(kPreviewWikiScheme) + QLatin1Char(':')) ||
           lower.startsWith(QLatin1String("att://")) || lower.startsWith(QLatin1String("attachment://"));
}

QString pmReplaceMarks(const QString &html) {
    if (!html.contains(kPmMarkOpen))
        return html;
    QString out = html;
    out.replace(kPmMarkOpen, QLatin1String("<mark>"));
    out.replace(kPmMarkClose, QLatin1String("</mark>"));
    return out;
}

// The task list boxes the converter writes, as slotList.
QString pmTaskBoxesAsSlots(QString html, std::vector<PreviewSlot> &slotList) {
    static const QString checked = QStringLiteral("<input type=\"checkbox\" checked=\"\" disabled=\"\" />");
    static const QString open = QStringLiteral("<input type=\"checkbox\" disabled=\"\" />");
    if (!html.contains(QLatin1String("<input type=\"checkbox\"")))
        return html;
    QString out;
    out.reserve(html.size());
    qsizetype at = 0;
    for (;;) {
        const qsizetype next = html.indexOf(QLatin1String("<input type=\"checkbox\""), at);
        if (next < 0)
            break;
        out += QStringView(html).mid(at, next - at);
        PreviewSlot slot;
        slot.kind = PreviewSlot::Kind::taskBox;
        if (QStringView(html).mid(next).startsWith(checked)) {
            slot.checked = true;
            at = next + checked.size();
        } else if (QStringView(html).mid(next).startsWith(open)) {
            at = next + open.size();
        } else {
            out += QStringView(html).mid(next, 1);
            at = next + 1;
            continue;
        }
        out += pmSlot(slotList, std::move(slot));
    }
    out += QStringView(html).mid(at);
    return out;
}

std::optional<QString> pmRender(const QByteArray &utf8, int options,
                                const std::function<void(cmark_node *)> &rewrite) {
    if (!pmConverterAvailable())
        return std::nullopt;
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(options);
    for (const char *name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
        if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *doc = cmark_parser_finish(parser);
    if (rewrite)
        rewrite(doc);
    char *html = cmark_render_html(doc, options, cmark_parser_get_syntax_extensions(parser));
    QString out = QString::fromUtf8(html);
    cmark_get_default_mem_allocator()->free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return out;
}

// The text cut before top-level ATX headings outside code fences, in pieces of at least
// kPmPieceChars characters (a short text stays one piece).
constexpr qsizetype kPmPieceChars = 32 * 1024;
QStringList pmPiecesAtHeadings(const QString &text) {
    QStringList pieces;
    if (text.size() <= kPmPieceChars)
        return {text};
    PmFence fence;
    qsizetype pieceStart = 0;
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    while (lineStart < n) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (fence.take(line) || fence.inside()) {
            // code: no cut
        } else if (line.startsWith(QLatin1Char('#')) && lineStart - pieceStart >= kPmPieceChars) {
            qsizetype hashes = 0;
            while (hashes < line.size() && line.at(hashes) == QLatin1Char('#'))
                ++hashes;
            if (hashes <= 6 && (hashes == line.size() || line.at(hashes) == QLatin1Char(' '))) {
                pieces << text.mid(pieceStart, lineStart - pieceStart);
                pieceStart = lineStart;
            }
        }
        lineStart = lineEnd + 1;
    }
    pieces << text.mid(pieceStart);
    return pieces;
}

} // namespace

QString wrapMarkOutsideCode(const QString &source, const QString &findText) {
    const QString find = findText.trimmed();
    if (find.isEmpty())
        return source;
    const QRegularExpression pattern(QLatin1Char('(') + QRegularExpression::escape(find) + QLatin1Char(')'),
                                     QRegularExpression::CaseInsensitiveOption);
    QStringList lines = source.split(QLatin1Char('\n'));
    PmFence fence;
    for (QString &line : lines) {
        if (fence.take(line) || fence.inside())
            continue;
        QStringList pieces = line.split(QLatin1Char('`'));
        for (qsizetype i = 0; i < pieces.size(); i += 2)
            pieces[i].replace(pattern, QStringLiteral("==\\1=="));
        line = pieces.join(QLatin1Char('`'));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> wikiTargetOfPreviewHref(const QString &href) {
    const QString prefix = QLatin1String(kPreviewWikiScheme) + QLatin1Char(':');
    if (!href.startsWith(prefix))
        return std::nullopt;
    return QUrl::fromPercentEncoding(href.mid(prefix.size()).toLatin1());
}

std::optional<QString> plainCmarkHtml(const QString &markdown) {
    return pmRender(markdown.toUtf8(), CMARK_OPT_DEFAULT, {});
}

PreviewDetailsParts splitPreviewDetails(const QString &content) {
    static const QRegularExpression summary(QStringLiteral("<summary>(.*?)</summary>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = summary.match(content);
    if (!m.hasMatch())
        return {QString(), content.trimmed()};
    QString body = content;
    body.remove(m.capturedStart(0), m.capturedLength(0));
    return {m.captured(1).trimmed(), body.trimmed()};
}

std::optional<PreviewRendering> renderPreviewMarkdown(const QString &markdown, const PreviewMarkdownOptions &options) {
    QString source = markdown;
    // The carrier characters of the extra syntax never come from the note.
    source.removeIf(pmIsCarrier);
    if (!options.findText.trimmed().isEmpty())
        source = wrapMarkOutsideCode(source, options.findText);
    PreviewRendering rendering;
    std::vector<PreviewSlot> &slotList = rendering.slotList;
    if (options.extraSyntax)
        source = pmRewriteSource(source, slotList);
    // Raw HTML nodes are removed before rendering, so the only HTML the renderer passes on is
    // what is built here; code blocks and the images the converter itself finds (reference
    // images, and all images without the extra syntax) become slotList.
    auto rewrite = [&slotList](cmark_node *doc) {
        std::vector<cmark_node *> html;
        std::vector<cmark_node *> images;
        std::vector<cmark_node *> links;
        std::vector<cmark_node *> code;
        cmark_iter *iter = cmark_iter_new(doc);
        cmark_event_type ev;
        while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
            if (ev != CMARK_EVENT_ENTER)
                continue;
            cmark_node *cur = cmark_iter_get_node(iter);
            const cmark_node_type type = cmark_node_get_type(cur);
            if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE)
                html.push_back(cur);
            else if (type == CMARK_NODE_IMAGE && !pmInsideImage(cur))
                images.push_back(cur); // an inner image is part of the outer one's text
            else if (type == CMARK_NODE_LINK)
                links.push_back(cur);
            else if (type == CMARK_NODE_CODE_BLOCK)
                code.push_back(cur);
        }
        cmark_iter_free(iter);
        for (cmark_node *node : html) {
            cmark_node_unlink(node);
            cmark_node_free(node);
        }
        for (cmark_node *node : links) {
            const char *url = cmark_node_get_url(node);
            if (!url || !pmSafeLinkUrl(QString::fromUtf8(url)))
                cmark_node_set_url(node, "");
        }
        auto replaceBy = [&slotList](cmark_node *node, cmark_node_type type, PreviewSlot slot) {
            cmark_node *html = cmark_node_new(type);
            cmark_node_set_literal(html, pmSlot(slotList, std::move(slot)).toUtf8().constData());
            cmark_node_replace(node, html);
            cmark_node_free(node);
        };
        for (cmark_node *block : code) {
            PreviewSlot slot;
            slot.kind = PreviewSlot::Kind::codeBlock;
            slot.text = QString::fromUtf8(cmark_node_get_literal(block) ? cmark_node_get_literal(block) : "");
            if (slot.text.endsWith(QLatin1Char('\n')))
                slot.text.chop(1);
            replaceBy(block, CMARK_NODE_HTML_BLOCK, std::move(slot));
        }
        for (cmark_node *image : images) {
            const QString url = QString::fromUtf8(cmark_node_get_url(image) ? cmark_node_get_url(image) : "").trimmed();
            PreviewSlot slot;
            slot.kind = PreviewSlot::Kind::referenceImage;
            slot.text = pmTextOf(image);
            slot.text.removeIf(pmIsCarrier);
            if (slot.text.trimmed().isEmpty())
                slot.text = url;
            slot.body = url;
            replaceBy(image, CMARK_NODE_HTML_INLINE, std::move(slot));
        }
    };
    // A long note is converted in pieces that begin at a heading outside code: a heading ends
    // every block before it, so the pieces render as the whole would, and the converter's
    // cost stays proportional to the length.
    for (const QString &piece : pmPiecesAtHeadings(source)) {
        const auto part = pmRender(piece.toUtf8(), CMARK_OPT_UNSAFE | CMARK_OPT_HARDBREAKS, rewrite);
        if (!part)
            return std::nullopt;
        rendering.html += pmTaskBoxesAsSlots(*part, slotList);
    }
    rendering.html = pmReplaceMarks(rendering.html);
    // Each kind's slots are made in document order (the source's in one pass, the
    // converter's piece by piece), so counting them in list order numbers them as they stand.
    std::map<PreviewSlot::Kind, int> counts;
    for (PreviewSlot &slot : slotList)
        slot.ordinal = counts[slot.kind]++;
    return rendering;
}

QString fillPreviewSlots(const PreviewRendering &rendering, const std::function<QString(const PreviewSlot &)> &fill) {
    const QString &html = rendering.html;
    QString out;
    out.reserve(html.size() + html.size() / 4);
    qsizetype copied = 0;
    for (;;) {
        const qsizetype open = html.indexOf(kPmSlotOpen, copied);
        if (open < 0)
            break;
        const qsizetype close = html.indexOf(kPmSlotClose, open + 1);
        if (close < 0)
            break;
        bool ok = false;
        const qsizetype index = QStringView(html).mid(open + 1, close - open - 1).toLongLong(&ok);
        if (!ok || index < 0 || index >= qsizetype(rendering.slotList.size())) {
            out += QStringView(html).mid(copied, close + 1 - copied);
            copied = close + 1;
            continue;
        }
        const PreviewSlot &slot = rendering.slotList[size_t(index)];
        qsizetype from = open;
        qsizetype to = close + 1;
        // A block alone in its paragraph takes the paragraph's place.
        if (slot.isBlock() && QStringView(html).mid(0, open).endsWith(QLatin1String("<p>")) &&
            QStringView(html).mid(to).startsWith(QLatin1String("</p>"))) {
            from -= 3;
            to += 4;
        }
        out += QStringView(html).mid(copied, std::max<qsizetype>(0, from - copied));
        out += fill(slot);
        copied = to;
    }
    out += QStringView(html).mid(copied);
    return out;
}

std::optional<QString> previewMarkdownToHtml(const QString &markdown, const PreviewMarkdownOptions &options) {
    const auto rendering = renderPreviewMarkdown(markdown, options);
    if (!rendering)
        return std::nullopt;
    const bool placeholders = options.imagesAsPlaceholder;
    return fillPreviewSlots(*rendering, [placeholders](const PreviewSlot &slot) -> QString {
        switch (slot.kind) {
        case PreviewSlot::Kind::inlineFormula:
            return QStringLiteral("<code class=\"tex-inline\">%1</code>").arg(slot.text.toHtmlEscaped());
        case PreviewSlot::Kind::displayFormula:
            return QStringLiteral("<pre class=\"tex-block\">%1</pre>").arg(slot.text.toHtmlEscaped());
        case PreviewSlot::Kind::details:
            return QStringLiteral("<p>%1</p>").arg(slot.text.toHtmlEscaped());
        case PreviewSlot::Kind::codeBlock:
            return QStringLiteral("<pre><code>%1\n</code></pre>\n").arg(slot.text.toHtmlEscaped());
        case PreviewSlot::Kind::taskBox:
            return slot.checked ? QStringLiteral("<input type=\"checkbox\" checked=\"\" disabled=\"\" />")
                                : QStringLiteral("<input type=\"checkbox\" disabled=\"\" />");
        case PreviewSlot::Kind::attachmentImage:
        case PreviewSlot::Kind::referenceImage:
            if (placeholders)
                return QStringLiteral("<span class=\"image-placeholder\">&#xE3F4; %1</span>")
                    .arg(S::current().linkhover_image().toHtmlEscaped());
            if (slot.kind == PreviewSlot::Kind::attachmentImage &&
                (slot.body.startsWith(QLatin1String("att://"), Qt::CaseInsensitive) ||
                 slot.body.startsWith(QLatin1String("attachment://"), Qt::CaseInsensitive)))
                return QStringLiteral("<img src=\"%1\"/>").arg(slot.body.toHtmlEscaped());
            return {};
        }
        return {};
    });
}

} // namespace zd
