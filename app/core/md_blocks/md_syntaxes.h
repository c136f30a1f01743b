#pragma once
// The converter's own Markdown syntaxes: display math, details sections, the inline style
// markers, wiki links, inline math, and the skip over long runs of letters and digits.
#include "core/md_blocks/gfm_parser.h"

#include <QRegularExpression>

namespace zd::mdblocks {

class SingleLineMathBlockSyntax : public BlockSyntax {
public:
    static const QRegularExpression &pattern();
    bool canParse(const BlockParser &parser) const override;
    MdNodePtr parse(BlockParser &parser) const override;
};

class TexBlockSyntax : public BlockSyntax {
public:
    static const QRegularExpression &openLine();
    static const QRegularExpression &closeLine();
    bool canParse(const BlockParser &parser) const override;
    MdNodePtr parse(BlockParser &parser) const override;
};

class DetailsBlockSyntax : public BlockSyntax {
public:
    static const QRegularExpression &openTag();
    static const QRegularExpression &summaryOpen();
    static const QRegularExpression &closeTag();
    bool canParse(const BlockParser &parser) const override;
    MdNodePtr parse(BlockParser &parser) const override;
};

// An inline syntax whose pattern is tried as a prefix match at the parser's position; the
// element is made from the match.
class PatternInlineSyntax : public InlineSyntax {
public:
    QString triggers() const override { return m_triggers; }
    bool tryMatch(InlineParser &parser) const override;

protected:
    // `tokenEnd`: the character that ends the opening token ("}" of a marker), none when the
    // token is the trigger alone; `closer`: the closing text the match needs on the line where
    // the opening token ends. Without both on that line the pattern is not tried, so lines
    // full of openers without closers stay linear.
    PatternInlineSyntax(const QRegularExpression &re, QString triggers, QChar tokenEnd = QChar(), QString closer = {})
        : m_re(re), m_triggers(std::move(triggers)), m_tokenEnd(tokenEnd), m_closer(std::move(closer)) {}
    virtual MdNodePtr makeElement(const QRegularExpressionMatch &m) const = 0;
    // Where the closing text starts on the line of the opening token; -1 when it does not
    // come there (and always 0 for a syntax without a closer).
    qsizetype closerOnLine(const InlineParser &parser) const;

private:
    // The first occurrence of a text at or after a position, remembered while the positions
    // asked for do not pass it.
    struct NextOf {
        qsizetype at = -1;
        qsizetype from = -1;
        qsizetype find(const QString &s, QStringView what, qsizetype pos);
    };

    const QRegularExpression &m_re;
    QString m_triggers;
    QChar m_tokenEnd;
    QString m_closer;
    mutable quint64 m_parser = 0;
    mutable NextOf m_nextTokenEnd, m_nextCloser, m_nextLineEnd;
};

class TextColorSyntax : public PatternInlineSyntax {
public:
    TextColorSyntax();
    static const QRegularExpression &pattern();

protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &m) const override;
};
class HighlightSyntax : public PatternInlineSyntax {
public:
    HighlightSyntax();
    static const QRegularExpression &pattern();

protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &m) const override;
};
class FontSizeSyntax : public PatternInlineSyntax {
public:
    FontSizeSyntax();
    static const QRegularExpression &pattern();

protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &m) const override;
};
class UnderlineSyntax : public PatternInlineSyntax {
public:
    UnderlineSyntax();
    static const QRegularExpression &pattern();

protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &m) const override;
};
class WikiLinkInlineSyntax : public PatternInlineSyntax {
public:
    WikiLinkInlineSyntax();
    static const QRegularExpression &pattern();
    // The pattern read by hand: "[[", then up to the first "]]" of the line.
    bool tryMatch(InlineParser &parser) const override;

protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &m) const override;

private:
    static MdNodePtr elementFor(const QString &inner);
};
class ParenInlineSyntax : public PatternInlineSyntax {
public:
    ParenInlineSyntax();
    static const QRegularExpression &pattern();

protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &m) const override;
};
class DollarInlineSyntax : public PatternInlineSyntax {
public:
    DollarInlineSyntax();
    static const QRegularExpression &pattern();

protected:
    MdNodePtr makeElement(const QRegularExpressionMatch &m) const override;
};

// Skips a run of 32 or more ASCII letters and digits inside a word in one step.
class LongAlnumRunSkipSyntax : public InlineSyntax {
public:
    QString triggers() const override { return {}; }
    bool wordInterior() const override { return true; }
    bool tryMatch(InlineParser &parser) const override;
    // The test alone: how far to skip at position `p` of `s`, 0 for no skip.
    static qsizetype skipLength(const QString &s, qsizetype p);
};

// The text inside a style marker with its backslash escapes resolved.
QString unescapeQxMarkerText(const QString &text);
// \{/?qx-(?:tc|bg|fs|u)(?::[^}]*)?\}
const QRegularExpression &markerTokenRe();

// The syntaxes of a main parse and of a details body.
BlockSyntaxes converterBlockSyntaxes();
InlineSyntaxes converterInlineSyntaxes(bool withLongRunSkip);

} // namespace zd::mdblocks
