#include "import/other_apps/notes/sources/markdown_rewrite.h"

#include "core/md_blocks/markdown_to_blocks.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {

namespace {

// A macro rather than a constant so that it can be spliced into string literals. The patterns here
// use it inside square brackets only, so it has to stay a list of class members.
#define WS ZD_IMPORT_WS

// A link or image target: in angle brackets, or without white space holding at most one
// level of balanced parentheses. Possessive: giving characters back can never let the rest
// of the pattern match, and it keeps long targets (data URIs) from exhausting the matcher.
#define ZD_TARGET "(<[^>]*+>|(?:[^()" WS "]++|\\([^()" WS "]*+\\))++)(?:[" WS "]+\"[^\"]*\")?[" WS "]*\\)"

const QRegularExpression &embedRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral("!\\[\\[([^\\[\\]]+?)\\]\\]"));
    return r;
}
// The lookbehind leaves embeds ("![[...]]") alone, so one that rewriteEmbed returned unchanged is
// not taken for a link here.
const QRegularExpression &wikiRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral("(?<!!)\\[\\[([^\\[\\]]+?)\\]\\]"));
    return r;
}
// Group 1 is the alt text and group 2 the target, still in its angle brackets if it had them. A
// quoted title after the target is matched outside the groups and so dropped when the image is
// rebuilt.
const QRegularExpression &imageRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral("!\\[([^\\]]*)\\]\\([" WS "]*" ZD_TARGET));
    return r;
}
const QRegularExpression &htmlImageRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral("<img\\b[^>]*\\bsrc[" WS "]*=[" WS "]*[\"']([^\"']+)[\"'][^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    return r;
}
const QRegularExpression &htmlAltRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral("\\balt[" WS "]*=[" WS "]*[\"']([^\"']*)[\"']"),
                                           QRegularExpression::CaseInsensitiveOption);
    return r;
}
const QRegularExpression &linkRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral("(?<!!)\\[([^\\]]*)\\]\\([" WS "]*" ZD_TARGET));
    return r;
}
// Groups: the optional "!", the link text, the resource id, and the JSON object in the comment.
// The object may not contain nested braces.
const QRegularExpression &layoutCommentRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral(
        "(!?)\\[([^\\]]*)\\]\\(att://([^)" WS "]+)\\)[" WS "]*<!--[" WS "]*(\\{[^{}]*\\})[" WS "]*-->"));
    return r;
}
const QRegularExpression &bearCommentRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral("<!--[" WS "]*\\{[^{}]*\\}[" WS "]*-->"));
    return r;
}
// The caret must follow white space or start the line, so "text ^abc-1" loses " ^abc-1" while
// "x^2" stays whole.
const QRegularExpression &blockIdRe()
{
    static const QRegularExpression r = importRegex(QStringLiteral("(^|[" WS "])\\^[A-Za-z0-9-]+[" WS "]*$"));
    return r;
}

struct TargetAlias {
    QString target;
    QString alias;
};

// The inner text of a wiki link split at the first "|", the target cut at a "#" after its
// first character.
TargetAlias splitWikiInner(const QString &inner)
{
    const qsizetype bar = inner.indexOf(u'|');
    TargetAlias out{importTrim(bar < 0 ? inner : inner.left(bar)), bar < 0 ? QString() : importTrim(inner.mid(bar + 1))};
    // Searching from index 1 keeps a leading "#": "Note#Part|Shown" gives target "Note" and alias
    // "Shown", but "#Part" stays whole, which is how rewriteWiki recognises a link within the same
    // note.
    const qsizetype hash = out.target.indexOf(u'#', 1);
    if (hash > 0)
        out.target = importTrim(out.target.left(hash));
    return out;
}

// An alias equal to the target adds nothing and is left out.
QString wikiLink(const QString &target, const QString &alias)
{
    if (!alias.isEmpty() && alias != target)
        return QStringLiteral("[[") + target + u'|' + alias + QStringLiteral("]]");
    return QStringLiteral("[[") + target + QStringLiteral("]]");
}

QString unbracket(const QString &target)
{
    if (target.size() >= 2 && target.startsWith(u'<') && target.endsWith(u'>'))
        return target.mid(1, target.size() - 2);
    return target;
}

QString cutAtHash(const QString &text)
{
    const qsizetype hash = text.indexOf(u'#', 1);
    return hash > 0 ? text.left(hash) : text;
}

QString rewriteEmbed(const QRegularExpressionMatch &m, MarkdownRewriteContext &ctx)
{
    static const QRegularExpression widthRe = importRegex(QStringLiteral("^(\\d+)(?:x\\d+)?$"));
    const TargetAlias ta = splitWikiInner(m.captured(1));
    if (ta.target.isEmpty())
        return m.captured(0);
    const ExportEntryPtr entry = ctx.resolveWikiTarget(ta.target);
    if (!entry) {
        // A missing image leaves its alias or file name as text and counts a warning. Other
        // unresolved targets only lose the "!"; the wiki pass that follows in rewriteLine then
        // treats them as ordinary links.
        if (!mdblocks::imageExtensionOf(ta.target).isEmpty()) {
            ctx.warn(ImportWarning::attachmentsMissing);
            return ta.alias.isEmpty() ? baseNameOf(ta.target) : ta.alias;
        }
        if (ta.alias.isEmpty())
            return QStringLiteral("[[") + ta.target + QStringLiteral("]]");
        return QStringLiteral("[[") + ta.target + u'|' + ta.alias + QStringLiteral("]]");
    }
    if (ctx.isNote(*entry))
        return wikiLink(ctx.titleFor(*entry), ta.alias);
    const QString url = ctx.attachmentUrlFor(entry);
    // An alias such as "300" or "300x200" on an image is a size, not a caption: the width 300 is
    // recorded and the height is dropped.
    const auto width = widthRe.match(ta.alias);
    if (width.hasMatch() && !mdblocks::imageExtensionOf(entry->name()).isEmpty()) {
        bool ok = false;
        const int w = width.captured(1).toInt(&ok);
        if (ok && w > 0)
            ctx.setImageWidth(url.mid(6), w);
        return QStringLiteral("![](") + url + u')';
    }
    return QStringLiteral("![") + ta.alias + QStringLiteral("](") + url + u')';
}

QString rewriteWiki(const QRegularExpressionMatch &m, MarkdownRewriteContext &ctx)
{
    static const QRegularExpression noteExt = importRegex(QStringLiteral("\\.(?:md|markdown)$"), QRegularExpression::CaseInsensitiveOption);
    TargetAlias ta = splitWikiInner(m.captured(1));
    // A link into the same note has no note to point to, so only text remains: the alias, else the
    // heading. "[[#Intro]]" becomes "Intro", and a block reference such as "[[#^abc]]" disappears.
    if (ta.target.startsWith(u'#')) {
        if (!ta.alias.isEmpty())
            return ta.alias;
        const QString heading = importTrim(ta.target.mid(1));
        return heading.startsWith(u'^') ? QString() : heading;
    }
    // The extension goes first so that an unresolved "[[Plan.md]]" still ends as "[[Plan]]".
    // resolveWikiTarget tries the note extensions again by itself.
    ta.target.remove(noteExt);
    QString target = ta.target;
    const ExportEntryPtr entry = ctx.resolveWikiTarget(target);
    if (entry && ctx.isNote(*entry)) {
        // The link must carry the title the note is imported under, which can differ from its file
        // name. If nothing resolves to a note, a path is shortened to a title or its last part.
        target = ctx.titleFor(*entry);
    } else if (target.contains(u'/')) {
        if (ctx.options().bearSyntax)
            target = bearLinkTitle(target, ctx.options().knownTitles ? &*ctx.options().knownTitles : nullptr);
        else
            target = baseNameOf(target);
    }
    if (target.isEmpty())
        return m.captured(0);
    return wikiLink(target, ta.alias);
}

// Shared by Markdown and HTML images. The parameter whole is the matched source text, returned as
// it stands for targets that already name a stored asset.
QString rewriteImage(const QString &alt, const QString &rawTarget, const QString &whole, MarkdownRewriteContext &ctx)
{
    const QString target = importTrim(rawTarget);
    // Must come before the scheme test, since "data:" is a scheme too and the image would
    // otherwise be kept as a remote link. If decoding fails, only the alt text remains.
    if (target.startsWith(QLatin1String("data:"))) {
        QString url;
        switch (ctx.decodeDataUri(target, &url)) {
        case MarkdownRewriteContext::DataUriResult::Decoded:
            return QStringLiteral("![") + alt + QStringLiteral("](") + url + u')';
        case MarkdownRewriteContext::DataUriResult::TooLarge:
            ctx.warn(ImportWarning::attachmentsTooLarge);
            return alt;
        case MarkdownRewriteContext::DataUriResult::NotUsable:
            ctx.warn(ImportWarning::attachmentsMissing);
            return alt;
        }
    }
    // No scheme and no leading "//" means a path inside the export, resolved relative to the note.
    if (!hasScheme(target) && !target.startsWith(QLatin1String("//"))) {
        if (const ExportEntryPtr entry = ctx.tree().resolve(ctx.notePath(), target))
            return QStringLiteral("![") + alt + QStringLiteral("](") + ctx.attachmentUrlFor(entry) + u')';
        ctx.warn(ImportWarning::attachmentsMissing);
        return alt.isEmpty() ? baseNameOf(decodeUriComponentLenient(target)) : alt;
    }
    if (target.startsWith(QLatin1String("att://")) || target.startsWith(QLatin1String("qx://asset/")))
        return whole;
    // A remote image becomes a plain link without "!", labelled with its alt text or, failing
    // that, the last part of its address.
    return u'[' + (alt.isEmpty() ? baseNameOf(target) : alt) + QStringLiteral("](") + target + u')';
}

QString rewriteLink(const QRegularExpressionMatch &m, MarkdownRewriteContext &ctx)
{
    const QString text = m.captured(1);
    const QString target = unbracket(m.captured(2));
    if (hasScheme(target) || target.startsWith(u'#') || target.startsWith(QLatin1String("//")))
        return m.captured(0);
    ExportEntryPtr entry = ctx.tree().resolve(ctx.notePath(), target);
    if (!entry && ctx.options().resolveFallback)
        entry = ctx.options().resolveFallback(decodeUriComponentLenient(target));
    if (!entry) {
        const QString decoded = cutAtHash(decodeUriComponentLenient(target));
        // The target names a note that is not in the tree. It is still linked by its expected
        // title, without a warning: "sub/My%20Page.md#x" gives "My Page".
        if (isNoteFile(decoded))
            return wikiLink(stripExt(baseNameOf(decoded)), text);
        // A link to a folder is taken to mean the page of the same name beside the current note:
        // in "a/b.md", "Projects/" leads to "a/Projects.md".
        if (decoded.endsWith(u'/')) {
            QString folder = decoded;
            while (folder.endsWith(u'/'))
                folder.chop(1);
            const QString noteDir = ExportTree::normalizePath(ctx.notePath()).section(u'/', 0, -2);
            const QString file = baseNameOf(folder) + QStringLiteral(".md");
            if (const ExportEntryPtr page = ctx.tree().byPath(noteDir.isEmpty() ? file : noteDir + u'/' + file))
                return wikiLink(ctx.titleFor(*page), text);
        }
        ctx.warn(ImportWarning::linksUnresolved);
        return text;
    }
    if (ctx.isNote(*entry))
        return wikiLink(ctx.titleFor(*entry), text);
    return u'[' + text + QStringLiteral("](") + ctx.attachmentUrlFor(entry) + u')';
}

// JavaScript's parseInt of a text: leading white space, a sign and decimal digits.
std::optional<long long> leadingInteger(const QString &text)
{
    const QString t = importTrim(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    long long value = 0;
    const qsizetype start = i;
    // The bound stops the loop long before value could overflow. A number cut short this way is
    // still above the int range, so rewriteLayoutComment rejects it.
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9' && value < (1LL << 40))
        value = value * 10 + (t[i++].unicode() - u'0');
    if (i == start)
        return std::nullopt;
    return negative ? -value : value;
}

// Moves the layout data from the comment into the context and returns the link without the
// comment. With {"width":300} the width 300 is recorded for the resource id.
QString rewriteLayoutComment(const QRegularExpressionMatch &m, MarkdownRewriteContext &ctx)
{
    const std::string json = m.captured(4).toStdString();
    // Parsing without exceptions yields a discarded value on bad JSON. It is replaced by an empty
    // object, so the comment still goes and the link survives.
    nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object())
        object = nlohmann::json::object();
    const QString resourceId = m.captured(3);
    if (auto it = object.find("width"); it != object.end()) {
        std::optional<long long> width;
        if (it->is_number())
            width = std::llround(it->get<double>());
        else if (it->is_string())
            width = leadingInteger(QString::fromStdString(it->get<std::string>()));
        if (width && *width > 0 && *width <= std::numeric_limits<int>::max())
            ctx.setImageWidth(resourceId, int(*width));
    }
    // A true embed value turns a plain link into an image; a false one does not take away a "!"
    // that is already there.
    bool embed = false;
    if (auto it = object.find("embed"); it != object.end())
        embed = (it->is_boolean() && it->get<bool>()) || (it->is_string() && it->get<std::string>() == "true");
    const QString bang = (m.capturedLength(1) > 0 || embed) ? QStringLiteral("!") : QString();
    return bang + u'[' + m.captured(2) + QStringLiteral("](att://") + resourceId + u')';
}

const BracketScan &imageScan()
{
    static const BracketScan scan{QStringLiteral("!["), u']', Qt::CaseSensitive, {}, {}};
    return scan;
}

// The predicate repeats the lookbehind of linkRe: a "[" right after "!" belongs to an image. Keep
// the two in step.
const BracketScan &linkScan()
{
    static const BracketScan scan{QStringLiteral("["), u']', Qt::CaseSensitive,
                                  [](const QString &text, qsizetype s) { return s > 0 && text[s - 1] == u'!'; }, {}};
    return scan;
}

const BracketScan &layoutCommentScan()
{
    static const BracketScan scan{QStringLiteral("["), u']', Qt::CaseSensitive, {},
                                  [](const QString &text, qsizetype s, qsizetype last) {
                                      // The pattern may begin with "!", one character before the
                                      // bracket, so the start moves back by one, but never to
                                      // before last.
                                      return (s > last && text[s - 1] == u'!') ? s - 1 : s;
                                  }};
    return scan;
}

const BracketScan &htmlImageScan()
{
    static const BracketScan scan{QStringLiteral("<img"), u'>', Qt::CaseInsensitive,
                                  [](const QString &text, qsizetype s) {
                                      if (s + 4 >= text.size())
                                          return false;
                                      const QChar c = text[s + 4];
                                      // Mirrors the word boundary after "<img" in the pattern, so
                                      // that "<image" is passed over.
                                      return (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'_';
                                  },
                                  {}};
    return scan;
}

QString rewriteLine(const QString &input, MarkdownRewriteContext &ctx)
{
    QString line = input;
    if (ctx.options().obsidianSyntax) {
        // Runs first, while the identifier is still at the end of the line as the pattern
        // requires.
        const auto m = blockIdRe().match(line);
        if (m.hasMatch())
            line.remove(m.capturedStart(), m.capturedLength());
    }
    line = rewriteCallout(line);
    // Embeds go before wiki links because rewriteEmbed may return a wiki link that still needs the
    // next pass.
    if (line.contains(QLatin1String("![[")))
        line = replaceEachMatch(line, embedRe(), [&](const QRegularExpressionMatch &m) { return rewriteEmbed(m, ctx); });
    if (line.contains(QLatin1String("[[")))
        line = replaceEachMatch(line, wikiRe(), [&](const QRegularExpressionMatch &m) { return rewriteWiki(m, ctx); });
    if (line.contains(QLatin1String("](")) && line.contains(QLatin1String("!["))) {
        line = replaceBracketed(line, imageRe(), imageScan(), [&](const QRegularExpressionMatch &m) {
            return rewriteImage(m.captured(1), unbracket(m.captured(2)), m.captured(0), ctx);
        });
    }
    if (line.contains(QLatin1String("<img"), Qt::CaseInsensitive)) {
        line = replaceBracketed(line, htmlImageRe(), htmlImageScan(), [&](const QRegularExpressionMatch &m) {
            const QString tag = m.captured(0);
            return rewriteImage(htmlAltRe().match(tag).captured(1), m.captured(1), tag, ctx);
        });
    }
    if (line.contains(QLatin1String("](")))
        line = replaceBracketed(line, linkRe(), linkScan(), [&](const QRegularExpressionMatch &m) { return rewriteLink(m, ctx); });
    if (line.contains(QLatin1String("<!--"))) {
        line = replaceBracketed(line, layoutCommentRe(), layoutCommentScan(), [&](const QRegularExpressionMatch &m) {
            return rewriteLayoutComment(m, ctx);
        });
        if (ctx.options().bearSyntax)
            line.remove(bearCommentRe());
    }
    return rewriteMarks(line, ctx.options().bearSyntax);
}

} // namespace

MarkdownRewriteContext::MarkdownRewriteContext(QString notePath, TitleFor titleFor, ExportTreePtr tree,
                                               MarkdownRewriteOptions options)
    : m_notePath(std::move(notePath)), m_titleFor(std::move(titleFor)), m_tree(std::move(tree)),
      m_options(std::move(options))
{
    // With an empty tree in place of a null one, lookups need no null check and just find nothing.
    if (!m_tree)
        m_tree = ExportTree::empty(QStringLiteral("enex"));
}

// Files are keyed by their path in the export, so a file linked twice in a note is attached once
// and both links share one resource id.
QString MarkdownRewriteContext::attachmentUrlFor(const ExportEntryPtr &entry)
{
    const QString key = entry->relPath();
    if (const auto it = m_attachmentIndex.constFind(key); it != m_attachmentIndex.constEnd())
        return QStringLiteral("att://") + m_attachments[size_t(*it)].resourceId;
    ExportEntryPtr held = entry;
    m_attachments.push_back(ImportedAttachment::make(entry->name(), [held]() { return readEntryBytes(held); }));
    // The index stores positions in m_attachments, so that list may only grow; removing or
    // reordering entries would make later links point to the wrong file.
    m_attachmentIndex.insert(key, qsizetype(m_attachments.size() - 1));
    return QStringLiteral("att://") + m_attachments.back().resourceId;
}

// Writes url only when the result is Decoded and never warns itself, since the two callers report
// failures differently.
MarkdownRewriteContext::DataUriResult MarkdownRewriteContext::decodeDataUri(const QString &dataUri, QString *url)
{
    static const QRegularExpression dataRe = importRegex(QStringLiteral("^data:([a-zA-Z0-9.+-]+/[a-zA-Z0-9.+-]+);base64,(.+)$"),
                                                QRegularExpression::DotMatchesEverythingOption);
    const QString text = importTrim(dataUri);
    const auto m = dataRe.match(text);
    if (!m.hasMatch())
        return DataUriResult::NotUsable;
    // A view avoids copying a payload that may be megabytes long; it points into text, which must
    // outlive it.
    const QStringView payload = QStringView(text).mid(m.capturedStart(2), m.capturedLength(2));
    // Refuse before decoding: the decoded size is three quarters of the Base64 characters.
    qint64 base64Chars = 0;
    for (QChar c : payload)
        if (!isImportSpace(c))
            ++base64Chars;
    if (base64Chars / 4 * 3 > m_options.maxDataUriBytes)
        return DataUriResult::TooLarge;
    QByteArray base64;
    base64.reserve(base64Chars);
    for (QChar c : payload) {
        if (isImportSpace(c))
            continue;
        // Narrowing to char would turn U+0141 into "A" and let a corrupt payload pass as valid
        // Base64.
        if (c.unicode() > 0x7F)
            return DataUriResult::NotUsable;
        base64 += char(c.unicode());
    }
    // Strict decoding rejects stray characters instead of skipping them and producing a damaged
    // file. This is why white space was removed above.
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return DataUriResult::NotUsable;
    // The estimate counts whole groups of four only, so it can fall short by up to two bytes: 7
    // characters count as 3 but can decode to 5.
    if (decoded.decoded.size() > m_options.maxDataUriBytes)
        return DataUriResult::TooLarge;
    ++m_inlineCount;
    const QString fileName = m_options.inlineImagePrefix + u'_' + QString::number(m_inlineCount) + u'.'
        + extForMime(m.captured(1));
    m_attachments.push_back(ImportedAttachment::fromBytes(fileName, std::move(decoded.decoded)));
    // The key holds the running number, not the content, so the same data URI used twice gives two
    // attachments.
    m_attachmentIndex.insert(QStringLiteral("data:") + QString::number(m_inlineCount), qsizetype(m_attachments.size() - 1));
    *url = QStringLiteral("att://") + m_attachments.back().resourceId;
    return DataUriResult::Decoded;
}

// Counts a warning only for an image over the size limit. An unusable URI just returns nothing,
// leaving the caller to decide what that means.
std::optional<QString> MarkdownRewriteContext::attachmentUrlForDataUri(const QString &dataUri)
{
    QString url;
    switch (decodeDataUri(dataUri, &url)) {
    case DataUriResult::Decoded:
        return url;
    case DataUriResult::TooLarge:
        warn(ImportWarning::attachmentsTooLarge);
        return std::nullopt;
    case DataUriResult::NotUsable:
        break;
    }
    return std::nullopt;
}

bool MarkdownRewriteContext::isNote(const ExportEntry &entry) const
{
    // The file extension decides first; the optional predicate adds entries that are notes in this
    // export without a Markdown extension.
    return isNoteFile(entry.relPath()) || (m_options.isNoteEntry && m_options.isNoteEntry(entry));
}

int MarkdownRewriteContext::warn(const QString &key)
{
    return ++m_warnings[key];
}

ExportEntryPtr MarkdownRewriteContext::resolveWikiTarget(const QString &target) const
{
    const QString decoded = decodeUriComponentLenient(target);
    if (ExportEntryPtr hit = m_tree->resolve(m_notePath, decoded))
        return hit;
    // Wiki links usually omit the extension, so ".md" and then ".markdown" are tried after the
    // exact name. An image name is not retried, so "photo.png" never finds "photo.png.md".
    if (mdblocks::imageExtensionOf(decoded).isEmpty()) {
        for (const char *ext : {".md", ".markdown"})
            if (ExportEntryPtr hit = m_tree->resolve(m_notePath, decoded + QLatin1String(ext)))
                return hit;
    }
    return nullptr;
}

QString rewriteMarkdownBody(const QString &body, MarkdownRewriteContext &ctx)
{
    QStringList lines = body.split(u'\n');
    QChar fence;
    bool inFence = false;
    for (QString &line : lines) {
        QChar c;
        if (isFenceLine(line, &c)) {
            if (!inFence) {
                inFence = true;
                fence = c;
            } else if (c == fence) {
                // Only the character that opened the fence closes it, so "~~~" inside a backtick
                // block is content. If the fence is never closed, the rest of the body stays
                // unrewritten.
                inFence = false;
            }
            continue;
        }
        if (inFence)
            continue;
        line = rewriteLine(line, ctx);
    }
    QString out = lines.join(u'\n');
    out = rewriteNotionAside(out);
    return splitInlineAttachmentImages(out);
}

} // namespace zd
