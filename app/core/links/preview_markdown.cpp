#include "core/links/preview_markdown.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "utils/first_call/first_call_library.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <vector>

ZD_DECLARE_FIRST_CALL_LIBRARY(cmark_gfm);
ZD_DECLARE_FIRST_CALL_LIBRARY(cmark_gfm_extensions);

namespace zd {

namespace {

// Characters of the private use area that carry the extra syntax through the converter; the
// note's own text never holds them (they are removed first).
constexpr QChar kPmMarkOpen(0xE000);
constexpr QChar kPmMarkClose(0xE001);
constexpr QChar kPmTexOpen(0xE002);
constexpr QChar kPmTexClose(0xE003);
constexpr QChar kPmTexBlockOpen(0xE004);
constexpr QChar kPmTexBlockClose(0xE005);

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

QString pmHex(const QString &text) { return QString::fromLatin1(text.toUtf8().toHex()); }
QString pmUnhex(QStringView hex) { return QString::fromUtf8(QByteArray::fromHex(hex.toLatin1())); }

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

// The inline syntax of one piece of text outside inline code.
QString pmRewriteInline(const QString &piece) {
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
    // Formulas first: their text is hidden from the other syntaxes.
    for (const QRegularExpression *re : {&dollar, &paren}) {
        if ((re == &dollar && !hasDollar) || (re == &paren && !hasParen))
            continue;
        QString next;
        qsizetype at = 0;
        auto it = re->globalMatch(out);
        while (it.hasNext()) {
            const auto m = it.next();
            next += QStringView(out).mid(at, m.capturedStart() - at);
            next += kPmTexOpen + pmHex(m.captured(1)) + kPmTexClose;
            at = m.capturedEnd();
        }
        next += QStringView(out).mid(at);
        out = next;
    }
    if (hasWiki) {
        QString next;
        qsizetype at = 0;
        auto it = wiki.globalMatch(out);
        while (it.hasNext()) {
            const auto m = it.next();
            next += QStringView(out).mid(at, m.capturedStart() - at);
            const QString inner = m.captured(1);
            const qsizetype bar = inner.indexOf(QLatin1Char('|'));
            const QString target = (bar >= 0 ? inner.left(bar) : inner).trimmed();
            const QString shown = (bar >= 0 ? inner.mid(bar + 1) : inner).trimmed();
            next += QStringLiteral("[%1](%2:%3)")
                        .arg(pmEscapeMarkdown(shown.isEmpty() ? target : shown), QLatin1String(kPreviewWikiScheme),
                             QString::fromLatin1(QUrl::toPercentEncoding(target)));
            at = m.capturedEnd();
        }
        next += QStringView(out).mid(at);
        out = next;
    }
    if (hasMark) {
        QString next;
        qsizetype at = 0;
        auto it = mark.globalMatch(out);
        while (it.hasNext()) {
            const auto m = it.next();
            next += QStringView(out).mid(at, m.capturedStart() - at);
            next += kPmMarkOpen + m.captured(1) + kPmMarkClose;
            at = m.capturedEnd();
        }
        next += QStringView(out).mid(at);
        out = next;
    }
    return out;
}

// The source with the extra syntax replaced by what the converter keeps: code fences and
// inline code stay as they are, display formulas ("$$" or "\[" lines) become one token.
QString pmRewriteSource(const QString &source) {
    const QStringList lines = source.split(QLatin1Char('\n'));
    QStringList out;
    out.reserve(lines.size());
    bool inFence = false;
    std::optional<QString> texClose;
    QStringList tex;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (texClose) {
            if (trimmed == *texClose) {
                out << QString(kPmTexBlockOpen) + pmHex(tex.join(QLatin1Char('\n'))) + kPmTexBlockClose;
                texClose.reset();
                tex.clear();
            } else {
                tex << line;
            }
            continue;
        }
        if (trimmed.startsWith(QLatin1String("```"))) {
            inFence = !inFence;
            out << line;
            continue;
        }
        if (inFence) {
            out << line;
            continue;
        }
        if (trimmed == QLatin1String("$$") || trimmed == QLatin1String("\\[")) {
            texClose = trimmed == QLatin1String("$$") ? QStringLiteral("$$") : QStringLiteral("\\]");
            continue;
        }
        QStringList pieces = line.split(QLatin1Char('`'));
        for (qsizetype i = 0; i < pieces.size(); i += 2)
            pieces[i] = pmRewriteInline(pieces[i]);
        out << pieces.join(QLatin1Char('`'));
    }
    // An unclosed display formula stays as the text it was.
    if (texClose) {
        out << (*texClose == QLatin1String("$$") ? QStringLiteral("$$") : QStringLiteral("\\["));
        for (const QString &line : tex)
            out << pmRewriteInline(line);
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

bool pmSafeLinkUrl(const QString &url) {
    const QString lower = url.trimmed().toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
           lower.startsWith(QLatin1String("mailto:")) ||
           lower.startsWith(QLatin1String(kPreviewWikiScheme) + QLatin1Char(':')) ||
           lower.startsWith(QLatin1String("att://")) || lower.startsWith(QLatin1String("attachment://"));
}

// An attachment image with the options its alt text carries (width; align=...; caption).
QString pmAttachmentImageHtml(const QString &url, const QString &alt) {
    int width = 800;
    QString align = QStringLiteral("left");
    QStringList caption;
    static const QRegularExpression separators(QStringLiteral("[;；]"));
    for (const QString &raw : alt.split(separators)) {
        const QString part = raw.trimmed();
        bool number = false;
        const int w = part.toInt(&number);
        if (number && w > 0) {
            width = w;
        } else if (part.compare(QLatin1String("align=center"), Qt::CaseInsensitive) == 0) {
            align = QStringLiteral("center");
        } else if (part.compare(QLatin1String("align=right"), Qt::CaseInsensitive) == 0) {
            align = QStringLiteral("right");
        } else if (part.compare(QLatin1String("align=left"), Qt::CaseInsensitive) == 0) {
            align = QStringLiteral("left");
        } else if (!part.isEmpty()) {
            caption << part;
        }
    }
    QString html = QStringLiteral("<div align=\"%1\"><img src=\"%2\" width=\"%3\"/>")
                       .arg(align, url.toHtmlEscaped(), QString::number(width));
    if (!caption.isEmpty())
        html += QStringLiteral("<br/><span class=\"caption\">%1</span>").arg(caption.join(QLatin1Char(';')).toHtmlEscaped());
    return html + QStringLiteral("</div>");
}

QString pmReplaceTokens(const QString &html) {
    QString out;
    out.reserve(html.size() + html.size() / 8);
    const qsizetype n = html.size();
    const QChar *data = html.constData();
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i].unicode();
        if (u < 0xE000 || u > 0xE005)
            continue;
        out += QStringView(data + copied, i - copied);
        const QChar c(u);
        if (c == kPmMarkOpen) {
            out += QLatin1String("<mark>");
        } else if (c == kPmMarkClose) {
            out += QLatin1String("</mark>");
        } else if (c == kPmTexOpen || c == kPmTexBlockOpen) {
            const QChar close = c == kPmTexOpen ? kPmTexClose : kPmTexBlockClose;
            const qsizetype end = html.indexOf(close, i + 1);
            if (end >= 0) {
                const QString latex = pmUnhex(QStringView(html).mid(i + 1, end - i - 1)).toHtmlEscaped();
                out += c == kPmTexOpen ? QStringLiteral("<code class=\"tex-inline\">%1</code>").arg(latex)
                                       : QStringLiteral("<pre class=\"tex-block\">%1</pre>").arg(latex);
                i = end;
            }
        }
        copied = i + 1;
    }
    out += QStringView(data + copied, n - copied);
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
    bool inFence = false;
    qsizetype pieceStart = 0;
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    while (lineStart < n) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (line.trimmed().startsWith(QLatin1String("```"))) {
            inFence = !inFence;
        } else if (!inFence && line.startsWith(QLatin1Char('#')) && lineStart - pieceStart >= kPmPieceChars) {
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
    bool inFence = false;
    for (QString &line : lines) {
        if (line.trimmed().startsWith(QLatin1String("```"))) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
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

std::optional<QString> previewMarkdownToHtml(const QString &markdown, const PreviewMarkdownOptions &options) {
    QString source = markdown;
    // The carrier characters of the extra syntax never come from the note.
    source.removeIf([](QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xE005; });
    if (!options.findText.trimmed().isEmpty())
        source = wrapMarkOutsideCode(source, options.findText);
    if (options.extraSyntax)
        source = pmRewriteSource(source);
    const bool placeholders = options.imagesAsPlaceholder;
    // Raw HTML nodes are removed before rendering, so the only HTML the renderer passes on is
    // what is built here.
    auto rewrite = [placeholders](cmark_node *doc) {
        std::vector<cmark_node *> html;
        std::vector<cmark_node *> images;
        std::vector<cmark_node *> links;
        cmark_iter *iter = cmark_iter_new(doc);
        cmark_event_type ev;
        while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
            if (ev != CMARK_EVENT_ENTER)
                continue;
            cmark_node *cur = cmark_iter_get_node(iter);
            const cmark_node_type type = cmark_node_get_type(cur);
            if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE)
                html.push_back(cur);
            else if (type == CMARK_NODE_IMAGE)
                images.push_back(cur);
            else if (type == CMARK_NODE_LINK)
                links.push_back(cur);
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
        for (cmark_node *image : images) {
            const QString url = QString::fromUtf8(cmark_node_get_url(image) ? cmark_node_get_url(image) : "").trimmed();
            QString replacement;
            if (placeholders) {
                replacement = QStringLiteral("<span class=\"image-placeholder\">&#xE3F4; %1</span>")
                                  .arg(S::current().linkhover_image().toHtmlEscaped());
            } else if (url.startsWith(QLatin1String("att://"), Qt::CaseInsensitive) ||
                       url.startsWith(QLatin1String("attachment://"), Qt::CaseInsensitive)) {
                replacement = pmAttachmentImageHtml(url, pmTextOf(image));
            }
            cmark_node *html = cmark_node_new(CMARK_NODE_HTML_INLINE);
            cmark_node_set_literal(html, replacement.toUtf8().constData());
            cmark_node_replace(image, html);
            cmark_node_free(image);
        }
    };
    // A long note is converted in pieces that begin at a heading outside code: a heading ends
    // every block before it, so the pieces render as the whole would, and the converter's
    // cost stays proportional to the length.
    QString html;
    for (const QString &piece : pmPiecesAtHeadings(source)) {
        const auto part = pmRender(piece.toUtf8(), CMARK_OPT_UNSAFE | CMARK_OPT_HARDBREAKS, rewrite);
        if (!part)
            return std::nullopt;
        html += *part;
    }
    return options.extraSyntax || !options.findText.isEmpty() ? pmReplaceTokens(html) : html;
}

} // namespace zd
