#pragma once
// What the open of a note's Markdown checks and prepares: the front-matter aware rule and
// collapsible checks, the removal of full-width paragraph indentation when the note indents
// its first lines, the loading notice of a large text and the full-width heading prefix.
// The state owns it and its build from Markdown reads the indentation setting here; the
// checks need nothing but the text they are given.
#include "folivane/model/document_node.h"

#include <QRegularExpression>
#include <QString>

namespace zd {

using folivane::DocumentNodePtr;

class RichDocEditorState;

class MarkdownLoad {
public:
    MarkdownLoad() = default;
    MarkdownLoad(const MarkdownLoad &) = delete;
    MarkdownLoad &operator=(const MarkdownLoad &) = delete;

    void setFirstLineIndent(bool on) { m_firstLineIndent = on; }
    bool firstLineIndent() const { return m_firstLineIndent; }
    static QString largeMarkdownLoadingMessage(int length);
    static QString stripLeadingFullWidthSpacesFromParagraphs(const QString &markdown);
    static bool mdHasCollapsibleOutsideFrontYaml(const QString &markdown);
    static bool mdHasHrOutsideFrontYaml(const QString &markdown);
    static const QRegularExpression &reLeadingSpaces();
    static const QRegularExpression &reHeadingPrefix();
    static int headingPrefixLength(const QString &line);
    static bool isHeadingLine(const DocumentNodePtr &paragraph);

private:
    friend class RichDocEditorState;

    bool m_firstLineIndent = false;
};

} // namespace zd
