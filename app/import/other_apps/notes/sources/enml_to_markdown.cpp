// Evernote note bodies (ENML) to Markdown: checkboxes, attachments, code blocks, checklists,
// tasks, encrypted passages and note links are prepared in the HTML tree, the general
// HTML-to-Markdown step converts it, and the marker tokens are put back afterwards.
#include "import/other_apps/notes/sources/enex_source.h"
#include "l10n/app_localizations.h"

#include "core/clipboard/html_to_markdown.h"
#include "import/other_apps/notes/sources/html_dom.h"
#include "import/import_text.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"
#include "import/other_apps/notes/sources/markdown_text_rules.h"
#include "import/other_apps/notes/sources/mybase_html_markdown.h"
#include "import/other_apps/notes/sources/mybase_inline_styles.h"
#include "utils/date_display.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <map>

namespace zd {
namespace {

const QString kTodoX = QStringLiteral("daveruznotesTODOx");
const QString kTodoO = QStringLiteral("daveruznotesTODOo");

// Compiles a case-insensitive pattern after withImportSpaces has processed it. Callers keep the
// result in a function-local static, so a pattern is compiled once.
QRegularExpression ci(const char *ecma) {
    return QRegularExpression(withImportSpaces(ecma), QRegularExpression::CaseInsensitiveOption);
}

// The property must open the style or follow a semicolon, with one or two leading dashes:
// "color:red; --en-codeblock:true" matches, "x--en-codeblock:true" does not.
const QRegularExpression &codeBlockStyle() {
    static const QRegularExpression re = ci("(?:^|;)\\s*-?-en-codeblock\\s*:\\s*true");
    return re;
}
// Captures the value up to the next semicolon, spaces included; convertCodeBlocks trims and
// normalises it.
const QRegularExpression &codeLangStyle() {
    static const QRegularExpression re = ci("--en-(?:codeblockLanguage|syntaxLanguage)\\s*:\\s*([^;]+)");
    return re;
}
const QRegularExpression &todoListStyle() {
    static const QRegularExpression re = ci("--en-todo\\s*:\\s*true");
    return re;
}
const QRegularExpression &checkedStyle() {
    static const QRegularExpression re = ci("--en-checked\\s*:\\s*true");
    return re;
}
const QRegularExpression &taskGroupStyle() {
    static const QRegularExpression re = ci("--en-task-group\\s*:\\s*true");
    return re;
}
// The id ends at a semicolon or white space, so "--en-id:abc; top:0" gives "abc". insertTasks
// compares it with the group ids of the tasks.
const QRegularExpression &enIdStyle() {
    static const QRegularExpression re = ci("--en-id\\s*:\\s*([^;\\s]+)");
    return re;
}

// The translations of the application's language (German or Chinese; English for any other).
std::unique_ptr<AppLocalizations> enmlTexts() {
    const QLocale::Language language = QLocale().language();
    return lookupAppLocalizations(language == QLocale::German || language == QLocale::Chinese ? QLocale()
                                                                                              : QLocale(QLocale::English));
}

// Takes out XML declarations and document type tags wherever they stand, so that the HTML parser
// does not meet them.
QString removeXmlPreamble(const QString &text) {
    static const QRegularExpression decl(QStringLiteral("<\\?xml[^>]*\\?>"));
    static const QRegularExpression doctype(QStringLiteral("<!DOCTYPE[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    QString t = text;
    t.remove(decl);
    t.remove(doctype);
    return t;
}

// Replaces checkboxes and attachment elements by tokens and images before parsing: both are
// self-closing in ENML, which an HTML parser would read as open elements.
QString replaceTodoAndMedia(const QString &enml, const QHash<QString, QString> &md5ToId, const EnexSource::WarnFn &warn) {
    // The lazy attribute group leaves the closing slash outside the capture, and the optional
    // second group swallows a separate end tag, so both the self-closing and the paired form give
    // exactly one token.
    static const QRegularExpression todo = ci("<en-todo\\b([^>]*?)/?>(\\s*</en-todo>)?");
    // Quotes around the value are optional. A missing attribute or another value such as "false"
    // leaves the box open.
    static const QRegularExpression checked = ci("checked\\s*=\\s*[\"']?true");
    QString t = replaceEachMatch(enml, todo, [](const QRegularExpressionMatch &m) {
        return (checked.match(m.captured(1)).hasMatch() ? kTodoX : kTodoO) + QLatin1Char(' ');
    });
    static const QRegularExpression media = ci("<en-media\\b([^>]*?)/?>(\\s*</en-media>)?");
    static const QRegularExpression hash(withImportSpaces("hash\\s*=\\s*[\"']([0-9a-fA-F]+)[\"']"));
    return replaceEachMatch(t, media, [&](const QRegularExpressionMatch &m) -> QString {
        const QString attrs = m.captured(1);
        const auto h = hash.match(attrs);
        // The hash is lowercased before the lookup, so the keys of md5ToId have to be lower-case
        // hex. A missing hash and an unknown one both end in an empty id, which warns and drops
        // the element.
        const QString id = h.hasMatch() ? md5ToId.value(h.captured(1).toLower()) : QString();
        if (id.isEmpty()) {
            warn(ImportWarning::attachmentsMissing);
            return {};
        }
        // The attributes of the media element are carried over behind src, so that a width given
        // there is still on the image when enmlToMarkdown asks for its size.
        return QStringLiteral("<img src=\"att://") + htmlEscapeAttribute(id) + QLatin1Char('"') + attrs + QLatin1Char('>');
    });
}

// True for an empty string as well, so convertChecklists skips empty text nodes too.
bool isOnlySpace(const QString &s) {
    for (QChar c : s)
        if (!isImportSpace(c))
            return false;
    return true;
}

// The text of a code-block div: lines from br, div and p, no-break spaces as spaces.
QString codeBlockText(const HtmlNode *div) {
    // Walks the tree with its own stack instead of recursion, so deep nesting cannot exhaust the
    // call stack. A block element is visited twice: on entering, to start a new line, and on
    // leaving, to end it.
    QString out;
    struct Step {
        const HtmlNode *node;
        bool leaving;
        qsizetype startLength;
    };
    std::vector<Step> stack;
    const auto pushChildren = [&stack](const HtmlNode *n) {
        const auto kids = n->children();
        // Pushed last to first, because the stack hands back the latest entry first and the text
        // has to come out in document order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back({*it, false, 0});
    };
    pushChildren(div);
    while (!stack.empty()) {
        Step s = stack.back();
        stack.pop_back();
        const HtmlNode *n = s.node;
        if (s.leaving) {
            // A block that added nothing still counts as a blank line. Three divs holding "a",
            // nothing and "b" build "a\n", "a\n\n" and "a\n\nb\n"; the final trim leaves "a\n\nb".
            // A div holding just a line break already grew the text by one newline, so it gives
            // one blank line and not two.
            if (out.size() == s.startLength)
                out += QLatin1Char('\n');
            if (!out.endsWith(QLatin1Char('\n')))
                out += QLatin1Char('\n');
            continue;
        }
        if (n->isText()) {
            QString t = n->text();
            t.replace(QChar(0x00A0), QLatin1Char(' '));
            out += t;
        } else if (n->is(u"br")) {
            out += QLatin1Char('\n');
        } else if (n->is(u"div") || n->is(u"p")) {
            // Text directly in front of a block must not run into it: "x" followed by a div with
            // "y" becomes "x\ny".
            if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
                out += QLatin1Char('\n');
            // The leaving step goes below the children on the stack, so it comes up once they are
            // done. It remembers the length of the text at entry to detect an empty block.
            stack.push_back({n, true, out.size()});
            pushChildren(n);
        } else if (n->isElement()) {
            pushChildren(n);
        }
    }
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

HtmlNode *textNode(HtmlDocument &doc, const QString &text) { return doc.createText(text); }

// None when the time is missing or cannot be parsed; otherwise the instant in UTC, which
// formatTaskTime relies on for its day arithmetic.
std::optional<QDateTime> enexInstant(const std::optional<QString> &text) {
    const auto ms = EnexSource::parseEnexTime(text);
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}

// A strict percent-decoding of a URI payload; none on a malformed escape or bytes that are
// not UTF-8.
std::optional<QByteArray> percentDecodeUtf8(const QString &payload) {
    // Works on UTF-8 bytes, so unescaped characters outside ASCII pass through as their bytes.
    const QByteArray in = payload.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Two more bytes must follow the percent sign: "%41" passes and gives 4 * 16 + 1 = 65, the
        // letter A, while "%4" at the end is refused.
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding serves as a check here; the caller gets the bytes themselves, which it encodes as
    // Base64.
    const QString check = decoder.decode(out);
    if (decoder.hasError() || check.isNull())
        return std::nullopt;
    return out;
}

} // namespace

// Replaces an inline formatting element whose whole trimmed text is one checkbox token by the bare
// token and a space. Otherwise the converter could wrap the token in emphasis marks of its own. It
// needs the tokens from replaceTodoAndMedia, so it runs after parsing and before the conversion.
void EnexSource::hoistTodoTokens(HtmlDocument &doc) {
    // Each element's text is worked out once, from its children up (only short texts are
    // kept: a checkbox token is short), so deep nesting costs linear time.
    constexpr qsizetype kKeep = 64;
    const std::vector<HtmlNode *> elements = doc.documentNode()->descendants();
    QHash<const HtmlNode *, QString> shortText; // absent: longer than kKeep
    QSet<const HtmlNode *> withImage;
    // Going backwards meets children before their parents, so the entries a parent needs from its
    // children are already there.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        const HtmlNode *e = *it;
        QString text;
        bool tooLong = false;
        bool image = e->is(u"img");
        for (const HtmlNode *c = e->firstChild(); c; c = c->nextSibling()) {
            if (c->isText()) {
                text += c->text();
            } else if (c->isElement()) {
                image = image || withImage.contains(c);
                // A child without an entry was too long, which makes its parent too long as well.
                const auto found = shortText.constFind(c);
                if (found == shortText.constEnd())
                    tooLong = true;
                else
                    text += *found;
            }
            if (text.size() > kKeep)
                tooLong = true;
            // Long text alone does not end the loop, because a later child may still hold an
            // image, and ancestors need that answer too.
            if (tooLong && image)
                break;
        }
        if (!tooLong)
            shortText.insert(e, text);
        if (image)
            withImage.insert(e);
    }
    for (HtmlNode *e : elements) {
        if (!e->isAnyOf({u"b", u"strong", u"i", u"em", u"u", u"s", u"strike", u"del", u"span", u"font"}))
            continue;
        const auto found = shortText.constFind(e);
        if (found == shortText.constEnd() || withImage.contains(e))
            continue;
        const QString text = importTrim(*found);
        // With nested formatting such as bold around italic, the outer element comes first and is
        // replaced. The inner one is then detached from the document and must be skipped.
        if ((text != kTodoX && text != kTodoO) || !e->isConnected())
            continue;
        e->replaceWith(doc.createText(text + QLatin1Char(' ')));
    }
}

// Turns code-block divs into pre and code elements, so that the converter sees ordinary
// preformatted text. Images cannot live in the code text and are moved behind the block.
void EnexSource::convertCodeBlocks(HtmlDocument &doc) {
    for (HtmlNode *div : doc.documentNode()->descendants({u"div"})) {
        // The new nodes are inserted through the parent, so a div without a parent element is left
        // alone.
        if (!div->parent() || !div->parent()->isElement())
            continue;
        const QString style = div->attribute(u"style");
        if (!codeBlockStyle().match(style).hasMatch())
            continue;
        QString lang;
        if (const auto m = codeLangStyle().match(style); m.hasMatch()) {
            lang = importTrim(m.captured(1)).toLower();
            // Inner spaces go as well, so "Plain Text" becomes "plaintext" and is then cleared:
            // such a block gets no language class.
            lang.removeIf([](QChar c) { return isImportSpace(c); });
            if (lang == u"plaintext" || lang == u"plain" || lang == u"text")
                lang.clear();
        }
        // Text and images are collected while the div still stands in the tree; it is removed
        // further down.
        const QString text = codeBlockText(div);
        const std::vector<HtmlNode *> images = div->descendants({u"img"});
        HtmlNode *pre = doc.createElement(QStringLiteral("pre"));
        HtmlNode *code = doc.createElement(QStringLiteral("code"));
        code->appendChild(doc.createText(text));
        if (!lang.isEmpty())
            code->setAttribute(QStringLiteral("class"), QStringLiteral("language-") + lang);
        pre->appendChild(code);
        HtmlNode *parent = div->parent();
        parent->insertBefore(pre, div);
        div->remove();
        // Advancing this position after an insertion keeps the images in their original order.
        // Inserting behind the pre element each time would reverse them.
        HtmlNode *after = pre;
        for (HtmlNode *img : images) {
            HtmlNode *holder = doc.createElement(QStringLiteral("div"));
            holder->appendChild(img);
            parent->insertAfter(holder, after);
            after = holder;
        }
    }
}

// Works in two passes. The first moves a list that sits directly inside another list into the item
// before it; the second puts a checkbox token at the start of the items of marked lists.
void EnexSource::convertChecklists(HtmlDocument &doc) {
    for (HtmlNode *list : doc.documentNode()->descendants({u"ul", u"ol"})) {
        HtmlNode *parent = list->parent();
        if (!parent || !parent->isAnyOf({u"ul", u"ol"}))
            continue;
        // Two nested lists in a row end up in the same item: once the first has moved, the item is
        // again the element before the second. A list with no item before it stays where it is.
        if (HtmlNode *prev = list->previousElementSibling(); prev && prev->is(u"li"))
            prev->appendChild(list);
    }
    for (HtmlNode *list : doc.documentNode()->descendants({u"ul", u"ol"})) {
        if (!todoListStyle().match(list->attribute(u"style")).hasMatch())
            continue;
        // Direct items are handled here; a nested list is found by the outer loop and needs its
        // own mark.
        for (HtmlNode *li : list->children()) {
            if (!li->is(u"li"))
                continue;
            const bool ticked = checkedStyle().match(li->attribute(u"style")).hasMatch();
            HtmlNode *target = li;
            // Descends through leading div and p elements, past blank text, so that the token
            // lands in the same block as the item's words. In front of the inner block it would
            // stand in a paragraph of its own.
            for (;;) {
                HtmlNode *first = target->firstChild();
                while (first && first->isText() && isOnlySpace(first->text()))
                    first = first->nextSibling();
                if (first && first->isAnyOf({u"div", u"p"}))
                    target = first;
                else
                    break;
            }
            target->prependChild(doc.createText((ticked ? kTodoX : kTodoO) + QLatin1Char(' ')));
        }
    }
}

// Orders the tasks by weight, groups them by group id and puts a list in place of the marker div
// with the same id. Tasks whose group has no marker go to the end of the note, so none is lost for
// want of one. The lists use the checkbox tokens, so this has to run before the Markdown
// conversion.
void EnexSource::insertTasks(HtmlDocument &doc, const std::vector<RawEnexTask> &tasks, const WarnFn &warn) {
    if (tasks.empty()) {
        // Task group markers without tasks still go.
        for (HtmlNode *div : doc.documentNode()->descendants({u"div"}))
            if (taskGroupStyle().match(div->attribute(u"style")).hasMatch())
                div->remove();
        return;
    }
    std::vector<const RawEnexTask *> sorted;
    for (const RawEnexTask &t : tasks) {
        // The sorted list and the groups point into the caller's vector, which must stay unchanged
        // until the lists are built.
        sorted.push_back(&t);
        if (t.flagged || t.repeats || t.multipleReminders)
            warn(ImportWarning::enexTaskDetailsDropped);
    }
    // Stable, so tasks of equal weight keep the order in which they were given.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RawEnexTask *a, const RawEnexTask *b) { return a->sortWeight < b->sortWeight; });
    // Groups in the order of their first task, found by id (null is a group too) in constant
    // time, so many groups cost linear time; a group placed in the body is emptied and marked.
    struct Group {
        std::vector<const RawEnexTask *> tasks;
        bool taken = false;
    };
    std::vector<Group> groups;
    QHash<QString, size_t> groupIndex;
    // The equals sign keeps a present but empty id apart from a missing one: the first gives "=",
    // the second an empty key.
    const auto keyOf = [](const std::optional<QString> &id) { return id ? QLatin1Char('=') + *id : QString(); };
    for (const RawEnexTask *t : sorted) {
        const QString key = keyOf(t->groupId);
        auto it = groupIndex.constFind(key);
        if (it == groupIndex.cend()) {
            // The index is stored, not a pointer, because the vector of groups may move its
            // elements while it grows.
            it = groupIndex.insert(key, groups.size());
            groups.emplace_back();
        }
        groups[*it].tasks.push_back(t);
    }
    const QString duePrefix = enmlTexts()->import_enml_due();
    const QString reminderPrefix = enmlTexts()->import_enml_reminder();
    const auto makeList = [&](const std::vector<const RawEnexTask *> &items) {
        HtmlNode *ul = doc.createElement(QStringLiteral("ul"));
        for (const RawEnexTask *t : items) {
            // The item reads title, due date, reminder, joined by single spaces. A part that is
            // empty or whose time cannot be read is left out without a gap.
            QStringList parts;
            if (!t->title.isEmpty())
                parts << t->title;
            if (const auto due = formatTaskTime(t->dueDate, t->dueDateOnly))
                parts << QLatin1Char('(') + duePrefix + *due + QLatin1Char(')');
            if (const auto rem = formatTaskTime(t->reminderDate, t->reminderDateOnly))
                parts << QLatin1Char('(') + reminderPrefix + *rem + QLatin1Char(')');
            HtmlNode *li = doc.createElement(QStringLiteral("li"));
            li->appendChild(doc.createText((t->completed ? kTodoX : kTodoO) + QLatin1Char(' ') + parts.join(QLatin1Char(' '))));
            ul->appendChild(li);
        }
        return ul;
    };
    for (HtmlNode *div : doc.documentNode()->descendants({u"div"})) {
        const QString style = div->attribute(u"style");
        if (!taskGroupStyle().match(style).hasMatch())
            continue;
        std::optional<QString> id;
        if (const auto m = enIdStyle().match(style); m.hasMatch())
            id = m.captured(1);
        // A marker without an id looks up the group of tasks without an id, since keyOf gives both
        // the same key.
        const auto it = groupIndex.constFind(keyOf(id));
        // A group is placed once. A second marker with the same id finds it taken and is removed,
        // like a marker whose id no task has.
        Group *group = it == groupIndex.cend() || groups[*it].taken ? nullptr : &groups[*it];
        if (group)
            group->taken = true;
        if (!group || group->tasks.empty()) {
            div->remove();
            continue;
        }
        div->replaceWith(makeList(group->tasks));
        group->tasks.clear();
    }
    std::vector<const RawEnexTask *> rest;
    for (const Group &g : groups)
        if (!g.taken)
            rest.insert(rest.end(), g.tasks.begin(), g.tasks.end());
    if (rest.empty())
        return;
    const auto notes = doc.documentNode()->descendants({u"en-note"});
    // The en-note element still exists at this point; enmlToMarkdown turns it into a div later.
    // Without one, the list goes into the body.
    HtmlNode *host = notes.empty() ? doc.body() : notes.front();
    if (host)
        host->appendChild(makeList(rest));
}

// Gives none when the time is missing or unreadable, and the caller then leaves that part out.
std::optional<QString> EnexSource::formatTaskTime(const std::optional<QString> &text, bool dateOnly) {
    const auto instant = enexInstant(text);
    if (!instant)
        return std::nullopt;
    // The day is taken in UTC after going back ten hours, so it does not depend on the local time
    // zone: 12:00 UTC on the 5th gives the 5th, 09:00 UTC on the 5th gives the 4th. A value with a
    // time is shown in local time instead.
    if (dateOnly)
        return dateText(instant->addSecs(-10 * 3600).date());
    return dateTimeText(instant->toLocalTime());
}

// Rewrites a percent-encoded data URI as Base64: "data:text/plain;x=1,%41" becomes
// "data:text/plain;base64,QQ==", with the other parameters dropped. A URI that is already Base64,
// has no media type or does not decode comes back exactly as given, untrimmed.
QString EnexSource::base64DataUri(const QString &uri) {
    static const QRegularExpression re(QStringLiteral("^data:([^;,]+)((?:;[^;,]*)*),(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const QString trimmed = importTrim(uri);
    const auto m = re.match(trimmed);
    if (!m.hasMatch() || m.captured(2).toLower().contains(QLatin1String(";base64")))
        return uri;
    const auto bytes = percentDecodeUtf8(m.captured(3));
    if (!bytes)
        return uri;
    return QStringLiteral("data:") + m.captured(1) + QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64());
}

// Runs in a fixed order: tokens are put into the raw text, the tree is parsed and reshaped, inline
// styles are taken out, the HTML is converted, and then styles, checkboxes and wiki links are
// restored in the Markdown. A step that writes tokens has to come before the conversion, one that
// reads them after it.
QString EnexSource::enmlToMarkdown(const QString &enml, const QHash<QString, QString> &md5ToResourceId,
                                   const QSet<QString> &titles, const WarnFn &warn,
                                   const std::vector<RawEnexTask> &tasks, MarkdownRewriteContext &ctx,
                                   const CloneFn &cloneAttachment) {
    // A blank body with tasks still goes on, because insertTasks can build a note from the tasks
    // alone.
    if (isImportBlank(enml) && tasks.empty())
        return {};
    const QString prepared = replaceTodoAndMedia(removeXmlPreamble(enml), md5ToResourceId, warn);
    HtmlDocument doc(prepared);
    hoistTodoTokens(doc);
    convertCodeBlocks(doc);
    convertChecklists(doc);
    insertTasks(doc, tasks, warn);

    // Images: data URIs become attachments; an attachment shown at a second width gets a copy.
    std::map<std::pair<QString, std::optional<int>>, QString> clones;
    // The context keeps one width per attachment id, so another width needs another id. If A
    // appears at 300 and then at 500, the second image gets a copy B with width 500, and a third
    // image of A at 500 reuses B. No width counts as a width of its own here.
    QHash<QString, std::optional<int>> firstWidth;
    for (HtmlNode *img : doc.documentNode()->descendants({u"img"})) {
        const QString src = img->attribute(u"src");
        if (src.startsWith(QLatin1String("data:"))) {
            // When no attachment can be made from the data, the image gives way to its alternative
            // text and a warning.
            const auto url = ctx.attachmentUrlForDataUri(base64DataUri(src));
            if (url) {
                img->setAttribute(QStringLiteral("src"), *url);
            } else {
                warn(ImportWarning::attachmentsMissing);
                img->replaceWith(doc.createText(img->attribute(u"alt")));
            }
            continue;
        }
        if (!src.startsWith(QLatin1String("att://")))
            continue;
        QString id = src.mid(6);
        const MybaseImageSize size = mybaseImageSize(img);
        // Warns just while the context has no warning of this kind yet, so a note full of such
        // images does not repeat it.
        if (size.kind == MybaseImageSize::Kind::Dropped &&
            ctx.warnings().value(QString(ImportWarning::imageSizesDropped)) == 0)
            ctx.warn(QString(ImportWarning::imageSizesDropped));
        const std::optional<int> width =
            size.kind == MybaseImageSize::Kind::Width ? std::optional<int>(size.width) : std::nullopt;
        if (const auto it = firstWidth.constFind(id); it != firstWidth.constEnd() && *it != width) {
            const auto key = std::make_pair(id, width);
            auto c = clones.find(key);
            if (c == clones.end())
                c = clones.emplace(key, cloneAttachment(id)).first;
            id = c->second;
            img->setAttribute(QStringLiteral("src"), QStringLiteral("att://") + id);
        }
        // A fresh copy is entered here under its new id too, so its width is recorded. A width the
        // context already holds for an id is kept.
        if (!firstWidth.contains(id)) {
            firstWidth.insert(id, width);
            if (width && !ctx.imageWidths().contains(id))
                ctx.setImageWidth(id, *width);
        }
    }

    const QString placeholder = enmlTexts()->import_enml_encrypted_text_from_the_original();
    // The encrypted content cannot be carried over as text, so an emphasised placeholder in a
    // block of its own marks the spot, with one warning per passage.
    for (HtmlNode *crypt : doc.documentNode()->descendants({u"en-crypt"})) {
        HtmlNode *div = doc.createElement(QStringLiteral("div"));
        HtmlNode *em = doc.createElement(QStringLiteral("em"));
        em->appendChild(doc.createText(placeholder));
        div->appendChild(em);
        crypt->replaceWith(div);
        warn(ImportWarning::encrypted);
    }

    for (HtmlNode *a : doc.documentNode()->descendants({u"a"})) {
        // Other links are left to the general converter. A link that an earlier replacement has
        // detached is skipped.
        if (!a->isConnected() || !a->attribute(u"href").startsWith(QLatin1String("evernote:///")))
            continue;
        const QString raw = a->textContent();
        const QString text = importTrim(raw);
        const std::vector<HtmlNode *> images = a->descendants({u"img"});
        HtmlNode *replacement = nullptr;
        // A note link is resolved by its visible text: when the trimmed text equals a known title,
        // it becomes a wiki link, written as tokens that restoreWikiTokens turns back at the end.
        // Otherwise the text stays, with its outer spaces, and a warning is given.
        if (!text.isEmpty() && titles.contains(text)) {
            replacement = textNode(doc, QStringLiteral("daveruznotesWIKIopen") + text + QStringLiteral("daveruznotesWIKIclose"));
        } else {
            warn(ImportWarning::linksUnresolved);
            replacement = textNode(doc, raw);
        }
        // Read before the replacement, since the link has left the tree afterwards. The images are
        // then put behind the text, in order, because the text node that replaces the link cannot
        // hold them.
        HtmlNode *parent = a->parent();
        a->replaceWith(replacement);
        HtmlNode *after = replacement;
        for (HtmlNode *img : images) {
            parent->insertAfter(img, after);
            after = img;
        }
    }

    for (HtmlNode *note : doc.documentNode()->descendants({u"en-note"})) {
        HtmlNode *div = doc.createElement(QStringLiteral("div"));
        // Appending a child moves it out of the note element, so the first child changes each
        // round until none is left.
        while (HtmlNode *c = note->firstChild())
            div->appendChild(c);
        note->replaceWith(div);
    }

    if (HtmlNode *body = doc.body(); body && !body->attribute(u"style").contains(QLatin1String("font-size")))
        body->setAttribute(QStringLiteral("style"), QStringLiteral("font-size:16px"));

    MybaseInlineStyles::ApplyOptions inks;
    inks.defaultInks = {QStringLiteral("#000000"), QStringLiteral("#333333")};
    // The same result object links both halves: apply works on the tree before the conversion, and
    // restore uses its findings on the finished Markdown.
    const MybaseInlineStyles styles = MybaseInlineStyles::apply(doc, inks);
    if (styles.fontsDropped > 0)
        warn(ImportWarning::fontsDropped);

    QString md = MybaseInlineStyles::restore(styles, convertHtmlToMarkdownForPaste(doc.outerHtml()));

    // Group 1 is the indentation and group 2 the opening inline marks; an existing list marker and
    // a backslash before the token are matched but not kept. With the ticked token, "  1. **TOKEN
    // milk**" becomes "  - [x] **milk**", so the item does not get two markers.
    static const QString prefix = QStringLiteral(
        "^([ \\t]*)(?:(?:[-*+]|\\d+[.)])[ \\t]+)?((?:\\*\\*|\\*|_|~~|<u>|<span[^>]*>)*)\\\\?");
    static const QRegularExpression lineX(prefix + kTodoX + QStringLiteral("[ \\t]*"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression lineO(prefix + kTodoO + QStringLiteral("[ \\t]*"),
                                          QRegularExpression::MultilineOption);
    md.replace(lineX, QStringLiteral("\\1- [x] \\2"));
    md.replace(lineO, QStringLiteral("\\1- [ ] \\2"));
    // Tokens still left stand inside a line, for example in the middle of a sentence, where
    // Markdown has no checkbox, so a symbol takes their place. This must follow the line patterns,
    // or they would find nothing.
    md.replace(kTodoX, QStringLiteral("☑"));
    md.replace(kTodoO, QStringLiteral("☐"));
    return splitInlineAttachmentImages(restoreWikiTokens(md));
}

// Gives the plain text of a note with a blank line between its non-empty lines. Attachments and
// checkboxes leave no trace, and no warnings are given.
QString EnexSource::enmlToPlainText(const QString &enml) {
    static const QRegularExpression br = ci("<br\\s*/?>");
    // Replacing end tags by newlines leaves elements open for the parser. That does no harm here,
    // because just the text content is read and not the structure.
    static const QRegularExpression closing = ci("</(?:div|p|li|h[1-6]|tr|blockquote|pre)\\s*>");
    static const QRegularExpression enTags = ci("<en-(?:media|todo)\\b[^>]*>");
    QString t = removeXmlPreamble(enml);
    t.replace(br, QStringLiteral("\n"));
    t.replace(closing, QStringLiteral("\n"));
    t.remove(enTags);
    HtmlDocument doc(t);
    QString text = doc.body() ? doc.body()->textContent() : QString();
    // Done before the line ends are trimmed, so a line of nothing but no-break spaces becomes
    // empty and is dropped with the other blank lines.
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        l = importTrimEnd(l);
    text = lines.join(QLatin1Char('\n'));
    // Runs of newlines shrink to one first, and the last step then doubles those that remain:
    // "a\n\n\nb" becomes "a\nb" and finally "a\n\nb". Lines must be trimmed before this, or a
    // space between two newlines would keep them apart.
    static const QRegularExpression breaks(QStringLiteral("\n{2,}"));
    text.replace(breaks, QStringLiteral("\n"));
    text = importTrim(text);
    return text.split(QLatin1Char('\n')).join(QStringLiteral("\n\n"));
}

} // namespace zd
