#pragma once
// What the Markdown source text says of its note: the headings of its outline and the title its
// first line gives.
#include <QList>
#include <QString>

#include <optional>

namespace zd {

struct SourceHeading {
    int level = 1;
    QString text;
    // Where the heading line's first "#" sits in the source text.
    int offset = 0;
    bool operator==(const SourceHeading &) const = default;
};

// Every line made of one to six "#", blanks and the heading's text (trimmed, not empty), in
// text order. Lines inside fenced code count too.
QList<SourceHeading> sourceHeadings(const QString &text);

// The title the first line of the text gives: after leading white space, a first line of one
// "#", white space and the title (trimmed, not empty). A line of "##" or more, or a "#" directly
// followed by text, gives none.
std::optional<QString> titleFromSource(const QString &text);

} // namespace zd
