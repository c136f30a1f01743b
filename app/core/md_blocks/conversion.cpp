// The conversion pipeline: input limits, HTML pre-passes, the parse with the converter's own
// syntaxes, the walk, placeholder substitution and the block cap, with a plain-text fallback
// when the parser fails.
#include "core/md_blocks/block_json.h"
#include "core/md_blocks/gfm_parser.h"
#include "core/md_blocks/markdown_to_blocks.h"
#include "core/md_blocks/md_syntaxes.h"

#include <QRegularExpression>

#include <algorithm>
#include <QtDebug>
#include <nlohmann/json.hpp>

namespace zd::mdblocks {

namespace {

thread_local bool t_lenientLinks = false;

// Puts the link flag back however the pipeline ends.
class LinkPolicyScope {
public:
    explicit LinkPolicyScope(bool lenient) : m_saved(t_lenientLinks) { t_lenientLinks = lenient; }
    ~LinkPolicyScope() { t_lenientLinks = m_saved; }
    LinkPolicyScope(const LinkPolicyScope &) = delete;
    LinkPolicyScope &operator=(const LinkPolicyScope &) = delete;

private:
    bool m_saved;
};

QString sizeLabel(qsizetype limit) {
    if (limit % 1048576 == 0)
        return QString::number(limit / 1048576) + u'M';
    return QString::number(limit / 1024) + u'K';
}

std::size_t nonBlankLines(const QString &text) {
    std::size_t lines = 0;
    bool seen = false;
    for (const QChar c : text) {
        if (c == u'\n') {
            lines += seen ? 1 : 0;
            seen = false;
        } else if (!seen && c != u' ' && c != u'\t' && c != u'\r') {
            seen = true;
        }
    }
    return lines + (seen ? 1 : 0);
}

// Empties `j` from the leaves up, members in the order they were made; each container is
// empty when the JSON library destroys it, so it builds no work list of its own.
void releaseInOrder(Json &j) {
    if (j.is_object()) {
        auto &members = j.get_ref<Json::object_t &>();
        for (auto &member : members)
            releaseInOrder(member.second);
        members.clear();
    } else if (j.is_array()) {
        auto &items = j.get_ref<Json::array_t &>();
        for (auto &item : items)
            releaseInOrder(item);
        items.clear();
    }
}

} // namespace

MarkdownBlocksResult::~MarkdownBlocksResult() {
    // Blocks go in reading order, the order they were made in, rather than in the map's hash
    // order: the allocator frees neighbouring memory one piece after another. The rest (a
    // block not in the root list) goes with the map.
    for (const QString &id : std::as_const(root)) {
        const auto it = blocks.find(id);
        if (it == blocks.end())
            continue;
        releaseInOrder(it->second);
        blocks.erase(it);
    }
}

bool MarkdownToBlocks::lenientLinks() {
    return t_lenientLinks;
}

QStringList MarkdownBlocksResult::responseWarnings() const {
    QStringList out;
    if (contentTruncated)
        out << QStringLiteral("content_truncated: content exceeded the size limit and was cut off");
    if (markdownDegraded)
        out << QStringLiteral("markdown_degraded: Markdown could not be parsed; the text was kept as plain paragraphs");
    if (blocksTruncated)
        out << QStringLiteral("blocks_truncated: the content had more than %1 blocks; the rest was cut off")
                   .arg(MarkdownToBlocks::maxBlocks);
    return out;
}

std::pair<QString, bool> InputSanitizer::sanitizeMarkdown(const QString &text) {
    bool truncated = false;
    QString s = text;
    if (s.size() > maxContentLength()) {
        s.truncate(maxContentLength());
        truncated = true;
    }
    if (!s.contains(u'<'))
        return {s, truncated};
    static const QRegularExpression elementRe(QStringLiteral("<(script|iframe|object|embed|form|style)\\b[^>]*>[\\s\\S]*?</\\1>"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tagRe(QStringLiteral("<(script|iframe|object|embed|form)\\b[^>]*/?>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression eventRe(QStringLiteral("\\bon\\w+\\s*=\\s*[\"'][^\"']*[\"']"),
                                            QRegularExpression::CaseInsensitiveOption);
    s.remove(elementRe);
    s.remove(tagRe);
    s.remove(eventRe);
    return {s, truncated};
}

QStringList MarkdownToBlocks::plainTextChunks(const QString &text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList chunks;
    QStringList current;
    for (const QString &line : t.split(u'\n')) {
        if (!line.trimmed().isEmpty()) {
            current << line;
        } else if (!current.isEmpty()) {
            chunks << current.join(u'\n');
            current.clear();
        }
    }
    if (!current.isEmpty())
        chunks << current.join(u'\n');
    return chunks;
}

void MarkdownToBlocks::substitutePlaceholders(Doc &doc, const QHash<QString, Json> &placeholders) {
    for (qsizetype i = 0; i < doc.root.size(); ++i) {
        const auto it = doc.blocks.find(doc.root[i]);
        if (it == doc.blocks.end())
            continue;
        const Json &block = it->second;
        if (block.value("type", "") != "paragraph")
            continue;
        const auto content = block.find("content");
        if (content == block.end() || !content->is_object())
            continue;
        const auto text = content->find("text");
        if (text == content->end() || !text->is_string())
            continue;
        const QString key = QString::fromStdString(text->get<std::string>()).trimmed();
        const auto table = placeholders.constFind(key);
        if (table == placeholders.constEnd())
            continue;
        doc.blocks.erase(it);
        const QString id = QString::fromStdString(table.value()["id"].get<std::string>());
        doc.blocks[id] = table.value();
        doc.root[i] = id;
    }
}

MarkdownBlocksResult MarkdownToBlocks::convert(const QString &markdown, const Options &options) {
    const LinkPolicyScope scope(!options.applyInputLimits);
    return convertInner(markdown, options);
}

MarkdownBlocksResult MarkdownToBlocks::convertInner(const QString &markdown, const Options &options) {
    QString text = markdown;
    bool truncated = false;
    if (options.applyInputLimits)
        std::tie(text, truncated) = InputSanitizer::sanitizeMarkdown(markdown);
    MarkdownBlocksResult result;
    if (truncated)
        result.warnings << QStringLiteral("Content truncated to ") + sizeLabel(InputSanitizer::maxContentLength()) +
                               QStringLiteral(" characters");
    if (text.trimmed().isEmpty()) {
        MarkdownBlocksResult empty;
        const Json p = BlockJsonUtils::createParagraph(QString());
        const QString id = QString::fromStdString(p["id"].get<std::string>());
        empty.root << id;
        empty.blocks[id] = p;
        return empty;
    }
    const WikiLinkResolver *resolver = options.resolveWikiLink ? &options.resolveWikiLink : nullptr;
    const QString styled = preProcessStyledHtml(text);
    auto [toParse, placeholders] = preProcessHtmlTables(styled, resolver);

    Doc doc;
    bool degraded = false;
    try {
        GfmParser parser(converterBlockSyntaxes(), converterInlineSyntaxes(true));
        MdNodes nodes;
        try {
            nodes = parser.parse(toParse);
        } catch (const MarkdownParseError &e) {
            throw MarkdownParseFailure(e.what());
        }
        // A block takes at least one line of its own: room for as many blocks as there are
        // lines with text spares the map most of its regrowing and rehashing. The estimate
        // is capped by the length, so that one long paragraph of short lines reserves little.
        const std::size_t estimate = std::min(nonBlankLines(toParse), std::size_t(toParse.size() / 32) + 1);
        const std::size_t room = std::max<std::size_t>(nodes.size(), estimate);
        doc.blocks.reserve(room);
        doc.root.reserve(qsizetype(room));
        // The tree is let go only after all blocks are made: blocks made into the holes of
        // freed nodes would lie scattered among them, and letting the result go would then
        // cost more than the reuse saves.
        for (const auto &node : nodes)
            processNode(node, doc, resolver, options.unwrapBlockquotes);
        if (!placeholders.isEmpty())
            substitutePlaceholders(doc, placeholders);
    } catch (const MarkdownParseFailure &failure) {
        qWarning().noquote() << "[MarkdownToBlocks] parse failed, keeping plain text:" << failure.what();
        doc = Doc{};
        result.warnings << QStringLiteral("Markdown parsing failed (") + QString::fromStdString(failure.what()) +
                               QStringLiteral("); content kept as plain text");
        for (const QString &chunk : plainTextChunks(text))
            doc.append(BlockJsonUtils::createParagraph(chunk));
        degraded = true;
    }
    if (options.applyInputLimits && doc.root.size() > maxBlocks) {
        const qsizetype dropped = doc.root.size() - maxBlocks;
        for (qsizetype i = maxBlocks; i < doc.root.size(); ++i)
            doc.blocks.erase(doc.root[i]);
        doc.root.resize(maxBlocks);
        result.warnings << QStringLiteral("Truncated %1 blocks (max %2)").arg(dropped).arg(maxBlocks);
        result.blocksTruncated = true;
        result.droppedBlocks = dropped;
    }
    if (doc.root.isEmpty())
        doc.append(BlockJsonUtils::createParagraph(QString()));
    result.root = std::move(doc.root);
    result.blocks = std::move(doc.blocks);
    result.contentTruncated = truncated;
    result.markdownDegraded = degraded;
    return result;
}

} // namespace zd::mdblocks
