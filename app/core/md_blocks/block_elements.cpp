// Top-level nodes of the parsed tree into blocks: headings, paragraphs, math, images and
// assets, quotes, code and diagrams, rules, list and task items and details sections.
#include "core/md_blocks/block_json.h"
#include "core/md_blocks/gfm_parser.h"
#include "core/md_blocks/markdown_to_blocks.h"
#include "core/md_blocks/md_syntaxes.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace zd::mdblocks {

namespace {

// Counts whitespace alone as blank, so a text node of just spaces or newlines adds no paragraph
// and does not stop a paragraph from counting as image-only.
bool isBlankText(const QString &s) {
    return s.trimmed().isEmpty();
}

// Moves spans measured from the start of an inner text into the list of the text it is being
// joined to. `by` is the length of the outer text before the inner one is appended, so callers
// must shift first and append afterwards. With 6 characters already there, a span 0 to 4 becomes 6
// to 10. The inner list is left with moved-from entries.
void shiftSpans(Json &into, Json &&spans, qsizetype by) {
    for (Json &s : spans) {
        s["start"] = s["start"].get<int>() + int(by);
        s["end"] = s["end"].get<int>() + int(by);
        into.push_back(std::move(s));
    }
}

// Whether some text below `node` holds "<" or "&": without either, neither its text nor its
// unescaped text can hold a tag.
bool textMayHoldTag(const MdNode &node) {
    // "&" counts too because callers match tags after unescaping, where "&lt;img" turns into
    // "<img".
    auto holds = [](const MdNode &n) { return n.isText() && (n.text.contains(u'<') || n.text.contains(u'&')); };
    if (node.isText())
        return holds(node);
    // Depth first with one entry per level, so a wide paragraph needs no long work list.
    std::vector<std::pair<const MdNode *, std::size_t>> path{{&node, 0}};
    // Each entry holds a node and the index of its next child to visit. `parent` and `next` refer
    // into the vector, so the index is advanced before emplace_back, which may reallocate and
    // leave both references dangling; neither is used after it.
    while (!path.empty()) {
        auto &[parent, next] = path.back();
        if (next == parent->children.size()) {
            path.pop_back();
            continue;
        }
        const MdNode &child = *parent->children[next++];
        if (holds(child))
            return true;
        if (child.isElement() && !child.children.empty())
            path.emplace_back(&child, 0);
    }
    return false;
}

// The first `length` characters (or fewer, when there are no more) of the node's text
// content, without building the rest of it.
// Writes them to `out` (room for `length`) and returns how many there are.
qsizetype textPrefix(const MdNode &node, char16_t *out, qsizetype length) {
    // Works on the raw text, without unescaping entities. Lengths count UTF-16 units.
    qsizetype n = 0;
    QVarLengthArray<const MdNode *, 32> stack{&node};
    while (!stack.empty() && n < length) {
        const MdNode *at = stack.back();
        stack.pop_back();
        if (at->isText()) {
            // Cutting the piece to the room that is left keeps the copy inside `out`, even when
            // one text node is longer than the whole prefix.
            const QStringView piece = QStringView(at->text).left(length - n);
            std::copy(piece.utf16(), piece.utf16() + piece.size(), out + n);
            n += piece.size();
            continue;
        }
        // Children are pushed last to first so that the first one is popped next, which keeps the
        // text in document order.
        for (auto it = at->children.rbegin(); it != at->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return n;
}

// Extensions whose resources become image blocks, in lower case to match what imageExtensionOf
// returns. "svg" is not among them, so an SVG becomes an asset block although guessMime gives it
// an image type.
const QStringList &imageExtensions() {
    static const QStringList exts = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    return exts;
}

} // namespace

// Gives the lower-case extension without its dot, or an empty string when there is none: "a.PNG"
// gives "png", while "a" and "a." give nothing.
QString imageExtensionOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return {};
    const QString ext = name.mid(dot + 1);
    // A separator after the last dot means that the dot belongs to a folder name: "v1.2/photo"
    // would otherwise yield "2/photo".
    if (ext.contains(u'/') || ext.contains(u'\\'))
        return {};
    return ext.toLower();
}

// Keeps document order in `root` and the block itself in `blocks` under the same id. The id is
// copied out first because the block is moved away in the last step.
void MarkdownToBlocks::Doc::append(Json block) {
    const QString id = QString::fromStdString(block["id"].get_ref<const std::string &>());
    root << id;
    blocks.insert_or_assign(id, std::move(block));
}

QString MarkdownToBlocks::decodeRid(const QString &encoded) {
    // Every "%" must start two hexadecimal digits, and the bytes must be UTF-8; otherwise the
    // text is used undecoded.
    const QByteArray utf8 = encoded.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        // Both digits must lie inside the buffer, so a "%" among the last two bytes fails. The
        // cast to uchar is needed because std::isxdigit is undefined for negative values, which
        // bytes of non-ASCII text can be where char is signed.
        if (i + 2 >= utf8.size() || !std::isxdigit(uchar(utf8[i + 1])) || !std::isxdigit(uchar(utf8[i + 2])))
            return encoded;
        bytes += char(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a
    // later call. The decoding runs when the result is converted to QString, so hasError has to be
    // asked after that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    if (decoder.hasError())
        return encoded;
    return decoded;
}

// Derives the type from the extension alone; the content is not looked at. An unknown or absent
// extension falls back to the generic binary type.
QString MarkdownToBlocks::guessMime(const QString &resourceId) {
    const QString ext = imageExtensionOf(resourceId);
    // The registered type for "jpg" is image/jpeg; the other listed extensions equal their
    // subtype, as in "png" and image/png.
    if (imageExtensions().contains(ext))
        return QStringLiteral("image/") + (ext == QStringLiteral("jpg") ? QStringLiteral("jpeg") : ext);
    if (ext == QStringLiteral("svg"))
        return QStringLiteral("image/svg+xml");
    if (ext == QStringLiteral("pdf"))
        return QStringLiteral("application/pdf");
    return QStringLiteral("application/octet-stream");
}

// Decides between an image and an asset block in processImage. An id without an extension is not
// in the list and so becomes an asset.
bool MarkdownToBlocks::isImageBlockResource(const QString &resourceId) {
    return imageExtensions().contains(imageExtensionOf(resourceId));
}

// Looks at direct children only, so an image wrapped in another element, such as a link, is not
// found. The pointer belongs to the tree and lives as long as `element`.
const MdNode *MarkdownToBlocks::findImage(const MdNode &element) {
    for (const auto &c : element.children)
        if (c->isElement() && c->tag == QStringLiteral("img"))
            return c.get();
    return nullptr;
}

// Blank text around the image is tolerated, as when a line break follows it. Other text or another
// element makes the paragraph an ordinary one, and an element without children is not an image.
bool MarkdownToBlocks::containsOnlyImage(const MdNode &element) {
    if (element.children.empty())
        return false;
    bool image = false;
    for (const auto &c : element.children) {
        if (c->isElement() && c->tag == QStringLiteral("img"))
            image = true;
        else if (!(c->isText() && isBlankText(c->text)))
            return false;
    }
    return image;
}

// Accepts a text that is, apart from outer whitespace, one single img tag whose src has one of the
// two resource schemes; anything else gives null. The result has the same shape as a parsed image
// node, so processImage serves both.
MdNodePtr MarkdownToBlocks::tryParseRawHtmlImg(const QString &text) {
    static const QRegularExpression rawImgRe(
        QStringLiteral("^\\s*<img\\s[^>]*src\\s*=\\s*[\"']((qx://asset/|att://)[^\"']*)[\"'][^>]*/?\\s*>\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression altRe(QStringLiteral("alt\\s*=\\s*[\"']([^\"']*)[\"']"));
    // A cheap test that spares ordinary text the regular expression.
    if (!text.contains(u'<'))
        return nullptr;
    const auto m = rawImgRe.match(text);
    if (!m.hasMatch())
        return nullptr;
    const auto a = altRe.match(text);
    auto img = MdNode::makeElement(QStringLiteral("img"));
    // Group 1 is the full address including its scheme, which processImage needs to choose how to
    // read the id.
    img->setAttr(QStringLiteral("src"), m.captured(1));
    img->setAttr(QStringLiteral("alt"), a.hasMatch() ? a.captured(1) : QString());
    return img;
}

void MarkdownToBlocks::processImage(const MdNode &img, Doc &doc) {
    const QString *srcAttr = img.attr(QStringLiteral("src"));
    const QString *altAttr = img.attr(QStringLiteral("alt"));
    const QString src = srcAttr ? *srcAttr : QString();
    const QString alt = altAttr ? *altAttr : QString();
    QString rid;
    if (src.startsWith(QStringLiteral("qx://asset/")))
        rid = src.mid(11);
    else if (src.startsWith(QStringLiteral("att://")))
        rid = decodeRid(src.mid(6));
    else
        return;
    if (rid.isEmpty())
        return;
    if (isImageBlockResource(rid))
        doc.append(BlockJsonUtils::createImage(rid, alt));
    else
        doc.append(BlockJsonUtils::createAsset(rid, guessMime(rid), alt));
}

// Entry for one node. Elements go on to processElement; bare text is unescaped, dropped when
// blank, tried as a raw image tag and otherwise kept as a paragraph without spans.
void MarkdownToBlocks::processNode(const MdNodePtr &node, Doc &doc, const WikiLinkResolver *resolver, bool unwrapQuotes) {
    if (node->isElement()) {
        processElement(*node, doc, resolver, unwrapQuotes);
        return;
    }
    const QString text = htmlUnescape(node->text);
    if (isBlankText(text))
        return;
    if (const auto img = tryParseRawHtmlImg(text)) {
        processImage(*img, doc);
        return;
    }
    doc.append(BlockJsonUtils::createParagraph(text));
}

// Picks the block by tag name, and each branch returns, so the code at the end sees just the tags
// that no branch took. `resolver` is passed through to the inline text extraction.
void MarkdownToBlocks::processElement(const MdNode &el, Doc &doc, const WikiLinkResolver *resolver, bool unwrapQuotes) {
    const QString &tag = el.tag;
    // "hr" also has two characters starting with "h", but its "r" fails the digit range and it
    // reaches its own branch below.
    if (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6') {
        auto [text, spans] = extractTextAndSpans(el, resolver);
        doc.append(BlockJsonUtils::createHeading(tag[1].digitValue(), text, std::move(spans)));
        return;
    }
    if (tag == QStringLiteral("p")) {
        // The special forms come before the general one: a lone formula or image becomes its own
        // block, and only a paragraph that is none of these is turned into text with spans.
        if (el.children.size() == 1 && el.children.front()->isElement()) {
            const MdNode &only = *el.children.front();
            if (only.tag == QStringLiteral("tex-block")) {
                doc.append(BlockJsonUtils::createMathBlock(only.textContent().trimmed()));
                return;
            }
            if (only.tag == QStringLiteral("img")) {
                processImage(only, doc);
                return;
            }
        }
        if (containsOnlyImage(el)) {
            if (const MdNode *img = findImage(el))
                processImage(*img, doc);
            return;
        }
        // textMayHoldTag avoids building and unescaping the whole text of a paragraph that cannot
        // contain a tag.
        if (const auto img = textMayHoldTag(el) ? tryParseRawHtmlImg(htmlUnescape(el.textContent())) : nullptr) {
            processImage(*img, doc);
            return;
        }
        auto [text, spans] = extractTextAndSpans(el, resolver);
        doc.append(BlockJsonUtils::createParagraph(text, std::move(spans)));
        return;
    }
    if (tag == QStringLiteral("blockquote")) {
        // With unwrapping on, the quote itself leaves no block and its children become blocks of
        // their own. The flag is passed on as true, so quotes inside quotes dissolve as well.
        if (unwrapQuotes) {
            for (const auto &c : el.children)
                processNode(c, doc, resolver, true);
            return;
        }
        auto [text, spans] = extractTextFromChildren(el, resolver);
        doc.append(BlockJsonUtils::createBlockquote(text, std::move(spans)));
        return;
    }
    if (tag == QStringLiteral("pre")) {
        QString language, code;
        if (!el.children.empty() && el.children.front()->isElement() && el.children.front()->tag == QStringLiteral("code")) {
            const MdNode &codeEl = *el.children.front();
            if (const QString *cls = codeEl.attr(QStringLiteral("class"))) {
                language = *cls;
                // Removes the nine characters of "language-", so "language-cpp" gives "cpp". A
                // class without that prefix is taken whole as the language.
                const qsizetype at = language.indexOf(QStringLiteral("language-"));
                if (at >= 0)
                    language.remove(at, 9);
            }
            code = htmlUnescape(codeEl.textContent());
        } else {
            code = htmlUnescape(el.textContent());
        }
        // Takes off one line end, the one closing the last code line; "a\n\n" keeps its blank line
        // and becomes "a\n".
        if (code.endsWith(u'\n'))
            code.chop(1);
        // The comparison is exact and case-sensitive, so "Mermaid" stays a code block.
        if (language == QStringLiteral("mermaid"))
            doc.append(BlockJsonUtils::createDiagram(code));
        else
            doc.append(BlockJsonUtils::createCodeBlock(language, code));
        return;
    }
    if (tag == QStringLiteral("hr")) {
        doc.append(BlockJsonUtils::createHr());
        return;
    }
    if (tag == QStringLiteral("ul") || tag == QStringLiteral("ol")) {
        processListItems(el, tag == QStringLiteral("ul") ? QStringLiteral("unordered") : QStringLiteral("ordered"), doc,
                         resolver, 0);
        return;
    }
    if (tag == QStringLiteral("table")) {
        processTable(el, doc, resolver);
        return;
    }
    if (tag == QStringLiteral("details")) {
        processDetails(el, doc, resolver);
        return;
    }
    // Any other element is kept as a paragraph of its inline text, unless that text is blank.
    auto [text, spans] = extractTextAndSpans(el, resolver);
    if (!isBlankText(text))
        doc.append(BlockJsonUtils::createParagraph(text, std::move(spans)));
}

// Returns whether the item is a task and whether it is ticked. A checkbox element is looked for
// first, directly in the item or in a paragraph of it, then a literal marker at the start of the
// text.
std::pair<bool, bool> MarkdownToBlocks::isTaskItem(const MdNode &li) {
    auto checkInput = [](const MdNode &n) -> std::optional<bool> {
        // The mere presence of the attribute means ticked; its value is not read.
        if (n.isElement() && n.tag == QStringLiteral("input"))
            return n.attr(QStringLiteral("checked")) != nullptr;
        return std::nullopt;
    };
    for (const auto &c : li.children) {
        if (const auto ticked = checkInput(*c))
            return {true, *ticked};
        if (c->isElement() && c->tag == QStringLiteral("p"))
            for (const auto &pc : c->children)
                if (const auto ticked = checkInput(*pc))
                    return {true, *ticked};
    }
    // Four units hold the marker with its space, so "[x]done" is no task. A shorter text gives a
    // shorter view, which matches none of the markers.
    char16_t prefix[4];
    const QStringView text(prefix, textPrefix(li, prefix, 4));
    if (text == u"[x] " || text == u"[X] ")
        return {true, true};
    if (text == u"[ ] ")
        return {true, false};
    return {false, false};
}

// Gathers the item's own inline nodes for one walkInline call, so span offsets run over a single
// text. Nested lists are left out because processListItems turns them into blocks, and a checkbox
// because it becomes the checked attribute.
std::pair<QString, Json> MarkdownToBlocks::extractListItemText(const MdNode &li, const WikiLinkResolver *resolver) {
    MdNodes collected;
    collected.reserve(li.children.size());
    for (const auto &c : li.children) {
        if (c->isElement() && (c->tag == QStringLiteral("ul") || c->tag == QStringLiteral("ol") || c->tag == QStringLiteral("input")))
            continue;
        // The paragraph's children stand in for the paragraph itself, and gathering ends with the
        // first one.
        if (c->isElement() && c->tag == QStringLiteral("p")) {
            for (const auto &pc : c->children)
                collected.push_back(pc);
            break;
        }
        collected.push_back(c);
    }
    if (!collected.empty()) {
        QString text;
        Json spans = Json::array();
        walkInline(&collected, text, spans, resolver);
        return {std::move(text), std::move(spans)};
    }
    return {li.textContent(), Json::array()};
}

// Flattens a nested list into consecutive blocks whose nesting survives just as the indent number.
// An item at depth 0 with a sublist gives its own block first, then the sublist's items with
// indent 1.
void MarkdownToBlocks::processListItems(const MdNode &list, const QString &listType, Doc &doc,
                                        const WikiLinkResolver *resolver, int depth) {
    for (const auto &c : list.children) {
        // Skips what is not an item, such as whitespace text between the items.
        if (!c->isElement() || c->tag != QStringLiteral("li"))
            continue;
        const auto [task, ticked] = isTaskItem(*c);
        auto [text, spans] = extractListItemText(*c, resolver);
        if (task)
            doc.append(BlockJsonUtils::createTodoItem(ticked, depth, text, std::move(spans)));
        else
            doc.append(BlockJsonUtils::createListItem(listType, depth, text, std::move(spans)));
        // Runs after the item's own block is appended, since the order of the blocks is what
        // places children under their parent. Each nested list brings its own type, so an ordered
        // list may sit in an unordered one.
        for (const auto &nested : c->children)
            if (nested->isElement() && (nested->tag == QStringLiteral("ul") || nested->tag == QStringLiteral("ol")))
                processListItems(*nested, nested->tag == QStringLiteral("ul") ? QStringLiteral("unordered") : QStringLiteral("ordered"),
                                 doc, resolver, depth + 1);
    }
}

// Joins the inline text of the child elements with line breaks into one text. For paragraphs "ab"
// and "cd" directly after each other the text is "ab\ncd", and a span 0 to 2 on "cd" becomes 3 to
// 5.
std::pair<QString, Json> MarkdownToBlocks::extractTextFromChildren(const MdNode &element, const WikiLinkResolver *resolver) {
    QString text;
    Json spans = Json::array();
    for (const auto &c : element.children) {
        if (c->isElement()) {
            if (!text.isEmpty())
                text += u'\n';
            QString inner;
            Json innerSpans = Json::array();
            walkInline(&c->children, inner, innerSpans, resolver);
            // The shift uses the length with the line break already added but without `inner`;
            // swapping it with the next line would move the spans too far.
            shiftSpans(spans, std::move(innerSpans), text.size());
            text += inner;
        } else {
            text += htmlUnescape(c->text);
        }
    }
    return {std::move(text), std::move(spans)};
}

// Makes one collapsible block from a details element. The title is the plain text of its first
// summary child; the body is Markdown source held in an attribute, which is parsed here and
// flattened to one text with spans rather than to nested blocks.
void MarkdownToBlocks::processDetails(const MdNode &details, Doc &doc, const WikiLinkResolver *resolver) {
    QString title;
    for (const auto &c : details.children)
        if (c->isElement() && c->tag == QStringLiteral("summary")) {
            title = c->textContent().trimmed();
            break;
        }
    const QString *bodyAttr = details.attr(QStringLiteral("body-markdown"));
    const QString body = bodyAttr ? *bodyAttr : QString();
    QString text;
    Json spans = Json::array();
    // An absent or blank body skips the parser and leaves an empty text with no spans; the block
    // is still appended.
    if (!isBlankText(body)) {
        GfmParser parser({}, converterInlineSyntaxes(false));
        MdNodes nodes;
        try {
            nodes = parser.parse(body);
        } catch (const MarkdownParseError &e) {
            // Rethrows under the converter's own exception type with the message kept. The details
            // block has not been appended at that point.
            throw MarkdownParseFailure(e.what());
        }
        for (const auto &n : nodes) {
            if (n->isText()) {
                if (!text.isEmpty())
                    text += u'\n';
                text += n->text;
            } else {
                if (!text.isEmpty())
                    text += u'\n';
                QString inner;
                Json innerSpans = Json::array();
                // Offsets in `innerSpans` start at this node's text, so they are shifted past the
                // text and line break gathered so far, as in extractTextFromChildren.
                walkInline(&n->children, inner, innerSpans, resolver);
                shiftSpans(spans, std::move(innerSpans), text.size());
                text += inner;
            }
        }
    }
    doc.append(BlockJsonUtils::createCollapsible(title, text, std::move(spans)));
}

} // namespace zd::mdblocks
