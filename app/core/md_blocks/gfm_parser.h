#pragma once
// The converter's own GitHub-flavoured Markdown parser. Block and inline syntaxes given by
// the caller are tried before the parser's own, in the order given. Text is written
// HTML-escaped ("&", "<", ">" and '"'), as in code spans and code blocks.
#include "core/md_blocks/md_tree.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <optional>
#include <stdexcept>
#include <string>

namespace zd::mdblocks {

class BlockParser;
class InlineParser;

// Raised when the input cannot be parsed (containers nested too deep).
class MarkdownParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BlockSyntax {
public:
    virtual ~BlockSyntax() = default;
    virtual bool canParse(const BlockParser &parser) const = 0;
    // Consumes lines by advancing the parser; returns one element (or none).
    virtual MdNodePtr parse(BlockParser &parser) const = 0;
};

class InlineSyntax {
public:
    virtual ~InlineSyntax() = default;
    // Characters at which the syntax may match; empty: any position.
    virtual QString triggers() const = 0;
    // A syntax that only acts inside a run of ASCII letters and digits (never at its first
    // character) is tried where the parser stops inside such a run; elsewhere the parser's
    // own fast path passes over words the same way.
    virtual bool wordInterior() const { return false; }
    // Tries at the parser's position; on success writes its element (or only advances) and
    // returns true.
    virtual bool tryMatch(InlineParser &parser) const = 0;
};

using BlockSyntaxes = std::vector<std::shared_ptr<const BlockSyntax>>;
using InlineSyntaxes = std::vector<std::shared_ptr<const InlineSyntax>>;

struct LinkReference {
    QString destination;
    QString title;
};

class GfmParser;

// The list marker that starts a line.
struct ListMarker {
    bool ordered = false;
    QChar bullet;               // '-', '+', '*' or the ordered delimiter '.' / ')'
    int number = 0;
    int contentIndent = 0;      // columns from the line start to the item's content
    qsizetype contentStart = 0; // index of the content in the line
    bool emptyAfter = false;
};
// Line tests of the block parser: the list marker a line starts with, and whether a line is a
// thematic break.
std::optional<ListMarker> readListMarker(const QString &line);
bool isThematicBreakLine(const QString &line);
// An ATX heading line: its level and where its text (without the closing "#"s) lies.
struct AtxHeading {
    int level = 0;
    qsizetype textStart = 0;
    qsizetype textLength = 0;
};
std::optional<AtxHeading> readAtxHeading(const QString &line);
// The opening line of a fenced code block, as ^( {0,3})(`{3,}|~{3,})(.*)$ reads it.
struct FenceOpen {
    int indent = 0;
    QChar mark;             // '`' or '~'
    qsizetype length = 0;   // of the run of marks
    qsizetype infoStart = 0; // what follows the run, to the line's end
    qsizetype infoLength = 0;
};
std::optional<FenceOpen> readFenceOpen(const QString &line);
// Where a list item's task box ("[ ] ", "[x] " or "[X] ", as ^\[([ xX])\](?:[ \t]+|$) reads
// it) ends in the item's first line; -1 when the line does not start with one.
qsizetype taskBoxEnd(const QString &line);

class BlockParser {
public:
    BlockParser(GfmParser &owner, QStringList lines, int depth);
    const QString &current() const { return m_lines[m_pos]; }
    const QString *peek(int ahead) const {
        const qsizetype i = m_pos + ahead;
        return i < m_lines.size() ? &m_lines[i] : nullptr;
    }
    bool atEnd() const { return m_pos >= m_lines.size(); }
    void advance() { ++m_pos; }
    qsizetype position() const { return m_pos; }
    MdNodes parseLines();
    GfmParser &owner() const { return m_owner; }
    int depth() const { return m_depth; }

private:
    friend class GfmParser;
    GfmParser &m_owner;
    QStringList m_lines;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

class InlineParser {
public:
    InlineParser(const GfmParser &owner, QString source);
    const QString &source() const { return m_src; }
    qsizetype position() const { return m_pos; }
    // Moves on without writing: the characters passed stay part of the pending text.
    void advanceBy(qsizetype n) { m_pos += n; }
    // Writes pending text, then `node`; the position moves on by `consumed` and the pending
    // text starts after it.
    void addNode(MdNodePtr node, qsizetype consumed);
    MdNodes parse();
    // Tells parsers apart, so that syntaxes may remember things about one source.
    quint64 serial() const { return m_serial; }

private:
    struct Impl;
    quint64 m_serial = 0;
    const GfmParser &m_owner;
    QString m_src;
    qsizetype m_pos = 0;
    qsizetype m_textStart = 0;
    std::shared_ptr<Impl> m_impl;
    friend struct Impl;
};

// Where the inline syntaxes given to a parser may match, worked out once for all the inline
// runs it parses.
struct InlineTriggers {
    std::array<bool, 256> atLatin1{}; // characters (Latin-1) at which some syntax may start
    bool anywhere = false;            // a syntax without trigger characters tries everywhere
    std::vector<const InlineSyntax *> inWord;
    std::vector<std::pair<const InlineSyntax *, QString>> triggered; // each with its characters
};

class GfmParser {
public:
    GfmParser(BlockSyntaxes blockSyntaxes, InlineSyntaxes inlineSyntaxes);
    // The top-level nodes of a document.
    MdNodes parse(const QString &markdown);

    const BlockSyntaxes &blockSyntaxes() const { return m_block; }
    const InlineSyntaxes &inlineSyntaxes() const { return m_inline; }
    const InlineTriggers &inlineTriggers() const { return m_triggers; }
    const LinkReference *reference(const QString &label) const;
    // Footnote number of a label that has a definition, counting first references; 0 when
    // not defined.
    int footnoteRef(const QString &label) const;

    // Nesting of containers (quotes, list items) beyond this raises MarkdownParseError.
    static constexpr int maxContainerDepth = 32;
    // Inline elements are not nested deeper than this; further delimiters stay text.
    static constexpr int maxInlineDepth = 48;

private:
    friend class BlockParser;
    void addReference(const QString &label, LinkReference ref);
    void addFootnote(const QString &label, QString text);
    void fillInlines(const MdNodePtr &node);
    // The inline content of one run of text.
    MdNodes parseInline(const QString &raw);
    void deferInline(const MdNodePtr &element, QString raw) { m_pendingInline.emplace_back(element, std::move(raw)); }
    std::vector<std::pair<MdNodePtr, QString>> m_pendingInline;
    std::vector<MdNodePtr> m_tightItems;

    BlockSyntaxes m_block;
    InlineSyntaxes m_inline;
    InlineTriggers m_triggers;
    QHash<QString, LinkReference> m_refs;
    QHash<QString, QString> m_footnoteText;
    mutable QHash<QString, int> m_footnoteNumbers;
    mutable QStringList m_footnoteOrder;
    // The working lists of an inline run live here and are dropped at once when the run is
    // parsed, so that the next run reuses the same memory instead of the heap's.
    friend class InlineParser;
    static constexpr std::size_t inlineScratchBytes = 16384;
    std::unique_ptr<std::byte[]> m_inlineScratchBuffer{new std::byte[inlineScratchBytes]};
    mutable std::pmr::monotonic_buffer_resource m_inlineScratch{m_inlineScratchBuffer.get(), inlineScratchBytes};
};

// "&", "<", ">" and '"' as entities.
QString escapeHtml(const QString &s);
// Label normalisation of link references: case-folded, inner white space collapsed.
QString normalizeLabel(const QString &label);

} // namespace zd::mdblocks
