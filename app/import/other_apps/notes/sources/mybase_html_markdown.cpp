/*
 * Turns parsed myBase HTML into Markdown for three readers: folder-export notes, pages of an HTML
 * tree, and sections of a single page. A reader parses its HTML and fills a MybasePageRules with
 * its image and link handlers, then hands over to mybasePageToMarkdown. The handlers edit the DOM
 * before the conversion, and links to other notes go in as tokens that ResolvedWikiLinks turns
 * back at the end. Warnings, attachments and image widths gather in the MarkdownRewriteContext, so
 * a caller reads them after the conversion.
 */
#include "import/other_apps/notes/sources/mybase_html_markdown.h"

#include "import/other_apps/notes/imported_note.h"
#include "import/other_apps/notes/sources/html_dom.h"
#include "import/import_text.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"

#include <QMap>
#include <QRegularExpression>

#include <cmath>

namespace zd {
namespace {

// Pixels per unit of an image width.
std::optional<double> unitFactor(const QString &unit) {
    if (unit.isEmpty() || unit == u"px")
        return 1.0;
    // CSS counts 96 pixels and 72 points to the inch, so 12pt becomes 12 * 4/3 = 16 pixels.
    if (unit == u"pt")
        return 4.0 / 3.0;
    if (unit == u"pc")
        return 16.0;
    if (unit == u"in")
        return 96.0;
    if (unit == u"cm")
        return 96.0 / 2.54;
    if (unit == u"mm")
        return 96.0 / 25.4;
    // Units such as em or vw depend on the font or the window and have no fixed pixel size;
    // mybaseImageSize then reports the size as dropped.
    return std::nullopt;
}

// Names and values are lower-cased, and a later declaration replaces an earlier one of the same
// name: "width:10px; WIDTH:20px" leaves width = 20px.
QMap<QString, QString> styleDeclarations(const QString &style) {
    QMap<QString, QString> out;
    for (const QString &part : style.split(QLatin1Char(';'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        // Skips pieces without a colon (-1), such as the empty one after a trailing semicolon, and
        // pieces with nothing before the colon (0).
        if (colon < 1)
            continue;
        out.insert(importTrim(part.left(colon)).toLower(), importTrim(part.mid(colon + 1)).toLower());
    }
    return out;
}

// A present size: not null, not blank and not "auto".
std::optional<QString> present(const QString &v) {
    if (v.isNull())
        return std::nullopt;
    const QString t = importTrim(v);
    if (t.isEmpty() || t.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return t;
}

} // namespace

void stripMybasePageChrome(HtmlDocument &document) {
    HtmlNode *root = document.documentNode();
    for (HtmlNode *e : root->descendants({u"script", u"style", u"link", u"footer"}))
        e->remove();
    for (HtmlNode *a : root->descendants({u"a"})) {
        // The anchors were collected before the loop, so removing the div around one icon may
        // already have detached a later anchor.
        if (!a->isConnected() || !a->attribute(u"style").toLower().contains(QLatin1String("icon_attachment")))
            continue;
        if (a->parent() && a->parent()->is(u"div"))
            a->parent()->remove();
        else
            a->remove();
    }
    // Captures the part after the prefix: "lang-c++" gives "c++". The pattern covers a whole class
    // name, so "my-lang-c" does not match.
    static const QRegularExpression langClass(QStringLiteral("^(?:language|lang)-([\\w+#.-]+)$"));
    const auto languageOf = [](const HtmlNode *e) -> QString {
        static const QRegularExpression spaces(QString::fromLatin1(kImportSpaceClass) + QLatin1Char('+'));
        for (const QString &cls : e->attribute(u"class").split(spaces, Qt::SkipEmptyParts))
            if (const auto m = langClass.match(cls); m.hasMatch())
                return m.captured(1);
        return {};
    };
    for (HtmlNode *pre : root->descendants({u"pre"})) {
        QString lang = languageOf(pre);
        // The pre's own class wins; otherwise the first code descendant that names a language
        // decides.
        if (lang.isEmpty())
            for (const HtmlNode *code : pre->descendants({u"code"}))
                if (lang = languageOf(code); !lang.isEmpty())
                    break;
        // The text has to be read before the children go. Taking it as one string also flattens
        // highlighting spans inside the block.
        const QString text = pre->textContent();
        pre->removeAllChildren();
        HtmlNode *code = document.createElement(QStringLiteral("code"));
        code->appendChild(document.createText(text));
        if (!lang.isEmpty())
            code->setAttribute(QStringLiteral("class"), QStringLiteral("language-") + lang);
        pre->appendChild(code);
        pre->removeAttribute(u"class");
    }
}

// A width or height in the style hides the attribute of that name, even when its value is "auto":
// style="width:auto" with width="300" counts as no width. A height without a width gives Dropped,
// since a width is the one size that can be kept.
MybaseImageSize mybaseImageSize(const HtmlNode *img) {
    const QMap<QString, QString> decls = styleDeclarations(img->attribute(u"style"));
    const auto width = present(decls.contains(QStringLiteral("width")) ? decls.value(QStringLiteral("width"))
                                                                       : img->attribute(u"width"));
    const auto height = present(decls.contains(QStringLiteral("height")) ? decls.value(QStringLiteral("height"))
                                                                         : img->attribute(u"height"));
    if (!width && !height)
        return {};
    if (width) {
        // Accepts "120", "7.5pt" or ".5in". A percentage or a trailing "!important" fails the
        // match and ends as Dropped.
        static const QRegularExpression re(withImportSpaces("^(\\d+(?:\\.\\d+)?|\\.\\d+)\\s*([a-z]*)$"));
        if (const auto m = re.match(width->toLower()); m.hasMatch()) {
            bool ok = false;
            const double n = m.captured(1).toDouble(&ok);
            const auto factor = unitFactor(m.captured(2));
            // The product is tested before rounding, so a recorded width is at least 1: 0.6px is
            // dropped although it would round up to 1.
            if (ok && factor && n * *factor >= 1)
                return {MybaseImageSize::Kind::Width, int(std::round(n * *factor))};
        }
    }
    return {MybaseImageSize::Kind::Dropped, 0};
}

void recordMybaseImageSize(const HtmlNode *img, const QString &src, MarkdownRewriteContext &ctx) {
    if (!src.startsWith(QLatin1String("att://")))
        return;
    const MybaseImageSize size = mybaseImageSize(img);
    const QString id = src.mid(6);
    if (size.kind == MybaseImageSize::Kind::Width) {
        if (!ctx.imageWidths().contains(id))
            ctx.setImageWidth(id, size.width);
    } else if (size.kind == MybaseImageSize::Kind::Dropped) {
        if (ctx.warnings().value(QString(ImportWarning::imageSizesDropped)) == 0)
            ctx.warn(QString(ImportWarning::imageSizesDropped));
    }
}

} // namespace zd

// ---- the page pipeline and its three readers ----

#include "core/clipboard/html_to_markdown.h"
#include "import/other_apps/notes/sources/markdown_folder_source.h"
#include "import/other_apps/notes/sources/markdown_text_rules.h"
#include "import/other_apps/notes/sources/mybase_html_source.h"
#include "import/other_apps/notes/sources/mybase_inline_styles.h"

namespace zd {
namespace {

// The colon must come before any slash, because a slash is outside the character class: "mailto:x"
// has a scheme, "img/a:b.png" has none.
bool hasUrlScheme(const QString &s) {
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*:"));
    return re.match(s).hasMatch();
}

QString baseNameOfSource(QString src) {
    src.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = src.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? src.mid(slash + 1) : src;
}

} // namespace

// The order matters: icon links go before the link rule could treat them as real links, both rules
// finish before the document is serialised, and tokens are restored after the body rewrite, which
// therefore sees tokens and not finished wiki links.
QString mybasePageToMarkdown(HtmlDocument &document, MarkdownRewriteContext &ctx, const QString &title,
                             const MybasePageRules &rules, ResolvedWikiLinks &links) {
    stripMybasePageChrome(document);
    for (HtmlNode *img : document.documentNode()->descendants({u"img"})) {
        const QString src = img->attribute(u"src");
        if (src.isEmpty())
            continue;
        if (src.startsWith(QLatin1String("data:"))) {
            // Embedded images are handled here for all readers. Without a URL from the context the
            // image keeps its data URI.
            if (const auto url = ctx.attachmentUrlForDataUri(src)) {
                img->setAttribute(QStringLiteral("src"), *url);
                recordMybaseImageSize(img, *url, ctx);
            }
            continue;
        }
        if (rules.image)
            rules.image(document, img, src);
    }
    if (rules.link)
        for (HtmlNode *a : document.documentNode()->descendants({u"a"}))
            if (a->isConnected())
                rules.link(document, a);
    // apply works on the DOM and returns what restore needs for the Markdown text, so the two
    // calls must enclose the conversion.
    const MybaseInlineStyles styles = MybaseInlineStyles::apply(document);
    if (styles.fontsDropped > 0)
        ctx.warn(QString(ImportWarning::fontsDropped));
    QString md = MybaseInlineStyles::restore(styles, convertHtmlToMarkdownForPaste(document.outerHtml()));
    md = stripLeadingTitleHeading(md, title);
    md = rewriteMarkdownBody(md, ctx);
    if (rules.restorePlaceholders)
        md = links.restore(md);
    return md;
}

QCoro::Task<QString> mybaseHtmlToMarkdown(ExportTreePtr tree, ExportEntryPtr noteFile, MarkdownRewriteContext &ctx,
                                          QString title, MybaseTitleIndex titleIndex) {
    const EntryText read = co_await noteFile->readTextPrefix(kMaxImportTextBytes);
    if (read.truncated)
        ctx.warn(QString(ImportWarning::truncated));
    HtmlDocument document(read.text);
    ResolvedWikiLinks links;
    const QString notePath = noteFile->relPath();
    // An image that cannot be found becomes a span with its alt text. The file name stands in when
    // there is no alt attribute; an empty alt="" leaves an empty span.
    const auto missing = [&ctx](HtmlDocument &doc, HtmlNode *img, const QString &src) {
        ctx.warn(QString(ImportWarning::attachmentsMissing));
        HtmlNode *span = doc.createElement(QStringLiteral("span"));
        span->appendChild(doc.createText(img->hasAttribute(u"alt") ? img->attribute(u"alt") : baseNameOfSource(src)));
        img->replaceWith(span);
    };
    MybasePageRules rules;
    rules.image = [&](HtmlDocument &doc, HtmlNode *img, const QString &src) {
        // A file: source names a place on a local disk and not in the export, so it counts as
        // missing without a lookup.
        if (src.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            missing(doc, img, src);
            return;
        }
        if (hasUrlScheme(src))
            return;
        if (const ExportEntryPtr entry = tree->resolve(notePath, src)) {
            const QString url = ctx.attachmentUrlFor(entry);
            img->setAttribute(QStringLiteral("src"), url);
            recordMybaseImageSize(img, url, ctx);
        } else {
            missing(doc, img, src);
        }
    };
    // A nyf: link ends in one of three ways: unresolved, it shrinks to its text with a warning;
    // with a title, it becomes a wiki-link token; otherwise its target is an entry that is
    // attached. Relative links go through the tree instead.
    rules.link = [&](HtmlDocument &doc, HtmlNode *a) {
        const QString href = a->attribute(u"href");
        if (href.startsWith(QLatin1String("nyf:"), Qt::CaseInsensitive)) {
            const QString text = a->textContent();
            const auto target = resolveNyfLink(*tree, href, text, titleIndex);
            if (!target) {
                ctx.warn(QString(ImportWarning::linksUnresolved));
                a->replaceWith(doc.createText(text));
            } else if (target->title) {
                a->replaceWith(doc.createText(links.token(*target->title)));
            } else {
                a->setAttribute(QStringLiteral("href"), ctx.attachmentUrlFor(target->entry));
            }
            return;
        }
        if (href.isEmpty() || href.startsWith(QLatin1Char('#')) || hasUrlScheme(href))
            return;
        const ExportEntryPtr entry = tree->resolve(notePath, href);
        // A relative link without a target stays as it is and, unlike a missing image, adds no
        // warning.
        if (!entry)
            return;
        // The item is named after the folder that holds the linked note file, not after the file.
        if (MarkdownFolderSource::isMybaseNote(entry->name()))
            a->replaceWith(doc.createText(links.token(mybaseItemName(*tree, entry->dir()))));
        else
            a->setAttribute(QStringLiteral("href"), ctx.attachmentUrlFor(entry));
    };
    co_return mybasePageToMarkdown(document, ctx, title, rules, links);
}

// Files are attached through the callback and not through ctx directly, so that readItem can put
// an original file name in place of the exported one.
QCoro::Task<QString> MybaseHtmlSource::pageToMarkdown(ExportTreePtr tree, ExportEntryPtr page, MarkdownRewriteContext &ctx,
                                                      QString itemTitle, TitleMap titleMap, AttachmentFn attachment) {
    const EntryText read = co_await page->readTextPrefix(kMaxImportTextBytes);
    if (read.truncated)
        ctx.warn(QString(ImportWarning::truncated));
    HtmlDocument document(read.text);
    ResolvedWikiLinks links;
    const QString pagePath = page->relPath();
    const auto missing = [&ctx](HtmlDocument &doc, HtmlNode *img) {
        ctx.warn(QString(ImportWarning::attachmentsMissing));
        img->replaceWith(doc.createText(img->attribute(u"alt")));
    };
    MybasePageRules rules;
    rules.image = [&](HtmlDocument &doc, HtmlNode *img, const QString &src) {
        if (src.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            missing(doc, img);
            return;
        }
        if (hasUrlScheme(src))
            return;
        if (const ExportEntryPtr entry = tree->resolve(pagePath, src)) {
            const QString url = attachment(entry);
            img->setAttribute(QStringLiteral("src"), url);
            recordMybaseImageSize(img, url, ctx);
        } else {
            missing(doc, img);
        }
    };
    rules.link = [&](HtmlDocument &doc, HtmlNode *a) {
        const QString href = a->attribute(u"href");
        if (href.isEmpty() || href.startsWith(QLatin1Char('#')) || hasUrlScheme(href))
            return;
        const ExportEntryPtr entry = tree->resolve(pagePath, href);
        if (!entry)
            return;
        const QString name = entry->name().toLower();
        const auto title = titleMap.constFind(entry->relPath().toLower());
        // Map keys are lower-case paths. An HTML file that the navigation does not list has no
        // title to link to, so it is attached like other files.
        if (title != titleMap.constEnd() && (name.endsWith(QLatin1String(".html")) || name.endsWith(QLatin1String(".htm"))))
            a->replaceWith(doc.createText(links.token(*title)));
        else
            a->setAttribute(QStringLiteral("href"), attachment(entry));
    };
    co_return mybasePageToMarkdown(document, ctx, itemTitle, rules, links);
}

// No image or link rule is set, so relative sources and links reach the Markdown step unchanged,
// while data URIs still become attachments. A std::exception ends in a warning and an empty body,
// which lets the stream go on with the next section.
QString MybaseHtmlSource::sectionToMarkdown(const QString &sectionHtml, const QString &sectionTitle,
                                            MarkdownRewriteContext &ctx) {
    try {
        HtmlDocument document(QStringLiteral("<body>") + sectionHtml + QStringLiteral("</body>"));
        ResolvedWikiLinks links;
        MybasePageRules rules;
        rules.restorePlaceholders = false;
        return mybasePageToMarkdown(document, ctx, sectionTitle, rules, links);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] a myBase section could not be converted:" << e.what();
        ctx.warn(QString(ImportWarning::unreadable));
        return {};
    }
}

} // namespace zd
